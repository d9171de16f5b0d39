// Decode time through the public interface on 1280x960 frames: one holding a
// rendered Code 128, one holding a QR Code version 10, one holding a PDF417
// of 10 columns at level 4 (3 pixels per module, rotated, light blur and
// noise; PDF417 target 20 ms), one holding a 24 x 24 Data Matrix, one
// holding a dot-peened Data Matrix (searched with the dot-peen schedule),
// one holding a Telepen symbol searched with every symbology enabled, one
// holding a QR Code version 25 whose top-right and bottom-left finders are
// painted over (read from the top-left finder with the high-density option;
// target 30 ms), one holding a strongly warped 144 x 144 Data Matrix read by
// the multi-region locating method (property 683; target 30 ms), and
// an empty frame (a full search that finds nothing), searched with every
// default symbology, with QR Code alone, with the default set and PDF417,
// with every symbology read from images today, with every symbology and
// with every symbology but Code 11, Matrix, Hong Kong and NEC 2 of 5,
// Plessey and Telepen. Noisy frames
// (grey noise of sigma 15): a Code 128 and a QR Code in one 1280x960 frame,
// the same frame without them, a 450x250 image of a Code 128. Targets:
// noisy frame 15 ms, noisy empty frame 10 ms, small noisy Code 128 3 ms,
// empty textured frame 5 ms, Data Matrix frame 15 ms; creating and
// destroying the decoder 1 ms.
// Run: build/release/bench/kxbench --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "kxd.h"
#include "modules.h"
#include "render.h"
#include "symbology_enables.h"
#include "trelmark_encode.h"

namespace {

int g_results = 0;

void count_result(int) {
    ++g_results;
}

// paint: module-space rectangles (u0, v0, u1, v1) painted light over the
// symbol.
GreyImage symbol_frame(const char *type, const char *data, const ZintOptions &zo, double angle,
                       double blur, std::string &err, double module = 3, bool dots = false,
                       const std::vector<std::array<double, 4>> &paint = {}) {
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
    for (const auto &r : paint) {
        Occlusion o;
        o.level = ro.lightLevel;
        for (const auto &uv : {std::pair{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}})
            o.polygon.push_back(render_map_point(sp, ro, ro.width, ro.height, uv.first, uv.second));
        ro.occlusions.push_back(o);
    }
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

// Noise of sigma 15 on a plain background, holding the given symbols.
GreyImage noisy_frame(const std::vector<SymbolPlacement> &symbols, int width, int height) {
    RenderOptions ro;
    ro.width = width;
    ro.height = height;
    ro.noiseSigma = 15;
    ro.seed = 24;
    return render_symbols(symbols, ro);
}

using Settings = std::vector<std::pair<int, int32_t>>;
const Settings kDefault = {};
const Settings kQrOnly = {{decoderParam_enableAll, 0}, {decoderParam_QRCOenable, 1}};
// Every symbology read from images today: the linear ones, QR Code, Micro QR,
// QR Model 1, PDF417 and Data Matrix.
const Settings kReading = [] {
    Settings s = kQrOnly;
    for (int id :
         {decoderParam_C128enable,     decoderParam_CO39enable,      decoderParam_CO93enable,
          decoderParam_I2O5enable,     decoderParam_CBARenable,      decoderParam_UPC0enableUPCA,
          decoderParam_UPC0enableUPCE, decoderParam_UPC0enableEAN13, decoderParam_UPC0enableEAN8,
          decoderParam_CO32enable,     decoderParam_MSIPenable,      decoderParam_TRIOenable,
          decoderParam_S2O5enable,     decoderParam_A2O5enable,      decoderParam_CO11enable,
          decoderParam_M2O5enable,     decoderParam_H2O5enable,      decoderParam_N2O5enable,
          decoderParam_MSIPenablePLE,  decoderParam_TELPenable,      decoderParam_QRCOMicroQR,
          decoderParam_QRCOMode1QR,    decoderParam_P417enable,      decoderParam_DATMenable})
        s.emplace_back(id, 1);
    return s;
}();
// The default symbologies and PDF417.
const Settings kWithPdf417 = {{decoderParam_P417enable, 1}};
// Every symbology the library reads, as kxdecode --all enables them.
const Settings kEverySymbology = [] {
    const auto every = symbology_everySettings();
    return Settings(every.begin(), every.end());
}();
// The same less six symbologies.
const Settings kEveryButSix = [] {
    Settings s = kEverySymbology;
    for (int id : {decoderParam_CO11enable, decoderParam_M2O5enable, decoderParam_H2O5enable,
                   decoderParam_N2O5enable, decoderParam_MSIPenablePLE, decoderParam_TELPenable})
        s.emplace_back(id, 0);
    return s;
}();

// The settings are applied in order to a fresh library.
void run_decodes(benchmark::State &state, const GreyImage &img, const Settings &settings) {
    if (img.width == 0)
        return;
    int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("decoder library unavailable (KXD_Create failed)");
        return;
    }
    for (const auto &p : settings)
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
    run_decodes(state, checked(state, img, err), kDefault);
}

void BM_DecodeQrVersion10Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=10"};
        return symbol_frame("QRCODE", "KX4270 QR bench frame, version 10 at three pixels a module",
                            zo, 17, 0.6, err);
    }();
    run_decodes(state, checked(state, img, err), kQrOnly);
}

