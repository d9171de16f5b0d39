// Decode time through the public interface on 1280x960 frames: one holding a
// rendered Code 128, one holding a QR Code version 10 (3 pixels per module,
// rotated, light blur and noise), one holding a 24 x 24 Data Matrix, one
// holding a dot-peened Data Matrix (searched with the dot-peen schedule),
// and an empty frame (a full search that finds nothing), searched with
// every default symbology and with QR Code alone.
// Run: build/release/bench/kxbench --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

int g_results = 0;

void count_result(int) {
    ++g_results;
}

GreyImage symbol_frame(const char *type, const char *data, const ZintOptions &zo, double angle,
                       double blur, std::string &err, double module = 3, bool dots = false) {
    SymbolModules m;
    if (!modules_from_zint(type, data, m, err, zo))
        return {};
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = module;
    sp.angleDeg = angle;
    sp.dots = dots;
    sp.dotJitter = dots ? 0.1 : 0;
    RenderOptions ro;
    ro.texture = dots ? 20 : 0;
    ro.width = 1280;
    ro.height = 960;
    ro.blurSigma = blur;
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

// qrOnly: every symbology off but QR Code; then the properties given.
void run_decodes(benchmark::State &state, const GreyImage &img, bool qrOnly,
                 const std::vector<std::pair<int, int>> &props = {}) {
    if (img.width == 0)
        return;
    int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    if (qrOnly) {
        KXD_SetInt(h, decoderParam_enableAll, 0);
        KXD_SetInt(h, decoderParam_QRCOenable, 1);
    }
    for (const auto &p : props)
        KXD_SetInt(h, p.first, p.second);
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

// Skips the benchmark when the frame could not be rendered.
const GreyImage &checked(benchmark::State &state, const GreyImage &img, const std::string &err) {
    if (img.width == 0)
        state.SkipWithError(("cannot render the frame: " + err).c_str());
    return img;
}

void BM_DecodeCode128Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img =
        symbol_frame("CODE128", "KX4270 bench 0123456789", ZintOptions{}, 12, 0.7, err);
    run_decodes(state, checked(state, img, err), false);
}

void BM_DecodeQrVersion10Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=10"};
        return symbol_frame("QRCODE", "KX4270 QR bench frame, version 10 at three pixels a module",
                            zo, 17, 0.6, err);
    }();
    run_decodes(state, checked(state, img, err), true);
}

void BM_DecodeDataMatrix24Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=8"};
        return symbol_frame("DATAMATRIX", "KX4270 Data Matrix 24x24 bench", zo, 17, 0.6, err, 4);
    }();
    run_decodes(state, checked(state, img, err), false);
}

void BM_DecodeDotPeenFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=4"};
        return symbol_frame("DATAMATRIX", "DPM 4270 16x16", zo, 23, 0.5, err, 8, true);
    }();
    run_decodes(state, checked(state, img, err), false, {{decoderParam_DPMdotPeenDL, 1}});
}

void BM_DecodeEmptyFrame(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, false);
}

void BM_DecodeEmptyFrameQrOnly(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, true);
}

} // namespace

BENCHMARK(BM_DecodeCode128Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQrVersion10Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDataMatrix24Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDotPeenFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameQrOnly)->Unit(benchmark::kMillisecond);
