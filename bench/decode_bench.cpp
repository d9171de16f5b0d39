// Decode time through the public interface: one 1280x960 frame holding a
// rendered Code 128, and an empty 1280x960 frame (a full search that finds
// nothing). Run: build/release/bench/kxbench --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <string>

#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

int g_results = 0;

void count_result(int) {
    ++g_results;
}

GreyImage code128_frame(std::string &err) {
    ModuleMatrix m;
    if (!modules_from_zint("CODE128", "KX4270 bench 0123456789", m, err)) {
        return {};
    }
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 3;
    sp.angleDeg = 12;
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.blurSigma = 0.7;
    ro.noiseSigma = 3;
    ro.illumination = 0.2;
    return render_symbol(sp, ro, nullptr, &err);
}

GreyImage empty_frame() {
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.lightLevel = 160;
    ro.texture = 12;
    ro.noiseSigma = 3;
    return render_symbols({}, ro);
}

void run_decodes(benchmark::State &state, const GreyImage &img) {
    int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    KXD_SetCB(h, decoderParam_resultCallback, count_result);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_results = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KXD_Decode(h));
    }
    state.counters["results_per_decode"] = benchmark::Counter(
        static_cast<double>(g_results) / static_cast<double>(state.iterations()));
    KXD_Destroy(h);
}

void BM_DecodeCode128Frame(benchmark::State &state) {
    std::string err;
    static GreyImage img = code128_frame(err);
    if (img.width == 0) {
        state.SkipWithError(("cannot render the frame: " + err).c_str());
        return;
    }
    run_decodes(state, img);
}

void BM_DecodeEmptyFrame(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img);
}

} // namespace

BENCHMARK(BM_DecodeCode128Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrame)->Unit(benchmark::kMillisecond);
