// The second Data Matrix locating method: large squares of 2 x 2, 4 x 4 or
// 6 x 6 data regions, located from a corner and two sides that the first
// locator found. It measures the module pitch and the first region, builds
// the grid of region-boundary crossings ring by ring, turns it into one
// quadrilateral per region and hands them to the multi-region sampler, so a
// symbol whose module pitch changes from region to region still reads.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_second.h"
#include "datamatrix/locator_api.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = 999;

FixPoint moved(FixPoint p, UnitVector u, int64_t distance) {
    FixPoint r;
    lctd2gnp(&r, p.x, p.y, u.x, u.y, static_cast<int32_t>(distance));
    return r;
}

bool stopped(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

// The bar thickness across one side: the third smallest of the first
// element widths of probes along `across`, stepped one pixel along `along`;
// m * 1024 with fewer than four acceptable widths.
int32_t barThickness(DecoderContext *ctx, FixPoint corner, UnitVector across, UnitVector along,
                     int32_t back, int32_t numerator) {
    const int32_t m = ctx->linear.moduleEstimate;
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, across.x, across.y, 4 * m, dmContextPolarity(ctx), 3, numerator);
    int32_t *widths = ctx->dm.secondWork.widths;
    int32_t count = 0;
    const FixPoint start = moved(corner, across, -int64_t{back} * 1024);
    for (int32_t i = 0; i < 10 * m && count < 128; ++i) {
        const FixPoint s = moved(start, along, int64_t{i} * 1024);
        probe.startX = s.x;
        probe.startY = s.y;
        if (poeeEg01(ctx, &probe, 0, 1) < 1)
            continue;
        const int64_t w = ctx->toolbox.slots[0].widths[0];
        if (w * 60 < int64_t{m} * 1000 && int64_t{m} * 600 < w * 100)
            widths[count++] = static_cast<int32_t>(w);
    }
    if (count < 4)
        return m * 1024;
    std::sort(widths, widths + count);
    return static_cast<int32_t>(int64_t{widths[2]} * 1024 / 10);
}

// One dotted line of the first region: `probes` probes along `along`,
// started at `origin` and stepped one pixel along `step`. The first probe
// with the highest element count opens the peak range and a later probe of
// the same count extends it when it lies at most `window` probes after
// the range's end; the range is widened over the counts around it and the
// probe at its middle is made again. Its median width (1/1024 pixel) and
// scale ratio go out, with the centre of its first element. 0 or -1.
int32_t firstRegionDottedLine(DecoderContext *ctx, FixPoint origin, UnitVector along,
                              UnitVector step, int32_t probes, int32_t length, int32_t numerator,
                              int32_t window, int32_t slotIndex, int32_t *pitchOut,
                              int32_t *scaleOut, FixPoint *firstElement) {
    if (probes > 256 || probes < 1)
        return -1;
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, along.x, along.y, length, dmContextPolarity(ctx), numerator <= 9 ? 1 : 2,
             numerator);
    int32_t *counts = ctx->dm.secondWork.values;
    auto probeAt = [&](int32_t i) {
        const FixPoint s = moved(origin, step, int64_t{i} * 1024);
        probe.startX = s.x;
        probe.startY = s.y;
        return poeeEg01(ctx, &probe, slotIndex, 1);
    };
    int32_t best = 0, lo = -1, hi = -1;
    for (int32_t i = 0; i < probes; ++i) {
        const int32_t r = probeAt(i);
        counts[i] = r < 1 ? 0 : r;
        if (counts[i] > best) {
            best = counts[i];
            lo = hi = i;
        } else if (counts[i] == best && best > 0 && i - hi <= window) {
            hi = i;
        }
    }
    if (best == 0)
        return -1;
    widenPeakPlateau(&lo, &hi, counts, probes);
    const int32_t middle = (lo + hi) / 2;
    const int32_t r = probeAt(middle);
    if (r < 1)
        return -1;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[slotIndex];
    const int32_t n = std::min<int32_t>(r, kSlotMaxEdges - 1);
    int32_t *sorted = ctx->dm.secondWork.widths;
    std::copy(slot.widths, slot.widths + n, sorted);
    std::sort(sorted, sorted + n);
    const int32_t median = sorted[n / 2];
    *pitchOut = static_cast<int32_t>(int64_t{median} * 1024 / 10);
    *scaleOut = moduleScaleRatio(median, slot.widths, n);
    const int64_t centre = (int64_t{slot.edges[0]} + slot.edges[1]) / 2;
    const FixPoint s = moved(origin, step, int64_t{middle} * 1024);
    *firstElement = moved(s, along, centre * 1024 / 10);
    return 0;
}