void BM_DecodeTelepenFrameEverySymbology(benchmark::State &state) {
    static std::string err;
    static GreyImage img = symbol_frame("TELEPEN", "KX4270 Telepen", ZintOptions{}, 12, 0.7, err);
    Settings settings = kEverySymbology;
    settings.emplace_back(decoderParam_TELPOutputASCII, 1);
    run_decodes(state, checked(state, img, err), settings);
}

void BM_DecodePdf417Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--cols=10", "--secure=4"};
        return symbol_frame("PDF417", "KX4270 PDF417 bench frame: ten columns at level four", zo, 7,
                            0.6, err);
    }();
    run_decodes(state, checked(state, img, err), kWithPdf417);
}

void BM_DecodeEmptyFramePdf417(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kWithPdf417);
}

void BM_DecodeDataMatrix24Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=8"};
        return symbol_frame("DATAMATRIX", "KX4270 Data Matrix 24x24 bench", zo, 17, 0.6, err, 4);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

void BM_DecodeDotPeenFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=4"};
        return symbol_frame("DATAMATRIX", "DPM 4270 16x16", zo, 23, 0.5, err, 8, true);
    }();
    run_decodes(state, checked(state, img, err), {{decoderParam_DPMdotPeenDL, 1}});
}

// A large Data Matrix on a cylinder narrower than the symbol, with barrel
// distortion and a steep tilt, in a 1280 x 960 frame: `digits` pseudo-random
// digits from `seed`, zint version `version`.
GreyImage warpedDataMatrixFrame(const char *version, int digits, uint32_t seed, double moduleSize,
                                int cylinderRadius, double tilt, double angle, std::string &err) {
    SymbolModules m;
    ZintOptions zo;
    zo.extraArgs = {version};
    std::string data;
    uint32_t v = seed * 2654435761u + 12345u;
    for (int i = 0; i < digits; ++i) {
        v = v * 1103515245u + 12345u;
        data += static_cast<char>('0' + (v >> 16) % 10);
    }
    if (!modules_from_zint("DATAMATRIX", data, m, err, zo))
        return GreyImage{};
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = moduleSize;
    sp.angleDeg = angle;
    sp.cylinderRadius = cylinderRadius;
    sp.perspective = toolkit_tilt_homography(tilt, 0, 1000);
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.barrelK = 0.05;
    return render_symbol(sp, ro, nullptr, &err);
}

// Warped symbols that the first locator alone does not read: read with the
// high-density option (683) through the multi-region locating method.
void BM_DecodeWarpedDataMatrix144Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = warpedDataMatrixFrame("--vers=24", 600, 144, 4, 403, 25, 49, err);
    run_decodes(state, checked(state, img, err), {{683, 1}});
}

void BM_DecodeWarpedDataMatrix96Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = warpedDataMatrixFrame("--vers=20", 192, 434, 5, 288, 35, 48, err);
    run_decodes(state, checked(state, img, err), {{683, 1}});
}

void BM_DecodeEmptyFrameHighDensity(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, {{683, 1}});
}

// A full-range Aztec of 8 layers (49 x 49) at 4 px/module.
void BM_DecodeAztec49Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=12"};
        return symbol_frame("AZTEC", "KX4270 Aztec bench frame: full range, eight layers", zo, 29,
                            0.6, err, 4);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

// A full-range Aztec of 32 layers (151 x 151) at 4 px/module: the
// reference-grid path. Target: at most 30 ms.
void BM_DecodeAztec151Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=36"};
        std::string data = "KX4270 Aztec bench frame: full range, 32 layers ";
        for (int k = 0; data.size() < 1800; ++k)
            data += std::to_string(100000 + k * 7919);
        return symbol_frame("AZTEC", data.c_str(), zo, 12, 0.6, err, 4);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

// A Han Xin version 20 (61 x 61) at 4 px/module with Han Xin enabled.
// Target: at most 20 ms.
void BM_DecodeHanXin20Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=20"};
        return symbol_frame("HANXIN", "KX4270 Han Xin bench frame, version 20, 0123456789", zo, 10,
                            0.6, err, 4);
    }();
    run_decodes(state, checked(state, img, err), {{decoderParam_HAXNenable, 1}});
}

