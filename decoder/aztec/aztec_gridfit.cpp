// The block-wise grid fit of full-range Aztec symbols: the reference grid
// cuts the symbol into blocks of 16 x 16 modules (narrower strips and
// corners along its edges); every block's border is gathered from the
// sampling grid, repaired or built where it lies on the symbol's edge, and
// its modules are placed at the crossings of straight lines between
// corresponding border points, sampled and binarised with a threshold of
// the block's own. Finally the four outer edges give the symbol's corners.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "aztec/aztec_refgrid.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/result.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kRun = 17;

enum Side : int32_t { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

struct BlockBorder {
    int32_t count[4];
    FixPoint side[4][kRun];
};

struct BlockGrid {
    int32_t rows, columns;
    FixPoint point[kRun * kRun];
};

bool valid(FixPoint p) {
    return !(p.x == 0 && p.y == 0) && !(p.x == -1 && p.y == -1);
}

FixPoint *gridAt(DecoderContext *ctx, int32_t size, int32_t row, int32_t col) {
    return &ctx->matrix.moduleMatrix.samplePoints[row * size + col];
}

// Rows and columns of the block whose bottom-right crossing is
// (rowLine, columnLine).
void blockSpan(int32_t line, int32_t r0, int32_t size, int32_t *first, int32_t *last) {
    if (line == r0) {
        *first = 0;
        *last = r0;
    } else if (line == size - 1) {
        *first = size - 1 - r0;
        *last = size - 1;
    } else {
        *first = line - 16;
        *last = line;
    }
}

} // namespace

// n - 1 when the run is usable (complete or repaired from its last run of
// valid points), 0 when no two neighbouring points are valid.
int32_t repairSideRun(FixPoint *points, int32_t n) {
    int32_t bestStart = -1, bestLen = 0;
    for (int32_t i = 0; i < n;) {
        if (!valid(points[i])) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j + 1 < n && valid(points[j + 1]))
            ++j;
        bestStart = i;
        bestLen = j - i + 1;
        i = j + 1;
    }
    if (bestLen < 2)
        return 0;
    if (bestLen == n)
        return n - 1;
    const FixPoint a = points[bestStart], b = points[bestStart + bestLen - 1];
    const int64_t sx = (int64_t{b.x} - a.x) / (bestLen - 1),
                  sy = (int64_t{b.y} - a.y) / (bestLen - 1);
    for (int32_t i = 0; i < bestStart; ++i) {
        const int64_t k = bestStart - i;
        points[i] =
            FixPoint{static_cast<int32_t>(a.x - k * sx), static_cast<int32_t>(a.y - k * sy)};
    }
    for (int32_t i = bestStart + bestLen; i < n; ++i) {
        const int64_t k = i - (bestStart + bestLen - 1);
        points[i] =
            FixPoint{static_cast<int32_t>(b.x + k * sx), static_cast<int32_t>(b.y + k * sy)};
    }
    return n - 1;
}

// Moves a whole run by the vector from its first (fromStart) or last point
// to the corner, when that vector is longer than one pixel.
void alignSideRun(FixPoint *points, int32_t n, int32_t fromStart, FixPoint corner) {
    if (n < 1)
        return;
    const FixPoint ref = fromStart ? points[0] : points[n - 1];
    const int64_t dx = int64_t{corner.x} - ref.x, dy = int64_t{corner.y} - ref.y;
    if (dx * dx + dy * dy <= int64_t{1024} * 1024)
        return;
    for (int32_t i = 0; i < n; ++i)
        points[i] = FixPoint{static_cast<int32_t>(points[i].x + dx),
                             static_cast<int32_t>(points[i].y + dy)};
}

