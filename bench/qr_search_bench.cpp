// QR Code decode time through the public interface: one 1280x960 frame
// holding a QR Code version 10 (3 pixels per module, rotated, light blur and
// noise), next to an empty 1280x960 frame with QR Code enabled (the sweep
// and the finder search finding nothing).
// Run: build/release/bench/kxbench --benchmark_filter=Qr --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <string>

#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

// The callback receives only an int, so the count lives at file scope, where runQrDecodes resets
// and reads it.
int g_qrResults = 0;

void countQrResult(int) {
    ++g_qrResults;
}

// On failure the image is returned empty with the reason in err; the caller tests for width 0.
GreyImage qrFrame(std::string &err) {
    SymbolModules m;
    ZintOptions zo;
    zo.extraArgs = {"--vers=10"};
    if (!modules_from_zint("QRCODE", "KX4270 QR bench frame, version 10 at three pixels a module",
                           m, err, zo))
        return {};
    SymbolPlacement sp;
    // Only the address of the local m is stored, so rendering has to finish before this function
    // returns. Version 10 has 57 modules a side, 171 pixels at this size before rotation.
    sp.modules = &m;
    sp.moduleSize = 3;
    sp.angleDeg = 17;
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.blurSigma = 0.6;
    ro.noiseSigma = 3;
    ro.illumination = 0.2;
    return render_symbol(sp, ro, nullptr, &err);
}

GreyImage emptyFrame() {
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.lightLevel = 160;
    ro.texture = 12;
    ro.noiseSigma = 3;
    return render_symbols({}, ro);
}

void runQrDecodes(benchmark::State &state, const GreyImage &img) {
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    // Everything is switched off before QR Code is switched on, so that the general setting cannot
    // undo the specific one.
    KXD_SetInt(h, decoderParam_enableAll, 0);
    KXD_SetInt(h, decoderParam_QRCOenable, 1);
    KXD_SetCB(h, decoderParam_resultCallback, countQrResult);
    // The library is handed the raw pixel address, so img must outlive the decodes; both callers
    // keep it in a static.
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    // The framework may call a benchmark several times with different iteration counts, so results
    // of an earlier run must not carry over.
    g_qrResults = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    // 50 results over 50 decodes give 1; a value below 1 on the symbol frame reveals missed
    // decodes, which do not stop the run.
    state.counters["results_per_decode"] = benchmark::Counter(
        static_cast<double>(g_qrResults) / static_cast<double>(state.iterations()));
    KXD_Destroy(h);
}

void BM_DecodeQrVersion10Frame(benchmark::State &state) {
    std::string err;
    static GreyImage img = qrFrame(err);
    if (img.width == 0) {
        state.SkipWithError(("cannot render the frame: " + err).c_str());
        return;
    }
    runQrDecodes(state, img);
}

void BM_DecodeEmptyFrameQrOnly(benchmark::State &state) {
    // Rendered once, on the first call, and outside the timed loop.
    static GreyImage img = emptyFrame();
    runQrDecodes(state, img);
}

} // namespace

BENCHMARK(BM_DecodeQrVersion10Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameQrOnly)->Unit(benchmark::kMillisecond);
