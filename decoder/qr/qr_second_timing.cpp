// Timing walks of the one-finder QR locator: one probe along a timing
// pattern gives its module centres, which are evened out to one per module
// and tested from the far end back for an alignment pattern; and the finder
// beyond the end of a timing line, found by its 1:1:3:1:1 runs and fitted.
#include <algorithm>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "qr/qr_second_internal.h"

namespace {

// Turns the edges of a single probe into points or a finder for the one-finder locator. walkTiming
// leaves its centres in ctx->qr.second, where collectTimingModules and walkTimingToAlignment read
// the count or the points afterwards, so each new walk replaces the last one. The probes share
// ctx->toolbox.probe and slot 0, and what one has found must be used or copied before the next
// runs. Results are 1 for found, 0 for not found and kStop when the stop check fires;
// findFinderBeyondTiming makes no such check itself.
constexpr int32_t kStop = 999;
// One less than QR_TIMING_POINTS, because the start point takes modules[0] ahead of the run
// centres: 1 + 62 fills the 63 entries exactly.
constexpr int32_t kMaxTimingElements = 62;

// p + u * tenths / 10 (u in Q10, tenths of a pixel).
FixPoint alongTenths(FixPoint p, UnitVector u, int64_t tenths) {
    return FixPoint{clamp32(p.x + int64_t{u.x} * tenths / 10),
                    clamp32(p.y + int64_t{u.y} * tenths / 10)};
}

int32_t atLeast8(int32_t v) {
    return v > 8 ? v : 8;
}

// Steps 1 to 4 and 6 of a walk: the probe from start along u over W + 8
// module widths, its element centres into the shared list, evened out with
// the median element width. 1 done, 0 no usable edges; `check` consults the
// stop check after the probe (999).
int32_t walkTiming(DecoderContext *ctx, FixPoint start, UnitVector u, int32_t W, int32_t c,
                   bool check) {
    QrSecondLocatorState &st = ctx->qr.second;
    // Cleared before anything can fail, so a walk that returns 0 leaves an empty list and not the
    // centres of the previous walk.
    st.moduleCount = 0;
    FixPoint end{};
    lctd2gnp(&end, start.x, start.y, u.x, u.y, clamp32((int64_t{W} + 8) * c));
    lctq2mpi(ctx, &end, start, u, 4);
    st.edgeContrast = atLeast8(locateqr2_estMinEdgeStrength(ctx, start, end, 50));
    const int32_t length = clamp32(qrPointDistance(start, end) / 1024);
    EdgeProbe &probe = ctx->toolbox.probe;
    locateqr2_presetProbe(&probe, u, start, length, -ctx->qr.finder.polarity, st.edgeContrast);
    if (length < 2)
        return 0;
    const int32_t n = poeeEg01(ctx, &probe, 0, 1);
    if (n < 1 || n > kMaxTimingElements)
        return 0;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    st.modules[0] = start;
    // n runs have n + 1 edges, so edges[j] is valid up to j = n. A run between edges 30 and 50 has
    // its centre 40 tenths, or 4 pixels, from start.
    for (int32_t j = 1; j <= n; ++j)
        st.modules[j] = alongTenths(start, u, (int64_t{slot.edges[j - 1]} + slot.edges[j]) / 2);
    st.moduleCount = n + 1;
    // A stop here leaves the raw centres and their count in the state, not yet evened out.
    if (check && uiiytp00(ctx))
        return kStop;
    // Sorting in place breaks the pairing of widths with edges, which is harmless only because the
    // centres were computed above.
    std::sort(slot.widths, slot.widths + n);
    // From tenths of a pixel to Q10, the scale of the point distances: a median of 25 becomes
    // 2560.
    const int32_t median = clamp32(int64_t{slot.widths[n / 2]} * 1024 / 10);
    st.moduleCount = regulariseModuleCentres(st.modules, st.moduleCount, median);
    return 1;
}

} // namespace

