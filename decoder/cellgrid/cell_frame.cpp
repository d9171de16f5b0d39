// Cell-frame tracing: each traced cell of a Trelmark or Grid Matrix grid
// has a dark frame whose four sides are edges against the light frames of
// its checkerboard neighbours. From a seed segment along the cell's first
// side the side is found with two probes and walked to its ends; the top
// and bottom sides are traced from those ends and the opposite side from
// beyond the cell. The sides are checked against the frames already found,
// failing ones are taken from the neighbours, and the corners are the
// intersections of the sides.
#include <cstdlib>

#include "cellgrid/cell_geometry.h"
#include "cellgrid/cellgrid.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/work_image.h"

namespace {

// Modules per cell side and the limits of the tracer, in modules.
struct CellLimits {
    int32_t cell;                 // modules per cell side
    int32_t firstMin, firstMax;   // first side
    int32_t walkedMin, walkedMax; // walked side
    int32_t sideMin, sideMax;     // finished frame
};

CellLimits limitsOf(int32_t selector) {
    if (selector == kCellGridTrelmark)
        return CellLimits{10, 6, 20, 5, 18, 5, 20};
    return CellLimits{6, 3, 12, 3, 10, 3, 12};
}

// Least strength of the tracer's edges.
int32_t edgeThreshold(const DecoderContext *ctx) {
    const int32_t s = ctx->cellGrid.edgeStrength / 3;
    return s < 4 ? 4 : s;
}

UnitVector probeDirection(const EdgeProbe *p) {
    return UnitVector{p->stepX, p->stepY};
}

// The slopes of two lines compared as the difference of their absolute
// values (Q10); a line of the other orientation is turned into the first
// one's first.
int32_t slopeDifference(const FixLine &a, const FixLine &b) {
    int64_t sa = a.slope, sb = b.slope;
    if (a.orientation != b.orientation)
        sb = sb == 0 ? int64_t{1} << 30 : (int64_t{1} << 20) / sb;
    sa = sa < 0 ? -sa : sa;
    sb = sb < 0 ? -sb : sb;
    const int64_t d = sa > sb ? sa - sb : sb - sa;
    return d > (int64_t{1} << 30) ? (1 << 30) : static_cast<int32_t>(d);
}

bool meet(FixPoint *out, const FixLine &a, const FixLine &b) {
    return fxmtpi00(out, a, b) == 0;
}

// The first-side probe from a seed point: `back` modules (in halves)
// before it along the probe's direction, 4 modules long; the point of its
// first edge.
int32_t probeSeed(DecoderContext *ctx, FixPoint *out, EdgeProbe *probe, FixPoint seed,
                  int32_t backHalves, int32_t *position) {
    const UnitVector d = probeDirection(probe);
    const FixPoint start = cellMove(seed, d, -cellModules(ctx, backHalves, 2));
    cellAimProbe(ctx, probe, start, d, UnitVector{-d.y, d.x}, cellModuleSamples(ctx, 4, 1, 6), 0,
                 edgeThreshold(ctx));
    const int32_t r = poeeEg01(ctx, probe, 0, 1);
    if (r < 0)
        return r;
    *position = ctx->toolbox.slots[0].edges[0];
    *out = cellProbePoint(probe, *position);
    return 0;
}

// The side line fitted through the walked edge points of the buffer (the
// points further than half a module off a first fit left out), its
// direction along `along`. false when too few points fit.
bool fitWalkedSide(DecoderContext *ctx, FixLine *line, UnitVector along) {
    BorderTrack &t = ctx->toolbox.borderTrack;
    int32_t n = t.trackCount;
    if (n < 3)
        return false;
    static_assert(kBorderTrackPoints == 256);
    int32_t xs[kBorderTrackPoints], ys[kBorderTrackPoints];
    for (int32_t i = 0; i < n; ++i) {
        xs[i] = t.trackX[i];
        ys[i] = t.trackY[i];
    }
    FixLine first{};
    if (fxmtln01(&first, xs, ys, n, 0) < 0)
        return false;
    const int64_t tolerance = cellModules(ctx, 1, 2);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Distance off the line along its minor axis, scaled to the normal.
        const int64_t major = first.orientation == 1 ? t.trackX[i] : t.trackY[i];
        const int64_t minor = first.orientation == 1 ? t.trackY[i] : t.trackX[i];
        const int64_t off = minor - (first.intercept + major * first.slope / 1024);
        const int64_t cosine = first.orientation == 1 ? first.dirX : first.dirY;
        const int64_t normal = off * (cosine < 0 ? -cosine : cosine) / 1024;
        if (normal <= tolerance && normal >= -tolerance) {
            xs[kept] = t.trackX[i];
            ys[kept] = t.trackY[i];
            ++kept;
        }
    }
    if (kept < 3 || fxmtln01(line, xs, ys, kept, 0) < 0)
        return false;
    cellDirect(line, along);
    return true;
}

