// The Aztec ring sampler: the rings inside the bull's-eye are spaced evenly
// between corners stepped inward from the located square; each ring
// outside it is predicted from the ring inside it, the points of each of
// its sides are moved onto the module edges found across the side and
// fitted as a line, and the ring's corners are where the lines meet. One
// sampling point per module, then the grey values and their binarisation.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "linear/profile.h"

void aztecRingInside(FixPoint corners[4], int32_t r) {
    FixPoint inner[4];
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint c = corners[k], next = corners[(k + 1) % 4], before = corners[(k + 3) % 4];
        inner[k] = FixPoint{
            clamp32(c.x + (int64_t{next.x} - c.x) / (2 * r) + (int64_t{before.x} - c.x) / (2 * r)),
            clamp32(c.y + (int64_t{next.y} - c.y) / (2 * r) + (int64_t{before.y} - c.y) / (2 * r))};
    }
    std::memcpy(corners, inner, sizeof inner);
}

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kMaxSide = MODULE_MATRIX_MAX_SIDE;
// Side module size (tenths of a pixel) below which modules are sampled
// bilinearly rather than by the sharpened mean.
constexpr int32_t kSmallModule = 35;

FixPoint mid(FixPoint a, FixPoint b) {
    return FixPoint{clamp32((int64_t{a.x} + b.x) / 2), clamp32((int64_t{a.y} + b.y) / 2)};
}

// a + (b - a) * num / den
FixPoint lerp(FixPoint a, FixPoint b, int64_t num, int64_t den) {
    return FixPoint{clamp32(a.x + (int64_t{b.x} - a.x) * num / den),
                    clamp32(a.y + (int64_t{b.y} - a.y) * num / den)};
}

// p moved along the Q10 direction by `distance` 1/1024 pixel.
FixPoint moveAlong(FixPoint p, UnitVector d, int64_t distance) {
    return FixPoint{clamp32(p.x + int64_t{d.x} * distance / 1024),
                    clamp32(p.y + int64_t{d.y} * distance / 1024)};
}

// Signed distance of q from p along the Q10 direction, 1/1024 pixel.
int64_t along(FixPoint p, FixPoint q, UnitVector d) {
    return ((int64_t{q.x} - p.x) * d.x + (int64_t{q.y} - p.y) * d.y) / 1024;
}

int64_t distance1024(FixPoint a, FixPoint b) {
    UnitVector u{};
    return azUnitBetween(&u, a, b);
}

// The foot of p on the line (minor = slope * major / 1024 + intercept),
// computed from the slope itself: a unit direction of 1/1024 precision
// would move the foot along the line.
FixPoint project(const FixLine &line, FixPoint p) {
    const bool xMajor = line.orientation == 1;
    const int64_t u = xMajor ? p.x : p.y, v = xMajor ? p.y : p.x;
    const int64_t m = line.slope;
    const int64_t den = int64_t{1} << 20;
    const int64_t footU = (u * den + 1024 * m * (v - line.intercept)) / (den + m * m);
    const int64_t footV = m * footU / 1024 + line.intercept;
    return xMajor ? FixPoint{clamp32(footU), clamp32(footV)}
                  : FixPoint{clamp32(footV), clamp32(footU)};
}

// Grid index of ring r's corner k (0 top-left, clockwise) and the step
// along the side that starts there.
int32_t cornerIndex(int32_t size, int32_t r, int32_t k) {
    const int32_t c = size / 2;
    static constexpr int32_t rows[4] = {-1, -1, 1, 1}, cols[4] = {-1, 1, 1, -1};
    return (c + rows[k] * r) * size + (c + cols[k] * r);
}

int32_t sideStep(int32_t size, int32_t k) {
    static constexpr int32_t steps[4] = {1, 0, -1, 0};
    return k == 1 ? size : k == 3 ? -size : steps[k];
}

// Spaces 2r + 1 points evenly along each side of the ring between its
// corners.
void spaceRing(FixPoint *grid, int32_t size, int32_t r, const FixPoint corners[4]) {
    if (r == 0) {
        grid[cornerIndex(size, 0, 0)] = corners[0];
        return;
    }
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t start = cornerIndex(size, r, k), step = sideStep(size, k);
        for (int32_t j = 0; j < 2 * r; ++j)
            grid[start + j * step] = lerp(corners[k], corners[(k + 1) % 4], j, 2 * r);
    }
}

struct EdgePair {
    bool in, out;
    int32_t inDistance, outDistance; // tenths of a pixel from the point
};

