#include "qrsample_support.h"

#include <string.h>

#include <cmath>

#include "fakeclock.h"
#include "modules.h"

namespace qrsampletest {

std::unique_ptr<DecoderContext> makeContext() {
    fakeclock_set(1000);
    auto ctx = std::make_unique<DecoderContext>();
    memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ctx->active.activeSymbologyMask = SYM_QRCODE;
    ctx->linear.polarity = 1;
    return ctx;
}

FixPoint mapModule(const SymbolPlacement &place, const RenderOptions &opts, const GreyImage &img,
                   double u, double v) {
    const Point2 p = render_map_point(place, opts, img.width, img.height, u, v);
    return FixPoint{static_cast<int32_t>(std::lround((p.x - 0.5) * 1024)),
                    static_cast<int32_t>(std::lround((p.y - 0.5) * 1024))};
}

bool renderQr(RenderedQr *out, int version, const std::string &text, const SymbolPlacement &place,
              const RenderOptions &opts, bool mirrorLabel) {
    SymbolModules modules;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    if (!modules_from_zint("QRCODE", text, modules, err, zo))
        return false;
    SymbolPlacement p = place;
    p.modules = &modules;
    out->image = render_symbol(p, opts, nullptr, &err);
    if (out->image.width == 0)
        return false;
    const int n = modules.cols;
    out->side = n;
    out->version = version;
    out->text = text;
    out->pitch = static_cast<int32_t>(std::lround(place.moduleSize * 1024));
    const double a = 6.5, b = n - 6.5;
    FixPoint m[4] = {mapModule(p, opts, out->image, a, a), mapModule(p, opts, out->image, b, a),
                     mapModule(p, opts, out->image, b, b), mapModule(p, opts, out->image, a, b)};
    const double h = 0.5, f = n - 0.5;
    const double uv[4][2] = {{h, h}, {f, h}, {f, f}, {h, f}};
    for (int k = 0; k < 4; ++k)
        out->cornerModules[k] = mapModule(p, opts, out->image, uv[k][0], uv[k][1]);
    if (mirrorLabel) {
        FixPoint t = m[1];
        m[1] = m[3];
        m[3] = t;
    }
    for (int k = 0; k < 4; ++k)
        out->quad.corner[k] = m[k];
    return n == 4 * version + 17;
}

void useImage(DecoderContext *ctx, const GreyImage &img) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = const_cast<uint8_t *>(img.pixels.data());
    im.width = img.width;
    im.height = img.height;
    im.lineDelta = img.width;
}

std::string resultText(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

} // namespace qrsampletest
