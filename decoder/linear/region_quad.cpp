// The quadrilateral of a symbol read over a region: placed across from the
// near bar line by the extent the read line saw, and for Interleaved 2 of 5
// (and 1D grading) its long sides found again by border tracking.
#include <cstdlib>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "linear/engine.h"
#include "linear/region.h"

namespace {

constexpr int32_t kCosTenDegreesQ20 = 1032644;
constexpr uint32_t kShortTrack = 0x400000u; // search option: 50 tracked points

// p + d x a (pixels), the product taken per component as (d x a) >> 10.
void offsetPoint(int32_t out[2], const int32_t p[2], int64_t d, const UnitVector &a) {
    out[0] = static_cast<int32_t>(p[0] + ((d * a.x) >> 10));
    out[1] = static_cast<int32_t>(p[1] + ((d * a.y) >> 10));
}

// The end of a tracked border: the last point the tracker stored. After a
// run that ended on its own that is the point at trackCount (dropped from
// the count); a tracker that filled its list returns the capacity and
// leaves trackCount there, past the last point stored.
FixPoint trackedPoint(const DecoderContext *ctx, int32_t got) {
    const BorderTrack &t = ctx->toolbox.borderTrack;
    const int32_t capacity =
        (ctx->active.activeSearchOptions & kShortTrack) ? 50 : kBorderTrackPoints;
    int32_t i = got >= capacity ? t.trackCount - 1 : t.trackCount;
    i = i < 0 ? 0 : (i >= kBorderTrackPoints ? kBorderTrackPoints - 1 : i);
    return FixPoint{t.trackX[i], t.trackY[i]};
}

// Border tracking from `from` along (dx, dy), tried once more with the
// module estimate doubled (at most 20) when it tracks nothing; the doubled
// estimate stays. The end point it tracked to, or false.
bool trackOnce(DecoderContext *ctx, EdgeProbe *probe, const FixPoint &from, int32_t dx, int32_t dy,
               int32_t *strength, FixPoint *to) {
    LinearState &lin = ctx->linear;
    BorderTrack &track = ctx->toolbox.borderTrack;
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            const int32_t doubled = 2 * lin.moduleEstimate;
            lin.moduleEstimate = doubled > 20 ? 20 : doubled;
        }
        // Each run starts an empty list, so that a run after a full one
        // still finds its own points.
        track.trackCount = 0;
        FixPoint end = from;
        const int32_t got = uiiyta00(ctx, &end, from.x, from.y, dx, dy, strength, probe, 1);
        if (got > 0) {
            *to = trackedPoint(ctx, got);
            return true;
        }
    }
    return false;
}

} // namespace

int32_t checkCornerAlignment(const FixPoint &A, const FixPoint &B, const int32_t A0[2],
                             const int32_t B0[2], const int32_t offset[2]) {
    const int32_t mx = static_cast<int32_t>((int64_t{A0[0]} + B0[0]) / 2) + offset[0];
    const int32_t my = static_cast<int32_t>((int64_t{A0[1]} + B0[1]) / 2) + offset[1];
    const int32_t M[2] = {mx * 1024, my * 1024};
    // Directions from FixPoints taken at 1/16 pixel.
    auto unit = [&](int32_t x, int32_t y) {
        UnitVector u{0, 0};
        fxmtgt01(&u, M[0], M[1], x, y, 6);
        return u;
    };
    const UnitVector u1 = unit(A.x, A.y);
    const UnitVector u2 = unit((A0[0] + offset[0]) * 1024, (A0[1] + offset[1]) * 1024);
    const UnitVector u3 = unit(B.x, B.y);
    const UnitVector u4 = unit((B0[0] + offset[0]) * 1024, (B0[1] + offset[1]) * 1024);
    const int64_t d12 = std::llabs(int64_t{u1.x} * u2.x + int64_t{u1.y} * u2.y);
    const int64_t d34 = std::llabs(int64_t{u3.x} * u4.x + int64_t{u3.y} * u4.y);
    return d12 > kCosTenDegreesQ20 && d34 > kCosTenDegreesQ20 ? 0 : 1;
}

