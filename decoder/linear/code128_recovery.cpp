// Code 128 recovery: width calibration from the start and stop patterns,
// and run-length reading with one repaired character.
#include "linear/code128_recovery.h"

#include <cstdlib>
#include <initializer_list>

#include "frame/context.h"
#include "linear/code128.h"
#include "linear/engine.h"

namespace {

// Turns the element widths of slot 0 into Code 128 characters in two separate ways. cd18xse1
// recognises the start and stop at the two ends, sorts their thirteen widths into classes and
// rewrites the slot's widths in place with the scale each class calls for. cd18xdm1 leaves the
// widths alone: it rounds the characters to whole modules through code128_runsOfChar, looks the
// runs up as codewords and leaves the verdict to cd18eD00. A single character that rounds to 12
// modules is held back and tried with one space shortened.
constexpr int32_t kStopRuns[7] = {2, 3, 3, 1, 1, 1, 2};
constexpr int32_t kStartRuns[3][6] = {
    {2, 1, 1, 4, 1, 2}, // Start A
    {2, 1, 1, 2, 1, 4}, // Start B
    {2, 1, 1, 2, 3, 2}, // Start C
};
// The stop's first six runs read backwards: a move or repair that gives
// them is treated apart.
constexpr int32_t kStopHead[6] = {2, 1, 1, 1, 3, 3};
// Module moves between runs of one kind, in the order they are tried: the
// first run of a pair gains a module, the second loses one.
constexpr int32_t kMoves[12][2] = {{0, 2}, {2, 0}, {0, 4}, {4, 0}, {2, 4}, {4, 2},
                                   {1, 3}, {3, 1}, {1, 5}, {5, 1}, {3, 5}, {5, 3}};

bool sameRuns(const int32_t *a, const int32_t *b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A move of one module between two runs that leaves them within 1..4 and
// whose two margins are both thin makes the character ambiguous.
bool ambiguous(const int32_t *runs, const int32_t *r) {
    int32_t up[6], down[6];
    for (int32_t i = 0; i < 6; ++i) {
        // A margin starts at 1024 and loses two for each 1/1024 module the width lies off its
        // whole number on that side, so half a module leaves 0. A run of 2 measured as 2458 is 410
        // over and keeps an up margin of 204.
        const int32_t whole = runs[i] * 1024;
        up[i] = r[i] >= whole ? 1024 - 2 * (r[i] - whole) : 1024;
        down[i] = r[i] < whole ? 1024 - 2 * (whole - r[i]) : 1024;
    }
    for (const auto &m : kMoves) {
        const int32_t a = m[0], b = m[1];
        if (runs[a] + 1 > 4 || runs[b] - 1 < 1)
            continue;
        int32_t moved[6];
        for (int32_t i = 0; i < 6; ++i)
            moved[i] = runs[i];
        ++moved[a];
        --moved[b];
        if (sameRuns(moved, kStopHead, 6))
            continue;
        // Runs of 2 measured as 2458 and 1638 have margins of 204 each, and 408 makes the split
        // uncertain; 2355 and 1741 give 410 each, and 820 lets the reading stand. A space
        // shortened by the repair lies at least half a module over, so its up margin is 0 or
        // below.
        if (up[a] + down[b] <= 499)
            return true;
    }
    return false;
}

} // namespace

int32_t code128_runsOfChar(int32_t index, int32_t count, const int32_t *widths, int32_t direction,
                           int32_t mode, int32_t runs[7]) {
    if (widths == nullptr || runs == nullptr || index < 0 || index >= count)
        return -1;
    const int32_t elements = mode == C128RunStop ? 7 : 6;
    int64_t w[7];
    for (int32_t k = 0; k < elements; ++k) {
        // Direction 2 counts back from element 6 x count: with five characters, character 0 starts
        // at 30 and the stop runs from 6 down to 0.
        const int32_t at = direction == 2 ? 6 * (count - index) - k : 6 * index + k;
        if (at < 0 || at > 6 * count)
            return -1;
        w[k] = widths[at];
    }
    // The first six elements make 11 modules in the stop too, so its seventh is left out of the
    // sum and merely measured against it.
    const int64_t S = w[0] + w[1] + w[2] + w[3] + w[4] + w[5];
    if (S <= 0)
        return -1;
    int32_t r[7];
    int32_t total = 0;
    for (int32_t k = 0; k < elements; ++k) {
        if (w[k] < 0)
            return -1;
        // 11264 is 11 modules of 1024 parts. With S at 220, a width of 41 becomes 2099 and rounds
        // to 2 modules. The cap on the next line keeps an extreme ratio within 32 bits.
        const int64_t v = w[k] * 11264 / S;
        r[k] = static_cast<int32_t>(v > 1 << 20 ? 1 << 20 : v);
        runs[k] = (r[k] + 512) >> 10;
        if (k < 6)
            total += runs[k];
    }
    int32_t value = 1;
    bool repaired = false;
    int32_t removed = -1;
    if (mode == C128RunStop) {
        if (!sameRuns(runs, kStopRuns, 7))
            return -1;
        value = 106;
    } else if (mode == C128RunStart) {
        value = -1;
        for (int32_t t = 0; t < 3 && value < 0; ++t)
            if (sameRuns(runs, kStartRuns[t], 6))
                value = 103 + t;
        if (value < 0)
            return -1;
    } else {
        // The bars of a Code 128 character add up to an even number of modules, so an odd sum
        // means a misjudged bar. Passing this test is what lets the repair below look at spaces
        // alone.
        const int32_t bars = runs[0] + runs[2] + runs[4];
        if (bars != 4 && bars != 6 && bars != 8)
            return -1;
        if (total == 12) {
            int32_t best = -1, bestDistance = 0;
            for (int32_t k = 1; k < 6; k += 2) {
                if (runs[k] < 2)
                    continue;
                // The space whose fraction lies nearest half a module is the likeliest to have
                // been rounded the wrong way. Widths of 1587 and 2200 are 51 and 360 from the
                // half, so the first loses a module; a tie keeps the earlier space.
                const int32_t d = std::abs(512 - (r[k] & 1023));
                if (best < 0 || d < bestDistance) {
                    best = k;
                    bestDistance = d;
                }
            }
            if (best < 0)
                return -1;
            --runs[best];
            removed = best;
            repaired = true;
            if (sameRuns(runs, kStopHead, 6))
                return 0;
        } else if (total != 11) {
            return -1;
        }
    }
    if (ambiguous(runs, r)) {
        if (!repaired)
            return -1;
        // The module goes back, so the caller receives the 12-module runs and can choose among the
        // spaces itself.
        ++runs[removed];
        return 0;
    }
    return value;
}

int compareC128Runs(const void *a, const void *b) {
    const int32_t x = static_cast<const C128RunPair *>(a)->width;
    const int32_t y = static_cast<const C128RunPair *>(b)->width;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t code128_classStats(const C128RunPair *pairs, int32_t count, int32_t total,
                           int32_t bounds[3], int32_t scales[3]) {
    if (pairs == nullptr || total <= 0)
        return -1;
    for (int32_t c = 1; c <= 3; ++c) {
        int64_t sum = 0, normalised = 0;
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (pairs[i].modules != c)
                continue;
            sum += pairs[i].width;
            normalised += int64_t{pairs[i].width} * 24576 / total;
            ++n;
        }
        if (n == 0 || normalised <= 0)
            return -1;
        bounds[c - 1] = static_cast<int32_t>(sum / n);
        const int64_t mean = normalised / n;
        if (mean <= 0)
            return -1;
        // The factor, in 1024ths, brings the class mean to exactly c modules. With a total of 480
        // (20 a module), a 2-module width of 44 normalises to 2252 and gets the factor 931, which
        // later turns 44 into 40.
        scales[c - 1] = static_cast<int32_t>((int64_t{c} << 20) / mean);
    }
    return 0;
}

// The ends, the class order and the statistics are all checked before the first write to the
// widths, so a return of 1 leaves them as they were. Thirteen elements are six of the start and
// seven of the stop.
int32_t cd18xse1(DecoderContext *ctx) {
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t n = s.count;
    if (n < 13 || n >= kSlotMaxEdges)
        return 1;
    int32_t *w = s.widths;
    // The first end: a start read forwards or the stop read backwards.
    int32_t startType = -1; // 0 A, 1 B, 2 C
    bool forward = true;
    if (w[0] == w[4])
        return 1;
    // Starts A and B open with a bar wider than their third bar, and their fourth and sixth
    // elements (4 and 2, or 2 and 4) tell them apart. Start C and the reversed stop have a third
    // bar wider than the first.
    if (w[0] > w[4]) {
        if (w[3] == w[5])
            return 1;
        startType = w[5] < w[3] ? 0 : 1;
    } else {
        if (w[1] <= 0 || w[3] <= 0)
            return 1;
        // The ratios compare how the spaces grow: 1 2 2 in start C gives 2048 then 1024, while 1 1
        // 3 in the reversed stop gives 1024 then 3072.
        const int64_t g = int64_t{w[3]} * 1024 / w[1], l = int64_t{w[5]} * 1024 / w[3];
        if (g == l)
            return 1;
        if (l < g)
            startType = 2;
        else
            forward = false;
    }
    // The other end must agree.
    const int32_t *e = w + n - 6; // e[0] = w(n-6) .. e[5] = w(n-1)
    if (e[1] == e[5])
        return 1;
    if (e[1] > e[5]) {
        if (e[2] <= 0 || e[4] <= 0)
            return 1;
        const int64_t g = int64_t{e[0]} * 1024 / e[2], l = int64_t{e[2]} * 1024 / e[4];
        if (g == l || (l < g) != forward)
            return 1;
        if (!forward)
            startType = 2; // Start C read backwards: 2 3 2 1 1 2
    } else {
        if (forward)
            return 1;
        // A start read backwards, told apart by its own first elements.
        if (e[0] == e[2])
            return 1;
        startType = e[0] < e[2] ? 0 : 1;
    }
    if (startType < 0)
        return 1;

    C128RunPair bars[7], spaces[6];
    int64_t total = 0;
    const int32_t *sr = kStartRuns[startType];
    if (forward) {
        for (int32_t k = 0; k < 3; ++k) {
            bars[k] = {w[2 * k], sr[2 * k]};
            spaces[k] = {w[2 * k + 1], sr[2 * k + 1]};
        }
        for (int32_t k = 0; k < 4; ++k)
            bars[3 + k] = {w[n - 7 + 2 * k], kStopRuns[2 * k]};
        for (int32_t k = 0; k < 3; ++k)
            spaces[3 + k] = {w[n - 6 + 2 * k], kStopRuns[2 * k + 1]};
    } else {
        // The stop reversed at the beginning, the start reversed at the end.
        for (int32_t k = 0; k < 4; ++k)
            bars[k] = {w[2 * k], kStopRuns[6 - 2 * k]};
        for (int32_t k = 0; k < 3; ++k)
            spaces[k] = {w[2 * k + 1], kStopRuns[5 - 2 * k]};
        for (int32_t k = 0; k < 3; ++k) {
            bars[4 + k] = {w[n - 5 + 2 * k], sr[4 - 2 * k]};
            spaces[3 + k] = {w[n - 6 + 2 * k], sr[5 - 2 * k]};
        }
    }
    for (const C128RunPair &p : bars)
        total += p.width;
    for (const C128RunPair &p : spaces)
        total += p.width;
    if (total <= 0 || total > INT32_MAX)
        return 1;
    for (C128RunPair *list : {bars, spaces}) {
        const int32_t count = list == bars ? 7 : 6;
        std::qsort(list, static_cast<size_t>(count), sizeof(C128RunPair), compareC128Runs);
        if (list[0].modules != 1)
            return 1;
        for (int32_t i = 1; i < count; ++i) {
            // Going up the sorted widths, the known module count may stay or rise by one. A rise
            // on equal widths is refused, because qsort may order equals either way and the two
            // classes would have no boundary.
            const int32_t step = list[i].modules - list[i - 1].modules;
            if (step < 0 || step > 1 || (step == 1 && list[i].width == list[i - 1].width))
                return 1;
        }
    }
    int32_t mb[3], fb[3], ms[3], fs[3];
    if (code128_classStats(bars, 7, static_cast<int32_t>(total), mb, fb) != 0 ||
        code128_classStats(spaces, 6, static_cast<int32_t>(total), ms, fs) != 0)
        return 1;
    if (mb[1] <= mb[0] || mb[2] <= mb[1] || ms[1] <= ms[0] || ms[2] <= ms[1])
        return 1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t *m = (i % 2 == 0) ? mb : ms;
        const int32_t *f = (i % 2 == 0) ? fb : fs;
        const int64_t u = w[i];
        int64_t factor;
        if (u < m[0]) {
            factor = f[0];
        } else if (u >= m[2]) {
            factor = f[2];
        } else {
            const int32_t c = u < m[1] ? 0 : 1;
            // Between two class means the factor slides in 32 steps; halfway, it is about the
            // average of both factors. Widths from the 3-module mean upwards, 4-module spaces
            // among them, keep that class's factor.
            const int64_t t = (u - m[c]) * 32 / (m[c + 1] - m[c]);
            factor = f[c] + (int64_t{f[c + 1]} - f[c]) * t / 32;
        }
        const int64_t v = (u * factor + 512) >> 10;
        w[i] = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < 0 ? 0 : v));
    }
    return 0;
}

