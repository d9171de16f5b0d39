// Matrix 2 of 5 family reader: Matrix, Hong Kong and NEC 2 of 5. A digit is
// five elements (bar, space, bar, space, bar), two of them wide, followed by
// a narrow gap. Start and stop, read forwards (n narrow, w wide):
//   Matrix     w n n n n (and its gap)  w n n n n
//   Hong Kong  n n n     (and its gap)  w n n
//   NEC        w n w     (and its gap)  n w w
#include "linear/matrix2of5.h"

#include <algorithm>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "linear/char_line.h"
#include "linear/code39.h"
#include "linear/engine.h"

const int32_t matrix2of5Patterns[10] = {0x06, 0x11, 0x09, 0x18, 0x05, 0x14, 0x0c, 0x03, 0x12, 0x0a};
const int32_t nec2of5Patterns[10] = {0x18, 0x03, 0x05, 0x06, 0x09, 0x0a, 0x0c, 0x11, 0x12, 0x14};

namespace {

constexpr uint32_t kMatrixCheck = 0x400;

bool isFamily(int32_t index) {
    return index == LinMatrix2of5 || index == LinHongKong2of5 || index == LinNec2of5;
}

// Elements before the first digit (the start or the reversed stop, and the
// gap) and in the pattern at the other end.
int32_t headElements(int32_t index) {
    return index == LinMatrix2of5 ? 6 : 4;
}
int32_t endElements(int32_t index) {
    return index == LinMatrix2of5 ? 5 : 3;
}

const int32_t *digitPatterns(int32_t index) {
    return index == LinNec2of5 ? nec2of5Patterns : matrix2of5Patterns;
}

// Check bit of the symbology; its remove bit lies 16 above it.
int32_t checkBit(int32_t index) {
    return index == LinMatrix2of5 ? 10 : index == LinNec2of5 ? 11 : 12;
}

struct Shape {
    int32_t pattern = 0, wideBars = 0, wideSpaces = 0;
};

Shape classify(const int32_t *e, int64_t t) {
    Shape s;
    for (int32_t i = 0; i < 5; ++i) {
        const bool wide = e[i] > t;
        s.pattern = (s.pattern << 1) | (wide ? 1 : 0);
        if (wide)
            ++((i & 1) == 0 ? s.wideBars : s.wideSpaces);
    }
    return s;
}

bool accepted(const Shape &s) {
    return (s.wideBars == 1 && s.wideSpaces == 1) || (s.wideBars == 2 && s.wideSpaces == 0) ||
           (s.wideBars == 0 && s.wideSpaces == 2);
}

// Positive widths within a factor (percent), strictly.
bool within(int64_t a, int64_t b, int32_t percent) {
    return a > 0 && b > 0 && withinPercent(a, b, percent);
}

// Two widths agree within the tolerance t of a start shape, t included: at
// 2.5 pixels a module a binary image rounds one-module elements to 2 or 3
// pixels, exactly 1.5 apart.
bool near(int64_t a, int64_t b, int32_t t) {
    const int64_t hi = std::max(a, b), lo = std::min(a, b);
    return lo > 0 && hi * 100 <= lo * t;
}

// The start read forwards, or the stop read backwards, on the widths w
// (at least seven of them) with the tolerance t.
bool forwardShape(int32_t index, const int32_t *w, int32_t t) {
    const int64_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6];
    if (index == LinMatrix2of5)
        return within(w1 + w3, w2 + w4, 250) && near(w2, w4, t) && near(w1, w3, t) &&
               near(w5, w3, t) && w1 + w3 < 3 * w5 && 2 * (w2 + w4) < 3 * w0;
    if (index == LinHongKong2of5)
        return within(w0, w2, 180) && within(w1 + w3, w0 + w2, 180);
    return near(w0, w2, t) && near(w1, w3, t) &&
           (2 * (w1 + w3) < w0 + w2 || 9 * std::max(w4, w6) < 10 * ((w0 + w2) / 2));
}
bool backwardShape(int32_t index, const int32_t *w, int32_t t) {
    const int64_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5];
    if (index == LinMatrix2of5)
        return within(w1 + w3, w0 + w2, 250) && near(w0, w2, t) && near(w1, w3, t) &&
               near(w5, w3, t) && w1 + w3 < 3 * w5 && 2 * (w0 + w2) < 3 * w4;
    if (index == LinHongKong2of5)
        return 3 * w0 < 2 * w2;
    return near(w0, w1, t) && 2 * w3 < w1 && 2 * w2 < w0;
}

