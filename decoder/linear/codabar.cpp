// Codabar reader. A character is seven elements (four bars, three spaces)
// and a narrow gap; data characters have two wide elements, the start/stop
// characters and four punctuation characters three.
#include "linear/codabar.h"

#include <algorithm>
#include <cstring>

#include "frame/context.h"
#include "linear/code39.h"
#include "linear/engine.h"
#include "linear/msi.h"
#include "linear/profile.h"

// Turns edge positions and element widths into Codabar text in ctx->result. A character's widths
// are thresholded into a seven-bit pattern, and the pattern's table index is the value used from
// then on. cdbrsa00 recognises a start or stop character and its direction. cdbreo00 walks a line
// from the width estimates already held in LinearState, refining them as it reads, and may fall
// back to MSI. cdbrdc00 instead takes a list that holds exactly one symbol and also rates it. Both
// pass their values to cdbreD00, which checks structure, check character and length before writing
// the result.
const char codabarChars[25] = "0123456789-$:/.+ABCDABCD";
// Bit 6 is the first element and a set bit means wide: 3 is 0000011, so value 0 has space 5 and
// bar 6 wide. The order must match codabarChars. Values 20 to 23 are 16 to 19 seen backwards (26,
// 0011010, mirrors to 44, 0101100), hence the repeated ABCD.
const int32_t codabarPatterns[24] = {3,  6,  9,  96, 18, 66, 33, 36, 48, 72, 12,  24,
                                     69, 81, 84, 21, 26, 41, 11, 14, 44, 74, 104, 56};

namespace {

bool widestOf(const int32_t *w, int32_t k, std::initializer_list<int32_t> group) {
    for (int32_t g : group)
        if (w[g] > w[k])
            return false;
    return true;
}
bool widestBar(const int32_t *w, int32_t k) {
    return widestOf(w, k, {0, 2, 4, 6});
}
bool widestSpace(const int32_t *w, int32_t k) {
    return widestOf(w, k, {1, 3, 5});
}
// Ratio of 1.3 in integers: 13 against 10 passes, 12 does not.
bool atLeast13(int32_t wide, int32_t narrow) {
    return static_cast<int64_t>(wide) * 10 >= static_cast<int64_t>(narrow) * 13;
}
// All three pairs are compared because two bars can each be close to a third without being close
// to each other.
bool threeWide(const int32_t *w, int32_t a, int32_t b, int32_t c, int32_t narrow) {
    return wc_within(w[a], w[b], 150) && wc_within(w[a], w[c], 150) && wc_within(w[b], w[c], 150) &&
           atLeast13(w[a], w[narrow]) && atLeast13(w[b], w[narrow]) && atLeast13(w[c], w[narrow]);
}

} // namespace

// Bars and spaces get separate limits, three quarters of the widest of their kind. Widths
// 10,10,10,10,10,30,30 give 22 for both, pattern 0000011 and value 0. A width of zero or less, or
// an unlisted pattern, gives -1.
int32_t classifyCodabar(const int32_t *w, int32_t mode) {
    int32_t widestB = 0, widestS = 0, narrowestS = 0x7fffffff;
    for (int32_t i = 0; i < 7; ++i) {
        if (w[i] <= 0)
            return -1;
        if ((i & 1) == 0)
            widestB = std::max(widestB, w[i]);
        else {
            widestS = std::max(widestS, w[i]);
            narrowestS = std::min(narrowestS, w[i]);
        }
    }
    const int32_t tb = widestB * 12 / 16;
    int32_t ts = widestS * 12 / 16;
    int32_t m = widestS - ts;
    int32_t k = 0;
    for (int32_t i = 0; i < 7; i += 2)
        k += w[i] > tb ? 1 : 0;
    // With three wide bars the spaces should all be narrow, yet a limit below the widest space
    // marks at least one as wide. For nearly equal spaces the limit rises to the widest: 10, 12,
    // 11 passes (36 <= 40), so ts becomes 12 instead of 9.
    if (k == 3 && static_cast<int64_t>(widestS) * 3 <= static_cast<int64_t>(narrowestS) * 4) {
        ts = widestS;
        m = narrowestS * 3 / 4;
    }
    int32_t s = 0;
    for (int32_t i = 1; i < 7; i += 2)
        s += w[i] > ts ? 1 : 0;
    // One wide bar goes with one wide space (values 0 to 11) or two (start/stop); three wide bars
    // go with none (values 12 to 15).
    if (k == 1) {
        if (s != 1 && s != 2)
            return -1;
    } else if (k == 3) {
        if (s != 0)
            return -1;
        for (int32_t i = 1; i < 7; i += 2)
            if (w[i] <= m)
                return -1;
    } else {
        return -1;
    }
    int32_t pattern = 0;
    for (int32_t i = 0; i < 7; ++i)
        pattern = (pattern << 1) | (w[i] > ((i & 1) == 0 ? tb : ts) ? 1 : 0);
    for (int32_t v = 0; v < 24; ++v) {
        if (codabarPatterns[v] != pattern)
            continue;
        // Mode 4 admits data characters, modes 1 to 3 start/stop characters in either orientation,
        // and other modes, such as 0 in tryMsi, the whole table.
        if (mode == 4)
            return v <= 15 ? v : -1;
        if (mode >= 1 && mode <= 3)
            return v >= 16 ? v : -1;
        return v;
    }
    return -1;
}

