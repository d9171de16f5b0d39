// The finder probe test: edge probes laid across a QR finder must show its
// 1:1:3:1:1 runs; and the side trace that steps such a probe along the
// finder until the pattern ends.
#include "qr/qr_finder_fit.h"

#include "frame/context.h"
#include "frame/probes.h"

namespace {

constexpr int32_t kHanXinLocator = 23;

// max(x, y) * 100 < min(x, y) * p.
bool within(int64_t x, int64_t y, int64_t p) {
    const int64_t hi = x > y ? x : y, lo = x > y ? y : x;
    return hi * 100 < lo * p;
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
    const int32_t contrast =
        probe->maxSlope < -probe->minSlope ? probe->maxSlope : -probe->minSlope;
    if (contrast < 8)
        return 0;
    if (loose != 0)
        return 0;
    ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    int32_t *w = s.widths;
    const int32_t n = s.count;
    if (n == 7) {
        // A light speck inside the centre block: merge the three middle runs.
        if (!within(w[6], w[0], 180) || !within(w[1], w[5], 180) ||
            probe->polaritySign != cand.polarity)
            return 0;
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
    const bool centre = within(3 * sum, 2 * c, B) || within(sum + (int64_t{w[1]} + w[3]) / 2, c, B);
    return centre && within(w[1], w[0], A) && within(w[3], o, A) && within(o, w[0], 200) &&
                   within(w[3], w[1], 200)
               ? 1
               : 0;
}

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
        const int64_t sx = probe->startX, sy = probe->startY;
        const int64_t nearAt = (int64_t{s.edges[0]} + s.edges[1]) / 2; // tenths
        const int64_t farAt = (int64_t{s.edges[4]} + s.edges[5]) / 2;
        points[0] = FixPoint{static_cast<int32_t>(sx + probe->stepX * nearAt / 10),
                             static_cast<int32_t>(sy + probe->stepY * nearAt / 10)};
        points[2] = FixPoint{static_cast<int32_t>(sx + probe->stepX * farAt / 10),
                             static_cast<int32_t>(sy + probe->stepY * farAt / 10)};
        points[1] = FixPoint{static_cast<int32_t>((int64_t{points[0].x} + points[2].x) / 2),
                             static_cast<int32_t>((int64_t{points[0].y} + points[2].y) / 2)};
        widthSum += int64_t{s.edges[5]} - s.edges[0];
        probe->startX += probe->normalX;
        probe->startY += probe->normalY;
        ++steps;
    }
    if (steps == 0)
        return 0;
    *meanWidth = static_cast<int32_t>(widthSum / (10 * int64_t{steps}));
    if (cand.moduleEstimate == 0)
        cand.moduleEstimate =
            static_cast<int32_t>(int64_t{cand.scanSampleStep} * 30 * *meanWidth / 7);
    return steps;
}
