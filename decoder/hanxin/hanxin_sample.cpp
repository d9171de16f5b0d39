// The Han Xin sampler: one sampling point per module by the perspective
// map of the located quad (equal steps when the map folds), the grey values of the points,
// binarisation and the grid decoder, with one retry after the grid
// resampler moved the grid onto the symbol's structures.
#include <cstring>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/module_grid.h"
#include "frame/result.h"
#include "frame/settings.h"
#include "frame/work_image.h"
#include "hanxin/hanxin_api.h"
#include "hanxin/hanxin_internal.h"

namespace {

constexpr int32_t kStop = 999;

int32_t interpolate(int32_t a, int32_t b, int32_t i, int32_t steps) {
    return static_cast<int32_t>(a + (int64_t{b} - a) * i / steps);
}

// Rounded to the nearest 1/1024 pixel, saturated to the int32 range.
int32_t toFix(double v) {
    if (!(v > -2147483000.0))
        return INT32_MIN;
    if (v > 2147483000.0)
        return INT32_MAX;
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// The grid of n x n module centres inside the quad of corner-module centres
// (top-left, top-right, bottom-right, bottom-left) as the plane's
// perspective image: a tilted symbol's modules shrink toward its far side,
// which interpolation at equal steps misses by modules across a large
// symbol. A parallelogram gives the equal steps. False when the quad has no
// such map (degenerate or folded).
bool perspectiveGrid(const FixPoint *q, int32_t n, FixPoint *grid) {
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double ax = x1 - x2, bx = x3 - x2, ay = y1 - y2, by = y3 - y2;
    const double det = ax * by - bx * ay;
    if (det == 0.0)
        return false;
    // Unit square (u along the top edge, v down the left edge) to the quad.
    const double g = (sx * by - bx * sy) / det, h = (ax * sy - sx * ay) / det;
    const double ux = x1 - x0 + g * x1, vx = x3 - x0 + h * x3;
    const double uy = y1 - y0 + g * y1, vy = y3 - y0 + h * y3;
    // The far corner's weight tells a fold: every weight over the square
    // lies between the corners' (1, 1 + g, 1 + g + h, 1 + h).
    if (1 + g <= 0.05 || 1 + h <= 0.05 || 1 + g + h <= 0.05)
        return false;
    const double step = 1.0 / (n - 1);
    for (int32_t i = 0; i < n; ++i) {
        const double v = i * step;
        for (int32_t j = 0; j < n; ++j) {
            const double u = j * step, wgt = g * u + h * v + 1;
            const double x = (ux * u + vx * v + x0) / wgt, y = (uy * u + vy * v + y0) / wgt;
            grid[i * n + j] = FixPoint{toFix(x), toFix(y)};
        }
    }
    return true;
}

// The sampling points turned to orientation t (upright row, col takes the
// point hanXinOrient names), through the resampler's work area.
void turnGrid(DecoderContext *ctx, int32_t t) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    FixPoint *turned = ctx->hanXin.work;
    for (int32_t row = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col) {
            int32_t i, j;
            hanXinOrient(t, n, row, col, &i, &j);
            turned[row * n + col] = mm.samplePoints[i * n + j];
        }
    std::memcpy(mm.samplePoints, turned, sizeof(FixPoint) * n * n);
}

} // namespace

void hanXinOrient(int32_t t, int32_t n, int32_t r, int32_t c, int32_t *i, int32_t *j) {
    const int32_t e = n - 1;
    switch (t) {
    case 0:
        *i = r, *j = c;
        break;
    case 1:
        *i = c, *j = e - r;
        break;
    case 2:
        *i = e - r, *j = e - c;
        break;
    case 3:
        *i = e - c, *j = r;
        break;
    case 4:
        *i = c, *j = r;
        break;
    case 5:
        *i = r, *j = e - c;
        break;
    case 6:
        *i = e - c, *j = e - r;
        break;
    default:
        *i = e - r, *j = c;
        break;
    }
}

int32_t sampleHanXinModules(DecoderContext *ctx, int32_t *flags) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    const ImageView img = tbxCurrentImage(ctx);
    for (int32_t k = 0; k < n * n; ++k) {
        const FixPoint p = mm.samplePoints[k];
        int32_t v = 0;
        if (img.pixels != nullptr && p.x >= 1024 && p.y >= 1024 &&
            p.x <= 1024 * int64_t{img.width - 2} && p.y <= 1024 * int64_t{img.height - 2}) {
            v = ctx->hanXin.plainGrey != 0 ? fxmtbl01(img.pixels, img.lineDelta, p.x, p.y)
                                           : uiiygH00(ctx, (p.x + 512) >> 10, (p.y + 512) >> 10);
            if (ctx->linear.polarity == -1)
                v = 255 - v;
            v = v < 1 ? 1 : v > 255 ? 255 : v;
        }
        mm.modules[k] = static_cast<uint8_t>(v);
    }
    int32_t threshold = 0;
    uildbn00(mm.modules, &threshold, n * n);
    if (uiiytp00(ctx))
        return kStop;
    // The locator's corner order may be any turn or reflection of the
    // symbol's: each orientation is read until one decodes.
    uint8_t *sampled = reinterpret_cast<uint8_t *>(ctx->matrix.freq.spectrum);
    std::memcpy(sampled, mm.modules, static_cast<size_t>(n) * n);
    int32_t r = -1;
    for (int32_t t = 0; t < 8; ++t) {
        for (int32_t row = 0; row < n; ++row)
            for (int32_t col = 0; col < n; ++col) {
                int32_t i, j;
                hanXinOrient(t, n, row, col, &i, &j);
                mm.modules[row * n + col] = sampled[i * n + j];
            }
        r = dcdhgd00(ctx, flags);
        if (r == kStop || uiiytp00(ctx))
            return kStop;
        if (r == 0) {
            *flags |= t << HX_ORIENTATION_SHIFT;
            break;
        }
    }
    return r;
}