int32_t cd18xdm1(DecoderContext *ctx, int32_t direction) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    LinearState &lin = ctx->linear;
    const int32_t n = s.count;
    const int32_t k = n / 6;
    // Three characters are the start, one more and the stop. The stop's seventh element sits at
    // index 6 x k, hence the last test: 24 elements are refused, 25 accepted.
    if (k < 3 || k > kLineChars || n >= kSlotMaxEdges || 6 * k + 1 > n)
        return -1;
    int32_t *values = lin.lineCharValues[0];
    int32_t *qualities = lin.lineCharQualities[0];
    for (int32_t i = 0; i < k; ++i)
        qualities[i] = 100;
    int32_t runs[7];
    const int32_t stop = code128_runsOfChar(k - 1, k, s.widths, direction, C128RunStop, runs);
    const int32_t start = code128_runsOfChar(0, k, s.widths, direction, C128RunStart, runs);
    if (stop != 106 || start < 103)
        return -1;
    values[0] = start;
    values[k - 1] = stop;
    int32_t kept = -1;
    int32_t keptRuns[6] = {};
    for (int32_t i = 1; i < k - 1; ++i) {
        const int32_t got = code128_runsOfChar(i, k, s.widths, direction, C128RunData, runs);
        if (got == 1) {
            values[i] = code128_CWLookupFromRuns(runs);
            if (values[i] < 0)
                return -1;
        } else if (got == 0 && kept < 0) {
            kept = i;
            for (int32_t j = 0; j < 6; ++j)
                keptRuns[j] = runs[j];
            values[i] = -1;
        } else {
            return -1;
        }
    }
    if (kept < 0)
        return cd18eD00(ctx, values, qualities, k) == 1 ? 0 : -1;
    for (int32_t j = 1; j < 6; j += 2) {
        if (keptRuns[j] != 2)
            continue;
        int32_t tried[6];
        for (int32_t t = 0; t < 6; ++t)
            tried[t] = keptRuns[t];
        // Shortening a 2-module space takes the total from 12 to 11. Spaces are tried in reading
        // order, and the first candidate that is a codeword and that cd18eD00 accepts ends the
        // search.
        tried[j] = 1;
        const int32_t v = code128_CWLookupFromRuns(tried);
        if (v < 0)
            continue;
        values[kept] = v;
        if (cd18eD00(ctx, values, qualities, k) == 1)
            return 0;
    }
    return -1;
}