// Elements along a dotted line from `from` to `to` (polarity negated),
// rounded down to even; 20 without elements.
int32_t modulesAlongLine(DecoderContext *ctx, FixPoint from, FixPoint to, int32_t numerator,
                         int32_t slotIndex) {
    UnitVector u{0, 0};
    const int32_t length = (fxmtgt01(&u, from.x, from.y, to.x, to.y, 6) + 8) / 16;
    if (length < 2)
        return 20;
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, u.x, u.y, length, -dmContextPolarity(ctx), 3, numerator);
    probe.startX = from.x;
    probe.startY = from.y;
    const int32_t r = poeeEg01(ctx, &probe, slotIndex, 1);
    if (r < 1)
        return 20;
    return r & ~1;
}

FixLine lineAlong(FixPoint p, UnitVector u) {
    FixLine l{};
    const FixPoint q = moved(p, u, 100 * 1024);
    fxmtln00(&l, p.x, p.y, q.x, q.y);
    return l;
}

} // namespace

// ---- Corner slots, kind codes and orientation -----------------------------

void dmAssignCornersAndOrient(CrossingGrid *grid, int32_t mode, int32_t n) {
    if (n < 1 || n >= DM_CROSSING_SIDE)
        return;
    // Slot terms: X + a (pitch A along A) + b (pitch B along B).
    struct Term {
        int8_t a, b;
    };
    struct Entry {
        int32_t kind;
        int32_t count;
        Term slot[4];
    };
    const int m = mode == 0 ? 0 : (mode == 2 ? 1 : 2);
    for (int32_t r = 0; r <= n; ++r) {
        for (int32_t c = 0; c <= n; ++c) {
            const bool top = r == 0, bottom = r == n, left = c == 0, right = c == n;
            Entry e{};
            if ((top || bottom) && (left || right)) {
                static const int32_t kinds[3][4] = {{0, 5, 2, 7}, {7, 2, 5, 0}, {5, 7, 0, 2}};
                e = Entry{kinds[m][(bottom ? 2 : 0) + (right ? 1 : 0)], 1, {{0, 0}}};
            } else if (top || bottom) {
                static const Entry rows[3][2] = {
                    {{3, 2, {{0, 0}, {1, 0}}}, {4, 2, {{0, 0}, {1, 0}}}},
                    {{4, 2, {{0, 0}, {-1, 0}}}, {3, 2, {{0, 0}, {-1, 0}}}},
                    {{6, 2, {{-1, 0}, {0, 0}}}, {1, 2, {{-1, 0}, {0, 0}}}}};
                e = rows[m][top ? 0 : 1];
            } else if (left || right) {
                static const Entry columns[3][2] = {
                    {{1, 2, {{0, -1}, {0, 0}}}, {6, 2, {{0, -1}, {0, 0}}}},
                    {{6, 2, {{0, 1}, {0, 0}}}, {1, 2, {{0, 1}, {0, 0}}}},
                    {{3, 2, {{0, 0}, {0, -1}}}, {4, 2, {{0, 0}, {0, -1}}}}};
                e = columns[m][left ? 0 : 1];
            } else {
                static const Entry inner[3] = {{8, 4, {{0, -1}, {0, 0}, {1, 0}, {1, -1}}},
                                               {8, 4, {{0, 1}, {0, 0}, {-1, 0}, {-1, 1}}},
                                               {8, 4, {{-1, 0}, {0, 0}, {0, -1}, {-1, -1}}}};
                e = inner[m];
            }
            CrossingRecord &rec = dmCrossing(grid, r, c);
            rec.kind = e.kind;
            rec.cornerCount = e.count;
            for (int32_t k = 0; k < e.count; ++k) {
                FixPoint p = moved(rec.point, rec.dirA, int64_t{e.slot[k].a} * rec.pitchA);
                rec.corner[k] = moved(p, rec.dirB, int64_t{e.slot[k].b} * rec.pitchB);
            }
        }
    }
    // Into the reading orientation (solid sides left and bottom, region
    // row 0 at the top): the method's columns run along A and its rows
    // along B. From the top-left corner (mode 0) A runs down and B right:
    // the grid is transposed. From the bottom-right corner (mode 2) A runs
    // up and B left: it is reflected across its anti-diagonal. From the L
    // corner (mode 3) A runs right and B up: its rows are exchanged. Only
    // so do the outer corners carry the same kinds in every mode (top-left
    // 0, top-right 2, bottom-left 5, bottom-right 7).
    const CrossingGrid copy = *grid;
    for (int32_t r = 0; r <= n; ++r) {
        for (int32_t c = 0; c <= n; ++c) {
            int32_t row = r, column = c;
            if (mode == 0) {
                row = c;
                column = r;
            } else if (mode == 2) {
                row = n - c;
                column = n - r;
            } else {
                row = n - r;
            }
            dmCrossing(grid, row, column) = copy.cell[r * DM_CROSSING_SIDE + c];
        }
    }
}