// The span of the first digit over the span of what comes before it (the
// start or the reversed stop and the gap), strictly inside its range.
bool spanRatio(int32_t index, bool forward, const int32_t *edges) {
    const int32_t g = headElements(index);
    const int64_t digit = static_cast<int64_t>(edges[g + 5]) - edges[g];
    const int64_t head = static_cast<int64_t>(edges[g]) - edges[0];
    if (index == LinHongKong2of5 && forward)
        return digit * 520 > head * 900 && digit * 400 < head * 1170;
    if (index == LinHongKong2of5)
        return digit * 780 > head * 900 && digit * 600 < head * 1170;
    return digit * 1040 > head * 900 && digit * 800 < head * 1170;
}

// The end test on the widths w of the start or stop pattern: `start` is the
// start pattern (at the head forwards, at the end backwards), otherwise the
// stop; `forward` is the reading direction. The Hong Kong start read
// backwards is tested with the gap before it (w0 the gap).
bool endTest(const DecoderContext *ctx, int32_t index, bool start, bool forward, const int32_t *w) {
    const int32_t bar = ctx->linear.barModuleEstimate, space = ctx->linear.spaceModuleEstimate;
    const int64_t w0 = w[0], w1 = w[1], w2 = w[2];
    if (index == LinMatrix2of5) {
        // The narrow bars and spaces together against the two estimates:
        // a bar a little wider and a space as much narrower than the
        // digits' (ink spread, or the rounding of a binary image) still
        // make the pattern.
        const int64_t narrowBars = forward ? (w2 + w[4]) / 2 : (w0 + w2) / 2;
        const int64_t wideBar = forward ? w0 : w[4];
        return within(narrowBars + (w1 + w[3]) / 2, static_cast<int64_t>(bar) + space, 130) &&
               4 * narrowBars < 3 * wideBar;
    }
    if (index == LinHongKong2of5) {
        if (start && forward)
            return within(w0, bar, 150) && within(w2, bar, 150) && within(w1, space, 130) &&
                   within(w[3], space, 130);
        if (start)
            return within(w0, space, 150) && within(w2, space, 150) && within(w1, bar, 130) &&
                   within(w[3], bar, 130);
        const int64_t narrowBar = forward ? w2 : w0, wideBar = forward ? w0 : w2;
        return within(narrowBar, bar, 130) && within(w1, space, 130) &&
               3 * static_cast<int64_t>(bar) < 2 * wideBar;
    }
    if (start)
        return within(w1, space, 130) && 2 * w1 < w0 && 2 * w1 < w2;
    const int64_t narrowBar = forward ? w0 : w2, wideBar = forward ? w2 : w0;
    return within(narrowBar, bar, 130) && 2 * static_cast<int64_t>(space) < w1 &&
           2 * static_cast<int64_t>(bar) < wideBar;
}

} // namespace

