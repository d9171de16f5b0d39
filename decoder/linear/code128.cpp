// Code 128 and GS1-128 reading: classifier, start test, scan-line decode,
// get-data and the reference re-decode of 1D grading.
#include "linear/code128.h"

#include <array>
#include <cstdlib>

#include "frame/context.h"
#include "linear/engine.h"
#include "linear/line_util.h"

namespace {

// Recognises a character by the five sums of neighbouring widths, one nibble each, because such
// sums hardly change when bars print too wide or too narrow. cd18tr00 tests how a line opens;
// cd18eo00 walks it six elements at a time, looks up and filters each character, stores values in
// ctx->linear and hands a fully read line to cd18eD00, which tests the check character and fills
// ctx->result. cd1rdc00 reads bare edges more strictly and ends in the same cd18eD00. An entry is
// a row of the sums table, a value its meaning; several entries can share a value.
constexpr uint32_t packWidths(const char *p) {
    uint32_t v = 0;
    // The widths 2-1-1-4-1-2 give 3, 2, 5, 5, 3 and pack to 0x32553, the first sum in the highest
    // nibble.
    for (int k = 0; k < 5; ++k)
        v = (v << 4) | static_cast<uint32_t>((p[k] - '0') + (p[k + 1] - '0'));
    return v;
}

// Data entries 0 to 102 equal their values; from 103 on come start and stop shapes, some with
// extra rows for distorted forms. code128_lookupTSeq takes the first row that fits, so row order
// decides between equal sums.
constexpr std::array<uint32_t, kCode128Entries> buildSums() {
    std::array<uint32_t, kCode128Entries> t{};
    for (int i = 0; i < 103; ++i)
        t[i] = packWidths(code128Patterns[i]);
    t[103] = 0x32553; // Start A
    t[104] = 0x32335; // Start B
    t[105] = 0x32225; // Start B, fourth element one module short
    t[106] = 0x32445; // Start B, fourth element one module long
    t[107] = 0x32444; // Start B, tolerant
    t[108] = 0x32355; // Start C
    t[109] = 0x32454; // Start C, tolerant
    t[110] = 0x56422; // Stop, its first six elements
    t[111] = 0x32246; // Stop read backwards
    t[112] = 0x32236; // Stop read backwards, tolerant
    t[113] = 0x42245; // Stop read backwards, tolerant
    return t;
}

// Five sums leave six widths undetermined, so entryElements needs one width as an anchor: the
// last, kept here by value, not by entry.
constexpr std::array<int32_t, 110> buildLast() {
    std::array<int32_t, 110> t{};
    for (int i = 0; i < 106; ++i)
        t[i] = code128Patterns[i][5] - '0';
    t[106] = 1;
    t[107] = 3;
    t[108] = 3;
    t[109] = 2;
    return t;
}

// Modules covered by the three bars, by value. With 11 modules to a character, Start A
// (2-1-1-4-1-2) has 4 in bars and 7 in spaces.
constexpr std::array<int32_t, 110> buildBars() {
    std::array<int32_t, 110> t{};
    for (int i = 0; i < 106; ++i)
        t[i] = (code128Patterns[i][0] - '0') + (code128Patterns[i][2] - '0') +
               (code128Patterns[i][4] - '0');
    for (int i = 106; i < 110; ++i)
        t[i] = 6;
    return t;
}

constexpr auto kSums = buildSums();
constexpr std::array<int32_t, kCode128Entries> buildValues() {
    std::array<int32_t, kCode128Entries> t{};
    for (int i = 0; i < 103; ++i)
        t[i] = i;
    constexpr int32_t ends[11] = {103, 104, 104, 104, 104, 105, 105, 106, 107, 108, 109};
    for (int i = 0; i < 11; ++i)
        t[103 + i] = ends[i];
    return t;
}
constexpr auto kValues = buildValues();
constexpr auto kLast = buildLast();
constexpr auto kBars = buildBars();

int32_t imax(int32_t a, int32_t b) {
    return a > b ? a : b;
}
int32_t imin(int32_t a, int32_t b) {
    return a < b ? a : b;
}
// ratio(x, y) >= limit / 100, in integer percent.
bool ratioAtLeast(int64_t x, int64_t y, int64_t limit) {
    // The larger is held against the smaller, so the order of arguments doesn't matter: 80 and 100
    // reach 125 either way.
    const int64_t hi = x > y ? x : y, lo = x > y ? y : x;
    return hi * 100 >= lo * limit;
}

// Rows 105 to 107 and row 109 widen what counts as a start, and are held back unless their bit of
// activeEnhanceOptions is set, whichever set is asked for.
bool entryInSet(const DecoderContext *ctx, int32_t e, int32_t set) {
    const uint32_t enhance = ctx->active.activeEnhanceOptions;
    if ((e == 105 || e == 106 || e == 107) && (enhance & 0x2u) == 0)
        return false;
    if (e == 109 && (enhance & 0x4u) == 0)
        return false;
    switch (set) {
    case C128SetStarts:
        return e >= 103 && e <= 109;
    case C128SetStops:
        return e >= 110 && e <= 113;
    case C128SetEnds:
        return e >= 103;
    case C128SetData:
        return e <= 102;
    default:
        return true;
    }
}

// The six widths of an entry's pattern rebuilt from its sums.
void entryElements(int32_t entry, int32_t e[6]) {
    // Works back from the last width: Start A's sums 3, 2, 5, 5, 3 and last width 2 yield 1, 4, 1,
    // 1 and 2. A tolerant row can yield 0, as entry 107 does with sum 4 and last width 4;
    // verifyTSeq tests for that.
    const uint32_t s = kSums[static_cast<size_t>(entry)];
    int32_t t[5];
    for (int k = 0; k < 5; ++k)
        t[k] = static_cast<int32_t>((s >> (16 - 4 * k)) & 0xFu);
    e[5] = kLast[static_cast<size_t>(kValues[static_cast<size_t>(entry)])];
    for (int k = 4; k >= 0; --k)
        e[k] = t[k] - e[k + 1];
}

int64_t widthSum(const int32_t w[6]) {
    int64_t s = 0;
    for (int k = 0; k < 6; ++k)
        s += w[k];
    return s;
}

// Scales to 11 modules of 1024 parts (11264), so that widths compare at any print size. The total
// must be positive, which callers test first.
void normalise(const int32_t w[6], int64_t total, int32_t n[6]) {
    for (int k = 0; k < 6; ++k)
        n[k] = static_cast<int32_t>(static_cast<int64_t>(w[k]) * 11264 / total);
}

// Sum k of two neighbouring widths in 1/1024 module.
int32_t scaledSum(const int32_t w[6], int64_t total, int k) {
    return static_cast<int32_t>((static_cast<int64_t>(w[k]) + w[k + 1]) * 11264 / total);
}

uint32_t setNibble(uint32_t packed, int k, uint32_t v) {
    const int shift = 16 - 4 * k;
    return (packed & ~(0xFu << shift)) | ((v & 0xFu) << shift);
}

int32_t securityOf(const DecoderContext *ctx) {
    return ctx->settings.securityLevel;
}

int32_t profileMaxOf(const DecoderContext *ctx) {
    return ctx->toolbox.slots[0].levelMax;
}

// Only direction 2 reverses. The two arrays must be distinct, since reversing in place would read
// widths already overwritten.
void toPatternOrder(const int32_t in[6], int32_t direction, int32_t out[6]) {
    for (int k = 0; k < 6; ++k)
        out[k] = direction == 2 ? in[5 - k] : in[k];
}

} // namespace

