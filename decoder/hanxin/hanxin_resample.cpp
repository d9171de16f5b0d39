// The Han Xin grid resampler: the symbol is cut into blocks bounded by its
// alignment structures (the whole symbol when it has none); at each block
// corner the expected finder or alignment shape is searched by template
// matching on the binarised samples of a working grid, the corner's grid
// point follows what was found, and every block whose corners moved is
// interpolated again between its corners. Symbols below 92 modules are
// searched on a grid of half-module spacing.
#include <cstring>

#include "frame/context.h"
#include "frame/result.h"
#include "hanxin/hanxin_internal.h"
#include "hanxin/hanxin_state.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kHalfGridBelow = 92;

// Twelve 6 x 6 module templates, rows top to bottom: 'D' dark, 'L' light,
// '.' not compared; a short or missing row ends the template there.
struct Template {
    const char *rows[6];
    int32_t anchorColumn; // from the block corner to the top-left module
    int32_t anchorRow;
    int32_t reachColumns; // search half-width in modules
    int32_t reachRows;
    int32_t limit; // mismatching modules still accepted
};

constexpr Template kTemplates[12] = {
    {{"DDDDDL", "DLLLLL", "DLDDDL", "DLDDDL", "DLDDDL", "LLLLLL"}, 2, 2, 2, 2, 3},
    {{"LDDDDD", "LLLLLD", "LDDDLD", "LDDDLD", "LDDDLD", "LLLLLL"}, -7, 2, 2, 2, 3},
    {{"LLLLLL", "LDDDLD", "LDDDLD", "LDDDLD", "LLLLLD", "LDDDDD"}, -7, -7, 2, 2, 3},
    {{"LLLLLL", "DDDDDL", "LLLLDL", "DDDLDL", "LLDLDL", "DLDLDL"}, 2, -7, 2, 2, 3},
    {{"LLLLLL", "LDL", nullptr, nullptr, nullptr, nullptr}, -1, -1, 2, 1, 1},
    {{"...LLL", "...LDL", "...LLL", ".....L", ".....L", ".....L"}, -4, -1, 1, 2, 1},
    {{"DDDDDD", "LLLLLD", "....LD", "....LD", "....LD", "....LD"}, -5, 0, 2, 2, 3},
    {{"LD....", "LD....", "LD....", "LD....", "LDDDDD", "LLLLLL"}, -1, -4, 2, 2, 3},
    {{"LDLDDD", "LLLLLL", nullptr, nullptr, nullptr, nullptr}, -1, 0, 2, 2, 3},
    {{"LL....", "DL....", "LL....", "D.....", "D.....", "D....."}, 0, -1, 2, 2, 3},
    {{"....LD", "....LD", "....LD", "....LL", "....LD", "....LL"}, -5, -4, 2, 2, 3},
    {{"......", "......", "......", "......", "....L.", "DDDLDL"}, -4, -5, 2, 2, 2},
};

// Templates expected at the corners (top-left, top-right, bottom-right,
// bottom-left) of each block type.
constexpr int8_t kBlockTemplates[21][4] = {
    {0, 6, 7, 9}, {0, 8, 6, 7}, {0, 4, 6, 7},  {6, 8, 6, 7},  {8, 6, 7, 6},  {6, 4, 6, 7},
    {4, 1, 5, 6}, {9, 7, 6, 7}, {7, 6, 7, 9},  {7, 6, 7, 3},  {7, 6, 2, 11}, {6, 10, 2, 7},
    {6, 5, 2, 7}, {6, 5, 6, 7}, {7, 6, 10, 6}, {6, 10, 6, 7}, {6, 7, 11, 7}, {7, 6, 7, 11},
    {7, 6, 7, 6}, {6, 7, 6, 7}, {0, 1, 2, 3},
};

