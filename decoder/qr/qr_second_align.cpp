// Alignment patterns for the one-finder QR locator: a 5 x 5 module sample
// around a point compared with the pattern (dark ring, light ring, dark
// centre), the small search and the centring built on it, the search one
// interval along a grid axis and the estimate of entries no search found.
#include <initializer_list>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "qr/qr_sample.h"
#include "qr/qr_second_internal.h"

namespace {

// Grows a QR alignment grid outwards from entries that are already known. gridAxesAtEntry turns
// neighbouring entries into directions and module widths, and findAlignmentAlongAxis uses those to
// probe for the next pattern, scoring candidates with lctr2fme, shifting near misses with
// matchAlignmentLattice and refining hits with centreAlignmentMatches. fillMissingGridEntries then
// extrapolates what the searches missed and snaps it with snapToEdgeAcross. The steps share the
// context's probe, edge slot 0 and edgeContrast: a search sets the contrast and the snapping reads
// it, so searches must run first.
constexpr int32_t kStop = 999;

constexpr uint8_t kAlignmentTemplate[25] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1,
                                            0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1};

// p + a u + b v, a and b in 1/1024 pixel, u and v in Q10.
FixPoint offsetPoint(FixPoint p, UnitVector u, int64_t a, UnitVector v, int64_t b) {
    // Both products are summed in 64 bits and divided once, so there is a single truncation per
    // coordinate.
    return FixPoint{clamp32(p.x + (a * u.x + b * v.x) / 1024),
                    clamp32(p.y + (a * u.y + b * v.y) / 1024)};
}

// The coordinates (0, 0) mark an unfilled entry. The found flag plays no part, so an estimated
// entry with found 0 still counts as present.
bool missing(const AlignmentEntry &e) {
    return e.x == 0 && e.y == 0;
}

AlignmentEntry &entryAt(AlignmentGrid *g, int32_t r, int32_t c) {
    return g->entry[r * QR_ALIGN_STRIDE + c];
}

FixPoint pointOf(const AlignmentEntry &e) {
    return FixPoint{e.x, e.y};
}

} // namespace

int32_t lctr2fme(DecoderContext *ctx, FixPoint centre, UnitVector u, UnitVector v, int32_t cu,
                 int32_t cv) {
    // Starts at the worst possible score, 25 mismatches, so a scale can only lower it.
    int32_t best = 25;
    for (int32_t scale : {70, 80, 90, 100}) {
        // Along u from two module widths back to two scaled widths ahead;
        // along v two scaled widths each way.
        const int64_t nearU = -2 * int64_t{cu}, farU = 2 * (int64_t{cu} * scale / 100);
        const int64_t halfV = 2 * (int64_t{cv} * scale / 100);
        uint8_t values[25];
        for (int32_t i = 0; i < 5; ++i) {
            const int64_t b = -halfV + 2 * halfV * i / 4;
            for (int32_t j = 0; j < 5; ++j) {
                const int64_t a = nearU + (farU - nearU) * j / 4;
                const FixPoint p = offsetPoint(centre, u, a, v, b);
                values[5 * i + j] = static_cast<uint8_t>(qaingc00(ctx, p.x, p.y));
            }
        }
        int32_t threshold = 0;
        // The comparison below needs 0 or 1 in values, with 1 for dark as in the template. The
        // threshold is not read afterwards.
        uildbn00(values, &threshold, 25);
        int32_t mismatches = 0;
        for (int32_t k = 0; k < 25; ++k)
            mismatches += values[k] != kAlignmentTemplate[k] ? 1 : 0;
        if (mismatches < best)
            best = mismatches;
        if (best == 0)
            break;
    }
    return best;
}

// Scans a lattice around the point and takes the first perfect match in scan order, not the
// nearest one. The point is written only on success, so a failed search leaves it as it was.
int32_t matchAlignmentLattice(DecoderContext *ctx, FixPoint *point, UnitVector u, UnitVector v,
                              int32_t cu, int32_t cv) {
    const int32_t hu = cu / 2, hv = cv / 2;
    // A third of the half width gives about seven positions per axis: cu 2048 gives steps of 341
    // from -1024 to 1022. The minimum of 1 keeps the loops advancing when modules are tiny.
    const int32_t su = hu / 3 > 0 ? hu / 3 : 1, sv = hv / 3 > 0 ? hv / 3 : 1;
    for (int32_t a = -hu; a <= hu; a += su) {
        for (int32_t b = -hv; b <= hv; b += sv) {
            const FixPoint p = offsetPoint(*point, u, a, v, b);
            if (lctr2fme(ctx, p, u, v, cu, cv) == 0) {
                *point = p;
                return 0;
            }
        }
    }
    return -1;
}