uint32_t code128_packedSums(int32_t entry) {
    return entry >= 0 && entry < kCode128Entries ? kSums[static_cast<size_t>(entry)] : 0;
}
int32_t code128_entryValue(int32_t entry) {
    return entry >= 0 && entry < kCode128Entries ? kValues[static_cast<size_t>(entry)] : -1;
}
// Takes a value, not an entry: entry 108 is Start C, but value 108 is a reversed stop.
int32_t code128_barModules(int32_t value) {
    return value >= 0 && value < 110 ? kBars[static_cast<size_t>(value)] : 0;
}

// Each width may be half a module (512) off at no cost; only the excess adds up. A width of 2800
// where 2048 is expected is 752 off and adds 240.
int32_t getDeviation(const int32_t normalised[6], int32_t entry) {
    if (entry < 0 || entry >= kCode128Entries)
        return 6144;
    int32_t e[6];
    entryElements(entry, e);
    int32_t d = 0;
    for (int k = 0; k < 6; ++k)
        d += imax(0, std::abs(normalised[k] - e[k] * 1024) - 512);
    return d;
}

// Gives a second opinion on a lookup. An entry that fits its rebuilt widths is returned as it is;
// otherwise the most doubtful sums are rounded the other way and a clearly better data entry is
// returned. -1 means no opinion, and callers then keep the plain lookup.
int32_t verifyTSeq(DecoderContext *, const int32_t widths[6], int32_t entry, uint32_t packed,
                   int32_t securityLevel) {
    const int64_t total = widthSum(widths);
    if (total <= 0)
        return -1;
    int32_t n[6];
    normalise(widths, total, n);
    int32_t d0 = 6144;
    if (entry >= 0 && entry < kCode128Entries) {
        int32_t e[6];
        entryElements(entry, e);
        for (int k = 0; k < 6; ++k)
            if (e[k] < 1)
                return -1;
        d0 = getDeviation(n, entry);
        if (d0 < (securityLevel == 12 ? 256 : 512))
            return entry;
    } else {
        entry = -1;
    }
    // The two sums nearest to half a module.
    int first = -1, second = -1;
    int32_t firstD = 0, secondD = 0;
    int32_t sums[5];
    for (int k = 0; k < 5; ++k) {
        sums[k] = scaledSum(widths, total, k);
        // The low ten bits are the fraction of a module. Only fractions from 213 to 811 count as
        // doubtful; sums nearer a whole module keep their rounding.
        const int32_t f = sums[k] & 1023;
        if (f < 213 || f > 811)
            continue;
        const int32_t d = std::abs(f - 512);
        if (first < 0 || d < firstD) {
            second = first;
            secondD = firstD;
            first = k;
            firstD = d;
        } else if (second < 0 || d < secondD) {
            second = k;
            secondD = d;
        }
    }
    if (first < 0)
        return -1;
    auto otherWay = [&](int k) {
        // A sum of 3500 is 3 modules and 428 parts and was rounded down, so the alternative is 4;
        // 3700, with 628 parts, was rounded up, so it is 3.
        const int32_t fl = sums[k] >> 10;
        return static_cast<uint32_t>((sums[k] & 1023) < 512 ? fl + 1 : fl);
    };
    int32_t best = entry, bestD = d0;
    const uint32_t alt1 = setNibble(packed, first, otherWay(first));
    for (int32_t i = 0; i <= 102; ++i) {
        if (kSums[static_cast<size_t>(i)] != alt1)
            continue;
        const int32_t d = getDeviation(n, i);
        if (d < bestD) {
            best = i;
            bestD = d;
        }
    }
    if (second >= 0) {
        const uint32_t nib = otherWay(second);
        // The first flip alone was tried above; a flips the second sum alone and b flips both.
        const uint32_t a = setNibble(packed, second, nib);
        const uint32_t b = setNibble(alt1, second, nib);
        for (int32_t i = 0; i <= 102; ++i) {
            const uint32_t s = kSums[static_cast<size_t>(i)];
            if (s != a && s != b)
                continue;
            const int32_t d = getDeviation(n, i);
            if (d < bestD) {
                best = i;
                bestD = d;
            }
        }
    }
    // The winner must fit closely and gain more than 200. If nothing beat the entry, the gain is 0
    // and the result is -1; without an entry d0 is 6144, so a fit under 128 is enough.
    if (best >= 0 && bestD < 128 && d0 - bestD > 200)
        return best;
    return -1;
}

