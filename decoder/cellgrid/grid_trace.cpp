// Tracing a checkerboard of cell frames: each traced cell has a dark ring
// whose outer edges meet the light rings of its four neighbours. From one
// traced side the first frame is walked and squared, then the cells two
// steps apart along the diagonals are predicted from their neighbours and
// refined by fitting their four sides to the image's edges.
#include <cmath>
#include <cstring>

#include "cellgrid/cellgrid.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

using Pt = CellPoint;
Pt operator+(Pt a, Pt b) {
    return {a.x + b.x, a.y + b.y};
}
Pt operator-(Pt a, Pt b) {
    return {a.x - b.x, a.y - b.y};
}
Pt operator*(double k, Pt a) {
    return {k * a.x, k * a.y};
}
double dot(Pt a, Pt b) {
    return a.x * b.x + a.y * b.y;
}
double cross(Pt a, Pt b) {
    return a.x * b.y - a.y * b.x;
}
double norm(Pt a) {
    return std::sqrt(dot(a, a));
}
Pt unit(Pt a) {
    const double l = norm(a);
    return l > 0 ? (1.0 / l) * a : Pt{0, 0};
}

Pt fromFix(FixPoint p) {
    return {p.x / 1024.0, p.y / 1024.0};
}
FixPoint toFix(Pt p) {
    return {static_cast<int32_t>(std::lround(p.x * 1024.0)),
            static_cast<int32_t>(std::lround(p.y * 1024.0))};
}

// A line through a point along a unit direction.
struct Line {
    Pt p, d;
};

bool intersect(const Line &a, const Line &b, Pt *out) {
    const double den = cross(a.d, b.d);
    if (std::fabs(den) < 1e-6)
        return false;
    const double t = cross(b.p - a.p, b.d) / den;
    *out = a.p + t * a.d;
    return true;
}

struct Tracer {
    DecoderContext *ctx;
    ImageView img;
    bool inverted;
    double module;      // pixels
    double minStrength; // grey change per pixel of an accepted edge

    // Bilinear grey (dark low whatever the polarity); -1 outside the image.
    int32_t grey(Pt p) const {
        if (!(p.x >= 0 && p.y >= 0 && p.x < img.width - 1 && p.y < img.height - 1))
            return -1;
        const int32_t v = fxmtbl01(img.pixels, img.lineDelta, static_cast<int32_t>(p.x * 1024.0),
                                   static_cast<int32_t>(p.y * 1024.0));
        return inverted ? 255 - v : v;
    }

    // The strongest light-to-dark edge from `start` along `dir` within
    // `length` pixels: its distance from the start and its strength.
    bool darkEdge(Pt start, Pt dir, double length, double *at, double *strength) const {
        constexpr int32_t kMax = 160;
        int32_t n = static_cast<int32_t>(2 * length) + 1;
        if (n > kMax)
            n = kMax;
        if (n < 5)
            return false;
        int32_t g[kMax];
        for (int32_t i = 0; i < n; ++i) {
            g[i] = grey(start + (0.5 * i) * dir);
            if (g[i] < 0)
                return false;
        }
        int32_t best = 0, bi = -1;
        for (int32_t i = 1; i + 1 < n; ++i) {
            const int32_t d = g[i - 1] - g[i + 1];
            if (d > best) {
                best = d;
                bi = i;
            }
        }
        if (bi < 0 || best < minStrength)
            return false;
        double off = 0;
        if (bi > 1 && bi + 2 < n) {
            const double l = g[bi - 2] - g[bi], r = g[bi] - g[bi + 2];
            const double den = l - 2.0 * best + r;
            if (den < 0)
                off = 0.5 * (l - r) / den;
            if (off > 0.5 || off < -0.5)
                off = 0;
        }
        *at = 0.5 * (bi + off);
        *strength = best;
        return true;
    }

    // Fits the outer edge of a ring side predicted from a to b, the cell
    // lying along `inward`.
    bool fitSide(Pt a, Pt b, Pt inward, Line *out, double *strength) const {
        constexpr int32_t kProbes = 7;
        Pt pts[kProbes];
        int32_t count = 0;
        double sum = 0;
        for (int32_t k = 0; k < kProbes; ++k) {
            const double f = 0.2 + 0.1 * k;
            const Pt p = a + f * (b - a);
            const Pt start = p - (1.2 * module) * inward;
            double at = 0, s = 0;
            if (darkEdge(start, inward, 2.4 * module, &at, &s)) {
                pts[count++] = start + at * inward;
                sum += s;
            }
        }
        if (count < 4)
            return false;
        Pt dir = unit(b - a);
        for (int32_t pass = 0; pass < 2; ++pass) {
            Pt c{0, 0};
            for (int32_t i = 0; i < count; ++i)
                c = c + pts[i];
            c = (1.0 / count) * c;
            double sxx = 0, sxy = 0, syy = 0;
            for (int32_t i = 0; i < count; ++i) {
                const Pt q = pts[i] - c;
                sxx += q.x * q.x;
                sxy += q.x * q.y;
                syy += q.y * q.y;
            }
            const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
            Pt d{std::cos(angle), std::sin(angle)};
            if (dot(d, dir) < 0)
                d = -1.0 * d;
            dir = d;
            *out = Line{c, d};
            if (pass == 1)
                break;
            // Drop points far off the first fit (a data module touching the ring).
            int32_t kept = 0;
            const Pt nrm{-d.y, d.x};
            for (int32_t i = 0; i < count; ++i)
                if (std::fabs(dot(pts[i] - c, nrm)) <= 0.35 * module + 0.5)
                    pts[kept++] = pts[i];
            if (kept < 3)
                return false;
            count = kept;
        }
        *strength = sum / kProbes;
        return true;
    }

