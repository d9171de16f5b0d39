// Sampling a traced cell grid: the corners of the cells between the traced
// ones come from their traced neighbours, every cell is sampled on a
// regular grid of module centres between the centres of its corner
// modules, binarised and decoded by the Grid Matrix or Trelmark decoder;
// a grid that fails whole is tried again without its predicted cells and
// mirrored. The symbol's corners go to the result.
#include <cstring>
#include <utility>

#include "cellgrid/cell_geometry.h"
#include "cellgrid/cellgrid.h"
#include "cellgrid/gridmatrix.h"
#include "cellgrid/trelmark.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/module_grid.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

// The traced frames by cell: row r's first traced cell and the index of
// its frame.
struct GridIndex {
    const CellFrame *frames;
    int32_t frameCount;
    int32_t cells; // per row
    int32_t parity;
    int32_t rowStart[kCellGridMaxSide + 1];

    int32_t firstColumn(int32_t r) const { return (r + parity) & 1; }
    // The frame of traced cell (r, c), null when the grid has none there.
    const CellFrame *at(int32_t r, int32_t c) const {
        if (r < 0 || c < 0 || c >= cells || ((r + c + parity) & 1) != 0)
            return nullptr;
        const int32_t i = rowStart[r] + (c - firstColumn(r)) / 2;
        return i < frameCount ? &frames[i] : nullptr;
    }
};

bool meet(FixPoint *out, const FixLine &a, const FixLine &b) {
    return fxmtpi00(out, a, b) == 0;
}

// The corners of cell (r, c): its own when traced, else from its traced
// neighbours. false when a neighbour is missing.
bool cellCorners(const GridIndex &g, int32_t rows, int32_t r, int32_t c, FixPoint q[4]) {
    if (const CellFrame *f = g.at(r, c)) {
        q[0] = f->topLeft;
        q[1] = f->topRight;
        q[2] = f->bottomRight;
        q[3] = f->bottomLeft;
        return true;
    }
    const int32_t last = g.cells - 1;
    const CellFrame *left = g.at(r, c - 1), *right = g.at(r, c + 1);
    const CellFrame *above = g.at(r - 1, c), *below = g.at(r + 1, c);
    if (c > 0 && c < last) {
        if (left == nullptr || right == nullptr)
            return false;
        q[0] = left->topRight;
        q[3] = left->bottomRight;
        q[1] = right->topLeft;
        q[2] = right->bottomLeft;
        return true;
    }
    if (g.cells == 1) {
        // One column: from the cells above and below.
        if (above != nullptr && below != nullptr) {
            q[0] = above->bottomLeft;
            q[1] = above->bottomRight;
            q[2] = below->topRight;
            q[3] = below->topLeft;
            return true;
        }
        if (below != nullptr && r == 0) {
            const int64_t h = cellDistance(below->topLeft, below->bottomLeft);
            q[3] = below->topLeft;
            q[2] = below->topRight;
            q[0] = cellMove(q[3], cellLineDirection(below->left), -h);
            q[1] = cellMove(q[2], cellLineDirection(below->right), -h);
            return true;
        }
        if (above != nullptr) {
            const int64_t h = cellDistance(above->topLeft, above->bottomLeft);
            q[0] = above->bottomLeft;
            q[1] = above->bottomRight;
            q[3] = cellMove(q[0], cellLineDirection(above->left), h);
            q[2] = cellMove(q[1], cellLineDirection(above->right), h);
            return true;
        }
        return false;
    }
    if (c == 0) {
        if (right == nullptr)
            return false;
        if (r == 0) {
            if (below == nullptr)
                return false;
            q[1] = right->topLeft;
            q[3] = below->topLeft;
            q[2] = below->topRight;
            return meet(&q[0], below->left, right->top);
        }
        if (above == nullptr)
            return false;
        q[0] = above->bottomLeft;
        q[1] = right->topLeft;
        q[2] = right->bottomLeft;
        return meet(&q[3], above->left, right->bottom);
    }
    // The last cell of a row.
    if (left == nullptr)
        return false;
    q[0] = left->topRight;
    q[3] = left->bottomRight;
    if (r == 0) {
        if (below == nullptr)
            return false;
        q[2] = below->topRight;
        return meet(&q[1], below->right, left->top);
    }
    if (above == nullptr)
        return false;
    q[1] = above->bottomRight;
    (void)rows;
    return meet(&q[2], above->right, left->bottom);
}