// Rounds the five sums to modules and searches the rows of the set; widths must be in pattern
// order. The plain match is returned and the correction goes to *refined, -1 if there is none, so
// that callers can filter the plain entry before they take the correction.
int32_t code128_lookupTSeq(DecoderContext *ctx, const int32_t widths[6], int32_t set,
                           int32_t *refined, int32_t profileMax, int32_t securityLevel) {
    if (refined != nullptr)
        *refined = -1;
    const int64_t total = widthSum(widths);
    if (total <= 0)
        return -1;
    for (int k = 0; k < 6; ++k)
        if (widths[k] < 0)
            return -1;
    int32_t sums[5];
    uint32_t packed = 0;
    for (int k = 0; k < 5; ++k) {
        sums[k] = scaledSum(widths, total, k);
        // The cap keeps a sum inside its nibble; a larger one would spill into its neighbour.
        packed = (packed << 4) | static_cast<uint32_t>(imin((sums[k] + 512) >> 10, 15));
    }
    if (packed == 0)
        return -1;
    // A profile maximum above 240 turns refinement off and, in the nearest-pattern search below,
    // doubles the distance allowed.
    const bool refine = refined != nullptr && profileMax <= 240;
    for (int32_t e = 0; e < kCode128Entries; ++e) {
        if (kSums[static_cast<size_t>(e)] != packed || !entryInSet(ctx, e, set))
            continue;
        if (refine) {
            const int32_t r = verifyTSeq(ctx, widths, e, packed, securityLevel);
            if (r >= 0)
                *refined = r;
        }
        return e;
    }
    if (refine) {
        const int32_t r = verifyTSeq(ctx, widths, -1, packed, securityLevel);
        if (r >= 0)
            *refined = r;
    }
    // This applies whatever the set, so a data entry can come back when ends were asked for.
    // cd18tr00 turns away entries below 103, and cd18eD00 a last value that isn't the stop.
    if (packed == 0x24425)
        return 95;
    if (set != C128SetData)
        return -1;
    // Nearest data pattern among those at most one module away in total.
    int32_t best = -1, bestD = 0;
    for (int32_t e = 0; e <= 102; ++e) {
        const uint32_t s = kSums[static_cast<size_t>(e)];
        // diff counts whole modules after rounding and d the unrounded distance: one sum may be
        // one module off, and among such patterns the smallest d wins.
        int32_t diff = 0, d = 0;
        for (int k = 0; k < 5; ++k) {
            const int32_t t = static_cast<int32_t>((s >> (16 - 4 * k)) & 0xFu);
            const int32_t r = static_cast<int32_t>((packed >> (16 - 4 * k)) & 0xFu);
            diff += std::abs(t - r);
            d += std::abs(sums[k] - t * 1024);
        }
        if (diff > 1)
            continue;
        if (best < 0 || d < bestD) {
            best = e;
            bestD = d;
        }
    }
    if (best >= 0 && bestD < (profileMax > 240 ? 2048 : 1024))
        return best;
    return -1;
}

// Exact match for widths already in whole modules; sums outside 0 to 15 don't fit a nibble and are
// refused.
int32_t code128_CWLookupFromRuns(const int32_t runs[6]) {
    uint32_t packed = 0;
    for (int k = 0; k < 5; ++k) {
        const int32_t s = runs[k] + runs[k + 1];
        if (s < 0 || s > 15)
            return -1;
        packed = (packed << 4) | static_cast<uint32_t>(s);
    }
    for (int32_t e = 0; e <= 102; ++e)
        if (kSums[static_cast<size_t>(e)] == packed)
            return e;
    return -1;
}

// Can only reject, by setting *entry to -1. Slot 0 is measured between edges, which must start at
// this character; other slots, or null edges, use widths.
void code128_checkShape(DecoderContext *ctx, const int32_t widths[6], const int32_t *edges,
                        int32_t *entry, int32_t slot, int32_t direction) {
    if (*entry < 0)
        return;
    int32_t given[6];
    for (int k = 0; k < 6; ++k)
        given[k] = (slot == 0 && edges != nullptr) ? edges[k + 1] - edges[k] : widths[k];
    int32_t w[6];
    toPatternOrder(given, direction, w);
    const int64_t b1 = w[0], s1 = w[1], b2 = w[2], s2 = w[3], b3 = w[4], s3 = w[5];
    const int64_t bs = b1 + b2 + b3, ss = s1 + s2 + s3;
    const int32_t v = code128_entryValue(*entry);
    bool reject = false;
    // These values are held to their own proportions. Value 12 is 1-1-2-2-3-2, so its second and
    // third spaces should be twice the first; a ratio of 4/3 or less rejects it.
    if (v == 26)
        reject = bs * 13 < ss * 10 && (bs / 3) * 10 < int64_t{ctx->linear.barModuleEstimate} * 16;
    else if (v == 12)
        reject = s2 * 3 <= s1 * 4 || s3 * 3 <= s1 * 4;
    else if (v == 11)
        reject = s2 * 20 <= s1 * 11 || s3 * 20 <= s1 * 11;
    const int32_t security = securityOf(ctx);
    // Security levels 1 and 2 also require a score of at least 800, in magnitude, from uil1cc00
    // for the widths against the pattern.
    if (!reject && (security == 1 || security == 2) && v >= 0 && v < 106) {
        int32_t modules[6];
        for (int k = 0; k < 6; ++k)
            modules[k] = code128Patterns[v][k] - '0';
        reject = std::abs(uil1cc00(w, modules, 6)) < 800;
    }
    if (reject)
        *entry = -1;
}

