// Crossings of the region boundary lines of a multi-region Data Matrix:
// each one located from a neighbour by a solid and a dotted line search
// (or, on the outer borders, by walking a dotted line to its end module),
// and the grid built ring by ring outwards from the start corner.
#include <algorithm>

#include "datamatrix/dm_locate.h"
#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_sample.h"
#include "datamatrix/dm_second.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/result.h"

namespace {

constexpr int32_t kStop = 999;

FixPoint moved(FixPoint p, UnitVector u, int64_t distance) {
    FixPoint r;
    lctd2gnp(&r, p.x, p.y, u.x, u.y, static_cast<int32_t>(distance));
    return r;
}

UnitVector negated(UnitVector u) {
    return UnitVector{-u.x, -u.y};
}

FixPoint midpoint(FixPoint a, FixPoint b) {
    return FixPoint{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                    static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

int32_t round06(int32_t modules) {
    return (6 * modules + 5) / 10;
}

bool found(int32_t offset) {
    return offset != DM_LINE_NOT_FOUND;
}

// The offset of the inner solid line where it meets the symbol's outer
// side, from its first modules only: a straight probe over 0.6 of the region follows
// the row before, and across a curved surface the line turns away from
// that direction, so the probe's darkest offset lies up to a module from
// where the line leaves the side. The near search is taken when it lies
// within a module of the long one.
int32_t nearFinderOffset(DecoderContext *ctx, int32_t longOffset, FixPoint n, UnitVector u,
                         UnitVector v, int32_t pitchAlong, int32_t pitchAcross, int32_t modules,
                         int32_t darkRef, int32_t threshold) {
    if (!found(longOffset))
        return longOffset;
    const int32_t k = (2 * modules + 5) / 10;
    const int32_t near =
        searchSolidLine(ctx, n, u, v, pitchAlong, pitchAcross, k, 0, darkRef, threshold);
    if (!found(near))
        return longOffset;
    const int32_t d = near > longOffset ? near - longOffset : longOffset - near;
    return d <= (pitchAcross + 512) / 1024 ? near : longOffset;
}

// The intersection of the line through a along u and the line through b
// along v (ten pitches long each); false when parallel.
bool intersect(FixPoint *out, FixPoint a, UnitVector u, int32_t pu, FixPoint b, UnitVector v,
               int32_t pv) {
    const FixPoint a2 = moved(a, u, int64_t{10} * pu);
    const FixPoint b2 = moved(b, v, int64_t{10} * pv);
    FixLine la{}, lb{};
    if (fxmtln00(&la, a.x, a.y, a2.x, a2.y) != 0 || fxmtln00(&lb, b.x, b.y, b2.x, b2.y) != 0)
        return false;
    return fxmtpi00(out, la, lb) == 0;
}

void takeFrom(CrossingRecord &rec, const CrossingRecord &nb) {
    rec.dirA = nb.dirA;
    rec.dirB = nb.dirB;
    rec.pitchA = nb.pitchA;
    rec.pitchB = nb.pitchB;
}

// Result of a crossing search: the status written and returned.
int32_t settle(CrossingRecord &rec, int32_t status) {
    rec.status = status;
    return status;
}

bool stopped(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

// Where a new crossing on the symbol's outer border is looked for: `n`, the
// neighbour `from` moved one region of the previous region's pitch along u.
// Where the module pitch grows from region to region (a curved mark) that
// falls short, and the one-sided line search, which reaches 3.5 pitches
// either way, can miss the boundary and take a line of dark data modules
// for it. The crossing beside it, on the next boundary line inward and
// located in this ring before it, measured its own region along u; when
// that width puts the boundary within a pitch of the search's reach or
// beyond it, the border's region is taken as wide as its neighbour's.
FixPoint outerPrediction(FixPoint n, FixPoint from, UnitVector u, int32_t pitch, int64_t region,
                         const CrossingRecord &beside, const CrossingRecord &besideFrom) {
    if (beside.status != 0)
        return n;
    const int64_t dx = int64_t{beside.point.x} - besideFrom.point.x;
    const int64_t dy = int64_t{beside.point.y} - besideFrom.point.y;
    const int64_t width = (dx * u.x + dy * u.y) / 1024;
    if (width * 4 < region * 3 || width * 3 > region * 4)
        return n;
    const int64_t reach = (7 * int64_t{(pitch + 512) / 1024} + 1) / 2 * 1024;
    const int64_t off = width > region ? width - region : region - width;
    if (off <= reach - pitch)
        return n;
    return moved(from, u, width);
}

// A solid line search; with `turned` a line it misses is searched again
// turned a few degrees either way.
int32_t solidLineOrTurned(DecoderContext *ctx, bool turned, FixPoint n, UnitVector u, UnitVector v,
                          int32_t pitchAlong, int32_t pitchAcross, int32_t k, int32_t bothHalves,
                          int32_t darkRef, int32_t threshold) {
    const int32_t r =
        searchSolidLine(ctx, n, u, v, pitchAlong, pitchAcross, k, bothHalves, darkRef, threshold);
    if (found(r) || !turned || stopped(ctx))
        return r;
    return searchTurnedSolidLine(ctx, n, u, v, pitchAlong, pitchAcross, k, bothHalves, darkRef,
                                 threshold);
}

// The distance of `modules` modules from a neighbour, with the change of
// the module width from region to region that the last ring measured.
int64_t stepA(const MultiRegionState *st, int32_t pitch, int32_t modules) {
    return int64_t{pitch} * st->scaleA / 1024 * modules;
}
int64_t stepB(const MultiRegionState *st, int32_t pitch, int32_t modules) {
    return int64_t{pitch} * st->scaleB / 1024 * modules;
}

// The two solid boundary lines through an inner crossing, looked for around
// `n` with the directions and pitches of the crossing `nb` before it: 0 and
// the crossing placed where they meet, -1 when either is not found, or 999
// when stopped.
int32_t crossSolidLinesAt(DecoderContext *ctx, const MultiRegionState *st, CrossingRecord &rec,
                          FixPoint n, const CrossingRecord &nb, bool turned) {
    const UnitVector a = nb.dirA, b = nb.dirB;
    const int32_t pA = nb.pitchA, pB = nb.pitchB, mA = st->modulesAlongA;
    const int32_t h = st->greyDiagonal[1], t = st->startThreshold;
    rec.point = n;
    const int32_t offA = solidLineOrTurned(ctx, turned, n, b, a, pB, pA, round06(mA), 1, h, t);
    if (stopped(ctx))
        return kStop;
    const int32_t offB = solidLineOrTurned(ctx, turned, n, a, b, pA, pB, round06(mA), 1, h, t);
    if (stopped(ctx))
        return kStop;
    if (!found(offA) || !found(offB))
        return settle(rec, -1);
    rec.point = moved(moved(n, a, int64_t{offA} * 1024), b, int64_t{offB} * 1024);
    return settle(rec, 0);
}

} // namespace

// ---- Crossing location ------------------------------------------------------

int32_t locateOuterCorner(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st,
                          int32_t d) {
    if (d < 1 || d >= DM_CROSSING_SIDE)
        return -1;
    CrossingRecord &rec = dmCrossing(grid, d, d);
    const CrossingRecord &nb = dmCrossing(grid, d - 1, d - 1);
    takeFrom(rec, nb);
    rec.cornerCount = 1;
    const UnitVector a = nb.dirA, b = nb.dirB;
    const int32_t pA = nb.pitchA, pB = nb.pitchB;
    const int32_t mA = st->modulesAlongA, mB = st->modulesAlongB;
    FixPoint n = moved(moved(nb.point, b, stepB(st, pB, mB)), a, stepA(st, pA, mA));
    rec.point = n;
    const FixPoint mid = midpoint(n, nb.point);
    if (st->mode != 0) {
        if (lctd2ipo(ctx, n.x, n.y, 4))
            dsml2mei(ctx, &n, mid.x, mid.y, nullptr, 4);
        int32_t s = 0;
        if (minEdgeStrengthOnLine(ctx, &s, n, mid) == 0)
            st->edgeNumerator = s;
    }
    const int32_t c = st->edgeNumerator;
    if (st->mode == 3) {
        const int32_t offA = searchDottedLine(ctx, n, negated(b), a, pB, pA, mA / 2, 0, c);
        if (stopped(ctx))
            return kStop;
        const int32_t offB = searchDottedLine(ctx, n, negated(a), b, pA, pB, mB / 2, 0, c);
        if (stopped(ctx))
            return kStop;
        FixPoint p = n;
        if (found(offA))
            p = moved(p, a, int64_t{offA} * 1024);
        if (found(offB))
            p = moved(p, b, int64_t{offB} * 1024);
        rec.point = p;
        if (found(offA) && found(offB))
            return settle(rec, 0);
        return settle(rec, found(offA) ? -2 : (found(offB) ? -3 : -1));
    }
    FixPoint cross{}, x{};
    int32_t r = 0;
    if (st->mode == 2) {
        const int32_t offA = searchDottedLine(ctx, n, negated(b), a, pB, pA, mA / 2, 0, c);
        if (stopped(ctx))
            return kStop;
        if (!found(offA))
            return settle(rec, -1);
        cross = moved(n, a, int64_t{offA} * 1024);
        if (!intersect(&x, cross, negated(b), pB, nb.point, a, pA))
            return settle(rec, -1);
        r = snapToEndModule(ctx, &cross, &st->edgeNumerator, x, b, pB, mB);
    } else {
        const int32_t offB = searchDottedLine(ctx, n, negated(a), b, pA, pB, mA / 2, 0, c);
        if (stopped(ctx))
            return kStop;
        if (!found(offB))
            return settle(rec, -1);
        cross = moved(n, b, int64_t{offB} * 1024);
        if (!intersect(&x, cross, negated(a), pA, nb.point, b, pB))
            return settle(rec, -1);
        r = snapToEndModule(ctx, &cross, &st->edgeNumerator, x, a, pA, mA);
    }
    if (r == kStop)
        return kStop;
    rec.point = cross;
    return settle(rec, r < 0 ? -1 : 1);
}

namespace {

// The last column (kind 1) from the left neighbour (r, d - 1).
int32_t locateLastColumn(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st, int32_t r,
                         int32_t c) {
    CrossingRecord &rec = dmCrossing(grid, r, c);
    const CrossingRecord &left = dmCrossing(grid, r, c - 1);
    takeFrom(rec, left);
    rec.cornerCount = r == 0 ? 1 : 2;
    const UnitVector a = left.dirA, b = left.dirB;
    const int32_t pA = left.pitchA, pB = left.pitchB;
    const int32_t mA = st->modulesAlongA, mB = st->modulesAlongB;
    const int32_t t = st->startThreshold, h = st->greyAlongA[1];
    FixPoint n = moved(left.point, a, stepA(st, pA, mA - 1));
    rec.point = n;
    const FixPoint back = moved(n, a, -2 * int64_t{pA});
    FixPoint target{};
    int32_t r2 = 0;
    if (st->mode == 3) {
        const int32_t offA =
            searchDottedLine(ctx, n, b, a, pB, pA, mA / 2, r != 0, st->edgeNumerator);
        if (stopped(ctx))
            return kStop;
        const int32_t offB =
            searchSolidLine(ctx, back, negated(a), b, pA, pB, round06(mB), 0, h, t);
        if (stopped(ctx))
            return kStop;
        if (found(offA))
            n = moved(n, a, int64_t{offA} * 1024);
        if (found(offB))
            n = moved(n, b, int64_t{offB} * 1024);
        rec.point = n;
        if (found(offA))
            return settle(rec, found(offB) ? 0 : -2);
        if (!found(offB))
            return settle(rec, -1);
        if (r == 0)
            return settle(rec, -3);
        target = moved(n, b, -int64_t{pB});
        r2 = snapToEndModule(ctx, &target, &st->edgeNumerator, moved(left.point, b, -int64_t{pB}),
                             a, pA, mA - 1);
        if (r2 == kStop)
            return kStop;
        rec.point = moved(target, b, pB);
        return settle(rec, r2 < 0 ? -1 : 1);
    }
    if (st->mode == 2) {
        const int32_t offB =
            searchDottedLine(ctx, n, negated(a), b, pA, pB, mB / 2, 0, st->edgeNumerator);
        if (stopped(ctx))
            return kStop;
        if (!found(offB))
            return settle(rec, -1);
        target = moved(n, b, int64_t{offB} * 1024);
        const FixPoint start = r == 0 ? left.point : moved(left.point, b, pB);
        r2 = snapToEndModule(ctx, &target, &st->edgeNumerator, start, a, pA, mA - 1);
        if (r2 == kStop)
            return kStop;
        rec.point = r == 0 ? target : moved(target, b, -int64_t{pB});
        return settle(rec, r2 < 0 ? -1 : 1);
    }
    const int32_t offB = searchSolidLine(ctx, back, negated(a), b, pA, pB, round06(mB), 0, h, t);
    if (stopped(ctx))
        return kStop;
    if (!found(offB))
        return settle(rec, -1);
    n = moved(n, b, int64_t{offB} * 1024);
    rec.point = n;
    if (r == 0)
        return settle(rec, -1);
    target = moved(n, b, -int64_t{pB});
    r2 = snapToEndModule(ctx, &target, &st->edgeNumerator, moved(left.point, b, -int64_t{pB}), a,
                         pA, mA);
    if (r2 == kStop)
        return kStop;
    rec.point = moved(target, b, pB);
    return settle(rec, r2 < 0 ? -1 : 1);
}

// The last row (kind 3) from the upper neighbour (d - 1, c).
int32_t locateLastRow(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st, int32_t r,
                      int32_t c) {
    CrossingRecord &rec = dmCrossing(grid, r, c);
    const CrossingRecord &up = dmCrossing(grid, r - 1, c);
    takeFrom(rec, up);
    rec.cornerCount = c == 0 ? 1 : 2;
    const UnitVector a = up.dirA, b = up.dirB;
    const int32_t pA = up.pitchA, pB = up.pitchB;
    const int32_t mA = st->modulesAlongA, mB = st->modulesAlongB;
    const int32_t t = st->startThreshold;
    const int32_t h = std::min<int32_t>(st->greyAlongB[1], st->diagonalThreshold);
    const FixPoint n = moved(up.point, b, stepB(st, pB, mB));
    rec.point = n;
    if (st->mode == 2) {
        if (c == 0)
            return settle(rec, -1);
        const int32_t offA =
            searchDottedLine(ctx, n, negated(b), a, pB, pA, round06(mB), 0, st->edgeNumerator);
        if (stopped(ctx))
            return kStop;
        if (!found(offA))
            return settle(rec, -1);
        FixPoint target = moved(n, a, int64_t{offA} * 1024);
        const int32_t r2 = snapToEndModule(ctx, &target, &st->edgeNumerator,
                                           moved(up.point, a, -int64_t{pA}), b, pB, mB);
        if (r2 == kStop)
            return kStop;
        rec.point = moved(target, a, pA);
        return settle(rec, r2 < 0 ? -1 : 1);
    }
    const int32_t first = searchDottedLine(ctx, n, a, b, pA, pB, mA / 2, c != 0, st->edgeNumerator);
    if (stopped(ctx))
        return kStop;
    if (st->mode == 3 && c == 0)
        return settle(rec, -1);
    const FixPoint back = moved(n, b, -2 * int64_t{pB});
    int32_t second;
    if (st->mode == 0 && c == 0)
        second = searchDottedLine(ctx, n, negated(b), a, pB, pA, mB / 2, 0, st->edgeNumerator);
    else
        second = searchSolidLine(ctx, back, negated(b), a, pB, pA, round06(mB), 0, h, t);
    if (stopped(ctx))
        return kStop;
    FixPoint p = n;
    if (found(first))
        p = moved(p, b, int64_t{first} * 1024);
    rec.point = p;
    if (!found(second))
        return settle(rec, found(first) ? -3 : -1);
    p = moved(p, a, int64_t{second} * 1024);
    rec.point = p;
    if (found(first))
        return settle(rec, 0);
    if (c == 0) {
        rec.status = -2;
        return -1;
    }
    // Count the modules down from the upper neighbour along the dotted line
    // beside the solid one.
    FixPoint start = moved(up.point, up.dirB, -int64_t{up.pitchB});
    start = moved(start, a, st->mode == 3 ? -int64_t{pA} : int64_t{pA});
    FixPoint m = moved(p, a, -int64_t{pA});
    int32_t s = 0;
    if (minEdgeStrengthOnLine(ctx, &s, start, midpoint(start, m)) == 0)
        st->edgeNumerator = s;
    placeOnModuleOfLine(ctx, &m, start, mB - 1, up.pitchB, st->edgeNumerator);
    rec.point = moved(m, up.dirA, up.pitchA);
    return settle(rec, 2);
}

} // namespace

int32_t locateCrossing(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st, int32_t row,
                       int32_t column, int32_t kind) {
    if (row < 0 || column < 0 || row >= DM_CROSSING_SIDE || column >= DM_CROSSING_SIDE)
        return -1;
    const int32_t mA = st->modulesAlongA, mB = st->modulesAlongB;
    const int32_t t = st->startThreshold;
    CrossingRecord &rec = dmCrossing(grid, row, column);
    const bool nearFinder = (kind & DM_CROSS_NEAR_FINDER) != 0;
    const bool turned = (kind & DM_CROSS_TURNED_LINES) != 0;
    switch (kind & ~(DM_CROSS_NEAR_FINDER | DM_CROSS_TURNED_LINES)) {
    case DM_CROSS_NEW_COLUMN: {
        if (column < 1)
            return -1;
        const CrossingRecord &left = dmCrossing(grid, row, column - 1);
        takeFrom(rec, left);
        rec.cornerCount = row == 0 ? 2 : 4;
        const UnitVector a = left.dirA, b = left.dirB;
        const int32_t pA = left.pitchA, pB = left.pitchB, h = st->greyAlongA[1];
        FixPoint n = moved(left.point, a, int64_t{pA} * mA);
        if (row == 0 && column >= 2)
            n = outerPrediction(n, left.point, a, pA, int64_t{pA} * mA, dmCrossing(grid, 1, column),
                                dmCrossing(grid, 1, column - 1));
        rec.point = n;
        int32_t offA = solidLineOrTurned(ctx, turned, n, b, a, pB, pA, round06(mA), row != 0, h, t);
        if (row == 0 && nearFinder && !stopped(ctx))
            offA = nearFinderOffset(ctx, offA, n, b, a, pB, pA, mA, h, t);
        if (stopped(ctx))
            return kStop;
        int32_t offB;
        if (row == 0 && st->mode == 2)
            offB = searchDottedLine(ctx, n, a, b, pA, pB, mA / 2, 1, st->edgeNumerator);
        else if (row == 0)
            offB = searchSolidLineFrom(ctx, left.point, n, b, pB, h, t);
        else
            offB = solidLineOrTurned(ctx, turned, n, a, b, pA, pB, round06(mA), 1, h, t);
        if (stopped(ctx))
            return kStop;
        st->solidFailed = found(offA) ? 0 : -1;
        st->dottedFailed = found(offB) ? 0 : -1;
        if (!found(offA) || !found(offB))
            return settle(rec, -1);
        const FixPoint alongA = moved(n, a, int64_t{offA} * 1024);
        FixPoint p = moved(alongA, b, int64_t{offB} * 1024);
        if (column >= 2) {
            UnitVector u{0, 0};
            fxmtgt01(&u, left.point.x, left.point.y, p.x, p.y, 6);
            if (int64_t{u.x} * a.x + int64_t{u.y} * a.y <= 1044585)
                p = alongA;
        }
        rec.point = p;
        return settle(rec, 0);
    }
    case DM_CROSS_NEW_ROW: {
        if (row < 1)
            return -1;
        const CrossingRecord &up = dmCrossing(grid, row - 1, column);
        takeFrom(rec, up);
        rec.cornerCount = column == 0 ? 2 : 4;
        const UnitVector a = up.dirA, b = up.dirB;
        const int32_t pA = up.pitchA, pB = up.pitchB, h = st->greyAlongB[1];
        FixPoint n = moved(up.point, b, int64_t{pB} * mB);
        if (column == 0 && row >= 2)
            n = outerPrediction(n, up.point, b, pB, int64_t{pB} * mB, dmCrossing(grid, row, 1),
                                dmCrossing(grid, row - 1, 1));
        rec.point = n;
        int32_t offA = DM_LINE_NOT_FOUND, offB = DM_LINE_NOT_FOUND;
        for (int32_t attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1) {
                // Lines missed a region of the previous pitch away are looked
                // for once more where the growth of the module pitch measured
                // so far puts the boundary (on a curved mark the pitch grows
                // by a fifth from region to region, beyond the searches'
                // reach).
                if (st->scaleB == 1024)
                    break;
                n = moved(up.point, b, stepB(st, pB, mB));
                rec.point = n;
            }
            offB = solidLineOrTurned(ctx, turned, n, a, b, pA, pB, round06(mB), column != 0, h, t);
            if (column == 0 && nearFinder && !stopped(ctx))
                offB = nearFinderOffset(ctx, offB, n, a, b, pA, pB, mB, h, t);
            if (stopped(ctx))
                return kStop;
            if (column == 0 && st->mode == 0)
                offA = searchDottedLine(ctx, n, b, a, pB, pA, mA / 2, 1, st->edgeNumerator);
            else if (column == 0)
                // The outer solid side bends on curved marks: follow it from
                // the crossing above, which lies on it.
                offA = searchSolidLineFrom(ctx, up.point, n, a, pA, h, t);
            else
                offA = solidLineOrTurned(ctx, turned, n, b, a, pB, pA, round06(mB), 1, h, t);
            if (stopped(ctx))
                return kStop;
            if (found(offA) && found(offB))
                break;
        }
        if (!found(offA) || !found(offB))
            return settle(rec, -1);
        rec.point = moved(moved(n, a, int64_t{offA} * 1024), b, int64_t{offB} * 1024);
        return settle(rec, 0);
    }
    case DM_CROSS_DIAGONAL: {
        if (row < 1 || column < 1)
            return -1;
        const CrossingRecord &nb = dmCrossing(grid, row - 1, column - 1);
        takeFrom(rec, nb);
        rec.kind = 8;
        rec.cornerCount = 4;
        const FixPoint n = moved(moved(nb.point, nb.dirA, int64_t{nb.pitchA} * mA), nb.dirB,
                                 int64_t{nb.pitchB} * mA);
        return crossSolidLinesAt(ctx, st, rec, n, nb, turned);
    }
    case DM_CROSS_LAST_COLUMN:
        if (column < 1)
            return -1;
        return locateLastColumn(ctx, grid, st, row, column);
    case DM_CROSS_LAST_ROW:
        if (row < 1)
            return -1;
        return locateLastRow(ctx, grid, st, row, column);
    case DM_CROSS_OUTER_CORNER:
        if (row != column || row < 1)
            return -1;
        return locateOuterCorner(ctx, grid, st, row);
    default:
        return -1;
    }
}

// ---- Ring construction ------------------------------------------------------

namespace {

// A crossing that its searches located (a last-ring crossing snapped onto
// its end module counts as located).
bool locatedCrossing(const CrossingRecord &r) {
    return r.status == 0 || r.status == 1;
}

} // namespace

void placeOuterCornerOnSides(CrossingGrid *grid, int32_t d) {
    if (d < 3 || d >= DM_CROSSING_SIDE)
        return;
    const CrossingRecord &r1 = dmCrossing(grid, d, d - 2), &r2 = dmCrossing(grid, d, d - 1);
    const CrossingRecord &c1 = dmCrossing(grid, d - 2, d), &c2 = dmCrossing(grid, d - 1, d);
    if (!locatedCrossing(r1) || !locatedCrossing(r2) || !locatedCrossing(c1) ||
        !locatedCrossing(c2))
        return;
    FixLine row{}, column{};
    FixPoint p{};
    if (fxmtln00(&row, r1.point.x, r1.point.y, r2.point.x, r2.point.y) != 0 ||
        fxmtln00(&column, c1.point.x, c1.point.y, c2.point.x, c2.point.y) != 0 ||
        fxmtpi00(&p, row, column) != 0)
        return;
    dmCrossing(grid, d, d).point = p;
}

int32_t greyStatsAroundPolygon(DecoderContext *ctx, int32_t stats[3], const FixPoint points[4]) {
    int32_t total = 0, mx = 0, mn = 255;
    int64_t sum = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const FixPoint p = points[i], q = points[(i + 1) % 4];
        int32_t hi = 0, lo = 255;
        const int32_t n = sampleSegmentProfile(ctx, p.x, p.y, q.x, q.y, &hi, &lo);
        if (n <= 0)
            continue;
        if (total + n > 255) {
            if (i == 0)
                return -1;
            break;
        }
        for (int32_t k = 0; k < n; ++k) {
            const int32_t v = ctx->linear.profile.samples[k];
            sum += v;
            mx = std::max(mx, v);
            mn = std::min(mn, v);
        }
        total += n;
    }
    if (total == 0)
        return -1;
    stats[0] = mx;
    stats[1] = mn;
    stats[2] = static_cast<int32_t>(sum / total);
    return 0;
}

namespace {

// The weakest edge around the diamond, 10000 when no side had an edge.
int32_t weakestEdgeOnDiamond(DecoderContext *ctx, const FixPoint pts[4], int32_t numerator) {
    int32_t weakest = 10000;
    EdgeProbe &probe = ctx->toolbox.probe;
    for (int32_t i = 0; i < 4; ++i) {
        const FixPoint p = pts[i], q = pts[(i + 1) % 4];
        UnitVector u{0, 0};
        const int32_t length = (fxmtgt01(&u, p.x, p.y, q.x, q.y, 6) + 8) / 16;
        if (length < 2)
            continue;
        lctd2pb0(&probe, u.x, u.y, length, dmContextPolarity(ctx), numerator < 21 ? 1 : 2,
                 numerator);
        probe.startX = p.x;
        probe.startY = p.y;
        const int32_t r = poeeEg01(ctx, &probe, 0, 1);
        if (r < 0)
            continue;
        const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        for (int32_t k = 0; k <= r && k < kSlotMaxEdges; ++k) {
            int32_t at = (s.edges[k] + 5) / 10;
            at = at < 0 ? 0 : (at >= length ? length - 1 : at);
            int32_t v = ctx->linear.profile.derivative[at];
            v = v < 0 ? -v : v;
            weakest = std::min(weakest, v);
        }
    }
    return weakest;
}

int64_t scaled(int32_t pitch, int32_t ratio, int32_t modules) {
    return int64_t{pitch} * ratio / 1024 * modules;
}

} // namespace

int32_t predictNextCrossing(DecoderContext *ctx, MultiRegionState *st, CrossingRecord x,
                            int32_t kind, FixPoint *predicted) {
    const UnitVector a = x.dirA, b = x.dirB;
    const int64_t s = int64_t{x.pitchA} + x.pitchB;
    FixPoint n{};
    FixPoint pts[4];
    auto diamondA = [&](FixPoint c) {
        pts[0] = moved(c, a, -s);
        pts[1] = moved(c, b, s);
        pts[2] = moved(c, a, s);
        pts[3] = moved(c, b, -s);
    };
    if (kind == 1) {
        n = moved(x.point, a, scaled(x.pitchA, st->scaleA, st->modulesAlongA));
        diamondA(n);
        if (greyStatsAroundPolygon(ctx, st->greyAlongA, pts) != 0)
            return -1;
        if (st->diagonalThreshold < st->greyAlongA[1])
            st->greyAlongA[1] = st->diagonalThreshold;
    } else if (kind == 0) {
        n = moved(x.point, b, scaled(x.pitchB, st->scaleB, st->modulesAlongB));
        pts[0] = moved(n, b, -s);
        pts[1] = moved(n, a, -s);
        pts[2] = moved(n, b, s);
        pts[3] = moved(n, a, s);
        if (greyStatsAroundPolygon(ctx, st->greyAlongB, pts) != 0)
            return -1;
    } else {
        n = moved(x.point, a, scaled(x.pitchA, st->scaleA, st->modulesAlongA + 2));
        n = moved(n, b, scaled(x.pitchB, st->scaleB, st->modulesAlongB + 2));
        if (lctd2ipo(ctx, n.x, n.y, 3)) {
            UnitVector toward{0, 0};
            const int32_t d16 = fxmtgt01(&toward, n.x, n.y, x.point.x, x.point.y, 6);
            const int32_t moves = d16 / 16 / 4;
            const FixPoint from = n;
            for (int32_t k = 0; k <= moves; ++k) {
                n = moved(from, toward, int64_t{k} * 1024);
                if (!lctd2ipo(ctx, n.x, n.y, 3))
                    break;
            }
        }
        diamondA(n);
        if (greyStatsAroundPolygon(ctx, st->greyDiagonal, pts) != 0)
            return -1;
        st->edgeNumerator = weakestEdgeOnDiamond(ctx, pts, st->edgeNumerator);
    }
    if (predicted != nullptr)
        *predicted = n;
    return 0;
}

int32_t measureBoundaryModules(DecoderContext *ctx, int32_t *medianWidth, CrossingGrid *grid,
                               int32_t numerator, int32_t row, int32_t column, int32_t which) {
    if (row < 0 || column < 0 || row >= DM_CROSSING_SIDE || column >= DM_CROSSING_SIDE)
        return -1;
    FixPoint from{}, to{};
    int32_t extend = 0, w = 0, R = 0;
    if (which == 0) {
        if (row < 1)
            return -1;
        const CrossingRecord &p = dmCrossing(grid, row - 1, column);
        from = p.corner[0];
        to = dmCrossing(grid, row, column).corner[0];
        extend = p.pitchB;
        w = (p.pitchB * 10 + 512) / 1024;
        R = (p.pitchA + 512) / 1024;
    } else {
        if (column < 1)
            return -1;
        const CrossingRecord &p = dmCrossing(grid, row, column - 1);
        from = column == 1 ? p.corner[1] : p.corner[2];
        to = dmCrossing(grid, row, column).corner[2];
        extend = p.pitchA;
        w = (p.pitchA * 10 + 512) / 1024;
        R = (p.pitchB + 512) / 1024;
    }
    UnitVector u{0, 0};
    if (fxmtgt01(&u, from.x, from.y, to.x, to.y, 6) <= 0 || w <= 0)
        return -1;
    from = moved(from, u, -int64_t{extend});
    to = moved(to, u, extend);
    const int32_t length = (fxmtgt01(&u, from.x, from.y, to.x, to.y, 6) + 8) / 16;
    if (2 * R >= 100)
        R = 49;
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, u.x, u.y, length, dmContextPolarity(ctx), 2, numerator);
    DmSecondMethodWork &work = ctx->dm.secondWork;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int32_t entries = 2 * R + 1;
    auto probeAt = [&](int32_t i, int32_t mode) {
        const FixPoint p = moved(from, UnitVector{probe.normalX, probe.normalY}, int64_t{i} * 1024);
        probe.startX = p.x;
        probe.startY = p.y;
        return poeeEg01(ctx, &probe, 0, mode);
    };
    auto median = [&](int32_t r) {
        const int32_t n = std::min<int32_t>(r, kSlotMaxEdges);
        std::copy(slot.widths, slot.widths + n, work.widths);
        std::sort(work.widths, work.widths + n);
        return work.widths[n / 2];
    };
    for (int32_t i = -R; i <= R; ++i) {
        const int32_t r = probeAt(i, 1);
        work.runs[i + R] = r < 0 ? -1 : r;
        work.medians[i + R] = r >= 1 ? median(r) : -1;
    }
    int32_t first = 0, after = 0;
    const int32_t best = longestRunNearValue(&first, &after, work.runs, work.medians, entries, w);
    const int32_t chosen = best < 0 ? -R : (first + after) / 2 - R;
    const int32_t r = probeAt(chosen, 2);
    if (r < 1)
        return -1;
    *medianWidth = static_cast<int32_t>(int64_t{median(r)} * 1024 / 10);
    return r;
}