int32_t matrix2of5_readDigit(const int32_t *e, int32_t index, uint32_t options) {
    for (int32_t i = 0; i < 5; ++i)
        if (e[i] <= 0)
            return -1;
    int64_t t = (static_cast<int64_t>(e[0]) + e[1] + e[2] + e[3] + e[4]) * 7 / 32;
    Shape s = classify(e, t);
    if (!accepted(s)) {
        if (s.wideBars > 0 && s.wideSpaces > 0 && s.wideBars < 3)
            return -1;
        t = (s.wideSpaces > 0 && s.wideBars == 3) ? t * 9 / 8 : t * 7 / 8;
        s = classify(e, t);
        if (!accepted(s))
            return -1;
    }
    if ((options & kMatrixCheck) == 0) {
        int32_t sorted[5] = {e[0], e[1], e[2], e[3], e[4]};
        std::sort(sorted, sorted + 5);
        if (within(sorted[2], t, 105))
            return -1;
    }
    // Every narrow element within 1.5 of the narrow mean: without a check
    // digit nothing else catches a digit whose wide element an edge put in
    // the wrong place.
    int64_t narrow = 0;
    for (int32_t i = 0; i < 5; ++i)
        if (((s.pattern >> (4 - i)) & 1) == 0)
            narrow += e[i];
    for (int32_t i = 0; i < 5; ++i)
        if (((s.pattern >> (4 - i)) & 1) == 0 &&
            !within(3 * static_cast<int64_t>(e[i]), narrow, 150))
            return -1;
    const int32_t *patterns = digitPatterns(index);
    for (int32_t d = 0; d < 10; ++d)
        if (patterns[d] == s.pattern)
            return d;
    return -1;
}

int32_t matrix2of5_startTest(int32_t index, int32_t *barOut, int32_t *spaceOut,
                             const int32_t *edges, int32_t count) {
    if (count < 7 || !isFamily(index))
        return 0;
    const int32_t full = index == LinMatrix2of5 ? 11 : 9;
    int32_t w[11] = {};
    linear_edgeWidths(edges, 0, std::min<int32_t>(count, 11), false, w);
    int32_t result = 0;
    if (count >= full) {
        const int32_t g = headElements(index);
        if (forwardShape(index, w, 150)) {
            if (matrix2of5_readDigit(w + g, index, 0) < 0 || !spanRatio(index, true, edges))
                return 0;
            result = 1;
        } else if (backwardShape(index, w, 150)) {
            int32_t last[5];
            linear_edgeWidths(edges, g, 5, true, last);
            if (matrix2of5_readDigit(last, index, 0) < 0 || !spanRatio(index, false, edges))
                return 0;
            result = 2;
        }
    } else if (index != LinHongKong2of5) {
        if (forwardShape(index, w, 130))
            result = 1;
        else if (backwardShape(index, w, 130))
            result = 2;
    }
    if (result == 0)
        return 0;
    *spaceOut = (w[1] + w[3]) / 2;
    if (index == LinMatrix2of5) {
        *barOut = result == 1 ? (w[2] + w[4]) / 2 : (w[0] + w[2]) / 2;
    } else if (index == LinHongKong2of5) {
        *barOut = result == 1 ? (w[0] + w[2]) / 2 : w[0];
    } else {
        *barOut = result == 1 ? w[0] / 3 : w[2];
        *spaceOut = w[3];
    }
    return result;
}

int32_t mx2sat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    return matrix2of5_startTest(LinMatrix2of5, barOut, spaceOut, edges, count);
}
int32_t cdekst00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    return matrix2of5_startTest(LinHongKong2of5, barOut, spaceOut, edges, count);
}
int32_t cdesp200(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    return matrix2of5_startTest(LinNec2of5, barOut, spaceOut, edges, count);
}