// p projected onto the line.
FixPoint project(FixPoint p, const FixLine &l) {
    FixLine across{};
    // The perpendicular through p: its direction is the line's turned.
    const FixPoint q{static_cast<int32_t>(p.x - l.dirY), static_cast<int32_t>(p.y + l.dirX)};
    if (!cellLine(&across, p, q))
        return p;
    FixPoint out{};
    return meet(&out, l, across) ? out : p;
}

} // namespace

int32_t walkFrameEdge(DecoderContext *ctx, FixPoint *end, FixPoint start, UnitVector step,
                      EdgeProbe *probe, int32_t *strength) {
    BorderTrack &buf = ctx->toolbox.borderTrack;
    // The context's module size is in whole pixels during the walk.
    const int32_t module = ctx->linear.moduleEstimate > 0 ? ctx->linear.moduleEstimate : 1;
    const UnitVector across = probeDirection(probe);
    // The probe starts half a module before the side and one sample more:
    // the first sample of a probe has no slope of its own, and a probe along
    // an axis starts on a whole pixel, so that an edge half a module in at
    // 2 pixels a module would fall on it.
    const int64_t quarter = int64_t{module} * 256, half = int64_t{module} * 512 + 1024;
    const int32_t length = (2 * module < 5 ? 5 : 2 * module) + 1;
    const int32_t window = 10 * module + 10; // the edge within a module of the start
    const int32_t threshold = edgeThreshold(ctx);
    FixPoint cur = start;
    int32_t walked = 0;
    int64_t sum = 0;
    // Probes across the edge at `at`; the edge point found there.
    auto probeAt = [&](FixPoint at, int32_t halfWidth, FixPoint *point) {
        const FixPoint s = cellMove(at, across, -half);
        cellAimProbe(ctx, probe, s, across, step, length, halfWidth, threshold);
        int32_t r = poeeEg01(ctx, probe, 0, 8);
        if (r == kProbeOutside) {
            probe->length = length - module / 2 < 3 ? 3 : length - module / 2;
            r = poeeEg01(ctx, probe, 0, 8);
        }
        if (r < 0)
            return false;
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
        for (int32_t e = 0; e <= slot.count; ++e)
            if (slot.edges[e] >= 0 && slot.edges[e] <= window) {
                *point = cellProbePoint(probe, slot.edges[e]);
                return true;
            }
        return false;
    };
    const int32_t band = module / 4;
    for (;;) {
        FixPoint p{};
        if (!probeAt(cellMove(cur, step, quarter), band, &p))
            break;
        if (buf.trackCount >= kBorderTrackPoints) {
            *end = cur;
            *strength = walked > 0 ? static_cast<int32_t>(sum / walked) : 0;
            return kBorderTrackPoints;
        }
        buf.trackX[buf.trackCount] = p.x;
        buf.trackY[buf.trackCount] = p.y;
        ++buf.trackCount;
        sum += probe->edgeStrength[0];
        ++walked;
        cur = p;
    }
    // Creep on pixel by pixel with a single-line probe.
    for (int32_t k = 0; k < module; ++k) {
        FixPoint p{};
        if (!probeAt(cellMove(cur, step, 1024), 0, &p))
            break;
        cur = p;
    }
    *end = cur;
    *strength = walked > 0 ? static_cast<int32_t>(sum / walked) : 0;
    return walked;
}

