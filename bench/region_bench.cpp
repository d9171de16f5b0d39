// The region path on a 1280x960 frame: a Code 39 printed up to a dark frame
// (one module from its bars, so that no quiet zone shows), read through the
// public interface. Run: build/release/bench/kxbench --benchmark_filter=Framed
#include <benchmark/benchmark.h>

#include <utility>

#include "kxd.h"
#include "modules.h"
#include "render.h"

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
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = 3;
        place.angleDeg = 12;
        RenderOptions opts;
        opts.width = 1280;
        opts.height = 960;
        opts.blurSigma = 0.7;
        opts.noiseSigma = 3;
        // A dark box two modules thick whose inside lies one module from
        // the bars.
        const double w = m.cols, h = m.height();
        auto strip = [&](double u0, double v0, double u1, double v1) {
            Occlusion o;
            for (const auto &[u, v] : {std::pair{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}})
                o.polygon.push_back(render_map_point(place, opts, 1280, 960, u, v));
            o.level = opts.darkLevel;
            opts.occlusions.push_back(o);
        };
        strip(-3, -3, w + 3, -1);
        strip(-3, h + 1, w + 3, h + 3);
        strip(-3, -1, -1, h + 1);
        strip(w + 1, -1, w + 3, h + 1);
        return render_symbol(place, opts);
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