namespace {

// The size the function information named in the last sampling when it
// disagreed with n by a few percent (what the finder spans measure on a
// large symbol), else 0.
int32_t namedSize(const DecoderContext *ctx, int32_t n) {
    const int32_t v = ctx->hanXin.infoVersion;
    if (v < 1 || v > 84)
        return 0;
    const int32_t named = 2 * v + 21;
    const int32_t off = named > n ? named - n : n - named;
    return off != 0 && 12 * off <= n ? named : 0;
}

// True when the quad's mean side spans under 3 pixels a module.
bool belowThreePixels(const FixPoint *q, int32_t n) {
    int64_t sides = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t dx = int64_t{q[(k + 1) % 4].x} - q[k].x,
                      dy = int64_t{q[(k + 1) % 4].y} - q[k].y;
        sides += static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
    }
    return sides < 4 * 3 * 1024 * int64_t{n - 1};
}

// Samples the n x n grid of the quad's perspective map and decodes; when
// that fails, once more after the resampler moved the grid onto the
// symbol's structures, unless the function information already named
// another size. The grid decoder's result, or 999.
int32_t readQuad(DecoderContext *ctx, const FixPoint *q, int32_t *flags) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    if (!perspectiveGrid(q, n, mm.samplePoints)) {
        for (int32_t i = 0; i < n; ++i) {
            const FixPoint a{interpolate(q[0].x, q[3].x, i, n - 1),
                             interpolate(q[0].y, q[3].y, i, n - 1)};
            const FixPoint b{interpolate(q[1].x, q[2].x, i, n - 1),
                             interpolate(q[1].y, q[2].y, i, n - 1)};
            for (int32_t j = 0; j < n; ++j)
                mm.samplePoints[i * n + j] =
                    FixPoint{interpolate(a.x, b.x, j, n - 1), interpolate(a.y, b.y, j, n - 1)};
        }
    }
    if (uiiytp00(ctx))
        return kStop;
    ctx->hanXin.infoVersion = 0;
    ctx->hanXin.plainGrey = 0;
    int32_t r = sampleHanXinModules(ctx, flags);
    if (r == kStop)
        return kStop;
    // Below 3 pixels a module the sharpened grey's 3 x 3 window reaches
    // into the neighbouring modules: the grid is read once more on the
    // grey interpolated at each point, and so after resampling.
    if (r != 0 && namedSize(ctx, n) == 0 && belowThreePixels(q, n)) {
        ctx->hanXin.plainGrey = 1;
        r = sampleHanXinModules(ctx, flags);
        if (r == kStop)
            return kStop;
    }
    if (r != 0 && namedSize(ctx, n) == 0) {
        // The resampler expects the symbol upright: the grid is turned to
        // the orientation its finder patterns show.
        const int32_t t = hanXinFinderOrientation(
            reinterpret_cast<const uint8_t *>(ctx->matrix.freq.spectrum), n);
        turnGrid(ctx, t);
        SymbolQuad upright{{mm.samplePoints[0], mm.samplePoints[n - 1], mm.samplePoints[n * n - 1],
                            mm.samplePoints[(n - 1) * n]}};
        const ImageView img = tbxCurrentImage(ctx);
        const int32_t g = lcthrs00(ctx, mm.samplePoints, &upright, img.pixels, img.width,
                                   img.height, img.lineDelta, n);
        if (g == kStop)
            return kStop;
        if (g == 0) {
            r = sampleHanXinModules(ctx, flags);
            if (r == kStop)
                return kStop;
        }
    }
    ctx->hanXin.plainGrey = 0;
    return r;
}

} // namespace

int32_t hsmldc00(DecoderContext *ctx, SymbolQuad *quad) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    int32_t n = mm.rows;
    if (n != mm.columns || n < 23 || n > 189 || n % 2 == 0)
        return -1;
    int32_t flags = 0;
    int32_t r = readQuad(ctx, quad->corner, &flags);
    if (r == kStop)
        return kStop;
    // The modules next to the corners sample well even when the size is a
    // few modules off: the size the function information names there is
    // read once more.
    const int32_t named = r != 0 ? namedSize(ctx, n) : 0;
    if (named != 0) {
        n = mm.rows = mm.columns = named;
        r = readQuad(ctx, quad->corner, &flags);
        if (r == kStop)
            return kStop;
    }
    if (uiiytp00(ctx))
        return kStop;
    // A stream that stopped at an invalid value is a failure as well.
    if (r != 0) {
        ctx->result.dataLength = 0;
        return -1;
    }
    DecodeResult &res = ctx->result;
    res.aimSymbology = 'h';
    res.aimModifier = (flags & HX_FLAG_ECI) ? '1' : '0';
    res.symbology = SYM_HANXIN;
    res.symbologyEx = 0;
    ResultGeometry &geo = ctx->toolbox.geometry;
    geo.columns = geo.rows = n;
    // Corner 0 becomes the symbol's top-left, the others clockwise: the
    // grid turned upright, its corners put on the finder patterns (the
    // located quad may be a module off where the locator completed a
    // corner, and the grid still decoded).
    turnGrid(ctx, (flags >> HX_ORIENTATION_SHIFT) & 7);
    SymbolQuad corners{};
    const ImageView img = tbxCurrentImage(ctx);
    hanXinFinderCorners(ctx, mm.samplePoints, &corners, img.pixels, img.width, img.height,
                        img.lineDelta, n);
    *quad = corners;
    uiiyae00(ctx, quad, SYM_HANXIN, 0);
    return 0;
}