    // Refines a cell from predicted corners (top-left, top-right,
    // bottom-right, bottom-left, turning clockwise on the image).
    bool traceCell(const Pt pred[4], Pt out[4]) const {
        const Pt centre = 0.25 * (pred[0] + pred[1] + pred[2] + pred[3]);
        Line side[4];
        for (int32_t s = 0; s < 4; ++s) {
            const Pt a = pred[s], b = pred[(s + 1) & 3];
            const Pt mid = 0.5 * (a + b);
            Pt inward = unit(Pt{-(b - a).y, (b - a).x});
            if (dot(centre - mid, inward) < 0)
                inward = -1.0 * inward;
            double strength = 0;
            if (!fitSide(a, b, inward, &side[s], &strength))
                return false;
        }
        for (int32_t c = 0; c < 4; ++c)
            if (!intersect(side[(c + 3) & 3], side[c], &out[c]))
                return false;
        const double expected = 0.5 * (norm(pred[1] - pred[0]) + norm(pred[3] - pred[0]));
        for (int32_t s = 0; s < 4; ++s) {
            const double l = norm(out[(s + 1) & 3] - out[s]);
            if (l < 0.75 * expected || l > 1.3 * expected)
                return false;
            if (norm(out[s] - pred[s]) > 0.35 * expected)
                return false;
        }
        return cross(out[1] - out[0], out[3] - out[0]) > 0;
    }
};

// Lattice of cells around the first one, rows and columns -26..26.
constexpr int32_t kSpan = 26;
constexpr int32_t kSide = kCellLatticeSide;
static_assert(kSide == 2 * kSpan + 1);

// The lattice's arrays in the context, corners as points.
struct Lattice {
    Pt (*corners)[4];
    uint8_t *state;
    int16_t *queue;
};

int32_t cellIndex(int32_t r, int32_t c) {
    return (r + kSpan) * kSide + c + kSpan;
}

} // namespace

