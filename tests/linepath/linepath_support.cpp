/*
 * Drives the library through its public handle and gathers the delivered results for the tests.
 * The result callback is given only a handle, so one file-wide pointer names the decoder whose
 * results list grows. decode() sets that pointer for the length of one call, while listen() leaves
 * it set so that code called afterwards can still deliver. An image is described by the address of
 * its pixels, so keep it alive until the reading is done.
 */
#include "linepath_support.h"

#include <cmath>

#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "modules.h"

namespace {

// While this is null, onResult drops what it is handed.
LineDecoder *g_current = nullptr;

void onResult(int handle) {
    if (g_current == nullptr)
        return;
    Delivered d;
    int32_t length = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    // The spare byte keeps the buffer from being empty. The text is cut by length, so zero bytes
    // inside it survive.
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    if (length > 0)
        KXD_Get(handle, decoderParam_resultData, data.data());
    d.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    int32_t v = 0;
    KXD_Get(handle, decoderParam_resultSymbology, &v);
    d.symbology = static_cast<uint32_t>(v);
    KXD_Get(handle, decoderParam_resultAimModifier, &d.aimModifier);
    KXD_Get(handle, decoderParam_resultAimSymbology, &d.aimSymbology);
    KXD_Get(handle, decoderParam_resultCorners, d.corners);
    g_current->results.push_back(d);
}

} // namespace

LineDecoder::LineDecoder() {
    handle_ = KXD_Create();
    KXD_SetInt(handle_, decoderParam_enableAll, 0);
    KXD_SetInt(handle_, decoderParam_C128enable, 1);
    KXD_SetCB(handle_, decoderParam_resultCallback, onResult);
}

LineDecoder::~LineDecoder() {
    // A callback after destruction would otherwise write into a dead decoder.
    if (g_current == this)
        g_current = nullptr;
    if (handle_ > 0)
        KXD_Destroy(handle_);
}

void LineDecoder::describe(const GreyImage &img) {
    KXD_Set(handle_, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle_, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle_, decoderParam_imageHeight, img.height);
    // Rows are packed without padding, so the row step equals the width.
    KXD_SetInt(handle_, decoderParam_imageLineDelta, img.width);
}

void LineDecoder::listen() {
    g_current = this;
}

int LineDecoder::decode(const GreyImage &img) {
    results.clear();
    describe(img);
    g_current = this;
    const int r = KXD_Decode(handle_);
    g_current = nullptr;
    return r;
}

GreyImage renderShot(const SymbolModules &m, const Shot &s, RenderedSymbol *where, int width,
                     int height) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    place.quietZone = s.quietZone;
    RenderOptions opts;
    opts.width = width;
    opts.height = height;
    opts.blurSigma = s.blur;
    opts.noiseSigma = s.noise;
    opts.seed = s.seed;
    opts.supersample = 4;
    return render_symbol(place, opts, where);
}

double cornerError(const Delivered &d, const RenderedSymbol &truth) {
    double best = 1e9;
    // The largest corner distance counts within a turn, the smallest of those over the turns. Only
    // rotations are tried, so corners listed in the opposite sense score badly.
    for (int turn = 0; turn < 4; ++turn) {
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            const auto &t = truth.corners[(k + turn) % 4];
            // The decoder places pixel x's centre at x; the renderer at x + 0.5.
            worst = std::max(
                worst, std::hypot(d.corners[k][0] - (t.x - 0.5), d.corners[k][1] - (t.y - 0.5)));
        }
        best = std::min(best, worst);
    }
    return best;
}

DecoderContext *analyserContext(LineDecoder &dec, const GreyImage &img) {
    dec.describe(img);
    dec.results.clear();
    // The decoder stays the listener after this returns, unlike after decode().
    dec.listen();
    DecoderContext *ctx = kxd_context();
    if (ctx == nullptr)
        return nullptr;
    kxd_freezeSettings(ctx);
    ctx->active.activeTimeLimits = 0;
    ctx->toolbox.scanLine.lineIsColumn = 0;
    ctx->toolbox.scanLine.runDirection = 1;
    ctx->search.candidateKind = 0;
    return ctx;
}