// Search offsets (columns, rows) as a square spiral: the centre, then
// ring d from (d, d - 1) turning up, left, down and right; rings 1 to 4.
struct Offset {
    int8_t x, y;
};
struct Spiral {
    Offset at[81];
};
constexpr Spiral makeSpiral() {
    Spiral s{};
    int32_t k = 0;
    s.at[k++] = {0, 0};
    for (int32_t d = 1; d <= 4; ++d) {
        int32_t x = d, y = d - 1;
        s.at[k++] = {static_cast<int8_t>(x), static_cast<int8_t>(y)};
        while (y > -d)
            s.at[k++] = {static_cast<int8_t>(x), static_cast<int8_t>(--y)};
        while (x > -d)
            s.at[k++] = {static_cast<int8_t>(--x), static_cast<int8_t>(y)};
        while (y < d)
            s.at[k++] = {static_cast<int8_t>(x), static_cast<int8_t>(++y)};
        while (x < d)
            s.at[k++] = {static_cast<int8_t>(++x), static_cast<int8_t>(y)};
    }
    return s;
}
constexpr Spiral kSpiral = makeSpiral();

int32_t roundDiv(int64_t num, int64_t den) {
    return static_cast<int32_t>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The resampler's view of the image and its working grid.
struct Work {
    const uint8_t *image;
    int32_t width, height, lineDelta;
    bool inverted;
    FixPoint *grid; // side x side
    int32_t side;
    int32_t step;   // grid points per module: 1 or 2
    int32_t border; // points outside the symbol on each side
    FixPoint &at(int32_t row, int32_t col) const { return grid[row * side + col]; }
    // Grey value (polarity applied) at the rounded, clamped point.
    int32_t grey(FixPoint p) const {
        const int32_t x = clampInt((p.x + 512) >> 10, 0, width - 1);
        const int32_t y = clampInt((p.y + 512) >> 10, 0, height - 1);
        const int32_t v = image[static_cast<intptr_t>(y) * lineDelta + x];
        return inverted ? 255 - v : v;
    }
    // Grey value (polarity applied) interpolated between the four pixels
    // around the point, clamped into the image.
    int32_t smoothGrey(FixPoint p) const {
        const int32_t x = clampInt(p.x, 0, (width - 1) * 1024);
        const int32_t y = clampInt(p.y, 0, (height - 1) * 1024);
        const int32_t x0 = x >> 10, y0 = y >> 10, fx = x & 1023, fy = y & 1023;
        const int32_t x1 = x0 + 1 < width ? x0 + 1 : x0, y1 = y0 + 1 < height ? y0 + 1 : y0;
        const uint8_t *r0 = image + static_cast<intptr_t>(y0) * lineDelta;
        const uint8_t *r1 = image + static_cast<intptr_t>(y1) * lineDelta;
        const int32_t top = r0[x0] * (1024 - fx) + r0[x1] * fx;
        const int32_t bottom = r1[x0] * (1024 - fx) + r1[x1] * fx;
        const int32_t v = static_cast<int32_t>(
            (int64_t{top} * (1024 - fy) + int64_t{bottom} * fy + (1 << 19)) >> 20);
        return inverted ? 255 - v : v;
    }
    bool clampIntoImage(FixPoint *p) const {
        const FixPoint q{clampInt(p->x, 0, (width - 1) * 1024),
                         clampInt(p->y, 0, (height - 1) * 1024)};
        const bool changed = q.x != p->x || q.y != p->y;
        *p = q;
        return changed;
    }
};

// Points outside the filled span [b, b + span) of each row and then of
// each column, continued linearly from the two nearest points.
void extrapolateBorder(const Work &w) {
    const int32_t b = w.border, last = b + w.side - 2 * b - 1;
    auto extend = [](FixPoint a, FixPoint next) {
        return FixPoint{saturate(2 * int64_t{a.x} - next.x), saturate(2 * int64_t{a.y} - next.y)};
    };
    for (int32_t r = b; r <= last; ++r)
        for (int32_t k = 1; k <= b; ++k) {
            w.at(r, b - k) = extend(w.at(r, b - k + 1), w.at(r, b - k + 2));
            w.at(r, last + k) = extend(w.at(r, last + k - 1), w.at(r, last + k - 2));
        }
    for (int32_t c = 0; c < w.side; ++c)
        for (int32_t k = 1; k <= b; ++k) {
            w.at(b - k, c) = extend(w.at(b - k + 1, c), w.at(b - k + 2, c));
            w.at(last + k, c) = extend(w.at(last + k - 1, c), w.at(last + k - 2, c));
        }
}

// Every point into the image, ring by ring from the outside inward, up to
// the first ring that needed nothing.
void clampRings(const Work &w) {
    for (int32_t ring = 0; 2 * ring < w.side; ++ring) {
        const int32_t lo = ring, hi = w.side - 1 - ring;
        bool clamped = false;
        for (int32_t k = lo; k <= hi; ++k) {
            clamped |= w.clampIntoImage(&w.at(lo, k));
            clamped |= w.clampIntoImage(&w.at(hi, k));
            clamped |= w.clampIntoImage(&w.at(k, lo));
            clamped |= w.clampIntoImage(&w.at(k, hi));
        }
        if (!clamped)
            break;
    }
}

// The point of working position (row, col), continued linearly from the
// nearest grid points when the position lies outside the grid.
FixPoint pointAt(const Work &w, int32_t row, int32_t col) {
    const int32_t r = clampInt(row, 0, w.side - 1), c = clampInt(col, 0, w.side - 1);
    const FixPoint p = w.at(r, c);
    int64_t x = p.x, y = p.y;
    if (row != r) {
        const FixPoint q = w.at(row < r ? r + 1 : r - 1, c);
        x += int64_t{p.x - q.x} * (row < r ? r - row : row - r);
        y += int64_t{p.y - q.y} * (row < r ? r - row : row - r);
    }
    if (col != c) {
        const FixPoint q = w.at(r, col < c ? c + 1 : c - 1);
        x += int64_t{p.x - q.x} * (col < c ? c - col : col - c);
        y += int64_t{p.y - q.y} * (col < c ? c - col : col - c);
    }
    FixPoint out{saturate(x), saturate(y)};
    w.clampIntoImage(&out);
    return out;
}

// Mismatching modules of template t with its top-left module at working
// point (row, col), every point moved by `shift`; -1 when a compared
// module lies outside the grid.
int32_t mismatches(const Work &w, const Template &t, int32_t row, int32_t col, int32_t threshold,
                   FixPoint shift = FixPoint{0, 0}) {
    int32_t count = 0;
    for (int32_t tr = 0; tr < 6 && t.rows[tr] != nullptr; ++tr) {
        const char *line = t.rows[tr];
        for (int32_t tc = 0; tc < 6 && line[tc] != '\0'; ++tc) {
            if (line[tc] == '.')
                continue;
            const int32_t r = row + w.step * tr, c = col + w.step * tc;
            const bool inside = r >= 0 && c >= 0 && r < w.side && c < w.side;
            const FixPoint p = inside ? w.at(r, c) : pointAt(w, r, c);
            const bool light = w.grey(FixPoint{saturate(int64_t{p.x} + shift.x),
                                               saturate(int64_t{p.y} + shift.y)}) > threshold;
            count += light != (line[tc] == 'L');
        }
    }
    return count;
}

// Searches template t around the predicted corner point (row, col): the
// offset of the best placement (first in spiral order on ties) and its
// mismatch count, or -1 when no placement fitted the grid.
int32_t searchTemplate(const Work &w, const Template &t, int32_t row, int32_t col,
                       int32_t threshold, Offset *best) {
    const int32_t reachX = t.reachColumns * w.step, reachY = t.reachRows * w.step;
    const int32_t positions = w.step == 1 ? 25 : 81;
    int32_t bestCount = -1;
    for (int32_t k = 0; k < positions; ++k) {
        const Offset o = kSpiral.at[k];
        if (o.x > reachX || o.x < -reachX || o.y > reachY || o.y < -reachY)
            continue;
        const int32_t count = mismatches(w, t, row + t.anchorRow * w.step + o.y,
                                         col + t.anchorColumn * w.step + o.x, threshold);
        if (count < 0)
            continue;
        if (bestCount < 0 || count < bestCount) {
            bestCount = count;
            *best = o;
            if (count == 0)
                break;
        }
    }
    return bestCount;
}

// The sub-module shift (1/1024 pixel) of a template accepted with its
// top-left module at working point (row, col): the template is moved by
// eighths of a module up to half a module along the local module axes and
// scored by how far its dark cells lie below and its light cells above the
// threshold; the shift is the centre of the placements scoring within 5 %
// of the best (a sharp module gives a plateau, not a peak), when at least
// an eighth of a module along an axis. Corrections in
// whole grid steps leave up to half a module, which a 3-pixel module cannot
// afford.
FixPoint refineTemplate(const Work &w, const Template &t, int32_t row, int32_t col,
                        int32_t threshold) {
    const FixPoint left = pointAt(w, row, col - 1), right = pointAt(w, row, col + 1);
    const FixPoint up = pointAt(w, row - 1, col), down = pointAt(w, row + 1, col);
    // Axes per module, in 1/1024 pixel: a working step is 1/step module.
    const int64_t exX = int64_t{right.x - left.x} * w.step / 2,
                  exY = int64_t{right.y - left.y} * w.step / 2;
    const int64_t eyX = int64_t{down.x - up.x} * w.step / 2,
                  eyY = int64_t{down.y - up.y} * w.step / 2;
    constexpr int32_t kReach = 4; // eighths of a module
    int64_t score[2 * kReach + 1][2 * kReach + 1];
    int64_t best = INT64_MIN;
    for (int32_t sy = -kReach; sy <= kReach; ++sy)
        for (int32_t sx = -kReach; sx <= kReach; ++sx) {
            const int64_t dx = (exX * sx + eyX * sy) / 8, dy = (exY * sx + eyY * sy) / 8;
            int64_t sum = 0;
            for (int32_t tr = 0; tr < 6 && t.rows[tr] != nullptr; ++tr)
                for (int32_t tc = 0; tc < 6 && t.rows[tr][tc] != '\0'; ++tc) {
                    const char cell = t.rows[tr][tc];
                    if (cell == '.')
                        continue;
                    const FixPoint p = pointAt(w, row + w.step * tr, col + w.step * tc);
                    const int32_t g =
                        w.smoothGrey(FixPoint{saturate(p.x + dx), saturate(p.y + dy)}) - threshold;
                    sum += cell == 'L' ? g : -g;
                }
            score[sy + kReach][sx + kReach] = sum;
            best = sum > best ? sum : best;
        }
    if (best <= 0)
        return FixPoint{0, 0};
    const int64_t floor = best - best / 20;
    int64_t sumX = 0, sumY = 0, n = 0;
    for (int32_t sy = -kReach; sy <= kReach; ++sy)
        for (int32_t sx = -kReach; sx <= kReach; ++sx)
            if (score[sy + kReach][sx + kReach] >= floor)
                sumX += sx, sumY += sy, ++n;
    // Below an eighth of a module the plateau's centre is not told from
    // its placement: the grid stays.
    if (sumX < n && sumX > -n && sumY < n && sumY > -n)
        return FixPoint{0, 0};
    const int64_t dx = (exX * sumX + eyX * sumY) / (8 * n),
                  dy = (exY * sumX + eyY * sumY) / (8 * n);
    return FixPoint{saturate(dx), saturate(dy)};
}

// The working grid with one point per module and a one-point border.
void loadWholeModules(const Work &w, const FixPoint *grid, int32_t size) {
    for (int32_t r = 0; r < size; ++r)
        std::memcpy(&w.at(r + 1, 1), grid + r * size, sizeof(FixPoint) * size);
    extrapolateBorder(w);
    clampRings(w);
}

} // namespace

