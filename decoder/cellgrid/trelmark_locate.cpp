// Trelmark locating: the start pattern the point classifier found is
// measured across (its elements give the module size), then walked along
// until a cell of the checkerboard beside it is traced; the grid search
// follows the grid upward and downward from that cell, and the sampler
// decodes it. A symbol of a single row, whose start area is wider, is
// searched along the row itself.
#include <cstring>

#include "cellgrid/cell_geometry.h"
#include "cellgrid/cellgrid.h"
#include "cellgrid/locator_api.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "kxd.h"

namespace {

// Announces a found grid: the found status to the status callback.
void announceFound(DecoderContext *ctx) {
    ctx->result.status = StatusFoundTrelmark;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
}

// The grid from the first traced frame: upward, turned top-down, then
// downward; sampled and decoded. 0 decoded, 999 stop, -1 not.
int32_t gridStep(DecoderContext *ctx, EdgeProbe *probe) {
    CellGridState &cg = ctx->cellGrid;
    CellFrame *frames = cg.frames;
    int32_t count = 1, cells = 0, rowsUp = 0, rows = 0;
    const int32_t up = lctgsb00(ctx, &cells, &rowsUp, probe, frames, 1, &count, 0, 2, 0,
                                kCellTraceUpward, kCellGridTrelmark);
    if (up == KXD_STOP)
        return up;
    if (up < 0 || rowsUp < 1)
        return -1;
    lctgra00(frames, rowsUp, cells, count);
    const int32_t down = lctgsb00(ctx, &cells, &rows, probe, frames, count, &count, rowsUp, 1, 0,
                                  kCellTraceDownward, kCellGridTrelmark);
    if (down == KXD_STOP)
        return down;
    if (down < 0)
        return -1;
    if (rows < rowsUp)
        rows = rowsUp;
    const int32_t parity = (up == 1 || down == 1) ? 1 : 0;
    if (cells < 1)
        return -1;
    // Traced cells: (rows x cells + 1) / 2 when the first row begins with
    // one, (rows x cells) / 2 when it begins with an untraced cell.
    if (count != (rows * cells + 1 - parity) / 2)
        return -1;
    announceFound(ctx);
    const int32_t r = lctgsa00(ctx, frames, rows, cells, count, kCellGridTrelmark, parity);
    if (r == KXD_STOP)
        return r;
    return r == 0 ? 0 : -1;
}

// Whether a probe's elements are the start pattern's: the second and
// fourth widths within 1.2, the fifth and third within 1.2, the third and
// second within 1.4, and the first 3.85 to 6.5 modules wide.
bool seesStartPattern(const ProbeEdgeSlot &s, int32_t module) {
    if (s.count < 4)
        return false;
    auto within = [](int64_t a, int64_t b, int64_t percent) {
        const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
        return hi * 100 < lo * percent;
    };
    const int64_t w0 = s.widths[0], w1 = s.widths[1], w2 = s.widths[2], w3 = s.widths[3],
                  w4 = s.widths[4];
    if (!within(w1, w3, 120) || !within(w4, w2, 120) || !within(w2, w1, 140))
        return false;
    // Widths and module in tenths of a pixel.
    return w0 > 5 * int64_t{module} ? 100 * w0 < 650 * int64_t{module}
                                    : 130 * w0 > 500 * int64_t{module};
}

// The quarter turn of a frame traced along the row's edge, so that its
// top runs along the row.
void turnRowFrame(CellFrame *f, int32_t mirrored) {
    const CellFrame o = *f;
    auto reversed = [](FixLine l) {
        l.dirX = -l.dirX;
        l.dirY = -l.dirY;
        return l;
    };
    if (mirrored == 0) {
        f->left = reversed(o.top);
        f->top = o.right;
        f->right = reversed(o.bottom);
        f->bottom = o.left;
        f->topLeft = o.topRight;
        f->topRight = o.bottomRight;
        f->bottomRight = o.bottomLeft;
        f->bottomLeft = o.topLeft;
    } else {
        f->left = o.bottom;
        f->top = reversed(o.left);
        f->right = o.top;
        f->bottom = reversed(o.right);
        f->topLeft = o.bottomLeft;
        f->topRight = o.topLeft;
        f->bottomRight = o.topRight;
        f->bottomLeft = o.bottomRight;
    }
}

} // namespace