int32_t traceFrameSideEnds(DecoderContext *ctx, FixPoint ends[2], FixPoint first, FixPoint second,
                           EdgeProbe *probe, int32_t selector) {
    const CellLimits lim = limitsOf(selector);
    const int32_t m = ctx->linear.moduleEstimate;
    int32_t whole = (m + 5) / 10;
    if (m < 20 && whole < 2)
        whole = 2;
    if (whole < 1)
        whole = 1;
    const UnitVector dir = cellUnit(first, second);
    if (dir.x == 0 && dir.y == 0)
        return -3;
    ctx->linear.moduleEstimate = whole;
    ctx->toolbox.borderTrack.trackCount = 0;
    int32_t s0 = 0, s1 = 0;
    FixPoint back{}, fwd{};
    const int32_t n0 = walkFrameEdge(ctx, &back, first, cellNegate(dir), probe, &s0);
    const int32_t n1 =
        n0 == kBorderTrackPoints ? 0 : walkFrameEdge(ctx, &fwd, second, dir, probe, &s1);
    ctx->linear.moduleEstimate = m;
    if (n0 == kBorderTrackPoints || n1 == kBorderTrackPoints || (n0 == 0 && n1 == 0))
        return -3;
    ends[0] = back;
    ends[1] = fwd;
    const int64_t length = cellDistance(back, fwd);
    if (length <= cellModules(ctx, lim.walkedMax))
        return length < cellModules(ctx, lim.walkedMin) ? -5 : 0;
    // Longer than a side: straight on past the cell, or round a corner.
    UnitVector h0 = cellUnit(back, first), h1 = cellUnit(second, fwd);
    if (cellDistance(back, first) < cellModules(ctx, 1))
        h0 = dir;
    if (cellDistance(second, fwd) < cellModules(ctx, 1))
        h1 = dir;
    if (std::abs(h0.x - h1.x) + std::abs(h0.y - h1.y) < 221)
        return -6;
    // The frame's dark ring ends at the corner: two probes along the side,
    // inside the ring and a module in from the middle of the walk, find
    // where it ends at each end.
    const UnitVector into = probeDirection(probe);
    FixPoint found[2] = {back, fwd};
    for (int32_t e = 0; e < 2; ++e) {
        const FixPoint from = e == 0 ? first : second;
        const UnitVector out = e == 0 ? cellNegate(dir) : dir;
        const int64_t reach = cellDistance(from, e == 0 ? back : fwd) + cellModules(ctx, 1);
        int64_t sum = 0;
        int32_t got = 0;
        for (int32_t k = 0; k < 2; ++k) {
            const FixPoint inside = cellMove(cellMove(from, into, cellModules(ctx, 3 + 4 * k, 10)),
                                             out, -cellModules(ctx, 1));
            cellAimProbe(ctx, probe, inside, out, into,
                         static_cast<int32_t>((reach + cellModules(ctx, 1)) / 1024) + 2, 0,
                         edgeThreshold(ctx));
            // Leaving the dark ring is a rise: the first edge after a fall
            // or, with none before it, the first edge found.
            probe->polaritySign = -cellPolarity(ctx);
            if (poeeEg01(ctx, probe, 0, 1) >= 0) {
                sum += ctx->toolbox.slots[0].edges[0];
                ++got;
            }
        }
        probe->stepX = into.x;
        probe->stepY = into.y;
        if (got > 0) {
            const FixPoint start = cellMove(from, out, -cellModules(ctx, 1));
            found[e] = cellMove(start, out, sum / got * 1024 / 10);
        }
    }
    ends[0] = found[0];
    ends[1] = found[1];
    const int64_t rebuilt = cellDistance(found[0], found[1]);
    const int64_t raised = rebuilt * 10 / 1024 / lim.cell;
    if (raised > m)
        ctx->linear.moduleEstimate = static_cast<int32_t>(raised);
    return 2;
}