// A MaxiCode (mode 2 parcel label) at 7 px/module with MaxiCode enabled,
// and the empty frame searched with MaxiCode enabled; target 20 ms.
void BM_DecodeMaxiCodeFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--mode=2", "--primary=152382802840001"};
        return symbol_frame("MAXICODE", "KX4270 MaxiCode bench frame, parcel label", zo, 29, 0.6,
                            err, 7);
    }();
    run_decodes(state, checked(state, img, err), {{decoderParam_MAXCenable, 1}});
}

void BM_DecodeEmptyFrameMaxiCode(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, {{decoderParam_MAXCenable, 1}});
}

// Version 25 (117 modules): the top-right and bottom-left finders and the
// ends of the timing patterns next to the finders painted over, so that the
// three-finder road cannot place the hidden finders.
void BM_DecodeQrOneFinderFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=25"};
        const double n = 117;
        const std::vector<std::array<double, 4>> paint = {{n - 7.5, -0.5, n + 0.5, 7.5},
                                                          {-0.5, n - 7.5, 7.5, n + 0.5},
                                                          {8, 6, 13, 7},
                                                          {6, 8, 7, 13},
                                                          {n - 13, 6, n - 8, 7},
                                                          {6, n - 13, 7, n - 8}};
        return symbol_frame("QRCODE", "KX4270 QR bench frame, version 25 read from one finder", zo,
                            17, 0.6, err, 3, false, paint);
    }();
    Settings settings = kQrOnly;
    settings.emplace_back(decoderParam_QRCOhighDensity, 1);
    run_decodes(state, checked(state, img, err), settings);
}

void BM_DecodeEmptyFrame(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kDefault);
}

void BM_DecodeEmptyFrameQrOnly(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kQrOnly);
}

void BM_DecodeEmptyFrameReading(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kReading);
}

void BM_DecodeEmptyFrameEverySymbology(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kEverySymbology);
}

void BM_DecodeEmptyFrameEveryButSix(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kEveryButSix);
}

void BM_DecodeNoisyFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        SymbolModules code128, qr;
        if (!modules_from_zint("CODE128", "KX4270 noisy 0123", code128, err) ||
            !modules_from_zint("QRCODE", "KX4270 noisy frame QR", qr, err))
            return GreyImage{};
        SymbolPlacement c;
        c.modules = &code128;
        c.moduleSize = 3;
        c.centreX = 420;
        c.centreY = 330;
        c.angleDeg = 8;
        SymbolPlacement q;
        q.modules = &qr;
        q.moduleSize = 4;
        q.centreX = 900;
        q.centreY = 640;
        q.angleDeg = 20;
        return noisy_frame({c, q}, 1280, 960);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

void BM_DecodeNoisyEmptyFrame(benchmark::State &state) {
    static GreyImage img = noisy_frame({}, 1280, 960);
    run_decodes(state, img, kDefault);
}

void BM_DecodeNoisySmallCode128(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        SymbolModules m;
        if (!modules_from_zint("CODE128", "KX-24-n15", m, err))
            return GreyImage{};
        SymbolPlacement c;
        c.modules = &m;
        c.moduleSize = 2.5;
        c.angleDeg = 4;
        return noisy_frame({c}, 450, 250);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

void BM_CreateDestroy(benchmark::State &state) {
    for (auto _ : state) {
        const int h = KXD_Create();
        if (h != 1) {
            state.SkipWithError("KXD_Create failed");
            return;
        }
        KXD_Destroy(h);
    }
}

} // namespace

BENCHMARK(BM_DecodeCode128Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQrVersion10Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePdf417Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFramePdf417)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDataMatrix24Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDotPeenFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQrOneFinderFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameQrOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameReading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTelepenFrameEverySymbology)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameEverySymbology)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameEveryButSix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoisyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoisyEmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoisySmallCode128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDestroy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAztec49Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAztec151Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHanXin20Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMaxiCodeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameMaxiCode)->Unit(benchmark::kMillisecond);

// A Grid Matrix of version 5 (66 x 66 modules) at 4 px/module.
void BM_DecodeGridMatrix5Frame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=5"};
        return symbol_frame("GRIDMATRIX", "KX4270 Grid Matrix bench frame", zo, 29, 0.6, err, 4);
    }();
    run_decodes(state, checked(state, img, err),
                {{decoderParam_enableAll, 0}, {decoderParam_GDMXenable, 1}});
}

// The empty frame with Grid Matrix enabled besides the defaults.
void BM_DecodeEmptyFrameGridMatrix(benchmark::State &state) {
    static GreyImage img = empty_frame();
    Settings settings = kDefault;
    settings.emplace_back(decoderParam_GDMXenable, 1);
    run_decodes(state, img, settings);
}
BENCHMARK(BM_DecodeGridMatrix5Frame)->Unit(benchmark::kMillisecond);

