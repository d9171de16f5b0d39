// Grid Matrix locating: from a macromodule border confirmed on a scan
// line, the macromodule's frame is traced and the checkerboard of
// macromodule frames followed with the cell-grid search until the grid is
// square; it is then sampled and decoded. When the frames do not make a
// square grid, the grid lines are followed across the whole symbol from
// the first frame and the frames built from their intersections.
#include <cstring>

#include "cellgrid/cell_geometry.h"
#include "cellgrid/cellgrid.h"
#include "cellgrid/locator_api.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "kxd.h"

namespace {

constexpr int32_t kGridMatrixSelector = kCellGridGridMatrix;

// A frame turned a quarter turn (its top becomes its left).
CellFrame quarterTurn(const CellFrame &o) {
    CellFrame f = o;
    auto negated = [](FixLine l) {
        l.dirX = -l.dirX;
        l.dirY = -l.dirY;
        return l;
    };
    f.left = negated(o.top);
    f.top = o.right;
    f.right = negated(o.bottom);
    f.bottom = o.left;
    f.topLeft = o.topRight;
    f.topRight = o.bottomRight;
    f.bottomRight = o.bottomLeft;
    f.bottomLeft = o.topLeft;
    return f;
}

// A frame's sides rebuilt from its corners.
void sidesFromCorners(CellFrame *f) {
    cellLine(&f->left, f->topLeft, f->bottomLeft);
    cellLine(&f->top, f->topLeft, f->topRight);
    cellLine(&f->right, f->topRight, f->bottomRight);
    cellLine(&f->bottom, f->bottomLeft, f->bottomRight);
}

// Frames of a grid of `rows` x `cells` whose row r begins in column
// (r + parity) mod 2.
int32_t gridFrames(int32_t rows, int32_t cells, int32_t parity) {
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r)
        n += ((r + parity) & 1) == 0 ? (cells + 1) / 2 : cells / 2;
    return n;
}

// The grid turned a quarter turn: old cell (r, c) becomes cell
// (cells - 1 - c, r); the frames re-ordered row by row. false when the
// grid's rows are not complete.
bool turnGrid(CellGridState &cg, int32_t rows, int32_t cells, int32_t count) {
    if (count != gridFrames(rows, cells, 0) || count > kCellGridMaxFrames)
        return false;
    int32_t rowStart[kCellGridMaxRows];
    for (int32_t r = 0, at = 0; r < rows; ++r) {
        rowStart[r] = at;
        at += (r & 1) == 0 ? (cells + 1) / 2 : cells / 2;
    }
    // The turned grid goes to the rows' end of the frame array first.
    CellFrame *turned = cg.turned;
    int32_t n = 0;
    for (int32_t r2 = 0; r2 < cells; ++r2)
        for (int32_t c2 = 0; c2 < rows; ++c2) {
            const int32_t r = c2, c = cells - 1 - r2;
            if (((r + c) & 1) != 0)
                continue;
            turned[n] = quarterTurn(cg.frames[rowStart[r] + (c - (r & 1)) / 2]);
            turned[n].aboveLeft = turned[n].aboveRight = -1;
            ++n;
        }
    std::memcpy(cg.frames, turned, sizeof(CellFrame) * static_cast<size_t>(n));
    return true;
}

} // namespace

