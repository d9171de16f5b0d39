// PDF417 codewords: the pattern tables of the three clusters, the cluster
// and value of eight measured widths (with doubtful t-values resolved by
// correlation against the ideal widths), and reading one codeword from a
// line, robustly when asked (re-reads and re-extractions of the profile).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/profile.h"
#include "stacked/pdf417.h"

namespace {

// Codeword values run from 0 to 928. This one count sizes the width tables and the sorted index
// and bounds the range check, so the three cannot drift apart.
constexpr int kValues = 929;

// Element widths by value, eight nibbles, the first bar highest.
constexpr uint32_t kWidths[3][kValues] = {
#include "stacked/pdf417_widths.inc"
};

// Each t-value is the sum of two neighbouring widths, the distance between two edges of the same
// kind, so even ink spread leaves it unchanged. Widths 3 1 1 1 1 1 3 6 give t = 4 2 2 2 2 4,
// packed as 0x422224 with t1 in bits 20 to 23.
constexpr int32_t tSequence(uint32_t packedWidths) {
    int32_t w[8] = {};
    for (int k = 0; k < 8; ++k)
        w[k] = static_cast<int32_t>((packedWidths >> (28 - 4 * k)) & 15u);
    int32_t t = 0;
    for (int k = 0; k < 6; ++k)
        t = (t << 4) | (w[k] + w[k + 1]);
    return t;
}

struct PatternEntry {
    int32_t pattern;
    int32_t value;
};

// Pairs (t-sequence, value) in ascending order of the t-sequence, and for
// every first and second t-value the range of pairs that begin with them.
struct ClusterIndex {
    std::array<PatternEntry, kValues> pairs{};
    // A range ends where the next t2 begins, so the row has an eleventh column: entry 10 closes
    // the range of t2 = 9.
    std::array<std::array<int16_t, 11>, 10> rangeStart{}; // [t1][t2], t2 up to 10 for the end
};

// Runs at compile time. Sorting by the packed t-sequence puts all pairs with the same t1 and t2
// next to each other, because those fields are the highest, and a lookup then scans one short
// range instead of 929 pairs.
constexpr ClusterIndex buildIndex(int cluster) {
    ClusterIndex ix{};
    for (int v = 0; v < kValues; ++v)
        ix.pairs[v] = {tSequence(kWidths[cluster][v]), v};
    std::sort(ix.pairs.begin(), ix.pairs.end(),
              [](const PatternEntry &a, const PatternEntry &b) { return a.pattern < b.pattern; });
    // rangeStart[t1][t2]: first pair whose (t1, t2) is at least (t1, t2).
    for (int t1 = 0; t1 < 10; ++t1)
        for (int t2 = 0; t2 < 11; ++t2) {
            const int32_t key = (t1 << 20) | (t2 << 16);
            int i = 0;
            // When no pair reaches the key, i stops at kValues. Empty ranges then start and end at
            // the same index, and a lookup in them finds nothing.
            while (i < kValues && ix.pairs[i].pattern < key)
                ++i;
            ix.rangeStart[t1][t2] = static_cast<int16_t>(i);
        }
    return ix;
}

constexpr ClusterIndex kIndex[3] = {buildIndex(0), buildIndex(1), buildIndex(2)};

// Needs the pairs sorted: equal t-sequences are then neighbours and one pass finds them.
// lookupCodeword relies on the result, since it returns the first match in its range.
constexpr bool uniquePatterns(const ClusterIndex &ix) {
    for (int i = 1; i < kValues; ++i)
        if (ix.pairs[i].pattern == ix.pairs[i - 1].pattern)
            return false;
    return true;
}
static_assert(uniquePatterns(kIndex[0]) && uniquePatterns(kIndex[1]) && uniquePatterns(kIndex[2]),
              "every t-sequence names one codeword of its cluster");

// Maps the cluster number to the table index; -1 marks any other number, and callers must test for
// it before indexing.
int clusterSlot(int32_t cluster) {
    return cluster == 0 ? 0 : cluster == 3 ? 1 : cluster == 6 ? 2 : -1;
}

// Reversing twice gives the original order, so the same helper turns measured widths into codeword
// order and ideal widths back into line order. The two arrays must not overlap, or the reversal
// would read entries already overwritten.
void orderedWidths(int32_t out[8], const int32_t *widths, int32_t direction) {
    for (int k = 0; k < 8; ++k)
        out[k] = direction == 2 ? widths[7 - k] : widths[k];
}

int32_t fieldOf(int32_t word, int k) { // k = 0 for t1 .. 5 for t6
    return (word >> (20 - 4 * k)) & 15;
}

// Correlation compares the shape of the two width lists rather than their scale, so measured
// widths need no conversion to modules first.
int32_t correlationQuality(const int32_t measured[8], const int32_t ideal[8]) {
    return std::abs(uil1cc00(measured, ideal, 8));
}

// Whether a candidate's ideal widths contradict the row reader's hints
// about the codeword as it lay on the line (in reading order).
bool contradictsHints(const DecoderContext *ctx, const int32_t ideal[8], int32_t direction) {
    int32_t onLine[8];
    orderedWidths(onLine, ideal, direction);
    for (int j = 0; j < 4; ++j) {
        // A mark of 1 demands that this element be exactly one module wide, 2 that it be wider
        // than one; other values leave it open. Even positions in line order are the ones
        // compared.
        const int32_t mark = ctx->stacked.barMarks[j];
        if ((mark == 1 && onLine[2 * j] != 1) || (mark == 2 && onLine[2 * j] == 1))
            return true;
    }
    // The last two elements on the line form a seventh distance that the packed pattern does not
    // hold. It is compared in 1/1024 module with a tolerance of 700, about 0.68 module: an ideal 4
    // modules (4096) accepts 4700 and rejects 4800.
    const int64_t t7 = 1024 * int64_t{onLine[6] + onLine[7]};
    return std::llabs(t7 - ctx->stacked.seventhDistance) > 700;
}

} // namespace