int32_t hanXinFinderCorners(DecoderContext *ctx, const FixPoint *grid, SymbolQuad *quad,
                            const uint8_t *image, int32_t width, int32_t height, int32_t lineDelta,
                            int32_t size) {
    if (size < 23 || size > 189 || size % 2 == 0)
        return -2;
    for (int32_t k = 0; k < 4; ++k)
        quad->corner[k] = grid[(k >= 2 ? size - 1 : 0) * size + (k == 1 || k == 2 ? size - 1 : 0)];
    if (image == nullptr || width < 1 || height < 1)
        return 0;
    const Work w{image,    width, height, lineDelta, ctx->linear.polarity == -1, ctx->hanXin.work,
                 size + 2, 1,     1};
    loadWholeModules(w, grid, size);
    int32_t mode = 0;
    const int32_t threshold = blockThreshold(image, width, height, lineDelta, w.inverted, w.grid,
                                             w.side, 1, 1, 1, size, size, &mode);
    if (threshold > 255)
        return 0;
    // The grid decoded, so each finder lies within half a module of it: a
    // wider search could take the finder's nested corners two modules on.
    // The finder is also taken where its placement refined on grey within
    // half a module matches it.
    for (int32_t k = 0; k < 4; ++k) {
        const Template &tp = kTemplates[k];
        const int32_t row = 1 + (k >= 2 ? size - 1 : 0);
        const int32_t col = 1 + (k == 1 || k == 2 ? size - 1 : 0);
        const int32_t count =
            mismatches(w, tp, row + tp.anchorRow, col + tp.anchorColumn, threshold);
        const FixPoint shift =
            refineTemplate(w, tp, row + tp.anchorRow, col + tp.anchorColumn, threshold);
        // A grid half a module off the finder matches it nowhere in whole
        // modules: the placement refined on grey counts when it matches.
        if (count < 0 ||
            (count > tp.limit && mismatches(w, tp, row + tp.anchorRow, col + tp.anchorColumn,
                                            threshold, shift) > tp.limit))
            continue;
        const FixPoint p = w.at(row, col);
        FixPoint moved{saturate(int64_t{p.x} + shift.x), saturate(int64_t{p.y} + shift.y)};
        w.clampIntoImage(&moved);
        quad->corner[k] = moved;
    }
    return 0;
}