// Whether a corner lies outside the image's usable area.
bool outside(const ImageView &img, FixPoint p) {
    const int32_t x = (p.x + 512) >> 10, y = (p.y + 512) >> 10;
    return x < 1 || y < 1 || x >= img.width - 1 || y >= img.height - 1;
}

// The centre of the corner module at corner `at`, half a pitch along
// each of its two sides toward `toA` and `toB`.
FixPoint cornerModule(FixPoint at, FixPoint toA, FixPoint toB, int32_t u) {
    UnitVector a{}, b{};
    const int32_t la = fxmtgt01(&a, at.x, at.y, toA.x, toA.y, 4);
    const int32_t lb = fxmtgt01(&b, at.x, at.y, toB.x, toB.y, 4);
    // Lengths in 1/64 pixel: half a pitch in 1/1024 pixel is 8 x length / u.
    return cellMove(cellMove(at, a, int64_t{la} * 8 / u), b, int64_t{lb} * 8 / u);
}

// Samples cell (r, c) of u x u modules into the module image. false when
// all four corners lie outside the image (sampling ends).
bool sampleCell(DecoderContext *ctx, const ImageView &img, const FixPoint q[4], int32_t u,
                int32_t r, int32_t c, int32_t cols) {
    if (outside(img, q[0]) && outside(img, q[1]) && outside(img, q[2]) && outside(img, q[3]))
        return false;
    const FixPoint p = cornerModule(q[0], q[1], q[3], u);  // top-left module
    const FixPoint qq = cornerModule(q[1], q[0], q[2], u); // top-right
    const FixPoint rr = cornerModule(q[2], q[1], q[3], u); // bottom-right
    const FixPoint s = cornerModule(q[3], q[0], q[2], u);  // bottom-left
    UnitVector dqr{}, dps{};
    // Inner edges in 1/64 pixel; each at least 10 pixels.
    const int32_t lqp = fxmtgt04(qq.x, qq.y, p.x, p.y, 4);
    const int32_t lqr = fxmtgt01(&dqr, qq.x, qq.y, rr.x, rr.y, 4);
    const int32_t lps = fxmtgt01(&dps, p.x, p.y, s.x, s.y, 4);
    if (lqp < 640 || lqr < 640 || lps < 640)
        return true;
    const int32_t n = u - 1;
    // Below 3 pixels a module the sharpened value's 3 x 3 pixel mean
    // reaches into the neighbouring modules: plain bilinear grey reads
    // such cells better.
    const int32_t mode = lqp < 3 * 64 * n ? 0 : 1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    for (int32_t j = 0; j <= n; ++j) {
        // The row's ends on Q-R and on P-S.
        const FixPoint a = j == n ? rr : cellMove(qq, dqr, int64_t{lqr} * j * 16 / n);
        const FixPoint b = j == n ? s : cellMove(p, dps, int64_t{lqr} * j * 16 / n * lps / lqr);
        for (int32_t i = 0; i <= n; ++i) {
            // Module i at (n - i) / n of the row from its Q-R end.
            const FixPoint m = cellBetween(a, b, n - i, n);
            mm.modules[(u * r + j) * (u * cols) + u * c + i] =
                static_cast<uint8_t>(dsmlgcv0(ctx, m.x, m.y, mode));
        }
    }
    return true;
}

// The partial grid of a grid that failed whole: *rowsKept and *columnsKept
// of the grid's top-left part before its predicted cells. false when no cut
// applies.
bool partialCut(const CellFrame *frames, int32_t cellRows, int32_t cellsPerRow, int32_t frameCount,
                int32_t parity, int32_t *rowsKept, int32_t *columnsKept) {
    int32_t cut = -1, f = 0;
    for (int32_t r = 0; r < cellRows && f < frameCount; ++r) {
        bool done = false;
        for (int32_t c = (r + parity) & 1; c < cellsPerRow && f < frameCount; c += 2, ++f)
            if (frames[f].kind == 4) {
                cut = c;
                if (c > 0) {
                    done = true;
                    break;
                }
            }
        if (done)
            break;
    }
    int32_t rowCut = -1;
    for (int32_t r = 0, first = 0; r < cellRows && first < frameCount; ++r) {
        if (frames[first].kind == 4) {
            rowCut = r;
            break;
        }
        first += ((r + parity) & 1) == 0 ? (cellsPerRow + 1) / 2 : cellsPerRow / 2;
    }
    if (rowCut >= 1 && cut < 0) {
        *rowsKept = rowCut;
        *columnsKept = cellsPerRow;
        return true;
    }
    if (cut >= 1) {
        *rowsKept = rowCut >= 1 ? rowCut : cellRows;
        *columnsKept = cut;
        return true;
    }
    return false;
}