int32_t findFirstSide(DecoderContext *ctx, CellSide *side, FixLine *line, const FixPoint seed[2],
                      EdgeProbe *probe, int32_t mode, int32_t selector, const FixPoint *known) {
    (void)mode;
    const CellLimits lim = limitsOf(selector);
    const UnitVector into = probeDirection(probe);
    FixPoint p[2];
    int32_t at[2];
    for (int32_t i = 0; i < 2; ++i)
        if (probeSeed(ctx, &p[i], probe, seed[i], 2, &at[i]) != 0)
            return -2;
    if (cellDistance(p[0], p[1]) < cellModules(ctx, 1))
        return -5;
    if (std::abs(at[0] - at[1]) > 40) {
        // The nearer edge may lie before the side: probe it again from the
        // seed point itself.
        const int32_t i = at[0] < at[1] ? 0 : 1;
        if (probeSeed(ctx, &p[i], probe, seed[i], 0, &at[i]) != 0)
            return -2;
    }
    FixPoint ends[2];
    int32_t r = traceFrameSideEnds(ctx, ends, p[0], p[1], probe, selector);
    if (r == -6) {
        for (int32_t i = 0; i < 2; ++i)
            if (probeSeed(ctx, &p[i], probe, seed[i], 1, &at[i]) != 0)
                return -2;
        r = traceFrameSideEnds(ctx, ends, p[0], p[1], probe, selector);
    }
    const UnitVector along = cellUnit(seed[0], seed[1]);
    bool fitted = false;
    if ((r == -3 || r == -5) && known != nullptr) {
        // Frames are known around it: the predicted segment stands.
        ends[0] = known[0];
        ends[1] = known[1];
        if (!cellLine(line, ends[0], ends[1]))
            return -5;
        r = 0;
    } else if (r < 0) {
        return r;
    } else {
        probe->stepX = into.x;
        probe->stepY = into.y;
        fitted = fitWalkedSide(ctx, line, along);
        if (!fitted && !cellLine(line, ends[0], ends[1]))
            return -5;
    }
    cellDirect(line, along);
    if (fitted) {
        ends[0] = project(ends[0], *line);
        ends[1] = project(ends[1], *line);
    }
    // The ends in the segment's order.
    if (int64_t{ends[1].x - ends[0].x} * along.x + int64_t{ends[1].y - ends[0].y} * along.y < 0) {
        const FixPoint t = ends[0];
        ends[0] = ends[1];
        ends[1] = t;
    }
    const int64_t length = cellDistance(ends[0], ends[1]);
    if (length < cellModules(ctx, lim.firstMin))
        return -5;
    if (length > cellModules(ctx, lim.firstMax))
        return -6;
    side->ends[0] = ends[0];
    side->ends[1] = ends[1];
    side->line = *line;
    side->along = cellLineDirection(*line);
    side->into = into;
    side->strength = 0;
    return 0;
}

int32_t probeEdgeNear(DecoderContext *ctx, FixPoint *out, EdgeProbe *probe, FixPoint base,
                      int32_t offset) {
    const UnitVector d = probeDirection(probe);
    const UnitVector across{probe->normalX, probe->normalY};
    const FixPoint centre = cellMove(base, across, offset);
    const FixPoint start = cellMove(centre, d, -int64_t{probe->length} * 512);
    probe->startX = start.x;
    probe->startY = start.y;
    const int32_t r = poeeEg01(ctx, probe, 0, 1);
    if (r < 0)
        return r;
    // The falling edge nearest the middle (the mode's edges alternate from
    // a fall).
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int32_t middle = probe->length * 5;
    int32_t best = -1;
    for (int32_t e = 0; e <= slot.count; e += 2)
        if (best < 0 || std::abs(slot.edges[e] - middle) < std::abs(slot.edges[best] - middle))
            best = e;
    *out = cellProbePoint(probe, slot.edges[best]);
    return 0;
}

int32_t traceSideLine(DecoderContext *ctx, FixLine *side, EdgeProbe *probe, FixPoint start,
                      int32_t offset, int32_t strengths[2]) {
    FixPoint first{}, second{};
    int32_t r = probeEdgeNear(ctx, &first, probe, start, offset);
    if (r != 0) {
        // Half a band nearer the start, then a quarter of the probe back.
        const int32_t band = (2 * probe->halfWidth + 1) * 512;
        r = probeEdgeNear(ctx, &first, probe, start, offset - band);
        if (r != 0) {
            const FixPoint back =
                cellMove(start, probeDirection(probe), -int64_t{probe->length} * 256);
            r = probeEdgeNear(ctx, &first, probe, back, offset);
        }
        if (r != 0)
            return r == kProbeOutside ? -3 : -2;
    }
    strengths[0] = probe->edgeStrength[0];
    if (probeEdgeNear(ctx, &second, probe, first, offset) != 0)
        return -1;
    strengths[1] = probe->edgeStrength[0];
    return cellLine(side, first, second) ? 0 : -1;
}