// The points of a side the probe offset estimate keeps (a compact symbol's
// longest side) and the longest derivative kept for each.
constexpr int32_t kKeptPoints = 27;
constexpr int32_t kKeptLength = 24;

// The derivatives of the outward probes the offset estimate read from each
// point of a side (kept when the whole probe lay in the image): a shorter
// probe from the same start along the same direction samples the same
// pixels, so its first edge is read from the kept derivative's first
// samples, as the probe itself would read it.
struct KeptOutward {
    int32_t length = 0; // samples kept per point, 0 none
    int32_t threshold;
    bool kept[kKeptPoints];      // set for each point of the side when length > 0
    FixPoint start[kKeptPoints]; // the probe's start as it rounded it
    int32_t d[kKeptPoints][kKeptLength];
};

int32_t gKeepOutwardProbes = 1;

// The outward probe's first edge read from the kept derivative of point j,
// leaving the probe and edge slot as the probe would; false when there is
// none to read from.
bool keptOutwardEdge(DecoderContext *ctx, EdgeProbe *probe, const KeptOutward *kept, int32_t j,
                     int32_t length, FixPoint *at, bool *found) {
    if (kept == nullptr || kept->length == 0 || j < 0 || j >= kKeptPoints || !kept->kept[j] ||
        length < 0 || length > kept->length)
        return false;
    probe->halfWidth = 0;
    probe->span = 1;
    probe->normaliser = 1;
    probe->startX = kept->start[j].x;
    probe->startY = kept->start[j].y;
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t *d = kept->d[j];
    const int32_t k = probes_firstEdgeIndex(d, length, kept->threshold);
    if (k < 0) {
        s.count = -1;
        *found = false;
        return true;
    }
    const int32_t e = sml1cm00(d, k, length);
    s.edges[0] = e;
    s.count = 0;
    probe->edgeStrength[0] = d[k] < 0 ? -d[k] : d[k];
    probe->edgeIndex[0] = k;
    at->x = static_cast<int32_t>(probe->startX + int64_t{probe->stepX} * e / 10);
    at->y = static_cast<int32_t>(probe->startY + int64_t{probe->stepY} * e / 10);
    *found = true;
    return true;
}

// The first edges from p inward and outward along the normal, each probe
// `length` samples long. Distances are taken from the edge points, as the
// probe may start from p rounded to a whole pixel. The outward edge comes
// from point j's kept derivative when there is one.
EdgePair edgesAcross(DecoderContext *ctx, EdgeProbe *probe, FixPoint p, UnitVector n,
                     int32_t length, const KeptOutward *kept = nullptr, int32_t j = -1) {
    EdgePair e{};
    probe->length = length;
    for (int32_t way = 0; way < 2; ++way) {
        const int32_t sign = way == 0 ? -1 : 1;
        probe->startX = p.x;
        probe->startY = p.y;
        probe->stepX = sign * n.x;
        probe->stepY = sign * n.y;
        probe->normalX = -sign * n.y;
        probe->normalY = sign * n.x;
        FixPoint at{};
        bool found = false;
        if (way == 1 && keptOutwardEdge(ctx, probe, kept, j, length, &at, &found)) {
            if (!found)
                continue;
        } else {
            int32_t position = 0, strength = 0;
            if (poeeMe00(ctx, probe, &at, &position, &strength, 0) != 0)
                continue;
        }
        const int64_t d = sign * along(p, at, n) * 10 / 1024;
        if (d < 0)
            continue;
        if (way == 0) {
            e.in = true;
            e.inDistance = static_cast<int32_t>(d);
        } else {
            e.out = true;
            e.outDistance = static_cast<int32_t>(d);
        }
    }
    return e;
}