// Second filter, for data entries that a blurred neighbour can imitate. A case tests proportions
// of its pattern on widths in pattern order and rejects instead of guessing, except for 81; values
// without a case pass. Some bounds depend on the slot, and slot -1 from cd18gdc0 skips those tied
// to slot 0 or 1.
void code128_checkConfusable(const int32_t widths[6], int32_t *entry, int32_t barEstimate,
                             int32_t spaceEstimate, int32_t direction, int32_t slot) {
    if (*entry < 0 || *entry > 102)
        return;
    int32_t w[6];
    toPatternOrder(widths, direction, w);
    const int64_t B1 = w[0], S1 = w[1], B2 = w[2], S2 = w[3], B3 = w[4], S3 = w[5];
    const int64_t Bs = B1 + B2 + B3, Ss = S1 + S2 + S3;
    const int64_t nb = barEstimate, ns = spaceEstimate;
    bool reject = false;
    switch (*entry) {
    case 1:
        reject = B3 * 3 >= B1 * 4;
        break;
    case 2:
        reject = ratioAtLeast(Bs, Ss, 150);
        break;
    // The pattern 1-2-1-2-2-3 has 7 space modules to 4 bar modules. In slot 0 a ratio under 1.3
    // passes only if the module estimates themselves differ by 1.2 and both reach 20.
    case 3:
        reject = Ss > 3 * Bs;
        if (!reject && slot == 0 && Ss * 10 < Bs * 13)
            reject = !(ratioAtLeast(nb, ns, 120) && nb >= 20 && ns >= 20);
        break;
    case 5:
        reject = Bs > Ss || (slot == 1 && ratioAtLeast(B1, nb, 130));
        break;
    case 6:
        if (slot == 0)
            reject = S3 * 10 > S1 * 15;
        else if (slot == 1)
            reject = (!ratioAtLeast(S1, ns, 120) && S1 * 13 < S3 * 10) || B3 * 100 > B1 * 115;
        break;
    case 7:
    case 11:
        reject = Bs > Ss;
        break;
    // In 1-2-2-1-3-2 the middle space is half its neighbours. Above three quarters of either it is
    // rejected: 80 against 100 fails, 70 passes.
    case 13:
        reject = S2 * 4 > S1 * 3 || S2 * 4 > S3 * 3;
        break;
    case 17:
        reject = B1 * 3 >= B3 * 2;
        break;
    case 20:
        reject = ratioAtLeast(S1, S2, 115);
        break;
    case 21:
        if (!ratioAtLeast(B1, B3, 110)) {
            reject = true;
        } else {
            // Compares spaces with bars, each in its own module estimate. The pattern 2-1-3-2-1-2
            // has 5 space and 6 bar modules, so 5/6 is ideal; values strictly between 5/9 and 5/4
            // are kept.
            const int64_t num = Ss * nb, den = ns * Bs;
            if (den > 0)
                reject = num * 6 >= den * 5 ? num * 4 >= den * 5 : num * 9 <= den * 5;
        }
        break;
    case 23:
        reject = Ss * 13 > Bs * 10;
        break;
    case 25:
        reject = ratioAtLeast(S1, S3, 135) && !ratioAtLeast(B2, B3, 135);
        break;
    case 28:
        reject = (B2 + B3) * 100 > B1 * 130;
        break;
    case 31:
        reject = !ratioAtLeast(B1 + B2, S1, 110) ||
                 ((S1 + S3) * 100 > S2 * 115 && ratioAtLeast(S1, S3, 120)) ||
                 ratioAtLeast(S2, B1, 180);
        break;
    case 32:
        reject = B1 * 3 > B2 * 4 || B1 * 3 > B3 * 4;
        break;
    case 34:
        reject = B1 * 5 >= B3 * 4;
        break;
    case 47:
        reject = ratioAtLeast(S2, S3, 150);
        break;
    case 48:
        if (slot == 1)
            reject = !ratioAtLeast(B1, nb, 120) || S1 > 2 * ns;
        else
            reject = S1 > B1;
        break;
    case 49:
        reject = !ratioAtLeast(B1, B3, 110);
        break;
    case 50:
        if (slot == 0 &&
            (ratioAtLeast(S1 + S2 + B3, B1 + B2 + S2, 200) || ratioAtLeast(S2, B2, 200)))
            break;
        reject =
            ratioAtLeast(B3, B1 + B2, 120) ? ratioAtLeast(S1, B3, 150) : ratioAtLeast(S1, B3, 170);
        break;
    case 53:
        reject = !ratioAtLeast(Bs, Ss, 170);
        break;
    case 63:
        reject = S1 + S2 > S3;
        break;
    case 69:
        reject = B1 * 4 > B2 * 3;
        break;
    case 73:
        reject = B2 * 3 < B1 * 4 || B2 * 3 < B3 * 4;
        break;
    case 78:
        reject = B1 * 3 < B2 * 4 || B1 * 3 < B3 * 4;
        break;
    // Value 81 is 1-2-1-1-4-2 and 82 is 1-2-1-2-4-1: the last two spaces trade places, so the
    // wider one decides.
    case 81:
        if (S3 < S2)
            *entry = 82;
        break;
    default:
        break;
    }
    if (reject)
        *entry = -1;
}

// Returns 1 for a start read forwards, 2 for a stop read backwards and 0 for neither. Entry 110,
// the stop in forward order, is turned away because a line can't open with it in either direction.
// The outputs are written only on success.
int32_t cd18tr00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    if (count < 6)
        return 0;
    const int32_t entry = code128_lookupTSeq(ctx, widths, C128SetEnds, nullptr, 0, 0);
    if (entry < 103 || entry == 110)
        return 0;
    const int32_t v = code128_entryValue(entry);
    const int32_t b = code128_barModules(v);
    // Bars and spaces are averaged separately, so that ink spread shows as a difference between
    // the estimates: for Start A the bar total is divided by 4, the space total by 7.
    int32_t e[6];
    for (int k = 0; k < 6; ++k)
        e[k] = edges[k + 1] - edges[k];
    *barOut = (e[0] + e[2] + e[4]) / b;
    *spaceOut = (e[1] + e[3] + e[5]) / (11 - b);
    if (entry >= 111)
        return 2;
    if ((ctx->active.activeSymbologyMaskEx & (1u << 11)) != 0)
        ctx->linear.codablockRowStart = v;
    return 1;
}