int32_t centreAlignmentMatches(DecoderContext *ctx, FixPoint *centre, UnitVector u, UnitVector v,
                               int32_t cu, int32_t cv) {
    // The start point is kept so that the extents, the box and the returned distance all refer to
    // the same place.
    const FixPoint c = *centre;
    if (lctr2fme(ctx, c, u, v, cu, cv) != 0)
        return 0;
    // How far the perfect match holds each way, in eighths of a module.
    auto extent = [&](UnitVector dir, int32_t width, int32_t sign) {
        const int32_t step = width / 8 > 0 ? width / 8 : 1;
        int32_t k = 0;
        // Stops at the first failing step, which is not counted, or after eight steps, about one
        // module. The box below therefore has at most 17 by 17 samples.
        while (k < 8) {
            const FixPoint p = offsetPoint(c, dir, int64_t{sign} * (k + 1) * step, v, 0);
            if (lctr2fme(ctx, p, u, v, cu, cv) != 0)
                break;
            ++k;
        }
        return k;
    };
    const int32_t backU = extent(u, cu, -1), aheadU = extent(u, cu, 1);
    const int32_t backV = extent(v, cv, -1), aheadV = extent(v, cv, 1);
    const int32_t su = cu / 8 > 0 ? cu / 8 : 1, sv = cv / 8 > 0 ? cv / 8 : 1;
    // The grey over the box; the dark half's mean position is the centre.
    int32_t lo = 255, hi = 0;
    for (int32_t i = -backV; i <= aheadV; ++i)
        for (int32_t j = -backU; j <= aheadU; ++j) {
            const FixPoint p = offsetPoint(c, u, int64_t{j} * su, v, int64_t{i} * sv);
            const int32_t g = qaingc00(ctx, p.x, p.y);
            lo = g < lo ? g : lo;
            hi = g > hi ? g : hi;
        }
    // Halfway between the darkest and lightest sample of the box, so the split adapts to local
    // brightness. The second pass reads the same points again because the threshold is known only
    // now.
    const int32_t threshold = (lo + hi) / 2;
    int64_t sx = 0, sy = 0, count = 0;
    for (int32_t i = -backV; i <= aheadV; ++i)
        for (int32_t j = -backU; j <= aheadU; ++j) {
            const FixPoint p = offsetPoint(c, u, int64_t{j} * su, v, int64_t{i} * sv);
            if (qaingc00(ctx, p.x, p.y) <= threshold) {
                sx += p.x;
                sy += p.y;
                ++count;
            }
        }
    if (count == 0)
        return 0;
    *centre = FixPoint{clamp32(sx / count), clamp32(sy / count)};
    // A result of 0 can also mean that the match was perfect and the mean fell on the start point,
    // so it does not by itself signal failure.
    return clamp32(qrPointDistance(c, *centre));
}

