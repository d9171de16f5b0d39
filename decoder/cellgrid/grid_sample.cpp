// Sampling a traced cell grid: the corners of every cell come from the
// traced frames (the cells between them share their corners), each cell is
// sampled on a regular grid of module centres, binarised and decoded by the
// Grid Matrix or Trelmark decoder; the symbol's corners go to the result.
#include <cstring>
#include <utility>

#include "cellgrid/cellgrid.h"
#include "cellgrid/gridmatrix.h"
#include "cellgrid/trelmark.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

// Grid points: corner (i, j) lies at the top-left of cell (i, j).
struct GridPoints {
    FixPoint *p;
    int32_t *votes;
    int32_t stride; // columns + 1
    FixPoint &at(int32_t i, int32_t j) { return p[i * stride + j]; }
    int32_t &vote(int32_t i, int32_t j) { return votes[i * stride + j]; }
};

void addVote(GridPoints &g, int32_t i, int32_t j, FixPoint q, int64_t *sx, int64_t *sy) {
    const int32_t k = i * g.stride + j;
    sx[k] += q.x;
    sy[k] += q.y;
    ++g.votes[k];
}

// Builds every corner of the grid from the traced frames; corners no frame
// gives are extrapolated from their row or column. false when some corner
// stays unknown.
bool buildGridPoints(DecoderContext *ctx, GridPoints &g, const CellFrame *frames, int32_t rows,
                     int32_t cols, int32_t frameCount, int32_t parity) {
    const int32_t n = (rows + 1) * (cols + 1);
    // Sums in the lattice corner buffer (scratch here).
    if (sizeof(int64_t) * 2 * static_cast<size_t>(n) > sizeof ctx->cellGrid.latticeCorners)
        return false;
    int64_t *sx = reinterpret_cast<int64_t *>(ctx->cellGrid.latticeCorners);
    int64_t *sy = sx + n;
    std::memset(sx, 0, sizeof(int64_t) * 2 * static_cast<size_t>(n));
    std::memset(g.votes, 0, sizeof(int32_t) * static_cast<size_t>(n));
    int32_t f = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            if (((r + c + parity) & 1) != 0)
                continue;
            if (f >= frameCount)
                return false;
            const CellFrame &fr = frames[f++];
            addVote(g, r, c, fr.topLeft, sx, sy);
            addVote(g, r, c + 1, fr.topRight, sx, sy);
            addVote(g, r + 1, c + 1, fr.bottomRight, sx, sy);
            addVote(g, r + 1, c, fr.bottomLeft, sx, sy);
        }
    for (int32_t k = 0; k < n; ++k)
        if (g.votes[k] > 0)
            g.p[k] = FixPoint{static_cast<int32_t>(sx[k] / g.votes[k]),
                              static_cast<int32_t>(sy[k] / g.votes[k])};
    // Missing corners (the free corners of a single-row or single-column
    // grid's untraced end cells): continue the line of the two corners
    // beside them, row first, then column.
    for (int32_t pass = 0; pass < 4; ++pass) {
        bool missing = false;
        for (int32_t i = 0; i <= rows; ++i)
            for (int32_t j = 0; j <= cols; ++j) {
                if (g.vote(i, j) > 0)
                    continue;
                const int32_t di[4] = {0, 0, 1, -1}, dj[4] = {1, -1, 0, 0};
                bool done = false;
                for (int32_t d = 0; d < 4 && !done; ++d) {
                    const int32_t i1 = i + di[d], j1 = j + dj[d], i2 = i + 2 * di[d],
                                  j2 = j + 2 * dj[d];
                    if (i2 < 0 || j2 < 0 || i2 > rows || j2 > cols || g.vote(i1, j1) <= 0 ||
                        g.vote(i2, j2) <= 0)
                        continue;
                    const FixPoint a = g.at(i1, j1), b = g.at(i2, j2);
                    g.at(i, j) =
                        FixPoint{wrapSub(wrapAdd(a.x, a.x), b.x), wrapSub(wrapAdd(a.y, a.y), b.y)};
                    g.vote(i, j) = -1; // filled in this pass
                    done = true;
                }
                if (!done)
                    missing = true;
            }
        for (int32_t k = 0; k < n; ++k)
            if (g.votes[k] < 0)
                g.votes[k] = 1;
        if (!missing)
            return true;
    }
    return false;
}

