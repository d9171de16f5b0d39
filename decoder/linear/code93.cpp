// Code 93 reader: characters classified edge to edge from the five sums of
// adjacent widths, normalised to nine modules per character.
#include "linear/code93.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "linear/code39.h"
#include "linear/engine.h"
#include "verify/verify_api.h"

namespace {

// Turns the edges of a scanned line into Code 93 text. code93_lookupTSeq maps six widths to an
// index of Code93PatternTable, which doubles as the character value; 47 and 48 are the start/stop
// pattern met forwards and backwards. cd9sat00 recognises that pattern and estimates module
// widths. cd9dcd00 then walks the line into the slot's value and quality arrays in ctx->linear,
// and a line read without gaps goes on with cd9gta00, which verifies the check characters, expands
// shifts and fills ctx->result. cd9rdc00 classifies characters by its own thresholds for grading,
// but ends in the same cd9gta00.
constexpr Code93Entry entryOf(const char *e) {
    int32_t sums = 0;
    // Each sum takes four bits, the first one highest: "131112" gives 4, 4, 2, 2, 3, packed as
    // 0x44223, with 1 + 1 + 1 = 3 bar modules.
    for (int k = 0; k < 5; ++k)
        sums = (sums << 4) | ((e[k] - '0') + (e[k + 1] - '0'));
    return Code93Entry{sums, (e[0] - '0') + (e[2] - '0') + (e[4] - '0')};
}

// The position is the character value: 10 is 'A', 36 is '-', 42 is '%'. Values from 43 up have no
// character here, so callers must check the index first.
constexpr const char kValueChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

} // namespace

const Code93Entry Code93PatternTable[49] = {
    entryOf(code93Elements[0]),  entryOf(code93Elements[1]),  entryOf(code93Elements[2]),
    entryOf(code93Elements[3]),  entryOf(code93Elements[4]),  entryOf(code93Elements[5]),
    entryOf(code93Elements[6]),  entryOf(code93Elements[7]),  entryOf(code93Elements[8]),
    entryOf(code93Elements[9]),  entryOf(code93Elements[10]), entryOf(code93Elements[11]),
    entryOf(code93Elements[12]), entryOf(code93Elements[13]), entryOf(code93Elements[14]),
    entryOf(code93Elements[15]), entryOf(code93Elements[16]), entryOf(code93Elements[17]),
    entryOf(code93Elements[18]), entryOf(code93Elements[19]), entryOf(code93Elements[20]),
    entryOf(code93Elements[21]), entryOf(code93Elements[22]), entryOf(code93Elements[23]),
    entryOf(code93Elements[24]), entryOf(code93Elements[25]), entryOf(code93Elements[26]),
    entryOf(code93Elements[27]), entryOf(code93Elements[28]), entryOf(code93Elements[29]),
    entryOf(code93Elements[30]), entryOf(code93Elements[31]), entryOf(code93Elements[32]),
    entryOf(code93Elements[33]), entryOf(code93Elements[34]), entryOf(code93Elements[35]),
    entryOf(code93Elements[36]), entryOf(code93Elements[37]), entryOf(code93Elements[38]),
    entryOf(code93Elements[39]), entryOf(code93Elements[40]), entryOf(code93Elements[41]),
    entryOf(code93Elements[42]), entryOf(code93Elements[43]), entryOf(code93Elements[44]),
    entryOf(code93Elements[45]), entryOf(code93Elements[46]), entryOf(code93Elements[47]),
    entryOf(code93Elements[48]),
};

