// The Aztec ring sampler: the rings inside the bull's-eye are interpolated
// from the located square; each ring outside it is predicted from the two
// rings inside it, its four sides are moved onto the module edges measured
// across them and fitted as lines, and the ring's corners are where the
// lines meet. One sampling point per module, then the grey values and
// their binarisation.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/module_grid.h"
#include "frame/work_image.h"

namespace {

constexpr int32_t kStop = 999;

using Vec = AzVec;

Vec toVec(FixPoint p) {
    return azFromFix(p);
}

FixPoint toFix(Vec v) {
    return azToFix(v);
}

// The projective map of the square [-r, r]^2 onto four corners (top-left,
// top-right, bottom-right, bottom-left).
struct Projective {
    double h[9];
    bool ok;

    void build(const Vec c[4], double r) {
        // Unit square to quad, then scale the square.
        const double x0 = c[0].x, y0 = c[0].y, x1 = c[1].x, y1 = c[1].y;
        const double x2 = c[2].x, y2 = c[2].y, x3 = c[3].x, y3 = c[3].y;
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
        const double den = dx1 * dy2 - dx2 * dy1;
        ok = den != 0.0 && r > 0;
        if (!ok)
            return;
        const double g = (sx * dy2 - dx2 * sy) / den, hh = (dx1 * sy - sx * dy1) / den;
        const double a = x1 - x0 + g * x1, b = x3 - x0 + hh * x3, d = y1 - y0 + g * y1,
                     e = y3 - y0 + hh * y3;
        const double s = 1.0 / (2 * r);
        // (u, v) in [-r, r] -> (u + r) s, (v + r) s in [0, 1].
        h[0] = a * s;
        h[1] = b * s;
        h[2] = a * r * s + b * r * s + x0;
        h[3] = d * s;
        h[4] = e * s;
        h[5] = d * r * s + e * r * s + y0;
        h[6] = g * s;
        h[7] = hh * s;
        h[8] = g * r * s + hh * r * s + 1.0;
    }
    Vec at(double u, double v) const {
        const double w = h[6] * u + h[7] * v + h[8];
        if (w == 0.0)
            return Vec{0, 0};
        return Vec{(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
    }
};

// Grid position of ring r (Chebyshev distance from the centre), side s
// (0 top, 1 right, 2 bottom, 3 left) and step j along it (0 .. 2r - 1,
// clockwise), as offsets (u column, v row) from the centre.
void ringOffset(int32_t r, int32_t s, int32_t j, int32_t *u, int32_t *v) {
    switch (s) {
    case 0:
        *u = -r + j;
        *v = -r;
        break;
    case 1:
        *u = r;
        *v = -r + j;
        break;
    case 2:
        *u = r - j;
        *v = r;
        break;
    default:
        *u = -r;
        *v = r - j;
        break;
    }
}

double length(Vec a) {
    return azLength(a);
}

struct Levels {
    int32_t dark, light;
};

// Edge offsets across the ring side at point p, along the outward normal n
// (unit), for a module of m pixels: the module's centre offset along n.
// Returns false when no edge was seen.
bool measureAcross(DecoderContext *ctx, Vec p, Vec n, double m, Levels lv, double *offset,
                   double *width) {
    constexpr int32_t kHalf = 10; // samples each way, m / 8 apart
    int32_t v[2 * kHalf + 1];
    for (int32_t k = -kHalf; k <= kHalf; ++k) {
        const double t = k * m / 8;
        const FixPoint q = toFix(Vec{p.x + n.x * t, p.y + n.y * t});
        v[k + kHalf] = asmlgc00(ctx, q.x, q.y, 0);
        if (v[k + kHalf] == 0)
            return false;
    }
    const int32_t mid = (lv.dark + lv.light) / 2;
    const int32_t threshold = (lv.light - lv.dark) / 3;
    const int32_t sign = v[kHalf] < mid ? 1 : -1; // dark module: light outside
    // d(k) = v(k + 2) - v(k - 2), a span of half a module.
    auto d = [&](int32_t k) { return v[k + kHalf + 2] - v[k + kHalf - 2]; };
    int32_t bestIn = 0, kin = 0, bestOut = 0, kout = 0;
    for (int32_t k = -7; k <= -1; ++k) {
        const int32_t s = -sign * d(k);
        if (s > bestIn) {
            bestIn = s;
            kin = k;
        }
    }
    for (int32_t k = 1; k <= 7; ++k) {
        const int32_t s = sign * d(k);
        if (s > bestOut) {
            bestOut = s;
            kout = k;
        }
    }
    auto refine = [&](int32_t k, int32_t dir) {
        const double a = dir * sign * d(k - 1), b = dir * sign * d(k), c = dir * sign * d(k + 1);
        const double den = a - 2 * b + c;
        double f = den != 0 ? 0.5 * (a - c) / den : 0;
        if (f > 0.5)
            f = 0.5;
        if (f < -0.5)
            f = -0.5;
        return (k + f) * m / 8;
    };
    const bool in = bestIn > threshold && kin > -7, out = bestOut > threshold && kout < 7;
    if (in && out) {
        const double a = refine(kin, -1), b = refine(kout, 1);
        *offset = (a + b) / 2;
        *width = b - a;
        return true;
    }
    *width = 0;
    if (in) {
        *offset = refine(kin, -1) + m / 2;
        return true;
    }
    if (out) {
        *offset = refine(kout, 1) - m / 2;
        return true;
    }
    return false;
}

bool intersect(Vec a0, Vec a1, Vec b0, Vec b1, Vec *out) {
    return azIntersect(a0, a1, b0, b1, out);
}

} // namespace

int32_t asmlgc00(DecoderContext *ctx, int32_t x, int32_t y, int32_t mode) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || x < 1024 || y < 1024 || x > 1024 * int64_t{img.width - 2} ||
        y > 1024 * int64_t{img.height - 2})
        return 0;
    int32_t v;
    if (mode == 1)
        v = uiiygH00(ctx, (x + 512) >> 10, (y + 512) >> 10);
    else
        v = fxmtbl01(img.pixels, img.lineDelta, x, y);
    if (ctx->linear.polarity == -1)
        v = 255 - v;
    return v < 1 ? 1 : v > 255 ? 255 : v;
}