int32_t fillCrossingFromNeighbours(CrossingGrid *grid, MultiRegionState *st, int32_t row,
                                   int32_t column, int32_t mode) {
    if (row < 0 || column < 0 || row >= DM_CROSSING_SIDE || column >= DM_CROSSING_SIDE)
        return 0;
    const int32_t nr = mode == 2 ? row + 1 : row - 1;
    const int32_t nc = mode == 0 ? column + 1 : column - 1;
    if (nr < 0 || nc < 0 || nr >= DM_CROSSING_SIDE || nc >= DM_CROSSING_SIDE)
        return 0;
    CrossingRecord &rec = dmCrossing(grid, row, column);
    const CrossingRecord &side = dmCrossing(grid, row, nc);    // left or right
    const CrossingRecord &vert = dmCrossing(grid, nr, column); // upper or lower
    const UnitVector ua = mode == 0 ? negated(side.dirA) : side.dirA;
    const UnitVector ub = mode == 2 ? negated(vert.dirB) : vert.dirB;
    FixPoint p{};
    if (intersect(&p, side.point, ua, side.pitchA, vert.point, ub, vert.pitchB))
        rec.point = p;
    rec.dirA = side.dirA;
    rec.pitchA = side.pitchA;
    rec.dirB = vert.dirB;
    rec.pitchB = vert.pitchB;
    rec.status = 4;
    const bool last = st->lastRing != 0;
    int32_t kind = 8, count = 4;
    if (mode == 1) {
        if (last) {
            kind = row == column ? 2 : 1;
            count = row == column ? 1 : 2;
        }
    } else if (mode == 2) {
        if (row == 0) {
            kind = last ? 7 : 6;
            count = last ? 1 : 2;
        } else if (last) {
            kind = 4;
            count = 2;
        }
    } else {
        if (column == 0) {
            kind = last ? 0 : 3;
            count = last ? 1 : 2;
        } else if (last) {
            kind = 1;
            count = 2;
        }
    }
    rec.kind = kind;
    rec.cornerCount = count;
    return 0;
}