// ---- The method -------------------------------------------------------------

int32_t checkFirstRegionCount(DecoderContext *ctx, int32_t modules) {
    if (modules > 26)
        return -1;
    if (stopped(ctx))
        return kStop;
    if (modules <= 9)
        return -1;
    return 0;
}

namespace {

// How far one pass of the method came.
enum PassReach : int32_t {
    kBeforeGrid = 0, // failed before the first ring stood
    kFirstRing = 1,  // the first ring stood
    kSecondRing = 2, // the second ring stood as well
    kSampled = 3,    // a whole grid stood and was sampled
};

// What the steps up to the start crossing leave for the rings. They do not
// depend on a pass's flags, so a retry of the same start takes them over
// instead of measuring the sides, pitches and first region again.
struct GridStart {
    bool ready;
    int32_t moduleEstimate;
    int32_t refEdgeStrength;
    MultiRegionState st;
    CrossingRecord origin;
    int32_t lowerCount; // the lower count of the first region's dotted lines
};

// A retry whose changed line searches build the very same region grid as
// an earlier pass of its start fails the same way, so it is not sampled
// again (on a warped 144 at 3 px a module, 30 of 71 samplings were such
// repeats).
bool sameGridSampled(const DmSampledGrid &g, const DecoderContext *ctx,
                     const DataRegionQuad *regions, int32_t count) {
    return count > 0 && count <= DM_MAX_REGION_GRID && g.regionCount == count &&
           g.moduleEstimate == ctx->linear.moduleEstimate &&
           g.refEdgeStrength == ctx->toolbox.refEdgeStrength &&
           std::memcmp(g.regions, regions, sizeof(DataRegionQuad) * static_cast<size_t>(count)) ==
               0;
}

void rememberSampledGrid(DmSampledGrid *g, const DecoderContext *ctx, const DataRegionQuad *regions,
                         int32_t count) {
    if (count <= 0 || count > DM_MAX_REGION_GRID) {
        g->regionCount = 0;
        return;
    }
    g->regionCount = count;
    g->moduleEstimate = ctx->linear.moduleEstimate;
    g->refEdgeStrength = ctx->toolbox.refEdgeStrength;
    std::memcpy(g->regions, regions, sizeof(DataRegionQuad) * static_cast<size_t>(count));
}

// Steps 1-10 of a pass: the corner's sides, the first pitches, the first
// region and its module count, and the start crossing (0, 0), into the
// context's state and grid (both cleared first); the lower of the two
// dotted lines' counts goes to *lowerCount. 0, -1 or 999.
int32_t prepareGrid(DecoderContext *ctx, FixPoint *corner, int32_t mode, FixLine *sideA,
                    FixLine *sideB, int32_t numerator, int32_t *lowerCount) {
    MultiRegionState &st = ctx->dm.multi;
    CrossingGrid &grid = ctx->dm.crossings;
    std::memset(&st, 0, sizeof st);
    std::memset(&grid, 0, sizeof grid);
    const int32_t m = (ctx->linear.moduleTenths + 5) / 10;
    if (m < 1)
        return -1;
    ctx->linear.moduleEstimate = m;
    st.mode = mode;
    st.modulesAlongA = st.modulesAlongB = 20;
    st.pitchA = st.pitchB = m * 1024;
    st.scaleA = st.scaleB = 1024;
    st.edgeNumerator = numerator;

    // 2. The sides of the corner.
    if (checkCornerSides(ctx, &st, corner, sideA, sideB) != 0)
        return -1;
    const UnitVector dirA{sideA->dirX, sideA->dirY}, dirB{sideB->dirX, sideB->dirY};

    // 3. The bars' thickness gives the first module pitches.
    st.pitchB = barThickness(ctx, *corner, dirB, dirA, 2 * m, numerator);
    st.pitchA = barThickness(ctx, *corner, dirA, dirB, m, numerator);

    // 4-5. The two dotted lines of the first region, looked for from 8 to
    // 28 pitches from the corner.
    const int32_t probesA = (20 * st.pitchA + 512) / 1024;
    if (probesA > 256)
        return -1;
    FixPoint lineB{}, lineA{};
    {
        FixPoint origin = moved(*corner, dirA, 8 * int64_t{st.pitchA});
        origin = moved(origin, dirB, -int64_t{st.pitchB});
        const int32_t length = (26 * st.pitchB + 512) / 1024;
        if (firstRegionDottedLine(ctx, origin, dirB, dirA, probesA, length, numerator,
                                  st.modulesAlongB / 2, 0, &st.pitchB, &st.scaleB, &lineB) != 0)
            return -1;
    }
    {
        const int32_t probesB = (20 * st.pitchB + 512) / 1024;
        if (probesB > 256)
            return -1;
        FixPoint origin = moved(*corner, dirB, 8 * int64_t{m} * 1024);
        origin = moved(origin, dirA, -int64_t{m} * 1024);
        const int32_t length = (26 * st.pitchA + 512) / 1024;
        if (firstRegionDottedLine(ctx, origin, dirA, dirB, probesB, length, numerator,
                                  st.modulesAlongA / 2, 1, &st.pitchA, &st.scaleA, &lineA) != 0)
            return -1;
    }
    st.dottedWork[0] = lineB.x;
    st.dottedWork[1] = lineB.y;
    st.dottedWork[2] = lineA.x;
    st.dottedWork[3] = lineA.y;
    // 6. Their intersection is the far corner of the first region.
    FixPoint x{};
    if (fxmtpi00(&x, lineAlong(lineB, dirB), lineAlong(lineA, dirA)) != 0)
        return -1;
    st.dottedWork[4] = x.x;
    st.dottedWork[5] = x.y;
    // 7. The weakest edges on both lines.
    {
        int32_t s = 0;
        const FixPoint midA{static_cast<int32_t>((int64_t{x.x} + lineA.x) / 2),
                            static_cast<int32_t>((int64_t{x.y} + lineA.y) / 2)};
        if (minEdgeStrengthOnLine(ctx, &s, x, midA) == 0)
            st.weakestDottedA = s;
        const FixPoint midB{static_cast<int32_t>((int64_t{x.x} + lineB.x) / 2),
                            static_cast<int32_t>((int64_t{x.y} + lineB.y) / 2)};
        if (minEdgeStrengthOnLine(ctx, &s, x, midB) == 0)
            st.weakestDottedB = s;
    }
    // 8. Modules per region along both lines.
    st.modulesAlongA =
        modulesAlongLine(ctx, moved(x, dirA, st.pitchA),
                         moved(lineA, dirA, -2 * int64_t{st.pitchA}), st.weakestDottedA, 0);
    st.modulesAlongB =
        modulesAlongLine(ctx, moved(x, dirB, st.pitchB),
                         moved(lineB, dirB, -2 * int64_t{st.pitchB}), st.weakestDottedB, 1);
    *lowerCount = std::min(st.modulesAlongA, st.modulesAlongB);
    st.modulesAlongA = st.modulesAlongB = std::max(st.modulesAlongA, st.modulesAlongB);
    // 9. Regions of 10 to 26 modules only.
    const int32_t gate = checkFirstRegionCount(ctx, st.modulesAlongA);
    if (gate != 0)
        return gate;

    // 10. The start corner is crossing (0, 0).
    CrossingRecord &origin = dmCrossing(&grid, 0, 0);
    origin.status = 0;
    origin.cornerCount = 1;
    origin.point = *corner;
    origin.corner[0] = *corner;
    origin.dirA = dirA;
    origin.dirB = dirB;
    origin.pitchA = st.pitchA;
    origin.pitchB = st.pitchB;
    origin.kind = mode == 0 ? 0 : (mode == 2 ? 7 : 5);
    return 0;
}

// The two dotted lines of the first region can count its modules apart:
// at two pixels a module a probe along one of them meets spurious edge
// pairs (a warped 64 at 3 px, tilted 45 degrees: 18 along one, 16 along the
// other). The grid is built with the higher count, which keeps the outer
// ring's predictions beyond the symbol's edge (with the true count the
// shrinking pitch put the last diagonal inside the symbol, and the ring was
// taken for an inner one), and its crossings lie on the boundary lines
// either way. The lower count is the region's when the first ring's
// crossings span the first region by it: the spans from the start crossing
// to (0, 1) and (1, 0), over the median widths of the dotted lines, add up
// nearer twice the lower count than twice the higher. 0 when the counts
// agree or the spans side with the higher.
int32_t lowerCountBySpans(const CrossingGrid &grid, const GridStart &start,
                          const MultiRegionState &st) {
    const int32_t lower = start.lowerCount, higher = st.modulesAlongA;
    if (lower <= 9 || lower >= higher || st.modulesAlongB != higher || start.st.pitchA <= 0 ||
        start.st.pitchB <= 0)
        return 0;
    const FixPoint o = grid.cell[0].point;
    const FixPoint a = grid.cell[1].point, b = grid.cell[DM_CROSSING_SIDE].point;
    // Distances in 1/16 pixel, spans in 1/16 module.
    const int64_t spans = int64_t{fxmtgt04(o.x, o.y, a.x, a.y, 6)} * 1024 / start.st.pitchA +
                          int64_t{fxmtgt04(o.x, o.y, b.x, b.y, 6)} * 1024 / start.st.pitchB;
    const int64_t offLower = spans - 32 * int64_t{lower}, offHigher = spans - 32 * int64_t{higher};
    return std::abs(offLower) < std::abs(offHigher) ? lower : 0;
}

// A grid that stood with the higher count and did not decode, sampled once
// more with the lower count (see lowerCountBySpans). -1, 999 or the
// sampler's result.
int32_t sampleWithLowerCount(DecoderContext *ctx, int32_t lowerCount, int32_t n) {
    if (lowerCount <= 0)
        return -1;
    DmSecondMethodWork &work = ctx->dm.secondWork;
    if (lctd2fdr(work.regions, n, n, lowerCount, lowerCount,
                 reinterpret_cast<const GridCrossing *>(ctx->dm.crossings.cell),
                 (n + 1) * (n + 1)) < 0)
        return -1;
    int mirrored = 0;
    const int32_t r = dsml2ddd(ctx, work.regions, &mirrored, n, n, n * lowerCount, 1);
    return r == kStop || stopped(ctx) ? kStop : r;
}

// One pass of the method from what prepareGrid left in `start` (which it
// fills on the first pass of a start); *reach tells how far it came.
int32_t locateMultiRegionOnce(DecoderContext *ctx, FixPoint *corner, int32_t mode, FixLine *sideA,
                              FixLine *sideB, int32_t numerator, int32_t kindFlags,
                              GridStart *start, DmSampledGrid *sampled, PassReach *reach) {
    *reach = kBeforeGrid;
    MultiRegionState &st = ctx->dm.multi;
    CrossingGrid &grid = ctx->dm.crossings;
    DmSecondMethodWork &work = ctx->dm.secondWork;
    std::memset(work.regions, 0, sizeof work.regions);
    if (start->ready) {
        std::memset(&grid, 0, sizeof grid);
        st = start->st;
        dmCrossing(&grid, 0, 0) = start->origin;
        ctx->linear.moduleEstimate = start->moduleEstimate;
        ctx->toolbox.refEdgeStrength = start->refEdgeStrength;
    } else {
        const int32_t prepared =
            prepareGrid(ctx, corner, mode, sideA, sideB, numerator, &start->lowerCount);
        if (prepared != 0)
            return prepared;
        start->ready = true;
        start->st = st;
        start->origin = dmCrossing(&grid, 0, 0);
        start->moduleEstimate = ctx->linear.moduleEstimate;
        start->refEdgeStrength = ctx->toolbox.refEdgeStrength;
    }

    // 11. The first ring locates the symbol.
    int32_t r = buildCrossingRing(ctx, &st, &grid, 0, kindFlags);
    if (r == kStop)
        return kStop;
    if (r < 0)
        return -1;
    *reach = kFirstRing;
    const int32_t lowerCount = lowerCountBySpans(grid, *start, st);
    DecodeResult &res = ctx->result;
    if (res.status < 3) {
        res.status = StatusFoundDataMatrix;
        if (ctx->settings.callbacks.status != nullptr)
            ctx->settings.callbacks.status(cdnrgt00(ctx));
    }
    const uint32_t limits = ctx->active.activeTimeLimits;
    if (limits > 65535)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);

