// A wide linear symbol without a quiet zone: zint's Code 39 "BARCODE
// SAMPLE" at 10 pixels a module, its bars up to the image's left and right
// edges (2,070 x 580 pixels, as zint writes it at --scale=5), decoded once
// through the public interface with the default symbologies (range 0) and
// with every symbology (range 1). Every bar of it is a start candidate on
// every scan line that crosses it; no line path reads a symbol without its
// quiet zone, so each goes on to the region path.
// Run: build/release/bench/kxbench --benchmark_filter=WideCode39
#include <benchmark/benchmark.h>

#include "every_symbology_handle.h"
#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

int g_reads = 0;

void countRead(int) {
    ++g_reads;
}

const GreyImage &wideCode39() {
    static SymbolModules m;
    static const GreyImage img = [] {
        std::string err;
        ZintOptions zo;
        zo.linearHeight = 58;
        if (!modules_from_zint("CODE39", "BARCODE SAMPLE", m, err, zo))
            return GreyImage{};
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = 10;
        place.quietZone = 0;
        RenderOptions opts;
        opts.width = m.cols * 10;
        opts.height = static_cast<int>(m.height() * 10);
        opts.darkLevel = 0;
        opts.lightLevel = 255;
        return render_symbol(place, opts);
    }();
    return img;
}

void BM_DecodeWideCode39(benchmark::State &state) {
    const GreyImage &img = wideCode39();
    const int h = bench_imageHandle(state, img, state.range(0) == 1);
    if (h < 0)
        return;
    KXD_SetCB(h, decoderParam_resultCallback, countRead);
    g_reads = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    state.counters["results_per_decode"] =
        benchmark::Counter(static_cast<double>(g_reads) / static_cast<double>(state.iterations()));
    state.counters["width"] = img.width;
    KXD_Destroy(h);
}

} // namespace

BENCHMARK(BM_DecodeWideCode39)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
