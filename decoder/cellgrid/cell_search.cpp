// The cell-grid search: from the frames traced so far, the checkerboard is
// followed row by row. The next traced cell of a row lies two cells on; a
// row's first cell is predicted from the rows above. Edge probes say
// whether a cell is there before it is traced; for Trelmark a doubtful
// place at the end of a row gets a predicted frame so that the grid keeps
// its shape. A search run upward is turned into top-down order so that a
// second search can continue it downward.
#include "cellgrid/cell_geometry.h"
#include "cellgrid/cellgrid.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "kxd.h"

namespace {

// Frames of a row that starts in `firstColumn`, in a grid of `cells`.
int32_t rowFrames(int32_t cells, int32_t firstColumn) {
    return firstColumn == 0 ? (cells + 1) / 2 : cells / 2;
}

// The index of the frame of cell (r, c), -1 when there is none.
int32_t frameAt(const CellGridRow *rows, int32_t rowCount, int32_t r, int32_t c) {
    if (r < 0 || r >= rowCount || c < 0)
        return -1;
    const CellGridRow &row = rows[r];
    if (c < row.firstColumn || ((c - row.firstColumn) & 1) != 0)
        return -1;
    const int32_t k = (c - row.firstColumn) / 2;
    return k < row.frames ? row.firstIndex + k : -1;
}

int64_t heightOf(const CellFrame &f) {
    return cellDistance(f.topLeft, f.bottomLeft);
}

// The presence test along a predicted side from a to b: three probes at
// its quarters, starting 1.5 modules before it and running along d. The
// number of probes that find an edge.
int32_t presenceProbes(DecoderContext *ctx, EdgeProbe *probe, FixPoint a, FixPoint b, UnitVector d,
                       int32_t selector) {
    const int32_t length = cellModuleSamples(ctx, selector == kCellGridTrelmark ? 15 : 10, 1, 6);
    const int32_t strength =
        ctx->cellGrid.edgeStrength / 3 < 4 ? 4 : ctx->cellGrid.edgeStrength / 3;
    int32_t good = 0;
    for (int32_t q = 1; q <= 3; ++q) {
        const FixPoint at = cellMove(cellBetween(a, b, q, 4), d, -cellModules(ctx, 3, 2));
        cellAimProbe(ctx, probe, at, d, UnitVector{-d.y, d.x}, length, 0, strength);
        int32_t r = poeeEg01(ctx, probe, 0, 1);
        if (r == kProbeOutside) {
            probe->length = length * 3 / 4;
            r = poeeEg01(ctx, probe, 0, 1);
        }
        if (r >= 0)
            ++good;
    }
    return good;
}

// Rebuilds the row table of the rows before `startRow` from the frames
// before `rowStart` (full rows of `cells`; with no width known yet only
// the one row before it, holding every frame there).
int32_t rebuildRows(CellGridRow *rows, int32_t startRow, int32_t startColumn, int32_t rowStart,
                    int32_t cells) {
    int32_t next = rowStart;
    for (int32_t i = startRow - 1; i >= 0; --i) {
        const int32_t first = (startColumn + (startRow - i)) & 1;
        const int32_t count = cells > 0 ? rowFrames(cells, first) : (i == startRow - 1 ? next : 0);
        if (count > next)
            return -1;
        next -= count;
        rows[i] = CellGridRow{next, first, count};
    }
    return 0;
}

} // namespace