// Sweeps a fan of probe lines from the start and tests the elements on each as pattern centres,
// farthest first. The first accepted candidate ends the search, and out is written only then.
int32_t findAlignmentAlongAxis(DecoderContext *ctx, FixPoint *out, FixPoint start,
                               const QrAxisSearch &s) {
    QrSecondLocatorState &st = ctx->qr.second;
    const int64_t larger = s.cu > s.cv ? s.cu : s.cv;
    // Four modules more than the interval, so the line runs past the expected pattern. With W 24
    // and both widths 2048 the reach is 57344, or 56 pixels, and half is 28672, or 28 pixels.
    const int64_t reach = (int64_t{s.W} + 4) * larger;
    const int64_t half = (int64_t{s.W} + 4) * s.cu / 2;
    FixPoint end{};
    lctd2gnp(&end, start.x, start.y, s.u.x, s.u.y, clamp32(reach));
    lctq2mpi(ctx, &end, start, s.u, 4);
    const int32_t weakest = locateqr2_estMinEdgeStrength(ctx, start, end, 50);
    // Kept in the context because the probes below and later snapToEdgeAcross calls use it. The
    // floor of 8 also covers the 0 returned when no edges were measured.
    st.edgeContrast = weakest > 8 ? weakest : 8;

    // The sideways step is about a third of a pixel for modules under 2 pixels, half a pixel up to
    // 2.5 pixels and a whole pixel from there on.
    int32_t step = 342;
    if (s.cv > 2047)
        step = s.cv < 2560 ? 512 : 1024;
    EdgeProbe &probe = ctx->toolbox.probe;
    // The offsets run 0, +1, -1, +2, -2 steps, so the straight line is tried first, out to four
    // modules each side. With cv 2048 and step 512 that is at most 33 lines.
    for (int32_t k = 0; int64_t{(k + 1) / 2} * step <= 4 * int64_t{s.cv}; ++k) {
        const int32_t offset = (k % 2 == 1 ? 1 : -1) * ((k + 1) / 2) * step;
        const FixPoint aim = offsetPoint(end, s.v, offset, s.v, 0);
        UnitVector d{0, 0};
        const int64_t len = qrUnitBetween(&d, start, aim);
        if (len < 1024)
            continue;
        locateqr2_presetProbe(&probe, d, start, static_cast<int32_t>(len / 1024),
                              ctx->qr.finder.polarity, st.edgeContrast);
        const int32_t n = poeeEg01(ctx, &probe, 0, 1);
        if (n >= 1) {
            ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
            // Element e lies between edges e and e + 1, so this cap limits the highest edge index
            // read to 64.
            if (slot.count > 64)
                slot.count = 64;
            for (int32_t e = slot.count - 1; e >= 0; --e) {
                const int64_t mid = (int64_t{slot.edges[e]} + slot.edges[e + 1]) / 2; // tenths
                // Skips elements in the near half, which are too close to be the next pattern.
                // Edges 478 and 498 give mid 488, or 49971 in 1/1024 pixel, which passes a half of
                // 28672.
                if (mid * 1024 / 10 <= half)
                    continue;
                FixPoint p = offsetPoint(start, d, mid * 1024 / 10, d, 0);
                const int32_t miss = lctr2fme(ctx, p, s.u, s.v, s.cu, s.cv);
                bool hit = miss == 0;
                // The lattice scan costs dozens of template matches, so only candidates with at
                // most four wrong modules get one.
                if (!hit && miss <= 4)
                    hit = matchAlignmentLattice(ctx, &p, s.u, s.v, s.cu, s.cv) == 0;
                if (hit) {
                    centreAlignmentMatches(ctx, &p, s.u, s.v, s.cu, s.cv);
                    *out = p;
                    return 1;
                }
                if (uiiytp00(ctx))
                    return kStop;
            }
        }
    }
    return 0;
}

// Derives u from the previous entry to this one, and v from the neighbour on the other axis. The
// intervals must match those neighbours: 49152 between entries 24 modules apart gives a width of
// 2048.
int32_t gridAxesAtEntry(UnitVector axes[2], int32_t widths[2], const AlignmentGrid *grid,
                        int32_t row, int32_t column, int32_t intervalU, int32_t intervalV,
                        int32_t columnWise) {
    if (row < 0 || column < 0 || row >= QR_ALIGN_STRIDE || column >= QR_ALIGN_STRIDE ||
        intervalU < 1 || intervalV < 1)
        return -1;
    auto at = [&](int32_t r, int32_t c) -> const AlignmentEntry & {
        return grid->entry[r * QR_ALIGN_STRIDE + c];
    };
    const AlignmentEntry &here = at(row, column);
    int32_t ur = row, uc = column, vr = row, vc = column;
    bool vForward;
    if (columnWise != 0) {
        ur = row - 1;
        // In the first column or row there is no earlier neighbour, so the next one is used. The
        // point order is swapped to match below, which keeps v pointing towards rising indices.
        vForward = column == 0;
        vc = vForward ? column + 1 : column - 1;
    } else {
        uc = column - 1;
        vForward = row == 0;
        vr = vForward ? row + 1 : row - 1;
    }
    // Only these sides can leave the grid: u steps back only, and v steps back only from an index
    // above 0.
    if (ur < 0 || uc < 0 || vr >= QR_ALIGN_STRIDE || vc >= QR_ALIGN_STRIDE)
        return -1;
    const AlignmentEntry &before = at(ur, uc);
    if (missing(before) || missing(here))
        return -1;
    const int64_t du = qrUnitBetween(&axes[0], pointOf(before), pointOf(here));
    widths[0] = clamp32(du / intervalU);
    const AlignmentEntry &other = at(vr, vc);
    const int64_t dv = vForward ? qrUnitBetween(&axes[1], pointOf(here), pointOf(other))
                                : qrUnitBetween(&axes[1], pointOf(other), pointOf(here));
    widths[1] = clamp32(dv / intervalV);
    return 0;
}