// The offset of the side's probes on a compact symbol's first pass: first
// edges outward from the predicted points, sorted; the positions below the
// first gap of a third of the probe length are the near edges of the
// modules, half a module out. Up to three attempts, the probe growing by
// half each time. The first edges of the three probes from one point are
// read from the derivative of the longest (a shorter probe from the same
// start finds what the longer one finds within its length), which is kept
// for the side's outward edges when it is short enough. 0 when no
// estimate.
int32_t estimateProbeOffset(DecoderContext *ctx, EdgeProbe *probe, const FixPoint *grid,
                            int32_t gridIndex, int32_t count, int32_t gridStep, UnitVector n,
                            int32_t sideSize, KeptOutward *kept) {
    constexpr int32_t kAttempts = 3;
    int32_t lengths[kAttempts];
    lengths[0] = (sideSize + 5) / 10;
    lengths[0] = lengths[0] < 2 ? 2 : lengths[0];
    for (int32_t a = 1; a < kAttempts; ++a)
        lengths[a] = lengths[a - 1] + lengths[a - 1] / 2;
    const int32_t longest = lengths[kAttempts - 1];
    const bool keep = gKeepOutwardProbes != 0 && count <= kKeptPoints && longest <= kKeptLength;
    kept->length = keep ? longest : 0;
    int32_t pos[kAttempts][kMaxSide];
    int32_t found[kAttempts] = {0, 0, 0};
    auto aim = [&](FixPoint p, int32_t length) {
        probe->length = length;
        probe->startX = p.x;
        probe->startY = p.y;
        probe->stepX = n.x;
        probe->stepY = n.y;
        probe->normalX = -n.y;
        probe->normalY = n.x;
    };
    for (int32_t j = 0; j < count; ++j) {
        const FixPoint p = grid[gridIndex + j * gridStep];
        aim(p, lengths[kAttempts - 1]);
        const int32_t r = poeeFr01(ctx, probe, 0);
        if (r == 0 || r == -1) {
            // The whole derivative of the longest probe is at hand.
            const int32_t *d = ctx->linear.profile.derivative;
            const int32_t t =
                probe->ratioDen != 0 ? probe->ratioNum / probe->ratioDen : probe->ratioNum;
            if (keep) {
                kept->threshold = t;
                kept->kept[j] = true;
                kept->start[j] = FixPoint{probe->startX, probe->startY};
                std::memcpy(kept->d[j], d, sizeof(int32_t) * static_cast<size_t>(longest));
            }
            for (int32_t a = 0; a < kAttempts; ++a) {
                const int32_t k = probes_firstEdgeIndex(d, lengths[a], t);
                if (k < 0)
                    continue;
                const int32_t e = sml1cm00(d, k, lengths[a]);
                const FixPoint at{
                    static_cast<int32_t>(probe->startX + int64_t{probe->stepX} * e / 10),
                    static_cast<int32_t>(probe->startY + int64_t{probe->stepY} * e / 10)};
                pos[a][found[a]++] = clamp32(along(p, at, n) * 10 / 1024);
            }
            continue;
        }
        // The longest probe leaves the image: each length on its own.
        if (keep)
            kept->kept[j] = false;
        for (int32_t a = 0; a < kAttempts; ++a) {
            aim(p, lengths[a]);
            FixPoint at{};
            int32_t position = 0, strength = 0;
            if (poeeMe00(ctx, probe, &at, &position, &strength, 0) == 0)
                pos[a][found[a]++] = clamp32(along(p, at, n) * 10 / 1024);
        }
    }
    for (int32_t a = 0; a < kAttempts; ++a) {
        const int32_t length = lengths[a];
        int32_t *q = pos[a];
        if (found[a] < 2)
            continue;
        for (int32_t i = 1; i < found[a]; ++i)
            for (int32_t b = i; b > 0 && q[b - 1] > q[b]; --b) {
                const int32_t t = q[b];
                q[b] = q[b - 1];
                q[b - 1] = t;
            }
        for (int32_t k = 1; k < found[a]; ++k)
            if (3 * (q[k] - q[k - 1]) >= 10 * length) {
                int64_t sum = 0;
                for (int32_t i = 0; i < k; ++i)
                    sum += q[i];
                if (k >= 2)
                    return static_cast<int32_t>(2 * sum / k);
                break;
            }
    }
    return 0;
}

} // namespace

void aztec_setOutwardProbeReuseForTests(int32_t enabled) {
    gKeepOutwardProbes = enabled;
}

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