bool pdf417_idealWidths(int32_t cluster, int32_t value, int32_t widths[8]) {
    const int c = clusterSlot(cluster);
    // On failure the output array is left untouched, so a caller must not use it without testing
    // the result.
    if (c < 0 || value < 0 || value >= kValues)
        return false;
    const uint32_t packed = kWidths[c][value];
    for (int k = 0; k < 8; ++k)
        widths[k] = static_cast<int32_t>((packed >> (28 - 4 * k)) & 15u);
    return true;
}

// Scales each pair of neighbouring widths so that all eight elements make up 17 modules, rounds it
// to a t-value and flags the ones close to a rounding boundary. The cluster then follows from four
// of the t-values, without any table.
int32_t codepdf_getCluster(int32_t *pattern, int32_t *ambiguity, const int32_t *widths,
                           int32_t direction) {
    int32_t w[8];
    orderedWidths(w, widths, direction);
    int64_t S = 0;
    for (int32_t x : w)
        S += x;
    *ambiguity = 0;
    if (S <= 0) {
        *pattern = -1;
        return -1;
    }
    int32_t packed = 0, doubt = 0, t[6] = {};
    for (int k = 0; k < 6; ++k) {
        // The t-value in 1/1024 module. With a total of 170, a pair of 24 gives 2457, about 2.4
        // modules. It rounds to 2, and its fraction 409 lies in the doubtful band, so the field
        // gets 1: it may really be 3.
        const int64_t q = (int64_t{w[k]} + w[k + 1]) * 17 * 1024 / S;
        // Two elements of at least one module each cannot measure less than about 1.5 modules
        // together, so a smaller pair means these edges form no codeword.
        if (q <= 1535) {
            *pattern = -1;
            *ambiguity = 0;
            return -1;
        }
        // The cap at 15 keeps the value inside its four bits; a larger one would spill into the
        // field of the t-value before it.
        t[k] = static_cast<int32_t>(std::min<int64_t>((q + 512) >> 10, 15));
        const int64_t f = q & 1023;
        // Fractions from 392 to 631 are too near the half to trust the rounding. Below 512 the
        // value was rounded down and may be one more; from 512 on it was rounded up and may be one
        // less.
        const int32_t a = (f >= 392 && f <= 631) ? (f < 512 ? 1 : 2) : 0;
        packed = (packed << 4) | t[k];
        doubt = (doubt << 4) | a;
    }
    *pattern = packed;
    *ambiguity = doubt;
    // The cluster is (t1 - t2 + t5 - t6) mod 9. The second addition of 9 is needed because the C++
    // remainder can be negative. t = 6 2 2 2 2 3 gives 6 - 2 + 2 - 3 = 3. Another remainder
    // returns -1, yet the pattern and the doubts stay written.
    const int32_t c = (((t[0] - t[1] + t[4] - t[5] + 9) % 9) + 9) % 9;
    return (c == 0 || c == 3 || c == 6) ? c : -1;
}

