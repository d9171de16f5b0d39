// Code 11 reader. A character is five elements (bar, space, bar, space,
// bar), one or two of them wide, and a narrow gap; the start and the stop
// are the same character, narrow, narrow, wide, wide, narrow.
#include "linear/code11.h"

#include "frame/context.h"
#include "frame/fixmath.h"
#include "linear/char_line.h"
#include "linear/code39.h"
#include "linear/engine.h"

const int32_t code11Patterns[11] = {0x01, 0x11, 0x09, 0x18, 0x05, 0x14,
                                    0x0c, 0x03, 0x12, 0x10, 0x04};
const char code11Chars[12] = "0123456789-";

namespace {

constexpr uint32_t kOneCheck = 0x40;
constexpr uint32_t kTwoChecks = 0x80;
constexpr uint32_t kRemoveChecks = 0x800000;

struct Shape {
    int32_t pattern = 0, wideBars = 0, wideSpaces = 0;
};

Shape classify(const int32_t *w, int32_t t) {
    Shape s;
    for (int32_t i = 0; i < 5; ++i) {
        const bool wide = w[i] > t;
        s.pattern = (s.pattern << 1) | (wide ? 1 : 0);
        if (wide)
            ++((i & 1) == 0 ? s.wideBars : s.wideSpaces);
    }
    return s;
}

bool accepted(const Shape &s) {
    return (s.wideBars == 1 && s.wideSpaces <= 1) || (s.wideBars == 2 && s.wideSpaces == 0);
}

// The start (narrow, narrow, wide, wide, narrow) read forwards, or the stop
// read backwards (narrow, wide, wide, narrow, narrow), tested on the shape of
// the first five widths with the bars within `barFactor` of each other. The
// narrow space is held against the wide one together with the bar beside
// each (the narrow pair against the wide pair): a bar as much wider as its
// space is narrower, from ink spread or the rounding of a binary image,
// leaves the pairs as they were.
bool startShape(const int32_t *w, bool forward, int32_t barFactor) {
    const int64_t b = (static_cast<int64_t>(w[0]) + w[4]) / 2;
    const int64_t narrowSpace = forward ? w[1] : w[3];
    const int64_t narrowPair =
        forward ? static_cast<int64_t>(w[0]) + w[1] : static_cast<int64_t>(w[3]) + w[4];
    const int64_t widePair = static_cast<int64_t>(w[forward ? 2 : 1]) + w[forward ? 3 : 2];
    return wc_within(w[0], w[4], barFactor) &&
           wc_within(static_cast<int32_t>(narrowSpace), static_cast<int32_t>(b), 250) &&
           narrowPair * 20 < widePair * 11 && b * 3 < static_cast<int64_t>(w[2]) * 2;
}

// The end test of a line: the start or stop pattern at `at`, its bars
// within 1.5 of each other and, with its narrow space (w1 forwards, w3
// backwards), within 1.5 of the two estimates: bar and space together, so
// that a pattern whose bars are as much wider as its spaces are narrower
// than the characters' (ink spread, or the rounding of a binary image at a
// fractional module size) still ends the line.
bool endPattern(const DecoderContext *ctx, const int32_t *edges, int32_t at, bool forward) {
    int32_t w[5];
    linear_edgeWidths(edges, at, 5, false, w);
    const LinearState &lin = ctx->linear;
    const int64_t bar = (static_cast<int64_t>(w[0]) + w[4]) / 2;
    const int64_t pair = bar + (forward ? w[1] : w[3]);
    const int64_t estimates = static_cast<int64_t>(lin.barModuleEstimate) + lin.spaceModuleEstimate;
    return wc_within(w[0], w[4], 150) && pair > 0 && withinPercent(pair, estimates, 150);
}

// Weighted sum of values[0..n-1], weights 1, 2, ... maxWeight from the right.
int32_t checkValue(const int32_t *values, int32_t n, int32_t maxWeight) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
        sum += values[n - 1 - k] * (k % maxWeight + 1);
    return sum % 11;
}

} // namespace

int32_t code11_readChar(const int32_t *w) {
    for (int32_t i = 0; i < 5; ++i)
        if (w[i] <= 0)
            return -1;
    const int64_t sum = static_cast<int64_t>(w[0]) + w[1] + w[2] + w[3] + w[4];
    const int32_t t = static_cast<int32_t>(sum * 7 / 32);
    Shape s = classify(w, t);
    if (!accepted(s)) {
        if (s.wideBars == 0)
            s = classify(w, t * 7 / 8);
        else if (s.wideBars == 3)
            s = classify(w, t * 9 / 8);
        else
            return -1;
        if (!accepted(s))
            return -1;
    }
    int64_t narrowSum = 0;
    int32_t narrowCount = 0, wide[2] = {0, 0}, wideCount = 0;
    for (int32_t i = 0; i < 5; ++i) {
        if (((s.pattern >> (4 - i)) & 1) != 0) {
            wide[wideCount++] = w[i];
        } else {
            narrowSum += w[i];
            ++narrowCount;
        }
    }
    if (wideCount == 1)
        wide[1] = wide[0];
    const int32_t mean = static_cast<int32_t>(narrowSum / narrowCount);
    if (!wc_within(wide[0], wide[1], 150))
        return -1;
    for (int32_t i = 0; i < 5; ++i)
        if (((s.pattern >> (4 - i)) & 1) == 0 && !wc_within(w[i], mean, 150))
            return -1;
    if (!(8LL * mean < 3LL * (static_cast<int64_t>(wide[0]) + wide[1])))
        return -1;
    for (int32_t v = 0; v < 11; ++v)
        if (code11Patterns[v] == s.pattern)
            return v;
    return -1;
}