void refineRingSide(DecoderContext *ctx, FixLine *lineOut, EdgeProbe *probe, int32_t *sideSizeOut,
                    int32_t *edgeOffsetOut, int32_t *probeWidthOut, int32_t compact,
                    int32_t firstPass, int32_t start, FixPoint startPoint, FixPoint endPoint,
                    int32_t gridIndex, int32_t count, int32_t gridStep) {
    FixPoint *grid = ctx->matrix.moduleMatrix.samplePoints;
    // The outward normal of the side is the probe's direction.
    const UnitVector n{probe->stepX, probe->stepY};
    const int32_t sideSize = start > 0 ? start : 10;
    *sideSizeOut = sideSize;
    *edgeOffsetOut = 0;
    *probeWidthOut = 0;
    if (count < 2 || count > kMaxSide) {
        fxmtln00(lineOut, startPoint.x, startPoint.y, endPoint.x, endPoint.y);
        return;
    }

    // 1. The probe offset: a module, or what the first edges show.
    int32_t offset = sideSize;
    KeptOutward kept;
    if (compact != 0 && firstPass != 0) {
        const int32_t e =
            estimateProbeOffset(ctx, probe, grid, gridIndex, count, gridStep, n, sideSize, &kept);
        if (e > 0)
            offset = e;
    }
    // Edges are sought up to the offset from the point: the probe reads two
    // samples more, which its derivative needs.
    int32_t length = (offset + 5) / 10 + 2;
    length = length < 3 ? 3 : length;
    *probeWidthOut = length;

    // 2. Each point onto the middle of its module.
    FixPoint predicted[kMaxSide];
    bool moved = false;
    int32_t edges = 0, pairs = 0;
    int64_t offsetSum = 0;
    const int64_t tolerance = int64_t{sideSize} * 1024 * 4 / 100; // 0.4 module
    for (int32_t j = 0; j < count; ++j) {
        FixPoint &p = grid[gridIndex + j * gridStep];
        predicted[j] = p;
        const EdgePair e = edgesAcross(ctx, probe, p, n, length, &kept, j);
        edges += (e.in ? 1 : 0) + (e.out ? 1 : 0);
        int64_t shift = 0; // 1/1024 pixel along n
        if (e.in && e.out) {
            shift = (int64_t{e.outDistance} - e.inDistance) * 1024 / 20;
            offsetSum += int64_t{e.inDistance} + e.outDistance;
            ++pairs;
        } else if (e.in) {
            shift = (int64_t{sideSize} / 2 - e.inDistance) * 1024 / 10;
        } else if (e.out) {
            shift = (int64_t{e.outDistance} - sideSize / 2) * 1024 / 10;
        } else {
            continue;
        }
        if (shift > tolerance || shift < -tolerance || shift == 0)
            continue;
        p = moveAlong(p, n, shift);
        moved = true;
    }

    // 3. The side line; too few edges leave the predictions.
    int32_t xs[kMaxSide], ys[kMaxSide];
    for (int32_t j = 0; j < count; ++j) {
        xs[j] = grid[gridIndex + j * gridStep].x;
        ys[j] = grid[gridIndex + j * gridStep].y;
    }
    if (3 * edges <= count + 1 || fxmtln01(lineOut, xs, ys, count, 9) < 0) {
        for (int32_t j = 0; j < count; ++j)
            grid[gridIndex + j * gridStep] = predicted[j];
        if (fxmtln00(lineOut, predicted[0].x, predicted[0].y, predicted[count - 1].x,
                     predicted[count - 1].y) != 0)
            fxmtln00(lineOut, startPoint.x, startPoint.y, endPoint.x, endPoint.y);
        return;
    }
    for (int32_t j = 0; j < count; ++j) {
        FixPoint &p = grid[gridIndex + j * gridStep];
        p = project(*lineOut, p);
    }

    // 4. Long sides of a large symbol: each point centred between its two
    // edges once more.
    if ((count + 1) % 32 == 0) {
        FixPoint centred[kMaxSide];
        bool ok[kMaxSide];
        int32_t hits = 0;
        int64_t diffSum = 0;
        for (int32_t j = 0; j < count; ++j) {
            const FixPoint p = grid[gridIndex + j * gridStep];
            centred[j] = p;
            EdgePair e = edgesAcross(ctx, probe, p, n, length);
            FixPoint from = p;
            int64_t moved = 0; // tenths along n
            if (!(e.in && e.out)) {
                moved = sideSize / 2;
                from = moveAlong(p, n, int64_t{sideSize} * 1024 / 20);
                e = edgesAcross(ctx, probe, from, n, length);
            }
            ok[j] = e.in && e.out;
            if (!ok[j])
                continue;
            centred[j] = moveAlong(from, n, (int64_t{e.outDistance} - e.inDistance) * 1024 / 20);
            // Outward less inward distance, from the point itself.
            diffSum += int64_t{e.outDistance} - e.inDistance + 2 * moved;
            ++hits;
        }
        if (10 * hits > 9 * count) {
            // A miss is extrapolated from its two predecessors once they
            // are known; a run of misses at the start from its two
            // successors; what stays unknown keeps its fitted position.
            int32_t firstOk = -1;
            for (int32_t j = 0; j < count; ++j) {
                if (ok[j]) {
                    firstOk = firstOk < 0 ? j : firstOk;
                    continue;
                }
                if (j >= 2 && ok[j - 1] && ok[j - 2]) {
                    centred[j] = lerp(centred[j - 2], centred[j - 1], 2, 1);
                    ok[j] = true;
                }
            }
            for (int32_t j = firstOk - 1; j >= 0; --j)
                if (j + 2 < count && ok[j + 1] && ok[j + 2]) {
                    centred[j] = lerp(centred[j + 2], centred[j + 1], 2, 1);
                    ok[j] = true;
                }
            for (int32_t j = 0; j < count; ++j)
                if (ok[j])
                    grid[gridIndex + j * gridStep] = centred[j];
        } else if (hits > 0) {
            const int64_t mean = diffSum / hits; // tenths
            if (mean >= 10 || mean <= -10)
                for (int32_t j = 0; j < count; ++j) {
                    FixPoint &p = grid[gridIndex + j * gridStep];
                    p = moveAlong(p, n, mean * 1024 / 20);
                }
        }
    }

    // 5. The side's module size from its middle point and the next.
    if (pairs > 0)
        *edgeOffsetOut = static_cast<int32_t>(offsetSum / pairs);
    if (!moved)
        return;
    const int32_t middle = count / 2;
    const int64_t d = (distance1024(grid[gridIndex + middle * gridStep],
                                    grid[gridIndex + (middle + 1) * gridStep]) *
                           10 +
                       512) /
                      1024;
    if (10 * d >= 9 * int64_t{sideSize} && 9 * d <= 10 * int64_t{sideSize})
        *sideSizeOut = static_cast<int32_t>(d);
}