int32_t lookupCodeword(int32_t cluster, int32_t pattern) {
    const int c = clusterSlot(cluster);
    if (c < 0 || pattern < 0)
        return -1;
    const int32_t t1 = fieldOf(pattern, 0), t2 = fieldOf(pattern, 1);
    // These limits also protect the index: t1 must stay within its ten rows, and t2 + 1 within its
    // eleven columns.
    if (t2 > 9 || t1 < 2 || t1 > 9 || (c == 0 && t1 > 7))
        return -1;
    const ClusterIndex &ix = kIndex[c];
    for (int i = ix.rangeStart[t1][t2]; i < ix.rangeStart[t1][t2 + 1]; ++i)
        if (ix.pairs[i].pattern == pattern)
            return ix.pairs[i].value;
    return -1;
}

// With no doubts, the pattern is looked up directly. Otherwise each combination kept in the
// candidate list is looked up and the widths decide between those that exist. When it returns -1,
// quality and pattern are left as they came in.
int32_t cdpfgc00(DecoderContext *ctx, int32_t *quality, int32_t *pattern, int32_t ambiguity,
                 int32_t cluster, const int32_t *widths, int32_t direction) {
    if (clusterSlot(cluster) < 0 || *pattern < 0)
        return -1;
    int32_t measured[8];
    orderedWidths(measured, widths, direction);
    int32_t ideal[8];
    if (ambiguity == 0) {
        const int32_t v = lookupCodeword(cluster, *pattern);
        if (v < 0 || !pdf417_idealWidths(cluster, v, ideal))
            return -1;
        *quality = correlationQuality(measured, ideal);
        return v;
    }
    // Candidate patterns: every doubtful t-value, from t6 towards t1, once
    // as measured and once moved by one.
    int32_t list[16] = {*pattern};
    int32_t n = 1;
    // Each doubtful value doubles the list. Pattern 0x422224 with t6 perhaps one more and t1
    // perhaps one less grows to 0x422224, 0x422225, then 0x322224 and 0x322225.
    for (int k = 5; k >= 0; --k) {
        const int32_t a = fieldOf(ambiguity, k);
        if (a == 0)
            continue;
        const int shift = 20 - 4 * k;
        auto moved = [&](int32_t p) {
            const int32_t t = ((p >> shift) & 15) + (a == 1 ? 1 : -1);
            // A value moved out of its four bits would corrupt its neighbours. The candidate
            // becomes -1 instead, stays -1 through later doublings and is refused by the lookup.
            if (t < 0 || t > 15)
                return int32_t{-1};
            return (p & ~(15 << shift)) | (t << shift);
        };
        if (n < 16) {
            for (int32_t i = 0; i < n; ++i)
                list[n + i] = list[i] < 0 ? -1 : moved(list[i]);
            n *= 2;
        } else {
            // Four doubts fill the list. A further one reuses the upper half for moved copies of
            // the lower half, which bounds the work at 16 lookups; combinations with the fourth
            // doubt moved give way to it.
            for (int32_t i = 0; i < 8; ++i)
                list[8 + i] = list[i] < 0 ? -1 : moved(list[i]);
        }
    }
    int32_t values[16], patterns[16], found = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = lookupCodeword(cluster, list[i]);
        if (v >= 0) {
            values[found] = v;
            patterns[found++] = list[i];
        }
    }
    if (found == 0)
        return -1;
    // A single candidate in the table settles the doubt by itself, so neither the correlation
    // minimum nor the row reader's hints are applied to it.
    if (found == 1) {
        pdf417_idealWidths(cluster, values[0], ideal);
        *quality = correlationQuality(measured, ideal);
        *pattern = patterns[0];
        return values[0];
    }
    int32_t best = -1, bestQ = 0, secondQ = 0;
    for (int32_t i = 0; i < found; ++i) {
        pdf417_idealWidths(cluster, values[i], ideal);
        const int32_t q = correlationQuality(measured, ideal);
        // Candidates dropped here do not count as runner-up either, so a lone survivor is compared
        // with a second quality of 0.
        if (q <= 699 || contradictsHints(ctx, ideal, direction))
            continue;
        if (q > bestQ) {
            secondQ = bestQ;
            bestQ = q;
            best = i;
        } else if (q > secondQ) {
            secondQ = q;
        }
    }
    // The winner must lead by at least 5. Qualities 980 and 972 settle on the first; 980 and 977
    // are too close to call and give -1, since a missing codeword can be corrected later more
    // cheaply than a wrong one.
    if (best < 0 || bestQ - secondQ <= 4)
        return -1;
    *pattern = patterns[best];
    *quality = bestQ;
    return values[best];
}

