// Print-quality grading of a Code 128 symbol (3 pixels per module, 30
// degrees, in a 1280x960 frame): the ten scan profiles, their reference
// re-decodes and grades of one vrf1dx00 call. Target: at most 2 ms.
// Run: build/release/bench/kxbench --benchmark_filter=Grade --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "frame/context.h"
#include "modules.h"
#include "render.h"
#include "verify/verify_api.h"

namespace {

void BM_GradeCode128(benchmark::State &state) {
    SymbolModules m;
    std::string err;
    if (!modules_from_zint("CODE128", "KX4270-Test 123", m, err)) {
        state.SkipWithError("zint unavailable");
        return;
    }
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 3;
    sp.angleDeg = 30;
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.blurSigma = 0.6;
    ro.noiseSigma = 3;
    RenderedSymbol where;
    const GreyImage img = render_symbol(sp, ro, &where, &err);

    auto ctx = std::make_unique<DecoderContext>();
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ImageDesc &im = ctx->settings.image;
    im.pixels = const_cast<uint8_t *>(img.pixels.data());
    im.width = img.width;
    im.height = img.height;
    im.lineDelta = img.width;
    ctx->linear.moduleEstimate = 30;
    ctx->linear.samplingStep = 1;
    DecodeResult &r = ctx->result;
    r.symbology = SYM_CODE128;
    for (int i = 0; i < 4; ++i) {
        r.corners[i][0] =
            static_cast<int32_t>(std::lround(where.corners[static_cast<size_t>(i)].x));
        r.corners[i][1] =
            static_cast<int32_t>(std::lround(where.corners[static_cast<size_t>(i)].y));
    }
    for (auto _ : state) {
        vrf1dx00(ctx.get());
        benchmark::DoNotOptimize(ctx->report.overall);
    }
    state.counters["overall"] = ctx->report.overall;
}
BENCHMARK(BM_GradeCode128)->Unit(benchmark::kMillisecond);

} // namespace