int32_t findOppositeSide(DecoderContext *ctx, FixLine *side, EdgeProbe *probe,
                         const CellSide &first, int32_t fromBottom, int32_t secondTry,
                         int32_t selector) {
    (void)selector;
    const int64_t expected = cellDistance(first.ends[0], first.ends[1]);
    const UnitVector back = cellNegate(first.into);
    const UnitVector along = fromBottom != 0 ? cellNegate(first.along) : first.along;
    const FixPoint end = first.ends[fromBottom != 0 ? 1 : 0];
    const int64_t outside = expected + cellModules(ctx, 3, 2);
    FixPoint start = cellMove(cellMove(end, first.into, outside), along, cellModules(ctx, 3, 2));
    const int32_t length = cellModuleSamples(ctx, 4, 1, 6);
    cellAimProbe(ctx, probe, start, back, along, length, 0, edgeThreshold(ctx));
    int32_t r = poeeEg01(ctx, probe, 0, 1);
    if (r == kProbeOutside) {
        start = cellMove(start, first.into, -expected / 2);
        cellAimProbe(ctx, probe, start, back, along, length, 0, edgeThreshold(ctx));
        r = poeeEg01(ctx, probe, 0, 1);
    }
    if (r < 0) {
        const FixPoint further = cellMove(start, first.into, cellModules(ctx, 1, 2));
        cellAimProbe(ctx, probe, further, back, along, length, 0, edgeThreshold(ctx));
        r = poeeEg01(ctx, probe, 0, 1);
        if (r < 0) {
            const FixPoint nearer = cellMove(start, first.into, -cellModules(ctx, 1));
            cellAimProbe(ctx, probe, nearer, back, along, length, 0, edgeThreshold(ctx));
            r = poeeEg01(ctx, probe, 0, 1);
        }
        if (r < 0)
            return -1;
    }
    // The probe's falling edges in order; keep them, the side-line probes
    // reuse the slot.
    int32_t edges[16];
    int32_t count = 0;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    for (int32_t e = 0; e <= slot.count && count < 16; e += 2)
        edges[count++] = slot.edges[e];
    const EdgeProbe aimed = *probe;
    const int64_t offset = (expected - cellModules(ctx, 3)) / 2;
    for (int32_t k = 0; k < count; ++k) {
        if (secondTry != 0 && int64_t{edges[k]} * 1024 / 10 > cellModules(ctx, 9, 4))
            return -1;
        const FixPoint at = cellProbePoint(&aimed, edges[k]);
        EdgeProbe line = aimed;
        line.length = cellModuleSamples(ctx, 3, 1, 5);
        line.normalX = along.x;
        line.normalY = along.y;
        int32_t strengths[2];
        if (traceSideLine(ctx, side, &line, at,
                          static_cast<int32_t>(offset > 0 ? offset : cellModules(ctx, 1)),
                          strengths) == 0) {
            *probe = line;
            return 0;
        }
    }
    return -1;
}