int32_t sampleAztecRings(DecoderContext *ctx, EdgeProbe *probe, FixPoint quad[4],
                         int32_t sideSizes[4], const int32_t sideStrengths[4], int32_t compact,
                         int32_t firstPass) {
    (void)probe;
    (void)sideStrengths;
    (void)firstPass;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t size = mm.rows;
    if (size < 15 || size > MODULE_MATRIX_MAX_SIDE || mm.columns != size)
        return -1;
    const int32_t c = size / 2;
    FixPoint *grid = mm.samplePoints;
    auto put = [&](int32_t u, int32_t v, Vec p) { grid[(c + v) * size + (c + u)] = toFix(p); };

    // Rings 0 to 3 from the square of ring 3.
    Vec ring[2][4]; // corners of the last two rings (older first)
    Vec q3[4];
    for (int32_t k = 0; k < 4; ++k)
        q3[k] = toVec(quad[k]);
    Projective inner{};
    inner.build(q3, 3);
    if (!inner.ok)
        return -1;
    for (int32_t v = -3; v <= 3; ++v)
        for (int32_t u = -3; u <= 3; ++u)
            put(u, v, inner.at(u, v));
    for (int32_t k = 0; k < 4; ++k) {
        static constexpr int32_t su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
        ring[0][k] = inner.at(2 * su[k], 2 * sv[k]);
        ring[1][k] = q3[k];
    }
    // Grey levels of the bull's-eye: dark rings 0 and 2, light 1 and 3.
    Levels lv{0, 0};
    {
        int32_t sd = 0, nd = 0, sl = 0, nl = 0;
        for (int32_t v = -3; v <= 3; ++v)
            for (int32_t u = -3; u <= 3; ++u) {
                const FixPoint p = grid[(c + v) * size + (c + u)];
                const int32_t g = asmlgc00(ctx, p.x, p.y, 0);
                const int32_t r = u < 0 ? -u : u, rv = v < 0 ? -v : v;
                if (((r > rv ? r : rv) & 1) == 0) {
                    sd += g;
                    ++nd;
                } else {
                    sl += g;
                    ++nl;
                }
            }
        lv.dark = sd / (nd > 0 ? nd : 1);
        lv.light = sl / (nl > 0 ? nl : 1);
    }
    if (uiiytp00(ctx))
        return kStop;

    for (int32_t r = 4; r <= c; ++r) {
        // Predicted corners: one ring further out along the trend.
        Vec pc[4];
        for (int32_t k = 0; k < 4; ++k)
            pc[k] = Vec{2 * ring[1][k].x - ring[0][k].x, 2 * ring[1][k].y - ring[0][k].y};
        Projective pr{};
        pr.build(pc, r);
        if (!pr.ok)
            return -1;
        Vec centre{(pc[0].x + pc[1].x + pc[2].x + pc[3].x) / 4,
                   (pc[0].y + pc[1].y + pc[2].y + pc[3].y) / 4};
        Vec lineA[4], lineB[4];
        for (int32_t s = 0; s < 4; ++s) {
            const Vec a = pc[s], b = pc[(s + 1) % 4];
            Vec dir{b.x - a.x, b.y - a.y};
            const double len = length(dir);
            const double m = len / (2 * r);
            Vec n{dir.y / len, -dir.x / len};
            const Vec mid{(a.x + b.x) / 2 - centre.x, (a.y + b.y) / 2 - centre.y};
            if (n.x * mid.x + n.y * mid.y < 0)
                n = Vec{-n.x, -n.y};
            // Offsets along the normal, fitted as a + b j over the side.
            double s0 = 0, s1 = 0, s2 = 0, so = 0, sjo = 0, wsum = 0;
            int32_t found = 0, wn = 0;
            const int32_t count = 2 * r + 1;
            for (int32_t j = 0; j < count; ++j) {
                int32_t u, v;
                ringOffset(r, s, j, &u, &v);
                const Vec p = pr.at(u, v);
                double off = 0, w = 0;
                if (len <= 0 || !measureAcross(ctx, p, n, m, lv, &off, &w))
                    continue;
                if (off > 0.4 * m || off < -0.4 * m)
                    continue;
                ++found;
                s0 += 1;
                s1 += j;
                s2 += double(j) * j;
                so += off;
                sjo += j * off;
                if (w > 0) {
                    wsum += w;
                    ++wn;
                }
            }
            double ca = 0, cb = 0;
            if (3 * found > count + 1) {
                const double den = s0 * s2 - s1 * s1;
                if (den != 0) {
                    cb = (s0 * sjo - s1 * so) / den;
                    ca = (so - cb * s1) / s0;
                } else if (s0 > 0) {
                    ca = so / s0;
                }
                if (wn > 0) {
                    const int32_t measured = clamp32(static_cast<int64_t>(wsum / wn * 10));
                    const int32_t old = sideSizes[s];
                    if (old <= 0 || r == 4)
                        sideSizes[s] = measured;
                    else if (10 * measured > 9 * old && 9 * measured < 10 * old)
                        sideSizes[s] = (measured + 3 * old) / 4;
                }
            }
            int32_t u0, v0, u1, v1;
            ringOffset(r, s, 0, &u0, &v0);
            ringOffset(r, s, 2 * r, &u1, &v1);
            const Vec p0 = pr.at(u0, v0), p1 = pr.at(u1, v1);
            const double o0 = ca, o1 = ca + cb * 2 * r;
            lineA[s] = Vec{p0.x + n.x * o0, p0.y + n.y * o0};
            lineB[s] = Vec{p1.x + n.x * o1, p1.y + n.y * o1};
        }
        Vec nc[4];
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t before = (k + 3) % 4;
            if (!intersect(lineA[before], lineB[before], lineA[k], lineB[k], &nc[k]))
                nc[k] = pc[k];
        }
        Projective fit{};
        fit.build(nc, r);
        if (!fit.ok)
            return -1;
        for (int32_t s = 0; s < 4; ++s)
            for (int32_t j = 0; j < 2 * r; ++j) {
                int32_t u, v;
                ringOffset(r, s, j, &u, &v);
                put(u, v, fit.at(u, v));
            }
        for (int32_t k = 0; k < 4; ++k) {
            ring[0][k] = ring[1][k];
            ring[1][k] = nc[k];
        }
        if (uiiytp00(ctx))
            return kStop;
    }
    for (int32_t k = 0; k < 4; ++k)
        quad[k] = toFix(ring[1][k]);
    (void)compact;
    const int32_t n = size * size;
    for (int32_t k = 0; k < n; ++k)
        mm.modules[k] = static_cast<uint8_t>(asmlgc00(ctx, grid[k].x, grid[k].y, 0));
    int32_t threshold = 0;
    uildbn00(mm.modules, &threshold, n);
    if (uiiytp00(ctx))
        return kStop;
    return 0;
}
