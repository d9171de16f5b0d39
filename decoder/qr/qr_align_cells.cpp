// Cell-by-cell sampling of a QR Code symbol between its alignment centres,
// each cell with its own even lattice and threshold, and the refinements
// that re-place the border cells' outer corners from measured module widths.
#include <string.h>

#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "qr/qr_align.h"
#include "qr/qr_sample_internal.h"
#include "frame/fixmath.h"

namespace {

// Stop code, returned at once by the sampling calls. It is kept apart from -1, after which a
// caller may still try another way of sampling.
constexpr int32_t kStop = 999;
// A cell of N steps has N + 1 points along a side, since both ends are sampled. This sizes the
// stack arrays in sampleCells.
constexpr int32_t kLatticeSide = QR_CELL_MAX_STEPS + 1;

// Start + direction * distance (1/1024 pixel), rounded per component.
FixPoint along(FixPoint start, UnitVector dir, int64_t distance) {
    // Adding 512 before the shift rounds to the nearest unit. With dir.x 1000 and distance 2048
    // (two pixels), x moves by (2048000 + 512) >> 10 = 2000.
    return FixPoint{clamp32(start.x + ((dir.x * distance + 512) >> 10)),
                    clamp32(start.y + ((dir.y * distance + 512) >> 10))};
}

QrCell &cellAt(QrCellGrid *g, int32_t r, int32_t c) {
    return g->cell[r * QR_CELL_STRIDE + c];
}

// Distance of fraction f (Q10) of a length in 1/16 pixel, in 1/1024 pixel.
int64_t fractionOf(int32_t f, int64_t length) {
    // The factor 64 turns 1/16 pixel into 1/1024 pixel and the division removes the Q10 scale: f
    // 512 of length 160 (ten pixels) gives 5120, which is five pixels.
    return (int64_t{f} * 64 * length + 512) / 1024;
}

// The lattice of one cell: lines down the sides at the row fractions (even
// without), points along each line at the column fractions (even without).
void cellLattice(FixPoint *out, const QrCell &cell, const int32_t *rowFr, const int32_t *colFr) {
    // These are steps, so a line holds w + 1 points. Corners run clockwise from the upper left: 0
    // to 3 is the left side, 1 to 2 the right.
    const int32_t w = cell.columns, h = cell.rows, stride = w + 1;
    const FixPoint *c = cell.corner;
    if (rowFr == nullptr && colFr == nullptr) {
        cellSamplePoints(out, c[0], c[1], c[2], c[3], w, h, stride);
        return;
    }
    UnitVector dl, dr;
    const int64_t ll = fxmtgt01(&dl, c[0].x, c[0].y, c[3].x, c[3].y, 6);
    const int64_t lr = fxmtgt01(&dr, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    for (int32_t v = 0; v <= h; ++v) {
        FixPoint l, r;
        if (rowFr == nullptr) {
            // The step is divided before it is multiplied, so the last line may stop a few units
            // short: 64 * ll = 10000 over 6 rows gives 1666 and ends at 9996.
            l = along(c[0], dl, v * (64 * ll / h));
            r = along(c[1], dr, v * (64 * lr / h));
        } else if (v == 0) {
            l = c[0];
            r = c[1];
        } else {
            l = along(c[0], dl, fractionOf(rowFr[v - 1], ll));
            r = along(c[1], dr, fractionOf(rowFr[v - 1], lr));
        }
        UnitVector d;
        // The direction and length are taken anew for each line, because the two sides may lean or
        // differ in length.
        const int64_t len = fxmtgt01(&d, l.x, l.y, r.x, r.y, 6);
        for (int32_t i = 0; i <= w; ++i) {
            if (colFr == nullptr)
                out[v * stride + i] = along(l, d, i * (64 * len / w));
            else
                out[v * stride + i] = i == 0 ? l : along(l, d, fractionOf(colFr[i - 1], len));
        }
    }
}

// Samples every cell into the cleared ModuleMatrix: 0 or 999. With
// fractions, the inner bands follow the measured timing positions.
int32_t sampleCells(DecoderContext *ctx, const QrCellGrid *cells, int32_t n,
                    const int32_t *coordinates, int32_t side, const TimingFractions *fractions) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    memset(mm.modules, 0, static_cast<size_t>(side) * static_cast<size_t>(side));
    const ImageView img = tbxCurrentImage(ctx);
    FixPoint lattice[kLatticeSide * kLatticeSide];
    uint8_t values[kLatticeSide * kLatticeSide];
    for (int32_t r = 0; r <= n; ++r) {
        // Row 0 starts at the symbol's edge; row r starts at the module of alignment centre r - 1.
        // Columns work the same way.
        const int32_t top = r == 0 ? 0 : coordinates[r - 1];
        for (int32_t c = 0; c <= n; ++c) {
            const int32_t left = c == 0 ? 0 : coordinates[c - 1];
            const QrCell &cell = cells->cell[r * QR_CELL_STRIDE + c];
            const int32_t w = cell.columns, h = cell.rows;
            // A step count below 1 would lead to a division by zero in the lattice, and one above
            // QR_CELL_MAX_STEPS would overrun the two stack arrays.
            if (w < 1 || h < 1 || w > QR_CELL_MAX_STEPS || h > QR_CELL_MAX_STEPS ||
                top + h >= side + 1 || left + w >= side + 1)
                return -1;
            const int32_t *rowFr = nullptr, *colFr = nullptr;
            if (fractions != nullptr) {
                // Border bands have no measured positions and stay evenly spaced. A cell on the
                // border in one direction only can still use fractions in the other.
                if (r >= 1 && r <= n - 1) {
                    // The fraction tables count from module 6. A band starting at module 30 with
                    // 24 steps reads entries 24 to 47.
                    const int32_t start = coordinates[r - 1] - 6;
                    if (start < 0 || start + h > 180)
                        return -1;
                    rowFr = fractions->leftFractions + start;
                }
                if (c >= 1 && c <= n - 1) {
                    const int32_t start = coordinates[c - 1] - 6;
                    if (start < 0 || start + w > 180)
                        return -1;
                    colFr = fractions->topFractions + start;
                }
            }
            cellLattice(lattice, cell, rowFr, colFr);
            const int32_t count = (w + 1) * (h + 1);
            for (int32_t i = 0; i < count; ++i)
                values[i] = qrSampleModule(ctx, lattice[i].x, lattice[i].y, img.width, img.height);
            int32_t threshold = 0;
            // Only this cell's values go into the thresholding, so brightness may differ from one
            // part of the symbol to another. The stored modules come from the values array after
            // this call.
            uildbn00(values, &threshold, count);
            for (int32_t v = 0; v <= h; ++v)
                for (int32_t i = 0; i <= w; ++i) {
                    // Neighbouring cells share their edge line, so those modules are written twice
                    // and the later cell (right or below) wins. Cells covering modules 6 to 30 and
                    // 30 to 54 both write module 30.
                    const int32_t at = (top + v) * side + left + i;
                    mm.modules[at] = values[v * (w + 1) + i];
                    mm.samplePoints[at] = lattice[v * (w + 1) + i];
                }
            // Even sampling polls for a stop after each cell, sampling with fractions only after a
            // full row of cells.
            if (fractions == nullptr && uiiytp00(ctx) != 0)
                return kStop;
        }
        if (fractions != nullptr && uiiytp00(ctx) != 0)
            return kStop;
    }
    return 0;
}

// Nearest edge of the slot to `target` (1/1024 pixel from the probe start);
// -1 when the probe found none.
int64_t nearestEdge(const ProbeEdgeSlot &slot, int64_t target) {
    // The count is the index of the last edge, so 0 still means one edge and only a negative value
    // means none. That is why the loop below runs up to and including it.
    if (slot.count < 0)
        return -1;
    int64_t best = -1, bestGap = 0;
    for (int32_t k = 0; k <= slot.count && k < kSlotMaxEdges; ++k) {
        // Edges are stored in tenths of a pixel: 25 becomes 25 * 1024 / 10 = 2560, or 2.5 pixels.
        const int64_t pos = static_cast<int64_t>(slot.edges[k]) * 1024 / 10;
        const int64_t gap = pos > target ? pos - target : target - pos;
        // The strict comparison keeps the earlier edge when two are equally far from the target.
        if (best < 0 || gap < bestGap) {
            best = pos;
            bestGap = gap;
        }
    }
    return best;
}

} // namespace

