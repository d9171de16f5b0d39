// Probe and version helpers of the one-finder QR locator.
#include "qr/qr_second_helpers.h"

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"

namespace {

// Alignment intervals (first, regular) of versions 1 to 40.
constexpr QrIntervalPair kIntervals[41] = {
    {0, 0},   {0, 0},   {12, 0},  {16, 0},  {20, 0},  {24, 0},  {28, 0},  {16, 16}, {18, 18},
    {20, 20}, {22, 22}, {24, 24}, {26, 26}, {28, 28}, {20, 20}, {20, 22}, {20, 24}, {24, 24},
    {24, 26}, {24, 28}, {28, 28}, {22, 22}, {20, 24}, {24, 24}, {22, 26}, {26, 26}, {24, 28},
    {28, 28}, {20, 24}, {24, 24}, {20, 26}, {24, 26}, {28, 26}, {24, 28}, {28, 28}, {24, 24},
    {18, 26}, {22, 26}, {26, 26}, {20, 28}, {24, 28},
};

// First version of each number of intervals per axis (0 to 6) and how many
// versions share it.
constexpr int32_t kRowFirst[7] = {1, 2, 7, 14, 21, 28, 35};
// Each first version plus its count gives the next first version, and the last row ends at 35 + 6
// - 1 = 40.
constexpr int32_t kRowCount[7] = {1, 5, 7, 7, 7, 7, 6};

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

} // namespace

QrIntervalPair qrAlignmentIntervals(int32_t version) {
    if (version < 1 || version > 40)
        return QrIntervalPair{0, 0};
    return kIntervals[version];
}

// Walks down from six until the row's first version is not above the given one: version 15 passes
// 35, 28 and 21 and stops at 14, giving 3.
int32_t qrAlignmentIntervalCount(int32_t version) {
    if (version < 2 || version > 40)
        return 0;
    int32_t n = 6;
    while (n > 0 && version < kRowFirst[n])
        --n;
    return n;
}

// Writes only the fields below, so other probe settings keep their values. Numerator 0, used by
// locateqr2_estMinEdgeStrength, falls into the last case and gets denominator 3.
void locateqr2_presetProbe(EdgeProbe *probe, UnitVector direction, FixPoint start, int32_t length,
                           int32_t polarity, int32_t numerator) {
    probe->stepX = direction.x;
    probe->stepY = direction.y;
    probe->normalX = direction.y;
    probe->normalY = -direction.x;
    probe->startX = start.x;
    probe->startY = start.y;
    probe->length = length;
    probe->halfWidth = 0;
    probe->span = 1;
    probe->auxWord = 1;
    probe->polaritySign = polarity;
    probe->ratioNum = numerator;
    probe->ratioDen = (numerator >= 1 && numerator <= 25)    ? 1
                      : (numerator >= 26 && numerator <= 50) ? 2
                                                             : 3;
}

int32_t lctq2mpi(DecoderContext *ctx, FixPoint *p, FixPoint q, UnitVector step, int32_t margin) {
    // Measured once before p moves, so the walk cannot run past q. The step must point from q
    // towards p; if the limit is reached first, p may still be near the border.
    const int32_t limit = fxmtgt04(p->x, p->y, q.x, q.y, 6) / 16;
    int32_t steps = 0;
    while (steps < limit && lctd2ipo(ctx, p->x, p->y, margin) != 0) {
        p->x = wrapSub(p->x, step.x);
        p->y = wrapSub(p->y, step.y);
        ++steps;
    }
    return steps;
}

// The interval count is needed because pairs repeat between rows: (24, 24) belongs to versions 11,
// 17, 23, 29 and 35. On failure the version is left unwritten.
int32_t versionFromAlignmentSpacing(int32_t *version, int32_t intervals, QrIntervalPair pair) {
    if (intervals < 0 || intervals > 6)
        return -1;
    // A row holds the pairs of its versions; its unused places name no
    // version (they would give versions past the row, even past 40).
    for (int32_t k = 0; k < kRowCount[intervals]; ++k) {
        const QrIntervalPair t = kIntervals[kRowFirst[intervals] + k];
        if (t.first == pair.first && t.regular == pair.regular) {
            *version = kRowFirst[intervals] + k;
            return 0;
        }
    }
    return -1;
}

// Overwrites the context's probe, edge slot 0 and the profile, so a caller must be done with
// earlier probe results.
int32_t locateqr2_estMinEdgeStrength(DecoderContext *ctx, FixPoint from, FixPoint to,
                                     int32_t percent) {
    UnitVector u{0, 0};
    const int64_t d16 = fxmtgt01(&u, from.x, from.y, to.x, to.y, 6);
    // The distance is in 1/16 pixel: 56 pixels is 896, and 50 percent of it gives 28 samples.
    const int32_t length = static_cast<int32_t>(d16 * percent / 100 / 16);
    EdgeProbe &probe = ctx->toolbox.probe;
    locateqr2_presetProbe(&probe, u, from, length, ctx->qr.finder.polarity, 0);
    if (length < 3)
        return 0;
    const int32_t n = poeeEg01(ctx, &probe, 0, 2);
    if (n < 1)
        return 0;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t *d = ctx->linear.profile.derivative;
    int32_t weakest = 1000;
    // n elements are bounded by n + 1 edges, hence the inclusive limit.
    for (int32_t k = 0; k <= n && k < kSlotMaxEdges; ++k) {
        // Edges are in tenths of a pixel and are rounded to the nearest sample, so 148 reads
        // sample 15. The clamp keeps the index inside the profile.
        int32_t at = (s.edges[k] + 5) / 10;
        at = at < 0 ? 0 : (at > length - 1 ? length - 1 : at);
        const int32_t v = absv(d[at]);
        if (v < weakest)
            weakest = v;
    }
    return weakest;
}

// Works on whatever the last probe left in slot 0, so it must follow that probe directly. The
// matching elements need not be adjacent.
int32_t lctq2ccc(DecoderContext *ctx, int32_t stopCount, int32_t reference) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    // Subtracting the truncated half keeps the range symmetric: reference 25 accepts widths 13 to
    // 37.
    const int32_t lo = reference - reference / 2, hi = reference + reference / 2;
    int32_t count = 0;
    for (int32_t k = 0; k < s.count && k < kSlotMaxEdges; ++k) {
        if (s.widths[k] >= lo && s.widths[k] <= hi) {
            ++count;
            if (stopCount != 0 && count >= stopCount)
                break;
        }
    }
    return count;
}
