/*
 * Runs a library handle for a test: the image is described through properties, the decode runs,
 * and the result callback copies each result into the running TestDecoder's list. The callback
 * receives just a handle, so it finds the object through the file-level g_current. decode sets
 * that pointer around KXD_Decode alone, while prepare leaves it set for the direct calls that
 * follow.
 */
#include "support/context.h"
#include "support/decoder_harness.h"

#include <algorithm>
#include <cmath>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace {

TestDecoder *g_current = nullptr;

void onResult(int handle) {
    if (g_current == nullptr)
        return;
    Delivered d;
    int32_t length = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    // The extra byte keeps the buffer non-empty for a zero or negative length. The text is then
    // assigned by length, so zero bytes inside the data survive.
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    if (length > 0)
        KXD_Get(handle, decoderParam_resultData, data.data());
    d.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    int32_t v = 0;
    KXD_Get(handle, decoderParam_resultSymbology, &v);
    d.symbology = static_cast<uint32_t>(v);
    v = 0;
    KXD_Get(handle, decoderParam_resultSymbologyEx, &v);
    d.symbologyEx = static_cast<uint32_t>(v);
    KXD_Get(handle, decoderParam_resultAimModifier, &d.aimModifier);
    KXD_Get(handle, decoderParam_resultAimSymbology, &d.aimSymbology);
    KXD_Get(handle, decoderParam_resultCorners, d.corners);
    KXD_Get(handle, 428, &d.appendPosition);
    KXD_Get(handle, 429, &d.appendCount);
    KXD_Get(handle, 431, &d.flags);
    KXD_Get(handle, 407, &d.quality);
    g_current->results.push_back(d);
}

} // namespace

TestDecoder::TestDecoder(const std::vector<std::pair<int, int>> &properties) {
    handle_ = KXD_Create();
    KXD_SetCB(handle_, decoderParam_resultCallback, onResult);
    for (const auto &[id, value] : properties)
        KXD_SetInt(handle_, id, value);
}

TestDecoder::~TestDecoder() {
    // prepare leaves g_current pointing here, so it is cleared before the object goes; another
    // object's registration is left alone.
    if (g_current == this)
        g_current = nullptr;
    if (handle_ > 0)
        KXD_Destroy(handle_);
}

int TestDecoder::set(int id, int value) {
    return KXD_SetInt(handle_, id, value);
}

void TestDecoder::describe(const GreyImage &img) {
    // The library is given the address of the pixels, so the image must outlive the decode.
    KXD_Set(handle_, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle_, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle_, decoderParam_imageHeight, img.height);
    KXD_SetInt(handle_, decoderParam_imageLineDelta, img.width);
}

int TestDecoder::decode(const GreyImage &img) {
    results.clear();
    describe(img);
    g_current = this;
    const int r = KXD_Decode(handle_);
    g_current = nullptr;
    return r;
}

DecoderContext *TestDecoder::prepare(const GreyImage &img) {
    results.clear();
    describe(img);
    g_current = this;
    DecoderContext *ctx = kxd_context();
    if (ctx == nullptr)
        return nullptr;
    kxd_freezeSettings(ctx);
    toolbox_beginDecode(ctx);
    // These come after toolbox_beginDecode, so that the test's values replace whatever it put
    // there.
    ctx->active.activeTimeLimits = 0;
    ctx->toolbox.scanLine.lineIsColumn = 0;
    ctx->toolbox.scanLine.runDirection = 1;
    ctx->linear.polarity = 1;
    ctx->linear.samplingStep = 1;
    return ctx;
}

std::vector<int32_t> symbolRuns(const SymbolModules &m) {
    std::vector<int32_t> runs;
    int c = 0;
    while (c < m.cols && !m.dark(c, 0))
        ++c;
    // A row without a dark module has c == cols here, so the result is empty. Modules 0 1 1 0 1 0
    // give the runs 2, 1, 1.
    int end = m.cols;
    while (end > c && !m.dark(end - 1, 0))
        --end;
    while (c < end) {
        const bool dark = m.dark(c, 0);
        int32_t n = 0;
        while (c < end && m.dark(c, 0) == dark)
            ++n, ++c;
        runs.push_back(n);
    }
    return runs;
}

double cornerError(const Delivered &d, const RenderedSymbol &truth) {
    double best = 1e9;
    for (int turn = 0; turn < 4; ++turn) {
        // A turn is as bad as its worst corner, and the best turn counts. Turn 1 pairs delivered
        // corner 0 with true corner 1; the order is never reversed, so corners listed the other
        // way round score badly.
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