// Probes from `from` along dir and against it for the edges nearest
// `target` on each side; writes the distance between the two edge points
// (1/1024 pixel). -1 when a probe fails.
int32_t qrMeasureAcross(DecoderContext *ctx, EdgeProbe *probe, FixPoint from, UnitVector dir,
                        int32_t length, int64_t target, int64_t *distance) {
    FixPoint ends[2];
    for (int32_t s = 0; s < 2; ++s) {
        const int32_t sign = s == 0 ? 1 : -1;
        probe->stepX = sign * dir.x;
        probe->stepY = sign * dir.y;
        // The normal is the step turned by a quarter, so it has to be set again when the second
        // pass reverses the step.
        probe->normalX = probe->stepY;
        probe->normalY = -probe->stepX;
        probe->startX = from.x;
        probe->startY = from.y;
        probe->length = length;
        probe->halfWidth = 0;
        probe->span = 1;
        probe->auxWord = 1;
        probe->ratioDen = 4;
        probe->polaritySign = ctx->linear.polarity < 0 ? -1 : 1;
        if (length < 2 || poeeEg01(ctx, probe, 0, 2) < 0)
            return -1;
        // The probe may report several edges on its way. The target picks the wanted one, so it
        // has to be closer to that edge than to its neighbours.
        const int64_t e = nearestEdge(ctx->toolbox.slots[0], target);
        if (e < 0)
            return -1;
        const UnitVector step{probe->stepX, probe->stepY};
        ends[s] = along(FixPoint{probe->startX, probe->startY}, step, e);
    }
    *distance = fxmtgt04(ends[0].x, ends[0].y, ends[1].x, ends[1].y, 6) * int64_t{64};
    return 0;
}