    // 12. Further rings up to the outer one.
    int32_t n = 6;
    for (int32_t ring = 1; ring <= 5 && st.lastRing == 0; ++ring) {
        r = buildCrossingRing(ctx, &st, &grid, ring, kindFlags);
        if (r == kStop)
            return kStop;
        if (r < 0)
            return -1;
        *reach = kSecondRing;
        if (st.lastRing != 0)
            n = ring + 1;
    }

    // 13-14. The grid's spacing, corner points and orientation.
    if (checkCrossingSpacing(ctx, &grid, n) != 0)
        return -1;
    // On the pass with turned line searches (a dotted-side start whose
    // first passes failed) the start corner is moved onto the dotted side's
    // crossings; on every pass it put the corners of two warped shots that
    // read without it 4-6 px off.
    if ((kindFlags & DM_CROSS_TURNED_LINES) != 0)
        placeStartCornerOnDottedSide(&grid, mode);
    dmAssignCornersAndOrient(&grid, mode, n);

    // 15-16. One quadrilateral per region, sampled and decoded.
    static_assert(sizeof(GridCrossing) == sizeof(CrossingRecord), "crossing layout");
    const int32_t regions =
        lctd2fdr(work.regions, n, n, st.modulesAlongA, st.modulesAlongB,
                 reinterpret_cast<const GridCrossing *>(grid.cell), (n + 1) * (n + 1));
    if (regions < 0)
        return -1;
    int mirrored = 0;
    *reach = kSampled;
    // Kept as built: the sampler refines the region corners in place.
    const int32_t count = n * n;
    if (sameGridSampled(*sampled, ctx, work.regions, count))
        return -1;
    rememberSampledGrid(sampled, ctx, work.regions, count);
    r = dsml2ddd(ctx, work.regions, &mirrored, n, n, n * st.modulesAlongA, 1);
    if (r == kStop || stopped(ctx))
        return kStop;
    if (r < 0 && lowerCount != st.modulesAlongA)
        r = sampleWithLowerCount(ctx, lowerCount, n);
    return r == kStop ? kStop : (r >= 0 ? 0 : -1);
}

} // namespace

