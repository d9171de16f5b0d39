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
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "verify/grade2d.h"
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

// Print-quality grading of a decoded QR Code (10 pixels a module, 20
// degrees): the resampling, outline search and both passes of one 2-D
// grading call. Target: at most 15 ms for version 10.
namespace {

// Renders `m` at 10 pixels a module, 20 degrees, with light blur and noise
// into `img` and decodes it once with a 2-D grading request. Returns the
// handle, or 0 with the reason given to `state`.
int decodeForGrading(benchmark::State &state, const SymbolModules &m, GreyImage &img) {
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 10;
    sp.angleDeg = 20;
    sp.quietZone = 6;
    RenderOptions ro;
    ro.blurSigma = 0.8;
    ro.noiseSigma = 3;
    std::string err;
    img = render_symbol(sp, ro, nullptr, &err);

    const int h = KXD_Create();
    if (h <= 0) {
        state.SkipWithError("KXD_Create failed");
        return 0;
    }
    KXD_SetInt(h, 35, 1);
    KXD_SetInt(h, 359, 1);
    KXD_InitVerifier(h, 0, 0, 177, 177);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    KXD_Decode(h);
    int32_t overall = -1;
    KXD_Get(h, 470, &overall);
    if (overall < 0) {
        state.SkipWithError("the symbol was not graded");
        KXD_Destroy(h);
        return 0;
    }
    return h;
}

void BM_GradeQrCode(benchmark::State &state) {
    const int version = static_cast<int>(state.range(0));
    SymbolModules m;
    std::string err;
    const std::string text = "GRADE-" + std::string(static_cast<size_t>(version) * 6, 'Q');
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version), "--secure=2"};
    if (!modules_from_zint("QRCODE", text, m, err, zo)) {
        state.SkipWithError("zint unavailable");
        return;
    }
    GreyImage img;
    const int h = decodeForGrading(state, m, img);
    if (h == 0)
        return;
    int32_t overall = -1;
    // Grade again what the decode left behind.
    DecoderContext *ctx = kxd_context();
    const int n = 4 * version + 17;
    for (auto _ : state) {
        ctx->result.symbology = SYM_QRCODE;
        ctx->settings.stopFlag = 0;
        ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = n;
        benchmark::DoNotOptimize(gradeSymbol2d(ctx));
    }
    KXD_Get(h, 470, &overall);
    state.counters["overall"] = overall;

    KXD_Destroy(h);
}
BENCHMARK(BM_GradeQrCode)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

// Print-quality grading of a decoded Data Matrix (10 pixels a module,
// 20 degrees): resampling, outline search, clock-track fits, both passes
// and the grading decodes of one 2-D grading call. Target: at most 100 ms
// for 144 x 144.
namespace {

void BM_GradeDataMatrix(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    SymbolModules m;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {size == 144 ? "--vers=24" : "--vers=6"};
    const std::string text = "GRADE-" + std::string(size == 144 ? 1000 : 10, 'D');
    if (!modules_from_zint("DATAMATRIX", text, m, err, zo)) {
        state.SkipWithError("zint unavailable");
        return;
    }
    GreyImage img;
    const int h = decodeForGrading(state, m, img);
    if (h == 0)
        return;
    int32_t overall = -1;
    // Grade again what the decode left behind.
    DecoderContext *ctx = kxd_context();
    for (auto _ : state) {
        ctx->result.symbology = SYM_DATAMATRIX;
        ctx->settings.stopFlag = 0;
        ctx->toolbox.geometry.rows = ctx->toolbox.geometry.columns = size;
        benchmark::DoNotOptimize(gradeSymbol2d(ctx));
    }
    KXD_Get(h, 470, &overall);
    state.counters["overall"] = overall;

    KXD_Destroy(h);
}
BENCHMARK(BM_GradeDataMatrix)->Arg(20)->Arg(144)->Unit(benchmark::kMillisecond);

} // namespace