namespace {

// The point I, J thirds of a module from the centre as the square places
// it: its corners are the centres of the corner modules of the ring of
// side 7 (I, J = -9 or 9); the points between and beyond bilinearly.
FixPoint squarePoint(const FixPoint quad[4], int32_t I, int32_t J) {
    const int64_t w0 = int64_t{9 - I} * (9 - J), w1 = int64_t{9 + I} * (9 - J),
                  w2 = int64_t{9 + I} * (9 + J), w3 = int64_t{9 - I} * (9 + J);
    return FixPoint{
        clamp32((w0 * quad[0].x + w1 * quad[1].x + w2 * quad[2].x + w3 * quad[3].x) / 324),
        clamp32((w0 * quad[0].y + w1 * quad[1].y + w2 * quad[2].y + w3 * quad[3].y) / 324)};
}

// Grey values of the points I, J = -12 ... 12 (thirds of a module) of the
// square in steps of `stride`, row by row into `grey` (625 values with
// stride 1, the 81 module centres with stride 3), as the grey reader gives
// them (bilinear; 0 outside the usable image). When the four outermost
// points lie inside the image every point does, and the pixels are read
// directly.
void readSquarePoints(DecoderContext *ctx, const FixPoint quad[4], int32_t *grey, int32_t stride) {
    const ImageView img = tbxCurrentImage(ctx);
    bool inside = img.pixels != nullptr;
    for (int32_t k = 0; k < 4 && inside; ++k) {
        const FixPoint p = squarePoint(quad, k == 0 || k == 3 ? -12 : 12, k < 2 ? -12 : 12);
        inside = p.x >= 1024 && p.y >= 1024 && p.x <= 1024 * int64_t{img.width - 2} &&
                 p.y <= 1024 * int64_t{img.height - 2};
    }
    const bool reversed = ctx->linear.polarity == -1;
    for (int32_t J = -12; J <= 12; J += stride) {
        // Along a row the points are evenly spaced: positions in 1/256 of
        // 1/1024 pixel, stepped a third of a module at a time.
        const FixPoint a = squarePoint(quad, -12, J), b = squarePoint(quad, 12, J);
        const int64_t stepX = (int64_t{b.x} - a.x) * 256 * stride / 24,
                      stepY = (int64_t{b.y} - a.y) * 256 * stride / 24;
        int64_t x = int64_t{a.x} * 256, y = int64_t{a.y} * 256;
        for (int32_t I = -12; I <= 12; I += stride, x += stepX, y += stepY) {
            int32_t v;
            if (inside) {
                v = fxmtbl01(img.pixels, img.lineDelta, static_cast<int32_t>(x >> 8),
                             static_cast<int32_t>(y >> 8));
                v = reversed ? 255 - v : v;
                v = v < 1 ? 1 : v;
            } else {
                v = asmlgc00(ctx, clamp32(x >> 8), clamp32(y >> 8), 0);
            }
            *grey++ = v;
        }
    }
}

// The ring (Chebyshev distance from the centre module) of the module that
// holds point I (thirds of a module, -12 ... 12).
int32_t ringOf(int32_t I, int32_t J) {
    const int32_t i = (I + 13) / 3 - 4, j = (J + 13) / 3 - 4;
    const int32_t ai = i < 0 ? -i : i, aj = j < 0 ? -j : j;
    return ai > aj ? ai : aj;
}

// The contrast of the bull's-eye's five inner rings (the centre module and
// the rings of side 3, 5, 7 and 9 modules, dark, light, dark, light, dark)
// as the square places them. With stride 1 each module is read at its
// centre and a third of a module from it along both axes (nine points, so
// that the module's edges weigh in, not only its middle), leaving out the
// outer third of the outermost ring, whose neighbours outside are not
// known: 337 dark points and 288 light ones; with stride 3 at the 81 module
// centres only, 49 dark and 32 light. The dark points' count times the
// light points' sum less the light points' count times the dark points'
// sum: the mean difference scaled by both counts, whatever the light level.
int64_t bullseyeContrast(DecoderContext *ctx, const FixPoint quad[4], int32_t stride) {
    int32_t grey[25 * 25];
    readSquarePoints(ctx, quad, grey, stride);
    int64_t light = 0, dark = 0, lightCount = 0, darkCount = 0;
    const int32_t *v = grey;
    for (int32_t J = -12; J <= 12; J += stride)
        for (int32_t I = -12; I <= 12; I += stride, ++v) {
            if (ringOf(I, J) & 1) {
                light += *v;
                ++lightCount;
            } else {
                dark += *v;
                ++darkCount;
            }
        }
    return darkCount * light - lightCount * dark;
}

// The modules of the five inner rings that the square's module centres read
// on the wrong side of the midpoint between the light and the dark rings'
// means (of 81; all of them when the light rings are not lighter).
int32_t ringMisreads(DecoderContext *ctx, const FixPoint quad[4]) {
    int32_t grey[9 * 9];
    readSquarePoints(ctx, quad, grey, 3);
    int64_t light = 0, dark = 0;
    for (int32_t J = -12; J <= 12; J += 3)
        for (int32_t I = -12; I <= 12; I += 3)
            (ringOf(I, J) & 1 ? light : dark) += grey[(J + 12) / 3 * 9 + (I + 12) / 3];
    if (49 * light <= 32 * dark)
        return 81;
    // 32 light modules and 49 dark: the midpoint times 2 x 32 x 49.
    const int64_t mid2 = 49 * light + 32 * dark;
    int32_t wrong = 0;
    for (int32_t J = -12; J <= 12; J += 3)
        for (int32_t I = -12; I <= 12; I += 3) {
            const int64_t v = int64_t{grey[(J + 12) / 3 * 9 + (I + 12) / 3]} * 2 * 32 * 49;
            wrong += (ringOf(I, J) & 1) ? v < mid2 : v > mid2;
        }
    return wrong;
}

} // namespace

