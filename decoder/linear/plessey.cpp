// Plessey reader. Every bit is a bar and a space, a 1 bit a wide bar and a
// narrow space, a 0 bit a narrow bar and a wide space; a symbol is the start
// (value 11), the data, two check characters, the stop (value 3) and a
// termination bar. Read from the termination bar, the stop is value 3.
#include "linear/plessey.h"

#include <initializer_list>

#include "frame/context.h"
#include "linear/char_line.h"
#include "linear/code39.h"
#include "linear/engine.h"

const int32_t plesseyPatterns[16] = {0x55, 0x95, 0x65, 0xa5, 0x59, 0x99, 0x69, 0xa9,
                                     0x56, 0x96, 0x66, 0xa6, 0x5a, 0x9a, 0x6a, 0xaa};
const char plesseyChars[17] = "0123456789ABCDEF";

namespace {

constexpr int32_t kStartValue = 11;
constexpr int32_t kStopValue = 3;

// The value of eight widths read by pairs from the first (or, with
// `fromEnd`, from the last, bar before space): a pair is a 1 bit when its
// bar is at least as wide as its space. Every pattern of pairs is a value.
int32_t pairValue(const int32_t *w, bool fromEnd) {
    int32_t value = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t bar = fromEnd ? w[7 - 2 * k] : w[2 * k];
        const int32_t space = fromEnd ? w[6 - 2 * k] : w[2 * k + 1];
        value |= (bar >= space ? 1 : 0) << k;
    }
    return value;
}

} // namespace

int32_t plessey_crc(const int32_t *values, int32_t count) {
    // x^8 + x^7 + x^6 + x^5 + x^3 + 1, divided bit by bit over the whole
    // stream, however long.
    constexpr int32_t kGenerator = 0x1E9;
    int32_t remainder = 0;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = 0; k < 4; ++k) {
            remainder = (remainder << 1) | ((values[i] >> k) & 1);
            if ((remainder & 0x100) != 0)
                remainder ^= kGenerator;
        }
    }
    return remainder;
}

int32_t cdpsat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    if (count <= 7)
        return 0;
    int32_t w[8];
    linear_edgeWidths(edges, 0, 8, false, w);
    const int32_t value = pairValue(w, false);
    if (value == kStartValue) {
        // Bits 1, 1, 0, 1: three wide bars, the third pair's bar narrow.
        const int64_t wideBars = (static_cast<int64_t>(w[0]) + w[2] + w[6]) / 3;
        const int64_t narrowSpaces = (static_cast<int64_t>(w[1]) + w[3] + w[7]) / 3;
        if (!(3LL * w[4] < 2 * wideBars) || !(narrowSpaces * 3 < 2LL * w[5]))
            return 0;
        for (int32_t i : {0, 2, 6})
            if (!wc_within(w[i], static_cast<int32_t>(wideBars), 135))
                return 0;
        *barOut = w[4];
        *spaceOut = static_cast<int32_t>(narrowSpaces);
        return 1;
    }
    if (value == kStopValue) {
        // Bits 1, 1, 0, 0: the termination bar and the stop read backwards.
        if (!wc_within(w[2], w[0], 135) || !wc_within(w[6], w[4], 135) ||
            !wc_within(w[3], w[1], 135) || !wc_within(w[7], w[5], 135))
            return 0;
        *barOut = (w[4] + w[6]) / 2;
        *spaceOut = (w[1] + w[3]) / 2;
        return 2;
    }
    return 0;
}

int32_t cdpled00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *, int32_t count,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    const bool forward = direction == 1;
    int32_t a = lin.firstCharWidth;
    if (a <= 0 || count < 17)
        return kLinearNothing;
    LineOutcome o;
    o.expected = static_cast<int32_t>((static_cast<int64_t>(edges[count]) - edges[0]) / a + 1);
    if ((count - 1) / 8 > o.expected)
        o.expected = (count - 1) / 8;
    if (o.expected > kLineChars)
        o.expected = kLineChars;
    const LineChars chars{lin.lineCharValues[slot], lin.lineCharQualities[slot], forward};
    chars.clear(o.expected);
    int32_t c = 0, x = edges[0];
    for (int32_t i = 0; i < o.expected; ++i) {
        if (cd1gcp00(&c, &x, edges, count, 8, lin.moduleEstimate) != 0)
            break;
        // The termination bar: forwards the stop's first bar stands apart
        // from the last window; backwards it precedes the second.
        if ((forward && c + 9 >= count - 2) || (!forward && i == 1)) {
            ++c;
            x = edges[c];
        }
        if (c + 8 > count)
            break;
        o.positions = i + 1;
        const int32_t span = edges[c + 8] - x;
        int32_t value = -1;
        if (wc_within(span, a, 115)) {
            int32_t w[8];
            linear_edgeWidths(edges, c, 8, false, w);
            if (c + 8 >= count - 2) {
                // The last character, read from the termination bar inwards.
                value = pairValue(w, true);
                if (value == kStopValue || value == kStartValue) {
                    chars.put(i, value, 100);
                    ++o.read;
                    o.end = true;
                    cd1snc00(ctx, i + 1);
                    break;
                }
                value = -1;
            } else {
                const bool fromEnd = !forward && i > 0;
                value = pairValue(w, fromEnd);
                if (i == 0 && value != kStopValue && value != kStartValue)
                    value = -1;
                if (value >= 0) {
                    // Pairs read from the far end lie in reverse order.
                    chars.put(i, value,
                              cd1gcq00(edges + c, &lin.barModuleEstimate, &lin.spaceModuleEstimate,
                                       8, 0, plesseyPatterns[value], fromEnd ? 2 : 1, 90,
                                       lin.locatorId));
                    ++o.read;
                    o.head = o.head || i == 0;
                }
            }
        }
        c += 8;
        if (value >= 0) {
            x = edges[c];
            a = span;
        } else {
            x += a;
        }
    }
    return linear_lineOutcome(ctx, slot, direction, chars, o, cdpgta00, false);
}

int32_t cdpgta00(DecoderContext *ctx, int32_t *h, int32_t *, int32_t n) {
    // The start, at least one data character, two check characters, the stop.
    if (h == nullptr || n < 5 || n > kLineChars)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (h[i] < 0 || h[i] > 15)
            return 0;
    if (h[0] != kStartValue || h[n - 1] != kStopValue)
        return 0;
    if (plessey_crc(h + 1, n - 2) != 0)
        return 0;
    DecodeResult &r = ctx->result;
    for (int32_t i = 1; i < n - 1; ++i)
        r.data[i - 1] = static_cast<uint8_t>(plesseyChars[h[i]]);
    r.dataLength = n - 2;
    r.aimSymbology = 'P';
    r.aimModifier = '0';
    r.symbology = 0;
    r.symbologyEx = SYMX_PLESSEY;
    return 1;
}
