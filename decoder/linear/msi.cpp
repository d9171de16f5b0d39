// MSI reader. Every bit is a bar and a space: 1 a wide bar and a narrow
// space, 0 a narrow bar and a wide space; four bits per digit.
#include "linear/msi.h"

#include <cstring>

#include "frame/context.h"
#include "linear/code39.h"
#include "linear/engine.h"

// Decodes a scan line held as edge positions. cdmiat00 recognises a start and its direction from
// the first eleven elements, cdmsdc00 then steps along the line eight elements per character, and
// cdmigt00 verifies the check digits and writes the result. Start test and line decode both read
// digits through digitAt, which undoes a reversed line. cdmsdc00 needs the character width and
// module estimates in ctx->linear beforehand, leaves its digits in the slot's arrays there, and
// passes cdmigt00 to linear_finishCompleteLine for lines read without a gap.
const int32_t msiPatterns[10] = {0x55, 0x56, 0x59, 0x5a, 0x65, 0x66, 0x69, 0x6a, 0x95, 0x96};

namespace {

// Percentage that decides how different bar and space must be in readDigit. With a check digit
// mode set (bits 0x30) it is 95 and fewer pairs are refused as unclear; without one the stricter
// 90 applies.
int32_t bitRatio(const DecoderContext *ctx) {
    return (ctx->settings.checkDigitOptions & 0x30u) != 0 ? 95 : 90;
}

// Four (bar, space) pairs, most significant bit first.
int32_t readDigit(const int32_t *bars, const int32_t *spaces, int32_t r) {
    int32_t value = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t b = bars[k], s = spaces[k];
        int32_t bit;
        // With r = 90 and a bar of 10, a space up to 8 gives 1 (800 < 900) and a space from 12
        // gives 0 (1080 >= 1000). Spaces of 9 to 11 are too close to call and fail the whole
        // digit. With r = 95, 9 already gives 1 and 11 gives 0.
        if (s * r < b * 100 && s * 100 < b * r)
            bit = 1;
        else if (s * r >= b * 100)
            bit = 0;
        else
            return -1;
        value = value * 2 + bit;
    }
    // Four bits can also form 10 to 15, which are refused in the same way as an unclear pair.
    return value <= 9 ? value : -1;
}

// Digit of the eight elements at w: forwards bar, space pairs in order;
// backwards the pairs taken from the far end (space before bar).
int32_t digitAt(const int32_t *w, int32_t direction, int32_t r) {
    int32_t bars[4], spaces[4];
    for (int32_t k = 0; k < 4; ++k) {
        if (direction == 1) {
            bars[k] = w[2 * k];
            spaces[k] = w[2 * k + 1];
        } else {
            // Read backwards, the last element is the first bar of the digit and the one before it
            // its space, so the most significant bit still comes first.
            bars[k] = w[7 - 2 * k];
            spaces[k] = w[6 - 2 * k];
        }
    }
    return readDigit(bars, spaces, r);
}

// Sorts up to five (bar, space) pairs into ones and zeros, requires each pair to lie near the mean
// of its class, and derives the narrow bar and narrow space widths. If a class is empty, its
// narrow element is taken as half the wide one of the other class: five zeros with wide spaces
// averaging 20 give a narrow space of 10.
bool pairClasses(const int32_t (*pairs)[2], int32_t n, int32_t *barOut, int32_t *spaceOut) {
    int64_t wideBar = 0, narrowSpace = 0, narrowBar = 0, wideSpace = 0;
    int32_t ones = 0, zeros = 0;
    bool isOne[5];
    for (int32_t i = 0; i < n; ++i) {
        const int64_t b = pairs[i][0], s = pairs[i][1];
        // A pair counts only if one element is below 8/9 of the other; a more even pair rejects
        // the whole group.
        if (s * 9 < b * 8) {
            isOne[i] = true;
            wideBar += b;
            narrowSpace += s;
            ++ones;
        } else if (b * 9 < s * 8) {
            isOne[i] = false;
            narrowBar += b;
            wideSpace += s;
            ++zeros;
        } else {
            return false;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        // The class of pair i holds at least pair i itself, so the divisions by cls cannot be by
        // zero.
        const int32_t cls = isOne[i] ? ones : zeros;
        const int32_t mb = static_cast<int32_t>((isOne[i] ? wideBar : narrowBar) / cls);
        const int32_t ms = static_cast<int32_t>((isOne[i] ? narrowSpace : wideSpace) / cls);
        if (!wc_within(pairs[i][0], mb, 130) || !wc_within(pairs[i][1], ms, 130))
            return false;
    }
    *barOut = zeros > 0 ? static_cast<int32_t>(narrowBar / zeros)
                        : static_cast<int32_t>(wideBar / ones / 2);
    *spaceOut = ones > 0 ? static_cast<int32_t>(narrowSpace / ones)
                         : static_cast<int32_t>(wideSpace / zeros / 2);
    return true;
}

bool within15(int32_t a, int32_t b) {
    return wc_within(a, b, 150);
}
bool narrowWide(int32_t narrow, int32_t wide) {
    return static_cast<int64_t>(narrow) * 9 < static_cast<int64_t>(wide) * 8;
}

} // namespace