// Expects the widths in forward order and returns a table index or -1. Sets 1 to 3 search only
// entries 47 and 48, set 4 only the values 0 to 46, and set 0 the whole table. An exact match of
// the rounded sums wins; set 4 alone may fall back to the nearest entry.
int32_t code93_lookupTSeq(const int32_t *w, int32_t set) {
    int64_t S = 0;
    for (int32_t i = 0; i < 6; ++i) {
        if (w[i] <= 0)
            return -1;
        S += w[i];
    }
    int32_t T[5], packed = 0;
    for (int32_t k = 0; k < 5; ++k) {
        // 9216 is 9 x 1024, so T is in 1/1024 module whatever the scale. Widths 10, 30, 10, 10,
        // 10, 20 have S = 90; the first sum is 40 x 9216 / 90 = 4096, exactly 4 modules, and the
        // five together pack to 0x44223, entry 0.
        T[k] = static_cast<int32_t>((static_cast<int64_t>(w[k]) + w[k + 1]) * 9216 / S);
        const int32_t frac = T[k] % 1024;
        // A fraction this close to one half could round either way, so a data character is refused
        // rather than decided by a tiny width error.
        if (set == 4 && frac >= 476 && frac <= 547)
            return -1;
        const int32_t t = (T[k] + 512) >> 10;
        if (t > 15)
            return -1;
        packed = (packed << 4) | t;
    }
    if (packed == 0)
        return -1;
    int32_t first = 0, last = 48;
    if (set >= 1 && set <= 3)
        first = 47;
    else if (set == 4)
        last = 46;
    for (int32_t e = first; e <= last; ++e)
        if (Code93PatternTable[e].sums == packed)
            return e;
    if (set != 4)
        return -1;
    int32_t best = -1;
    int64_t bestD = 0;
    for (int32_t e = 0; e <= 46; ++e) {
        const int32_t s = Code93PatternTable[e].sums;
        int32_t diff = 0;
        int64_t D = 0;
        for (int32_t k = 0; k < 5; ++k) {
            const int32_t te = (s >> (4 * (4 - k))) & 15;
            diff += std::abs(te - ((packed >> (4 * (4 - k))) & 15));
            D += std::abs(static_cast<int64_t>(T[k]) - te * 1024);
        }
        // At most one of the five sums may differ from the entry, and by a single module.
        if (diff > 1)
            continue;
        if (best < 0 || D < bestD) {
            best = e;
            bestD = D;
        }
    }
    // The deviations of all five sums together must stay below two modules (2048). On a tie the
    // lower index is kept.
    return best >= 0 && bestD <= 2047 ? best : -1;
}

// Returns 1 when the first six elements are the start/stop read forwards, 2 when read backwards, 0
// otherwise. Both patterns have 6 bar and 3 space modules, so widths 10, 10, 10, 10, 40, 10 give
// 60 / 6 = 10 and 30 / 3 = 10.
int32_t cd9sat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    if (count < 6)
        return 0;
    int32_t w[6];
    for (int32_t i = 0; i < 6; ++i)
        w[i] = edges[i + 1] - edges[i];
    const int32_t e = code93_lookupTSeq(w, 3);
    if (e < 47)
        return 0;
    const int32_t b = Code93PatternTable[e].barModules;
    *barOut = (w[0] + w[2] + w[4]) / b;
    *spaceOut = (w[1] + w[3] + w[5]) / (9 - b);
    return e == 47 ? 1 : 2;
}