int32_t cd18gcq0(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction) {
    const int32_t bars = code128_barModules(value);
    if (bars <= 0)
        return 0;
    return cd1gcq00(edges, barEst, spaceEst, 6, 11, bars, direction, 85, LinCode128);
}

// Classifies a single character. The widths are put in pattern order once, which is why both
// filters are then told direction 1.
int32_t cd18gdc0(DecoderContext *ctx, const int32_t widths[6], void *, int32_t direction) {
    int32_t w[6];
    toPatternOrder(widths, direction == 1 ? 1 : 2, w);
    int32_t refined = -1;
    int32_t entry =
        code128_lookupTSeq(ctx, w, C128SetAll, &refined, profileMaxOf(ctx), securityOf(ctx));
    const int32_t before = entry;
    code128_checkShape(ctx, w, nullptr, &entry, -1, 1);
    code128_checkConfusable(w, &entry, ctx->linear.barModuleEstimate,
                            ctx->linear.spaceModuleEstimate, 1, -1);
    // A correction counts only if neither filter changed the entry, or a rejected character would
    // come back through it. An entry that was -1 from the start is unchanged too, so refinement
    // can still supply one.
    if (refined >= 0 && entry == before)
        entry = refined;
    return code128_entryValue(entry);
}

namespace {

// Merges split elements of a forward line whose start and stop were read
// but whose element count is not 6k + 1: a character much narrower than
// expected that spans eight elements with the next two holds a split bar;
// its narrowest inner space is merged with the bars beside it.
void mergeSplitElements(int32_t *E, int32_t *W, int32_t &n) {
    const int32_t c0 = E[6] - E[0];
    const int32_t chars = n / 6;
    if (chars <= 1)
        return;
    // Change in width per character from the first to the stop, whose seventh element is left out.
    // It lets the expected width x follow a line seen at an angle.
    const int32_t g = ((E[n - 1] - E[n - 7]) - c0) / (chars - 1);
    int32_t splits[3];
    int32_t found = 0;
    int32_t boundary = 1;
    for (int32_t p = 6; p < n && found < 3; ++boundary) {
        const int64_t x = c0 + int64_t{g} * (boundary - 1);
        const int64_t w = E[p] - E[p - 6];
        // With x = 110, six elements covering 80 fall short of 99; if eight cover 112, between 99
        // and 122, the character has two elements too many.
        if (w * 100 < x * 90 && p + 2 <= n) {
            const int64_t u = E[p + 2] - E[p - 6];
            if (u * 100 > x * 90 && u * 90 < x * 100) {
                splits[found++] = p;
                p += 8;
                continue;
            }
        }
        p += 6;
    }
    // Last split first: a merge moves what follows two places down, which would spoil the later
    // positions.
    for (int32_t i = found - 1; i >= 0; --i) {
        const int32_t p = splits[i];
        int32_t s = p - 5;
        for (int32_t c = p - 3; c <= p - 1; c += 2)
            if (W[c] < W[s])
                s = c;
        // The bar before the space absorbs the space and the bar after it.
        W[s - 1] = W[s - 1] + W[s] + W[s + 1];
        for (int32_t k = s; k + 2 < n; ++k)
            W[k] = W[k + 2];
        // Removes edges s and s + 1, the two sides of the merged space, to keep E in step with W.
        for (int32_t k = s; k + 2 <= n; ++k)
            E[k] = E[k + 2];
        n -= 2;
    }
}

} // namespace