int32_t hanXinFinderOrientation(const uint8_t *sampled, int32_t n) {
    static constexpr int32_t kCorner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    int32_t best = 0, bestCount = INT32_MAX;
    for (int32_t t = 0; t < 8; ++t) {
        int32_t count = 0;
        for (int32_t k = 0; k < 4; ++k) {
            const Template &tp = kTemplates[k];
            const int32_t row0 = kCorner[k][0] * (n - 1) + tp.anchorRow;
            const int32_t col0 = kCorner[k][1] * (n - 1) + tp.anchorColumn;
            for (int32_t tr = 0; tr < 6; ++tr)
                for (int32_t tc = 0; tc < 6; ++tc) {
                    int32_t i, j;
                    hanXinOrient(t, n, row0 + tr, col0 + tc, &i, &j);
                    count += (sampled[i * n + j] != 0) != (tp.rows[tr][tc] == 'D');
                }
        }
        if (count < bestCount)
            best = t, bestCount = count;
    }
    return best;
}

void fillQuadBlock(const FixPoint *quad, FixPoint *grid, int32_t stride, int32_t firstRow,
                   int32_t firstColumn, int32_t columns, int32_t rows) {
    const int32_t rowSteps = rows > 1 ? rows - 1 : 1, colSteps = columns > 1 ? columns - 1 : 1;
    for (int32_t i = 0; i < rows; ++i) {
        const FixPoint a{quad[0].x + roundDiv(int64_t{quad[3].x - quad[0].x} * i, rowSteps),
                         quad[0].y + roundDiv(int64_t{quad[3].y - quad[0].y} * i, rowSteps)};
        const FixPoint b{quad[1].x + roundDiv(int64_t{quad[2].x - quad[1].x} * i, rowSteps),
                         quad[1].y + roundDiv(int64_t{quad[2].y - quad[1].y} * i, rowSteps)};
        FixPoint *line = grid + static_cast<intptr_t>(firstRow + i) * stride + firstColumn;
        for (int32_t j = 0; j < columns; ++j)
            line[j] = FixPoint{a.x + roundDiv(int64_t{b.x - a.x} * j, colSteps),
                               a.y + roundDiv(int64_t{b.y - a.y} * j, colSteps)};
    }
}

