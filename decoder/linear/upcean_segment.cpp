// The UPC-E segment check: after a confirmed UPC-E read the lines of the
// read are looked at once more beyond the symbol's end. A UPC-E has a quiet
// zone there; one read out of the left half of a longer symbol (an EAN-13
// cut at its centre guard, say) shows further bars, and one read out of a
// washed-out stretch shows bright runs. Either vetoes the read.
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "linear/neighbours.h"
#include "linear/profile.h"

namespace {

// One sample of the engine's profiles in Q10 pixels (half, one or two).
int64_t sampleQ10(const DecoderContext *ctx) {
    const int32_t s = ctx->linear.samplingStep;
    return s <= 0 ? 512 : (s == 1 ? 1024 : 2048);
}

// Tenths of a sample to tenths of a pixel.
int64_t tenthsToPixelTenths(const DecoderContext *ctx, int64_t tenths) {
    return tenths * sampleQ10(ctx) / 1024;
}

// Unit vector (Q10) from a to b, both in 1/1024 pixel; false for a point.
bool unitBetween(int64_t ax, int64_t ay, int64_t bx, int64_t by, UnitVector &u) {
    const int64_t dx = bx - ax, dy = by - ay;
    const uint64_t r = isqrt64(static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy));
    if (r == 0)
        return false;
    u.x = clamp32(dx * 1024 / static_cast<int64_t>(r));
    u.y = clamp32(dy * 1024 / static_cast<int64_t>(r));
    return u.x != 0 || u.y != 0;
}

struct Line {
    int64_t ax, ay, bx, by; // 1/1024 pixel
};

// Line k of the check: main lines 0..n-1 first, then the n-1 lines midway
// between them. Main lines past those the driver reached are extended from
// the last one it reached by the step vectors.
Line lineOf(const int32_t (*starts)[2], const int32_t (*ends)[2], int32_t k, int32_t n,
            int32_t lastStored, const int32_t stepA[2], const int32_t stepB[2]) {
    auto mainLine = [&](int32_t i) {
        Line l{};
        const int32_t base = i <= lastStored ? i : lastStored;
        const int64_t extra = i - base;
        l.ax = starts[base][0] + extra * stepA[0];
        l.ay = starts[base][1] + extra * stepA[1];
        l.bx = ends[base][0] + extra * stepB[0];
        l.by = ends[base][1] + extra * stepB[1];
        return l;
    };
    if (k < n)
        return mainLine(k);
    const Line p = mainLine(k - n), q = mainLine(k - n + 1);
    return Line{(p.ax + q.ax) / 2, (p.ay + q.ay) / 2, (p.bx + q.bx) / 2, (p.by + q.by) / 2};
}

int32_t toPixel(int64_t fix) {
    return clamp32((fix + 512) >> 10);
}

} // namespace