int32_t placeLastRingCrossing(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st,
                              int32_t d, int32_t which) {
    if (d < 1 || d >= DM_CROSSING_SIDE)
        return 0;
    const CrossingRecord &from =
        which == 1 ? dmCrossing(grid, d, d - 1) : dmCrossing(grid, d - 1, d);
    const UnitVector u = which == 1 ? from.dirA : from.dirB;
    const int32_t pitch = which == 1 ? from.pitchA : from.pitchB;
    const int32_t modules = which == 1 ? st->modulesAlongA : st->modulesAlongB;
    FixPoint n = moved(from.point, u, int64_t{pitch} * modules);
    // The walk starts a module before the crossing, as the outer corner
    // search's does: its first element is the first dark module after the
    // start, so a walk from the crossing itself counted from two modules on
    // and put the corner three modules past the region, in the quiet zone.
    const int32_t r = snapToEndModule(ctx, &n, &st->edgeNumerator, from.point, u, pitch, modules);
    CrossingRecord &rec = dmCrossing(grid, d, d);
    takeFrom(rec, from);
    rec.point = n;
    return r == kStop ? kStop : 0;
}

int32_t checkCrossingSpacing(DecoderContext *, const CrossingGrid *grid, int32_t n) {
    if (n < 1 || n >= DM_CROSSING_SIDE)
        return -1;
    int32_t rows[DM_CROSSING_SIDE * DM_CROSSING_SIDE];
    int32_t cols[DM_CROSSING_SIDE * DM_CROSSING_SIDE];
    int32_t nr = 0, nc = 0;
    auto at = [grid](int32_t r, int32_t c) { return grid->cell[r * DM_CROSSING_SIDE + c].point; };
    for (int32_t r = 0; r <= n; ++r) {
        for (int32_t c = 0; c <= n; ++c) {
            if (c < n) {
                const FixPoint p = at(r, c), q = at(r, c + 1);
                rows[nr++] = fxmtgt04(p.x, p.y, q.x, q.y, 10);
            }
            if (r < n) {
                const FixPoint p = at(r, c), q = at(r + 1, c);
                cols[nc++] = fxmtgt04(p.x, p.y, q.x, q.y, 10);
            }
        }
    }
    std::sort(rows, rows + nr);
    std::sort(cols, cols + nc);
    if (rows[0] <= 0 || cols[0] <= 0)
        return -1;
    if (int64_t{rows[nr - 1]} * 1024 / rows[0] > 2560)
        return -1;
    // The columns are compared among themselves.
    if (int64_t{cols[nc - 1]} * 1024 / cols[0] > 2560)
        return -1;
    return 0;
}

