// Postal codes: a 1280x960 frame holding an Intelligent Mail symbol, one
// holding 65 equal full bars (a postal-looking candidate that no decoder
// accepts, so that every retry of the reader runs), and an empty frame,
// all with every postal code enabled.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

int g_postalResults = 0;

void countPostal(int) {
    ++g_postalResults;
}

GreyImage postalFrame(const SymbolModules *m) {
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.blurSigma = 0.6;
    ro.noiseSigma = 3;
    ro.illumination = 0.2;
    if (m == nullptr)
        return render_symbols({}, ro);
    SymbolPlacement sp;
    sp.modules = m;
    sp.moduleSize = 3;
    sp.angleDeg = 8;
    return render_symbols({sp}, ro);
}

void runPostal(benchmark::State &state, const GreyImage &img) {
    if (img.width == 0) {
        state.SkipWithError("cannot render the frame");
        return;
    }
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable");
        return;
    }
    for (int id : {153, 154, 155, 156, 157, 158, 159, 160, 164})
        KXD_SetInt(h, id, 1);
    KXD_SetCB(h, decoderParam_resultCallback, countPostal);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_postalResults = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    state.counters["results_per_decode"] = benchmark::Counter(
        static_cast<double>(g_postalResults) / static_cast<double>(state.iterations()));
    KXD_Destroy(h);
}

SymbolModules fourState(const SymbolModules &m) {
    SymbolModules s = m;
    s.rowHeights = {3.0, 2.0, 3.0};
    return s;
}

void BM_DecodeIntelligentMailFrame(benchmark::State &state) {
    static SymbolModules m = [] {
        SymbolModules z;
        std::string err;
        modules_from_zint("USPS_IMAIL", "01234567094987654321-012345678", z, err);
        return fourState(z);
    }();
    static GreyImage img = postalFrame(&m);
    runPostal(state, img);
}

void BM_DecodePostalLookingFrame(benchmark::State &state) {
    static SymbolModules m = [] {
        SymbolModules z;
        z.cols = 129;
        z.rows = 3;
        z.cells.assign(static_cast<size_t>(z.cols * z.rows), 0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < z.cols; c += 2)
                z.cells[static_cast<size_t>(r * z.cols + c)] = 1;
        return fourState(z);
    }();
    static GreyImage img = postalFrame(&m);
    runPostal(state, img);
}

void BM_DecodeEmptyFramePostal(benchmark::State &state) {
    static GreyImage img = postalFrame(nullptr);
    runPostal(state, img);
}

} // namespace

BENCHMARK(BM_DecodeIntelligentMailFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePostalLookingFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFramePostal)->Unit(benchmark::kMillisecond);
