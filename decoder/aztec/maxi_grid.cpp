// MaxiCode module grid: six spokes of module centres from the bull's-eye,
// 33 rows interpolated between neighbouring spokes and extended along the
// row direction (outer pitches beyond the tenth module), sampling and
// binarisation of the 974 centres, and the two retries with the ring
// pitches and with a pitch that grows or shrinks along each direction.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "aztec/maxi.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/work_image.h"

namespace {

constexpr int32_t kStop = 999;

FixPoint along(int32_t cx, int32_t cy, int64_t distance, UnitVector u) {
    return FixPoint{clamp32(cx + ((distance * u.x + 512) >> 10)),
                    clamp32(cy + ((distance * u.y + 512) >> 10))};
}

// The near-centre pitch of the row direction k, scaled by a growth term.
int32_t scaledPitch(const int32_t W[6], const float *corr, int32_t k) {
    if (corr == nullptr)
        return W[k];
    const int64_t f = static_cast<int64_t>((1.0f + corr[k]) * 1024.0f);
    return clamp32((f * W[k] + 512) >> 10);
}

// Rows this many module steps long or longer between their two spoke
// points extend along their own line; shorter ones along the row direction
// measured at the bull's-eye.
constexpr int32_t kRowLineSteps = 4;

// Appends one row: m points on the direction-5 side of A, the interior from
// A to B in `steps` equal steps, o points on the direction-2 side of B; the
// sides step by the pitches p5 and p2. A straight row stays straight in a
// tilted photograph, but turns away from the bull's-eye's row direction
// the farther it lies from the centre: a long row steps along the line
// through its spoke points A and B, a short one (whose A to B direction a
// fraction of a pixel would turn) along u5 and u2.
int32_t appendRow(FixPoint *grid, int32_t at, FixPoint A, FixPoint B, int32_t steps, int32_t m,
                  int32_t o, int32_t p5, UnitVector u5, int32_t p2, UnitVector u2) {
    UnitVector dir{};
    const int64_t length = steps == 0 ? 0 : int64_t{fxmtgt01(&dir, A.x, A.y, B.x, B.y, 6)} * 64;
    if (steps >= kRowLineSteps) {
        u5 = UnitVector{-dir.x, -dir.y};
        u2 = dir;
    }
    const int64_t s5x = (int64_t{p5} * u5.x) >> 10, s5y = (int64_t{p5} * u5.y) >> 10;
    const int64_t s2x = (int64_t{p2} * u2.x) >> 10, s2y = (int64_t{p2} * u2.y) >> 10;
    for (int32_t i = m; i >= 1; --i)
        grid[at++] = FixPoint{clamp32(A.x + i * s5x), clamp32(A.y + i * s5y)};
    if (steps == 0) {
        grid[at++] = A;
    } else {
        const int64_t step = length / steps;
        const int64_t sx = (step * dir.x) >> 10, sy = (step * dir.y) >> 10;
        for (int32_t i = 0; i <= steps; ++i)
            grid[at++] = FixPoint{clamp32(A.x + i * sx), clamp32(A.y + i * sy)};
    }
    for (int32_t i = 1; i <= o; ++i)
        grid[at++] = FixPoint{clamp32(B.x + i * s2x), clamp32(B.y + i * s2y)};
    return at;
}

// Corners of the grid (points 0, 29, 973 and 944) as the result corners,
// recorded in found list 4.
void recordGridCorners(DecoderContext *ctx, bool rounded) {
    static constexpr int32_t kCorners[4] = {0, 29, 973, 944};
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint p = ctx->maxi.grid[kCorners[k]];
        ctx->result.corners[k][0] = rounded ? fixRound(p.x) : p.x >> 10;
        ctx->result.corners[k][1] = rounded ? fixRound(p.y) : p.y >> 10;
    }
    uiiyeQ00(ctx, 4);
}

// Samples the grid as placed, decodes it and, unless stopped, records its
// corners: the end of every placement of the grid.
int32_t decodePlacedGrid(DecoderContext *ctx, MaxiDecoderFlags *flags) {
    sampleMaxiGrid(ctx);
    const int32_t result = dcdmgd00(ctx, flags);
    if (result == kStop || uiiytp00(ctx))
        return kStop;
    recordGridCorners(ctx, false);
    return result;
}

} // namespace