// The rightmost digit is doubled, then every second one to its left, and a doubled value from 10
// up loses 9. For 1234 the sum is 8 + 3 + 4 + 1 = 16, so the check digit is 4. The outer remainder
// turns 10 into 0.
int32_t msi_mod10(const int32_t *digits, int32_t n) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t d = digits[n - 1 - k];
        if ((k & 1) == 0) {
            d *= 2;
            if (d >= 10)
                d -= 9;
        }
        sum += d;
    }
    return (10 - sum % 10) % 10;
}

// Weights run 2 to 7 from the right and then repeat. For 1234 the sum is 8 + 9 + 8 + 5 = 30, which
// leaves 8, so the check is 3. The result can be 10, which does not fit one digit; a single 6
// gives it (12 leaves 1).
int32_t msi_mod11(const int32_t *digits, int32_t n) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
        sum += digits[n - 1 - k] * (2 + k % 6);
    return (11 - sum % 11) % 11;
}

int32_t cdmiat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    // Eleven elements are needed, since the backward test uses three for the stop pattern and
    // eight for a digit.
    if (count <= 10)
        return 0;
    // Widths from the edges, in tenths of a sample like the estimates.
    int32_t w[11];
    for (int32_t i = 0; i < 11; ++i)
        w[i] = edges[i + 1] - edges[i];
    const int32_t r = bitRatio(ctx);
    auto span = [&](int32_t from, int32_t to) {
        int64_t s = 0;
        for (int32_t i = from; i <= to; ++i)
            s += w[i];
        return s;
    };
    if (narrowWide(w[1], w[0])) {
        const int64_t head = span(0, 1), digit = span(2, 9);
        // The start is one pair and the digit four, so the digit should be about four times as
        // long; 8/3 to 6 times is accepted. A head of 30 allows digits between 80 and 180.
        if (digit * 3 > head * 8 && digit < head * 6) {
            const int32_t pairs[5][2] = {
                {w[0], w[1]}, {w[2], w[3]}, {w[4], w[5]}, {w[6], w[7]}, {w[8], w[9]}};
            int32_t bar = 0, space = 0;
            if (pairClasses(pairs, 5, &bar, &space) && digitAt(w + 2, 1, r) >= 0) {
                *barOut = bar;
                *spaceOut = space;
                return 1;
            }
        }
    }
    // Backwards the line opens with the stop pattern: narrow bar, wide space, narrow bar. With a
    // wide element of two narrow ones that makes 4 modules against 12 for a digit, so the ratio is
    // held between 2 and 4.5.
    if (within15(w[0], w[2]) && narrowWide(w[0], w[1]) && narrowWide(w[2], w[1])) {
        const int64_t head = span(0, 2), digit = span(3, 10);
        if (digit > head * 2 && digit * 2 < head * 9) {
            const int32_t pairs[5][2] = {
                {w[10], w[9]}, {w[8], w[7]}, {w[6], w[5]}, {w[4], w[3]}, {w[2], w[1]}};
            int32_t bar = 0, space = 0;
            if (pairClasses(pairs, 5, &bar, &space) && digitAt(w + 3, 2, r) >= 0) {
                *barOut = bar;
                *spaceOut = space;
                return 2;
            }
        }
    }
    return 0;
}