// Trelmark: the codewords of the kept cells, 4 a cell row by row, from
// the whole grid's unchanged codewords.
int32_t decodeTrelmarkKept(DecoderContext *ctx, int32_t cellsPerRow, int32_t rows,
                           int32_t columns) {
    CellGridState &g = ctx->cellGrid;
    if (rows * columns < 3)
        return -1;
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t k = 0; k < 4; ++k)
                g.tmCodewords[n++] = g.tmGrid[4 * (r * cellsPerRow + c) + k];
    return dcdgdc00(ctx, g.tmCodewords, n);
}

// Trelmark binarisation and decoding with the partial and mirrored
// attempts; the kept rows and columns and whether it read mirrored.
int32_t decodeTrelmark(DecoderContext *ctx, const CellFrame *frames, int32_t cellRows,
                       int32_t cellsPerRow, int32_t frameCount, int32_t parity, int32_t *rowsKept,
                       int32_t *columnsKept, bool *mirrored) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    CellGridState &g = ctx->cellGrid;
    const int32_t cells = cellRows * cellsPerRow;
    const bool mirror = (ctx->settings.mirrorOptions & 0x08u) != 0;
    const size_t size = static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns);
    if (mirror) {
        // The grey image with its rows in reverse order.
        const size_t stride = static_cast<size_t>(mm.columns);
        for (int32_t r = 0; r < mm.rows; ++r)
            std::memcpy(mm.second + static_cast<size_t>(mm.rows - 1 - r) * stride,
                        mm.modules + static_cast<size_t>(r) * stride, stride);
    }
    trelmarkBinarise(mm.modules, cellRows, cellsPerRow);
    dcdggc00(ctx, g.tmGrid, mm.modules, cellRows, cellsPerRow);
    std::memcpy(g.tmCodewords, g.tmGrid, sizeof(int32_t) * static_cast<size_t>(4 * cells));
    *rowsKept = cellRows;
    *columnsKept = cellsPerRow;
    *mirrored = false;
    int32_t r = dcdgdc00(ctx, g.tmCodewords, 4 * cells);
    if (r == -1 &&
        partialCut(frames, cellRows, cellsPerRow, frameCount, parity, rowsKept, columnsKept)) {
        r = decodeTrelmarkKept(ctx, cellsPerRow, *rowsKept, *columnsKept);
        if (r != 0) {
            *rowsKept = cellRows;
            *columnsKept = cellsPerRow;
        }
    }
    if (r < 0 && r != KXD_STOP && mirror) {
        std::memcpy(mm.modules, mm.second, size);
        trelmarkBinarise(mm.modules, cellRows, cellsPerRow);
        dcdggc00(ctx, g.tmCodewords, mm.modules, cellRows, cellsPerRow);
        r = dcdgdc00(ctx, g.tmCodewords, 4 * cells);
        *mirrored = r == 0;
    }
    return r;
}