int32_t pickCodewordSlot(DecoderContext *ctx, int32_t *width, int32_t *pattern, int32_t *ambiguity,
                         int32_t *slot, int32_t codewordWidth, int32_t tolerance, int32_t direction,
                         int32_t savedScale, int32_t doubleResolution, int32_t extractionResult) {
    (void)savedScale;
    // The extraction's -1 and -2 move down by one because -1 already means here that edges were
    // found but no codeword fitted.
    if (extractionResult == -1)
        return -2;
    if (extractionResult == -2)
        return -3;
    if (extractionResult < 0)
        return -4;
    // Slot 1 has precedence; slot 0 is examined when slot 1 has too few elements, the wrong width
    // or no valid cluster. When neither fits, width and slot are not written, but pattern and
    // ambiguity may hold a rejected attempt.
    for (int32_t s : {1, 0}) {
        ProbeEdgeSlot &sl = ctx->toolbox.slots[s];
        // A codeword needs eight elements and therefore nine edges, so edges[8] below exists only
        // from a count of 8.
        if (sl.count <= 7)
            continue;
        int32_t W = sl.edges[8] - sl.edges[0];
        if (doubleResolution != 0)
            W /= 2;
        if (W <= 0 || !withinPercent(W, codewordWidth, tolerance))
            continue;
        // The cluster is taken from the widths before they are halved, which keeps the full
        // precision for the rounding to modules.
        const int32_t c = codepdf_getCluster(pattern, ambiguity, sl.widths, direction);
        if (c < 0)
            continue;
        // Brings the chosen slot back to ordinary sample units; the other slot is not converted.
        // There is one more edge than there are widths, hence the different loop ends. Each number
        // is truncated separately, so a halved width can differ by one from the distance between
        // its halved edges.
        if (doubleResolution != 0) {
            for (int32_t k = 0; k <= sl.count && k < kSlotMaxEdges; ++k)
                sl.edges[k] /= 2;
            for (int32_t k = 0; k < sl.count && k < kSlotMaxEdges; ++k)
                sl.widths[k] /= 2;
        }
        *width = W;
        *slot = s;
        return c;
    }
    return -1;
}

namespace {

// Runs the row reader at the resolution the codeword width asks for, with
// the polarity turned for a right-to-left read; everything it changes in
// the linear state is put back. The row reader's result.
struct RowRead {
    // Travels with the result because the edges found are in doubled units and pickCodewordSlot
    // must know whether to halve them.
    int32_t doubleResolution;
    int32_t result;
};

template <typename Extract>
RowRead atRowResolution(DecoderContext *ctx, int32_t codewordWidth, int32_t direction,
                        Extract extract) {
    LinearState &lin = ctx->linear;
    const int32_t keepStep = lin.samplingStep, keepMean = lin.moduleEstimate;
    const int32_t keepPolarity = lin.polarity;
    // 425 tenths of a sample over 17 modules is 2.5 samples per module; narrower codewords are
    // read at double resolution.
    RowRead r{codewordWidth < 425 ? 1 : 0, 0};
    lin.samplingStep = r.doubleResolution != 0 ? 0 : 1;
    // At double resolution the same module spans twice as many samples, so the estimate must grow
    // with it.
    if (r.doubleResolution != 0)
        lin.moduleEstimate = keepMean * 2;
    if (direction == 2)
        lin.polarity = keepPolarity == -1 ? 1 : -1;
    r.result = extract();
    lin.samplingStep = keepStep;
    lin.moduleEstimate = keepMean;
    lin.polarity = keepPolarity;
    return r;
}

} // namespace