int32_t locateMultiRegionDataMatrix(DecoderContext *ctx, FixPoint *corner, int32_t mode,
                                    FixLine *sideA, FixLine *sideB, int32_t numerator) {
    PassReach reach = kBeforeGrid;
    GridStart start{};
    DmSampledGrid &sampled = ctx->dm.secondSampled;
    sampled.regionCount = 0;
    const int32_t r = locateMultiRegionOnce(ctx, corner, mode, sideA, sideB, numerator, 0, &start,
                                            &sampled, &reach);
    if (r != -1)
        return r;
    const PassReach firstReach = reach;
    // A retry starts from what the first pass measured before its rings.
    auto retry = [&](int32_t flags) {
        return locateMultiRegionOnce(ctx, corner, mode, sideA, sideB, numerator, flags, &start,
                                     &sampled, &reach);
    };
    // A grid that stood but did not decode is built once more with the
    // crossings on the finder sides placed from the inner lines' first
    // modules: on strongly curved marks the long line probes put them up to
    // a module along the side, and the regions along it then sample the
    // wrong rows. The last ring's crossings on the far solid side of a
    // bottom-right start are then centred on that side as well.
    if (firstReach == kSampled) {
        const int32_t again = retry(DM_CROSS_NEAR_FINDER);
        if (again != -1)
            return again;
    }
    // From a dotted side a grid that did not stand is built once more with
    // the first step's pitch taken over the 23 modules (of a 24-module
    // region) it spans: counted over the whole region the pitch comes out
    // 4 % short, and where the module width also grows from region to
    // region (a curved mark) the next boundaries are predicted beyond the
    // line searches' reach, which then take a line of data modules for them.
    // Built this way first, the grid lost a warped 96 that reads with the
    // whole-region count, so it is a retry, and only after a first pass
    // whose second ring stood: a first pass that failed before its first
    // ring stood would fail alike (the searches up to there use no measured
    // crossing), and of 88 retries after a first pass that stood its first
    // ring only (144 warped shots and the rate table) none read; on the
    // warped 96 frame they took 4 % of the instructions.
    if (mode == 3 || firstReach != kSecondRing)
        return -1;
    const int32_t dotted = retry(DM_GRID_DOTTED_START_STEP);
    if (dotted != -1)
        return dotted;
    // Where inner crossings were filled in from their neighbours, the
    // directions taken over from them are off by a few degrees, and the
    // straight line probes of the next ring drift off the boundary lines
    // onto light modules: lines missed so are searched again turned. Only
    // after a first pass whose second ring stood: after any that stood its
    // first ring it read six more of 144 warped shots, but the warped 96
    // frame (28 dotted-side starts that fail) took 27 % more instructions;
    // so it takes 3.5 % more.
    return retry(DM_CROSS_TURNED_LINES);
}