// Reversing the elements lets a character met backwards yield its forward value: a list showing 44
// is classified as 26.
int32_t classifyCodabarDirected(const int32_t *widths, int32_t mode, int32_t direction) {
    int32_t w[7];
    for (int32_t i = 0; i < 7; ++i)
        w[i] = direction == 1 ? widths[i] : widths[6 - i];
    return classifyCodabar(w, mode);
}

// Confirms that elements the pattern calls wide also dominate their own kind, returning the value
// or -1. The widths stay in list order, so the cases fit direction 1 only and direction 2 passes
// through unchecked.
int32_t checkCodabarEdges(const int32_t *edges, int32_t value, int32_t direction) {
    if (direction == 2)
        return value;
    int32_t w[7];
    for (int32_t i = 0; i < 7; ++i)
        w[i] = edges[i + 1] - edges[i];
    bool ok = false;
    switch (value) {
    case 0:
    case 2:
    case 6:
        ok = widestBar(w, 6) && widestSpace(w, value == 0 ? 5 : value == 2 ? 3 : 1);
        break;
    case 1:
    case 7:
    case 10:
        // Bar 4 is the wide one here but may fall a tenth short of bar 0: 27 against 30 still
        // passes. Bars 2 and 6 get no such allowance.
        ok = static_cast<int64_t>(w[4]) * 10 >= static_cast<int64_t>(w[0]) * 9 && w[4] >= w[2] &&
             w[4] >= w[6] &&
             widestSpace(w, value == 1   ? 5
                            : value == 7 ? 1
                                         : 3);
        break;
    case 3:
    case 5:
    case 9:
        ok = widestBar(w, 0) && widestSpace(w, value == 3 ? 1 : value == 5 ? 5 : 3);
        break;
    case 4:
    case 8:
    case 11:
        ok = widestBar(w, 2) && widestSpace(w, value == 4 ? 5 : value == 8 ? 1 : 3);
        break;
    case 12:
        ok = threeWide(w, 0, 4, 6, 2);
        break;
    case 13:
        ok = threeWide(w, 0, 2, 6, 4);
        break;
    case 14:
        ok = threeWide(w, 0, 2, 4, 6);
        break;
    case 15:
        ok = threeWide(w, 2, 4, 6, 0);
        break;
    case 16:
    case 23:
        ok = widestBar(w, 2);
        break;
    case 17:
        ok = widestBar(w, 6);
        break;
    case 18:
        ok = widestBar(w, 6) && wc_within(w[3], w[5], 110) && atLeast13(w[3], w[1]) &&
             atLeast13(w[5], w[1]);
        break;
    case 19:
    case 20:
        ok = widestBar(w, 4);
        break;
    case 21:
        ok = widestBar(w, 0);
        break;
    case 22:
        ok = widestBar(w, 0) && wc_within(w[1], w[3], 150) && w[1] >= w[5] && w[3] >= w[5];
        break;
    default:
        break;
    }
    return ok ? value : -1;
}

