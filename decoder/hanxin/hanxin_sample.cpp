// The Han Xin sampler: one sampling point per module by straight
// interpolation inside the located quad, the grey values of the points,
// binarisation and the grid decoder, with one retry after the grid
// resampler moved the grid onto the symbol's structures.
#include <cstring>

#include "frame/context.h"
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
            v = uiiygH00(ctx, (p.x + 512) >> 10, (p.y + 512) >> 10);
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

int32_t hsmldc00(DecoderContext *ctx, SymbolQuad *quad) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    if (n != mm.columns || n < 23 || n > 189 || n % 2 == 0)
        return -1;
    const FixPoint *q = quad->corner;
    for (int32_t i = 0; i < n; ++i) {
        const FixPoint a{interpolate(q[0].x, q[3].x, i, n - 1),
                         interpolate(q[0].y, q[3].y, i, n - 1)};
        const FixPoint b{interpolate(q[1].x, q[2].x, i, n - 1),
                         interpolate(q[1].y, q[2].y, i, n - 1)};
        for (int32_t j = 0; j < n; ++j)
            mm.samplePoints[i * n + j] =
                FixPoint{interpolate(a.x, b.x, j, n - 1), interpolate(a.y, b.y, j, n - 1)};
        if (uiiytp00(ctx))
            return kStop;
    }
    int32_t flags = 0;
    int32_t r = sampleHanXinModules(ctx, &flags);
    if (r == kStop)
        return kStop;
    if (r != 0) {
        // The resampler expects the symbol upright: the grid is turned to
        // the orientation its finder patterns show.
        const int32_t t = hanXinFinderOrientation(
            reinterpret_cast<const uint8_t *>(ctx->matrix.freq.spectrum), n);
        FixPoint *turned = ctx->hanXin.work;
        for (int32_t row = 0; row < n; ++row)
            for (int32_t col = 0; col < n; ++col) {
                int32_t i, j;
                hanXinOrient(t, n, row, col, &i, &j);
                turned[row * n + col] = mm.samplePoints[i * n + j];
            }
        std::memcpy(mm.samplePoints, turned, sizeof(FixPoint) * n * n);
        SymbolQuad upright{{mm.samplePoints[0], mm.samplePoints[n - 1], mm.samplePoints[n * n - 1],
                            mm.samplePoints[(n - 1) * n]}};
        const ImageView img = tbxCurrentImage(ctx);
        const int32_t g = lcthrs00(ctx, mm.samplePoints, &upright, img.pixels, img.width,
                                   img.height, img.lineDelta, n);
        if (g == kStop)
            return kStop;
        if (g == 0) {
            r = sampleHanXinModules(ctx, &flags);
            if (r == kStop)
                return kStop;
        }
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
    // Corner 0 becomes the symbol's top-left, the others clockwise.
    SymbolQuad corners{};
    static constexpr int32_t kModule[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int32_t k = 0; k < 4; ++k) {
        int32_t i, j;
        hanXinOrient((flags >> HX_ORIENTATION_SHIFT) & 7, n, kModule[k][0] * (n - 1),
                     kModule[k][1] * (n - 1), &i, &j);
        corners.corner[k] = mm.samplePoints[i * n + j];
    }
    *quad = corners;
    uiiyae00(ctx, quad, SYM_HANXIN, 0);
    return 0;
}