int32_t trackEndPoints(DecoderContext *ctx, EdgeProbe *probe, FixPoint *A, FixPoint *B,
                       const UnitVector &dir, int32_t strength[2]) {
    LinearState &lin = ctx->linear;
    probe->normalX = dir.x;
    probe->normalY = dir.y;
    ctx->toolbox.borderTrack.trackCount = 0;
    const int32_t entryW = lin.moduleEstimate;
    const bool raised = entryW < 3;
    if (raised)
        lin.moduleEstimate = 3;
    const int32_t callW = lin.moduleEstimate;
    const FixPoint mid{static_cast<int32_t>((int64_t{A->x} + B->x) / 2),
                       static_cast<int32_t>((int64_t{A->y} + B->y) / 2)};
    FixPoint end;
    if (trackOnce(ctx, probe, mid, -dir.x, -dir.y, &strength[0], &end)) {
        *B = end;
        lin.moduleEstimate = callW;
    }
    if (trackOnce(ctx, probe, *B, dir.x, dir.y, &strength[1], &end))
        *A = end;
    if (raised)
        lin.moduleEstimate = entryW;
    return 0;
}

int32_t buildRegionQuad(DecoderContext *ctx, const int32_t barStart[2], const int32_t barEnd[2],
                        const UnitVector &across, int32_t slotNo, int32_t offset) {
    LinearState &lin = ctx->linear;
    // The corners run clockwise on the image from the symbol's start, as
    // those of the line path do: R0 is the bar line's end a quarter turn
    // anticlockwise from the reading direction.
    const int64_t turn = int64_t{across.x} * (int64_t{barEnd[1]} - barStart[1]) -
                         int64_t{across.y} * (int64_t{barEnd[0]} - barStart[0]);
    const int32_t *R0 = turn >= 0 ? barStart : barEnd;
    const int32_t *R1 = turn >= 0 ? barEnd : barStart;
    RegionState &rs = lin.region;
    const int32_t s = lin.samplingStep;
    int64_t near, far;
    if (lin.symbolExtentStart >= 0 && lin.symbolExtentEnd >= 0) {
        near = int64_t{lin.symbolExtentStart} - offset;
        far = int64_t{lin.symbolExtentEnd} - offset;
    } else if (rs.databarFirst >= 0 && rs.databarLast >= 0 && slotNo >= 0 && slotNo < 2) {
        const ProbeEdgeSlot &sl = ctx->toolbox.slots[slotNo];
        const int32_t n =
            sl.count < 0 ? 0 : (sl.count >= kSlotMaxEdges ? kSlotMaxEdges - 1 : sl.count);
        rs.databarFirst = rs.databarFirst > n ? n : rs.databarFirst;
        rs.databarLast = rs.databarLast > n ? n : rs.databarLast;
        near = int64_t{s} * sl.edges[rs.databarFirst] / 10 - offset;
        far = int64_t{s} * sl.edges[rs.databarLast] / 10 - offset;
        const int64_t lo = near < far ? near : far, hi = near < far ? far : near;
        if (hi - lo <= 3) {
            if (near < far)
                far = near + 4;
            else
                near = far + 4;
        }
    } else {
        return 0;
    }
    int32_t(*c)[2] = ctx->result.corners;
    const bool forward = far > near;
    const bool track =
        lin.locatorId == LinInterleaved2of5 || ctx->settings.activeVerifyStandard == 3;
    if (!track) {
        // The read line met the symbol's start and end `near` and `far`
        // along it from the bar line. The sides run parallel to the bar line
        // at those distances' share square to the bars, so that lines not
        // quite square to the bars do not shift the corners along them.
        UnitVector b{0, 0};
        fxmtgt00(&b, R0[0], R0[1], R1[0], R1[1]);
        UnitVector n{b.y, -b.x};
        int64_t cosine = int64_t{across.x} * n.x + int64_t{across.y} * n.y; // Q20
        if (cosine < 0) {
            n = UnitVector{-n.x, -n.y};
            cosine = -cosine;
        }
        if (b.x == 0 && b.y == 0) {
            n = across;
            cosine = 1 << 20;
        }
        auto place = [&](int32_t out[2], const int32_t *R, int64_t d) {
            const int64_t square = d * cosine >> 10; // Q10 pixels along n
            out[0] = static_cast<int32_t>(R[0] + ((square * n.x) >> 20));
            out[1] = static_cast<int32_t>(R[1] + ((square * n.y) >> 20));
        };
        const int32_t *a = forward ? R0 : R1, *e = forward ? R1 : R0;
        place(c[0], a, near);
        place(c[1], a, far);
        place(c[2], e, far);
        place(c[3], e, near);
        return 1;
    }

    const int32_t savedW = lin.moduleEstimate;
    int32_t w = savedW / 2;
    if (w > 15)
        w = w < 31 ? w / 2 : 15;
    lin.moduleEstimate = w;
    const int32_t sideOffset[2] = {static_cast<int32_t>(near < far ? near : far),
                                   static_cast<int32_t>(near < far ? far : near)};
    for (int32_t side = 0; side < 2; ++side) {
        if (side == 1 && lin.moduleEstimate > 15)
            lin.moduleEstimate = 7;
        // The side's line: the bar line moved by the side's offset. (The
        // near side is taken at its offset too: a frame or a mark can lie
        // on the bar line itself.)
        int32_t p0[2], p1[2];
        offsetPoint(p0, R0, sideOffset[side], across);
        offsetPoint(p1, R1, sideOffset[side], across);
        UnitVector u{0, 0};
        fxmtgt01(&u, p1[0], p1[1], p0[0], p0[1], 0);
        const int64_t move = int64_t{lin.moduleEstimate} * s;
        FixPoint A{static_cast<int32_t>(int64_t{p0[0]} * 1024 + move * u.y / 10),
                   static_cast<int32_t>(int64_t{p0[1]} * 1024 - move * u.x / 10)};
        FixPoint B{static_cast<int32_t>(int64_t{p1[0]} * 1024 + move * u.y / 10),
                   static_cast<int32_t>(int64_t{p1[1]} * 1024 - move * u.x / 10)};
        EdgeProbe probe{};
        probe.stepX = side == 0 ? -u.y : u.y;
        probe.stepY = side == 0 ? u.x : -u.x;
        probe.halfWidth = 1;
        probe.span = 1;
        int32_t strength[2] = {15, 15};
        trackEndPoints(ctx, &probe, &A, &B, u, strength);
        trackEndPoints(ctx, &probe, &A, &B, u, strength);
        const int32_t shift[2] = {p0[0] - R0[0], p0[1] - R0[1]};
        int32_t qa[2], qb[2];
        // Tracking refines a side; a border found further off than a module
        // (a frame beside the symbol, say) is another border.
        const int64_t reach = (savedW * int64_t{s} / 10 > 2 ? savedW * int64_t{s} / 10 : 2) * 1024;
        auto offSide = [&](const FixPoint &q) {
            const int64_t d = (int64_t{q.x} - int64_t{p0[0]} * 1024) * u.y -
                              (int64_t{q.y} - int64_t{p0[1]} * 1024) * u.x;
            return (d < 0 ? -d : d) >> 10;
        };
        if (offSide(A) <= reach && offSide(B) <= reach &&
            checkCornerAlignment(A, B, R0, R1, shift) == 0) {
            qa[0] = fixRound(A.x);
            qa[1] = fixRound(A.y);
            qb[0] = fixRound(B.x);
            qb[1] = fixRound(B.y);
        } else {
            qa[0] = p0[0], qa[1] = p0[1];
            qb[0] = p1[0], qb[1] = p1[1];
        }
        const int32_t ia = forward ? (side == 0 ? 0 : 1) : (side == 0 ? 2 : 3);
        const int32_t ib = forward ? (side == 0 ? 3 : 2) : (side == 0 ? 1 : 0);
        c[ia][0] = qa[0], c[ia][1] = qa[1];
        c[ib][0] = qb[0], c[ib][1] = qb[1];
    }
    lin.moduleEstimate = savedW;
    return 1;
}