void buildPlainSpokes(MaxiSpokes *spokes, int32_t cx, int32_t cy, const UnitVector u[6],
                      const int32_t P[6]) {
    for (int32_t k = 0; k < 6; ++k) {
        spokes->count[k] = kMaxiSpokeLength[k];
        for (int32_t j = 0; j <= kMaxiSpokeLength[k]; ++j)
            spokes->point[k][j] = along(cx, cy, int64_t{j} * P[k], u[k]);
    }
}

void buildMaxiSpokes(MaxiSpokes *spokes, int32_t cx, int32_t cy, const UnitVector u[6],
                     const int32_t W[6], const MaxiOuterPitch outer[6]) {
    buildPlainSpokes(spokes, cx, cy, u, W);
    for (int32_t k : {0, 1, 3, 4}) {
        const FixPoint P11 = spokes->point[k][11];
        for (int32_t i = 1; i <= 5; ++i)
            spokes->point[k][11 + i] = along(P11.x, P11.y, int64_t{i} * outer[k].along, u[k]);
    }
}

void buildUpperRows(DecoderContext *ctx, const UnitVector u[6], const MaxiSpokes *spokes,
                    const int32_t W[6], const MaxiOuterPitch outer[6], const float *corr) {
    FixPoint *grid = ctx->maxi.grid;
    int32_t at = 0;
    const int32_t near5 = scaledPitch(W, corr, 5), near2 = scaledPitch(W, corr, 2);
    for (int32_t r = 0; r <= 16; ++r) {
        const int32_t j = 16 - r;
        const int32_t grow = r / 2; // both sides grow by one after each odd row
        const int32_t m5 = 6 + grow, o2 = 7 + grow;
        const bool far = j > 9;
        at = appendRow(grid, at, spokes->point[0][j], spokes->point[1][j], j, m5, o2,
                       far ? outer[0].across : near5, u[5], far ? outer[1].across : near2, u[2]);
    }
}

void buildLowerRows(DecoderContext *ctx, const UnitVector u[6], const MaxiSpokes *spokes,
                    const int32_t W[6], const MaxiOuterPitch outer[6], const float *corr) {
    FixPoint *grid = ctx->maxi.grid;
    int32_t at = 502;
    const int32_t near5 = scaledPitch(W, corr, 5), near2 = scaledPitch(W, corr, 2);
    for (int32_t i = 1; i <= 16; ++i) {
        const int32_t shrink = (i - 1) / 2; // both sides drop by one after each even i
        const int32_t m5 = 13 - shrink, o2 = 14 - shrink;
        const bool far = i > 7;
        at = appendRow(grid, at, spokes->point[4][i], spokes->point[3][i], i, m5, o2,
                       far ? outer[4].across : near5, u[5], far ? outer[3].across : near2, u[2]);
    }
}