// The same symbol with its macromodule at row 1, column 1 painted over:
// placed from its grid lines after the traced frames fail.
void BM_DecodeGridMatrix5CoveredFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--vers=5"};
        return symbol_frame("GRIDMATRIX", "KX4270 Grid Matrix bench frame", zo, 29, 0.6, err, 4,
                            false, {{6, 6, 12, 12}});
    }();
    run_decodes(state, checked(state, img, err),
                {{decoderParam_enableAll, 0}, {decoderParam_GDMXenable, 1}});
}
BENCHMARK(BM_DecodeGridMatrix5CoveredFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameGridMatrix)->Unit(benchmark::kMillisecond);

// A Trelmark of 5 x 7 cells at 3 px/module in a 1280x960 frame, and the
// empty frame with Trelmark enabled besides the defaults.
void BM_DecodeTrelmark5x7Frame(benchmark::State &state) {
    static std::string err;
    static SymbolModules m;
    static GreyImage img = [] {
        if (!trelmark_symbol("kx4270 trelmark bench frame", 5, 7, 0, true, m, err))
            return GreyImage{};
        SymbolPlacement sp;
        sp.modules = &m;
        sp.moduleSize = 3;
        sp.angleDeg = 23;
        RenderOptions ro;
        ro.width = 1280;
        ro.height = 960;
        ro.blurSigma = 0.6;
        ro.noiseSigma = 3;
        ro.illumination = 0.2;
        return render_symbol(sp, ro, nullptr, &err);
    }();
    run_decodes(state, checked(state, img, err),
                {{decoderParam_enableAll, 0}, {decoderParam_TRMKenable, 1}});
}

void BM_DecodeEmptyFrameTrelmark(benchmark::State &state) {
    static GreyImage img = empty_frame();
    Settings settings = kDefault;
    settings.emplace_back(decoderParam_TRMKenable, 1);
    settings.emplace_back(decoderParam_GDMXenable, 1);
    run_decodes(state, img, settings);
}
BENCHMARK(BM_DecodeTrelmark5x7Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameTrelmark)->Unit(benchmark::kMillisecond);

// DotCode (40 columns) rendered as dots at 6 px pitch in a 1280x960 frame,
// and the empty frame searched with DotCode enabled (every first-sweep
// line in both polarities).
const Settings kWithDotCode = {{133, 1}};

void BM_DecodeDotCodeFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--cols=40"};
        return symbol_frame("DOTCODE", "KX4270 DotCode bench frame, forty columns", zo, 20, 0.5,
                            err, 6, true);
    }();
    run_decodes(state, checked(state, img, err), kWithDotCode);
}

void BM_DecodeEmptyFrameDotCode(benchmark::State &state) {
    static GreyImage img = empty_frame();
    run_decodes(state, img, kWithDotCode);
}

BENCHMARK(BM_DecodeDotCodeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameDotCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWarpedDataMatrix144Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWarpedDataMatrix96Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFrameHighDensity)->Unit(benchmark::kMillisecond);

// A GS1 DataBar Expanded Stacked of three rows (three segment pairs a row)
// at 3 px/module in a 1280x960 frame, read row by row by the region decoder.
void BM_DecodeDataBarExpandedStackedFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--cols=3"};
        zo.linearHeight = 34;
        return symbol_frame("DBAR_EXPSTK", "[01]98898765432106[3202]012345[15]991231[10]ABC123", zo,
                            8, 0.6, err);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

BENCHMARK(BM_DecodeDataBarExpandedStackedFrame)->Unit(benchmark::kMillisecond);

// An EAN-13 with a CC-B component above it at 3 px/module in a 1280x960
// frame: the linear component read first and the 2D component joined to it.
void BM_DecodeEan13CompositeFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        zo.extraArgs = {"--primary=331234567890", "--mode=2"};
        return symbol_frame("EANX_CC", "[10]ABC123[17]251231[21]SERIAL0042", zo, 8, 0.6, err);
    }();
    run_decodes(state, checked(state, img, err),
                {{decoderParam_COMPenableCCA, 1}, {decoderParam_COMPenableCCB, 1}});
}

BENCHMARK(BM_DecodeEan13CompositeFrame)->Unit(benchmark::kMillisecond);

// A GS1 DataBar Stacked Omnidirectional at 3 px/module and 30 degrees in a
// 1280x960 frame: both rows read by the region decoder.
void BM_DecodeDataBarStackedOmniFrame(benchmark::State &state) {
    static std::string err;
    static GreyImage img = [] {
        ZintOptions zo;
        return symbol_frame("DBAR_OMNSTK", "0950110153000", zo, 30, 0.6, err);
    }();
    run_decodes(state, checked(state, img, err), kDefault);
}

BENCHMARK(BM_DecodeDataBarStackedOmniFrame)->Unit(benchmark::kMillisecond);
