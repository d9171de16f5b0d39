// The finder probe test: edge probes laid across a QR finder must show its
// 1:1:3:1:1 runs; and the side trace that steps such a probe along the
// finder until the pattern ends.
#include "frame/fixmath.h"
#include "qr/qr_finder_fit.h"

#include "frame/context.h"
#include "frame/probes.h"

namespace {

// Judges whether an edge probe crosses a finder and follows that finder sideways. testFinderProbe
// runs the probe, which fills a toolbox slot with run widths and edge positions, and compares the
// widths with the expected proportions. traceFinderSide repeats this while shifting the probe, and
// takes its points from the edges that the last accepted test left in the slot. Direction marks in
// the shared finder candidate link the strict and loose forms: a loose test may set one, and a set
// mark lets a trace fall back to the loose form.
constexpr int32_t kHanXinLocator = 23;

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

// Which marks the probe direction meets: a mark left by a probe that ran the
// other way across the finder (opposite), or the same way (same).
bool markOpposite(const QrFinderCandidate &c, int32_t dx, int32_t dy) {
    const int32_t *M = c.directionMarks;
    // Both comparisons are strict, so a probe at exactly 45 degrees counts as neither horizontal
    // nor vertical and meets no mark.
    const bool horizontal = absv(dx) > absv(dy), vertical = absv(dy) > absv(dx);
    return (M[1] == -1 && horizontal && dx >= 1) || (M[0] == -1 && horizontal && dx < 0) ||
           (M[2] == -1 && vertical && dy >= 1) || (M[3] == -1 && vertical && dy < 0);
}
bool markSame(const QrFinderCandidate &c, int32_t dx, int32_t dy) {
    const int32_t *M = c.directionMarks;
    const bool horizontal = absv(dy) < absv(dx), vertical = absv(dx) < absv(dy);
    return (M[1] == -1 && horizontal && dx < 0) || (M[0] == -1 && horizontal && dx > 0) ||
           (M[2] == -1 && vertical && dy < 0) || (M[3] == -1 && vertical && dy > 0);
}

// The loose crossing of a finder cut short on one side: four runs 1:3:1:1
// or 1:1:3:1. A crossing that matches without a mark to explain it marks
// the side that is missing.
int32_t testLooseCrossing(DecoderContext *ctx, const EdgeProbe *probe, int32_t slot, int64_t B) {
    QrFinderCandidate &cand = ctx->qr.finder;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    if (s.count < 4)
        return 0;
    const int64_t w0 = s.widths[0], w1 = s.widths[1], w2 = s.widths[2], w3 = s.widths[3];
    const bool p31 =
        withinPercent(w2, w0, 150) && withinPercent(w1, 3 * w3, B) && withinPercent(w3, w2, 300);
    const bool p13 =
        withinPercent(w3, w1, 150) && withinPercent(w2, 3 * w0, B) && withinPercent(w1, w0, 300);
    const int32_t dx = probe->stepX, dy = probe->stepY;
    const bool horizontal = absv(dx) > absv(dy);
    // Crossings that an existing mark explains are accepted first and leave the marks unchanged;
    // the branches after these two are the ones that set a mark.
    if (markOpposite(cand, dx, dy) && p31)
        return 1;
    if (markSame(cand, dx, dy) && p13)
        return 1;
    if (p13) {
        const int32_t k = horizontal ? (dx < 0 ? 2 : 3) : (dx < 0 ? 1 : 0);
        cand.directionMarks[k] = -1;
        return 1;
    }
    if (p31) {
        const int32_t k = horizontal ? (dx >= 0 ? 0 : 1) : (dy < 0 ? 2 : 3);
        cand.directionMarks[k] = -1;
        return 1;
    }
    return 0;
}

} // namespace

int32_t testFinderProbe(DecoderContext *ctx, EdgeProbe *probe, int32_t slot, int32_t loose) {
    if (slot < 0 || slot >= kProbeSlotCount)
        return 0;
    const QrFinderCandidate &cand = ctx->qr.finder;
    const int64_t A = cand.bloomState == 0 ? 300 : 400;
    const int64_t B = cand.darkWidth <= 20 ? 160 : 150;
    if (poeeEg01(ctx, probe, slot, 2) < 0)
        return 0;
    // The weaker of the steepest rise and the steepest fall counts, so both edge directions must
    // be clear. Slopes of 20 and -6 give 6, and the probe is rejected.
    const int32_t contrast =
        probe->maxSlope < -probe->minSlope ? probe->maxSlope : -probe->minSlope;
    if (contrast < 8)
        return 0;
    if (loose != 0)
        return testLooseCrossing(ctx, probe, slot, B);
    ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    int32_t *w = s.widths;
    const int32_t n = s.count;
    if (n == 7) {
        // A light speck inside the centre block: merge the three middle runs.
        if (!withinPercent(w[6], w[0], 180) || !withinPercent(w[1], w[5], 180) ||
            probe->polaritySign != cand.polarity)
            return 0;
        // Rewrites the slot itself, because traceFinderSide reads the edges afterwards. Widths 10,
        // 10, 12, 6, 12, 10, 10 become 10, 10, 30, 10, 10, and edges 5 to 7 move down to 3 to 5.
        // The slot's count is left at 7.
        w[2] = w[2] + w[3] + w[4];
        w[3] = w[5];
        w[4] = w[6];
        s.edges[3] = s.edges[5];
        s.edges[4] = s.edges[6];
        s.edges[5] = s.edges[7];
    } else if (n != 5 && n != 6) {
        return 0;
    }
    const bool hanXin = ctx->linear.locatorId == kHanXinLocator;
    const int64_t c = hanXin ? w[4] : w[2], o = hanXin ? w[2] : w[4];
    const int64_t sum = int64_t{w[0]} + o;
    // Either comparison is enough. The second brings in the light runs and so tolerates dark runs
    // that have grown at their expense: with dark 12, light 8 and centre 32 the first compares 72
    // with 64, the second 32 with 32.
    const bool centre =
        withinPercent(3 * sum, 2 * c, B) || withinPercent(sum + (int64_t{w[1]} + w[3]) / 2, c, B);
    return centre && withinPercent(w[1], w[0], A) && withinPercent(w[3], o, A) &&
                   withinPercent(o, w[0], 200) && withinPercent(w[3], w[1], 200)
               ? 1
               : 0;
}