int32_t cd9dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction) {
    LinearState &lin = ctx->linear;
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    lin.lineCharCount[slot] = 0;
    const int32_t security = ctx->settings.securityLevel;
    if ((security == 1 || security == 2) && slot == 0)
        return kLinearNothing;
    // Tolerances are percentages for wc_within and tighten with the security level. After a
    // position without a usable read the width is compared with an older pitch, so the limit there
    // is never looser.
    const int32_t afterRead = security == 1 ? 115 : security == 2 ? 110 : 120;
    const int32_t afterMiss = security == 2 ? 110 : 115;
    const int32_t n = count;
    const bool forward = direction == 1;
    int32_t pitch = lin.charWidthEstimate;
    int32_t expected = n / 6;
    if (pitch > 0) {
        const int32_t byWidth =
            static_cast<int32_t>((static_cast<int64_t>(edges[n]) - edges[0]) / pitch + 1);
        if (byWidth > expected)
            expected = byWidth;
    }
    if (expected > kLineChars)
        expected = kLineChars;
    if (expected <= 0 || n < 13)
        return kLinearNothing;
    if (pitch <= 0)
        pitch = edges[n] - edges[0];
    const int32_t firstSetNo = forward ? 1 : 2, lastSetNo = forward ? 2 : 1;
    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    // A partial line reports all expected positions, including those the walk never reaches;
    // quality 0 marks them as unread whatever old values the slot still holds.
    for (int32_t i = 0; i < expected; ++i)
        qualities[forward ? i : 99 - i] = 0;
    // Backwards the line opens with the termination bar, which is skipped so that windows of six
    // elements fall on whole characters.
    int32_t idx = forward ? 0 : 1, x = edges[idx], tol = afterRead;
    int32_t read = 0, positions = 0, misses = 0;
    bool firstSet = false, lastSet = false;
    int32_t barEst = lin.barModuleEstimate, spaceEst = lin.spaceModuleEstimate;
    for (int32_t pos = 0; pos < expected; ++pos) {
        const int32_t r = cd1gcp00(&idx, &x, edges, n, 6, 2 * lin.moduleEstimate);
        if (r == -1)
            break;
        // Backward lines are filled from index 99 down, so that ascending indexes follow the
        // reading order in both directions.
        const int32_t store = forward ? pos : 99 - pos;
        int32_t quality = 0;
        bool skip = false;
        if (r == -2) {
            // Misses are counted over the whole line and not reset by a good read: the first costs
            // one position, the second ends the walk.
            if (++misses >= 2)
                break;
            skip = true;
        }
        if (idx + 6 > n)
            break;
        values[store] = -1;
        qualities[store] = 0;
        positions = pos + 1;
        const int32_t width = edges[idx + 6] - x;
        // The pitch follows the last character measured with a quality above 0, so gradual changes
        // of scale are tolerated. With pitch 100 and 120 percent, widths 84 to 119 pass.
        if (!skip && !wc_within(width, pitch, tol))
            skip = true;
        if (!skip) {
            int32_t w[6];
            for (int32_t i = 0; i < 6; ++i)
                w[i] = forward ? widths[idx + i] : widths[idx + 5 - i];
            // Tells the closing start/stop from data by its distance to the line's end. With n =
            // 55, nine characters and the termination bar, the forward window at 42 gives 49 < 53,
            // data; the one at 48 gives 55, the last.
            const bool data = idx + 6 + (forward ? 1 : 0) < n - 2;
            if (data) {
                const int32_t e = code93_lookupTSeq(w, pos == 0 ? firstSetNo : 4);
                if (e >= 0) {
                    // Read backwards the window begins with a space: the
                    // sums of bars and spaces change places (direction 0).
                    quality =
                        cd1gcq00(edges + idx, &barEst, &spaceEst, 6, 9,
                                 Code93PatternTable[e].barModules, forward ? 1 : 0, 90, LinCode93);
                    values[store] = e;
                    qualities[store] = quality;
                    ++read;
                    if (pos == 0)
                        firstSet = true;
                }
            } else {
                const int32_t e = code93_lookupTSeq(w, lastSetNo);
                if (e >= 0) {
                    values[store] = e;
                    qualities[store] = 100;
                    lastSet = true;
                    ++read;
                    cd1snc00(ctx, pos + 1);
                }
                break;
            }
        }
        // A measured character re-anchors the walk on its real end edge; otherwise x is only
        // advanced by the pitch. idx is not changed here but by cd1gcp00 on the next turn.
        if (quality > 0) {
            x = edges[idx + 6];
            pitch = width;
            tol = afterRead;
        } else {
            x += pitch;
            tol = afterMiss;
        }
    }
    lin.barModuleEstimate = barEst;
    lin.spaceModuleEstimate = spaceEst;
    // Equal counts mean that no position visited was left at -1.
    if (firstSet && lastSet && read == positions) {
        return linear_finishCompleteLine(ctx, slot, direction, forward, values, qualities, read,
                                         cd9gta00, kLinearRefused);
    }
    // A partial line needs one end pattern and a third of the expected characters: of 9 expected,
    // 3 are enough and 2 are not.
    if ((!firstSet && !lastSet) || read * 3 < expected) {
        lin.lineCharCount[slot] = 0;
        return kLinearNothing;
    }
    lin.lineCharCount[slot] = expected;
    return kLinearPartial;
}

// Expects start, data, check characters C and K, and stop, hence at least five values. The result
// is written only after every test has passed, so a refused line leaves ctx->result as it was.
int32_t cd9gta00(DecoderContext *ctx, int32_t *v, int32_t *, int32_t N) {
    if (v == nullptr || N <= 4 || N > kLineChars)
        return 0;
    if (v[0] != 47 || v[N - 1] != 47)
        return 0;
    for (int32_t i = 1; i < N - 1; ++i)
        if (v[i] < 0 || v[i] > 46)
            return 0;
    int64_t C = 0, K = v[N - 3];
    // Weights count from the right, wrapping after 20 for C and after 15 for K, where C itself has
    // weight 1. For the single data value 10, C is 10 and K is 10 + 2 x 10 = 30, so 47, 10, 10,
    // 30, 47 reads "A".
    for (int32_t i = N - 4, k = 0; i >= 1; --i, ++k) {
        C += static_cast<int64_t>(1 + k % 20) * v[i];
        K += static_cast<int64_t>(1 + (k + 1) % 15) * v[i];
    }
    if (C % 47 != v[N - 3] || K % 47 != v[N - 2])
        return 0;
    uint8_t text[kLineChars];
    int32_t length = 0;
    for (int32_t i = 1; i <= N - 4; ++i) {
        const int32_t x = v[i];
        if (x <= 42) {
            text[length++] = static_cast<uint8_t>(kValueChars[x]);
            continue;
        }
        // A shift needs a letter (10 to 35) after it within the data, so it can't consume a check
        // character. 46 followed by 10 gives 10 + 87 = 97, 'a'.
        if (i + 1 > N - 4 || v[i + 1] < 10 || v[i + 1] > 35)
            return 0;
        const int32_t L = v[++i];
        uint8_t ch = 0;
        if (x == 43)
            ch = static_cast<uint8_t>(L - 9);
        else if (x == 44)
            ch = c39FullAsciiSetP[L - 10];
        else if (x == 45)
            ch = static_cast<uint8_t>(L + 23);
        else
            ch = static_cast<uint8_t>(L + 87);
        text[length++] = ch;
    }
    const int32_t minimum = ctx->settings.minimumLengths[MINLEN_CODE93];
    const int32_t maximum = ctx->settings.maximumLengths[4];
    // The limits apply to the expanded text, where a shift pair counts once; a maximum of 0 means
    // no upper limit.
    if (length < minimum || (maximum != 0 && length > maximum))
        return 0;
    DecodeResult &r = ctx->result;
    std::memcpy(r.data, text, static_cast<size_t>(length));
    r.dataLength = length;
    r.symbology = SYM_CODE93;
    r.symbologyEx = 0;
    r.aimSymbology = 'G';
    r.aimModifier = '0';
    return 1;
}

