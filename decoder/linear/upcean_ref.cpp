// UPC/EAN reference re-decode for print-quality grading: each character is
// classified by its edge-to-similar-edge distances against fixed fractions
// of its own width; the smallest margin found is the decodability figure.
#include <cstdint>

#include "frame/context.h"
#include "linear/engine.h"
#include "linear/upcean.h"

namespace {

// Compares by cross-multiplication whichever way round the two are. With f = 115, 114 against 100
// passes (11400 < 11500) and 115 against 100 fails, as the limit itself is excluded.
bool within(int64_t a, int64_t b, int64_t f) {
    const int64_t hi = a > b ? a : b;
    const int64_t lo = a > b ? b : a;
    return hi * 100 < lo * f;
}

int64_t iabs(int64_t v) {
    return v < 0 ? -v : v;
}

// Class (2..6 modules) of distance T in a character of width S; -1 outside.
int32_t classOf(int64_t T, int64_t S) {
    // The intervals are open below and closed above, so neighbouring classes never overlap. With S
    // = 70, T = 20 gives 280, which lies in (210, 350], class 2; T = 15 sits on the lower limit
    // and is refused, T = 65 is still class 6.
    for (int32_t k = 2; k <= 6; ++k)
        if ((2 * k - 1) * S < 14 * T && 14 * T <= (2 * k + 1) * S)
            return k;
    return -1;
}

// A pair of elements spans two modules of a character of width S.
bool guardPair(int64_t sum, int64_t S) {
    return 14 * sum >= 3 * S && 14 * S >= 5 * sum;
}

// Left-half code: digit (1/7 and 2/8 as 1 and 2) and parity (1 odd).
struct LeftCode {
    int32_t digit;
    int32_t parity;
};

// The code holds the class of the first distance in the high nibble and that of the second in the
// low one. 0x44 stands at index 10 and gives digit 1 with parity 1. A code not in the table gives
// -1 for both.
LeftCode leftCode(int32_t code) {
    static const int32_t codes[16] = {0x22, 0x23, 0x24, 0x25, 0x32, 0x33, 0x34, 0x35,
                                      0x42, 0x43, 0x44, 0x45, 0x52, 0x53, 0x54, 0x55};
    static const int32_t digits[16] = {6, 0, 4, 3, 9, 2, 1, 5, 9, 2, 1, 5, 6, 0, 4, 3};
    static const int32_t parities[16] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
    for (int32_t i = 0; i < 16; ++i)
        if (codes[i] == code)
            return {digits[i], parities[i]};
    return {-1, -1};
}

// Reads one left character: digit, parity and the bar margin for 1/2/7/8
// (-1 when none applies).
int32_t readLeft(const int32_t *w, int64_t S, int64_t prevSpan, int32_t code, int32_t *parity,
                 int64_t *barMargin) {
    const LeftCode lc = leftCode(code);
    *barMargin = -1;
    *parity = lc.parity;
    if (lc.digit < 0)
        return -1;
    int32_t d = lc.digit;
    // 1 and 7 share both distances, as do 2 and 8, so only the summed width of the two bars tells
    // them apart.
    if (d == 1 || d == 2) {
        const int64_t b = static_cast<int64_t>(w[1]) + w[3];
        if (lc.parity == 1) {
            // Odd parity has three bar modules for 1 and 2 but five for 7 and 8, so the cut is at
            // four. With S = 70, bars of 50 give 280 < 350 and turn 1 into 7.
            if (4 * S < 7 * b)
                d += 6;
            *barMargin = iabs(700 * b / prevSpan - 400) * 13 / 15;
        } else {
            // Even parity runs the other way: four bar modules for 1 and 2, two for 7 and 8, cut
            // at three. The comparison is therefore negated.
            if (!(3 * S < 7 * b))
                d += 6;
            *barMargin = iabs(700 * b / prevSpan - 300) * 13 / 15;
        }
    }
    return d;
}

} // namespace

// Finds the code in the pattern table of the set and then settles 1 against 7 and 2 against 8 by
// bar width. The widths are read only for entries 1 and 2; an unknown code gives -1.
int32_t lookupRefDigit(int32_t set, int32_t span, const int32_t *widths, int32_t code) {
    const int32_t *codes = set == UpcSetG ? upcPatternG : upcPatternL;
    int32_t entry = -1;
    for (int32_t d = 0; d < 10; ++d) {
        if (codes[d] == code) {
            entry = d;
            break;
        }
    }
    if (entry < 0)
        return -1;
    if (entry != 1 && entry != 2)
        return entry;
    const int64_t S = span;
    if (set == UpcSetL)
        return 4 * S < 7 * (static_cast<int64_t>(widths[1]) + widths[3]) ? entry + 6 : entry;
    if (set == UpcSetG)
        return 3 * S < 7 * (static_cast<int64_t>(widths[1]) + widths[3]) ? entry : entry + 6;
    // A right-half character starts with a bar, so its bars are elements 0 and 2, not 1 and 3 as
    // in the left half.
    return 3 * S < 7 * (static_cast<int64_t>(widths[0]) + widths[2]) ? entry : entry + 6;
}