namespace {

// The frames around the new one.
struct Neighbours {
    int32_t previous;  // the frame before it in its row, -1 none
    int32_t aboveLeft; // diagonally above, -1 none
    int32_t aboveRight;
    int32_t twoUp; // the frame two rows up in column 0, -1 none
};

Neighbours neighboursOf(const DecoderContext *ctx, const CellFrame *frames, int32_t index,
                        int32_t row, int32_t column) {
    Neighbours n{-1, frames[index].aboveLeft, frames[index].aboveRight, -1};
    if (column > 1)
        n.previous = index - 1;
    if (column == 0 && row >= 2) {
        // From the grid search's row table: the links of frames turned
        // top-down no longer point up.
        const CellGridRow &up = ctx->cellGrid.rows[row - 2];
        if (up.firstColumn == 0 && up.frames > 0)
            n.twoUp = up.firstIndex;
    }
    return n;
}

int64_t leftLength(const CellFrame &f) {
    return cellDistance(f.topLeft, f.bottomLeft);
}

// The sides of the frame being traced: left, top, right, bottom.
enum { kLeft, kTop, kRight, kBottom };

struct Sides {
    FixLine line[4];
    bool traced[4];
};

bool cornersOf(const Sides &s, FixPoint c[4]) {
    return meet(&c[0], s.line[kLeft], s.line[kTop]) && meet(&c[1], s.line[kTop], s.line[kRight]) &&
           meet(&c[2], s.line[kRight], s.line[kBottom]) &&
           meet(&c[3], s.line[kBottom], s.line[kLeft]);
}

// Traces the other three sides of a frame from its first side: the top
// and bottom sides from the first side's ends, the opposite side from
// beyond the cell.
void traceOtherSides(DecoderContext *ctx, Sides *s, const CellSide &first, int32_t firstIndex,
                     EdgeProbe *probe, int32_t secondTry, int32_t selector) {
    const int32_t oppositeIndex = firstIndex == kLeft ? kRight : kLeft;
    s->line[firstIndex] = first.line;
    const int64_t length = cellDistance(first.ends[0], first.ends[1]);
    const int32_t offset = static_cast<int32_t>(length / 3);
    int32_t strengths[2];
    for (int32_t e = 0; e < 2; ++e) {
        const UnitVector d = e == 0 ? first.along : cellNegate(first.along);
        cellAimProbe(ctx, probe, first.ends[e], d, first.into, cellModuleSamples(ctx, 3, 1, 5), 0,
                     edgeThreshold(ctx));
        const int32_t k = e == 0 ? kTop : kBottom;
        s->traced[k] =
            traceSideLine(ctx, &s->line[k], probe, first.ends[e], offset, strengths) == 0;
    }
    s->traced[oppositeIndex] =
        findOppositeSide(ctx, &s->line[oppositeIndex], probe, first, 0, secondTry, selector) == 0 ||
        findOppositeSide(ctx, &s->line[oppositeIndex], probe, first, 1, secondTry, selector) == 0;
}

} // namespace