namespace {

// The pixels of the 16 x 16 square around a point, weighted by place.
int32_t checksumAround(const ImageDesc &im, FixPoint p) {
    const int32_t cx = p.x >> 10, cy = p.y >> 10;
    uint32_t sum = 0;
    for (int32_t y = cy - 8; y < cy + 8; ++y) {
        for (int32_t x = cx - 8; x < cx + 8; ++x) {
            if (im.pixels == nullptr || x < 0 || y < 0 || x >= im.width || y >= im.height)
                continue;
            const uint8_t v = im.pixels[static_cast<intptr_t>(y) * im.lineDelta + x];
            sum = sum * 31u + v;
        }
    }
    return static_cast<int32_t>(sum);
}

DmSecondStart startOf(const DecoderContext *ctx, const SecondMethodArgs &args) {
    DmSecondStart k;
    std::memset(&k, 0, sizeof k);
    const ImageDesc &im = ctx->settings.image;
    k.pixels = reinterpret_cast<uintptr_t>(im.pixels);
    k.width = im.width;
    k.height = im.height;
    k.moduleTenths = ctx->linear.moduleTenths;
    k.polarity = dmContextPolarity(ctx);
    // From an L corner (both sides solid) the method reads the reference
    // edge strength only after its timing-side checks have measured it
    // anew, so the strength left by earlier work does not make a start new.
    k.refEdgeStrength = args.mode == 3 ? 0 : ctx->toolbox.refEdgeStrength;
    k.checksum = checksumAround(im, args.corner);
    k.firstSide = args.firstSide;
    k.secondSide = args.secondSide->line;
    k.strength[0] = args.secondSide->strength[0];
    k.strength[1] = args.secondSide->strength[1];
    k.corner = args.corner;
    k.sign = args.sign;
    k.mode = args.mode;
    return k;
}

const DmSecondFailure *failedBefore(const DecoderContext *ctx, const DmSecondStart &k) {
    const DataMatrixState &dm = ctx->dm;
    for (int32_t i = 0; i < dm.secondFailedCount && i < DM_SECOND_FAILED_STARTS; ++i) {
        const DmSecondStart &failed = dm.secondFailed[i].start;
        if (std::memcmp(&failed, &k, sizeof k) == 0)
            return &dm.secondFailed[i];
    }
    return nullptr;
}

void rememberFailure(DecoderContext *ctx, const DmSecondStart &k) {
    DataMatrixState &dm = ctx->dm;
    const int32_t at = dm.secondFailedCount < DM_SECOND_FAILED_STARTS
                           ? dm.secondFailedCount++
                           : dm.secondFailedNext++ % DM_SECOND_FAILED_STARTS;
    dm.secondFailed[at].start = k;
    dm.secondFailed[at].moduleEstimate = ctx->linear.moduleEstimate;
}

} // namespace