int32_t lctgsb00(DecoderContext *ctx, int32_t *cellsPerRow, int32_t *rowsOut, EdgeProbe *probe,
                 CellFrame *frames, int32_t firstIndex, int32_t *frameCount, int32_t startRow,
                 int32_t startColumn, int32_t singleRow, int32_t mode, int32_t selector) {
    CellGridState &cg = ctx->cellGrid;
    CellGridRow *rows = cg.rows;
    const bool trelmark = selector == kCellGridTrelmark;
    const int32_t capacity = trelmark ? kTrelmarkMaxFrames : kCellGridMaxFrames;
    int32_t cells = *cellsPerRow;
    if (startRow < 0 || startRow >= kCellGridMaxRows)
        return -1;
    // The current row and the rows before it.
    const int32_t rowStart = firstIndex - startColumn / 2;
    if (rowStart < 0 || rebuildRows(rows, startRow, startColumn, rowStart, cells) != 0)
        return -1;
    int32_t r = startRow, c = startColumn;
    rows[r] = CellGridRow{rowStart, startColumn & 1, startColumn / 2};
    int32_t expected = cells > 0 ? rowFrames(cells, startColumn & 1) : 0;
    int32_t firstRowFrames = startRow > 0 ? rows[0].frames : 0;
    int32_t accepted = 0;
    for (int32_t i = rowStart; i < *frameCount; ++i)
        accepted += frames[i].kind < 3 ? 1 : 0;
    int64_t h = 0; // the height used for the row's first prediction
    if (startColumn >= 2 && *frameCount > 0)
        h = heightOf(frames[*frameCount - 1]);
    int32_t found = 0; // rows found when the search ends
    for (;;) {
        bool rowEnds = false;
        if (*frameCount >= capacity || (expected > 0 && rows[r].frames >= expected)) {
            rowEnds = true;
        } else {
            const int32_t idx = *frameCount;
            CellFrame &f = frames[idx];
            f = CellFrame{};
            f.aboveLeft = frameAt(rows, r, r - 1, c - 1);
            f.aboveRight = frameAt(rows, r, r - 1, c + 1);
            f.kind = 0;
            // Prediction of the new frame's corners.
            FixPoint pred[4];
            FixPoint seed[2];
            UnitVector rowDir{};
            int64_t w = 0;
            bool predicted = true;
            if (rows[r].frames > 0) {
                const CellFrame &prev = frames[idx - 1];
                rowDir = cellUnit(prev.topLeft, prev.topRight);
                w = cellDistance(prev.topLeft, prev.topRight);
                if (r > 0 && f.aboveLeft >= 0 && f.aboveRight >= 0)
                    w = cellDistance(frames[f.aboveLeft].bottomRight,
                                     frames[f.aboveRight].bottomLeft);
                pred[0] = cellMove(prev.topLeft, rowDir, 2 * w);
                pred[3] = cellMove(prev.bottomLeft, rowDir, 2 * w);
                seed[0] = cellMove(prev.topRight, rowDir, w);
                seed[1] = cellMove(prev.bottomRight, rowDir, w);
            } else if (c == 1) {
                const int32_t from = frameAt(rows, r, r - 1, 0);
                if (from < 0) {
                    predicted = false;
                } else {
                    const CellFrame &g = frames[from];
                    h = heightOf(g);
                    rowDir = cellUnit(g.topLeft, g.topRight);
                    w = cellDistance(g.topLeft, g.topRight);
                    pred[0] = cellMove(g.topRight, cellLineDirection(g.right), h);
                    pred[3] = cellMove(g.bottomRight, cellLineDirection(g.right), h);
                }
            } else {
                const int32_t from = frameAt(rows, r, r - 2, 0);
                if (from < 0) {
                    predicted = false;
                } else {
                    const CellFrame &g = frames[from];
                    h = heightOf(g);
                    rowDir = cellUnit(g.topLeft, g.topRight);
                    w = cellDistance(g.topLeft, g.topRight);
                    pred[0] = cellMove(g.topLeft, cellLineDirection(g.left), 2 * h);
                    pred[3] = cellMove(g.bottomLeft, cellLineDirection(g.left), 2 * h);
                }
            }
            if (!predicted || w <= 0) {
                rowEnds = true;
            } else {
                pred[1] = cellMove(pred[0], rowDir, w);
                pred[2] = cellMove(pred[3], rowDir, w);
                if (rows[r].frames == 0) {
                    seed[0] = pred[0];
                    seed[1] = pred[3];
                }
                // Presence: along the row across the predicted left side,
                // then down across the predicted top side.
                const UnitVector down = mode == kCellTraceUpward ? UnitVector{rowDir.y, -rowDir.x}
                                                                 : UnitVector{-rowDir.y, rowDir.x};
                int32_t good = presenceProbes(ctx, probe, pred[0], pred[3], rowDir, selector);
                int32_t state = good == 0 ? 0 : good == 1 ? 1 : 2; // nothing, doubtful, present
                if (state == 2 && presenceProbes(ctx, probe, pred[0], pred[1], down, selector) < 2)
                    state = 1;
                const bool insideKnownRow = cells > 0 && c > 1 && c < cells;
                if ((state == 2 || insideKnownRow) && !trelmark && (r >= 28 || c >= 28))
                    return -1;
                if (state == 2 || insideKnownRow) {
                    // The corners refined from the frames above.
                    if (f.aboveLeft >= 0) {
                        const CellFrame &a = frames[f.aboveLeft];
                        pred[0] = a.bottomRight;
                        pred[3] = cellMove(a.bottomRight, cellLineDirection(a.right), h);
                        seed[0] = pred[0];
                        seed[1] = pred[3];
                    }
                    if (f.aboveRight >= 0) {
                        const CellFrame &a = frames[f.aboveRight];
                        pred[1] = a.bottomLeft;
                        pred[2] = cellMove(a.bottomLeft, cellLineDirection(a.left), h);
                    }
                    FixPoint corners[4];
                    const int32_t t = lctgfc00(ctx, corners, pred, seed, probe, frames, r, c,
                                               frameCount, idx, mode, selector);
                    if (t == kCellFrameOutsideLimits)
                        return -1;
                    if (t == 0) {
                        c += 2;
                        ++rows[r].frames;
                        if (frames[idx].kind < 3)
                            ++accepted;
                    } else {
                        rowEnds = true;
                    }
                } else if (trelmark && state == 1 && c >= 2 && r > 0) {
                    // A predicted frame keeps the grid's shape.
                    f.kind = 4;
                    f.topLeft = pred[0];
                    f.topRight = pred[1];
                    f.bottomRight = pred[2];
                    f.bottomLeft = pred[3];
                    cellLine(&f.left, pred[0], pred[3]);
                    cellLine(&f.top, pred[0], pred[1]);
                    cellLine(&f.right, pred[1], pred[2]);
                    cellLine(&f.bottom, pred[3], pred[2]);
                    ++*frameCount;
                    ++rows[r].frames;
                    c += 2;
                    rowEnds = true;
                } else {
                    rowEnds = true;
                }
            }
        }
        if (!rowEnds)
            continue;
        // End of a row.
        if (singleRow != 0) {
            found = r + 1;
            break;
        }
        if (c < 2) {
            found = r;
            break;
        }
        if (r == 0) {
            firstRowFrames = rows[0].frames;
            if (!trelmark && cells == 0)
                cells = 2 * firstRowFrames - 1;
        } else if (r == 1 && cells == 0) {
            // The second row says whether the grid's width is even or odd.
            cells = rows[1].frames == firstRowFrames ? 2 * firstRowFrames : 2 * firstRowFrames - 1;
        }
        if (accepted == 0 && cells > 3) {
            *frameCount -= rows[r].frames;
            found = r;
            break;
        }
        if (r + 1 >= kCellGridMaxRows) {
            found = r + 1;
            break;
        }
        ++r;
        const int32_t first = (rows[r - 1].firstColumn + 1) & 1;
        rows[r] = CellGridRow{*frameCount, first, 0};
        c = first;
        expected = cells > 0 ? rowFrames(cells, first) : 0;
        accepted = 0;
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    *cellsPerRow = cells;
    *rowsOut = found;
    if (mode == kCellTraceUpward && trelmark && found > 0 && (found & 1) == 0) {
        if ((ctx->settings.mirrorOptions & 0x08u) != 0)
            return 1;
        *frameCount -= rows[found - 1].frames;
        *rowsOut = found - 1;
    }
    return 0;
}

void lctgra00(CellFrame *frames, int32_t rows, int32_t cellsPerRow, int32_t frameCount) {
    if (rows > 1) {
        for (int32_t i = 0, j = frameCount - 1; i < j; ++i, --j) {
            const CellFrame t = frames[i];
            frames[i] = frames[j];
            frames[j] = t;
        }
        // Each row back into left-to-right order; the array's new first
        // row was the search's last.
        int32_t first = (rows - 1) & 1, at = 0;
        for (int32_t r = 0; r < rows && at < frameCount; ++r) {
            int32_t n = rowFrames(cellsPerRow, first);
            if (at + n > frameCount)
                n = frameCount - at;
            for (int32_t i = at, j = at + n - 1; i < j; ++i, --j) {
                const CellFrame t = frames[i];
                frames[i] = frames[j];
                frames[j] = t;
            }
            at += n;
            first ^= 1;
        }
    }
    for (int32_t i = 0; i < frameCount; ++i) {
        CellFrame &f = frames[i];
        const FixLine top = f.top;
        f.top = f.bottom;
        f.bottom = top;
        FixPoint t = f.topLeft;
        f.topLeft = f.bottomLeft;
        f.bottomLeft = t;
        t = f.topRight;
        f.topRight = f.bottomRight;
        f.bottomRight = t;
        // The left and right sides keep running from top to bottom.
        f.left.dirX = -f.left.dirX;
        f.left.dirY = -f.left.dirY;
        f.right.dirX = -f.right.dirX;
        f.right.dirY = -f.right.dirY;
    }
}