int32_t followGridMatrixGrid(DecoderContext *ctx, EdgeProbe *probe, int32_t *size) {
    CellGridState &cg = ctx->cellGrid;
    CellFrame *frames = cg.frames;
    int32_t count = 1, cells = 0, rows = 0;
    int32_t r = lctgsb00(ctx, &cells, &rows, probe, frames, 1, &count, 0, 2, 0, kCellTraceUpward,
                         kGridMatrixSelector);
    if (r == KXD_STOP)
        return r;
    if (count == 1) {
        // The first frame turned round: the search runs the other way.
        CellFrame &f = frames[0];
        const CellFrame o = f;
        f.topLeft = o.bottomRight;
        f.topRight = o.bottomLeft;
        f.bottomRight = o.topLeft;
        f.bottomLeft = o.topRight;
        sidesFromCorners(&f);
        cells = rows = 0;
        r = lctgsb00(ctx, &cells, &rows, probe, frames, 1, &count, 0, 2, 0, kCellTraceUpward,
                     kGridMatrixSelector);
        if (r == KXD_STOP)
            return r;
    }
    if (r < 0 || rows < 1 || cells < 1)
        return -1;
    lctgra00(frames, rows, cells, count);
    int32_t total = 0;
    r = lctgsb00(ctx, &cells, &total, probe, frames, count, &count, rows, 1, 0, kCellTraceDownward,
                 kGridMatrixSelector);
    if (r == KXD_STOP)
        return r;
    if (r < 0)
        return -1;
    rows = total > rows ? total : rows;
    if (rows != cells) {
        // Turned a quarter turn, the columns before the first frame's come
        // below the grid: search on from its last row.
        if (!turnGrid(cg, rows, cells, count))
            return -1;
        const int32_t turnedRows = cells, parity = (cells - 1) & 1;
        cells = rows;
        total = 0;
        r = lctgsb00(ctx, &cells, &total, probe, frames, count, &count, turnedRows,
                     (turnedRows + parity) & 1, 0, kCellTraceDownward, kGridMatrixSelector);
        if (r == KXD_STOP)
            return r;
        if (r < 0)
            return -1;
        rows = total > turnedRows ? total : turnedRows;
        if (rows != cells)
            return -1;
    }
    // The smallest symbol has 3 x 3 macromodules.
    if (rows < 3 || count != (rows * rows + 1) / 2)
        return -1;
    cg.frameCount = count;
    *size = rows;
    return 0;
}

namespace {

// The edge of either polarity that a probe across a grid line finds
// nearest its middle: its point, strength and grey level.
bool gridLineEdge(DecoderContext *ctx, EdgeProbe *probe, FixPoint start, UnitVector across,
                  UnitVector along, int32_t length, FixPoint *point, int32_t *strength,
                  int32_t *level) {
    int32_t best = -1;
    for (int32_t sign = -1; sign <= 1; sign += 2) {
        cellAimProbe(ctx, probe, start, across, along, length, 0, 4);
        probe->polaritySign = sign;
        if (poeeEg01(ctx, probe, 0, 8) < 0)
            continue;
        const int32_t at = ctx->toolbox.slots[0].edges[0];
        const int32_t off = at > length * 5 ? at - length * 5 : length * 5 - at;
        if (best < 0 || off < best) {
            best = off;
            *point = cellProbePoint(probe, at);
            *strength = probe->edgeStrength[0];
            // The grey level right at the edge point: the middle of the
            // two sides' levels whatever the edge's phase on the pixels.
            *level = dsmlgcv0(ctx, point->x, point->y, 0);
        }
    }
    return best >= 0;
}

bool withinFactor(int64_t value, int64_t reference, int32_t tenths) {
    return value * tenths >= reference * 10 && value * 10 <= reference * tenths;
}

// The reference of the grid-line tracing: the first frame's side
// midpoints (found again by probes outward from inside the frame) and the
// strength and grey level of their edges.
struct LineStart {
    FixPoint mid[4]; // left, top, right, bottom
    int32_t strength, level;
};

LineStart lineStart(DecoderContext *ctx, EdgeProbe *probe, const CellFrame &f) {
    LineStart s{};
    const FixPoint centre = cellMiddle(f.topLeft, f.bottomRight);
    const FixPoint ends[4][2] = {{f.topLeft, f.bottomLeft},
                                 {f.topLeft, f.topRight},
                                 {f.topRight, f.bottomRight},
                                 {f.bottomLeft, f.bottomRight}};
    int64_t strength = 0, level = 0;
    int32_t got = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint mid = cellMiddle(ends[k][0], ends[k][1]);
        s.mid[k] = mid;
        const UnitVector out = cellUnit(centre, mid);
        const UnitVector side = cellUnit(ends[k][0], ends[k][1]);
        // The outward normal of the side.
        UnitVector normal{-side.y, side.x};
        if (cellDot(normal, out) < 0)
            normal = cellNegate(normal);
        const FixPoint start = cellMove(mid, normal, -cellModules(ctx, 1));
        FixPoint p{};
        int32_t st = 0, lv = 0;
        if (gridLineEdge(ctx, probe, start, normal, side, cellModuleSamples(ctx, 2, 1, 4), &p, &st,
                         &lv)) {
            s.mid[k] = p;
            strength += st;
            level += lv;
            ++got;
        }
    }
    s.strength = got > 0 ? static_cast<int32_t>(strength / got) : ctx->cellGrid.edgeStrength;
    s.level = got > 0 ? static_cast<int32_t>(level / got) : 128;
    return s;
}

