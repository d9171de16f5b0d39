// The AGC's own image-quality analysis of one 640 x 960 field holding a
// Code 128 symbol: with the factory contrast window (300 x 300, eleven edge
// lines), and at its worst (the window the whole field, an edge line on
// every column and row the field has, the outline drawn).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Norvane/agc/agc.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "render.h"

namespace {

struct Field {
    std::vector<uint8_t> frame; // 1280 x 960, the field its left half
    AgcImageField_ field{};
    Field() : frame(size_t(1280) * 960, 225) {
        SymbolPlacement placement;
        placement.moduleSize = 3;
        RenderOptions opts;
        std::string err;
        GreyImage symbol = render_zint("CODE128", "ABC123-AGC", placement, opts, nullptr, &err);
        int left = (640 - symbol.width) / 2, top = (960 - symbol.height) / 2;
        for (int y = 0; y < symbol.height && symbol.width <= 640; ++y)
            std::memcpy(&frame[size_t(top + y) * 1280 + size_t(left)],
                        &symbol.pixels[size_t(y) * size_t(symbol.width)], size_t(symbol.width));
        field.pixels = frame.data();
        field.fullImageWidth = 1280;
        field.width = 640;
        field.height = 960;
        field.size = 640 * 960;
    }
};

void BM_AgcImageQualityFactoryWindow(benchmark::State &state) {
    agc_testReset();
    agc_init();
    static Field f;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzeImageQuality(&f.field));
    state.counters["quality"] = f.field.agcResults.quality;
}
BENCHMARK(BM_AgcImageQualityFactoryWindow)->Unit(benchmark::kMicrosecond);

void BM_AgcImageQualityWorstCase(benchmark::State &state) {
    agc_testReset();
    agc_init();
    agc_setParam(agcParam_contrastWindowWidth, 100000);
    agc_setParam(agcParam_contrastWindowHeight, 100000);
    agc_setParam(agcParam_edgeDetectLines, 100000);
    agc_setParam(agcParam_enableWindowEdgeDrawing, 1);
    static Field f;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzeImageQuality(&f.field));
    agc_testReset();
}
BENCHMARK(BM_AgcImageQualityWorstCase)->Unit(benchmark::kMicrosecond);

} // namespace