void sampleMaxiGrid(DecoderContext *ctx) {
    const ImageView img = tbxCurrentImage(ctx);
    uint8_t *out = ctx->matrix.moduleMatrix.modules;
    const bool inverted = ctx->linear.polarity == -1;
    for (int32_t i = 0; i < kMaxiGridPoints; ++i) {
        const FixPoint p = ctx->maxi.grid[i];
        const int32_t x = p.x >> 10, y = p.y >> 10;
        int32_t v = 0;
        if (x >= 1 && x <= img.width - 2 && y >= 1 && y <= img.height - 2) {
            v = fxmtbl01(img.pixels, img.lineDelta, p.x, p.y);
            if (inverted)
                v = 255 - v;
            if (v == 0)
                v = 1;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    int32_t threshold = 0;
    uildbn00(out, &threshold, kMaxiGridPoints);
}

int32_t retryWithRingPitches(DecoderContext *ctx, int32_t cx, int32_t cy, const UnitVector u[6],
                             const int32_t r[6], MaxiSpokes *spokes, MaxiOuterPitch outer[6],
                             MaxiDecoderFlags *flags) {
    for (int32_t k = 0; k < 6; ++k)
        if (r[k] < 1)
            return -1;
    buildPlainSpokes(spokes, cx, cy, u, r);
    measureOuterPitches(ctx, spokes, outer, u, r);
    if (uiiytp00(ctx))
        return kStop;
    buildMaxiSpokes(spokes, cx, cy, u, r, outer);
    if (uiiytp00(ctx))
        return kStop;
    buildUpperRows(ctx, u, spokes, r, outer, nullptr);
    buildLowerRows(ctx, u, spokes, r, outer, nullptr);
    if (uiiytp00(ctx))
        return kStop;
    return decodePlacedGrid(ctx, flags);
}

namespace {

// Position of module n along a direction whose step grows by `factor`:
// pitch * (1 + factor + ... + factor^(n-1)); 0 below n = 1.
float growthSum(int32_t n, float factor) {
    float s = 0.0f, term = 1.0f;
    for (int32_t v = 0; v < n; ++v) {
        s += term;
        term *= factor;
    }
    return s;
}

} // namespace

int32_t retryWithPerspectiveFit(DecoderContext *ctx, int32_t cx, int32_t cy, const UnitVector u[6],
                                int32_t r[6], MaxiSpokes *spokes, MaxiOuterPitch outer[6],
                                MaxiDecoderFlags *flags) {
    for (int32_t k = 0; k < 6; ++k)
        if (r[k] < 1)
            return -1;
    float corr[6] = {0, 0, 0, 0, 0, 0};
    for (int32_t k = 0; k < 6; ++k) {
        const MaxiCentreList *lists = &ctx->maxi.lists[3 * k];
        if (refinePitchByComb(&r[k], &lists[0], &lists[1], &lists[2]) < 0)
            return -1;
        const int64_t W = r[k];
        // Module index of each listed centre and the uniform model's residual.
        int32_t index[3 * kMaxiListEntries];
        int32_t count = 0;
        int64_t best = 0;
        for (int32_t l = 0; l < 3; ++l)
            for (int32_t i = 0; i < lists[l].count; ++i) {
                const int64_t x = lists[l].distance[i];
                const int64_t q = x / W;
                int64_t nearest = -1, diff = 0;
                for (int64_t n = q - 1; n <= q + 1; ++n) {
                    int64_t d = std::llabs(x - n * W);
                    if (n == q && d > 100000)
                        d = 100000;
                    if (nearest < 0 || d < diff) {
                        nearest = n;
                        diff = d;
                    }
                }
                index[count++] = static_cast<int32_t>(nearest);
                best += diff;
            }
        float c = 0.0f;
        for (int32_t step = 0; step < 10; ++step, c += 0.0025f) {
            for (int32_t sign = 1; sign >= -1; sign -= 2) {
                const float factor = 1.0f + static_cast<float>(sign) * c;
                int64_t residual = 0;
                int32_t at = 0;
                for (int32_t l = 0; l < 3; ++l)
                    for (int32_t i = 0; i < lists[l].count; ++i, ++at) {
                        const float x = static_cast<float>(lists[l].distance[i]);
                        int32_t chosen = index[at];
                        float nearest = -1.0f;
                        for (int32_t n = index[at] - 2; n <= index[at] + 2; ++n) {
                            const float predicted =
                                n < 1 ? 0.0f : static_cast<float>(W) * growthSum(n, factor);
                            const float d = std::fabs(x - predicted);
                            if (nearest < 0.0f || d < nearest) {
                                nearest = d;
                                chosen = n;
                            }
                        }
                        index[at] = chosen;
                        residual += static_cast<int64_t>(nearest);
                    }
                if (residual <= best) {
                    best = residual;
                    corr[k] = static_cast<float>(sign) * c;
                }
            }
        }
        if (uiiytp00(ctx))
            return kStop;
    }
    for (int32_t k = 0; k < 6; ++k) {
        spokes->count[k] = kMaxiSpokeLength[k];
        spokes->point[k][0] = FixPoint{cx, cy};
        for (int32_t j = 1; j <= kMaxiSpokeLength[k]; ++j) {
            const float d = static_cast<float>(r[k]) * growthSum(j, 1.0f + corr[k]);
            spokes->point[k][j] = along(cx, cy, static_cast<int64_t>(d), u[k]);
        }
    }
    measureOuterPitches(ctx, spokes, outer, u, r);
    if (uiiytp00(ctx))
        return kStop;
    buildMaxiSpokes(spokes, cx, cy, u, r, outer);
    if (uiiytp00(ctx))
        return kStop;
    buildUpperRows(ctx, u, spokes, r, outer, corr);
    buildLowerRows(ctx, u, spokes, r, outer, corr);
    if (uiiytp00(ctx))
        return kStop;
    return decodePlacedGrid(ctx, flags);
}

namespace {

// A plane's perspective around the bull's-eye: the lattice point (a, b)
// lies at (t + a v0 + b v2) / (1 + a g0 + b g2) from the centre (pixels).
struct LatticeView {
    double tx, ty, v0x, v0y, v2x, v2y, g0, g2;
};

bool latticeProject(const LatticeView &m, double a, double b, double *x, double *y) {
    const double w = 1.0 + a * m.g0 + b * m.g2;
    if (!(w > 0.2))
        return false;
    *x = (m.tx + a * m.v0x + b * m.v2x) / w;
    *y = (m.ty + a * m.v0y + b * m.v2y) / w;
    return true;
}

// Normal equations of the eight terms from pairs (a, b) -> (x, y):
// x (1 + a g0 + b g2) = tx + a v0x + b v2x, likewise for y.
struct ViewSums {
    double N[8][9];
    int32_t count;
};

void addViewPair(ViewSums *sums, double a, double b, double x, double y) {
    const double rx[8] = {1, 0, a, 0, b, 0, -x * a, -x * b};
    const double ry[8] = {0, 1, 0, a, 0, b, -y * a, -y * b};
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c)
            sums->N[r][c] += rx[r] * rx[c] + ry[r] * ry[c];
        sums->N[r][8] += rx[r] * x + ry[r] * y;
    }
    ++sums->count;
}

// Least squares solution; false when the pairs leave the terms undetermined.
bool fitLatticeView(const ViewSums &sums, LatticeView *out) {
    if (sums.count < 12)
        return false;
    double N[8][9];
    std::memcpy(N, sums.N, sizeof N);
    for (int32_t c = 0; c < 8; ++c) {
        int32_t pivot = c;
        for (int32_t r = c + 1; r < 8; ++r)
            if (std::fabs(N[r][c]) > std::fabs(N[pivot][c]))
                pivot = r;
        if (!(std::fabs(N[pivot][c]) > 1e-9))
            return false;
        if (pivot != c)
            for (int32_t k = 0; k < 9; ++k)
                std::swap(N[c][k], N[pivot][k]);
        for (int32_t r = 0; r < 8; ++r) {
            if (r == c)
                continue;
            const double f = N[r][c] / N[c][c];
            for (int32_t k = c; k < 9; ++k)
                N[r][k] -= f * N[c][k];
        }
    }
    double t[8];
    for (int32_t k = 0; k < 8; ++k) {
        t[k] = N[k][8] / N[k][k];
        if (!std::isfinite(t[k]))
            return false;
    }
    *out = LatticeView{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    return true;
}

// First b of row r (a = 16 - r) and its module count.
void gridRow(int32_t r, int32_t *first, int32_t *count) {
    *count = r % 2 == 0 ? 30 : 29;
    if (r <= 16) {
        *first = -(6 + r / 2);
    } else {
        const int32_t i = r - 16;
        *first = -i - (13 - (i - 1) / 2);
    }
}

// A point of the view (pixels from the centre) as a FixPoint; a view far
// off the image gives points clamped far outside it (read as 0).
FixPoint viewPoint(int32_t cx, int32_t cy, double x, double y) {
    constexpr double kFar = 1 << 20;
    const double fx = std::fmin(std::fmax(x, -kFar), kFar) * 1024.0;
    const double fy = std::fmin(std::fmax(y, -kFar), kFar) * 1024.0;
    return FixPoint{clamp32(cx + static_cast<int64_t>(std::llround(fx))),
                    clamp32(cy + static_cast<int64_t>(std::llround(fy)))};
}

// Lattice coordinates (a, b) of the image point (x, y) from the centre;
// false where the view folds.
bool latticeUnproject(const LatticeView &m, double x, double y, double *a, double *b) {
    const double m00 = m.v0x - x * m.g0, m01 = m.v2x - x * m.g2;
    const double m10 = m.v0y - y * m.g0, m11 = m.v2y - y * m.g2;
    const double det = m00 * m11 - m01 * m10;
    if (!(std::fabs(det) > 1e-9))
        return false;
    const double rx = x - m.tx, ry = y - m.ty;
    *a = (rx * m11 - ry * m01) / det;
    *b = (ry * m00 - rx * m10) / det;
    return true;
}

// Pairs from the module centres along the grid's rows within `reach`
// modules of the centre as the view places them (each row probed in two
// halves), each centre matched to its row's nearest module within `share`
// of the row's mean pitch; modules of the bull's-eye's area are left out.
void addRowPairs(DecoderContext *ctx, int32_t cx, int32_t cy, const LatticeView &view,
                 int32_t reach, double share, ViewSums *sums) {
    for (int32_t r = 0; r < 33; ++r) {
        int32_t first, count;
        gridRow(r, &first, &count);
        const int32_t a = 16 - r;
        if (a > reach || a < -reach)
            continue;
        const int32_t half = count / 2;
        for (int32_t part = 0; part < 2; ++part) {
            const int32_t from = part == 0 ? first : first + half;
            const int32_t to = part == 0 ? first + half - 1 : first + count - 1;
            double x0, y0, x1, y1;
            if (!latticeProject(view, a, from - 0.7, &x0, &y0) ||
                !latticeProject(view, a, to + 0.7, &x1, &y1))
                continue;
            const FixPoint start = viewPoint(cx, cy, x0, y0);
            const FixPoint end = viewPoint(cx, cy, x1, y1);
            UnitVector dir{};
            const int32_t length = fxmtgt01(&dir, start.x, start.y, end.x, end.y, 6) / 16;
            const int32_t modules = to - from + 1;
            const int32_t pitch = clamp32(int64_t{length} * 10240 / (modules * 10 + 14));
            if (length < 4 || pitch < 1024)
                continue;
            MaxiCentreList list;
            maxiProbeCentres(ctx, start, dir, length, pitch, &list);
            const double tolerance = share * pitch / 1024.0;
            for (int32_t i = 0; i < list.count; ++i) {
                const double px = (list.point[i].x - cx) / 1024.0;
                const double py = (list.point[i].y - cy) / 1024.0;
                double fa, fb, x, y;
                if (!latticeUnproject(view, px, py, &fa, &fb))
                    continue;
                const int32_t b = static_cast<int32_t>(std::lround(fb));
                const int32_t radius2 = a * a + b * b - a * b;
                if (b < from || b > to || radius2 < 36 || radius2 > reach * reach ||
                    !latticeProject(view, a, b, &x, &y))
                    continue;
                if (std::hypot(x - px, y - py) <= tolerance)
                    addViewPair(sums, a, b, px, py);
            }
        }
    }
}

// Lattice coordinates of the 974 grid points: row r lies at a = 16 - r;
// its first point's b follows the row's extension to the direction-5 side.
void gridLatticePoint(int32_t index, int32_t *a, int32_t *b) {
    int32_t r = 0, at = 0;
    while (at + (r % 2 == 0 ? 30 : 29) <= index) {
        at += r % 2 == 0 ? 30 : 29;
        ++r;
    }
    const int32_t col = index - at;
    int32_t first;
    if (r <= 16) {
        first = -(6 + r / 2);
    } else {
        const int32_t i = r - 16;
        first = -i - (13 - (i - 1) / 2);
    }
    *a = 16 - r;
    *b = first + col;
}

} // namespace

int32_t retryWithLatticeView(DecoderContext *ctx, int32_t cx, int32_t cy, MaxiDecoderFlags *flags) {
    LatticeView view{};
    // The start: the last grid's points within seven modules of the
    // centre, where the attempts land on or near their modules; each round
    // then reaches farther out, with a tighter match, as the view follows
    // the symbol.
    {
        ViewSums sums{};
        for (int32_t i = 0; i < kMaxiGridPoints; ++i) {
            int32_t a, b;
            gridLatticePoint(i, &a, &b);
            if (a * a + b * b - a * b > 49)
                continue;
            addViewPair(&sums, a, b, (ctx->maxi.grid[i].x - cx) / 1024.0,
                        (ctx->maxi.grid[i].y - cy) / 1024.0);
        }
        if (!fitLatticeView(sums, &view))
            return -1;
    }
    static constexpr int32_t kReach[5] = {9, 12, 15, 40, 40};
    static constexpr double kTolerance[5] = {0.4, 0.35, 0.3, 0.3, 0.25};
    for (int32_t pass = 0; pass < 5; ++pass) {
        ViewSums sums{};
        addRowPairs(ctx, cx, cy, view, kReach[pass], kTolerance[pass], &sums);
        LatticeView fitted;
        if (!fitLatticeView(sums, &fitted))
            break;
        view = fitted;
        if (uiiytp00(ctx))
            return kStop;
    }
    for (int32_t i = 0; i < kMaxiGridPoints; ++i) {
        int32_t a, b;
        gridLatticePoint(i, &a, &b);
        double x, y;
        if (!latticeProject(view, a, b, &x, &y))
            return -1;
        ctx->maxi.grid[i] = viewPoint(cx, cy, x, y);
    }
    return decodePlacedGrid(ctx, flags);
}

void maxiRecordCorners(DecoderContext *ctx) {
    recordGridCorners(ctx, true);
}