namespace {

// Moves the border points of the four sides in order, each with `move`.
template <typename Move> void refineBorder(QrCellGrid *g, int32_t n, Move move) {
    // Corner 2 is the fixed alignment centre and corner 1 the outer point to move. The loop ends
    // at n - 2 because the next outer point belongs to the finder cell. Copying the result into
    // the next cell keeps the shared edge closed.
    for (int32_t k = 1; k <= n - 2; ++k) { // top row
        QrCell &cell = cellAt(g, 0, k);
        move(&cell.corner[1], cell.corner[2], 0, k);
        cellAt(g, 0, k + 1).corner[0] = cell.corner[1];
    }
    for (int32_t k = 1; k <= n - 2; ++k) { // left column
        QrCell &cell = cellAt(g, k, 0);
        move(&cell.corner[3], cell.corner[2], 1, k);
        cellAt(g, k + 1, 0).corner[0] = cell.corner[3];
    }
    // The right and bottom sides run one step further, since no finder closes them. Their last
    // moves set corners 1 and 3 of the cell at (n, n).
    for (int32_t k = 1; k <= n - 1; ++k) { // right column
        QrCell &cell = cellAt(g, k, n);
        move(&cell.corner[2], cell.corner[3], 2, k);
        cellAt(g, k + 1, n).corner[1] = cell.corner[2];
    }
    for (int32_t k = 1; k <= n - 1; ++k) { // bottom row
        QrCell &cell = cellAt(g, n, k);
        move(&cell.corner[2], cell.corner[1], 3, k);
        cellAt(g, n, k + 1).corner[3] = cell.corner[2];
    }
    // This must come last: the far corner is derived from the two corners that the right and
    // bottom passes have just moved.
    completeCellCorner2(&cellAt(g, n, n));
}

} // namespace

