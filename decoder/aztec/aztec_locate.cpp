// Aztec locating: from a bull's-eye centre (a region candidate that the
// bull's-eye test confirmed, or the centre run of a scan line across the
// rings) rays in every direction find the outer edge of the third ring;
// the edge points are split into the square's four sides by the square's
// orientation, each side is fitted as a line, and the corners of the square
// hand the symbol to the decode driver. A failed decode of a region
// candidate may be retried on a sharpened, up-sampled copy of its
// neighbourhood.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "aztec/locator_api.h"
#include "frame/context.h"
#include "frame/filters.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/settings.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kRays = 64;

// Unit directions of the rays, clockwise on the image from the x axis.
struct RayTable {
    AzVec dir[kRays];
    constexpr RayTable() : dir{} {
        // cos and sin of 360/64 degrees.
        const double c = 0.99518472667219688, s = 0.098017140329560602;
        AzVec v{1, 0};
        for (int32_t k = 0; k < kRays; ++k) {
            dir[k] = v;
            v = AzVec{v.x * c - v.y * s, v.x * s + v.y * c};
        }
    }
};

constexpr RayTable kRayTable{};

const RayTable &rays() {
    return kRayTable;
}

// Distance from the centre to the outer edge of ring 3 along a ray (the
// fourth change of colour from the dark centre), 0 when the ray does not
// show the rings.
double ringEdge(DecoderContext *ctx, AzVec centre, AzVec dir, double module, int32_t *contrast) {
    constexpr int32_t kMax = 400;
    const double step = module / 4 < 0.25 ? 0.25 : module / 4 > 1.0 ? 1.0 : module / 4;
    int32_t n = static_cast<int32_t>(5.5 * module / step) + 2;
    if (n > kMax)
        n = kMax;
    int32_t v[kMax];
    int32_t lo = 255, hi = 0;
    for (int32_t k = 0; k < n; ++k) {
        const FixPoint p = azToFix(AzVec{centre.x + dir.x * k * step, centre.y + dir.y * k * step});
        v[k] = asmlgc00(ctx, p.x, p.y, 0);
        if (v[k] == 0)
            return 0;
        lo = v[k] < lo ? v[k] : lo;
        hi = v[k] > hi ? v[k] : hi;
    }
    if (hi - lo < 16)
        return 0;
    const int32_t thr = (lo + hi) / 2, band = (hi - lo) / 10;
    if (v[0] >= thr)
        return 0;
    double cross[4];
    int32_t found = 0;
    bool dark = true;
    for (int32_t k = 1; k < n && found < 4; ++k) {
        const bool turn = dark ? v[k] > thr + band : v[k] < thr - band;
        if (!turn)
            continue;
        // Back to the sample pair that straddles the threshold.
        int32_t j = k;
        while (j > 1 && (dark ? v[j - 1] > thr : v[j - 1] < thr))
            --j;
        const double a = v[j - 1] - thr, b = v[j] - thr;
        const double f = a != b ? a / (a - b) : 0.5;
        cross[found++] = (j - 1 + f) * step;
        dark = !dark;
    }
    if (found < 4)
        return 0;
    const double g1 = cross[2] - cross[1], g2 = cross[3] - cross[2];
    if (g1 <= 0 || g2 <= 0 || g1 > 1.6 * g2 || g2 > 1.6 * g1)
        return 0;
    *contrast = hi - lo;
    return cross[3];
}