// Rounds each gap between neighbouring input points to k widths and fills it with k - 1 evenly
// spaced points. The array must have room for QR_TIMING_POINTS entries, since the result can be
// longer than the input.
int32_t regulariseModuleCentres(FixPoint *points, int32_t count, int32_t width) {
    if (count < 1)
        return count < 0 ? 0 : count;
    if (count > QR_TIMING_POINTS)
        count = QR_TIMING_POINTS;
    // Built apart from the input, because inserted points would otherwise overwrite entries not
    // read yet.
    FixPoint out[QR_TIMING_POINTS];
    int32_t n = 0;
    bool overflow = false;
    auto put = [&](FixPoint p) {
        if (n < QR_TIMING_POINTS)
            out[n++] = p;
        else
            overflow = true;
    };
    put(points[0]);
    const int64_t w = width;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const FixPoint a = points[i], b = points[i + 1];
        const int64_t gap = qrPointDistance(a, b);
        // Only b is dropped; the next gap is still measured from b, not from the last point kept.
        // A width of 0 or less leaves just the first point.
        if (2 * gap < w || w <= 0)
            continue; // too close: dropped
        int32_t k = 1;
        // k ends as gap / w rounded to nearest, halves upwards. With w = 2560 and gap = 7700,
        // 15400 passes 7680 and 12800 but not 17920, so k = 3 and two points go in between.
        while (k <= 7 && 2 * gap >= (2 * k + 1) * w)
            ++k;
        if (k > 7)
            continue; // 7.5 widths or more: dropped
        for (int32_t f = 1; f < k; ++f)
            put(FixPoint{clamp32(a.x + (int64_t{b.x} - a.x) * f / k),
                         clamp32(a.y + (int64_t{b.y} - a.y) * f / k)});
        put(b);
    }
    // An overflowing list is cut to 62 points, one below the capacity.
    if (overflow)
        n = QR_TIMING_POINTS - 1;
    std::copy(out, out + n, points);
    return n;
}

int32_t collectTimingModules(DecoderContext *ctx, int32_t *count, FixPoint start, UnitVector u,
                             int32_t W, int32_t c) {
    const int32_t r = walkTiming(ctx, start, u, W, c, true);
    *count = ctx->qr.second.moduleCount;
    return r;
}

int32_t walkTimingToAlignment(DecoderContext *ctx, FixPoint *out, int32_t *index,
                              const QrAxisSearch &s, FixPoint start) {
    QrSecondLocatorState &st = ctx->qr.second;
    // Without the check walkTiming returns only 0 or 1; the stop check is made after each failed
    // candidate below instead.
    const int32_t r = walkTiming(ctx, start, s.u, s.W, s.cu, false);
    const int32_t h = r == 1 ? st.moduleCount : 0;
    *index = h;
    if (r != 1)
        return 0;
    // Modules up to 8 pixels wide search the far half of the line, wider ones the far three
    // quarters. With h = 20 the last index tried is 10 or 5; a limit of 3 or less gives up, so at
    // least 8 or 16 centres are needed.
    const int32_t t = s.cu <= 8192 ? h / 2 : h / 4;
    if (t <= 3)
        return 0;
    const UnitVector back{-s.u.x, -s.u.y}, across{-s.u.y, s.u.x};
    for (int32_t j = h - 1; j >= t; --j) {
        // A copy, so the matching steps can move p without changing the stored centre.
        FixPoint p = st.modules[j];
        const int32_t miss = lctr2fme(ctx, p, back, across, s.cu, s.cv);
        bool hit = miss == 0;
        // The lattice match is tried only on a near miss of at most 4, and may still accept the
        // point.
        if (!hit && miss <= 4)
            hit = matchAlignmentLattice(ctx, &p, back, across, s.cu, s.cv) == 0;
        if (hit) {
            centreAlignmentMatches(ctx, &p, back, across, s.cu, s.cv);
            *out = p;
            *index = j;
            return 1;
        }
        if (uiiytp00(ctx))
            return kStop;
    }
    return 0;
}