// Returns 1 only when the geometry passes and cducgt00 accepts the digits. The edges array must
// hold count + 1 entries, since count is the number of elements between them. Counts other than
// 33, 43 and 59 give 0.
int32_t cdurdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (count == 33)
        return cduerdc0(ctx, figureOut, edges, widths, widthOut, count, slot);
    int32_t chars = 0, half = 0, nvalues = 0;
    if (count == 59) {
        chars = 12;
        half = 6;
        nvalues = 13;
    } else if (count == 43) {
        chars = 8;
        half = 4;
        nvalues = 9;
    } else {
        return 0;
    }
    if (slot < 0 || slot >= kLineSlots || edges == nullptr || widths == nullptr)
        return 0;
    // Strictly rising edges make every later span positive, which the divisions by a span rely on.
    for (int32_t i = 0; i < count; ++i)
        if (edges[i + 1] - edges[i] <= 0)
            return 0;
    const int64_t S0 = edges[7] - edges[3];
    if (!guardPair(edges[3] - edges[1], S0))
        return 0;
    // Mean module width over the two halves' characters. The right half
    // begins after the centre guard, so the halves are located from the
    // symbol's own character count and never reach past the last edge.
    const int32_t leftEnd = 3 + 4 * half;
    // The centre guard has five elements. For 59 elements the left half ends at edge 27, the right
    // half runs from 32 to 56, and three elements of end guard remain.
    const int32_t rightStart = leftEnd + 5;
    const int32_t rightEnd = rightStart + 4 * half;
    // Each half has 7 * half modules, so 12 characters divide by 84: halves of 420 each give 10.
    // This is written before the characters are checked, so it can be set although the call
    // returns 0.
    if (widthOut != nullptr)
        *widthOut = (edges[leftEnd] - edges[3] + edges[rightEnd] - edges[rightStart]) / (14 * half);

    // Digits go straight into the slot as they are read, so a refused symbol can leave some of
    // them behind.
    int32_t *values = ctx->linear.lineCharValues[slot];
    int64_t prevSpan = S0;
    // The smallest margin is kept as a fraction, distance over character width, because the
    // characters differ in width. -1 marks that none has been taken yet.
    int64_t minMargin = -1, minMarginSpan = 1;
    int64_t collected = -1;
    int32_t parityBits = 0;
    int32_t at = 3;
    for (int32_t c = 0; c < chars; ++c) {
        int32_t ew[4];
        for (int32_t j = 0; j < 4; ++j)
            ew[j] = edges[at + j + 1] - edges[at + j];
        const int64_t S = edges[at + 4] - edges[at];
        // Each character is held against the one before it, not against a fixed width, so a
        // gradual change along the symbol is tolerated while a jump of 15 percent ends the read.
        if (!within(S, prevSpan, 115))
            return 0;
        const int64_t T1 = ew[0] + ew[1], T2 = ew[1] + ew[2];
        const int32_t k1 = classOf(T1, S), k2 = classOf(T2, S);
        if (k1 < 0 || k2 < 0)
            return 0;
        const int64_t ts[2] = {T1, T2};
        for (const int64_t T : ts) {
            // Odd j up to 11 are the limits between neighbouring classes, in fourteenths of the
            // width. With S = 70 and T = 20 the nearest limits, 15 and 25, both give 7000 / 14 =
            // 500.
            for (int32_t j = 3; j <= 11; j += 2) {
                const int64_t m = iabs(1400 * T - 100 * j * S) / 14;
                if (minMargin < 0 || m * minMarginSpan < minMargin * S) {
                    minMargin = m;
                    minMarginSpan = S;
                }
            }
        }
        const int32_t code = k1 << 4 | k2;
        int32_t digit = -1;
        int64_t barMargin = -1;
        if (c < half) {
            int32_t parity = -1;
            digit = readLeft(ew, S, c == 0 ? S : prevSpan, code, &parity, &barMargin);
            // The first character's parity ends up in the highest bit. An unreadable character
            // would add a 0 here, but its negative digit ends the read just below.
            parityBits = parityBits << 1 | (parity == 1 ? 1 : 0);
        } else {
            digit = lookupRefDigit(UpcSetR, static_cast<int32_t>(S), ew, code);
            // The digit is already resolved, so all four must be listed. With S = 70 and bars of
            // 40 the margin is (5200 - 3900) / 15 = 86, the same scale as in readLeft.
            if (digit == 1 || digit == 2 || digit == 7 || digit == 8)
                barMargin = iabs(13 * 700 * (static_cast<int64_t>(ew[0]) + ew[2]) / S - 3900) / 15;
        }
        if (digit < 0)
            return 0;
        if (barMargin >= 0 && (collected < 0 || barMargin < collected))
            collected = barMargin;
        values[c] = digit;
        prevSpan = S;
        at += 4;
        if (c == half - 1) {
            // Centre guard: pairs 1-2, 2-3 and 3-4 of its five elements.
            const int64_t p12 = edges[at + 2] - edges[at];
            const int64_t p23 = edges[at + 3] - edges[at + 1];
            const int64_t p34 = edges[at + 4] - edges[at + 2];
            // The first right-half character begins five edges on. The last guard pair must suit
            // its width as well as that of the left half's last character.
            const int64_t nextSpan = edges[at + 9] - edges[at + 5];
            if (!guardPair(p12, S) || !guardPair(p23, S) || !guardPair(p34, S) ||
                !guardPair(p34, nextSpan))
                return 0;
            at += 5;
        }
    }
    if (!guardPair(edges[count - 2] - edges[count - 4], prevSpan))
        return 0;
    // Scales the fraction so that a distance midway between two limits gives 100: 500 * 14 / 70.
    // The bar margin then replaces it if smaller.
    int64_t figure = minMargin * 14 / minMarginSpan;
    if (collected >= 0 && collected < figure)
        figure = collected;
    if (figureOut != nullptr)
        *figureOut = static_cast<int32_t>(figure);
    // The parity bits follow the digits as one more value, which is why nvalues is chars + 1.
    values[chars] = parityBits;
    return cducgt00(ctx, values, ctx->linear.lineCharQualities[slot], nvalues) == 1 ? 1 : 0;
}