// Whether a corner lies outside the image's usable area.
bool outside(const ImageView &img, FixPoint p) {
    const int32_t x = (p.x + 512) >> 10, y = (p.y + 512) >> 10;
    return x < 1 || y < 1 || x >= img.width - 1 || y >= img.height - 1;
}

// Samples cell (r, c) of u x u modules into the module image. Returns
// false when all four corners lie outside the image (sampling ends).
bool sampleCell(DecoderContext *ctx, const ImageView &img, const FixPoint q[4], int32_t u,
                int32_t r, int32_t c, int32_t cols) {
    if (outside(img, q[0]) && outside(img, q[1]) && outside(img, q[2]) && outside(img, q[3]))
        return false;
    // The four corner modules' centres: P top-left, Q top-right, R
    // bottom-right, S bottom-left; the modules between lie on the lines
    // between them.
    const int64_t x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y, x2 = q[2].x, y2 = q[2].y,
                  x3 = q[3].x, y3 = q[3].y;
    auto at = [&](int64_t s, int64_t t, int64_t den) {
        // Bilinear point of the quad at (s / den, t / den).
        const int64_t ax = x0 * (den - s) + x1 * s, ay = y0 * (den - s) + y1 * s;
        const int64_t bx = x3 * (den - s) + x2 * s, by = y3 * (den - s) + y2 * s;
        return FixPoint{static_cast<int32_t>((ax * (den - t) + bx * t) / (den * den)),
                        static_cast<int32_t>((ay * (den - t) + by * t) / (den * den))};
    };
    const int64_t den = 2 * u;
    const FixPoint p = at(1, 1, den), qq = at(den - 1, 1, den), s = at(1, den - 1, den);
    const int32_t across = fxmtgt04(p.x, p.y, qq.x, qq.y, 10);
    if (across < 10 || fxmtgt04(p.x, p.y, s.x, s.y, 10) < 10)
        return true;
    // Below 3 pixels a module the sharpening's 5 x 5 pixel reach mixes in
    // the neighbouring modules: plain bilinear grey reads them better.
    const int32_t mode = across < 3 * (u - 1) ? 0 : 1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    for (int32_t j = 0; j < u; ++j)
        for (int32_t i = 0; i < u; ++i) {
            const FixPoint m = at(2 * i + 1, 2 * j + 1, den);
            mm.modules[(u * r + j) * (u * cols) + u * c + i] =
                static_cast<uint8_t>(dsmlgcv0(ctx, m.x, m.y, mode));
        }
    return true;
}