int32_t cdmsdc00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *, int32_t count,
                 int32_t direction) {
    LinearState &lin = ctx->linear;
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    // Cleared first, so that the early returns below leave no characters from an earlier line.
    lin.lineCharCount[slot] = 0;
    const bool forward = direction == 1;
    const int32_t n = count;
    int32_t a = lin.firstCharWidth;
    // 13 elements are the start pair, one digit and the three stop elements.
    if (n < 13 || a <= 0)
        return kLinearNothing;
    // Number of characters from the line's length, raised if the element count suggests more and
    // capped at kLineChars. It bounds the loop and is the base for the share of digits a partial
    // line must reach.
    int32_t expected = static_cast<int32_t>((static_cast<int64_t>(edges[n]) - edges[0]) / a + 1);
    if ((n - 6) / 8 > expected)
        expected = (n - 6) / 8;
    if (expected > kLineChars)
        expected = kLineChars;
    const int32_t r = bitRatio(ctx);
    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    for (int32_t i = 0; i < expected; ++i)
        qualities[forward ? i : 99 - i] = 0;
    // Skips the start pair, or backwards the three stop elements. x is where the next character
    // should begin; idx is changed only through the pointer given to cd1gcp00, so x must be up to
    // date before that call.
    int32_t idx = forward ? 2 : 3, x = edges[idx], read = 0, positions = 0;
    bool prevRead = true, ends = false;
    // Local copies take the updates of cd1gcq00, while the start and stop tests below keep
    // comparing with the estimates the line came in with.
    int32_t barEst = lin.barModuleEstimate, spaceEst = lin.spaceModuleEstimate;
    for (int32_t i = 0; i < expected; ++i) {
        if (cd1gcp00(&idx, &x, edges, n, 8, lin.moduleEstimate) != 0)
            break;
        if (idx + 8 > n)
            break;
        const int32_t span = edges[idx + 8] - x;
        // After a miss x is only a prediction, so the tolerance drops from 115 to 110. A wrong
        // width in the first character ends the line; later it leaves a gap of -1 and moves on by
        // one character width.
        if (!wc_within(span, a, prevRead ? 115 : 110)) {
            if (i == 0)
                break;
            // A reversed line delivers its last digit first, so filling down from index 99 leaves
            // the digits in reading order.
            const int32_t store = forward ? i : 99 - i;
            values[store] = -1;
            positions = i + 1;
            prevRead = false;
            x += a;
            continue;
        }
        const int32_t store = forward ? i : 99 - i;
        values[store] = -1;
        qualities[store] = 0;
        positions = i + 1;
        int32_t dw[8];
        for (int32_t k = 0; k < 8; ++k)
            dw[k] = edges[idx + k + 1] - edges[idx + k];
        const int32_t v = digitAt(dw, direction, r);
        if (v >= 0) {
            values[store] = v;
            qualities[store] = cd1gcq00(edges + idx, &barEst, &spaceEst, 8, 12, msiPatterns[v],
                                        direction, 90, lin.locatorId);
            ++read;
        }
        // The opening pattern is checked once the first character is in place; failing it discards
        // the line.
        if (i == 0) {
            int32_t w[3];
            for (int32_t k = 0; k < 3; ++k)
                w[k] = edges[k + 1] - edges[k];
            const bool head =
                forward ? (within15(w[1], lin.spaceModuleEstimate) && narrowWide(w[1], w[0]))
                        : (within15(w[0], lin.barModuleEstimate) &&
                           within15(w[2], lin.barModuleEstimate) && narrowWide(w[0], w[1]) &&
                           narrowWide(w[2], w[1]));
            if (!head) {
                positions = 0;
                read = 0;
                break;
            }
        } else {
            const int32_t left = n - (idx + 8);
            // The closing pattern is looked for only when exactly its elements remain, and not
            // after the first character, so a line needs at least two characters to be complete.
            if (left == (forward ? 3 : 2)) {
                int32_t w[3] = {0, 0, 0};
                for (int32_t k = 0; k < left; ++k)
                    w[k] = edges[idx + 8 + k + 1] - edges[idx + 8 + k];
                const bool tail =
                    forward ? (within15(w[0], lin.barModuleEstimate) &&
                               within15(w[2], lin.barModuleEstimate) && narrowWide(w[0], w[1]) &&
                               narrowWide(w[2], w[1]))
                            : (within15(w[0], lin.spaceModuleEstimate) && narrowWide(w[0], w[1]));
                if (tail) {
                    ends = true;
                    cd1snc00(ctx, i + 1);
                    break;
                }
            }
        }
        // A good digit re-anchors x on a real edge and renews the character width; a failed one
        // keeps the last good width and steps on by it.
        if (v >= 0) {
            x = edges[idx + 8];
            a = span;
            prevRead = true;
        } else {
            x += a;
            prevRead = false;
        }
    }
    lin.barModuleEstimate = barEst;
    lin.spaceModuleEstimate = spaceEst;
    if (ends && read == positions) {
        return linear_finishCompleteLine(ctx, slot, direction, forward, values, qualities, read,
                                         cdmigt00, kLinearPartial);
    }
    // With gaps, at least three digits and 70% of the expected ones must be read: 7 of 10 pass, 6
    // do not.
    if (ends && read > 2 && 10 * read >= 7 * expected) {
        lin.lineCharCount[slot] = expected;
        return kLinearPartial;
    }
    lin.lineCharCount[slot] = 0;
    return kLinearNothing;
}

