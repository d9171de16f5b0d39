// The image analyses on a 1280x960 frame with a 640x480 AGC window: the
// exposure statistics (21, 22, 28, 48), the region analysis by probes and
// spectrum (26), the specular check (39) and the motion step of
// KXD_Operate. Run: build/release/bench/kxbench --benchmark_filter=Analysis
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

// A textured frame with a Code 128: off the window's centre (kind 0), so
// that the region probes run through all their pairs, or across the motion
// windows at the frame's centre (kind 1, and kind 2 with a dark object of
// 150 pixels radius in front of it).
const GreyImage &frame(int kind) {
    static SymbolModules m;
    static GreyImage images[3];
    GreyImage &img = images[kind];
    if (img.width == 0) {
        std::string err;
        ZintOptions zo;
        zo.linearHeight = 20;
        if (!modules_from_zint("CODE128", "KX4270-ANALYSIS", m, err, zo))
            return img;
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = 3;
        place.angleDeg = 20;
        place.centreX = kind == 0 ? 900 : 640;
        place.centreY = kind == 0 ? 700 : 480;
        RenderOptions opts;
        opts.width = 1280;
        opts.height = 960;
        opts.texture = 12;
        opts.blurSigma = 0.8;
        opts.noiseSigma = 3;
        opts.seed = 5;
        img = render_symbol(place, opts);
        if (kind == 2)
            for (int y = 330; y < 630; ++y)
                for (int x = 490; x < 790; ++x)
                    if ((x - 640) * (x - 640) + (y - 480) * (y - 480) < 150 * 150)
                        img.pixels[static_cast<size_t>(y) * 1280 + x] = 60;
    }
    return img;
}

void runProperty(benchmark::State &state, int id) {
    const GreyImage &img = frame(0);
    if (img.width == 0) {
        state.SkipWithError("cannot render the frame");
        return;
    }
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    KXD_Set(h, 0, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, 1, img.width);
    KXD_SetInt(h, 2, img.height);
    KXD_SetInt(h, 3, img.width);
    KXD_SetInt(h, 302, 320);
    KXD_SetInt(h, 303, 240);
    KXD_SetInt(h, 304, 640);
    KXD_SetInt(h, 305, 480);
    KXD_SetInt(h, 46, 1);
    int32_t v = 0;
    for (auto _ : state) {
        KXD_Get(h, id, &v);
        benchmark::DoNotOptimize(v);
    }
    state.counters["value"] = v;
    KXD_Destroy(h);
}

void BM_AnalysisBrightness21(benchmark::State &state) {
    runProperty(state, 21);
}
void BM_AnalysisBrightnessQuality22(benchmark::State &state) {
    runProperty(state, 22);
}
void BM_AnalysisExposureScale28(benchmark::State &state) {
    runProperty(state, 28);
}
void BM_AnalysisExposureWord48(benchmark::State &state) {
    runProperty(state, 48);
}
void BM_AnalysisRegionProbesAndSpectrum26(benchmark::State &state) {
    runProperty(state, 26);
}
void BM_AnalysisSpecular39(benchmark::State &state) {
    runProperty(state, 39);
}

// KXD_Operate in motion mode, frames alternating between two positions of
// the symbol (every comparison sees motion).
void BM_AnalysisOperateMotion(benchmark::State &state) {
    const GreyImage &a = frame(1);
    const GreyImage &b = frame(2);
    if (a.width == 0 || b.width == 0) {
        state.SkipWithError("cannot render the frame");
        return;
    }
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    KXD_SetInt(h, 1, a.width);
    KXD_SetInt(h, 2, a.height);
    KXD_SetInt(h, 3, a.width);
    KXD_SetInt(h, 300, 2);
    KXD_SetInt(h, 46, 1);
    KXD_Set(h, 0, reinterpret_cast<intptr_t>(a.pixels.data()));
    KXD_Operate(h);
    KXD_SetInt(h, 47, 0);
    bool flip = false;
    int32_t status = 0;
    for (auto _ : state) {
        flip = !flip;
        KXD_Set(h, 0, reinterpret_cast<intptr_t>((flip ? b : a).pixels.data()));
        KXD_Operate(h);
        KXD_Get(h, 420, &status);
    }
    state.counters["status"] = status;
    KXD_Destroy(h);
}

BENCHMARK(BM_AnalysisBrightness21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisBrightnessQuality22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisExposureScale28)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisExposureWord48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisRegionProbesAndSpectrum26)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisSpecular39)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisOperateMotion)->Unit(benchmark::kMillisecond);

} // namespace