// Probes from one half length before the point to one after it. A single element gives its middle;
// otherwise the derivative profile of the same probe decides, and without a clear edge the point
// stays.
int32_t snapToEdgeAcross(DecoderContext *ctx, FixPoint *point, UnitVector direction,
                         int32_t halfLength) {
    const int32_t length = static_cast<int32_t>(2 * int64_t{halfLength} / 1024);
    if (length < 1)
        return 0;
    FixPoint start{};
    lctd2gnp(&start, point->x, point->y, direction.x, direction.y, -halfLength);
    EdgeProbe &probe = ctx->toolbox.probe;
    const int32_t contrast = ctx->qr.second.edgeContrast;
    locateqr2_presetProbe(&probe, direction, start, length, ctx->qr.finder.polarity, contrast);
    const int32_t n = poeeEg01(ctx, &probe, 0, 1);
    if (n == kProbeOutside || n == kProbeTooLong)
        return 0;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (n == 1) {
        const int64_t mid = (int64_t{slot.edges[0]} + slot.edges[1]) / 2;
        *point = offsetPoint(start, direction, mid * 1024 / 10, direction, 0);
        return 1;
    }
    // The strongest darkening edge (the first of equals), half a half
    // length beyond it.
    const int32_t *d = ctx->linear.profile.derivative;
    // An edge must fall below minus half the contrast to count, so contrast 8 needs -5 or lower.
    // With halfLength 2048 and the edge at sample 1, the result is 1024 + 1024 from the start,
    // exactly the original point.
    int32_t at = -1, lowest = -(contrast / 2);
    for (int32_t k = 0; k < length; ++k) {
        if (d[k] < lowest) {
            lowest = d[k];
            at = k;
        }
    }
    if (at < 0)
        return 0;
    *point = offsetPoint(start, direction, int64_t{at} * 1024 + halfLength / 2, direction, 0);
    return 1;
}

int32_t qrGridColumnInterval(QrIntervalPair pair, int32_t position, int32_t last, int32_t index) {
    // For version 15 (20, 22) with last 3, a top-left grid has column intervals 20, 22, 22 and the
    // other positions have 22, 22, 20.
    const bool firstHere = position == QR_FINDER_TOP_LEFT ? index == 0 : index + 1 == last;
    return firstHere ? pair.first : pair.regular;
}

int32_t qrGridRowInterval(QrIntervalPair pair, int32_t index) {
    return index == 0 ? pair.first : pair.regular;
}

void fillMissingGridEntries(DecoderContext *ctx, AlignmentGrid *grid, const QrRingFlags &flags,
                            int32_t k, int32_t position, QrIntervalPair pair, int32_t last) {
    // The extrapolation needs two earlier rings, k - 1 and k, and room for ring k + 1.
    if (k < 1 || k + 1 >= QR_ALIGN_STRIDE)
        return;
    // Entry `to` from the line through `a` and `b`: the width from their
    // distance over the interval between them, one interval further on.
    auto extend = [&](AlignmentEntry &to, const AlignmentEntry &a, const AlignmentEntry &b,
                      int32_t between, int32_t next) {
        UnitVector u{0, 0};
        const int64_t d = qrUnitBetween(&u, pointOf(a), pointOf(b));
        // Coinciding points, such as two unfilled entries, give no direction, so the target is
        // left as it was.
        if (d <= 0 || between < 1 || next < 1)
            return;
        const int32_t width = clamp32(d / between);
        FixPoint p = offsetPoint(pointOf(b), u, int64_t{width} * next, u, 0);
        // The result is ignored on purpose: without a snap the plain extrapolation is stored.
        // Passing one module as half length makes the edge fallback land half a module past the
        // edge.
        snapToEdgeAcross(ctx, &p, u, width);
        to = AlignmentEntry{p.x, p.y, 0};
    };
    const int32_t colBetween = qrGridColumnInterval(pair, position, last, k - 1);
    const int32_t colNext = qrGridColumnInterval(pair, position, last, k);
    const int32_t rowBetween = qrGridRowInterval(pair, k - 1);
    const int32_t rowNext = qrGridRowInterval(pair, k);
    for (int32_t i = 0; i <= k; ++i)
        if (flags.column[i] == 0)
            extend(entryAt(grid, i, k + 1), entryAt(grid, i, k - 1), entryAt(grid, i, k),
                   colBetween, colNext);
    for (int32_t j = 0; j <= k; ++j)
        if (flags.row[j] == 0)
            extend(entryAt(grid, k + 1, j), entryAt(grid, k - 1, j), entryAt(grid, k, j),
                   rowBetween, rowNext);
    // Must come after the row loop, because it extends row k + 1 from columns k - 1 and k, which
    // that loop may just have filled.
    if (flags.diagonal == 0)
        extend(entryAt(grid, k + 1, k + 1), entryAt(grid, k + 1, k - 1), entryAt(grid, k + 1, k),
               colBetween, colNext);
}
