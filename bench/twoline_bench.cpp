// Cost of the two-line reader: preparing and reading an 18-character BC412
// at 2 pixels a module from a segment along one of its bars (target 1 ms),
// and a 1280x960 frame holding it decoded with the low-contrast search that
// hands the reader its candidates (target 25 ms).
// Run: build/release/bench/kxbench --benchmark_filter=TwoLine
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "databar/reader_api.h"
#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

constexpr const char *kData = "BC412TWLINE456789"; // 18 characters with the check

struct Bc412Shot {
    SymbolModules modules;
    SymbolPlacement placement;
    RenderOptions options;
    GreyImage image;
    std::string err;
};

bool makeShot(Bc412Shot &s, int width, int height) {
    ZintOptions zo;
    zo.linearHeight = 20;
    if (!modules_from_zint("BC412", kData, s.modules, s.err, zo))
        return false;
    s.placement.modules = &s.modules;
    s.placement.moduleSize = 2;
    s.placement.angleDeg = 8;
    s.options.width = width;
    s.options.height = height;
    s.options.blurSigma = 0.5;
    s.options.noiseSigma = 3;
    s.image = render_symbol(s.placement, s.options, nullptr, &s.err);
    return s.image.width > 0;
}

void describe(int handle, const GreyImage &img) {
    KXD_Set(handle, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle, decoderParam_imageHeight, img.height);
    KXD_SetInt(handle, decoderParam_imageLineDelta, img.width);
}

void BM_TwoLineBc412Segment(benchmark::State &state) {
    Bc412Shot s;
    if (!makeShot(s, 0, 0)) {
        state.SkipWithError(s.err.c_str());
        return;
    }
    const int handle = KXD_Create();
    KXD_SetInt(handle, decoderParam_B412enable, 1);
    describe(handle, s.image);
    DecoderContext *ctx = kxd_context();
    kxd_freezeSettings(ctx);
    toolbox_beginDecode(ctx);
    ctx->active.activeTimeLimits = 0;
    // The right edge of the start's bar, bottom to top.
    const Point2 a = render_map_point(s.placement, s.options, s.image.width, s.image.height, 1,
                                      s.modules.height() - 0.2);
    const Point2 b =
        render_map_point(s.placement, s.options, s.image.width, s.image.height, 1, 0.2);
    const int32_t A[2] = {static_cast<int32_t>(std::lround(a.x)),
                          static_cast<int32_t>(std::lround(a.y))};
    const int32_t B[2] = {static_cast<int32_t>(std::lround(b.x)),
                          static_cast<int32_t>(std::lround(b.y))};
    int32_t r = -1;
    for (auto _ : state) {
        ctx->linear.moduleEstimate = 2;
        ctx->linear.polarity = 1;
        ctx->toolbox.refEdgeStrength = 100;
        // Each round reads afresh: forget the symbol read and the failures.
        ctx->toolbox.found.count[0] = 0;
        ctx->toolbox.found.count[5] = 0;
        r = rbs1dpb0(ctx, A, B, 5, 15, 15);
        if (r == 0)
            r = rbs1dc00(ctx, A[0], A[1], B[0], B[1], 15);
        benchmark::DoNotOptimize(r);
    }
    if (r != 0)
        state.SkipWithError("the BC412 was not read");
    KXD_Destroy(handle);
}
BENCHMARK(BM_TwoLineBc412Segment)->Unit(benchmark::kMillisecond);

int g_reads = 0;
void countRead(int) {
    ++g_reads;
}

void BM_TwoLineBc412Frame(benchmark::State &state) {
    Bc412Shot s;
    if (!makeShot(s, 1280, 960)) {
        state.SkipWithError(s.err.c_str());
        return;
    }
    const int handle = KXD_Create();
    KXD_SetCB(handle, decoderParam_resultCallback, countRead);
    KXD_SetInt(handle, decoderParam_B412enable, 1);
    KXD_SetInt(handle, decoderParam_lowContrast, 1);
    describe(handle, s.image);
    g_reads = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(handle));
    if (g_reads == 0)
        state.SkipWithError("the BC412 was not read");
    KXD_Destroy(handle);
}
BENCHMARK(BM_TwoLineBc412Frame)->Unit(benchmark::kMillisecond);

} // namespace
