// Decode time of cluttered scenes with every symbology enabled, through the
// public interface: a dot-matrix display (480 x 480 and 1280 x 960, straight
// and turned 20 degrees), a halftone picture, lines of printed text, woven
// fabric and wood grain (640 x 480), each without a symbol and with a small
// QR Code in a corner, beside a plain grey frame of each size. Targets: a
// scene without a symbol at most 3 times its grey frame and at most 30 ms
// at 640 x 480; with the symbol, the same plus the symbol's own time (the
// corner symbol on a grey frame).
// Run: build/release/bench/kxbench --benchmark_filter=Clutter --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <string>

#include "clutter.h"
#include "every_symbology_handle.h"
#include "kxd.h"
#include "render.h"

namespace {

int g_reads = 0;

void count_read(int) {
    ++g_reads;
}

GreyImage scene(ClutterKind kind, int width, int height, double angle) {
    ClutterScene s;
    s.kind = kind;
    s.width = width;
    s.height = height;
    s.angleDeg = angle;
    s.seed = 7;
    return clutter_render(s);
}

GreyImage grey(int width, int height) {
    RenderOptions ro;
    ro.width = width;
    ro.height = height;
    ro.lightLevel = 150;
    ro.noiseSigma = 5;
    return render_symbols({}, ro);
}

// A QR Code of 3 pixels a module in the top-left corner of `ground`.
GreyImage with_symbol(const GreyImage &ground) {
    if (ground.width == 0)
        return {};
    SymbolModules m;
    std::string err;
    if (!modules_from_zint("QRCODE", "KX4270 corner", m, err))
        return {};
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 3;
    sp.quietZone = 3;
    sp.centreX = 24 + 1.5 * (m.cols + 6);
    sp.centreY = 24 + 1.5 * (m.cols + 6);
    sp.angleDeg = 5;
    RenderOptions ro;
    ro.ground = &ground;
    ro.noiseSigma = 2;
    return render_symbol(sp, ro);
}

void decode_all(benchmark::State &state, const GreyImage &img, bool expectRead) {
    const int h = bench_everySymbologyHandle(state, img);
    if (h < 0)
        return;
    KXD_SetCB(h, decoderParam_resultCallback, count_read);
    g_reads = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KXD_Decode(h));
        ++runs;
    }
    KXD_Destroy(h);
    state.counters["reads"] = runs > 0 ? static_cast<double>(g_reads) / runs : 0;
    if (expectRead && g_reads < runs)
        state.SkipWithError("the corner symbol was not read");
}

void BM_ClutterGrey(benchmark::State &state) {
    decode_all(state, grey(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
               false);
}

void BM_ClutterGreyCornerSymbol(benchmark::State &state) {
    const GreyImage g = grey(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    decode_all(state, with_symbol(g), true);
}

// range: kind, width, height, angle, symbol
void BM_Clutter(benchmark::State &state) {
    const auto kind = static_cast<ClutterKind>(state.range(0));
    const GreyImage g =
        scene(kind, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
              static_cast<double>(state.range(3)));
    const bool symbol = state.range(4) != 0;
    state.SetLabel(std::string(clutter_name(kind)) + (symbol ? " +symbol" : ""));
    decode_all(state, symbol ? with_symbol(g) : g, symbol);
}

void clutterArgs(benchmark::internal::Benchmark *b) {
    for (int symbol : {0, 1}) {
        for (int angle : {0, 20}) {
            b->Args({static_cast<int>(ClutterKind::Dots), 480, 480, angle, symbol});
            b->Args({static_cast<int>(ClutterKind::Dots), 1280, 960, angle, symbol});
        }
        for (ClutterKind k :
             {ClutterKind::Halftone, ClutterKind::Text, ClutterKind::Fabric, ClutterKind::Wood})
            b->Args({static_cast<int>(k), 640, 480, 0, symbol});
    }
}

} // namespace

BENCHMARK(BM_ClutterGrey)
    ->Args({480, 480})
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClutterGreyCornerSymbol)
    ->Args({480, 480})
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clutter)->Apply(clutterArgs)->Unit(benchmark::kMillisecond);