int32_t cd1sat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    if (count < 7)
        return 0;
    int32_t w[11] = {};
    linear_edgeWidths(edges, 0, count < 11 ? count : 11, false, w);
    *barOut = static_cast<int32_t>((static_cast<int64_t>(w[0]) + w[4]) / 2);
    if (count >= 11) {
        if (startShape(w, true, 180)) {
            if (code11_readChar(w + 6) < 0)
                return 0;
            *spaceOut = w[1];
            return 1;
        }
        if (startShape(w, false, 180)) {
            const int32_t last[5] = {w[10], w[9], w[8], w[7], w[6]};
            if (code11_readChar(last) < 0)
                return 0;
            *spaceOut = w[3];
            return 2;
        }
        return 0;
    }
    if (startShape(w, true, 150)) {
        *spaceOut = w[1];
        return 1;
    }
    if (startShape(w, false, 150)) {
        *spaceOut = w[3];
        return 2;
    }
    return 0;
}

int32_t cd1dcd10(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *, int32_t count,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    const bool forward = direction == 1;
    int32_t a = lin.firstCharWidth;
    if (a <= 0 || count < 17)
        return kLinearNothing;
    // a: the pitch of a character of seven modules with its gap; l: of six.
    int32_t l = static_cast<int32_t>(static_cast<int64_t>(a) * 7 / 9);
    LineOutcome o;
    o.expected = static_cast<int32_t>((static_cast<int64_t>(edges[count]) - edges[0]) / a + 1);
    if ((count - 11) / 6 > o.expected)
        o.expected = (count - 11) / 6;
    if (o.expected > kLineChars)
        o.expected = kLineChars;
    if (o.expected < 1)
        return kLinearNothing;
    const LineChars chars{lin.lineCharValues[slot], lin.lineCharQualities[slot], forward};
    chars.clear(o.expected);
    int32_t idx = 6, x = edges[6];
    for (int32_t i = 0; i < o.expected; ++i) {
        if (cd1gcp00(&idx, &x, edges, count, 5, lin.moduleEstimate) != 0 || idx + 6 > count)
            break;
        o.positions = i + 1;
        const int64_t p = static_cast<int64_t>(edges[idx + 6]) - x;
        if (!(static_cast<int64_t>(l) * 10 < p * 12 && p * 10 < static_cast<int64_t>(a) * 12)) {
            x += a;
            continue;
        }
        int32_t w[5];
        linear_edgeWidths(edges, idx, 5, !forward, w);
        const int32_t v = code11_readChar(w);
        if (v >= 0) {
            chars.put(i, v,
                      cd1gcq00(edges + idx, &lin.barModuleEstimate, &lin.spaceModuleEstimate, 5, 0,
                               code11Patterns[v], direction, 90, lin.locatorId));
            ++o.read;
        }
        if (i == 0) {
            if (!endPattern(ctx, edges, 0, forward))
                break;
            o.head = true;
        } else if (count - idx == 11 && endPattern(ctx, edges, idx + 6, forward)) {
            o.end = true;
            cd1snc00(ctx, i + 1);
            break;
        }
        if (v < 0) {
            x += a;
            continue;
        }
        x = edges[idx + 6];
        const int32_t pitch = static_cast<int32_t>(p);
        if (v == 0 || v == 9 || v == 10) {
            l = pitch;
            a = a > l ? a : l;
        } else {
            a = pitch;
            l = l < a ? l : a;
        }
    }
    return linear_lineOutcome(ctx, slot, direction, chars, o, cd1gta00, false);
}

int32_t cd1gta00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t n) {
    if (values == nullptr || n < 1 || n > kLineChars)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (values[i] < 0 || values[i] > 10)
            return 0;
    const uint32_t options = ctx->settings.checkDigitOptions;
    int32_t checks = 0;
    if ((options & kOneCheck) != 0)
        checks = 1;
    else if ((options & kTwoChecks) != 0)
        checks = 2;
    // A symbol holds at least one character besides its check characters.
    if (n <= checks)
        return 0;
    if (checks == 1 && checkValue(values, n - 1, 10) != values[n - 1])
        return 0;
    if (checks == 2 && (checkValue(values, n - 2, 10) != values[n - 2] ||
                        checkValue(values, n - 1, 9) != values[n - 1]))
        return 0;
    int32_t length = n;
    char modifier = '0';
    if (checks > 0 && (options & kRemoveChecks) != 0) {
        length -= checks;
        modifier = '2';
    }
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < length; ++i)
        r.data[i] = static_cast<uint8_t>(code11Chars[values[i]]);
    r.dataLength = length;
    r.aimSymbology = 'H';
    r.aimModifier = modifier;
    r.symbology = 0;
    r.symbologyEx = SYMX_CODE11;
    return 1;
}
