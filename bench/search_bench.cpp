// The cost of a frame without a symbol: a full search (every pass of the
// default strategy) of an empty 1280x960 frame with the default settings,
// through the public interface. Target: at most 10 ms.
// Run: build/release/bench/kxbench --benchmark_filter=SearchEmpty --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include "kxd.h"
#include "render.h"

namespace {

GreyImage emptyFrame(bool textured) {
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.lightLevel = 170;
    if (textured) {
        ro.texture = 10;
        ro.noiseSigma = 3;
        ro.illumination = 0.3;
    }
    return render_symbols({}, ro);
}

void searchEmptyFrame(benchmark::State &state, bool textured) {
    const GreyImage img = emptyFrame(textured);
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("KXD_Create failed");
        return;
    }
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    KXD_Destroy(h);
}

void BM_SearchEmptyFrameFlat(benchmark::State &state) {
    searchEmptyFrame(state, false);
}
void BM_SearchEmptyFrameTextured(benchmark::State &state) {
    searchEmptyFrame(state, true);
}

} // namespace

BENCHMARK(BM_SearchEmptyFrameFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEmptyFrameTextured)->Unit(benchmark::kMillisecond);