// Binarises a grid of u x u module blocks (1 dark): each block at the middle
// of its own darkest and lightest value, unless its values span less than
// half the grid's contrast (a block of one colour, common in a checkerboard
// of dark and light rings), which takes the grid's threshold instead.
void binariseBlocks(uint8_t *modules, int32_t u, int32_t blocksAcross, int32_t blocksDown) {
    const int32_t stride = u * blocksAcross;
    const int32_t n = stride * u * blocksDown;
    int32_t histogram[256] = {};
    for (int32_t i = 0; i < n; ++i)
        ++histogram[modules[i]];
    int32_t low = 0, high = 255;
    for (int32_t seen = 0; low < 255 && (seen += histogram[low]) * 20 < n;)
        ++low;
    for (int32_t seen = 0; high > 0 && (seen += histogram[high]) * 20 < n;)
        --high;
    const int32_t global = (low + high) / 2, contrast = high - low;
    for (int32_t br = 0; br < blocksDown; ++br)
        for (int32_t bc = 0; bc < blocksAcross; ++bc) {
            uint8_t *origin = modules + br * u * stride + bc * u;
            int32_t mn = 255, mx = 0;
            for (int32_t r = 0; r < u; ++r)
                for (int32_t c = 0; c < u; ++c) {
                    const int32_t v = origin[r * stride + c];
                    mn = v < mn ? v : mn;
                    mx = v > mx ? v : mx;
                }
            const int32_t t = 2 * (mx - mn) < contrast ? global : (mn + mx) / 2;
            for (int32_t r = 0; r < u; ++r)
                for (int32_t c = 0; c < u; ++c) {
                    uint8_t &v = origin[r * stride + c];
                    v = v <= t ? 1 : 0;
                }
        }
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
    GridPoints g{cg.gridPoints, cg.gridPointVotes, cellsPerRow + 1};
    if (!buildGridPoints(ctx, g, frames, cellRows, cellsPerRow, frameCount, parity))
        return -1;
    const ImageView img = tbxCurrentImage(ctx);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = u * cellRows;
    mm.columns = u * cellsPerRow;
    // Cells left unsampled read as mid-grey, never as an earlier symbol.
    std::memset(mm.modules, 128, static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns));
    bool stop = false;
    for (int32_t r = 0; r < cellRows && !stop; ++r) {
        bool more = true;
        for (int32_t c = 0; c < cellsPerRow; ++c) {
            const FixPoint q[4] = {g.at(r, c), g.at(r, c + 1), g.at(r + 1, c + 1), g.at(r + 1, c)};
            if (!sampleCell(ctx, img, q, u, r, c, cellsPerRow)) {
                more = false;
                break;
            }
            if (uiiytp00(ctx)) {
                stop = true;
                break;
            }
        }
        if (!more)
            break;
    }
    if (stop)
        return KXD_STOP;
    const FixPoint sampled[4] = {g.at(0, 0), g.at(0, cellsPerRow), g.at(cellRows, cellsPerRow),
                                 g.at(cellRows, 0)};
    DecodeResult &res = ctx->result;
    SymbolQuad quad{};
    int32_t r = -1;
    if (selector == kCellGridGridMatrix) {
        const bool mirror = (ctx->settings.mirrorOptions & 0x20u) != 0;
        binariseBlocks(mm.modules, 6, cellsPerRow, cellRows);
        if (mirror)
            uilsmb00(ctx, 1);
        int32_t k = 0;
        bool mirrored = false;
        r = dcdgec00(ctx, &k, cellRows, cellsPerRow);
        if (r < 0 && r != KXD_STOP && mirror) {
            const size_t n = static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns);
            std::memcpy(mm.modules, mm.second, n);
            std::swap(mm.rows, mm.columns);
            r = dcdgec00(ctx, &k, cellsPerRow, cellRows);
            mirrored = r == 0;
        }
        if (r != 0)
            return r;
        // Corner i of the symbol is sampled corner (i + k) mod 4; the
        // transposed image walks the sampled corners the other way round.
        FixPoint order[4] = {sampled[0], sampled[1], sampled[2], sampled[3]};
        if (mirrored) {
            order[1] = sampled[3];
            order[3] = sampled[1];
        }
        for (int32_t i = 0; i < 4; ++i)
            quad.corner[i] = order[(i + k) & 3];
        if (mirrored)
            res.resultFlags |= 1;
        ctx->toolbox.geometry.columns = ctx->toolbox.geometry.rows = 6 * cellRows;
    } else {
        r = decodeTrelmarkGrid(ctx, frames, cellRows, cellsPerRow, frameCount, parity, sampled,
                               &quad);
        if (r != 0)
            return r;
    }
    if (ctx->linear.polarity == -1)
        res.resultFlags |= 2;
    uiiyae00(ctx, &quad, res.symbology, 0);
    return 0;
}