int32_t blockThreshold(const uint8_t *image, int32_t width, int32_t height, int32_t lineDelta,
                       bool inverted, const FixPoint *grid, int32_t stride, int32_t step,
                       int32_t firstRow, int32_t firstColumn, int32_t columns, int32_t rows,
                       int32_t *mode) {
    const Work w{image, width, height, lineDelta, inverted, nullptr, stride, step, 0};
    int32_t histogram[256] = {};
    int32_t total = 0;
    for (int32_t i = 0; i < rows; i += step)
        for (int32_t j = 0; j < columns; j += step) {
            ++histogram[w.grey(grid[(firstRow + i) * stride + firstColumn + j])];
            ++total;
        }
    if (total == 0)
        return 256;
    if (*mode >= 0) {
        int32_t peak = 0;
        for (int32_t v = 1; v < 256; ++v)
            if (histogram[v] > histogram[peak])
                peak = v;
        int32_t rises = 0, running = 0, second = -1;
        for (int32_t v = 0; v < 256; ++v) {
            if (v == peak || histogram[v] <= running)
                continue;
            running = histogram[v];
            if (++rises == 1)
                second = v;
        }
        if (rises == 1) {
            *mode = 1;
            return (peak + second) / 2;
        }
        *mode = -1;
    }
    int32_t cumulative = 0;
    for (int32_t v = 0; v < 256; ++v) {
        cumulative += histogram[v];
        if (2 * cumulative >= total)
            return v;
    }
    return 255;
}