namespace {

// Edge positions are in tenths of a probe step, so 25 lies two and a half steps from the start.
// The product is formed in 64 bits before the division.
FixPoint alongProbe(const EdgeProbe *probe, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(probe->startX + probe->stepX * tenths / 10),
                    static_cast<int32_t>(probe->startY + probe->stepY * tenths / 10)};
}

// The loose trace along a finder cut short on one side: the points come from
// the four runs that are there, placed by the mark that says which side is
// missing.
int32_t traceLooseSide(DecoderContext *ctx, FixPoint points[3], int32_t *meanWidth,
                       EdgeProbe *probe, int32_t slot) {
    QrFinderCandidate &cand = ctx->qr.finder;
    const int32_t maxSteps = 4 * cand.moduleWidth / 10;
    int32_t steps = 0;
    int64_t widthSum = 0;
    while (steps < maxSteps) {
        if (testFinderProbe(ctx, probe, slot, 1) != 1)
            break;
        const int32_t *e = ctx->toolbox.slots[slot].edges;
        if (ctx->toolbox.slots[slot].count > 3) {
            const int64_t e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3], e4 = e[4];
            if (markOpposite(cand, probe->stepX, probe->stepY)) {
                // The missing outer ring lies before the first edge, so its middle is extrapolated
                // by half the width of the ring that is present. Edges 0, 10, 40, 50, 60 give
                // points at -5, 25 and 55. The other branch mirrors this for a ring missing at the
                // far end.
                points[0] = alongProbe(probe, e0 - (e4 - e3) / 2);
                points[1] = alongProbe(probe, (e0 + e1 + e2 + e3) / 4);
                points[2] = alongProbe(probe, (e3 + e4) / 2);
            } else if (markSame(cand, probe->stepX, probe->stepY)) {
                points[0] = alongProbe(probe, (e0 + e1) / 2);
                points[1] = alongProbe(probe, (e1 + e2 + e3 + e4) / 4);
                points[2] = alongProbe(probe, e4 + (e1 - e0) / 2);
            }
        }
        widthSum += int64_t{e[4]} - e[0];
        probe->startX += probe->normalX;
        probe->startY += probe->normalY;
        ++steps;
    }
    if (steps == 0)
        return 0;
    *meanWidth = static_cast<int32_t>(widthSum / (10 * int64_t{steps}));
    if (cand.moduleEstimate == 0)
        cand.moduleEstimate =
            static_cast<int32_t>(int64_t{cand.scanSampleStep} * 30 * *meanWidth / 6);
    return steps;
}

} // namespace

int32_t traceFinderSide(DecoderContext *ctx, FixPoint points[3], int32_t *meanWidth,
                        EdgeProbe *probe, int32_t slot) {
    QrFinderCandidate &cand = ctx->qr.finder;
    const int32_t maxSteps = 4 * cand.moduleWidth;
    int32_t steps = 0;
    int64_t widthSum = 0;
    *meanWidth = 0;
    while (steps < maxSteps) {
        if (testFinderProbe(ctx, probe, slot, 0) != 1)
            break;
        const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
        // The centre point is the midpoint of the two ring points, not of the centre run. Edges 0,
        // 10, 20, 50, 60, 70 give 5 and 65, and so 35.
        const int64_t nearAt = (int64_t{s.edges[0]} + s.edges[1]) / 2; // tenths
        const int64_t farAt = (int64_t{s.edges[4]} + s.edges[5]) / 2;
        points[0] = alongProbe(probe, nearAt);
        points[2] = alongProbe(probe, farAt);
        points[1] = FixPoint{static_cast<int32_t>((int64_t{points[0].x} + points[2].x) / 2),
                             static_cast<int32_t>((int64_t{points[0].y} + points[2].y) / 2)};
        widthSum += int64_t{s.edges[5]} - s.edges[0];
        // The caller's probe is moved for good: on return it stands at the first position that was
        // not accepted, or past the last step if the limit was reached, while the points belong to
        // the step before.
        probe->startX += probe->normalX;
        probe->startY += probe->normalY;
        ++steps;
    }
    if (steps == 0) {
        const int32_t *M = cand.directionMarks;
        const bool marked = M[0] == -1 || M[1] == -1 || M[2] == -1 || M[3] == -1;
        // No step was taken, so the probe still stands where the caller put it and the loose trace
        // starts from there. The width condition ensures that its limit of 4 * moduleWidth / 10
        // allows at least one step: 3 gives 1, whereas 2 would give 0.
        if (marked && 4 * cand.moduleWidth >= 10)
            return traceLooseSide(ctx, points, meanWidth, probe, slot);
        return 0;
    }
    *meanWidth = static_cast<int32_t>(widthSum / (10 * int64_t{steps}));
    // An estimate is stored only while the field is 0, so the first successful trace decides it
    // and later ones leave it alone.
    if (cand.moduleEstimate == 0)
        cand.moduleEstimate =
            static_cast<int32_t>(int64_t{cand.scanSampleStep} * 30 * *meanWidth / 7);
    return steps;
}