// Reads a line into the slot's values and qualities, then decodes it or reports it as partial.
// Forward lines fill from index 0 up, backward ones from the top index down. edges needs count + 1
// entries, and both arrays may be changed when split elements are merged.
int32_t cd18eo00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    const int32_t security = securityOf(ctx);
    if ((security == 1 || security == 2) && slot == 0)
        return kLinearNothing;
    int32_t n = count;
    if (n > kProfileElements)
        n = kProfileElements;
    // A six-element start and the seven-element stop need 13 elements between them.
    if (n < 13)
        return kLinearNothing;
    int32_t *E = edges;
    int32_t *W = widths;
    const bool forward = direction == 1;
    const int32_t profileMax = profileMaxOf(ctx);

    // Repair needs both ends recognised and a count that isn't 6k + 1; one merged split turns 27
    // elements into 25.
    if (forward && n > 19) {
        int32_t refined = -1;
        int32_t start = code128_lookupTSeq(ctx, W, C128SetStarts, &refined, profileMax, security);
        if (refined >= 0)
            start = refined;
        int32_t stop =
            code128_lookupTSeq(ctx, W + n - 7, C128SetStops, &refined, profileMax, security);
        if (refined >= 0)
            stop = refined;
        if (start >= 103 && start <= 109 && stop == 110 && n % 6 != 1)
            mergeSplitElements(E, W, n);
    }
    // Takes the larger of two guesses, by element count and by width, because lost elements lower
    // only the first.
    int32_t expected = n / 6;
    if (lin.charWidthEstimate > 0)
        expected = imax(expected, (E[n] - E[0]) / lin.charWidthEstimate + 1);
    if (expected > kLineChars)
        expected = kLineChars;

    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    for (int32_t i = 0; i < expected; ++i)
        qualities[forward ? i : kLineChars - 1 - i] = 0;
    const int32_t firstSet = forward ? C128SetStarts : C128SetStops;
    const int32_t lastSet = forward ? C128SetStops : C128SetStarts;

    // Backwards, the line opens with the stop's final bar, which isn't part of the six-element
    // pattern. Once it is skipped, the next six, reversed, read 2-3-3-1-1-1, which is entry 110.
    int32_t index = forward ? 0 : 1;
    int32_t expectedPos = E[index];
    int32_t tolerance = 130;
    int32_t pitch = lin.charWidthEstimate;
    int32_t reads = 0, misses = 0, positions = 0;
    bool firstFound = false, lastFound = false, skipped = false;
    // From this index on a character is taken as the last. With 25 elements read forwards the stop
    // starts at 18 and the limit is 16, which leaves room for a small shift.
    const int32_t lastLimit = forward ? n - 2 - 7 : n - 2 - 6;

    for (int32_t pos = 0; pos < kLineChars; ++pos) {
        const int32_t at = forward ? pos : kLineChars - 1 - pos;
        // Realigns index with the expected position. -1 ends the line; -2 counts as a missed
        // character and is tolerated once.
        const int32_t sync =
            cd1gcp00(&index, &expectedPos, E, n, 6, 2 * imax(lin.moduleEstimate, 1));
        if (sync == -1 || index < 0 || index + 6 > n)
            break;
        positions = pos + 1;
        bool miss = false;
        if (sync == -2) {
            if (skipped)
                break;
            skipped = true;
            miss = true;
        } else if (pitch > 0 && pos > 0) {
            // The first character is held to its own width: the estimate is
            // the mean of both ends', and under a steep perspective the end
            // characters differ from it by a third or more.
            const int64_t width = E[index + 6] - expectedPos;
            const int64_t hi = width > pitch ? width : pitch, lo = width > pitch ? pitch : width;
            if (lo <= 0 || hi * 100 >= lo * tolerance)
                miss = true;
        }
        int32_t quality = 0;
        if (!miss) {
            int32_t listOrder[6], w[6];
            for (int k = 0; k < 6; ++k)
                listOrder[k] = W[index + k];
            toPatternOrder(listOrder, forward ? 1 : 2, w);
            if (index < lastLimit) {
                int32_t refined = -1;
                int32_t entry = code128_lookupTSeq(ctx, w, pos == 0 ? firstSet : C128SetData,
                                                   &refined, profileMax, security);
                const int32_t before = entry;
                int32_t measured[6];
                for (int k = 0; k < 6; ++k)
                    measured[k] = slot == 0 ? E[index + k + 1] - E[index + k] : listOrder[k];
                code128_checkShape(ctx, listOrder, E + index, &entry, slot, direction);
                code128_checkConfusable(measured, &entry, lin.barModuleEstimate,
                                        lin.spaceModuleEstimate, direction, slot);
                // Corrections between characters that blur into one another,
                // on the widths in pattern order (a backward read reversed).
                if (entry >= 0) {
                    int32_t m[6];
                    toPatternOrder(measured, direction, m);
                    const int64_t B1 = m[0], S1 = m[1], B2 = m[2], S2 = m[3], B3 = m[4], S3 = m[5];
                    const int64_t Bs = B1 + B2 + B3, Ss = S1 + S2 + S3;
                    const int64_t nb = lin.barModuleEstimate, ns = lin.spaceModuleEstimate;
                    if (forward && slot == 1 && entry == 90 && ns * 3 < (Ss / 3) * 2 &&
                        Bs * 2 < Ss * 3)
                        entry = 16;
                    else if (nb + ns > 39) {
                        // Value 23 is 3-1-2-1-3-1 and 24 is 3-1-1-2-2-2, so a middle bar under
                        // half the first points to 24. Likewise the first two bars make 3 times
                        // the last in value 8 and 5 times in 22; the dividing line is 3.5.
                        if (entry == 23 && Bs * 2 < Ss * 3 && B2 * 2 < B1 &&
                            ns * 13 < (Ss / 3) * 10)
                            entry = 24;
                        else if (entry == 18 && !ratioAtLeast(S2, S3, 115) &&
                                 ratioAtLeast(S1, 2 * ns, 130) && ratioAtLeast(S1, S2, 120))
                            entry = 22;
                        else if (entry == 8 && B3 * 35 < (B1 + B2) * 10)
                            entry = 22;
                    }
                }
                // As in cd18gdc0, a filter or correction that changed the entry has the last word
                // over refinement.
                if (refined >= 0 && entry == before)
                    entry = refined;
                // The set doesn't guarantee the kind of entry, since refinement can return data.
                // The first place must therefore hold a start, or the stop when backward, and
                // later places data.
                if (pos == 0 && (entry < 103 || entry > 109) && forward)
                    entry = -1;
                if (pos == 0 && !forward && entry != 110)
                    entry = -1;
                if (pos > 0 && entry > 102)
                    entry = -1;
                if (entry >= 0) {
                    const int32_t v = code128_entryValue(entry);
                    int32_t bar = lin.barModuleEstimate, space = lin.spaceModuleEstimate;
                    quality = cd1gcq00(E + index, &bar, &space, 6, 11, code128_barModules(v),
                                       forward ? 1 : 0, 90, LinCode128);
                    lin.barModuleEstimate = bar;
                    lin.spaceModuleEstimate = space;
                    values[at] = v;
                    qualities[at] = quality;
                    // A value with quality 0 is stored but not counted, and the line can then no
                    // longer pass as complete.
                    if (quality > 0) {
                        ++reads;
                        if (pos == 0)
                            firstFound = true;
                    }
                }
            } else {
                // The last character gets neither filters nor refinement; cd18eD00 later insists
                // on a start first and the stop last.
                const int32_t entry = code128_lookupTSeq(ctx, w, lastSet, nullptr, 0, security);
                if (entry >= 0) {
                    values[at] = code128_entryValue(entry);
                    qualities[at] = 100;
                    ++reads;
                    lastFound = true;
                    if (reads * 2 > positions)
                        cd1snc00(ctx, positions);
                    break;
                }
            }
        }
        if (!miss && quality > 0) {
            const int32_t width = E[index + 6] - E[index];
            const int64_t hi = width > pitch ? width : pitch, lo = width > pitch ? pitch : width;
            // A width within 1.2 of the previous one earns the next character a tolerance of 1.3;
            // after a jump or a miss it is 1.15.
            tolerance = (lo > 0 && hi * 100 < lo * 120) ? 130 : 115;
            pitch = width;
            expectedPos = E[index + 6];
            misses = 0;
        } else {
            // A miss still advances the expected position by one pitch, so that later characters
            // keep their places. Four in a row end the line.
            expectedPos += pitch;
            tolerance = 115;
            if (++misses >= 4)
                break;
        }
        index += 6;
    }

    // Only a line without gaps reaches the check character test, so kLinearRefused means read in
    // full but not accepted.
    if (firstFound && lastFound && reads == positions) {
        lin.lineCharCount[slot] = reads;
        cd1clv00(ctx, slot, direction);
        // Backward reads end at index 99 with the stop: the sequence from the
        // start character onward lies in ascending order either way.
        int32_t *seq = forward ? values : values + kLineChars - reads;
        return cd18eD00(ctx, seq, nullptr, reads) != 0 ? kLinearDecoded : kLinearRefused;
    }
    // Under a third of the expected characters counts as nothing. A partial line reports the
    // expected count, with unread places included.
    if (reads == 0 || reads * 3 < expected) {
        lin.lineCharCount[slot] = 0;
        return kLinearNothing;
    }
    lin.lineCharCount[slot] = expected;
    return kLinearPartial;
}