// One grid line through `at` along `along`: edge points probed across it
// a macromodule apart both ways. false when fewer than 3 points count.
bool traceOneLine(DecoderContext *ctx, EdgeProbe *probe, FixPoint at, UnitVector along,
                  UnitVector across, int64_t pitch, int32_t refStrength, int32_t refLevel,
                  CellGridLine *out) {
    int32_t xs[64], ys[64];
    int32_t n = 0;
    int64_t strength = 0, level = 0;
    const int32_t length = cellModuleSamples(ctx, 2, 1, 4);
    for (int32_t way = 0; way < 2; ++way) {
        const UnitVector d = way == 0 ? along : cellNegate(along);
        FixPoint last = at;
        int32_t misses = 0;
        for (int32_t k = way; k <= 26 && n < 64; ++k) {
            const FixPoint p = cellMove(last, d, pitch * (k == 0 ? 0 : misses + 1));
            const FixPoint start = cellMove(p, across, -cellModules(ctx, 1));
            FixPoint e{};
            int32_t st = 0, lv = 0;
            // A point counts when it lies within half a module of where the
            // line was expected: farther off it is an edge of the data.
            if (gridLineEdge(ctx, probe, start, across, along, length, &e, &st, &lv) &&
                withinFactor(st, refStrength, 20) && withinFactor(lv, refLevel, 20) &&
                cellDistance(e, p) <= cellModules(ctx, 1, 2)) {
                xs[n] = e.x;
                ys[n] = e.y;
                ++n;
                strength += st;
                level += lv;
                last = e;
                misses = 0;
            } else if (k > 0 && ++misses > 3) {
                break;
            }
        }
    }
    if (n < 3)
        return false;
    FixLine line{};
    if (fxmtln01(&line, xs, ys, n, 0) < 0)
        return false;
    cellDirect(&line, along);
    out->line = line;
    out->strength = static_cast<int32_t>(strength / n);
    out->level = static_cast<int32_t>(level / n);
    return true;
}

bool meet(FixPoint *out, const FixLine &a, const FixLine &b) {
    return fxmtpi00(out, a, b) == 0;
}

} // namespace