int32_t traceMacromoduleGrid(DecoderContext *ctx, FixPoint fa, FixPoint fb, int32_t module,
                             int32_t *size) {
    Tracer t{ctx, tbxCurrentImage(ctx), ctx->linear.polarity == -1, module > 0 ? module : 1.0, 12};
    if (t.img.pixels == nullptr)
        return -1;
    const Pt a = fromFix(fa), b = fromFix(fb);
    const Pt u = unit(b - a);
    if (norm(b - a) < 2)
        return -1;
    // The dark side of the traced border is the cell.
    const Pt mid = 0.5 * (a + b);
    Pt n{-u.y, u.x};
    const int32_t g1 = t.grey(mid + (0.6 * t.module) * n), g2 = t.grey(mid - (0.6 * t.module) * n);
    if (g1 < 0 || g2 < 0)
        return -1;
    if (g2 < g1)
        n = -1.0 * n;
    const int32_t contrast = g1 > g2 ? g1 - g2 : g2 - g1;
    t.minStrength = contrast / 3 > 12 ? contrast / 3 : 12;
    // Walk the side both ways while its edge holds.
    double at = 0, s0 = 0;
    Pt start = mid - (1.2 * t.module) * n;
    if (!t.darkEdge(start, n, 2.4 * t.module, &at, &s0))
        return -1;
    const Pt onSide = start + at * n;
    Pt ends[2];
    for (int32_t w = 0; w < 2; ++w) {
        const Pt dir = w == 0 ? -1.0 * u : u;
        Pt last = onSide;
        for (int32_t step = 1; step <= 48; ++step) {
            const Pt p = onSide + (0.25 * t.module * step) * dir;
            const Pt s = p - (0.8 * t.module) * n;
            double e = 0, st = 0;
            if (!t.darkEdge(s, n, 1.6 * t.module, &e, &st) || st < s0 / 2 ||
                std::fabs(e - 0.8 * t.module) > 0.6 * t.module)
                break;
            last = s + e * n;
        }
        ends[w] = last;
    }
    const double length = norm(ends[1] - ends[0]);
    if (length < 3 * t.module || length > 12 * t.module)
        return -1;
    t.module = length / 6;
    Pt pred[4] = {ends[0], ends[1], ends[1] + length * n, ends[0] + length * n};
    if (cross(pred[1] - pred[0], pred[3] - pred[0]) < 0) {
        const Pt q[4] = {pred[1], pred[0], pred[3], pred[2]};
        std::memcpy(pred, q, sizeof pred);
    }
    CellGridState &cg = ctx->cellGrid;
    Lattice latStore{cg.latticeCorners, cg.latticeState, cg.latticeQueue};
    Lattice *lat = &latStore;
    std::memset(cg.latticeState, 0, sizeof cg.latticeState);
    const int32_t first = cellIndex(0, 0);
    if (!t.traceCell(pred, lat->corners[first]))
        return -1;
    t.module = 0.25 *
               (norm(lat->corners[first][1] - lat->corners[first][0]) +
                norm(lat->corners[first][2] - lat->corners[first][3])) /
               3.0;
    lat->state[first] = 1;
    int32_t head = 0, tail = 0, traced = 1;
    lat->queue[tail++] = static_cast<int16_t>(first);
    int32_t minR = 0, maxR = 0, minC = 0, maxC = 0;
    while (head < tail) {
        const int32_t idx = lat->queue[head++];
        const int32_t r = idx / kSide - kSpan, c = idx % kSide - kSpan;
        const Pt *k = lat->corners[idx];
        const Pt U = 0.5 * ((k[1] - k[0]) + (k[2] - k[3]));
        const Pt V = 0.5 * ((k[3] - k[0]) + (k[2] - k[1]));
        for (int32_t dr = -1; dr <= 1; dr += 2)
            for (int32_t dc = -1; dc <= 1; dc += 2) {
                const int32_t nr = r + dr, nc = c + dc;
                if (nr < -kSpan || nr > kSpan || nc < -kSpan || nc > kSpan)
                    continue;
                const int32_t ni = cellIndex(nr, nc);
                if (lat->state[ni] != 0)
                    continue;
                if ((nr > maxR ? nr : maxR) - (nr < minR ? nr : minR) > 26 ||
                    (nc > maxC ? nc : maxC) - (nc < minC ? nc : minC) > 26) {
                    lat->state[ni] = 2;
                    continue;
                }
                const Pt shift = static_cast<double>(dc) * U + static_cast<double>(dr) * V;
                const Pt p[4] = {k[0] + shift, k[1] + shift, k[2] + shift, k[3] + shift};
                if (t.traceCell(p, lat->corners[ni])) {
                    lat->state[ni] = 1;
                    lat->queue[tail++] = static_cast<int16_t>(ni);
                    ++traced;
                    minR = nr < minR ? nr : minR;
                    maxR = nr > maxR ? nr : maxR;
                    minC = nc < minC ? nc : minC;
                    maxC = nc > maxC ? nc : maxC;
                } else {
                    lat->state[ni] = 2;
                }
            }
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    const int32_t d = maxR - minR + 1;
    if (d != maxC - minC + 1 || d < 3 || d > 27 || (d & 1) == 0 || ((minR + minC) & 1) != 0)
        return -1;
    // Frames in row-major order of their cells; a cell not traced takes the
    // corners its traced diagonal neighbours predict (a predicted frame).
    CellFrame *row = ctx->cellGrid.frames;
    int32_t count = 0;
    for (int32_t r = minR; r <= maxR; ++r)
        for (int32_t c = minC; c <= maxC; ++c) {
            if (((r + c) & 1) != 0)
                continue;
            CellFrame &f = row[count++];
            f = CellFrame{};
            f.aboveLeft = f.aboveRight = -1;
            const int32_t idx = cellIndex(r, c);
            Pt q[4];
            if (lat->state[idx] == 1) {
                std::memcpy(q, lat->corners[idx], sizeof q);
            } else {
                int32_t votes = 0;
                Pt sum[4] = {};
                for (int32_t dr = -1; dr <= 1; dr += 2)
                    for (int32_t dc = -1; dc <= 1; dc += 2) {
                        const int32_t nr = r + dr, nc = c + dc;
                        if (nr < minR || nr > maxR || nc < minC || nc > maxC)
                            continue;
                        const int32_t ni = cellIndex(nr, nc);
                        if (lat->state[ni] != 1)
                            continue;
                        const Pt *k = lat->corners[ni];
                        const Pt U = 0.5 * ((k[1] - k[0]) + (k[2] - k[3]));
                        const Pt V = 0.5 * ((k[3] - k[0]) + (k[2] - k[1]));
                        const Pt shift =
                            static_cast<double>(-dc) * U + static_cast<double>(-dr) * V;
                        for (int32_t j = 0; j < 4; ++j)
                            sum[j] = sum[j] + (k[j] + shift);
                        ++votes;
                    }
                if (votes == 0)
                    return -1;
                for (int32_t j = 0; j < 4; ++j)
                    q[j] = (1.0 / votes) * sum[j];
                f.kind = 4;
            }
            f.topLeft = toFix(q[0]);
            f.topRight = toFix(q[1]);
            f.bottomRight = toFix(q[2]);
            f.bottomLeft = toFix(q[3]);
        }
    (void)traced;
    ctx->cellGrid.frameCount = count;
    *size = d;
    return 0;
}