// Expects start, data, check character and stop in ascending order. Some fields are written before
// the last tests, so the result holds only after a return of 1.
int32_t cd18eD00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    DecodeResult &r = ctx->result;
    r.aimModifier = '0';
    if (count < 3 || count > kLineChars)
        return 0;
    const int32_t v0 = values[0];
    if (v0 < 103 || v0 > 105 || values[count - 1] != kCode128Stop)
        return 0;
    const int32_t c = count - 2; // check character position
    // The start counts once and a data character as often as its position: Start B and value 33
    // give 104 + 33 = 137, remainder 34, so the check character must be 34.
    uint32_t sum = static_cast<uint32_t>(v0);
    for (int32_t i = 1; i < c; ++i) {
        if (values[i] < 0 || values[i] > 102)
            return 0;
        sum += static_cast<uint32_t>(i) * static_cast<uint32_t>(values[i]);
    }
    if (values[c] != static_cast<int32_t>(sum % 103))
        return 0;
    ctx->toolbox.geometry.rows = 0;
    // The stop has 13 modules and the others 11, hence the extra 2: four characters make 46.
    ctx->toolbox.geometry.columns = count * 11 + 2;
    LinearState &lin = ctx->linear;
    if ((ctx->active.activeSymbologyMaskEx & (1u << 11)) != 0 && v0 == kCode128StartA) {
        lin.codablockRowStart = v0;
        lin.codablockRowData[0] = c > 1 ? values[1] : -1;
        lin.codablockRowData[1] = c > 2 ? values[2] : -1;
        lin.codablockRowData[2] = c > 3 ? values[3] : -1;
    }

    enum { SetA, SetB, SetC };
    int32_t set = v0 == 103 ? SetA : (v0 == 104 ? SetB : SetC);
    int32_t shiftBack = -1; // set to return to after a one-character shift
    bool extendedFlag = false, extendedLatch = false;
    int32_t modifier = '0';
    uint32_t marks = 0;
    int32_t length = 0;
    auto put = [&](int32_t byte) {
        if (length < RESULT_DATA_SIZE)
            r.data[length++] = static_cast<uint8_t>(byte);
    };
    for (int32_t i = 1; i < c; ++i) {
        const int32_t v = values[i];
        const int32_t current = set;
        // current keeps the shifted set for this character while set already goes back, so the
        // next one is read in the old set.
        if (shiftBack >= 0) {
            set = shiftBack;
            shiftBack = -1;
        }
        bool wroteText = false;
        if (current != SetC && v < 96) {
            // Sets A and B agree below 64; above that, A holds control characters. Value 65 is
            // byte 1 in A and 'a' in B.
            put(current == SetA ? (v < 64 ? v + 32 : v - 64) : v + 32);
            wroteText = true;
        } else if (current == SetC && v < 100) {
            put('0' + v / 10);
            put('0' + v % 10);
            // Digit pairs are never extended; a pending single FNC4 is used up.
            extendedFlag = false;
        } else if (v == 102) {
            // FNC1 is a flag in the first two places: first place sets modifier 1, second place 2
            // unless 1 is already set. Later it becomes the group separator in the text.
            if (i == 1)
                modifier = '1';
            else if (i == 2) {
                if (modifier != '1')
                    modifier = '2';
            } else
                put(0x1D);
        } else if (current != SetC && v == 96) {
            // Function characters 96 and 97 add no text; their marks sit in high bits, clear of
            // the modifier character they are joined with at the end.
            marks += 0x20000000u;
        } else if (current != SetC && v == 97) {
            marks += 0x10000000u;
        } else if (current != SetC && v == 98) {
            shiftBack = current;
            set = current == SetA ? SetB : SetA;
        } else if ((current == SetA && v == 101) || (current == SetB && v == 100)) {
            // FNC4: a pair toggles the latch, a single one switches the next
            // data character to the other range (extended outside the latch,
            // plain ASCII under it).
            if (i + 1 < c && values[i + 1] == v) {
                // The second half of the pair is consumed here, or the next turn would take it for
                // a single FNC4.
                extendedLatch = !extendedLatch;
                ++i;
            } else if (i + 1 < c) {
                extendedFlag = true;
            }
        } else if ((v == 99 && current != SetC) || (v == 100 && current != SetB) ||
                   (v == 101 && current != SetA)) {
            const int32_t next = v == 99 ? SetC : (v == 100 ? SetB : SetA);
            // A switch right before the check character affects no text. With FNC1 in first place
            // it sets compositeFlag instead: A to B, B to C or C to A gives 1, other changes 2.
            if (i == c - 1) {
                if (modifier == '1') {
                    const bool one = (current == SetA && next == SetB) ||
                                     (current == SetB && next == SetC) ||
                                     (current == SetC && next == SetA);
                    r.compositeFlag = one ? 1 : 2;
                }
                break;
            }
            set = next;
            shiftBack = -1;
        } else {
            return 0;
        }
        // Latch and single FNC4 cancel out; exactly one of them adds 128, turning 105 into 233.
        // The single one is spent here, the latch stays.
        if (wroteText) {
            if (extendedLatch != extendedFlag && length > 0)
                r.data[length - 1] = static_cast<uint8_t>(r.data[length - 1] + 128);
            extendedFlag = false;
        }
    }
    // The limits apply to decoded bytes, group separators included; a maximum of 0 means no upper
    // limit.
    const int32_t minLength = ctx->settings.minimumLengths[MINLEN_CODE128];
    const int32_t maxLength = ctx->settings.maximumLengths[522 - 519];
    if (length < minLength || (maxLength != 0 && length > maxLength))
        return 0;
    r.symbology = 0x2000u;
    r.dataLength = length;
    r.aimSymbology = 'C';
    r.aimModifier = static_cast<int32_t>(marks | static_cast<uint32_t>(modifier));
    return 1;
}