int32_t findFinderBeyondTiming(DecoderContext *ctx, QrFinderRecord *record, FixPoint from,
                               UnitVector u, UnitVector v, int32_t side, int32_t W, int32_t c,
                               int32_t e) {
    QrSecondLocatorState &st = ctx->qr.second;
    const int32_t sign = side == 0 ? 1 : -1;
    FixPoint P{}, S{}, E{};
    lctd2gnp(&P, from.x, from.y, sign * v.x, sign * v.y, clamp32(3 * int64_t{e}));
    const int32_t span = clamp32(int64_t{c} * W);
    // S lies half a span beyond P and E a full span beyond S, so the probe covers the stretch from
    // 0.5 to 1.5 spans.
    lctd2gnp(&S, P.x, P.y, u.x, u.y, span / 2);
    lctd2gnp(&E, S.x, S.y, u.x, u.y, span);
    lctq2mpi(ctx, &E, S, u, 4);
    EdgeProbe &probe = ctx->toolbox.probe;
    locateqr2_estMinEdgeStrength(ctx, S, E, 50);
    // The threshold comes from the slopes held in the probe after the estimate, whichever sign is
    // stronger; the returned estimate is not used.
    st.edgeContrast = atLeast8(probe.maxSlope > -probe.minSlope ? probe.maxSlope : -probe.minSlope);
    const int32_t length = clamp32(qrPointDistance(S, E) / 1024);
    if (length < 2)
        return 0;
    locateqr2_presetProbe(&probe, u, S, length, ctx->qr.finder.polarity, st.edgeContrast);
    const int32_t n = poeeEg01(ctx, &probe, 0, 1);
    if (n <= 4)
        return 0;
    // The run ProbeEdgeSlot 0 holds is read before the fit reuses the slots.
    int32_t edges[kSlotMaxEdges];
    std::copy(ctx->toolbox.slots[0].edges, ctx->toolbox.slots[0].edges + n + 1, edges);
    // The module width in tenths of a pixel, to compare with the edges: c = 2560 gives B = 25 and
    // half = 13.
    const int64_t B = (int64_t{c} * 10 + 512) / 1024;
    int64_t half = (int64_t{c} * 5 + 512) / 1024;
    half = half < 3 ? 3 : half;
    const int64_t P100 = c < 2048 ? 160 : 150;
    const EdgeProbe keep = probe;
    // Steps by two so that the first run keeps the same polarity. The last i is n - 5, which makes
    // edges[i + 5] the final edge copied.
    for (int32_t i = 0; i < n - 4; i += 2) {
        const int64_t D = edges[i + 1] - edges[i], Ew = edges[i + 2] - edges[i + 1],
                      L = edges[i + 3] - edges[i + 2], G = edges[i + 4] - edges[i + 3],
                      H = edges[i + 5] - edges[i + 4];
        const int64_t runSpan = int64_t{edges[i + 5]} - edges[i];
        // True when the five runs span about 6.1 to 8.05 modules, near the 7 of a finder; with B =
        // 25 that is 153 to 201 tenths. The ratio limits are looser then.
        const bool near = 115 * runSpan > 700 * B && 100 * runSpan < 805 * B;
        const int64_t F = near ? 300 : 150;
        if (!withinPercent(D, Ew, F) || !withinPercent(G, H, F) ||
            !withinPercent(D, H, near ? 175 : 130) || !withinPercent(Ew, G, 200))
            continue;
        // Either test is enough. Runs of 10, 10, 30, 10, 10 meet both exactly; if the outer and
        // middle runs each grow by 4 (14, 6, 34, 6, 14), the first compares 68 with 84 but the
        // second still 34 with 34.
        if (!withinPercent(2 * L, 3 * (D + H), P100) &&
            !withinPercent(L, D + H + (Ew + G) / 2, P100))
            continue;
        // Fit the finder met here, from three pixels before its run.
        probe = keep;
        const FixPoint start = alongTenths(S, u, int64_t{edges[i]} - 30);
        // Ends half a module past the fifth run, as the 30 tenths make up for the earlier start.
        FixPoint end = alongTenths(start, u, runSpan + 30 + half);
        lctq2mpi(ctx, &end, start, u, 4);
        probe.startX = start.x;
        probe.startY = start.y;
        probe.stepX = u.x;
        probe.stepY = u.y;
        probe.normalX = v.x;
        probe.normalY = v.y;
        probe.length = clamp32(qrPointDistance(start, end) / 1024);
        const int32_t den = probe.ratioDen;
        const int32_t hint = (u.x < 0 ? -u.x : u.x) < 725 ? -1 : 1;
        const int32_t fit = lctrgqfr(ctx, record, &probe, 2, 2, hint);
        probe.ratioDen = den;
        // A failed fit does not end the search; the next group of runs is tried with the probe
        // restored from keep.
        if (fit >= 0)
            return 1;
    }
    return 0;
}