namespace {

// A side from a to b with the fractions of the model run.
void buildSide(FixPoint *out, int32_t n, FixPoint a, FixPoint b, const FixPoint *model) {
    int32_t fr[kRun];
    asmlct00(fr, model, n);
    out[0] = a;
    out[n - 1] = b;
    asmlem00(out, n, fr);
    out[n - 1] = b;
}

void gatherBlockBorder(DecoderContext *ctx, BlockBorder *b, int32_t rowLine, int32_t columnLine,
                       int32_t size, int32_t r0) {
    int32_t r1, r2, c1, c2;
    blockSpan(rowLine, r0, size, &r1, &r2);
    blockSpan(columnLine, r0, size, &c1, &c2);
    const int32_t h = r2 - r1 + 1, w = c2 - c1 + 1;
    b->count[kTop] = r1 == 0 ? 0 : w;
    b->count[kBottom] = r2 == size - 1 ? 0 : w;
    b->count[kLeft] = c1 == 0 ? 0 : h;
    b->count[kRight] = c2 == size - 1 ? 0 : h;
    for (int32_t j = 0; j < w; ++j) {
        b->side[kTop][j] = *gridAt(ctx, size, r1, c1 + j);
        b->side[kBottom][j] = *gridAt(ctx, size, r2, c1 + j);
    }
    for (int32_t i = 0; i < h; ++i) {
        b->side[kLeft][i] = *gridAt(ctx, size, r1 + i, c1);
        b->side[kRight][i] = *gridAt(ctx, size, r1 + i, c2);
    }
}

// Crossings of the lines left[i]-right[i] and top[j]-bottom[j].
int32_t fillBlockGrid(BlockGrid *g, const BlockBorder &b) {
    g->rows = b.count[kLeft];
    g->columns = b.count[kTop];
    FixLine cols[kRun];
    for (int32_t j = 0; j < g->columns; ++j)
        fxmtdr00(&cols[j], b.side[kTop][j].x, b.side[kTop][j].y, b.side[kBottom][j].x,
                 b.side[kBottom][j].y);
    for (int32_t i = 0; i < g->rows; ++i) {
        FixLine row;
        fxmtdr00(&row, b.side[kLeft][i].x, b.side[kLeft][i].y, b.side[kRight][i].x,
                 b.side[kRight][i].y);
        for (int32_t j = 0; j < g->columns; ++j) {
            FixPoint p;
            if (fxmtpi00(&p, row, cols[j]) != 0)
                p = b.side[kTop][j];
            g->point[i * g->columns + j] = p;
        }
    }
    return 0;
}

int32_t fitInteriorBlock(BlockGrid *g, BlockBorder *b) {
    int32_t failed = -1, failures = 0;
    for (int32_t s = 0; s < 4; ++s)
        if (repairSideRun(b->side[s], b->count[s]) == 0) {
            failed = s;
            ++failures;
        }
    if (failures >= 2)
        return -1;
    if (failures == 1) {
        const int32_t opp = (failed + 2) % 4;
        const int32_t n = b->count[opp];
        b->count[failed] = n;
        FixPoint a, e;
        switch (failed) {
        case kTop:
            a = b->side[kLeft][0], e = b->side[kRight][0];
            break;
        case kBottom:
            a = b->side[kLeft][b->count[kLeft] - 1], e = b->side[kRight][b->count[kRight] - 1];
            break;
        case kLeft:
            a = b->side[kTop][0], e = b->side[kBottom][0];
            break;
        default:
            a = b->side[kTop][b->count[kTop] - 1], e = b->side[kBottom][b->count[kBottom] - 1];
            break;
        }
        buildSide(b->side[failed], n, a, e, b->side[opp]);
    }
    return fillBlockGrid(g, *b);
}

AzVec sub(AzVec a, AzVec b) {
    return AzVec{a.x - b.x, a.y - b.y};
}
AzVec add(AzVec a, AzVec b) {
    return AzVec{a.x + b.x, a.y + b.y};
}

// The fourth corner of the parallelogram: through p parallel to dirA and
// through q parallel to dirB.
FixPoint parallelCorner(FixPoint p, AzVec dirA, FixPoint q, AzVec dirB) {
    const AzVec P = azFromFix(p), Q = azFromFix(q);
    AzVec out;
    if (!azIntersect(P, add(P, dirA), Q, add(Q, dirB), &out))
        out = add(P, sub(Q, P));
    return azToFix(out);
}

int32_t fitCornerBlock(BlockGrid *g, BlockBorder *b, int32_t top, int32_t left) {
    // Measured: the side facing the symbol's inside across rows (mr: top or
    // bottom) and across columns (mc: left or right).
    const int32_t mr = top ? kBottom : kTop, mc = left ? kRight : kLeft;
    const int32_t br = top ? kTop : kBottom, bc = left ? kLeft : kRight;
    FixPoint *R = b->side[mr], *C = b->side[mc];
    const int32_t nr = b->count[mr], nc = b->count[mc];
    if (repairSideRun(R, nr) == 0 || repairSideRun(C, nc) == 0)
        return -1;
    const AzVec dirR = sub(azFromFix(R[nr - 1]), azFromFix(R[0]));
    const AzVec dirC = sub(azFromFix(C[nc - 1]), azFromFix(C[0]));
    // The ends of the measured sides on the symbol's edge.
    const FixPoint cEnd = top ? C[0] : C[nc - 1];  // on the built row side
    const FixPoint rEnd = left ? R[0] : R[nr - 1]; // on the built column side
    const FixPoint outer = parallelCorner(cEnd, dirR, rEnd, dirC);
    b->count[br] = nr;
    b->count[bc] = nc;
    if (left)
        buildSide(b->side[br], nr, outer, cEnd, R);
    else
        buildSide(b->side[br], nr, cEnd, outer, R);
    if (top)
        buildSide(b->side[bc], nc, outer, rEnd, C);
    else
        buildSide(b->side[bc], nc, rEnd, outer, C);
    return fillBlockGrid(g, *b);
}

int32_t fitStrip(BlockGrid *g, BlockBorder *b, int32_t built) {
    for (int32_t s = 0; s < 4; ++s)
        if (s != built && repairSideRun(b->side[s], b->count[s]) == 0)
            return -1;
    if (built == kLeft)
        alignSideRun(b->side[kTop], b->count[kTop], 0, b->side[kRight][0]);
    else if (built == kRight)
        alignSideRun(b->side[kTop], b->count[kTop], 1, b->side[kLeft][0]);
    const int32_t opp = (built + 2) % 4;
    const int32_t n = b->count[opp];
    b->count[built] = n;
    FixPoint a, e;
    switch (built) {
    case kTop:
        a = b->side[kLeft][0], e = b->side[kRight][0];
        break;
    case kBottom:
        a = b->side[kLeft][b->count[kLeft] - 1], e = b->side[kRight][b->count[kRight] - 1];
        break;
    case kLeft:
        a = b->side[kTop][0], e = b->side[kBottom][0];
        break;
    default:
        a = b->side[kTop][b->count[kTop] - 1], e = b->side[kBottom][b->count[kBottom] - 1];
        break;
    }
    buildSide(b->side[built], n, a, e, b->side[opp]);
    return fillBlockGrid(g, *b);
}

int32_t fitBlock(BlockGrid *g, BlockBorder *b) {
    const bool top = b->count[kTop] == 0, bottom = b->count[kBottom] == 0;
    const bool left = b->count[kLeft] == 0, right = b->count[kRight] == 0;
    const int32_t rowEdge = top || bottom, colEdge = left || right;
    if (rowEdge && colEdge)
        return fitCornerBlock(g, b, top, left);
    if (rowEdge)
        return fitStrip(g, b, top ? kTop : kBottom);
    if (colEdge)
        return fitStrip(g, b, left ? kLeft : kRight);
    return fitInteriorBlock(g, b);
}

// The line through the extreme valid points of grid row or column `line`.
bool edgeLine(DecoderContext *ctx, int32_t size, int32_t line, bool isRow, FixPoint *a,
              FixPoint *b) {
    int32_t firstAt = -1, lastAt = -1;
    for (int32_t k = 0; k < size; ++k) {
        const FixPoint p = isRow ? *gridAt(ctx, size, line, k) : *gridAt(ctx, size, k, line);
        if (!valid(p))
            continue;
        if (firstAt < 0)
            firstAt = k, *a = p;
        lastAt = k, *b = p;
    }
    return firstAt >= 0 && lastAt > firstAt;
}

} // namespace