void cellSamplePoints(FixPoint *out, FixPoint c0, FixPoint c1, FixPoint c2, FixPoint c3,
                      int32_t columns, int32_t rows, int32_t stride) {
    if (columns < 1 || rows < 1)
        return;
    UnitVector dl, dr;
    // Left and right sides get their own pitch, so a cell whose sides differ in length is still
    // divided into the same number of rows on both.
    const int64_t leftPitch =
        64 * static_cast<int64_t>(fxmtgt01(&dl, c0.x, c0.y, c3.x, c3.y, 6)) / rows;
    const int64_t rightPitch =
        64 * static_cast<int64_t>(fxmtgt01(&dr, c1.x, c1.y, c2.x, c2.y, 6)) / rows;
    for (int32_t v = 0; v <= rows; ++v) {
        const FixPoint l = along(c0, dl, v * leftPitch);
        const FixPoint r = along(c1, dr, v * rightPitch);
        UnitVector d;
        const int64_t step =
            64 * static_cast<int64_t>(fxmtgt01(&d, l.x, l.y, r.x, r.y, 6)) / columns;
        for (int32_t i = 0; i <= columns; ++i)
            out[v * stride + i] = along(l, d, i * step);
    }
}

// Corner 2 is where the line through corner 3 parallel to the top meets the line through corner 1
// parallel to the left side. Without a line or crossing it becomes c1 + c3 - c0: (70,12) + (8,70)
// - (10,10) = (68,72).
void completeCellCorner2(QrCell *cell) {
    const FixPoint *c = cell->corner;
    FixLine top, left, bottom, right;
    FixPoint p;
    if (fxmtln00(&top, c[0].x, c[0].y, c[1].x, c[1].y) != 0 ||
        fxmtln00(&left, c[0].x, c[0].y, c[3].x, c[3].y) != 0) {
        cell->corner[2] = FixPoint{clamp32(int64_t{c[1].x} + c[3].x - c[0].x),
                                   clamp32(int64_t{c[1].y} + c[3].y - c[0].y)};
        return;
    }
    fxmtgt05(&bottom, &top, c[3].x, c[3].y);
    fxmtgt05(&right, &left, c[1].x, c[1].y);
    if (fxmtpi00(&p, bottom, right) == 0)
        cell->corner[2] = p;
    else
        cell->corner[2] = FixPoint{clamp32(int64_t{c[1].x} + c[3].x - c[0].x),
                                   clamp32(int64_t{c[1].y} + c[3].y - c[0].y)};
}

// The present point is taken to lie six modules from the centre, so d / 2 probes three modules and
// d / 4 aims at the ring edge 1.5 modules out. Edges on both sides span three modules, hence
// across / 3 is one module. With d at 60 pixels the target is 15; a measured 31 pixels moves the
// point to about 62. On failure the point stays unchanged.
int32_t placeBorderPointFromOuter(DecoderContext *ctx, FixPoint *point, FixPoint centre,
                                  EdgeProbe *probe) {
    UnitVector u;
    const int64_t d =
        64 * static_cast<int64_t>(fxmtgt01(&u, centre.x, centre.y, point->x, point->y, 6));
    int64_t across = 0;
    if (d <= 0 ||
        qrMeasureAcross(ctx, probe, centre, u, clamp32((d / 2 + 512) / 1024), d / 4, &across) != 0)
        return -1;
    *point = along(centre, u, 6 * (across / 3));
    return 0;
}

// Here the module width is measured at the next centre inwards and applied from the border centre
// outwards. With 240 pixels over 24 modules the pitch is 10, the probe runs 30 pixels and the
// target is 15. On failure the point stays unchanged.
int32_t placeBorderPointFromInner(DecoderContext *ctx, FixPoint *point, FixPoint centre,
                                  FixPoint inner, int32_t modules, EdgeProbe *probe) {
    if (modules < 1)
        return -1;
    UnitVector u;
    const int64_t pitch =
        64 * static_cast<int64_t>(fxmtgt01(&u, inner.x, inner.y, centre.x, centre.y, 6)) / modules;
    int64_t across = 0;
    if (pitch <= 0 || qrMeasureAcross(ctx, probe, inner, u, clamp32((3 * pitch + 512) / 1024),
                                      3 * pitch / 2, &across) != 0)
        return -1;
    *point = along(centre, u, 6 * (across / 3));
    return 0;
}

int32_t qaineb00(DecoderContext *ctx, QrCellGrid *cells, int32_t n, EdgeProbe *probe) {
    if (n < 2 || n > 7)
        return 0;
    refineBorder(cells, n, [&](FixPoint *p, FixPoint centre, int32_t, int32_t) {
        // A point that cannot be measured keeps its place, and the pass goes on with the next one.
        placeBorderPointFromOuter(ctx, p, centre, probe);
    });
    return 0;
}