int32_t cdpfgv00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t *width, int32_t *pattern, int32_t *ambiguity, int32_t *slot,
                 int32_t codewordWidth, int32_t tolerance, int32_t widthCheck, int32_t reuse,
                 int32_t direction) {
    // The profile start and the slot are reset first, so they hold defined values even when the
    // read fails.
    ctx->linear.profile.first = 0;
    *slot = 0;
    const RowRead r = atRowResolution(ctx, codewordWidth, direction, [&]() {
        return sml1gt02(ctx, x0, y0, x1, y1, codewordWidth, tolerance, widthCheck, reuse,
                        direction);
    });
    return pickCodewordSlot(ctx, width, pattern, ambiguity, slot, codewordWidth, tolerance,
                            direction, 0, r.doubleResolution, r.result);
}

int32_t codepdf_getClusterAlongBars(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1, UnitVector bar, int32_t half, int32_t *width,
                                    int32_t *pattern, int32_t *ambiguity, int32_t *slot,
                                    int32_t codewordWidth, int32_t tolerance, int32_t widthCheck,
                                    int32_t direction) {
    ctx->linear.profile.first = 0;
    *slot = 0;
    // Sampling happens inside the callback so that it uses the resolution and polarity set for
    // this read. Halving the Q10 bar vector gives the half-pixel step between lines. Without
    // samples the -1 becomes the caller's -2.
    const RowRead r = atRowResolution(ctx, codewordWidth, direction, [&]() -> int32_t {
        int32_t hi = 0, lo = 0;
        if (linear_sampleFixAlongBars(ctx, x0, y0, x1, y1, bar.x / 2, bar.y / 2, half, &hi, &lo) <=
            0)
            return -1;
        return sml1gt02(ctx, x0, y0, x1, y1, codewordWidth, tolerance, widthCheck, 3, direction);
    });
    return pickCodewordSlot(ctx, width, pattern, ambiguity, slot, codewordWidth, tolerance,
                            direction, 0, r.doubleResolution, r.result);
}

// Whole arrays are copied, not just the counted entries, so the sources must be as long as the
// slot's own arrays.
int32_t restoreRowSlots(DecoderContext *ctx, const int32_t *edges0, const int32_t *widths0,
                        int32_t count0, const int32_t *edges1, const int32_t *widths1,
                        int32_t count1, int32_t width) {
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    std::memcpy(sl[0].edges, edges0, sizeof sl[0].edges);
    std::memcpy(sl[0].widths, widths0, sizeof sl[0].widths);
    sl[0].count = count0;
    std::memcpy(sl[1].edges, edges1, sizeof sl[1].edges);
    std::memcpy(sl[1].widths, widths1, sizeof sl[1].widths);
    sl[1].count = count1;
    return width;
}