int32_t traceGridLines(DecoderContext *ctx, EdgeProbe *probe, int32_t side, CellGridLine *lines,
                       int32_t capacity, int32_t *count) {
    const CellFrame &f = ctx->cellGrid.firstFrame;
    const LineStart s = lineStart(ctx, probe, f);
    // Lines along the side, stepping across the symbol.
    const FixPoint origin = side == 0 ? s.mid[0] : s.mid[1];
    const UnitVector along =
        side == 0 ? cellUnit(f.topLeft, f.bottomLeft) : cellUnit(f.topLeft, f.topRight);
    const UnitVector across =
        side == 0 ? cellUnit(f.topLeft, f.topRight) : cellUnit(f.topLeft, f.bottomLeft);
    const int64_t pitch =
        side == 0 ? cellDistance(s.mid[1], s.mid[3]) : cellDistance(s.mid[0], s.mid[2]);
    const int64_t spacing =
        side == 0 ? cellDistance(s.mid[0], s.mid[2]) : cellDistance(s.mid[1], s.mid[3]);
    FixLine cross{};
    if (!cellLine(&cross, origin, cellMove(origin, across, 1024)) || pitch <= 0 || spacing <= 0)
        return *count = 0;
    int32_t n = 0;
    for (int32_t way = 0; way < 2; ++way) {
        const UnitVector d = way == 0 ? across : cellNegate(across);
        FixPoint predicted = way == 0 ? origin : cellMove(origin, d, spacing);
        FixPoint previous = origin;
        int64_t step = spacing;
        int32_t refStrength = s.strength, refLevel = s.level;
        for (int32_t j = 0; n < capacity && j < 27; ++j) {
            CellGridLine g{};
            if (!traceOneLine(ctx, probe, predicted, along, across, pitch, refStrength, refLevel,
                              &g))
                break;
            if (!withinFactor(g.strength, refStrength, 16) || !withinFactor(g.level, refLevel, 16))
                break;
            FixPoint on{};
            if (!meet(&on, g.line, cross))
                break;
            lines[n++] = g;
            if (j > 0 || way == 1)
                step = cellDistance(previous, on);
            previous = on;
            predicted = cellMove(on, d, step);
            refStrength = g.strength;
            refLevel = g.level;
            if (uiiytp00(ctx))
                return *count = n;
        }
        if (way == 0) {
            if (n == 0)
                return *count = 0;
            // The lines so far in reverse order; the tracing continues on
            // the other side of the start.
            for (int32_t i = 0, k = n - 1; i < k; ++i, --k) {
                const CellGridLine t = lines[i];
                lines[i] = lines[k];
                lines[k] = t;
            }
            previous = origin;
        }
    }
    // Back into order across the symbol: the other side's lines came last.
    for (int32_t i = 0, k = n - 1; i < k; ++i, --k) {
        const CellGridLine t = lines[i];
        lines[i] = lines[k];
        lines[k] = t;
    }
    return *count = n;
}

int32_t gridMatrixFromLines(DecoderContext *ctx, EdgeProbe *probe, int32_t *size) {
    CellGridState &cg = ctx->cellGrid;
    int32_t nv = 0, nh = 0;
    traceGridLines(ctx, probe, 0, cg.gridLines[0], kCellGridMaxLines, &nv);
    if (uiiytp00(ctx))
        return KXD_STOP;
    traceGridLines(ctx, probe, 1, cg.gridLines[1], kCellGridMaxLines, &nh);
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (nv != nh || nv < 4)
        return -1;
    const int32_t d = nv - 1;
    const CellGridLine *columns = cg.gridLines[0], *rows = cg.gridLines[1];
    const UnitVector down = cellLineDirection(columns[0].line);
    const UnitVector right = cellLineDirection(rows[0].line);
    int32_t count = 0;
    for (int32_t r = 0; r < d; ++r)
        for (int32_t c = 0; c < d; ++c) {
            if (((r + c) & 1) != 0)
                continue;
            CellFrame &f = cg.frames[count++];
            f = CellFrame{};
            f.aboveLeft = f.aboveRight = -1;
            if (!meet(&f.topLeft, rows[r].line, columns[c].line) ||
                !meet(&f.topRight, rows[r].line, columns[c + 1].line) ||
                !meet(&f.bottomRight, rows[r + 1].line, columns[c + 1].line) ||
                !meet(&f.bottomLeft, rows[r + 1].line, columns[c].line))
                return -1;
            f.left = columns[c].line;
            f.right = columns[c + 1].line;
            f.top = rows[r].line;
            f.bottom = rows[r + 1].line;
            cellDirect(&f.left, down);
            cellDirect(&f.right, down);
            cellDirect(&f.top, right);
            cellDirect(&f.bottom, right);
        }
    cg.frameCount = count;
    *size = d;
    return 0;
}

