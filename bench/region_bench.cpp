// The region path on a 1280x960 frame: a Code 39 printed up to a dark frame
// (one module from its bars, so that no quiet zone shows), read through the
// public interface. Run: build/release/bench/kxbench --benchmark_filter=Framed
#include <benchmark/benchmark.h>

#include "kxd.h"
#include "modules.h"
#include "scenes.h"

namespace {

int g_reads = 0;

void countRead(int) {
    ++g_reads;
}

void BM_DecodeFramedCode39Frame(benchmark::State &state) {
    static SymbolModules m;
    static GreyImage img = [] {
        std::string err;
        ZintOptions zo;
        zo.linearHeight = 30;
        if (!modules_from_zint("CODE39", "KX4270-REGION", m, err, zo))
            return GreyImage{};
        Scene sc;
        sc.module = 3;
        sc.angle = 12;
        sc.blur = 0.7;
        sc.noise = 3;
        sc.frameGap = 1;
        sc.width = 1280;
        sc.height = 960;
        return renderScene(m, sc, nullptr);
    }();
    if (img.width == 0) {
        state.SkipWithError("cannot render the frame");
        return;
    }
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    KXD_SetCB(h, decoderParam_resultCallback, countRead);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_reads = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    state.counters["results_per_decode"] =
        benchmark::Counter(static_cast<double>(g_reads) / static_cast<double>(state.iterations()));
    KXD_Destroy(h);
}

} // namespace

BENCHMARK(BM_DecodeFramedCode39Frame)->Unit(benchmark::kMillisecond);