// Least-squares line through points (principal direction): a point and a
// direction, false with fewer than three points.
bool fitLine(const AzVec *p, int32_t n, AzVec *at, AzVec *dir) {
    if (n < 3)
        return false;
    double mx = 0, my = 0;
    for (int32_t k = 0; k < n; ++k) {
        mx += p[k].x;
        my += p[k].y;
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (int32_t k = 0; k < n; ++k) {
        const double dx = p[k].x - mx, dy = p[k].y - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const double half = (sxx - syy) / 2;
    const double lambda = (sxx + syy) / 2 + azSqrt(half * half + sxy * sxy);
    AzVec a{sxy, lambda - sxx}, b{lambda - syy, sxy};
    AzVec d = azLength(a) > azLength(b) ? a : b;
    const double len = azLength(d);
    if (len == 0)
        return false;
    *at = AzVec{mx, my};
    *dir = AzVec{d.x / len, d.y / len};
    return true;
}

// The bull's-eye square around a centre: frame corners (the centres of the
// corner modules of the 7 x 7 ring) with the module size and edge strength.
// 0, -1 when the rays do not show square rings, -2 when a side fails.
int32_t fitBullseye(DecoderContext *ctx, AzVec centre, double module, BullseyeFrame *frame) {
    if (module < 0.8)
        module = 0.8;
    const RayTable &t = rays();
    AzVec pts[kRays];
    double dist[kRays];
    bool ok[kRays];
    int32_t good = 0, contrastSum = 0;
    double sx = 0, sy = 0, dmin = 1e9, dmax = 0;
    for (int32_t k = 0; k < kRays; ++k) {
        int32_t contrast = 0;
        dist[k] = ringEdge(ctx, centre, t.dir[k], module, &contrast);
        ok[k] = dist[k] > 0;
        if (!ok[k])
            continue;
        ++good;
        contrastSum += contrast;
        pts[k] = AzVec{centre.x + t.dir[k].x * dist[k], centre.y + t.dir[k].y * dist[k]};
        dmin = dist[k] < dmin ? dist[k] : dmin;
        dmax = dist[k] > dmax ? dist[k] : dmax;
        // Fourth harmonic: the corners are where the distance peaks.
        const double c2 = t.dir[k].x * t.dir[k].x - t.dir[k].y * t.dir[k].y;
        const double s2 = 2 * t.dir[k].x * t.dir[k].y;
        sx += dist[k] * (c2 * c2 - s2 * s2);
        sy += dist[k] * (2 * c2 * s2);
    }
    if (good < kRays / 2 || dmax < 1.15 * dmin)
        return -1;
    // Corner direction: a fourth root of (sx, sy).
    double len = azSqrt(sx * sx + sy * sy);
    if (len == 0)
        return -1;
    AzVec c{sx / len, sy / len};
    for (int32_t r = 0; r < 2; ++r) {
        const double x = azSqrt((1 + c.x) / 2), y = azSqrt((1 - c.x) / 2);
        c = AzVec{x, c.y < 0 ? -y : y};
    }
    AzVec side[4][kRays];
    int32_t count[4] = {};
    for (int32_t k = 0; k < kRays; ++k) {
        if (!ok[k])
            continue;
        const AzVec d = t.dir[k];
        const double rx = d.x * c.x + d.y * c.y, ry = d.y * c.x - d.x * c.y;
        const double ax = rx < 0 ? -rx : rx, ay = ry < 0 ? -ry : ry;
        if ((ax < ay ? ax : ay) < 0.25)
            continue;
        const int32_t q = rx > 0 ? (ry > 0 ? 0 : 3) : (ry > 0 ? 1 : 2);
        side[q][count[q]++] = pts[k];
    }
    AzVec at[4], dir[4];
    for (int32_t s = 0; s < 4; ++s)
        if (!fitLine(side[s], count[s], &at[s], &dir[s]))
            return -2;
    AzVec corner[4];
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t before = (k + 3) % 4;
        if (!azIntersect(at[before],
                         AzVec{at[before].x + dir[before].x, at[before].y + dir[before].y}, at[k],
                         AzVec{at[k].x + dir[k].x, at[k].y + dir[k].y}, &corner[k]))
            return -2;
    }
    // Start from the corner nearest the image's top-left.
    int32_t first = 0;
    for (int32_t k = 1; k < 4; ++k)
        if (corner[k].x + corner[k].y < corner[first].x + corner[first].y)
            first = k;
    AzVec mid{0, 0};
    for (const AzVec &p : corner) {
        mid.x += p.x / 4;
        mid.y += p.y / 4;
    }
    const int32_t strength = contrastSum / (good > 0 ? good : 1);
    for (int32_t k = 0; k < 4; ++k) {
        const AzVec p = corner[(first + k) % 4], q = corner[(first + k + 1) % 4];
        // The outline lies 3.5 modules out; the corner modules' centres 3.
        const AzVec f{mid.x + (p.x - mid.x) * 6 / 7, mid.y + (p.y - mid.y) * 6 / 7};
        BullseyeSide &b = frame->side[k];
        b.corner = azToFix(f);
        const int32_t m10 = static_cast<int32_t>(azLength(AzVec{q.x - p.x, q.y - p.y}) / 7 * 10);
        b.firstA = b.firstB = b.secondA = b.secondB = m10;
        b.strength = strength;
    }
    return 0;
}

// Whether adjacent sides of the frame are within 5 degrees of square.
bool perpendicular(const BullseyeFrame &f) {
    for (int32_t k = 0; k < 4; ++k) {
        const AzVec a = azFromFix(f.side[k].corner), b = azFromFix(f.side[(k + 1) % 4].corner),
                    c = azFromFix(f.side[(k + 2) % 4].corner);
        const AzVec u{b.x - a.x, b.y - a.y}, v{c.x - b.x, c.y - b.y};
        const double lu = azLength(u), lv = azLength(v);
        if (lu == 0 || lv == 0)
            return false;
        const double cosine = (u.x * v.x + u.y * v.y) / (lu * lv);
        if (cosine > 91389.0 / 1048576 || cosine < -91389.0 / 1048576)
            return false;
    }
    return true;
}

// Locates and decodes around a centre: the result of the decode driver,
// -1 / -2 when the square was not found, 999 stop.
int32_t locateAndDecode(DecoderContext *ctx, AzVec centre, double module, int32_t *found) {
    BullseyeFrame frame{};
    const int32_t f = fitBullseye(ctx, centre, module, &frame);
    if (f < 0)
        return f;
    if ((ctx->active.activeSearchOptions & (1u << 22)) != 0 && !perpendicular(frame))
        return -1;
    if (found != nullptr)
        *found = 1;
    ctx->result.status = StatusFoundAztec;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
    if (uiiytp00(ctx))
        return kStop;
    return asmldc00(ctx, &frame, 3);
}

// Whether the pass searches the caller's full image (the up-sampled retry
// writes into the work image, which a reduced pass is reading).
bool searchingFullImage(const DecoderContext *ctx) {
    return (ctx->toolbox.workImageFlags & 0xFFu) == 0 && ctx->toolbox.workSave.pixels == nullptr;
}

// The retry on a sharpened and up-sampled window around the frame.
int32_t upsampledRetry(DecoderContext *ctx, AzVec centre, double module) {
    ToolboxState &tb = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    const int32_t box = static_cast<int32_t>(9 * module) + 1; // the bull's-eye's size
    int32_t left = static_cast<int32_t>(centre.x) - box / 2 - 2 * box;
    int32_t top = static_cast<int32_t>(centre.y) - box / 2 - 2 * box;
    left = left < 2 ? 2 : left;
    top = top < 2 ? 2 : top;
    int32_t w = 5 * box, h = 5 * box;
    if (left + w > im.width - 1)
        w = im.width - 1 - left;
    if (top + h > im.height - 1)
        h = im.height - 1 - top;
    w -= w % 4;
    h -= h % 4;
    if (w <= 8 || h <= 8 || 4 * int64_t{w} * h >= kWorkImageBytes)
        return -1;
    ctx->aztec.retryState |= 8;
    int16_t *sharp = reinterpret_cast<int16_t *>(tb.workPixels + kWorkImageBytes -
                                                 2 * static_cast<int64_t>(w) * h);
    perchp01(sharp, im.pixels, im.lineDelta, left - 2, top - 2, w, h, 1);
    ctx->aztec.upsampleOffset[0] = left;
    ctx->aztec.upsampleOffset[1] = top;
    const AzVec c2{(centre.x - left) * 2, (centre.y - top) * 2};
    int32_t r = -1;
    for (int32_t attempt = 0; attempt < 3 && r != 0 && r != kStop; ++attempt) {
        if (attempt == 0)
            percdsd0(tb.workPixels, sharp, w - 2, h - 2);
        else if (attempt == 1)
            percdsd1(tb.workPixels, sharp, w - 2, h - 2);
        else
            percbd00(tb.workPixels, 2 * (w - 2), 2 * (h - 2));
        tb.workWidth = 2 * (w - 2);
        tb.workHeight = 2 * (h - 2);
        percmd00(ctx);
        r = locateAndDecode(ctx, c2, 2 * module, nullptr);
        percrd00(ctx);
    }
    ctx->aztec.retryState &= static_cast<uint8_t>(~8u);
    return r;
}

// Result corners and geometry delivered from the up-sampled window are
// mapped back before delivery by the frame's work-image mapping; the
// corners of a failure report are mapped here.
int32_t regionCandidate(DecoderContext *ctx, AzVec centre, double module) {
    int32_t r = locateAndDecode(ctx, centre, module, nullptr);
    if (r == 0 || r == kStop)
        return r;
    if ((ctx->active.activeEnhanceOptions & (1u << 8)) == 0 || ctx->aztec.retryState != 0 ||
        !searchingFullImage(ctx))
        return r;
    const int32_t u = upsampledRetry(ctx, centre, module);
    return u == -1 ? r : u;
}

} // namespace