int32_t fitSquareToBullseyeRings(DecoderContext *ctx, FixPoint quad[4], int32_t moduleSize) {
    if (moduleSize <= 0)
        return -1;
    // Only a square that shows the bull's-eye is fitted: no more than 12 of
    // its 81 modules on the wrong side (a square a third of a module off
    // leaves about 10; clutter that passes for a bull's-eye, the dots of a
    // display, a halftone or a fabric, 13 or more).
    if (ringMisreads(ctx, quad) > 12)
        return 0;
    const int64_t start = bullseyeContrast(ctx, quad, 1);
    FixPoint q[4];
    std::memcpy(q, quad, sizeof q);
    // Affine moves tried at each step size: the whole square along x and
    // along y, and the corners of its two sides across the middle moved
    // apart along x or y (each corner by the step), the same for the other
    // two sides; corner k sits at (-1, -1), (1, -1), (1, 1), (-1, 1).
    static constexpr int32_t kS[4] = {-1, 1, 1, -1}, kT[4] = {-1, -1, 1, 1};
    // Steps of a quarter module on the module centres alone (a coarse move
    // needs no more), then of an eighth and a sixteenth on all points.
    // After the first, a square on a bull's-eye reads no more than 3 of its
    // modules wrong on the symbols measured, one on clutter 11 or more: past
    // 6 the fit stops there.
    int32_t step = moduleSize * 1024 / 40; // a quarter module, 1/1024 pixel
    int64_t best = bullseyeContrast(ctx, q, 3);
    for (int32_t level = 0; level < 3 && step > 0; ++level, step /= 2) {
        const int32_t stride = level == 0 ? 3 : 1;
        if (level == 1) {
            if (ringMisreads(ctx, q) > 6)
                return 0;
            best = bullseyeContrast(ctx, q, 1);
        }
        for (int32_t sweep = 0; sweep < 3; ++sweep) {
            bool improved = false;
            for (int32_t m = 0; m < 6; ++m)
                for (int32_t sign = -1; sign <= 1; sign += 2) {
                    FixPoint t[4];
                    const int32_t d = sign * step;
                    for (int32_t k = 0; k < 4; ++k) {
                        const int32_t f = m < 2 ? 1 : m < 4 ? kS[k] : kT[k];
                        t[k] = q[k];
                        int32_t &c = (m & 1) == 0 ? t[k].x : t[k].y;
                        c = clamp32(int64_t{c} + f * d);
                    }
                    const int64_t v = bullseyeContrast(ctx, t, stride);
                    if (v > best) {
                        best = v;
                        std::memcpy(q, t, sizeof q);
                        improved = true;
                    }
                }
            if (!improved)
                break;
        }
    }
    // Fitted onto a bull's-eye, no more than a few modules read wrong (at
    // most 4 on the symbols measured); fitted onto clutter, 13 or more.
    if (best <= start || best <= 0 || ringMisreads(ctx, q) > 6)
        return 0;
    std::memcpy(quad, q, sizeof q);
    return 1;
}