// Reads the 33-element symbol: six left-type characters and no right half. Its figure is on
// another scale than in cdurdc00, 1024 rather than 100 for a distance midway between two limits.
int32_t cduerdc0(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (count != 33 || slot < 0 || slot >= kLineSlots || edges == nullptr || widths == nullptr)
        return 0;
    for (int32_t i = 0; i < count; ++i)
        if (edges[i + 1] - edges[i] <= 0)
            return 0;
    const int64_t S0 = edges[7] - edges[3];
    if (!guardPair(edges[3] - edges[1], S0))
        return 0;
    // Larger than any margin that can occur: no distance exceeds S, so a margin stays at or below
    // 1024 * 14 = 14336 and the first one replaces this value.
    int64_t margin = 10240000;
    int64_t prevSpan = S0;
    // Digits gather here and reach the slot only after the end guard has passed, so a symbol
    // refused earlier leaves the slot untouched.
    int32_t vals[8];
    int32_t bits = 0;
    for (int32_t c = 0; c < 6; ++c) {
        const int32_t at = 3 + 4 * c;
        int32_t ew[4];
        for (int32_t j = 0; j < 4; ++j)
            ew[j] = edges[at + j + 1] - edges[at + j];
        const int64_t S = edges[at + 4] - edges[at];
        if (!within(S, prevSpan, 110))
            return 0;
        const int64_t T1 = ew[0] + ew[1], T2 = ew[1] + ew[2], T3 = ew[2] + ew[3];
        const int32_t k1 = classOf(T1, S), k2 = classOf(T2, S);
        // The third distance takes no part in the code; it only has to lie within the overall
        // range of classes 2 to 6.
        if (k1 < 0 || k2 < 0 || !(3 * S < 14 * T3 && 14 * T3 <= 13 * S))
            return 0;
        const int64_t ts[3] = {T1, T2, T3};
        for (const int64_t T : ts) {
            for (int32_t j = 3; j <= 7; j += 2) {
                const int64_t m = iabs(T * 1024 - j * S * 1024 / 14) * 14 / S;
                if (m < margin)
                    margin = m;
            }
        }
        int32_t parity = -1;
        int64_t barMargin = -1;
        const int32_t d = readLeft(ew, S, prevSpan, k1 << 4 | k2, &parity, &barMargin);
        if (d < 0)
            return 0;
        vals[1 + c] = d;
        // Parity is 0 or 1 here, since readLeft gives -1 only together with a negative digit.
        bits = bits << 1 | parity;
        prevSpan = S;
    }
    for (int32_t i = 28; i < 32; ++i)
        if (!guardPair(edges[i + 2] - edges[i], prevSpan))
            return 0;
    // Taken from the last four elements of the end guard, one module each, not as a mean over the
    // characters as in cdurdc00.
    if (widthOut != nullptr)
        *widthOut = (edges[33] - edges[29]) / 4;
    if (figureOut != nullptr)
        *figureOut = static_cast<int32_t>(margin);
    // The leading value is the parity of the first character, the top one of the six bits.
    vals[0] = (bits >> 5) & 1;
    int32_t *values = ctx->linear.lineCharValues[slot];
    for (int32_t i = 0; i < 8; ++i)
        values[i] = vals[i];
    return buildUpceText(ctx, values, 7, bits) == 1 ? 1 : 0;
}