int32_t lctarf00(DecoderContext *ctx, EdgeProbe *probe, FixPoint points[3], int32_t dx, int32_t dy,
                 int32_t size) {
    (void)probe;
    (void)dx;
    (void)dy;
    double module = ctx->aztec.moduleEstimate[2];
    if (module <= 0)
        module = size / 30.0;
    return regionCandidate(ctx, azFromFix(points[0]), module);
}

int32_t lctavf00(DecoderContext *ctx, EdgeProbe *probe, int32_t *found, int32_t crossX,
                 int32_t crossY, int32_t borderX, int32_t borderY, int32_t meanA, int32_t meanB,
                 int32_t inverted) {
    (void)borderX;
    (void)borderY;
    (void)meanB;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[1];
    const int32_t a = inverted ? 3 : 4;
    if (s.count < a + 1)
        return -1;
    const double mid = (s.edges[a] + s.edges[a + 1]) / 20.0; // samples
    const double ux = probe->stepX / 1024.0, uy = probe->stepY / 1024.0;
    (void)crossX;
    (void)crossY;
    const AzVec centre{probe->startX / 1024.0 + ux * mid, probe->startY / 1024.0 + uy * mid};
    const double module = meanA / 10.0;
    return locateAndDecode(ctx, centre, module, found);
}