int32_t qaineb01(DecoderContext *ctx, QrCellGrid *cells, int32_t n, int32_t version,
                 EdgeProbe *probe) {
    // Versions up to 6 have just two alignment coordinates, so there is no further pattern inwards
    // from the border to measure.
    if (version <= 6 || n < 3 || n > 7)
        return 0;
    refineBorder(cells, n, [&](FixPoint *p, FixPoint centre, int32_t side, int32_t k) {
        // The next alignment centre inwards and the module steps to it.
        const QrCell *in = nullptr;
        FixPoint inner{};
        int32_t modules = 0;
        // The side numbers are those refineBorder passes. The inner centres are read from inner
        // cells, whose corners refineBorder does not move, so the order of the passes does not
        // affect them.
        switch (side) {
        case 0:
            in = &cellAt(cells, 1, k);
            inner = in->corner[2];
            modules = in->rows;
            break;
        case 1:
            in = &cellAt(cells, k, 1);
            inner = in->corner[2];
            modules = in->columns;
            break;
        case 2:
            in = &cellAt(cells, k, n - 1);
            inner = in->corner[3];
            modules = in->columns;
            break;
        default:
            in = &cellAt(cells, n - 1, k);
            inner = in->corner[1];
            modules = in->rows;
            break;
        }
        placeBorderPointFromInner(ctx, p, centre, inner, modules, probe);
    });
    return 0;
}

namespace {

int32_t sampleWithAttempts(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                           const int32_t *coordinates, const TimingFractions *fractions,
                           int32_t version, EdgeProbe *probe) {
    if (quad == nullptr || cells == nullptr || coordinates == nullptr || n < 2 || n > 7 ||
        version < 2 || version > 40)
        return -1;
    const int32_t side = 4 * version + 17;
    static_assert(sizeof(QrCellGrid) < 8192, "cell grid copy kept on the stack");
    // The refinements move corners in place, so the copy lets the grid be put back once the
    // attempts have ended.
    QrCellGrid saved;
    memcpy(&saved, cells, sizeof saved);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    int32_t result = -1;
    for (int32_t attempt = 1; attempt <= 3; ++attempt) {
        // The first attempt samples the cells as given. The third builds on the corners the second
        // has moved, because nothing is restored in between.
        if (attempt == 2)
            qaineb00(ctx, cells, n, probe);
        else if (attempt == 3)
            qaineb01(ctx, cells, n, version, probe);
        mm.rows = side;
        mm.columns = side;
        const int32_t s = sampleCells(ctx, cells, n, coordinates, side, fractions);
        if (s == kStop)
            return kStop;
        // Sampling fails on step counts or band positions, which the refinements do not change, so
        // another attempt would fail in the same way.
        if (s != 0)
            break;
        result = decodeSampledQrGrid(ctx, quad, version, 0);
        if (result == kStop)
            return kStop;
        if (result == 0) {
            // The outer corners are taken before the grid is restored, so the quad shows the
            // corners that actually decoded.
            quad->corner[0] = cellAt(cells, 0, 0).corner[0];
            quad->corner[1] = cellAt(cells, 0, n).corner[1];
            quad->corner[2] = cellAt(cells, n, n).corner[2];
            quad->corner[3] = cellAt(cells, n, 0).corner[3];
            uiiyae00(ctx, quad, SYM_QRCODE, 0);
            break;
        }
    }
    memcpy(cells, &saved, sizeof saved);
    // Any other decode result is folded into -1, so callers see only 0, -1 or the stop code.
    return result == 0 ? 0 : -1;
}

} // namespace

int32_t qsmlua02(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                 const int32_t *coordinates, int32_t version, EdgeProbe *probe) {
    // Null fractions select even spacing in all cells.
    return sampleWithAttempts(ctx, quad, cells, n, coordinates, nullptr, version, probe);
}

int32_t qsmlat00(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                 const int32_t *coordinates, const TimingFractions *fractions, int32_t version,
                 EdgeProbe *probe) {
    if (fractions == nullptr || fractions->valid != 1)
        return -1;
    return sampleWithAttempts(ctx, quad, cells, n, coordinates, fractions, version, probe);
}