int32_t traceGridMatrixFirstFrame(DecoderContext *ctx, EdgeProbe *probe, const FixPoint *segment) {
    CellGridState &cg = ctx->cellGrid;
    // Seed points a third in from each end of the finder segment.
    const FixPoint p1 = segment[0], p2 = segment[1];
    FixPoint q1 = cellBetween(p2, p1, 1, 3), q2 = cellBetween(p1, p2, 1, 3);
    const UnitVector u = cellUnit(q1, q2);
    if (u.x == 0 && u.y == 0)
        return -1;
    const UnitVector n{-u.y, u.x};
    int32_t strength = 0, got = 0;
    for (int32_t k = 0; k < 2; ++k) {
        FixPoint &q = k == 0 ? q2 : q1;
        cellAimProbe(ctx, probe, cellMove(q, n, -cellModules(ctx, 1)), n, u,
                     cellModuleSamples(ctx, 5, 1, 6), 0, 8);
        if (poeeEg01(ctx, probe, k, 1) >= 0) {
            q = cellProbePoint(probe, ctx->toolbox.slots[k].edges[0]);
            strength += probe->edgeStrength[0];
            ++got;
        }
    }
    cg.edgeStrength = got > 0 ? strength / got : ctx->toolbox.refEdgeStrength;
    if (cg.edgeStrength < 8)
        cg.edgeStrength = 8;
    int32_t count = 0;
    FixPoint corners[4];
    const FixPoint seed[2] = {q2, q1};
    if (lctgfc00(ctx, corners, nullptr, seed, probe, cg.frames, 0, 0, &count, 0, kCellTraceUpward,
                 kGridMatrixSelector) != 0)
        return -1;
    cg.frameCount = count;
    // The first frame kept for the grid lines, turned top-down as the
    // frames of the grid are.
    cg.firstFrame = cg.frames[0];
    lctgra00(&cg.firstFrame, 1, 1, 1);
    return 0;
}

namespace {

// Announces the traced first frame: the found status to the status
// callback and the locate deadline; true when the search must stop.
bool announceFound(DecoderContext *ctx) {
    ctx->result.status = StatusFoundGridMatrix;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
    if (ctx->settings.timeLimits > 0xFFFFu)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (ctx->settings.timeLimits & 0xFFFFu);
    return uiiytp00(ctx);
}

int32_t locate(DecoderContext *ctx, FixPoint *candidate, uint32_t start) {
    DecodeResult &res = ctx->result;
    CellGridState &cg = ctx->cellGrid;
    EdgeProbe &probe = ctx->toolbox.probe;
    if (traceGridMatrixFirstFrame(ctx, &probe, candidate) != 0)
        return -1;
    if (announceFound(ctx))
        return KXD_STOP;
    int32_t size = 0;
    int32_t r = followGridMatrixGrid(ctx, &probe, &size);
    if (r == KXD_STOP)
        return r;
    if (r == 0) {
        r = lctgsa00(ctx, cg.frames, size, size, cg.frameCount, kGridMatrixSelector, 0);
        res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
        if (r == KXD_STOP)
            return r;
        if (r == 0)
            return uiiydr00(ctx);
    }
    // The grid lines through the first frame.
    r = gridMatrixFromLines(ctx, &probe, &size);
    if (r == KXD_STOP)
        return r;
    if (r != 0)
        return -1;
    r = lctgsa00(ctx, cg.frames, size, size, cg.frameCount, kGridMatrixSelector, 0);
    res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
    if (r == 0)
        return uiiydr00(ctx);
    return r;
}

} // namespace

int32_t lcagfb00(DecoderContext *ctx, FixPoint *candidate) {
    DecodeResult &res = ctx->result;
    const uint32_t start = rtc_now_ms();
    res.passTimes[0] = static_cast<int32_t>(start - ctx->time.decodeStartMs);
    CellGridState &cg = ctx->cellGrid;
    std::memset(cg.frames, 0, sizeof cg.frames);
    cg.frameCount = 0;
    // The finder's module size arrives in whole pixels; the tracer works
    // in tenths.
    const int32_t module = ctx->linear.moduleEstimate;
    ctx->linear.moduleEstimate = (module > 0 ? module : 1) * 10;
    const int32_t r = locate(ctx, candidate, start);
    ctx->linear.moduleEstimate = module;
    return r;
}