void cd9gtc00(uint8_t *text, const int32_t *values, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        text[i] = values[i] >= 0 && values[i] <= 42 ? static_cast<uint8_t>(kValueChars[values[i]])
                                                    : static_cast<uint8_t>('?');
}

int32_t cd9gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction) {
    if (value < 0 || value > 48)
        return 0;
    return cd1gcq00(edges, barEst, spaceEst, 6, 9, Code93PatternTable[value].barModules, direction,
                    85, LinCode93);
}

// Any direction other than 1 reverses the widths first. Set 0 accepts exact matches only.
int32_t cd9gdc00(const int32_t *widths, int32_t, int32_t direction) {
    int32_t w[6];
    for (int32_t i = 0; i < 6; ++i)
        w[i] = direction == 1 ? widths[i] : widths[5 - i];
    return code93_lookupTSeq(w, 0);
}

int32_t cd9rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (figureOut != nullptr)
        *figureOut = 999900;
    const int32_t n = count;
    if (slot < 0 || slot >= kLineSlots || n < 6 || n > kProfileElements || (n + 1) % 6 == 0)
        return 0;
    const int32_t k = n / 6;
    if (k > kLineChars)
        return 0;
    // With n = 6k + 1, edges[n - 1] is the end of the last whole character, so the span is 9k
    // modules. This output is set even when decoding fails later.
    if (widthOut != nullptr)
        *widthOut = static_cast<int32_t>((int64_t{edges[n - 1]} - edges[0]) / (9 * k));
    int32_t *values = ctx->linear.lineCharValues[slot];
    int32_t figure = 999900;
    int64_t previous = 0;
    for (int32_t ch = 0; ch < k; ++ch) {
        const int32_t *E = edges + 6 * ch;
        const int64_t p = int64_t{E[6]} - E[0];
        // The upper bound keeps the largest threshold, 11 x p, within 32 bits. Neighbouring
        // characters must also agree in width within 15 percent.
        if (p <= 0 || p > (int64_t{1} << 26) ||
            (ch > 0 && !wc_within(static_cast<int32_t>(p), static_cast<int32_t>(previous), 115)))
            return 0;
        previous = p;
        // Edge-to-edge distances in 1/18 module of this character: j
        // modules when (2j - 1) p < 18 e <= (2j + 1) p, j = 2..6.
        int32_t thresholds[5];
        for (int32_t t = 0; t < 5; ++t)
            thresholds[t] = static_cast<int32_t>((3 + 2 * t) * p);
        int32_t packed = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const int64_t e18 = (int64_t{E[i + 2]} - E[i]) * 18;
            int32_t j = -1;
            for (int32_t q = 2; q <= 6; ++q)
                if ((2 * q - 1) * p < e18 && e18 <= (2 * q + 1) * p)
                    j = q;
            if (j < 0)
                return 0;
            packed = (packed << 4) | j;
            // Margin to the nearest threshold, 200 x distance / module.
            const int32_t nearest = vrfcld00(thresholds, static_cast<int32_t>(e18), 5);
            // With p = 90 a distance of 20 gives 360, which is 90 from both 270 and 450: margin
            // 100, the ideal. A distance of 21 gives 378 and margin 80. The smallest margin of the
            // line becomes the figure.
            const int32_t margin = static_cast<int32_t>(int64_t{100} * nearest / p);
            figure = std::min(figure, margin);
        }
        int32_t entry = -1;
        // Four sums suffice, because the first, third and fifth add up to 9: 0x4422 implies a
        // fifth sum of 9 - 4 - 2 = 3.
        for (int32_t e = 0; e < 49 && entry < 0; ++e)
            if ((Code93PatternTable[e].sums >> 4) == packed)
                entry = e;
        if (entry < 0)
            return 0;
        values[ch] = entry;
    }
    if (figureOut != nullptr)
        *figureOut = figure;
    return cd9gta00(ctx, values, ctx->linear.lineCharQualities[slot], k);
}