// Binarises the Grid Matrix macromodules, each with its own threshold.
// A macromodule of one colour (common in the checkerboard of dark and
// light rings) has no threshold of its own: the middle of its range splits
// its noise. Such a block (values spanning less than half the grid's
// contrast) takes the grid's threshold instead, from the grey values kept
// in the second buffer.
void binariseMacromodules(ModuleMatrix &mm, int32_t blocksAcross, int32_t blocksDown) {
    const int32_t stride = 6 * blocksAcross;
    const size_t n = static_cast<size_t>(stride) * static_cast<size_t>(6 * blocksDown);
    uint8_t *grey = mm.second;
    std::memcpy(grey, mm.modules, n);
    uilbbh00(mm.modules, 36, 6, 6, blocksAcross, blocksDown);
    int32_t histogram[256] = {};
    for (size_t i = 0; i < n; ++i)
        ++histogram[grey[i]];
    // The grid's dark and light levels: 5 % in from either end.
    int32_t low = 0, high = 255;
    for (int64_t seen = 0; low < 255 && (seen += histogram[low]) * 20 < static_cast<int64_t>(n);)
        ++low;
    for (int64_t seen = 0; high > 0 && (seen += histogram[high]) * 20 < static_cast<int64_t>(n);)
        --high;
    const int32_t threshold = (low + high) / 2, contrast = high - low;
    for (int32_t br = 0; br < blocksDown; ++br)
        for (int32_t bc = 0; bc < blocksAcross; ++bc) {
            const size_t origin = static_cast<size_t>(6 * br) * static_cast<size_t>(stride) +
                                  static_cast<size_t>(6 * bc);
            int32_t mn = 255, mx = 0;
            for (int32_t r = 0; r < 6; ++r)
                for (int32_t c = 0; c < 6; ++c) {
                    const int32_t v = grey[origin + static_cast<size_t>(r * stride + c)];
                    mn = v < mn ? v : mn;
                    mx = v > mx ? v : mx;
                }
            if (2 * (mx - mn) >= contrast)
                continue;
            for (int32_t r = 0; r < 6; ++r)
                for (int32_t c = 0; c < 6; ++c) {
                    const size_t i = origin + static_cast<size_t>(r * stride + c);
                    mm.modules[i] = grey[i] <= threshold ? 1 : 0;
                }
        }
}

// Grid Matrix binarisation and decoding with the partial and mirrored
// attempts.
int32_t decodeGridMatrix(DecoderContext *ctx, const CellFrame *frames, int32_t cellRows,
                         int32_t cellsPerRow, int32_t frameCount, int32_t *orientation,
                         int32_t *rowsKept, int32_t *columnsKept, bool *mirrored) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const bool mirror = (ctx->settings.mirrorOptions & 0x20u) != 0;
    binariseMacromodules(mm, cellsPerRow, cellRows);
    if (mirror)
        uilsmb00(ctx, 1);
    *rowsKept = cellRows;
    *columnsKept = cellsPerRow;
    *mirrored = false;
    int32_t r = dcdgec00(ctx, orientation, cellRows, cellsPerRow);
    if (r == -1 &&
        partialCut(frames, cellRows, cellsPerRow, frameCount, 0, rowsKept, columnsKept)) {
        if (*columnsKept < cellsPerRow) {
            // The kept columns of the kept rows, row-major.
            const int32_t from = 6 * cellsPerRow, to = 6 * *columnsKept;
            for (int32_t y = 0; y < 6 * *rowsKept; ++y)
                std::memmove(mm.modules + static_cast<size_t>(y) * static_cast<size_t>(to),
                             mm.modules + static_cast<size_t>(y) * static_cast<size_t>(from),
                             static_cast<size_t>(to));
        }
        mm.rows = 6 * *rowsKept;
        mm.columns = 6 * *columnsKept;
        r = dcdgec00(ctx, orientation, *rowsKept, *columnsKept);
        if (r != 0) {
            *rowsKept = cellRows;
            *columnsKept = cellsPerRow;
        }
    }
    if (r < 0 && r != KXD_STOP && mirror) {
        mm.rows = 6 * cellsPerRow;
        mm.columns = 6 * cellRows;
        const size_t n = static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns);
        std::memcpy(mm.modules, mm.second, n);
        r = dcdgec00(ctx, orientation, cellsPerRow, cellRows);
        *mirrored = r == 0;
    }
    return r;
}

} // namespace