int32_t mx2dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *, int32_t count,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    const int32_t index = lin.locatorId;
    const bool forward = direction == 1;
    int32_t a = lin.firstCharWidth;
    const int32_t first = isFamily(index) ? headElements(index) : 0;
    if (first == 0 || a <= 0 || count < first + 6 + endElements(index))
        return kLinearNothing;
    LineOutcome o;
    o.expected = static_cast<int32_t>((static_cast<int64_t>(edges[count]) - edges[0]) / a + 1);
    o.expected = std::min<int32_t>(std::max<int32_t>(o.expected, (count - 7) / 6), kLineChars);
    const LineChars chars{lin.lineCharValues[slot], lin.lineCharQualities[slot], forward};
    chars.clear(o.expected);
    const uint32_t options = ctx->settings.checkDigitOptions;
    int32_t idx = first, x = edges[first], tolerance = 115;
    for (int32_t i = 0; i < o.expected; ++i) {
        if (cd1gcp00(&idx, &x, edges, count, 5, lin.moduleEstimate) != 0)
            break;
        o.positions = i + 1;
        const int32_t span = edges[idx + 5] - x;
        if (!wc_within(span, a, tolerance)) {
            x += a;
            tolerance = 110;
            continue;
        }
        int32_t w[5];
        linear_edgeWidths(edges, idx, 5, !forward, w);
        const int32_t digit = matrix2of5_readDigit(w, index, options);
        if (digit >= 0) {
            // The quality compares the narrow elements of the digit's own
            // pattern with the estimates, for NEC as for the other two.
            chars.put(i, digit,
                      cd1gcq00(edges + idx, &lin.barModuleEstimate, &lin.spaceModuleEstimate, 5, 0,
                               digitPatterns(index)[digit], direction, 90, LinMatrix2of5));
            ++o.read;
        }
        if (i == 0) {
            int32_t h[5];
            linear_edgeWidths(edges, 0, 5, false, h);
            if (!endTest(ctx, index, forward, forward, h))
                break;
            o.head = true;
        } else if (count == idx + 6 + endElements(index)) {
            // Only the digit, its gap and the end pattern remain.
            int32_t e[5] = {};
            const bool gapToo = index == LinHongKong2of5 && !forward;
            const int32_t from = gapToo ? idx + 5 : idx + 6;
            linear_edgeWidths(edges, from, count - from, false, e);
            if (endTest(ctx, index, !forward, forward, e)) {
                o.end = true;
                cd1snc00(ctx, i + 1);
                break;
            }
        }
        if (digit < 0 || idx + 6 > count) {
            x += a;
            tolerance = 110;
            continue;
        }
        x = edges[idx + 6];
        a = span;
        tolerance = 120;
    }
    return linear_lineOutcome(ctx, slot, direction, chars, o, mx5gta00, true);
}

int32_t mx5gta00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t n) {
    const int32_t index = ctx->linear.locatorId;
    if (values == nullptr || !isFamily(index) || n < 1 || n > kLineChars)
        return 0;
    if (index == LinHongKong2of5 && n < 4)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (values[i] < 0 || values[i] > 9)
            return 0;
    const uint32_t options = ctx->settings.checkDigitOptions;
    const int32_t bit = checkBit(index);
    const bool check = ((options >> bit) & 1u) != 0;
    const bool remove = check && ((options >> (bit + 16)) & 1u) != 0;
    if (check) {
        // A symbol holds at least one digit besides its check digit.
        if (n < 2)
            return 0;
        int32_t sum = 0;
        for (int32_t k = 0; k < n; ++k)
            sum += (k & 1) == 0 ? values[n - 1 - k] : 3 * values[n - 1 - k];
        if (sum % 10 != 0)
            return 0;
    }
    const int32_t length = remove ? n - 1 : n;
    char modifier;
    if (index == LinHongKong2of5)
        modifier = 'h';
    else if (index == LinMatrix2of5)
        modifier = remove ? '1' : check ? '0' : 'M';
    else
        modifier = remove ? '3' : check ? '2' : 'N';
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < length; ++i)
        r.data[i] = static_cast<uint8_t>('0' + values[i]);
    r.dataLength = length;
    r.aimSymbology = 'X';
    r.aimModifier = modifier;
    r.symbology = 0;
    r.symbologyEx = index == LinMatrix2of5 ? SYMX_MATRIX2OF5
                    : index == LinNec2of5  ? SYMX_NEC2OF5
                                           : SYMX_HONGKONG2OF5;
    return 1;
}