int32_t sampleAztecRings(DecoderContext *ctx, EdgeProbe *probe, FixPoint quad[4],
                         int32_t sideSizes[4], const int32_t sideStrengths[4], int32_t compact,
                         int32_t firstPass) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t size = mm.rows;
    if (size < 15 || size > kMaxSide || mm.columns != size || (size & 1) == 0)
        return -1;
    FixPoint *grid = mm.samplePoints;

    // 1. The rings inside the square, each one module step diagonally
    // inside the one before.
    FixPoint corners[4];
    std::memcpy(corners, quad, sizeof corners);
    for (int32_t r = 3; r >= 0; --r) {
        spaceRing(grid, size, r, corners);
        if (r > 0) {
            aztecRingInside(corners, r);
        }
        if (uiiytp00(ctx))
            return kStop;
    }

    // 2. The rings outside it, measured.
    const EdgeProbe saved = *probe;
    AztecState &az = ctx->aztec;
    for (int32_t s = 0; s < 4; ++s)
        for (int32_t h = 0; h < 4; ++h)
            az.widthHistory[h][s] = sideSizes[s];
    std::memcpy(corners, quad, sizeof corners);
    int32_t result = 0;
    for (int32_t i = 5; (size + 1) / 2 >= i; ++i) {
        const int32_t r = i - 1;
        // a. Directions across the sides from the axes of the ring inside.
        const FixPoint m01 = mid(corners[0], corners[1]), m12 = mid(corners[1], corners[2]),
                       m23 = mid(corners[2], corners[3]), m30 = mid(corners[3], corners[0]);
        UnitVector vertical{}, horizontal{};
        if (azUnitBetween(&vertical, m23, m01) == 0 || azUnitBetween(&horizontal, m30, m12) == 0) {
            result = -1;
            break;
        }
        // Outward directions across the sides, top, right, bottom, left: each
        // along the axis that crosses the side, which follows the module
        // columns and rows of a sheared symbol too.
        UnitVector normals[4] = {
            vertical, horizontal, {-vertical.x, -vertical.y}, {-horizontal.x, -horizontal.y}};
        const FixPoint sideMids[4] = {m01, m12, m23, m30};
        const FixPoint middle = mid(m01, m23);
        for (int32_t s = 0; s < 4; ++s)
            if (along(middle, sideMids[s], normals[s]) < 0)
                normals[s] = UnitVector{-normals[s].x, -normals[s].y};
        probe->span = 2;
        probe->halfWidth = 0;
        probe->polaritySign = ctx->linear.polarity < 0 ? -1 : 1;

        // b. Each side predicted from the ring inside and refined.
        FixLine lines[4];
        int32_t measured[4];
        for (int32_t s = 0; s < 4; ++s) {
            const int32_t first = cornerIndex(size, r, s), step = sideStep(size, s);
            // The point one module inward of position j on this side lies on
            // the ring inside at position j - 1 of its side.
            const int32_t innerFirst = cornerIndex(size, r - 1, s);
            const int64_t out = int64_t{sideSizes[s]} * 1024 / 10;
            const int32_t count = 2 * r + 1;
            for (int32_t j = 1; j < count - 1; ++j)
                grid[first + j * step] =
                    moveAlong(grid[innerFirst + (j - 1) * step], normals[s], out);
            grid[first] = lerp(grid[first + 2 * step], grid[first + step], 2, 1);
            grid[first + (count - 1) * step] =
                lerp(grid[first + (count - 3) * step], grid[first + (count - 2) * step], 2, 1);
            probe->stepX = normals[s].x;
            probe->stepY = normals[s].y;
            probe->ratioNum =
                sideStrengths[s] > 0 ? sideStrengths[s] : ctx->toolbox.refEdgeStrength;
            probe->ratioDen = 1;
            int32_t offset = 0, width = 0;
            refineRingSide(ctx, &lines[s], probe, &measured[s], &offset, &width, compact, firstPass,
                           sideSizes[s], grid[first], grid[first + (count - 1) * step], first,
                           count, step);
        }
        // c, d. The side sizes.
        int32_t *history = az.widthHistory[i % 4];
        for (int32_t s = 0; s < 4; ++s) {
            if (measured[s] > 0)
                sideSizes[s] = i == 5 ? measured[s] : (measured[s] + 3 * sideSizes[s] + 2) / 4;
            history[s] = measured[s] > 0 ? measured[s] : sideSizes[s];
        }
        if (compact != 0 && firstPass != 0) {
            for (int32_t s = 0; s < 4; ++s)
                if (measured[s] > 0)
                    sideSizes[s] = measured[s];
        } else if (i >= 7) {
            for (int32_t s = 0; s < 4; ++s)
                sideSizes[s] = (az.widthHistory[0][s] + az.widthHistory[1][s] +
                                az.widthHistory[2][s] + az.widthHistory[3][s] + 2) /
                               4;
        }
        // e. The corners where the side lines meet.
        for (int32_t k = 0; k < 4; ++k) {
            FixPoint c{};
            const int32_t idx = cornerIndex(size, r, k);
            if (fxmtpi00(&c, lines[k], lines[(k + 3) % 4]) != 0)
                c = grid[idx];
            corners[k] = c;
            grid[idx] = c;
        }
        // f. Reading a square fitted to the bull's-eye's rings (small
        // modules), a compact symbol's first pass takes each side's size
        // halfway towards the pitch across the side that the ring's corners
        // show: the ring's length along the two sides that cross it, over its
        // 2r modules. The single pair of points measured along the side is a
        // pitch along it, which a tilt shortens or lengthens, and on 2 px
        // modules it is a few tenths of a pixel off; each ring stepped outward
        // by it drifted further off the modules. Only there: on every first
        // reading the step let more squares on fabric read a mode message and
        // sample a whole symbol, and on the up-sampled retry's image it lost a
        // tilted symbol that the retry reads.
        if (compact != 0 && firstPass != 0 && (ctx->aztec.retryState & 16u) != 0 &&
            (ctx->aztec.retryState & 8u) == 0)
            for (int32_t s = 0; s < 4; ++s) {
                if (sideSizes[s] >= kSmallModule)
                    continue;
                const int64_t across = distance1024(corners[(s + 3) % 4], corners[s]) +
                                       distance1024(corners[(s + 1) % 4], corners[(s + 2) % 4]);
                const int64_t pitch = across * 10 / (4 * int64_t{r}) / 1024; // tenths
                if (10 * pitch >= 8 * int64_t{sideSizes[s]} &&
                    8 * pitch <= 10 * int64_t{sideSizes[s]})
                    sideSizes[s] = static_cast<int32_t>((pitch + sideSizes[s] + 1) / 2);
            }
        if (uiiytp00(ctx)) {
            result = kStop;
            break;
        }
    }
    const int32_t span = saved.span;
    *probe = saved;
    probe->span = span;
    if (result != 0)
        return result;
    std::memcpy(quad, corners, sizeof corners);

    // 3, 4. Grey values and their binarisation. The sharpened mean reads
    // 3 x 3 pixels (5 x 5 with its sharpening): on modules under 3.5 pixels
    // that takes in the neighbours, so small modules are read bilinearly at
    // their sampling points. On the up-sampled retry's image every pixel of
    // the symbol spreads over two or three: a module there reaches as far
    // into its neighbours as one of half its size does in the image itself,
    // and is read bilinearly up to twice the size.
    const int32_t n = size * size;
    const int32_t meanSize = (sideSizes[0] + sideSizes[1] + sideSizes[2] + sideSizes[3] + 2) / 4;
    const int32_t smallModule = (ctx->aztec.retryState & 8u) != 0 ? 2 * kSmallModule : kSmallModule;
    const int32_t mode = meanSize < smallModule ? 0 : 1;
    for (int32_t k = 0; k < n; ++k)
        mm.modules[k] = static_cast<uint8_t>(asmlgc00(ctx, grid[k].x, grid[k].y, mode));
    int32_t threshold = 0;
    uildbn00(mm.modules, &threshold, n);
    if (uiiytp00(ctx))
        return kStop;
    return 0;
}