int32_t lctgsa00(DecoderContext *ctx, const CellFrame *frames, int32_t cellRows,
                 int32_t cellsPerRow, int32_t frameCount, int32_t selector, int32_t parity) {
    const int32_t u = selector == kCellGridTrelmark ? 10 : 6;
    if (cellRows < 1 || cellsPerRow < 1 || cellRows * cellsPerRow < 3 ||
        cellRows > kCellGridMaxSide || cellsPerRow > kCellGridMaxSide ||
        static_cast<int64_t>(u) * cellRows * u * cellsPerRow > MODULE_MATRIX_MAX_CELLS)
        return -1;
    if (selector == kCellGridGridMatrix && (cellRows > 27 || cellsPerRow > 27))
        return -1;
    if (selector == kCellGridTrelmark && cellRows * cellsPerRow > kTrelmarkMaxCells)
        return -1;
    CellGridState &cg = ctx->cellGrid;
    GridIndex g{frames, frameCount, cellsPerRow, parity & 1, {}};
    for (int32_t r = 0, at = 0; r <= cellRows; ++r) {
        g.rowStart[r] = at;
        at += g.firstColumn(r) == 0 ? (cellsPerRow + 1) / 2 : cellsPerRow / 2;
    }
    const ImageView img = tbxCurrentImage(ctx);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = u * cellRows;
    mm.columns = u * cellsPerRow;
    // Cells left unsampled read as mid-grey, never as an earlier symbol.
    std::memset(mm.modules, 128, static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns));
    bool stop = false, more = true;
    for (int32_t r = 0; r < cellRows && more && !stop; ++r)
        for (int32_t c = 0; c < cellsPerRow; ++c) {
            FixPoint *q = cg.cellCorners[r * cellsPerRow + c];
            if (!cellCorners(g, cellRows, r, c, q))
                return -1;
            if (!sampleCell(ctx, img, q, u, r, c, cellsPerRow)) {
                more = false;
                break;
            }
            if (uiiytp00(ctx)) {
                stop = true;
                break;
            }
        }
    if (stop)
        return KXD_STOP;
    DecodeResult &res = ctx->result;
    int32_t rowsKept = cellRows, columnsKept = cellsPerRow, k = 0;
    bool mirrored = false;
    const int32_t r = selector == kCellGridGridMatrix
                          ? decodeGridMatrix(ctx, frames, cellRows, cellsPerRow, frameCount, &k,
                                             &rowsKept, &columnsKept, &mirrored)
                          : decodeTrelmark(ctx, frames, cellRows, cellsPerRow, frameCount, parity,
                                           &rowsKept, &columnsKept, &mirrored);
    if (r != 0)
        return r;
    // The kept grid's corners: top-left of (0, 0), top-right of (0, last),
    // bottom-right of (last, last), bottom-left of (last, 0).
    FixPoint q[4] = {cg.cellCorners[0][0], cg.cellCorners[columnsKept - 1][1],
                     cg.cellCorners[(rowsKept - 1) * cellsPerRow + columnsKept - 1][2],
                     cg.cellCorners[(rowsKept - 1) * cellsPerRow][3]};
    SymbolQuad quad{};
    if (selector == kCellGridGridMatrix) {
        // Corner i of the symbol is sampled corner (i + k) mod 4; the
        // transposed image walks the sampled corners the other way round.
        if (mirrored)
            std::swap(q[1], q[3]);
        for (int32_t i = 0; i < 4; ++i)
            quad.corner[i] = q[(i + k) & 3];
        ctx->toolbox.geometry.columns = 6 * columnsKept;
        ctx->toolbox.geometry.rows = 6 * rowsKept;
    } else {
        if (mirrored) {
            // The symbol's top is the sampled grid's bottom.
            std::swap(q[0], q[3]);
            std::swap(q[1], q[2]);
        }
        // The symbol also covers its start area, left of the cells.
        const int32_t w = rowsKept == 1 ? 17 : 10;
        const int64_t shift = int64_t{w} * cg.tmModuleTenths * 1024 / 10;
        for (int32_t e = 0; e < 2; ++e) {
            FixPoint &left = q[e == 0 ? 0 : 3];
            const FixPoint rightEnd = q[e == 0 ? 1 : 2];
            left = cellMove(left, cellUnit(left, rightEnd), -shift);
        }
        for (int32_t i = 0; i < 4; ++i)
            quad.corner[i] = q[i];
        ctx->toolbox.geometry.rows = 10 * rowsKept;
        ctx->toolbox.geometry.columns = 10 * columnsKept + w;
    }
    if (mirrored)
        res.resultFlags |= 1;
    if (ctx->linear.polarity == -1)
        res.resultFlags |= 2;
    uiiyae00(ctx, &quad, res.symbology, 0);
    return 0;
}