namespace {

// Keeps at most kProfileSamples samples, together with the count actually kept, so restoreProfile
// copies back exactly what was stored.
void saveProfile(DecoderContext *ctx) {
    StackedState &st = ctx->stacked;
    const ScanProfile &p = ctx->linear.profile;
    st.savedProfileCount = std::min<int32_t>(p.count, kProfileSamples);
    std::memcpy(st.savedProfile, p.samples, sizeof(int32_t) * st.savedProfileCount);
}

void restoreProfile(DecoderContext *ctx) {
    StackedState &st = ctx->stacked;
    ScanProfile &p = ctx->linear.profile;
    p.count = st.savedProfileCount;
    std::memcpy(p.samples, st.savedProfile, sizeof(int32_t) * st.savedProfileCount);
}

// Rounds a position in tenths to the nearest sample: 123 gives 12 and 125 gives 13.
int32_t profileIndex(int32_t edge) {
    return (edge + 5) / 10;
}

// Moves edge k of slot 1 to the sample between the extremes around it that
// lies nearest the chord between its neighbouring edges. `rising`: a
// bar-to-space edge (a minimum, then a maximum). False when it cannot.
bool replaceEdge(DecoderContext *ctx, int32_t k, bool rising) {
    ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    const int32_t *s = ctx->linear.profile.samples;
    const int32_t n = std::min<int32_t>(ctx->linear.profile.count, kProfileSamples);
    const int32_t before = sl.edges[k - 1], after = sl.edges[k + 1];
    const int32_t a = profileIndex(before), b = profileIndex(after);
    // The extreme tests read one sample on either side, so both end indexes must leave a neighbour
    // inside the profile.
    if (a < 1 || b >= n - 1 || a >= b)
        return false;
    const int32_t p0 = s[a], p2 = s[b];
    auto isMin = [&](int32_t j) { return s[j] <= s[j - 1] && s[j] <= s[j + 1]; };
    auto isMax = [&](int32_t j) { return s[j] >= s[j - 1] && s[j] >= s[j + 1]; };
    int32_t first = -1;
    for (int32_t j = a + 1; j < b; ++j) {
        // The extreme must also go beyond the grey level at the preceding edge: darker for a bar,
        // brighter for a space. This passes over small ripples on the slope.
        if (rising ? (isMin(j) && s[j] < p0) : (isMax(j) && s[j] > p0)) {
            first = j;
            break;
        }
    }
    if (first < 0)
        return false;
    int32_t second = -1;
    for (int32_t j = first + 1; j < b; ++j) {
        if (rising ? (isMax(j) && s[j] > p2) : (isMin(j) && s[j] < p2)) {
            second = j;
            break;
        }
    }
    // At least one sample must lie strictly between the two extremes, or there is nowhere to put
    // the edge.
    if (second < 0 || second - first < 2)
        return false;
    // Distance to the chord from (before, p0) to (after, p2), positions in
    // tenths and grey levels times ten: the cross product's size.
    const int64_t dx = after - before, dy = 10 * int64_t{p2 - p0};
    int64_t nearest = INT64_MAX;
    int32_t at = -1;
    for (int32_t j = first + 1; j < second; ++j) {
        const int64_t px = 10 * int64_t{j} - before, py = 10 * int64_t{s[j] - p0};
        const int64_t d = std::llabs(dx * py - dy * px);
        if (d < nearest) {
            nearest = d;
            at = j;
        }
    }
    if (at < 0)
        return false;
    sl.edges[k] = 10 * at;
    return true;
}

void rebuildWidths(ProbeEdgeSlot &sl) {
    for (int32_t j = 0; j < sl.count; ++j)
        sl.widths[j] = sl.edges[j + 1] - sl.edges[j];
}

// First re-extraction: the codeword's edges placed again on the profile.
void replaceEdges(DecoderContext *ctx) {
    ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    if (sl.count <= 7)
        return;
    bool all = true;
    // Odd edges go first and lean on the even ones, which have not moved yet; the even edges are
    // then placed between the new odd ones. Edges 0 and 8 stay put, so the codeword's total width
    // is unchanged. Every edge is tried even after one has failed, but widths are rebuilt only
    // when the whole round succeeded.
    for (int32_t k : {1, 3, 5, 7})
        all = replaceEdge(ctx, k, true) && all;
    if (!all)
        return;
    rebuildWidths(sl);
    all = true;
    for (int32_t k : {2, 4, 6})
        all = replaceEdge(ctx, k, false) && all;
    if (all)
        rebuildWidths(sl);
}

// Second re-extraction: the narrowest element set to the unit that makes
// the rounded widths sum to 17 modules. False when there is no such unit.
bool refitNarrowest(DecoderContext *ctx) {
    ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    if (sl.count != 8 && sl.count != 9)
        return false;
    // A ninth element is dropped, since the sum to 17 modules covers exactly eight.
    sl.count = 8;
    int32_t narrowest = 0;
    for (int32_t j = 1; j < 8; ++j)
        if (sl.widths[j] < sl.widths[narrowest])
            narrowest = j;
    int32_t u = sl.widths[narrowest];
    if (u < 1)
        return false;
    // Counts the modules of all eight widths for a trial unit, each rounded to the nearest. For
    // widths 30 10 10 8 10 10 32 60, unit 8 gives 21, unit 9 gives 19 and unit 10 gives 17, so the
    // narrowest element becomes 10.
    auto roundedSum = [&](int32_t unit) {
        int64_t sum = 0;
        for (int32_t j = 0; j < 8; ++j)
            sum += (2 * int64_t{sl.widths[j]} + unit) / (2 * int64_t{unit});
        return sum;
    };
    bool down = false, up = false;
    int64_t sum = roundedSum(u);
    // Each unit is visited at most twice (once from each side), so the walk
    // ends within twice the starting unit's steps.
    for (int32_t guard = 0; sum != 17 && guard < 4 * (sl.widths[narrowest] + 2); ++guard) {
        // A smaller unit yields more modules and a larger one fewer, so the sum tells which way to
        // step. The unit must not reach 0, as it is a divisor.
        if (sum < 17) {
            if (u <= 1)
                return false; // u can move no further
            --u;
            down = true;
        } else {
            // The walk has already gone both ways, so the sum jumps over 17 between two
            // neighbouring units and no unit can give it.
            if (down && up)
                return false;
            ++u;
            up = true;
        }
        sum = roundedSum(u);
    }
    if (sum != 17)
        return false;
    sl.widths[narrowest] = u;
    // Edges are laid out again from edge 0, so the later ones shift and the total width changes
    // with the corrected element; pickCodewordSlot tests that new width.
    for (int32_t j = 0; j < 8; ++j)
        sl.edges[j + 1] = sl.edges[j] + sl.widths[j];
    return true;
}

} // namespace