// Returns 0 for no match, 1 for a forward start/stop character and 2 for a mirrored one. The
// outputs, mean narrow bar and narrow space, are written only on a match.
int32_t cdbrsa00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    if (count < 7)
        return 0;
    int32_t w[7];
    for (int32_t i = 0; i < 7; ++i)
        w[i] = edges[i + 1] - edges[i];
    const int32_t v = classifyCodabar(w, 3);
    if (v < 16)
        return 0;
    const int32_t pattern = codabarPatterns[v];
    const int32_t k = (ctx->settings.option508 & 0x1000u) != 0 ? 21 : 17;
    int32_t W = 0, S = 0;
    for (int32_t i = 0; i < 7; i += 2) {
        if (((pattern >> (6 - i)) & 1) != 0)
            W = w[i];
        else
            S += w[i];
    }
    // The wide bar must exceed 1.5 times the mean narrow bar and stay under an upper limit. With
    // narrow bars of 10, S is 30 and W may be 16 to 31, or up to 39 when k is 21.
    if (!(S < 2 * W && static_cast<int64_t>(W) * 16 <= static_cast<int64_t>(S) * k))
        return 0;
    // Space 3 is wide in all eight start/stop patterns, so the single narrow space is 5 when space
    // 1 is wide, otherwise 1.
    const int32_t ref = ((pattern >> 5) & 1) != 0 ? w[5] : w[1];
    for (int32_t i = 1; i < 7; i += 2)
        if (((pattern >> (6 - i)) & 1) != 0 && !(static_cast<int64_t>(w[i]) * 2 > ref * 3LL))
            return 0;
    const int32_t D = S / 3;
    // Each narrow bar must lie within a factor of 1.35 of the mean, so a mean of 10 admits 8 to
    // 13.
    for (int32_t i = 0; i < 7; i += 2)
        if (((pattern >> (6 - i)) & 1) == 0 && !(static_cast<int64_t>(D) * 135 > 100LL * w[i] &&
                                                 static_cast<int64_t>(w[i]) * 135 > 100LL * D))
            return 0;
    *barOut = D;
    *spaceOut = ref;
    return v <= 19 ? 1 : 2;
}

namespace {

bool withinT(int32_t a, int32_t b, int32_t t) {
    return wc_within(a, b, t);
}

// Hands a line that shows MSI ends over to the MSI decode slot.
int32_t tryMsi(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t n,
               int32_t d) {
    if ((ctx->active.activeSymbologyMaskEx & SYMX_MSI) == 0 || n < 14)
        return kLinearNothing;
    // Value 17 at both ends in direction d counts as MSI seen the other way round, which is why
    // the decoder below gets 3 - d.
    if (classifyCodabarDirected(widths, 0, d) != 17 ||
        classifyCodabarDirected(widths + n - 7, 0, d) != 17)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    const int32_t savedWidth = lin.firstCharWidth, savedId = lin.locatorId;
    // The Codabar state shares these fields, so both are put back whatever the MSI decode returns.
    lin.locatorId = LinMsi;
    sml1cm01(ctx, edges);
    const int32_t r = cdmsdc00(ctx, slot, edges, widths, n, 3 - d);
    lin.firstCharWidth = savedWidth;
    lin.locatorId = savedId;
    return r;
}

} // namespace

