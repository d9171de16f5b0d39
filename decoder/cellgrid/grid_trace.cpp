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

    // The strongest light-to-dark edge (of either kind with `either`) from
    // `start` along `dir` within `length` pixels: its distance from the
    // start and its strength.
    bool darkEdge(Pt start, Pt dir, double length, double *at, double *strength,
                  bool either = false) const {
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
            int32_t d = g[i - 1] - g[i + 1];
            if (either && d < 0)
                d = -d;
            if (d > best) {
                best = d;
                bi = i;
            }
        }
        if (bi < 0 || best < minStrength)
            return false;
        double off = 0;
        if (bi > 1 && bi + 2 < n) {
            const int32_t sign = g[bi - 1] >= g[bi + 1] ? 1 : -1;
            const double l = sign * (g[bi - 2] - g[bi]), r = sign * (g[bi] - g[bi + 2]);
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
    // The first frame, for the grid-line fallback.
    cg.firstFrame = CellFrame{};
    cg.firstFrame.topLeft = toFix(lat->corners[first][0]);
    cg.firstFrame.topRight = toFix(lat->corners[first][1]);
    cg.firstFrame.bottomRight = toFix(lat->corners[first][2]);
    cg.firstFrame.bottomLeft = toFix(lat->corners[first][3]);
    cg.firstFrameTraced = 1;
    cg.firstMinStrength = static_cast<int32_t>(t.minStrength);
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

namespace {

// Least-squares line through points (direction kept near `hint`).
Line fitLine(const Pt *pts, int32_t count, Pt hint) {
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
    if (dot(d, hint) < 0)
        d = -1.0 * d;
    return Line{c, d};
}

// Running sums of points for a least-squares line without keeping them.
struct LineSums {
    int32_t n = 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    Pt origin{0, 0}; // sums taken relative to the first point, for precision

    void add(Pt p) {
        if (n == 0)
            origin = p;
        const Pt q = p - origin;
        ++n;
        sx += q.x;
        sy += q.y;
        sxx += q.x * q.x;
        sxy += q.x * q.y;
        syy += q.y * q.y;
    }
    // The line (direction kept near `hint`); needs n > 0.
    Line fit(Pt hint) const {
        const double cx = sx / n, cy = sy / n;
        const double angle =
            0.5 * std::atan2(2 * (sxy - n * cx * cy), (sxx - n * cx * cx) - (syy - n * cy * cy));
        Pt d{std::cos(angle), std::sin(angle)};
        if (dot(d, hint) < 0)
            d = -1.0 * d;
        return Line{origin + Pt{cx, cy}, d};
    }
};

// The start pattern's leading edge, followed both ways from `from` while
// the light-to-dark edge holds (n points into the wide bar): its fitted
// line and its two ends, ordered along `down`.
bool followStartEdge(const Tracer &t, Pt from, Pt n, Pt down, Line *edge, Pt ends[2]) {
    constexpr int32_t kMaxSteps = 320;
    LineSums sums;
    const double step = 0.5 * t.module;
    double reach[2] = {0, 0};
    for (int32_t w = 0; w < 2; ++w) {
        const Pt dir = w == 0 ? -1.0 * down : down;
        Pt last = from;
        int32_t misses = 0;
        for (int32_t k = w == 0 ? 0 : 1; k < kMaxSteps; ++k) {
            const Pt p = last + (k == 0 ? 0.0 : step) * dir;
            const Pt s = p - (1.5 * t.module) * n;
            double e = 0, st = 0;
            if (!t.darkEdge(s, n, 3.0 * t.module, &e, &st) ||
                std::fabs(e - 1.5 * t.module) > 0.7 * t.module) {
                // One miss is noise; two end the edge.
                if (++misses > 1)
                    break;
                last = p;
                continue;
            }
            misses = 0;
            last = s + e * n;
            sums.add(last);
            reach[w] = dot(last - from, dir);
        }
    }
    if (sums.n < 6)
        return false;
    *edge = sums.fit(down);
    const double base = dot(from - edge->p, edge->d);
    ends[0] = edge->p + (base - reach[0]) * edge->d;
    ends[1] = edge->p + (base + reach[1]) * edge->d;
    return true;
}

// Element edges of a grey profile along n from `start` (0.25 pixel steps),
// thresholded at the middle of its extremes: positions in pixels.
int32_t profileEdges(const Tracer &t, Pt start, Pt n, double length, double *edges,
                     int32_t maxEdges) {
    constexpr int32_t kMax = 1200;
    int32_t count = static_cast<int32_t>(4 * length);
    if (count > kMax)
        count = kMax;
    int16_t g[kMax];
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = t.grey(start + (0.25 * i) * n);
        if (v < 0)
            return 0;
        g[i] = static_cast<int16_t>(v);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (hi - lo < 20)
        return 0;
    const int32_t mid = (lo + hi) / 2;
    int32_t found = 0;
    for (int32_t i = 1; i < count && found < maxEdges; ++i) {
        const bool a = g[i - 1] <= mid, b = g[i] <= mid;
        if (a == b)
            continue;
        const double f = static_cast<double>(g[i - 1] - mid) / (g[i - 1] - g[i]);
        edges[found++] = 0.25 * (i - 1 + f);
    }
    return found;
}

// Cells down the ring column from `from` along `down` over `length` pixels:
// the dark and light runs of its profile; 1 when it holds no dark run, 0
// when its runs do not share the length evenly.
int32_t countRingRows(const Tracer &t, Pt from, Pt down, double length) {
    constexpr int32_t kMax = 4000;
    int32_t count = static_cast<int32_t>(2 * length);
    if (count < 4 || count > kMax)
        return 0;
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < count; i += 2) {
        const int32_t v = t.grey(from + (0.5 * i + 0.25) * down);
        if (v < 0)
            return 0;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (hi - lo < 2 * t.minStrength)
        return 1;
    const int32_t mid = (lo + hi) / 2;
    // Runs shorter than a module (noise, blur) do not count.
    int32_t runs = 0, start = 0;
    bool current = t.grey(from + 0.25 * down) <= mid, last = false;
    for (int32_t i = 1; i <= count; ++i) {
        const bool d = i < count && t.grey(from + (0.5 * i + 0.25) * down) <= mid;
        if (i < count && d == current)
            continue;
        if (i - start >= 2 * t.module && (runs == 0 || current != last)) {
            if (runs == 0 && !current)
                return 0;
            ++runs;
            last = current;
        }
        start = i;
        current = d;
    }
    return runs;
}

} // namespace

int32_t traceTrelmarkGrid(DecoderContext *ctx, const FixPoint *candidate, int32_t *rowsOut,
                          int32_t *columnsOut, int32_t *moduleTenths) {
    const int32_t estimate = ctx->linear.moduleEstimate;
    Tracer t{ctx, tbxCurrentImage(ctx), ctx->linear.polarity == -1,
             estimate >= 10 ? estimate / 10.0 : 1.0, 12};
    if (t.img.pixels == nullptr)
        return -1;
    const Pt c0 = fromFix(candidate[0]), c1 = fromFix(candidate[1]);
    if (norm(c1 - c0) < 0.5)
        return -1;
    const Pt along = unit(c1 - c0);
    // n across the pattern, into the wide bar; down along it, so that n
    // and down turn as the image's x and y axes do.
    Pt n{-along.y, along.x};
    const int32_t ga = t.grey(c0 + (1.5 * t.module) * n), gb = t.grey(c0 - (1.5 * t.module) * n);
    if (ga < 0 || gb < 0)
        return -1;
    if (gb < ga)
        n = -1.0 * n;
    const int32_t contrast = ga > gb ? ga - gb : gb - ga;
    if (contrast < 20)
        return -1;
    t.minStrength = contrast / 3 > 12 ? contrast / 3 : 12;
    const Pt down = cross(n, along) > 0 ? along : -1.0 * along;
    Line edge{};
    Pt ends[2];
    if (!followStartEdge(t, c0, n, down, &edge, ends))
        return -1;
    // The module from the pattern's five elements, across its middle.
    const Pt middle = 0.5 * (ends[0] + ends[1]);
    const Pt across{edge.d.y, -edge.d.x};
    const Pt into = dot(across, n) > 0 ? across : -1.0 * across;
    double e[8];
    const Pt pstart = middle - (1.0 * t.module) * into;
    if (profileEdges(t, pstart, into, 12.0 * t.module, e, 8) < 6)
        return -1;
    const double w0 = e[1] - e[0], span = e[5] - e[0];
    const double m = span / 9.0;
    if (m < 0.8 || w0 < 3.85 * m || w0 > 6.5 * m)
        return -1;
    const Pt leading = pstart + e[0] * into;
    t.module = m;
    const double height = norm(ends[1] - ends[0]);
    // The rows: the left ring column of the first cells alternates dark and
    // light from cell to cell; a symbol of one row has light there (its
    // start area is wider).
    const Pt top = leading + dot(ends[0] - leading, edge.d) * edge.d;
    const Pt downDir = dot(edge.d, down) > 0 ? edge.d : -1.0 * edge.d;
    const int32_t rows = countRingRows(t, top + (10.5 * m) * into, downDir, height);
    if (rows < 1 || rows > kTrelmarkMaxCells)
        return -1;
    // The first cell: its top-left lies one start area from the pattern's
    // top end (re-projected onto the measured leading edge); its height is
    // the pattern's share of a row (the scales across and along differ
    // where the symbol is seen in perspective).
    const double startArea = rows == 1 ? 17.0 : 10.0, cellHeight = height / rows;
    const Pt tl = top + (startArea * m) * into;
    const Pt pred[4] = {tl, tl + (10 * m) * into, tl + (10 * m) * into + cellHeight * downDir,
                        tl + cellHeight * downDir};
    CellGridState &cg = ctx->cellGrid;
    Pt(*corners)[4] = cg.latticeCorners;
    uint8_t *state = cg.latticeState;
    int16_t *queue = cg.latticeQueue;
    if (!t.traceCell(pred, corners[0]))
        return -1;
    const double cell =
        0.5 * (norm(corners[0][3] - corners[0][0]) + norm(corners[0][2] - corners[0][1]));
    const int32_t latticeCells = kCellLatticeSide * kCellLatticeSide;
    const int32_t stride = rows * (kTrelmarkMaxCells + 1) <= latticeCells ? kTrelmarkMaxCells + 1
                                                                          : latticeCells / rows;
    std::memset(state, 0, static_cast<size_t>(rows * stride));
    t.module = cell / 10.0;
    state[0] = 1;
    int32_t head = 0, tail = 0, maxC = 0, maxR = 0;
    queue[tail++] = 0;
    static const int8_t kMoves[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1},
                                        {0, 2},   {0, -2}, {2, 0},  {-2, 0}};
    while (head < tail) {
        const int32_t idx = queue[head++];
        const int32_t r = idx / stride, c = idx % stride;
        const Pt *k = corners[idx];
        const Pt U = 0.5 * ((k[1] - k[0]) + (k[2] - k[3]));
        const Pt V = 0.5 * ((k[3] - k[0]) + (k[2] - k[1]));
        for (const auto &mv : kMoves) {
            const int32_t nr = r + mv[0], nc = c + mv[1];
            if (nr < 0 || nr >= rows || nc < 0 || nc >= stride - 1)
                continue;
            const int32_t ni = nr * stride + nc;
            if (state[ni] != 0)
                continue;
            const Pt shift = static_cast<double>(mv[1]) * U + static_cast<double>(mv[0]) * V;
            const Pt p[4] = {k[0] + shift, k[1] + shift, k[2] + shift, k[3] + shift};
            if (t.traceCell(p, corners[ni])) {
                state[ni] = 1;
                queue[tail++] = static_cast<int16_t>(ni);
                maxC = nc > maxC ? nc : maxC;
                maxR = nr > maxR ? nr : maxR;
            } else {
                state[ni] = 2;
            }
        }
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    const int32_t columns = maxC + 1;
    if (rows * columns < 3 || rows * columns > kTrelmarkMaxCells)
        return -1;
    // Frames of the traced cells in row-major order; a cell the tracer
    // missed takes the corners its traced neighbours predict (kind 4).
    int32_t count = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            if (((r + c) & 1) != 0)
                continue;
            CellFrame &f = cg.frames[count++];
            f = CellFrame{};
            f.aboveLeft = f.aboveRight = -1;
            const int32_t idx = r * stride + c;
            Pt q[4];
            if (state[idx] == 1) {
                std::memcpy(q, corners[idx], sizeof q);
            } else {
                int32_t votes = 0;
                Pt sum[4] = {};
                for (const auto &mv : kMoves) {
                    const int32_t nr = r + mv[0], nc = c + mv[1];
                    if (nr < 0 || nr >= rows || nc < 0 || nc >= columns ||
                        state[nr * stride + nc] != 1)
                        continue;
                    const Pt *k = corners[nr * stride + nc];
                    const Pt U = 0.5 * ((k[1] - k[0]) + (k[2] - k[3]));
                    const Pt V = 0.5 * ((k[3] - k[0]) + (k[2] - k[1]));
                    const Pt shift =
                        static_cast<double>(-mv[1]) * U + static_cast<double>(-mv[0]) * V;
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
    if (rows > 1 && columns > 1 && maxR + 1 != rows)
        return -1;
    cg.frameCount = count;
    *rowsOut = rows;
    *columnsOut = columns;
    *moduleTenths = static_cast<int32_t>(std::lround(10.0 * t.module));
    return 0;
}

namespace {

// Follows the grid line through `start` along the cell vector `along`
// both ways: probes across it (along the unit `across`) find its edge,
// dark-to-light or light-to-dark as the cells on its sides alternate.
// Points weaker than half or stronger than twice `reference` (when above
// 0) do not count; a run of misses longer than a cell ends a direction
// (the symbol's border lines have edges only at every other cell). `pts`
// is scratch for the edge points.
constexpr int32_t kStepsPerCell = 3;
constexpr int32_t kGridLinePoints = 2 * kStepsPerCell * kCellGridMaxLines;

bool traceGridLine(const Tracer &t, Pt start, Pt along, Pt across, double reference, Pt *pts,
                   CellGridLine *out) {
    int32_t count = 0;
    double sum = 0;
    const double step = norm(along) / kStepsPerCell, reach = 0.8 * t.module;
    const Pt dirAlong = unit(along);
    for (int32_t w = 0; w < 2; ++w) {
        const Pt dir = w == 0 ? -1.0 * dirAlong : dirAlong;
        Pt cur = start;
        int32_t misses = 0;
        for (int32_t k = w; k < kStepsPerCell * kCellGridMaxLines; ++k) {
            const Pt p = k == 0 ? start : cur + step * dir;
            const Pt s = p - reach * across;
            double e = 0, st = 0;
            const bool found = t.darkEdge(s, across, 2 * reach, &e, &st, true) &&
                               (reference <= 0 || (st >= 0.5 * reference && st <= 2 * reference));
            if (!found) {
                cur = p;
                if (++misses > kStepsPerCell + 1)
                    break;
                continue;
            }
            misses = 0;
            cur = s + e * across;
            if (count < kGridLinePoints) {
                sum += st;
                pts[count++] = cur;
            }
        }
    }
    if (count < 3)
        return false;
    // Fit, drop the points off the first fit (a data module's edge beside
    // the line), fit again.
    const Line l = fitLine(pts, count, dirAlong);
    const Pt nrm{-l.d.y, l.d.x};
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(dot(pts[i] - l.p, nrm)) <= 0.4 * t.module + 0.5)
            pts[kept++] = pts[i];
    if (kept < 3)
        return false;
    const Line fitted = fitLine(pts, kept, dirAlong);
    *out = CellGridLine{fitted.p, fitted.d, sum / count};
    return true;
}

// The grid lines of one family, found from the first frame's side through
// `origin` (running along the cell vector `along`; the next line lies one
// cell vector `across` on) outward both ways until a line is not found or
// its strength jumps. The lines go into `store` (2 x kCellGridMaxLines) in
// order along `across`, from store[*first]; the origin's line is the
// *zero-th of them. Their count is returned; -1 when more than
// kCellGridMaxLines.
int32_t traceGridLines(const Tracer &t, Pt origin, Pt across, Pt along, Pt *pts,
                       CellGridLine *store, int32_t *first, int32_t *zero) {
    constexpr int32_t kMid = kCellGridMaxLines;
    int32_t n[2] = {0, 0};
    const Pt acrossUnit = unit(across);
    double firstStrength = 0;
    Pt zeroOn{0, 0};
    for (int32_t side = 0; side < 2; ++side) {
        // Side 0 runs forward from the origin's own line (into store[kMid]
        // on), side 1 backward from the line before it (store[kMid - 1]
        // down); each next line is predicted one measured spacing on from
        // where the last one crosses the first frame's row.
        Pt previous = zeroOn;
        Pt predicted = side == 0 ? origin + 0.5 * along : zeroOn - across;
        double reference = firstStrength;
        for (;;) {
            CellGridLine g{};
            if (!traceGridLine(t, predicted, along, acrossUnit, reference, pts, &g))
                break;
            if (reference > 0 && (g.strength > 1.6 * reference || 1.6 * g.strength < reference))
                break;
            if (n[0] + n[1] == kCellGridMaxLines)
                return -1;
            store[side == 0 ? kMid + n[0] : kMid - 1 - n[1]] = g;
            const Pt on = g.p + dot(predicted - g.p, g.d) * g.d;
            const Pt spacing = side == 0 && n[0] == 0 ? across : on - previous;
            if (side == 0 && n[0] == 0) {
                zeroOn = on;
                firstStrength = g.strength;
            }
            previous = on;
            predicted = on + spacing;
            reference = g.strength;
            ++n[side];
        }
        if (side == 0 && n[0] == 0)
            return 0;
    }
    *first = kMid - n[1];
    *zero = n[1];
    return n[0] + n[1];
}

Line lineOf(const CellGridLine &g) {
    return Line{g.p, g.d};
}

} // namespace

int32_t traceMacromoduleLines(DecoderContext *ctx, int32_t *size) {
    CellGridState &cg = ctx->cellGrid;
    if (cg.firstFrameTraced == 0)
        return -1;
    const Pt k[4] = {fromFix(cg.firstFrame.topLeft), fromFix(cg.firstFrame.topRight),
                     fromFix(cg.firstFrame.bottomRight), fromFix(cg.firstFrame.bottomLeft)};
    const Pt U = 0.5 * ((k[1] - k[0]) + (k[2] - k[3]));
    const Pt V = 0.5 * ((k[3] - k[0]) + (k[2] - k[1]));
    Tracer t{ctx, tbxCurrentImage(ctx), ctx->linear.polarity == -1, 0.5 * (norm(U) + norm(V)) / 6,
             static_cast<double>(cg.firstMinStrength)};
    if (t.img.pixels == nullptr || t.module < 0.5)
        return -1;
    // The lattice is done with: its corners are the edge points' scratch.
    static_assert(sizeof cg.latticeCorners >= kGridLinePoints * sizeof(Pt));
    Pt *pts = &cg.latticeCorners[0][0];
    int32_t firstColumn = 0, firstRow = 0, zeroColumn = 0, zeroRow = 0;
    const int32_t nc =
        traceGridLines(t, k[0], U, V, pts, cg.gridLines[0], &firstColumn, &zeroColumn);
    if (uiiytp00(ctx))
        return KXD_STOP;
    const int32_t nr = traceGridLines(t, k[0], V, U, pts, cg.gridLines[1], &firstRow, &zeroRow);
    if (uiiytp00(ctx))
        return KXD_STOP;
    const CellGridLine *columns = cg.gridLines[0] + firstColumn, *rows = cg.gridLines[1] + firstRow;
    // An odd square of macromodules whose corner cells, like the first
    // frame, have dark borders.
    const int32_t d = nc - 1;
    if (nc != nr || d < 3 || d > 27 || (d & 1) == 0 || ((zeroColumn + zeroRow) & 1) != 0)
        return -1;
    // Lines that meet far off the image (nearly parallel ones) make no grid.
    const double w = t.img.width, h = t.img.height;
    auto near = [w, h](Pt p) {
        return p.x > -0.5 * w && p.x < 1.5 * w && p.y > -0.5 * h && p.y < 1.5 * h;
    };
    auto meet = [&](int32_t r, int32_t c, Pt *q) {
        return intersect(lineOf(rows[r]), lineOf(columns[c]), q) && near(*q);
    };
    int32_t count = 0;
    for (int32_t r = 0; r < d; ++r)
        for (int32_t c = 0; c < d; ++c) {
            if (((r + c) & 1) != 0)
                continue;
            Pt q[4];
            if (!meet(r, c, &q[0]) || !meet(r, c + 1, &q[1]) || !meet(r + 1, c + 1, &q[2]) ||
                !meet(r + 1, c, &q[3]))
                return -1;
            CellFrame &f = cg.frames[count++];
            f = CellFrame{};
            f.aboveLeft = f.aboveRight = -1;
            f.topLeft = toFix(q[0]);
            f.topRight = toFix(q[1]);
            f.bottomRight = toFix(q[2]);
            f.bottomLeft = toFix(q[3]);
        }
    cg.frameCount = count;
    *size = d;
    return 0;
}