int32_t cduchcc00(DecoderContext *ctx, const int32_t (*starts)[2], const int32_t (*ends)[2],
                  int32_t startStepX, int32_t startStepY, int32_t endStepX, int32_t endStepY,
                  int32_t linesDone, int32_t brightTest, int32_t mode, int32_t lineCount) {
    LinearState &lin = ctx->linear;
    const int32_t n = lineCount;
    // The driver keeps the lines of one 17-line read: at most 9 main lines.
    if (mode != 1 || n < 2 || 2 * n - 1 > kDriverLines || starts == nullptr || ends == nullptr)
        return 0;
    const int32_t order = lin.upceSpanOrder;
    const int64_t narrow = lin.upceSpanFirst; // symbol start, tenths of a sample
    const int64_t wide = lin.upceSpanLast;    // symbol end
    if ((order != 1 && order != 2) || narrow < 0 || wide <= narrow)
        return 0;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || img.width < 8 || img.height < 8)
        return 0;
    int32_t lastStored = linesDone < n - 1 ? linesDone : n - 1;
    if (lastStored < 0)
        lastStored = 0;
    const int32_t stepA[2] = {startStepX, startStepY};
    const int32_t stepB[2] = {endStepX, endStepY};

    // Probe shape from the line-end module and the symbol's place on the line.
    const int64_t module = lin.farModuleEstimate > 0 ? lin.farModuleEstimate : lin.moduleEstimate;
    const int64_t moduleT = tenthsToPixelTenths(ctx, module); // tenths of a pixel
    int64_t spacing = moduleT / 60 + 1;
    if (spacing < 2)
        spacing = 3;
    const int64_t window = moduleT / 40;
    const int64_t wideT = tenthsToPixelTenths(ctx, wide);
    const int64_t narrowT = tenthsToPixelTenths(ctx, narrow);
    const int64_t fullLength = (7 * wideT + 5 * narrowT) / 100; // pixels
    const int64_t pullBack = wideT / 100;                       // a tenth of the end, pixels
    if (fullLength < 2 || spacing > 64 || window > 64)
        return 0;

    const int32_t total = 2 * n - 1;
    int32_t lost = 0, extraBars = 0, bright = 0;
    ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    for (int32_t k = 0; k < total; ++k) {
        const Line l = lineOf(starts, ends, k, n, lastStored, stepA, stepB);
        int32_t pa[2] = {toPixel(l.ax), toPixel(l.ay)};
        int32_t pb[2] = {toPixel(l.bx), toPixel(l.by)};
        sml1es00(pa, pb, img.width, img.height);
        lin.profile.first = 6;
        if (sml1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 2, 1, 1, 0) < 0)
            return 0;
        const int32_t samples = lin.profile.count;
        int32_t lo = 0, hi = 0;
        sml1gt01(&lo, &hi, lin.profile.samples, samples);

        // Edges needed: six when the line shows the symbol where the read
        // found it (its first edge close to the recorded one), else four.
        int32_t needed = 4;
        if (s0.count > 2) {
            const int64_t lineEnd = static_cast<int64_t>(samples > 0 ? samples - 1 : 0) * 10;
            const int64_t first = order == 1 ? s0.edges[0] : lineEnd - s0.edges[s0.count];
            if (first > 0 && narrow > 0 && withinPercent(first, narrow, 130) &&
                13 * narrow >= 10 * first)
                needed = 6;
        }

        // The probe runs from the symbol's end onwards in reading order.
        UnitVector u{0, 0};
        const int64_t ox = static_cast<int64_t>(order == 1 ? pa[0] : pb[0]) * 1024;
        const int64_t oy = static_cast<int64_t>(order == 1 ? pa[1] : pb[1]) * 1024;
        const int64_t tx = static_cast<int64_t>(order == 1 ? pb[0] : pa[0]) * 1024;
        const int64_t ty = static_cast<int64_t>(order == 1 ? pb[1] : pa[1]) * 1024;
        if (!unitBetween(ox, oy, tx, ty, u))
            return 0;
        const int64_t endQ10 = wide * sampleQ10(ctx) / 10; // 1/1024 pixel
        EdgeProbe probe{};
        const int32_t contrast = hi - lo > 8 ? (hi - lo) / 4 : 2;
        int64_t length = fullLength;
        int32_t found = kProbeOutside;
        for (int32_t tries = 0; tries < 3 && length >= 2; ++tries) {
            lctd2pb0(&probe, u.x, u.y, static_cast<int32_t>(length), lin.polarity == -1 ? -1 : 1, 1,
                     contrast);
            probe.startX = clamp32(ox + endQ10 * u.x / 1024);
            probe.startY = clamp32(oy + endQ10 * u.y / 1024);
            probe.halfWidth = static_cast<int32_t>(window);
            probe.span = static_cast<int32_t>(spacing);
            found = poeeEg01(ctx, &probe, 2, 1);
            if (found != kProbeOutside)
                break;
            length -= pullBack > 0 ? pullBack : 1;
        }
        if (found == kProbeOutside || found == kProbeTooLong) {
            if (++lost > 4)
                return 0;
            continue;
        }
        const int32_t edges = found >= 0 ? found + 1 : 0;
        if (edges > 2 && edges >= needed)
            ++extraBars;

        if (brightTest != 0) {
            // Band sums beyond the end: a run of more than four very bright
            // samples within the probe's reach.
            const int64_t limit = 500 * spacing + 250;
            const int64_t from = spacing;
            const int64_t to = spacing + probe.length;
            int32_t run = 0;
            bool isBright = false;
            for (int64_t i = from; i < to && i < kProfileSamples && !isBright; ++i) {
                run = lin.profile.samples[i] > limit ? run + 1 : 0;
                isBright = run > 4;
            }
            if (isBright)
                ++bright;
        }
        if (2 * bright >= total || 5 * extraBars >= 2 * total)
            return 1;
    }
    return 0;
}