// Elements are walked in list order for both directions. For direction 2 the slot is filled from
// index 99 downwards, so the values still end up in reading order.
int32_t cdbreo00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction) {
    LinearState &lin = ctx->linear;
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    lin.lineCharCount[slot] = 0;
    const int32_t n = count, d = direction;
    // Three characters and two gaps take 23 elements, the least accepted.
    if (n <= 22)
        return kLinearNothing;
    const int32_t security = ctx->settings.securityLevel;
    if ((security == 1 || security == 2) && slot == 0)
        return kLinearNothing;
    int32_t C = lin.firstCharWidth;
    if (C <= 0)
        return kLinearNothing;
    // First guess for a character with two wide elements, from the start character's width: 130
    // gives 110. The first such character read replaces it.
    int32_t c = C * 11 / 13;
    const int32_t t = (ctx->settings.option508 & 0x1000u) != 0 ? 115 : 108;
    int32_t N = std::max<int32_t>(
        static_cast<int32_t>((static_cast<int64_t>(edges[n]) - edges[0]) / std::max<int32_t>(c, 1) +
                             1),
        (n + 1) / 8);
    N = std::min<int32_t>(N, kLineChars);
    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    // Positions the scan never reaches keep quality 0, which matters because a partial result
    // reports all N positions.
    for (int32_t i = 0; i < N; ++i)
        qualities[d == 1 ? i : 99 - i] = 0;
    int32_t R = 0, p = 0, expectedPos = edges[0], read = 0, positions = 0;
    bool startSeen = false, stopSeen = false;
    int32_t barEst = lin.barModuleEstimate, spaceEst = lin.spaceModuleEstimate;
    for (int32_t i = 0; i < N; ++i) {
        if (cd1gcp00(&p, &expectedPos, edges, n, 7, lin.moduleEstimate) != 0)
            break;
        if (p + 7 > n)
            break;
        // Measured from the expected position rather than edges[p], so a character found in the
        // wrong place fails as well.
        const int32_t w = edges[p + 7] - expectedPos;
        if (!withinT(w, C, t) && !withinT(w, c, t))
            break;
        const int32_t store = d == 1 ? i : 99 - i;
        // Stays -1 unless the character is accepted; read then falls behind positions, which rules
        // out a full decode.
        values[store] = -1;
        qualities[store] = 0;
        positions = i + 1;
        if (p + 7 < n - 2) {
            int32_t v = classifyCodabarDirected(widths + p, i == 0 ? d : 4, d);
            if (v >= 0)
                v = checkCodabarEdges(edges + p, v, d);
            bool stored = false;
            // Until the first of these characters has been measured, c is only a guess, so width C
            // is accepted too.
            if (v >= 0 && v <= 11)
                stored = withinT(w, c, t) || (R == 0 && withinT(w, C, t));
            else if (v >= 12)
                stored = withinT(w, C, t);
            if (stored) {
                values[store] = v;
                qualities[store] = cd1gcq00(edges + p, &barEst, &spaceEst, 7, 13,
                                            codabarPatterns[v], d, 90, LinCodabar);
                ++read;
                if (i == 0)
                    startSeen = true;
                const int32_t s = edges[p + 7] - edges[p];
                if (v <= 11) {
                    if (R == 0) {
                        // R keeps the ratio of the two widths in 1/1024, so that a reading of
                        // either kind updates both. C 130 and s 110 give 1210; when c later
                        // becomes 111, C follows as 131.
                        R = static_cast<int32_t>(static_cast<int64_t>(C) * 1024 /
                                                 std::max<int32_t>(s, 1));
                        c = s;
                    } else {
                        c = (c + s) / 2;
                        C = static_cast<int32_t>(static_cast<int64_t>(c) * R / 1024);
                    }
                } else {
                    C = (C + s) / 2;
                    if (R != 0)
                        c = static_cast<int32_t>(static_cast<int64_t>(C) * 1024 / R);
                }
                expectedPos = edges[p + 8];
                const int32_t gap = edges[p + 8] - edges[p + 7];
                // A gap this wide ends the symbol: with C 130 and c 110, anything above 60.
                if (6LL * C < 13LL * gap && 6LL * c < 11LL * gap)
                    break;
            } else {
                expectedPos += c;
            }
        } else {
            // Two elements left: the space after the stop character is its
            // quiet zone and must be wide.
            if (p + 7 == n - 2 && edges[p + 8] - edges[p + 7] < 6 * lin.moduleEstimate)
                break;
            int32_t v = classifyCodabarDirected(widths + p, d == 1 ? 2 : 1, d);
            if (v >= 0)
                v = checkCodabarEdges(edges + p, v, d);
            // Only the forward codes 16 to 19 may close the line; a mirrored code here leaves
            // stopSeen false.
            if (v >= 16 && v <= 19 && withinT(w, C, t)) {
                values[store] = v;
                qualities[store] = 100;
                stopSeen = true;
                ++read;
                cd1snc00(ctx, i + 1);
            }
            break;
        }
    }
    lin.barModuleEstimate = barEst;
    lin.spaceModuleEstimate = spaceEst;
    // Every position visited was read and both ends were seen, so the values are contiguous and
    // can be decoded from this line alone.
    if (startSeen && stopSeen && read == positions) {
        lin.lineCharCount[slot] = read;
        cd1clv00(ctx, slot, d);
        const int32_t from = d == 1 ? 0 : 100 - read;
        return cdbreD00(ctx, values + from, qualities + from, read) == 1 ? kLinearDecoded
                                                                         : kLinearPartial;
    }
    // One end and at least 70 percent of the expected characters make the line worth keeping: 7 of
    // 10. The count is N, not read, so unread positions keep their place.
    if ((startSeen || stopSeen) && read > 2 && 10 * read >= 7 * N) {
        lin.lineCharCount[slot] = N;
        return kLinearPartial;
    }
    lin.lineCharCount[slot] = 0;
    return tryMsi(ctx, slot, edges, widths, n, d);
}