namespace {

struct RingEntry {
    int32_t failed; // -1 failed, 0 located
};

// The pitch and direction between two crossings `count` modules apart;
// false when it is below 1.25 pixels.
bool pitchBetween(CrossingRecord &p, CrossingRecord &q, int32_t count, bool alongA) {
    if (count < 2)
        return false;
    UnitVector u{0, 0};
    const int32_t d16 = fxmtgt01(&u, p.point.x, p.point.y, q.point.x, q.point.y, 6);
    // Crossings repeat every `count` modules.
    const int32_t pitch = static_cast<int32_t>(int64_t{d16} * 64 / count);
    if (pitch < 1280)
        return false;
    for (CrossingRecord *r : {&p, &q}) {
        if (alongA) {
            r->pitchA = pitch;
            r->dirA = u;
        } else {
            r->pitchB = pitch;
            r->dirB = u;
        }
    }
    return true;
}

// Modules from crossing line k to line k + 1 along A (or B). The crossings
// lie on the solid boundary lines, but a start corner on a dotted side (mode
// 0 along A, mode 2 along B) is that side's module, so with
// DM_GRID_DOTTED_START_STEP the first step spans a module less than a
// region; every later step runs from solid line to solid line.
int32_t modulesBetween(const MultiRegionState *st, bool alongA, int32_t k, int32_t kindFlags) {
    const int32_t m = alongA ? st->modulesAlongA : st->modulesAlongB;
    const bool dottedStart = alongA ? st->mode == 0 : st->mode == 2;
    const bool shortStep = (kindFlags & DM_GRID_DOTTED_START_STEP) != 0;
    return k == 0 && dottedStart && shortStep ? m - 1 : m;
}

// A failed crossing on the grid's outer line (row 0 when `alongRow`, else
// column 0) at position d, placed where the nearest located crossing of that
// line sits relative to the two lines inside it, carried over to position d
// in the frame of the inner lines there. A straight continuation of the
// outer line runs off a curved symbol and outside it; the inner lines,
// located, follow the curve. Unchanged when no located crossing serves.
void followInnerLines(CrossingGrid *grid, int32_t d, bool alongRow) {
    auto at = [&](int32_t line, int32_t pos) -> CrossingRecord & {
        return alongRow ? dmCrossing(grid, line, pos) : dmCrossing(grid, pos, line);
    };
    if (d < 2 || d >= DM_CROSSING_SIDE)
        return;
    int32_t k = d - 1;
    while (k >= 1 && at(0, k).status != 0)
        --k;
    if (k < 1)
        return;
    const FixPoint o0 = at(0, k).point, o1 = at(1, k).point, o2 = at(2, k).point;
    const FixPoint n1 = at(1, d).point, n2 = at(2, d).point;
    const int64_t ex = int64_t{o1.x} - o2.x, ey = int64_t{o1.y} - o2.y;
    const int64_t ox = int64_t{o0.x} - o1.x, oy = int64_t{o0.y} - o1.y;
    const int64_t fx = int64_t{n1.x} - n2.x, fy = int64_t{n1.y} - n2.y;
    // Spacings from one pixel to 16384 pixels only.
    constexpr int64_t kFar = int64_t{1} << 24;
    for (int64_t v : {ex, ey, ox, oy, fx, fy})
        if (v > kFar || v < -kFar)
            return;
    const int64_t e2 = (ex * ex + ey * ey) >> 10;
    if (e2 < 1024)
        return;
    // The outer offset in the inner lines' frame, in 1/1024; at most four
    // inner spacings.
    const int64_t along = ((ox * ex + oy * ey) >> 10) * 1024 / e2;
    const int64_t across = ((oy * ex - ox * ey) >> 10) * 1024 / e2;
    if (along > 4096 || along < -4096 || across > 4096 || across < -4096)
        return;
    CrossingRecord &rec = at(0, d);
    rec.point.x = static_cast<int32_t>(n1.x + (along * fx - across * fy) / 1024);
    rec.point.y = static_cast<int32_t>(n1.y + (along * fy + across * fx) / 1024);
}

// The crossings of the last ring's row on the far solid side (the left
// side from the bottom-right start), centred across the side on its dark
// line. They were placed by counting the modules of a dotted line out to
// the side, and toward the edge of a curved mark the modules narrow and
// the count ends up to a module inside; where that failed they were filled
// from neighbours, as was the corner. The corner, when filled, is placed
// again where the side through the centred crossings meets the bottom
// boundary line. 0 or 999 when stopped.
int32_t centreOnFarSolidSide(DecoderContext *ctx, CrossingGrid *grid, const MultiRegionState *st,
                             int32_t d) {
    const int64_t along = round06(st->modulesAlongA);
    for (int32_t j = d - 1; j >= 1; --j) {
        CrossingRecord &rec = dmCrossing(grid, d, j);
        centreOnStraightSolidLine(ctx, &rec.point, rec.dirA, rec.dirB, along * rec.pitchA, 1,
                                  rec.pitchB);
        if (stopped(ctx))
            return kStop;
    }
    CrossingRecord &corner = dmCrossing(grid, d, 0);
    if (corner.status != 4) {
        centreOnStraightSolidLine(ctx, &corner.point, corner.dirA, corner.dirB,
                                  along * corner.pitchA, 0, corner.pitchB);
        return stopped(ctx) ? kStop : 0;
    }
    const FixPoint p1 = dmCrossing(grid, d, 1).point, p2 = dmCrossing(grid, d, 2).point;
    const CrossingRecord &bottom = dmCrossing(grid, d - 1, 0);
    UnitVector side{0, 0};
    FixPoint x{};
    if (fxmtgt01(&side, p2.x, p2.y, p1.x, p1.y, 6) > 0 &&
        intersect(&x, p1, side, corner.pitchA, bottom.point, bottom.dirB, bottom.pitchB))
        corner.point = x;
    return 0;
}

} // namespace

