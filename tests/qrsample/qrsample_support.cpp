/*
 * Encodes a text with zint, renders it, and maps module coordinates through the same placement, so
 * that quad, corner points and image describe one geometry. The context from makeContext is handed
 * to the code under test, and resultText reads back the bytes a successful decode left in its
 * result.
 */
#include "qrsample_support.h"

#include <cmath>

#include "modules.h"
#include "support/context.h"
#include "support/image_description.h"

namespace qrsampletest {

std::unique_ptr<DecoderContext> makeContext() {
    auto ctx = zeroedContext();
    ctx->active.activeSymbologyMask = SYM_QRCODE;
    ctx->linear.polarity = 1;
    return ctx;
}

bool renderQr(RenderedQr *out, int version, const std::string &text, const SymbolPlacement &place,
              const RenderOptions &opts, bool mirrorLabel) {
    SymbolModules modules;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    if (!modules_from_zint("QRCODE", text, modules, err, zo))
        return false;
    // The pointer goes into a copy because `modules` ends with this call, while callers reuse
    // their placement.
    SymbolPlacement p = place;
    p.modules = &modules;
    out->image = render_symbol(p, opts, nullptr, &err);
    // A failed render shows as an image of zero width.
    if (out->image.width == 0)
        return false;
    const int n = modules.cols;
    out->side = n;
    out->version = version;
    out->text = text;
    out->pitch = static_cast<int32_t>(std::lround(place.moduleSize * 1024));
    // Module centres lie at half coordinates, so 6.5 is the centre of module 6 and n - 6.5 that of
    // module n - 7. Version 1 has n = 21, giving 6.5 and 14.5, eight modules apart.
    const double a = 6.5, b = n - 6.5;
    FixPoint m[4] = {modulePoint(p, opts, out->image, a, a), modulePoint(p, opts, out->image, b, a),
                     modulePoint(p, opts, out->image, b, b),
                     modulePoint(p, opts, out->image, a, b)};
    const double h = 0.5, f = n - 0.5;
    const double uv[4][2] = {{h, h}, {f, h}, {f, f}, {h, f}};
    for (int k = 0; k < 4; ++k)
        out->cornerModules[k] = modulePoint(p, opts, out->image, uv[k][0], uv[k][1]);
    // Exchanging corners 1 and 3 reverses the winding and keeps 0 and 2; `cornerModules` stays as
    // placed.
    if (mirrorLabel) {
        FixPoint t = m[1];
        m[1] = m[3];
        m[3] = t;
    }
    for (int k = 0; k < 4; ++k)
        out->quad.corner[k] = m[k];
    // Version 4 must give 33 modules a side. `out` is already filled when this check fails.
    return n == 4 * version + 17;
}

std::string resultText(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

} // namespace qrsampletest