int32_t lctd2dfc(DecoderContext *ctx, SecondMethodArgs args) {
    if (ctx == nullptr || args.secondSide == nullptr)
        return -1;
    // The same start fails the same way: a start that failed in this
    // decode is not followed again, and leaves the locator the module
    // estimate its failure left (and, as every failing start does, the
    // reference edge strength as it found it).
    const DmSecondStart start = startOf(ctx, args);
    if (const DmSecondFailure *f = failedBefore(ctx, start)) {
        ctx->linear.moduleEstimate = f->moduleEstimate;
        return -1;
    }
    const uint32_t t0 = rtc_now_ms();
    ctx->result.symbolTime = static_cast<int32_t>(t0 - ctx->time.decodeStartMs);
    // The sides are worked on in copies: a later hand-over from the same end
    // starts from the side records as the first locator traced them.
    FixLine first = args.firstSide;
    FixLine second = args.secondSide->line;
    FixLine *sideA = nullptr, *sideB = nullptr;
    if (args.mode == 0 || (args.mode == 3 && args.sign == 1)) {
        sideA = &first;
        sideB = &second;
    } else if (args.mode == 2 || (args.mode == 3 && args.sign == -1)) {
        first.dirX = -first.dirX;
        first.dirY = -first.dirY;
        sideA = &second;
        sideB = &first;
    } else {
        return -1;
    }
    int32_t numerator = std::min(args.secondSide->strength[0], args.secondSide->strength[1]);
    if (numerator == 0)
        numerator = 8;
    FixPoint corner = args.corner;
    // Every measurement of the method overwrites the reference edge
    // strength, down to 0 where a timing side met no edge. A start that
    // fails leaves it as it found it: the first locator's probes and its
    // later hand-overs (the dotted-side centring takes its threshold from
    // it) then never depend on where an earlier failing start happened to
    // stop.
    const int32_t entryStrength = ctx->toolbox.refEdgeStrength;
    const int32_t r = locateMultiRegionDataMatrix(ctx, &corner, args.mode, sideA, sideB, numerator);
    ctx->result.decodeTime = static_cast<int32_t>(rtc_now_ms() - t0);
    if (r == -1) {
        ctx->toolbox.refEdgeStrength = entryStrength;
        rememberFailure(ctx, start);
    }
    return r;
}