// Expects values in reading order, with start/stop values at the two ends and nowhere else.
// Returns 1 once the result is written, 0 on rejection.
int32_t cdbreD00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    if (values == nullptr || count < 2 || count > kLineChars)
        return 0;
    for (int32_t i = 0; i < count; ++i)
        if (values[i] < 0 || values[i] > 23)
            return 0;
    if (values[0] <= 15 || values[count - 1] <= 15)
        return 0;
    for (int32_t i = 1; i < count - 1; ++i)
        if (values[i] > 15)
            return 0;
    const uint32_t check = ctx->settings.checkDigitOptions;
    bool verified = false, strip = false;
    if ((check & 0x4u) != 0) {
        // The sum takes in the start and stop values: 16, 1, 2, 12, 17 add up to 48 and pass. A
        // failure is final unless the mod 7 check is enabled as well.
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += values[i];
        if (sum % 16 == 0) {
            verified = true;
            strip = (check & 0x40000u) != 0;
        } else if ((check & 0x8u) == 0) {
            return 0;
        }
    }
    if ((check & 0x8u) != 0 && !verified) {
        // Data digits less the check character, as a decimal number mod 7.
        if (count > 22 || count < 4)
            return 0;
        uint64_t number = 0;
        for (int32_t i = 1; i < count - 2; ++i) {
            if (values[i] > 9)
                return 0;
            number = number * 10 + static_cast<uint64_t>(values[i]);
        }
        if (values[count - 2] > 9 || static_cast<int32_t>(number % 7) != values[count - 2])
            return 0;
        verified = true;
        strip = (check & 0x80000u) != 0;
    }
    // Start and stop characters stay in the text when they are to be
    // transmitted (transmitOptions 0x2000), as for Code 39.
    const bool keep = (ctx->active.activeTransmitOptions & 0x2000u) != 0;
    // The limits apply to the full count, including start, stop and check characters, whatever is
    // transmitted. A maximum of 0 means no limit.
    const int32_t minimum = ctx->settings.minimumLengths[MINLEN_CODABAR];
    const int32_t maximum = ctx->settings.maximumLengths[2];
    if (count < minimum || (maximum != 0 && count > maximum))
        return 0;
    uint8_t text[kLineChars];
    int32_t length = 0;
    for (int32_t i = keep ? 0 : 1; i <= (keep ? count - 1 : count - 2); ++i)
        text[length++] = static_cast<uint8_t>(codabarChars[values[i]]);
    if (verified && strip) {
        // The check character sits just before the stop character, which moves into its place:
        // A1234B becomes A123B.
        if (keep)
            text[length - 2] = text[length - 1];
        --length;
    }
    DecodeResult &r = ctx->result;
    std::memcpy(r.data, text, static_cast<size_t>(length));
    r.dataLength = length;
    r.aimSymbology = 'F';
    r.aimModifier = (check & 0xCu) == 0 ? '0' : (verified && strip ? '6' : '2');
    r.symbology = SYM_CODABAR;
    r.symbologyEx = 0;
    return 1;
}