// The start corner is the corner module as the first locator traced it;
// where the solid side fades toward its end (a bending mark, lens
// distortion at the frame's edge) the trace can stop a module or two
// short, and the symbol's corner reported from the grid follows it (5 px
// off on a warped 96 whose other corners lie within a pixel). The
// crossings on the dotted side, each placed on a boundary line, give that
// side's line, and the solid side meets it at the corner.
void placeStartCornerOnDottedSide(CrossingGrid *grid, int32_t mode) {
    if (mode != 0 && mode != 2)
        return;
    // Mode 2: row 0 runs along the dotted side, column 0 along the solid
    // one; mode 0 the other way round.
    const bool dottedRow = mode == 2;
    const CrossingRecord &p1 = dottedRow ? dmCrossing(grid, 0, 1) : dmCrossing(grid, 1, 0);
    const CrossingRecord &p2 = dottedRow ? dmCrossing(grid, 0, 2) : dmCrossing(grid, 2, 0);
    if (p1.status != 0 || p2.status != 0)
        return;
    CrossingRecord &corner = dmCrossing(grid, 0, 0);
    const UnitVector solid = dottedRow ? corner.dirB : corner.dirA;
    const int32_t pitch = dottedRow ? corner.pitchB : corner.pitchA;
    UnitVector side{0, 0};
    FixPoint x{};
    if (fxmtgt01(&side, p2.point.x, p2.point.y, p1.point.x, p1.point.y, 6) <= 0 ||
        !intersect(&x, p1.point, side, pitch, corner.point, solid, pitch))
        return;
    const int64_t dx = int64_t{x.x} - corner.point.x, dy = int64_t{x.y} - corner.point.y;
    const int64_t limit = 2 * int64_t{pitch};
    if (dx * dx + dy * dy > limit * limit)
        return;
    corner.point = x;
}