int32_t codepdf_getPdfCluster(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t *width, int32_t *pattern, int32_t *ambiguity, int32_t *slot,
                              int32_t wanted, int32_t alternativeA, int32_t alternativeB,
                              int32_t mode, int32_t codewordWidth, int32_t tolerance, int32_t reuse,
                              int32_t tries, int32_t direction) {
    bool saved = false;
    for (int32_t t = 0; t < tries; ++t) {
        // The first try uses the caller's reuse mode, the later ones mode 2. The profile is kept
        // for re-extraction only if a read ran in mode 1; otherwise the function ends with -1 once
        // the tries are used up.
        const int32_t use = t == 0 ? reuse : 2;
        const int32_t c = cdpfgv00(ctx, x0, y0, x1, y1, width, pattern, ambiguity, slot,
                                   codewordWidth, tolerance, 1, use, direction);
        // Missing samples, low contrast or a reader failure end the attempt at once; further tries
        // are for lines that gave edges but not the right codeword.
        if (c < -1)
            return c;
        if (use == 1 && !saved) {
            saveProfile(ctx);
            saved = true;
        }
        // Modes 1 and 3 also admit alternativeA, modes 2 and 4 alternativeB, and modes above 4 any
        // valid cluster.
        const bool fits = c == wanted || (c >= 0 && mode > 4) ||
                          ((mode == 1 || mode == 3) && c == alternativeA && c >= 0) ||
                          ((mode == 2 || mode == 4) && c == alternativeB && c >= 0);
        // A fitting cluster with doubtful t-values is not accepted at first: another read may give
        // a clear pattern. In mode 2 the doubt is accepted and left for cdpfgc00 to resolve.
        if (fits && (*ambiguity == 0 || use == 2))
            return c;
    }
    if (!saved)
        return -1;
    StackedState &st = ctx->stacked;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    for (int32_t pass = 0; pass < 2; ++pass) {
        // Both passes start from the profile of the saved read, whatever later tries left behind.
        // The slots and width are saved too, so that a failed pass can be undone.
        restoreProfile(ctx);
        st.savedSlots[0] = sl[0];
        st.savedSlots[1] = sl[1];
        const int32_t keepWidth = *width;
        int32_t c = -1;
        const RowRead r = atRowResolution(ctx, codewordWidth, direction, [&]() {
            const int32_t got = sml1pe01(ctx);
            // The first pass counts as placed even when no edge could be moved, so the plain
            // extraction is still tested. The second pass is worth testing only if a unit with 17
            // modules was found.
            const bool placed = pass == 0 ? (replaceEdges(ctx), true) : refitNarrowest(ctx);
            return placed ? got : -1;
        });
        if (r.result >= 0)
            c = pickCodewordSlot(ctx, width, pattern, ambiguity, slot, codewordWidth, tolerance,
                                 direction, 0, r.doubleResolution, r.result);
        // Here the alternatives no longer count: edges that have been adjusted must yield the
        // wanted cluster itself.
        if (c == wanted && c >= 0)
            return c;
        *width = restoreRowSlots(ctx, st.savedSlots[0].edges, st.savedSlots[0].widths,
                                 st.savedSlots[0].count, st.savedSlots[1].edges,
                                 st.savedSlots[1].widths, st.savedSlots[1].count, keepWidth);
    }
    return -1;
}