int32_t cdmigt00(DecoderContext *ctx, int32_t *d, int32_t *, int32_t n) {
    if (d == nullptr || n < 1 || n > kLineChars)
        return 0;
    const uint32_t options = ctx->settings.checkDigitOptions;
    const uint32_t mode = options & 0x30u;
    // A modulo-11 check of 10 may come as one character of value 10 (the
    // low-resolution reader reads it so); it is written "10".
    for (int32_t i = 0; i < n; ++i)
        if ((d[i] < 0 || d[i] > 9) && !(d[i] == 10 && i == n - 2 && mode == 0x30))
            return 0;
    int32_t checkDigits = 0;
    char modifier = '0';
    if (mode == 0x30) {
        // A mod 11 digit then a mod 10 digit over the data and the mod 11
        // digit. A mod 11 value of 10 is written as the two digits "10".
        if (n < 3)
            return 0;
        // For data 1234 the mod 11 digit is 3 and the mod 10 digit over 12343 is 0, so 123430
        // passes.
        const int32_t m10 = msi_mod10(d, n - 1);
        if (m10 != d[n - 1])
            return 0;
        // The mod 11 value is tried as one character first, then as the two digits 1 and 0. In
        // 6106 the data is 6, its mod 11 value 10 and the closing 6 the mod 10 digit, so three
        // characters are check digits.
        if (msi_mod11(d, n - 2) == d[n - 2])
            checkDigits = 2;
        else if (n >= 4 && d[n - 3] == 1 && d[n - 2] == 0 && msi_mod11(d, n - 3) == 10)
            checkDigits = 3;
        else
            return 0;
        modifier = '2';
    } else if (mode == 0x10) {
        if (n < 2 || msi_mod10(d, n - 1) != d[n - 1])
            return 0;
        checkDigits = 1;
        modifier = '1';
    } else if (mode == 0x20) {
        // The second mod 10 digit also covers the first: 1234 takes 4, then 12344 takes 8, giving
        // 123448.
        if (n < 3 || msi_mod10(d, n - 2) != d[n - 2] || msi_mod10(d, n - 1) != d[n - 1])
            return 0;
        checkDigits = 2;
        modifier = '3';
    }
    const int32_t minimum = ctx->settings.minimumLengths[MINLEN_MSI];
    const int32_t maximum = ctx->settings.maximumLengths[6];
    // Limits apply to the length with check digits still included; a maximum of 0 means no upper
    // limit.
    if (n < minimum || (maximum != 0 && n > maximum))
        return 0;
    int32_t length = n;
    // Dropping the check digits needs a check mode, and the modifier then moves from 1, 2 or 3 to
    // 5, 6 or 7.
    if ((options & 0x100000u) != 0 && checkDigits > 0) {
        length -= checkDigits;
        modifier = mode == 0x10 ? '5' : mode == 0x30 ? '6' : '7';
    }
    DecodeResult &r = ctx->result;
    int32_t out = 0;
    for (int32_t i = 0; i < length; ++i) {
        // A value of 10 writes two characters, so the output can be one longer than length.
        if (d[i] == 10)
            r.data[out++] = '1';
        r.data[out++] = static_cast<uint8_t>('0' + d[i] % 10);
    }
    r.dataLength = out;
    r.aimSymbology = 'M';
    r.aimModifier = modifier;
    r.symbology = 0;
    r.symbologyEx = SYMX_MSI;
    return 1;
}