int32_t lctgfc00(DecoderContext *ctx, FixPoint cornersOut[4], const FixPoint predicted[4],
                 const FixPoint seed[2], EdgeProbe *probe, CellFrame *frames, int32_t row,
                 int32_t column, int32_t *frameCount, int32_t index, int32_t mode,
                 int32_t selector) {
    const CellLimits lim = limitsOf(selector);
    const bool firstFrame = *frameCount == 0;
    if (firstFrame)
        frames[index].aboveLeft = frames[index].aboveRight = -1;
    FixPoint s[2] = {seed[0], seed[1]};
    if (!firstFrame) {
        s[0] = cellBetween(seed[0], seed[1], 1, 3);
        s[1] = cellBetween(seed[0], seed[1], 2, 3);
    } else if (mode == kCellTraceUpward) {
        s[0] = seed[1];
        s[1] = seed[0];
    }
    // The frame's own orientation: down along the segment, the row turned
    // a quarter from it by the mode.
    const UnitVector down = cellUnit(s[0], s[1]);
    if (down.x == 0 && down.y == 0)
        return firstFrame ? kCellFrameNoFirstSide : -1;
    const UnitVector right =
        mode == kCellTraceUpward ? UnitVector{-down.y, down.x} : UnitVector{down.y, -down.x};
    CellSide first{};
    FixLine firstLine{};
    int32_t firstIndex = kLeft;
    probe->stepX = right.x;
    probe->stepY = right.y;
    const FixPoint *known = nullptr;
    FixPoint knownLeft[2], knownRight[2];
    if (!firstFrame && predicted != nullptr) {
        knownLeft[0] = predicted[0];
        knownLeft[1] = predicted[3];
        knownRight[0] = predicted[1];
        knownRight[1] = predicted[2];
        known = knownLeft;
    }
    int32_t r = findFirstSide(ctx, &first, &firstLine, s, probe, mode, selector, known);
    bool secondTry = false;
    if (r == -6)
        return -1;
    if (r != 0) {
        // Once more with the probe reversed: for the first frame from a
        // seed moved back, otherwise from the predicted far side.
        secondTry = true;
        firstIndex = kRight;
        if (firstFrame || predicted == nullptr) {
            const int64_t back = cellModules(ctx, 10);
            s[0] = cellMove(s[0], right, -back);
            s[1] = cellMove(s[1], right, -back);
        } else {
            s[0] = cellBetween(predicted[1], predicted[2], 1, 3);
            s[1] = cellBetween(predicted[1], predicted[2], 2, 3);
            known = knownRight;
        }
        probe->stepX = -right.x;
        probe->stepY = -right.y;
        r = findFirstSide(ctx, &first, &firstLine, s, probe, mode, selector, known);
        if (r != 0)
            return firstFrame ? kCellFrameNoFirstSide : -1;
    }
    const Neighbours nb = neighboursOf(ctx, frames, index, row, column);
    Sides sides{};
    traceOtherSides(ctx, &sides, first, firstIndex, probe, secondTry ? 1 : 0, selector);
    sides.traced[firstIndex] = true;
    // A first side much shorter than the frames around it counts as not
    // traced.
    {
        const int32_t ref = nb.aboveLeft >= 0 ? nb.aboveLeft : nb.aboveRight;
        const int64_t length = cellDistance(first.ends[0], first.ends[1]);
        const int64_t least =
            ref >= 0 ? 2 * 8 * leftLength(frames[ref]) / 10 : 2 * cellModules(ctx, 6);
        if (3 * length < least)
            sides.traced[firstIndex] = false;
    }
    for (int32_t k = 0; k < 4; ++k) {
        const UnitVector d = (k == kLeft || k == kRight) ? down : right;
        if (sides.traced[k])
            cellDirect(&sides.line[k], d);
    }
    // The sides checked against the frames around it.
    auto fails = [&](int32_t k, const FixLine *against, int32_t tolerance) {
        return against != nullptr && slopeDifference(sides.line[k], *against) > tolerance;
    };
    if (sides.traced[kLeft]) {
        const FixLine *against = nullptr;
        if (column > 1 && nb.previous >= 0)
            against = &frames[nb.previous].right;
        else if (column == 1 && row > 0 && nb.aboveLeft >= 0)
            against = &frames[nb.aboveLeft].right;
        else if (column == 0 && nb.twoUp >= 0)
            against = &frames[nb.twoUp].left;
        if (fails(kLeft, against, 140))
            sides.traced[kLeft] = false;
    }
    if (sides.traced[kTop]) {
        const int32_t above = nb.aboveLeft >= 0 ? nb.aboveLeft : nb.aboveRight;
        if (fails(kTop, above >= 0 ? &frames[above].bottom : nullptr, 120))
            sides.traced[kTop] = false;
    }
    if (sides.traced[kBottom] && sides.traced[kTop] &&
        slopeDifference(sides.line[kBottom], sides.line[kTop]) > 200) {
        bool passes = false;
        if (column > 1 && nb.previous >= 0 &&
            slopeDifference(sides.line[kBottom], frames[nb.previous].bottom) <= 100) {
            FixPoint corner{}, other{};
            if (meet(&corner, sides.line[kBottom], sides.line[kLeft]) &&
                meet(&other, frames[nb.previous].bottom, sides.line[kLeft]))
                passes = cellDistance(corner, other) < 7 * 1024;
        }
        if (!passes)
            sides.traced[kBottom] = false;
    }
    if (sides.traced[kRight] &&
        fails(kRight, nb.aboveRight >= 0 ? &frames[nb.aboveRight].left : nullptr, 120))
        sides.traced[kRight] = false;
    // Sides that failed or were not traced from the collinear sides of the
    // neighbours.
    int32_t kind = 0;
    Sides traced = sides;
    for (int32_t k = 0; k < 4; ++k) {
        if (sides.traced[k])
            continue;
        const FixLine *from = nullptr;
        switch (k) {
        case kLeft:
            if (nb.aboveLeft >= 0)
                from = &frames[nb.aboveLeft].right;
            else if (nb.twoUp >= 0)
                from = &frames[nb.twoUp].left;
            break;
        case kTop:
            if (row == 0 && nb.previous >= 0)
                from = &frames[nb.previous].top;
            else if (nb.aboveLeft >= 0)
                from = &frames[nb.aboveLeft].bottom;
            else if (nb.aboveRight >= 0)
                from = &frames[nb.aboveRight].bottom;
            break;
        case kRight:
            if (nb.aboveRight >= 0)
                from = &frames[nb.aboveRight].left;
            break;
        default:
            if (nb.previous >= 0)
                from = &frames[nb.previous].bottom;
            break;
        }
        if (from == nullptr)
            return firstFrame ? kCellFrameNoFirstSide : -1;
        sides.line[k] = *from;
        ++kind;
    }
    FixPoint c[4];
    if (!cornersOf(sides, c))
        return -1;
    // Size check against the reference width; a frame that fails takes its
    // far side from the frame above-right.
    {
        int64_t reference = cellModules(ctx, lim.cell);
        if (nb.aboveLeft >= 0)
            reference =
                cellDistance(frames[nb.aboveLeft].bottomLeft, frames[nb.aboveLeft].bottomRight);
        else if (nb.previous >= 0)
            reference =
                cellDistance(frames[nb.previous].bottomLeft, frames[nb.previous].bottomRight);
        const int64_t top = cellDistance(c[0], c[1]), bottom = cellDistance(c[3], c[2]);
        const int64_t diff = top > bottom ? top - bottom : bottom - top;
        const int64_t off = top > reference ? top - reference : reference - top;
        const bool sized = diff <= cellModules(ctx, 2) && off <= cellModules(ctx, 3) &&
                           3 * top >= 2 * reference && 3 * bottom >= 2 * reference;
        if (!sized) {
            const int32_t far = firstIndex == kLeft ? kRight : kLeft;
            const FixLine *from = nullptr;
            if (far == kRight && nb.aboveRight >= 0)
                from = &frames[nb.aboveRight].left;
            else if (far == kLeft && nb.aboveLeft >= 0)
                from = &frames[nb.aboveLeft].right;
            if (from == nullptr || !sides.traced[far])
                return -1;
            sides.line[far] = *from;
            sides.traced[far] = false;
            ++kind;
            if (!cornersOf(sides, c))
                return -1;
        }
    }
    // A corner taken from a neighbour stays near the traced one.
    {
        FixPoint t[4];
        if (kind > 0 && cornersOf(traced, t))
            for (int32_t k = 0; k < 4; ++k)
                if (cellDistance(t[k], c[k]) > cellModules(ctx, 4))
                    return -1;
    }
    // Size limits.
    const int64_t least = cellModules(ctx, lim.sideMin), most = cellModules(ctx, lim.sideMax);
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t l = cellDistance(c[k], c[(k + 1) & 3]);
        if (l < least || l > most)
            return kCellFrameOutsideLimits;
    }
    if (cellDistance(c[0], c[2]) < least || cellDistance(c[1], c[3]) < least)
        return kCellFrameOutsideLimits;
    // Corners off the image onto its margin.
    const ImageView img = tbxCurrentImage(ctx);
    for (int32_t k = 0; k < 4; ++k) {
        int32_t x = (c[k].x + 512) >> 10, y = (c[k].y + 512) >> 10;
        if (x < 1)
            c[k].x = 1024;
        else if (x >= img.width - 1)
            c[k].x = (img.width - 1) * 1024;
        if (y < 1)
            c[k].y = 1024;
        else if (y >= img.height - 1)
            c[k].y = (img.height - 1) * 1024;
        (void)x;
        (void)y;
    }
    // Acceptance: three borrowed sides only inside a fully traced
    // neighbourhood.
    if (kind > 3)
        return -1;
    if (kind == 3 &&
        !(column > 1 && nb.previous >= 0 && frames[nb.previous].kind == 0 && nb.aboveLeft >= 0 &&
          frames[nb.aboveLeft].kind == 0 && nb.aboveRight >= 0 && frames[nb.aboveRight].kind == 0))
        return -1;
    CellFrame &f = frames[index];
    f.left = sides.line[kLeft];
    f.top = sides.line[kTop];
    f.right = sides.line[kRight];
    f.bottom = sides.line[kBottom];
    cellDirect(&f.left, down);
    cellDirect(&f.right, down);
    cellDirect(&f.top, right);
    cellDirect(&f.bottom, right);
    f.topLeft = c[0];
    f.topRight = c[1];
    f.bottomRight = c[2];
    f.bottomLeft = c[3];
    f.kind = kind;
    ++*frameCount;
    for (int32_t k = 0; k < 4; ++k)
        cornersOut[k] = c[k];
    // The frame above-right takes the new top side as its bottom when its
    // left side is off the new one's length.
    if (nb.aboveRight >= 0) {
        CellFrame &a = frames[nb.aboveRight];
        const int64_t d = leftLength(a) - leftLength(f);
        if (d >= 6 * 1024 || d <= -6 * 1024) {
            FixPoint bl{}, br{};
            if (meet(&bl, a.left, f.top) && meet(&br, a.right, f.top)) {
                a.bottom = f.top;
                a.bottomLeft = bl;
                a.bottomRight = br;
            }
        }
    }
    return 0;
}