int32_t lcthrs00(DecoderContext *ctx, FixPoint *grid, SymbolQuad *quad, const uint8_t *image,
                 int32_t width, int32_t height, int32_t lineDelta, int32_t size) {
    if (size < 23 || size > 189 || size % 2 == 0)
        return -2;
    if (image == nullptr || width < 1 || height < 1)
        return 0;
    HanXinState &hx = ctx->hanXin;
    const bool half = size < kHalfGridBelow;
    Work w{image,
           width,
           height,
           lineDelta,
           ctx->linear.polarity == -1,
           hx.work,
           half ? 2 * size + 3 : size + 2,
           half ? 2 : 1,
           half ? 2 : 1};
    if (half) {
        fillQuadBlock(quad->corner, w.grid, w.side, w.border, w.border, 2 * size - 1, 2 * size - 1);
        extrapolateBorder(w);
        clampRings(w);
    } else {
        loadWholeModules(w, grid, size);
    }

    // Blocks between the alignment structures, and the lattice of their
    // corners (block corner (i, j) on row boundary i and column boundary j).
    const HanXinVersion &hv = kHanXinVersions[(size - 23) / 2];
    const int32_t M = hv.count, K = hv.first, L = hv.spacing;
    const int32_t per = M + 1;
    HanXinBlock *blocks = hx.blocks;
    for (int32_t r = 0; r < per; ++r)
        for (int32_t c = 0; c < per; ++c) {
            HanXinBlock &b = blocks[r * per + c];
            b = HanXinBlock{};
            if (M == 0) {
                b = HanXinBlock{0, 0, size, size, 20, 0, 0};
                continue;
            }
            b.column = c == 0 ? 0 : K - 1 + (c - 1) * L;
            b.columns = c == 0 ? K : L + 1;
            b.row = r * L;
            b.rows = r == M ? K : L + 1;
            const bool evenM = M % 2 == 0;
            if (c == 0) {
                b.type = r == 0                                              ? (evenM    ? 0
                                                                                : M == 1 ? 2
                                                                                         : 1)
                         : r == M                                            ? 9
                         : ((!evenM && r % 2 == 1) || (evenM && r % 2 == 0)) ? 8
                                                                             : 7;
            } else if (c == M) {
                b.type = r == 0       ? 6
                         : r == M     ? (evenM    ? 10
                                         : M == 1 ? 12
                                                  : 11)
                         : r % 2 == 0 ? 14
                         : r == 1     ? 13
                                      : 15;
            } else if (r == 0) {
                b.type = c == M - 1 ? 5 : ((c % 2 == 0) != evenM ? 3 : 4);
            } else if (r == M) {
                b.type = c % 2 == 0 ? 17 : 16;
            } else {
                const bool flip = (!evenM && r % 2 == 1) || (evenM && r % 2 == 0);
                b.type = (c % 2 == 0) == flip ? 18 : 19;
            }
        }
    // Lattice corner state: 1 searched; its point; the displacement last
    // found on each column boundary; the displacement each accepted corner
    // was found at (shift set).
    uint8_t searched[12 * 12] = {};
    FixPoint corner[12 * 12];
    int32_t shiftRow[12] = {}, shiftCol[12] = {};
    uint8_t shiftSet[12 * 12] = {};
    int32_t foundShiftRow[12 * 12] = {}, foundShiftCol[12 * 12] = {};
    // Under tilt or distortion the displacement grows across the symbol:
    // where a vertical, a horizontal and the diagonal neighbour between
    // them were all found, a corner's value (displacement or point) is
    // continued from the three, v + h - d, as the mean over every such
    // triple; 0 when nothing found lies around it.
    auto fromNeighbours = [&](int32_t li, int32_t lj, auto value, int32_t *a, int32_t *b) {
        int64_t sumA = 0, sumB = 0;
        int32_t n = 0;
        for (int32_t sv = -1; sv <= 1; sv += 2)
            for (int32_t sh = -1; sh <= 1; sh += 2) {
                const int32_t vi = li + sv, hj = lj + sh;
                if (vi < 0 || hj < 0 || vi > per || hj > per)
                    continue;
                const int32_t v = vi * (per + 1) + lj, h = li * (per + 1) + hj,
                              d = vi * (per + 1) + hj;
                if (!shiftSet[v] || !shiftSet[h] || !shiftSet[d])
                    continue;
                int64_t va, vb, ha, hb, da, db;
                value(v, &va, &vb);
                value(h, &ha, &hb);
                value(d, &da, &db);
                sumA += va + ha - da;
                sumB += vb + hb - db;
                ++n;
            }
        // Else continued along a row or column from the two nearest found
        // corners on it, 2 a - b.
        static constexpr int32_t kLine[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (int32_t k = 0; k < 4 && n == 0; ++k) {
            const int32_t i1 = li + kLine[k][0], j1 = lj + kLine[k][1];
            const int32_t i2 = i1 + kLine[k][0], j2 = j1 + kLine[k][1];
            if (i2 < 0 || j2 < 0 || i2 > per || j2 > per)
                continue;
            const int32_t near = i1 * (per + 1) + j1, far = i2 * (per + 1) + j2;
            if (!shiftSet[near] || !shiftSet[far])
                continue;
            int64_t na, nb, fa, fb;
            value(near, &na, &nb);
            value(far, &fa, &fb);
            sumA += 2 * na - fa;
            sumB += 2 * nb - fb;
            ++n;
        }
        if (n == 0)
            return 0;
        *a = saturate(sumA / n);
        *b = saturate(sumB / n);
        return 1;
    };
    auto displacementOf = [&](int32_t id, int64_t *dr, int64_t *dc) {
        *dr = foundShiftRow[id] * 8;
        *dc = foundShiftCol[id] * 8;
    };
    auto pointOf = [&](int32_t id, int64_t *x, int64_t *y) {
        *x = corner[id].x;
        *y = corner[id].y;
    };
    auto cornerModule = [&](const HanXinBlock &b, int32_t k, int32_t *row, int32_t *col) {
        *row = b.row + (k >= 2 ? b.rows - 1 : 0);
        *col = b.column + (k == 1 || k == 2 ? b.columns - 1 : 0);
    };
    auto latticeOf = [&](int32_t r, int32_t c, int32_t k) {
        return (r + (k >= 2 ? 1 : 0)) * (per + 1) + c + (k == 1 || k == 2 ? 1 : 0);
    };
    for (int32_t r = 0; r < per; ++r)
        for (int32_t c = 0; c < per; ++c)
            for (int32_t k = 0; k < 4; ++k) {
                int32_t row, col;
                cornerModule(blocks[r * per + c], k, &row, &col);
                corner[latticeOf(r, c, k)] = w.at(w.border + w.step * row, w.border + w.step * col);
            }

    int32_t mode = 0;
    int32_t threshold = 256;
    if (M < 2)
        threshold = blockThreshold(image, width, height, lineDelta, w.inverted, w.grid, w.side,
                                   w.step, w.border, w.border, w.step * (size - 1) + 1,
                                   w.step * (size - 1) + 1, &mode);
    for (int32_t r = 0; r < per; ++r)
        for (int32_t c = 0; c < per; ++c) {
            HanXinBlock &b = blocks[r * per + c];
            if (M >= 2 && mode != 1)
                threshold =
                    blockThreshold(image, width, height, lineDelta, w.inverted, w.grid, w.side,
                                   w.step, w.border + w.step * b.row, w.border + w.step * b.column,
                                   w.step * (b.columns - 1) + 1, w.step * (b.rows - 1) + 1, &mode);
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t id = latticeOf(r, c, k);
                if (searched[id])
                    continue;
                searched[id] = 1;
                b.found |= 1 << k;
                const int32_t t = kBlockTemplates[b.type][k];
                const Template &tp = kTemplates[t];
                int32_t row, col;
                cornerModule(b, k, &row, &col);
                const int32_t homeRow = w.border + w.step * row, homeCol = w.border + w.step * col;
                const int32_t boundary = c + (k == 1 || k == 2 ? 1 : 0);
                int32_t predRow = homeRow, predCol = homeCol;
                if (M >= 1) {
                    int32_t dr = shiftRow[boundary], dc = shiftCol[boundary];
                    int32_t dr8, dc8; // eighths of a step
                    if (fromNeighbours(id / (per + 1), id % (per + 1), displacementOf, &dr8,
                                       &dc8)) {
                        dr = roundDiv(dr8, 8);
                        dc = roundDiv(dc8, 8);
                    }
                    const int32_t pr = homeRow + dr, pc = homeCol + dc;
                    if (pr >= 0 && pc >= 0 && pr < w.side && pc < w.side)
                        predRow = pr, predCol = pc;
                }
                Offset off{0, 0};
                int32_t count = searchTemplate(w, tp, predRow, predCol, threshold, &off);
                if ((count < 0 || count > tp.limit) && M <= 3)
                    count = searchTemplate(w, tp, predRow, predCol, threshold - 30, &off);
                const bool accepted = count >= 0 && count <= tp.limit;
                const int32_t foundRow = predRow + (accepted ? off.y : 0);
                const int32_t foundCol = predCol + (accepted ? off.x : 0);
                if (accepted) {
                    shiftRow[boundary] = foundShiftRow[id] = foundRow - homeRow;
                    shiftCol[boundary] = foundShiftCol[id] = foundCol - homeCol;
                    shiftSet[id] = 1;
                }
                FixPoint shift{0, 0};
                if (accepted && threshold < 256)
                    shift = refineTemplate(w, tp, foundRow + tp.anchorRow * w.step,
                                           foundCol + tp.anchorColumn * w.step, threshold);
                if (accepted && foundRow == homeRow && foundCol == homeCol && shift.x == 0 &&
                    shift.y == 0)
                    continue;
                FixPoint p = pointAt(w, foundRow, foundCol);
                p = FixPoint{saturate(int64_t{p.x} + shift.x), saturate(int64_t{p.y} + shift.y)};
                // A corner not found follows its found neighbours.
                if (!accepted &&
                    !fromNeighbours(id / (per + 1), id % (per + 1), pointOf, &p.x, &p.y))
                    continue;
                w.clampIntoImage(&p);
                w.at(homeRow, homeCol) = p;
                corner[id] = p;
                if (accepted && t <= 3)
                    quad->corner[t] = p;
                // Every block with this corner is filled again.
                const int32_t li = id / (per + 1), lj = id % (per + 1);
                for (int32_t br = li - 1; br <= li; ++br)
                    for (int32_t bc = lj - 1; bc <= lj; ++bc)
                        if (br >= 0 && bc >= 0 && br < per && bc < per)
                            blocks[br * per + bc].moved = 1;
            }
            if (uiiytp00(ctx))
                return kStop;
        }

    for (int32_t r = 0; r < per; ++r)
        for (int32_t c = 0; c < per; ++c) {
            const HanXinBlock &b = blocks[r * per + c];
            if (!b.moved)
                continue;
            const FixPoint q[4] = {corner[latticeOf(r, c, 0)], corner[latticeOf(r, c, 1)],
                                   corner[latticeOf(r, c, 2)], corner[latticeOf(r, c, 3)]};
            fillQuadBlock(q, grid, size, b.row, b.column, b.columns, b.rows);
            if (uiiytp00(ctx))
                return kStop;
        }
    return 0;
}