int32_t cdbrgcq0(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction) {
    if (value < 0 || value > 23)
        return 0;
    return cd1gcq00(edges, barEst, spaceEst, 7, 7, codabarPatterns[value], direction, 90,
                    LinCodabar);
}

int32_t cdbrgdc0(const int32_t *widths, int32_t mode, int32_t direction) {
    return classifyCodabarDirected(widths, mode, direction);
}

// Needs 8N - 1 elements, seven per character plus the gaps between them. Outputs are set before
// the final decode, so they can be filled in even when 0 is returned.
int32_t cdbrdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (slot < 0 || slot >= kLineSlots || count < 7 || (count + 1) % 8 != 0 ||
        count > kProfileElements - 1)
        return 0;
    // Characters the list holds; a wider estimate from the first character
    // span cannot add characters that are not there.
    const int32_t N = (count + 1) / 8;
    if (N > kLineChars)
        return 0;
    auto w = [&](int32_t i) { return edges[i + 1] - edges[i]; };
    int64_t narrowSum = 0, wideSum = 0;
    int32_t narrowCount = 0, wideCount = 0, previous = 0;
    for (int32_t c = 0; c < N; ++c) {
        const int32_t at = 8 * c, span = edges[at + 7] - edges[at];
        if (span <= 0)
            return 0;
        // Start and stop characters are left out, since their extra wide element makes them
        // broader than most data characters.
        if (c >= 2 && c + 1 < N && !wc_within(span, previous, 115))
            return 0;
        previous = span;
        // A sixth of the span falls between narrow and wide: with 10 and 25, two wide elements
        // span 100 and give 16, three span 115 and give 19.
        const int32_t T = span / 6;
        int32_t pattern = 0;
        for (int32_t i = 0; i < 7; ++i) {
            const bool wide = w(at + i) > T;
            pattern = (pattern << 1) | (wide ? 1 : 0);
            if (wide) {
                wideSum += w(at + i);
                ++wideCount;
            } else {
                narrowSum += w(at + i);
                ++narrowCount;
            }
        }
        int32_t value = -1;
        for (int32_t v = 0; v < 24 && value < 0; ++v)
            if (codabarPatterns[v] == pattern)
                value = v;
        if (value < 0)
            return 0;
        ctx->linear.lineCharValues[slot][c] = value;
        if (c + 1 < N) {
            narrowSum += w(at + 7);
            ++narrowCount;
        }
    }
    if (narrowCount == 0 || wideCount == 0)
        return 0;
    const int32_t meanNarrow = static_cast<int32_t>(narrowSum / narrowCount);
    const int32_t meanWide = static_cast<int32_t>(wideSum / wideCount);
    *widthOut = meanNarrow;
    // Ends up as the worst margin over all characters, in percent of the distance from threshold
    // to mean. With T 16, mean wide 25 and smallest wide 22 it is 66; with mean narrow 10 and
    // largest narrow 13 it is 50, and 50 is kept.
    int32_t figure = 999900;
    for (int32_t c = 0; c < N; ++c) {
        const int32_t at = 8 * c, T = (edges[at + 7] - edges[at]) / 6;
        int32_t largestNarrow = 0, smallestWide = 9999;
        for (int32_t i = 0; i < 7; ++i) {
            const int32_t x = w(at + i);
            if (x < T)
                largestNarrow = std::max(largestNarrow, x);
            else
                smallestWide = std::min(smallestWide, x);
        }
        // Guards the division, as the next test does for the narrow side.
        if (meanWide != T)
            figure = std::min<int32_t>(figure,
                                       static_cast<int32_t>(static_cast<int64_t>(smallestWide - T) *
                                                            100 / (meanWide - T)));
        if (T != meanNarrow)
            figure = std::min<int32_t>(
                figure, static_cast<int32_t>(static_cast<int64_t>(T - largestNarrow) * 100 /
                                             (T - meanNarrow)));
    }
    *figureOut = figure;
    return cdbreD00(ctx, ctx->linear.lineCharValues[slot], ctx->linear.lineCharQualities[slot], N);
}