// Reads the line from its edges without the repairs and tolerant rows of cd18eo00, and reports the
// worst margin met. *figureOut stays 999900 if a character can't be read. The slot's stored values
// are overwritten as far as reading gets.
int32_t cd1rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (figureOut != nullptr)
        *figureOut = 999900;
    if (count < 7 || (count - 1) % 6 != 0 || slot < 0 || slot >= kLineSlots)
        return 0;
    const int32_t k = (count - 1) / 6;
    if (k > kLineChars)
        return 0;
    // Mean module over k characters; the stop's seventh element lies beyond edges[6 * k] and is
    // left out.
    if (widthOut != nullptr)
        *widthOut = static_cast<int32_t>(int64_t{edges[6 * k] - edges[0]} / (11 * k));
    int32_t *values = ctx->linear.lineCharValues[slot];
    int64_t figure = 999900;
    int32_t previous = 0;
    for (int32_t ch = 0; ch < k; ++ch) {
        const int32_t *E = edges + 6 * ch;
        const int64_t p = E[6] - E[0];
        if (p <= 0)
            return 0;
        if (ch > 0) {
            const int64_t hi = p > previous ? p : previous, lo = p > previous ? previous : p;
            if (hi * 100 >= lo * 115)
                return 0;
        }
        previous = static_cast<int32_t>(p);
        // Distances between edges of the same kind, which evenly spread bars leave unchanged.
        const int64_t dist[4] = {E[2] - E[0], E[3] - E[1], E[4] - E[2], E[5] - E[3]};
        int32_t mods[4];
        int64_t margin = 999900;
        for (int i = 0; i < 4; ++i) {
            // k modules when (k - 0.5) p / 11 < e <= (k + 0.5) p / 11.
            const int64_t e22 = dist[i] * 22;
            int32_t m = -1;
            for (int32_t q = 2; q <= 7; ++q)
                if ((2 * q - 1) * p < e22 && e22 <= (2 * q + 1) * p)
                    m = q;
            if (m < 0)
                return 0;
            mods[i] = m;
            int64_t nearest = -1;
            for (int32_t t = 0; t < 7; ++t) {
                // Thresholds lie at 1.5 to 7.5 modules. Here 704 is 66 from 770, a margin of 60;
                // exactly 3 modules would give 100, a distance on a threshold 0.
                const int64_t d = std::llabs(e22 - (3 + 2 * t) * p); // in p/22 units
                if (nearest < 0 || d < nearest)
                    nearest = d;
            }
            // 200 * distance / module width, the distance being nearest / 22
            // and the module width p / 11.
            const int64_t pct = 100 * nearest / p;
            if (pct < margin)
                margin = pct;
        }
        int32_t entry = -1;
        // Four sums are enough, because with 11 modules in all the fifth is 11 minus the first and
        // third: for Start A, 11 - 3 - 5 = 3.
        for (int32_t e = 0; e < kCode128Entries && entry < 0; ++e) {
            if (e == 105 || e == 106 || e == 107 || e == 109 || e == 112 || e == 113)
                continue;
            const uint32_t s = kSums[static_cast<size_t>(e)];
            bool same = true;
            for (int i = 0; i < 4; ++i)
                same = same && static_cast<int32_t>((s >> (16 - 4 * i)) & 0xFu) == mods[i];
            if (same)
                entry = e;
        }
        if (entry < 0)
            return 0;
        const int32_t v = kValues[static_cast<size_t>(entry)];
        // Bar modules measured, in 1/100 module, against the pattern's.
        const int64_t bars100 = int64_t{(E[1] - E[0]) + (E[3] - E[2]) + (E[5] - E[4])} * 1100 / p;
        const int64_t dev = std::llabs(bars100 - 100 * int64_t{code128_barModules(v)});
        if (dev > 175)
            return 0;
        const int64_t barMargin = 100 * (175 - dev) / 175;
        if (barMargin < margin)
            margin = barMargin;
        if (margin < figure)
            figure = margin;
        values[ch] = v;
    }
    // The figure is reported even if cd18eD00 then refuses the values.
    if (figureOut != nullptr)
        *figureOut = static_cast<int32_t>(figure);
    return cd18eD00(ctx, values, nullptr, k);
}