int32_t asmlgm00(DecoderContext *ctx, FixPoint quad[4], int32_t size) {
    AztecGridInfo gi{};
    if (aztecGridInfo(&gi, size) != 0)
        return -1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    std::memset(mm.modules, 255, static_cast<size_t>(size) * size);
    const int32_t r0 = gi.half % 16;
    if (r0 < 1)
        return -1;
    // Reference lines r0, r0 + 16, ..., size - 1 - r0, then the edge.
    int32_t lines[12], nLines = 0;
    for (int32_t l = r0; l <= size - 1 - r0; l += 16)
        lines[nLines++] = l;
    lines[nLines++] = size - 1;
    BlockBorder border;
    BlockGrid grid;
    uint8_t values[kRun * kRun];
    for (int32_t bi = 0; bi < nLines; ++bi) {
        for (int32_t bj = 0; bj < nLines; ++bj) {
            gatherBlockBorder(ctx, &border, lines[bi], lines[bj], size, r0);
            if (fitBlock(&grid, &border) == 0) {
                int32_t r1, r2, c1, c2;
                blockSpan(lines[bi], r0, size, &r1, &r2);
                blockSpan(lines[bj], r0, size, &c1, &c2);
                const int32_t n = grid.rows * grid.columns;
                if (grid.rows == r2 - r1 + 1 && grid.columns == c2 - c1 + 1) {
                    for (int32_t k = 0; k < n; ++k) {
                        const int32_t v = asmlgc00(ctx, grid.point[k].x, grid.point[k].y, 0);
                        values[k] = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
                    }
                    int32_t threshold = 0;
                    uildbn00(values, &threshold, n);
                    for (int32_t i = 0; i < grid.rows; ++i)
                        for (int32_t j = 0; j < grid.columns; ++j) {
                            *gridAt(ctx, size, r1 + i, c1 + j) = grid.point[i * grid.columns + j];
                            mm.modules[(r1 + i) * size + c1 + j] = values[i * grid.columns + j];
                        }
                }
            }
            if (uiiytp00(ctx))
                return kStop;
        }
    }
    // The outer edges through the outermost valid points.
    FixPoint e[4][2];
    bool have[4] = {false, false, false, false};
    for (int32_t k = 0; k < gi.half && !have[0]; ++k)
        have[0] = edgeLine(ctx, size, k, true, &e[0][0], &e[0][1]);
    for (int32_t k = size - 1; k > size - 1 - gi.half && !have[1]; --k)
        have[1] = edgeLine(ctx, size, k, false, &e[1][0], &e[1][1]);
    for (int32_t k = size - 1; k > size - 1 - gi.half && !have[2]; --k)
        have[2] = edgeLine(ctx, size, k, true, &e[2][0], &e[2][1]);
    for (int32_t k = 0; k < gi.half && !have[3]; ++k)
        have[3] = edgeLine(ctx, size, k, false, &e[3][0], &e[3][1]);
    // Corner k lies on edges (k + 3) % 4 and k.
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t a = (k + 3) % 4, b = k;
        if (!have[a] || !have[b])
            continue;
        AzVec out;
        if (azIntersect(azFromFix(e[a][0]), azFromFix(e[a][1]), azFromFix(e[b][0]),
                        azFromFix(e[b][1]), &out))
            quad[k] = azToFix(out);
    }
    return 0;
}