int32_t searchTrelmarkRow(DecoderContext *ctx, FixPoint *candidate, EdgeProbe *probe,
                          CellFrame *frames, int32_t mirrored) {
    CellGridState &cg = ctx->cellGrid;
    // candidate[0]: a point on the start pattern's leading edge; [1] and
    // [2]: the row direction (across the pattern) and the direction along
    // it, from the top of the row to its bottom, as unit vectors.
    const FixPoint edge = candidate[0];
    const UnitVector n{candidate[1].x, candidate[1].y};
    const UnitVector down{candidate[2].x, candidate[2].y};
    const int32_t threshold = cg.edgeStrength / 3 < 4 ? 4 : cg.edgeStrength / 3;
    // The candidate line runs along the row's bottom edge (its top edge in
    // the mirrored run), found where the wide start bar ends.
    const UnitVector outward = mirrored == 0 ? down : cellNegate(down);
    const FixPoint inBar = cellMove(edge, n, cellModules(ctx, 5, 2));
    cellAimProbe(ctx, probe, inBar, outward, n, cellModuleSamples(ctx, 14, 1, 8), 0, threshold);
    probe->polaritySign = -cellPolarity(ctx); // leaving the bar
    if (poeeEg01(ctx, probe, 0, 1) < 0)
        return -1;
    const FixPoint end = cellProbePoint(probe, ctx->toolbox.slots[0].edges[0]);
    const FixPoint line = cellMove(end, n, -cellModules(ctx, 5, 2));
    const UnitVector across = cellNegate(outward);
    const int64_t spacing = cellModules(ctx, 5, 2);
    for (int32_t step = 0; step < 10; ++step) {
        const FixPoint at = cellMove(line, n, cellModules(ctx, 5 * step));
        // Two probes across the line, from a module outside it; the
        // mirrored run takes them in the other order.
        FixPoint first[2];
        bool found[2] = {false, false}, pattern = false;
        for (int32_t k = 0; k < 2; ++k) {
            const FixPoint p = cellMove(at, n, mirrored == 0 ? spacing * k : spacing * (1 - k));
            const FixPoint start = cellMove(p, across, -cellModules(ctx, 1));
            cellAimProbe(ctx, probe, start, across, n, cellModuleSamples(ctx, 12, 1, 8), 0,
                         threshold);
            if (poeeEg01(ctx, probe, k, 1) < 0)
                continue;
            found[k] = true;
            first[k] = cellProbePoint(probe, ctx->toolbox.slots[k].edges[0]);
            pattern =
                pattern || seesStartPattern(ctx->toolbox.slots[k], ctx->linear.moduleEstimate);
        }
        // The probes across the row see the pattern's bars lengthwise, not
        // its elements: a step whose probes stand on the measured pattern
        // (its five elements, 9 modules from the leading edge) sees it.
        // Blurred at two pixels a module, its narrow elements run together
        // into one dark block that would pass for a cell.
        pattern = pattern || 5 * step < 9;
        if (found[0] && found[1] && !pattern) {
            int32_t count = 0;
            FixPoint corners[4];
            const int32_t t = lctgfc00(ctx, corners, nullptr, first, probe, frames, 0, 0, &count, 0,
                                       kCellTraceDownward, kCellGridTrelmark);
            if (t == kCellFrameOutsideLimits)
                return -1;
            if (t == 0) {
                turnRowFrame(&frames[0], mirrored);
                int32_t cells = 0, rows = 0;
                const int32_t s = lctgsb00(ctx, &cells, &rows, probe, frames, 1, &count, 0, 2, 1,
                                           kCellTracePlain, kCellGridTrelmark);
                if (s == KXD_STOP)
                    return s;
                if (s < 0 || rows != 1)
                    return -1;
                announceFound(ctx);
                for (int32_t n2 = 2 * count - 1; n2 >= 3; n2 -= 2) {
                    const int32_t d =
                        lctgsa00(ctx, frames, 1, n2, (n2 + 1) / 2, kCellGridTrelmark, 0);
                    if (d == 0 || d == KXD_STOP)
                        return d;
                    if (d != -1)
                        return -1;
                }
                return -1;
            }
        }
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    return -1;
}

int32_t lctgfd00(DecoderContext *ctx, FixPoint *candidate) {
    DecodeResult &res = ctx->result;
    const uint32_t start = rtc_now_ms();
    res.passTimes[0] = static_cast<int32_t>(start - ctx->time.decodeStartMs);
    CellGridState &cg = ctx->cellGrid;
    std::memset(cg.frames, 0, sizeof(CellFrame) * kTrelmarkMaxFrames);
    cg.frameCount = 0;
    EdgeProbe &probe = ctx->toolbox.probe;
    // A and B: start points of two of the classifier's lines on the
    // pattern's leading edge, ordered so that the probe direction across
    // the pattern runs along the scan.
    FixPoint a = candidate[1], b = candidate[2];
    if (a.x == b.x && a.y == b.y) {
        a = candidate[1];
        b = candidate[0];
    }
    UnitVector u = cellUnit(a, b);
    if (u.x == 0 && u.y == 0)
        return -4;
    UnitVector n{u.y, -u.x};
    const ScanLineEdges &scan = ctx->toolbox.scanLine;
    const int32_t along = scan.runDirection < 0 ? -1024 : 1024;
    const UnitVector scanDir = scan.lineIsColumn != 0 ? UnitVector{0, along} : UnitVector{along, 0};
    if (cellDot(n, scanDir) < 0) {
        const FixPoint t = a;
        a = b;
        b = t;
        u = cellNegate(u);
        n = cellNegate(n);
    }
    // Start pattern: probes across it at A, A' = 2A - B and B.
    FixPoint base[3] = {a,
                        FixPoint{static_cast<int32_t>(2 * int64_t{a.x} - b.x),
                                 static_cast<int32_t>(2 * int64_t{a.y} - b.y)},
                        b};
    const int32_t estimate = ctx->linear.moduleEstimate > 0 ? ctx->linear.moduleEstimate : 10;
    int32_t fourth[3] = {-1, -1, -1};
    FixPoint probeStart[3];
    int32_t found = 0, strength = 0;
    for (int32_t i = 0; i < 3; ++i) {
        probeStart[i] = cellMove(base[i], n, -3 * 1024);
        // 10 modules (the classifier's module is in tenths of a pixel) and
        // 3 samples; the mode's threshold is a quarter of the weaker slope.
        cellAimProbe(ctx, &probe, probeStart[i], n, u, estimate + 3, 0, 1);
        probe.ratioDen = 4;
        const int32_t r = poeeEg01(ctx, &probe, i, 2);
        if (r < 0)
            continue;
        const ProbeEdgeSlot &s = ctx->toolbox.slots[i];
        if (s.count + 1 < 5)
            return -4;
        ++found;
        strength += probe.edgeStrength[0];
        base[i] = cellProbePoint(&probe, s.edges[0]);
        fourth[i] = s.edges[3];
    }
    if (found == 0)
        return -4;
    const ProbeEdgeSlot &centre = ctx->toolbox.slots[0];
    if (fourth[0] < 0 || centre.count < 5)
        return -4;
    const int32_t *w = centre.widths;
    cg.tmStartStrength = strength / found;
    cg.edgeStrength = cg.tmStartStrength;
    cg.tmBarModule = (w[0] + w[2] + w[4]) / 7;
    cg.tmSpaceModule = (w[1] + w[3]) / 2;
    const int32_t m = (w[0] + w[1] + w[2] + w[3] + w[4]) / 9;
    if (m < 8)
        return -4;
    cg.tmModuleTenths = m;
    ctx->linear.moduleEstimate = m;
    // Walking points: half a module before each probe's fourth edge.
    // (A probe that found nothing starts from where that edge should be.)
    FixPoint walkStart[3];
    for (int32_t i = 0; i < 3; ++i)
        walkStart[i] = fourth[i] >= 0
                           ? cellMove(probeStart[i], n, int64_t{fourth[i] - m / 2} * 1024 / 10)
                           : cellMove(base[i], n, cellModules(ctx, 13, 2));
    for (int32_t pass = 0; pass < 2; ++pass) {
        // The first pass steps against the pattern edge's direction, the
        // second along it.
        const int64_t sideways = pass == 0 ? -cellModules(ctx, 5) : cellModules(ctx, 5);
        FixPoint walk[3] = {walkStart[0], walkStart[1], walkStart[2]};
        for (int32_t step = 0; step < 20; ++step) {
            int32_t good = 0;
            int64_t distance[3];
            for (int32_t i = 0; i < 3; ++i) {
                cellAimProbe(ctx, &probe, walk[i], n, u, cellModuleSamples(ctx, 10, 1, 8), 0,
                             cg.edgeStrength / 3 < 4 ? 4 : cg.edgeStrength / 3);
                const int32_t r = poeeEg01(ctx, &probe, i, 1);
                distance[i] = cellModules(ctx, 3, 2);
                if (r >= 1) {
                    ++good;
                    const int64_t d = int64_t{ctx->toolbox.slots[i].edges[0]} * 1024 / 10;
                    if (d >= cellModules(ctx, 1, 2) && d <= cellModules(ctx, 3, 2))
                        distance[i] = d;
                }
            }
            if (good < 2)
                break;
            // A cell frame from the walking points of A' and A, moved on to
            // where the first cell's side lies.
            const FixPoint seed[2] = {cellMove(walk[1], n, cellModules(ctx, 7, 2)),
                                      cellMove(walk[0], n, cellModules(ctx, 7, 2))};
            int32_t count = 0;
            FixPoint corners[4];
            const int32_t t = lctgfc00(ctx, corners, nullptr, seed, &probe, cg.frames, 0, 0, &count,
                                       0, kCellTraceUpward, kCellGridTrelmark);
            if (t == kCellFrameOutsideLimits)
                return -1;
            if (t == 0) {
                const int32_t g = gridStep(ctx, &probe);
                res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
                if (g == KXD_STOP)
                    return g;
                return g == 0 ? uiiydr00(ctx) : -1;
            }
            for (int32_t i = 0; i < 3; ++i)
                walk[i] = cellMove(cellMove(walk[i], n, distance[i] - cellModules(ctx, 3, 2)), u,
                                   sideways);
            if (uiiytp00(ctx))
                return KXD_STOP;
        }
    }
    // The single-row search along the row from the pattern's leading edge.
    FixPoint row[3] = {base[0], FixPoint{n.x, n.y}, FixPoint{u.x, u.y}};
    int32_t r = searchTrelmarkRow(ctx, row, &probe, cg.frames, 0);
    if (r < 0 && r != KXD_STOP && (ctx->settings.mirrorOptions & 0x08u) != 0)
        r = searchTrelmarkRow(ctx, row, &probe, cg.frames, 1);
    res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
    if (r == KXD_STOP)
        return r;
    return r == 0 ? uiiydr00(ctx) : -1;
}
