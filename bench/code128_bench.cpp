// Code 128 in a 1280x960 frame: the engine's 17-line read of the symbol
// from its quadrilateral (classification, decode, vote, get-data), and the
// whole decode through KXD_Decode next to it.
// Run: build/release/bench/kxbench --benchmark_filter=Code128 --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "frame/context.h"
#include "kxd.h"
#include "linear/engine.h"
#include "modules.h"
#include "render.h"

namespace {

// Times two ways to read one rendered Code 128 image: a direct engine call on a hand-filled
// DecoderContext, and KXD_Decode on a library handle. Both take the image from code128Frame, and
// the direct call also needs the corner positions the renderer stored beside it. An image width of
// 0 means rendering failed, and each benchmark then skips itself. Reads are counted during the
// loop and reported per iteration, so a fast run that decodes nothing shows up.
struct Frame {
    GreyImage image;
    RenderedSymbol where;
};

// The function-local static renders once, on the first call, outside the timed loops.
const Frame &code128Frame() {
    static const Frame frame = [] {
        Frame f;
        SymbolModules m;
        std::string err;
        if (!modules_from_zint("CODE128", "KX4270-Test 123", m, err))
            return f;
        SymbolPlacement sp;
        // The placement keeps a pointer to the local m, so rendering has to finish inside this
        // lambda.
        sp.modules = &m;
        sp.moduleSize = 2;
        sp.angleDeg = 30;
        RenderOptions ro;
        ro.width = 1280;
        ro.height = 960;
        ro.blurSigma = 0.7;
        ro.noiseSigma = 4;
        f.image = render_symbol(sp, ro, &f.where, &err);
        return f;
    }();
    return frame;
}

void BM_Code128SeventeenLineRead(benchmark::State &state) {
    const Frame &f = code128Frame();
    if (f.image.width == 0) {
        state.SkipWithError("zint unavailable");
        return;
    }
    auto ctx = std::make_unique<DecoderContext>();
    int64_t reads = 0;
    for (auto _ : state) {
        // The context is reused, so it is zeroed to keep one read's state out of the next. This
        // also wipes the settings, which is why they are all written again below, inside the timed
        // loop.
        std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
        ImageDesc &im = ctx->settings.image;
        im.pixels = const_cast<uint8_t *>(f.image.pixels.data());
        im.width = f.image.width;
        im.height = f.image.height;
        // The line step equals the width because rows are packed without padding.
        im.lineDelta = f.image.width;
        ctx->active.activeSymbologyMask = 1u << 13;
        ctx->settings.minimumLengths[MINLEN_CODE128] = 1;
        ctx->linear.samplingStep = 1;
        ctx->linear.locatorId = LinCode128;
        ctx->linear.moduleEstimate = 20;
        ctx->linear.minProfileContrast = 20;
        for (int k = 0; k < 4; ++k) {
            // lround rounds to the nearest integer, halves away from zero: 10.5 becomes 11, where
            // a plain cast would give 10.
            ctx->result.corners[k][0] = static_cast<int32_t>(std::lround(f.where.corners[k].x));
            ctx->result.corners[k][1] = static_cast<int32_t>(std::lround(f.where.corners[k].y));
        }
        reads += cd1dcd00(ctx.get()) == 0 ? 1 : 0;
    }
    state.counters["read"] =
        benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Code128SeventeenLineRead)->Unit(benchmark::kMillisecond);

// The callback receives only an int, so the count has to live in a global.
int g_results = 0;
void countResult(int) {
    ++g_results;
}

void BM_Code128FrameKxdDecode(benchmark::State &state) {
    const Frame &f = code128Frame();
    if (f.image.width == 0) {
        state.SkipWithError("zint unavailable");
        return;
    }
    const int h = KXD_Create();
    if (h < 0) {
        state.SkipWithError("KXD_Create failed");
        return;
    }
    KXD_SetCB(h, decoderParam_resultCallback, countResult);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(f.image.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, f.image.width);
    KXD_SetInt(h, decoderParam_imageHeight, f.image.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, f.image.width);
    // The benchmark library may call this function several times while choosing an iteration
    // count; without the reset, earlier calls would inflate the average.
    g_results = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    state.counters["results"] =
        benchmark::Counter(static_cast<double>(g_results), benchmark::Counter::kAvgIterations);
    KXD_Destroy(h);
}
BENCHMARK(BM_Code128FrameKxdDecode)->Unit(benchmark::kMillisecond);

} // namespace