int32_t buildCrossingRing(DecoderContext *ctx, MultiRegionState *st, CrossingGrid *grid, int32_t a,
                          int32_t kindFlags) {
    if (a < 0 || a > 5)
        return -1;
    const int32_t d = a + 1;
    CrossingRecord &diag = dmCrossing(grid, d, d);
    // 1-2. The diagonal crossing.
    FixPoint predicted{};
    const int32_t pr = predictNextCrossing(ctx, st, dmCrossing(grid, a, a), 2, &predicted);
    if (pr < 0 && a < 5)
        return -1;
    bool diagFailed = false;
    const int32_t *gd = st->greyDiagonal;
    if (a != 5 && gd[0] - gd[2] >= 22 && st->edgeNumerator != 10000) {
        const int32_t r = locateCrossing(ctx, grid, st, d, d,
                                         DM_CROSS_DIAGONAL | (kindFlags & DM_CROSS_TURNED_LINES));
        if (r == kStop)
            return kStop;
        if (r < 0) {
            diag.status = -1;
            diagFailed = true;
        }
    } else if (a == 1 || a == 3 || a == 5) {
        st->lastRing = 1;
        const int32_t r = locateCrossing(ctx, grid, st, d, d, DM_CROSS_OUTER_CORNER);
        if (r == kStop)
            return kStop;
        if (r < 0) {
            diag.status = r;
            diagFailed = true;
        }
    } else {
        takeFrom(diag, dmCrossing(grid, a, a));
        diag.point = predicted;
        diag.status = -1;
        diagFailed = true;
    }
    const bool last = st->lastRing != 0;

    // 3-4. The new column and the new row.
    RingEntry column[DM_CROSSING_SIDE] = {};
    RingEntry row[DM_CROSSING_SIDE] = {};
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool isColumn = pass == 0;
        RingEntry *list = isColumn ? column : row;
        for (int32_t i = a; i >= 0; --i) {
            CrossingRecord &rec = isColumn ? dmCrossing(grid, i, d) : dmCrossing(grid, d, i);
            const CrossingRecord &from = isColumn ? dmCrossing(grid, i, a) : dmCrossing(grid, a, i);
            FixPoint n{};
            const int32_t p = predictNextCrossing(ctx, st, from, isColumn ? 1 : 0, &n);
            if (p < 0) {
                takeFrom(rec, from);
                rec.point = n;
                rec.status = p;
                list[i].failed = -1;
                continue;
            }
            const int32_t *stats = isColumn ? st->greyAlongA : st->greyAlongB;
            int32_t r;
            if (last) {
                r = locateCrossing(ctx, grid, st, isColumn ? i : d, isColumn ? d : i,
                                   isColumn ? DM_CROSS_LAST_COLUMN : DM_CROSS_LAST_ROW);
                if (r == kStop)
                    return kStop;
                if (r < 0) {
                    rec.status = r;
                    list[i].failed = -1;
                }
            } else if (stats[0] - stats[2] <= 21) {
                takeFrom(rec, from);
                rec.point = n;
                rec.status = -1;
                list[i].failed = -1;
            } else {
                r = locateCrossing(
                    ctx, grid, st, isColumn ? i : d, isColumn ? d : i,
                    (isColumn ? DM_CROSS_NEW_COLUMN : DM_CROSS_NEW_ROW) |
                        (kindFlags & (DM_CROSS_NEAR_FINDER | DM_CROSS_TURNED_LINES)));
                if (r == kStop)
                    return kStop;
                if (r < 0) {
                    rec.status = -1;
                    list[i].failed = -1;
                }
            }
        }
    }

    // 5. Repairs.
    auto allFailed = [a](const RingEntry *list) {
        for (int32_t i = 0; i <= a; ++i)
            if (list[i].failed == 0)
                return false;
        return true;
    };
    auto fillAround = [&](const RingEntry *list, bool isColumn, int32_t highMode, int32_t lowMode) {
        int32_t k = -1;
        for (int32_t i = a; i >= 0; --i) {
            if (list[i].failed == 0) {
                k = i;
                break;
            }
        }
        for (int32_t i = k + 1; i <= a; ++i)
            if (list[i].failed != 0)
                fillCrossingFromNeighbours(grid, st, isColumn ? i : d, isColumn ? d : i, highMode);
        for (int32_t i = k - 1; i >= 0; --i)
            if (list[i].failed != 0)
                fillCrossingFromNeighbours(grid, st, isColumn ? i : d, isColumn ? d : i, lowMode);
    };
    if (!diagFailed) {
        for (int32_t i = a; i >= 0; --i)
            if (column[i].failed != 0)
                fillCrossingFromNeighbours(grid, st, i, d, 2);
        for (int32_t j = a; j >= 0; --j)
            if (row[j].failed != 0)
                fillCrossingFromNeighbours(grid, st, d, j, 0);
    } else if (!last) {
        if (allFailed(column) || allFailed(row))
            return -1;
        fillAround(column, true, 1, 2);
        fillAround(row, false, 1, 0);
        fillCrossingFromNeighbours(grid, st, d, d, 1);
        // The diagonal filled from its neighbours lies within a module or so
        // of its lines (its own search started a region of the last pitch
        // away, and where the pitch changes that can be beyond the
        // search's reach): the lines are looked for around it once more.
        if (diag.status == 4) {
            CrossingRecord probe = diag;
            const int32_t r = crossSolidLinesAt(ctx, st, probe, diag.point, dmCrossing(grid, a, a),
                                                (kindFlags & DM_CROSS_TURNED_LINES) != 0);
            if (r == kStop)
                return kStop;
            if (r == 0)
                diag.point = probe.point;
        }
    } else if (allFailed(column)) {
        if (placeLastRingCrossing(ctx, grid, st, d, 1) == kStop)
            return kStop;
        for (int32_t i = a; i >= 0; --i)
            if (column[i].failed != 0)
                fillCrossingFromNeighbours(grid, st, i, d, 2);
    } else if (allFailed(row)) {
        if (placeLastRingCrossing(ctx, grid, st, d, 0) == kStop)
            return kStop;
        for (int32_t j = a; j >= 0; --j)
            if (row[j].failed != 0)
                fillCrossingFromNeighbours(grid, st, d, j, 0);
    } else {
        fillAround(column, true, 1, 2);
        fillAround(row, false, 1, 0);
        fillCrossingFromNeighbours(grid, st, d, d, 1);
    }
    // An outer corner that its own search missed lies where the two outer
    // sides meet. On a curved mark the lines through the last two crossings
    // located on each side follow the sides far better than the directions
    // of the two neighbours it was filled from: those put it up to two
    // modules off, and the symbol's corner reported from it 3 px off.
    if (last && diagFailed && a >= 2)
        placeOuterCornerOnSides(grid, d);

    // A failed crossing on the dotted outer line (row 0 from the
    // bottom-right start, column 0 from the top-left one) follows the inner
    // lines; the crossings of an outer solid side were searched along chords
    // of the bending side, and carrying them over moved good corners.
    if (st->mode == 2 && column[0].failed != 0 && dmCrossing(grid, 0, d).status == 4)
        followInnerLines(grid, d, true);
    if (st->mode == 0 && row[0].failed != 0 && dmCrossing(grid, d, 0).status == 4)
        followInnerLines(grid, d, false);

    // On the second pass of a grid that stood but did not decode, the last
    // row's crossings from the bottom-right start are centred on the far
    // solid side (always on, it lost a 144 that reads without it).
    if (last && st->mode == 2 && (kindFlags & DM_CROSS_NEAR_FINDER) != 0) {
        const int32_t r = centreOnFarSolidSide(ctx, grid, st, d);
        if (r == kStop)
            return kStop;
    }

    // 6. The third method when both given sides are solid.
    if (st->mode == 3) {
        if (a == 0) {
            lctd3rcr(ctx, &st->modulesAlongB, &st->modulesAlongA, 3, grid);
            if (st->modulesAlongA < 16 || st->modulesAlongB < 16)
                return -1;
        }
        const int32_t r = lctd3va0(ctx, grid, 3, st->modulesAlongA, a, st->lastRing);
        if (r == kStop || r < 0)
            return r;
    }

    // 7. Counts that differ are measured again on the boundaries.
    if (st->modulesAlongA != st->modulesAlongB) {
        const CrossingRecord &x = diag;
        const int32_t half = static_cast<int32_t>(int64_t{st->modulesAlongA} * x.pitchA / 2);
        const FixPoint c4 = x.corner[3];
        int32_t s = 0;
        if (minEdgeStrengthOnLine(ctx, &s, c4, moved(c4, negated(x.dirA), half)) == 0)
            st->weakestDottedA = s;
        if (minEdgeStrengthOnLine(ctx, &s, c4, moved(c4, negated(x.dirB), half)) == 0)
            st->weakestDottedB = s;
        int32_t median = 0;
        const int32_t mA = measureBoundaryModules(ctx, &median, grid, st->weakestDottedA, d, d, 1);
        const int32_t mB = measureBoundaryModules(ctx, &median, grid, st->weakestDottedB, d, d, 0);
        if (mA < 0 || mB < 0)
            return -1;
        st->modulesAlongA = mA & ~1;
        st->modulesAlongB = mB & ~1;
    }

    // 8. Module pitches between the new crossings.
    auto spanA = [&](int32_t k) { return modulesBetween(st, true, k, kindFlags); };
    auto spanB = [&](int32_t k) { return modulesBetween(st, false, k, kindFlags); };
    for (int32_t j = 0; j <= a; ++j)
        if (!pitchBetween(dmCrossing(grid, d, j), dmCrossing(grid, d, j + 1), spanA(j), true))
            return -1;
    for (int32_t j = 0; j <= a; ++j)
        if (!pitchBetween(dmCrossing(grid, j, a), dmCrossing(grid, j, d), spanA(a), true))
            return -1;
    for (int32_t k = 0; k <= a; ++k)
        if (!pitchBetween(dmCrossing(grid, k, d), dmCrossing(grid, k + 1, d), spanB(k), false))
            return -1;
    for (int32_t l = 0; l <= a; ++l)
        if (!pitchBetween(dmCrossing(grid, a, l), dmCrossing(grid, d, l), spanB(a), false))
            return -1;

    // 9. The grey threshold at the newest diagonal crossing.
    if (!last)
        st->diagonalThreshold =
            cornerGreyThreshold(ctx, diag.point.x, diag.point.y, diag.dirA.x, diag.dirA.y,
                                diag.dirB.x, diag.dirB.y, diag.pitchA, diag.pitchB);

    // 10. How the module width changes from region to region.
    if (a >= 1) {
        auto dist = [grid](int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
            const FixPoint p = dmCrossing(grid, r0, c0).point, q = dmCrossing(grid, r1, c1).point;
            return int64_t{fxmtgt04(p.x, p.y, q.x, q.y, 6)};
        };
        const int64_t divA = dist(d, a - 1, d, a);
        const int64_t divB = dist(a - 1, d, a, d);
        if (divA == 0 || divB == 0)
            return -1;
        // Ratios of the module widths: the distances over their module spans.
        st->scaleA =
            static_cast<int32_t>(1024 * dist(d, a, d, d) * spanA(a - 1) / (divA * spanA(a)));
        st->scaleB =
            static_cast<int32_t>(1024 * dist(a, d, d, d) * spanB(a - 1) / (divB * spanB(a)));
    }
    return 0;
}
