// Postal codes: a 1280x960 frame holding an Intelligent Mail symbol, one
// holding 65 equal full bars (a postal-looking candidate that no decoder
// accepts, so that every retry of the reader runs), an empty frame, an
// empty frame under grey noise of sigma 15 and a frame of printed text,
// all with every postal code enabled; and the small bars crossed steeply:
// seven postal codes at 1.5 px a module turned 33 to 45 degrees off an
// axis and at 1.25 px on and off the axes, each in a 640x480 frame.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "clutter.h"
#include "kxd.h"
#include "modules.h"
#include "render.h"

namespace {

// The callback receives no user pointer, so the count lives here; it must be set to 0 before the
// decodes it is to cover.
int g_postalResults = 0;

// Registered as the result callback; the argument is ignored, so each call counts as one result
// whatever was reported.
void countPostal(int) {
    ++g_postalResults;
}

// With a null `m` the frame holds no symbol but keeps the same blur, noise and illumination, so
// its time compares directly with that of a symbol frame.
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

// A decoder handle with every postal code enabled, decoding `img`; 0 when
// the library is unavailable.
int postalHandle(const GreyImage &img) {
    // The caller runs KXD_Decode and KXD_Destroy itself. The handle is given the address of the
    // pixels, so `img` has to stay alive and unchanged until the decode is over.
    const int h = KXD_Create();
    if (h != 1)
        return 0;
    for (int id : {153, 154, 155, 156, 157, 158, 159, 160, 164})
        KXD_SetInt(h, id, 1);
    KXD_SetCB(h, decoderParam_resultCallback, countPostal);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    return h;
}

// Decodes `img` with one handle for all iterations, so only KXD_Decode is timed. The early returns
// come before a handle is accepted and leave nothing to destroy.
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
    // The rows are packed without padding, so the step from one line to the next equals the width.
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_postalResults = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KXD_Decode(h));
    // The total is divided by the iterations: 200 results in 200 decodes give 1, and a frame that
    // yields nothing gives 0.
    state.counters["results_per_decode"] = benchmark::Counter(
        static_cast<double>(g_postalResults) / static_cast<double>(state.iterations()));
    KXD_Destroy(h);
}

// Changes a copy and leaves `m` alone. The three heights need a symbol of three rows, ascender,
// tracker and descender, drawn in the ratio 3:2:3.
SymbolModules fourState(const SymbolModules &m) {
    SymbolModules s = m;
    s.rowHeights = {3.0, 2.0, 3.0};
    return s;
}

void BM_DecodeIntelligentMailFrame(benchmark::State &state) {
    // Both statics are built on the first call and reused when the library calls the function
    // again with another iteration count. `m` has to come first, since the frame is rendered from
    // it.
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
        // Dark columns 0, 2, ..., 128 make 65 bars, the bar count of an Intelligent Mail symbol,
        // with one light column between neighbours.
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

void BM_DecodeNoisyEmptyFramePostal(benchmark::State &state) {
    // The fixed seed repeats the same noise in each run, which keeps timings comparable. Blur and
    // illumination stay at the defaults of RenderOptions, unlike in postalFrame.
    static GreyImage img = [] {
        RenderOptions ro;
        ro.width = 1280;
        ro.height = 960;
        ro.noiseSigma = 15;
        ro.seed = 24;
        return render_symbols({}, ro);
    }();
    runPostal(state, img);
}

// The scene holds text and no postal symbol, so a results_per_decode above 0 here means that text
// was read as a code.
void BM_DecodeTextFramePostal(benchmark::State &state) {
    static GreyImage img = [] {
        ClutterScene scene;
        scene.kind = ClutterKind::Text;
        scene.width = 1280;
        scene.height = 960;
        return clutter_render(scene);
    }();
    runPostal(state, img);
}

// The frames of the steep small-bar table: every symbol at each size and
// angle, decoded once per iteration; reads counts the frames read.
void BM_DecodePostalSteepFrames(benchmark::State &state) {
    static std::vector<SymbolModules> symbols = [] {
        const std::pair<const char *, const char *> codes[] = {
            {"POSTNET", "12345"},         {"POSTNET", "12345678901"},
            {"PLANET", "1234567890123"},  {"USPS_IMAIL", "01234567094987654321"},
            {"AUSPOST", "12345678ABCDE"}, {"RM4SCC", "SN34RD1A"},
            {"KIX", "1231FZ13XHS"},       {"JAPANPOST", "15400233-16-4-205"},
        };
        std::vector<SymbolModules> v;
        for (const auto &[type, data] : codes) {
            SymbolModules z;
            std::string err;
            // One symbol that cannot be made empties the whole list; no frames follow from it and
            // the benchmark is skipped, rather than timed on a smaller set.
            if (!modules_from_zint(type, data, z, err))
                return std::vector<SymbolModules>{};
            // Both layouts come out 8 high in total, 3 + 2 + 3 or 4 + 4; a symbol with another
            // number of rows keeps the heights it came with.
            if (z.rows == 3)
                z.rowHeights = {3.0, 2.0, 3.0};
            else if (z.rows == 2)
                z.rowHeights = {4.0, 4.0};
            v.push_back(z);
        }
        return v;
    }();
    static std::vector<GreyImage> frames = [] {
        std::vector<GreyImage> f;
        // Pairs of module size and angle. The angles 127, 218 and 312 lie 37, 38 and 42 degrees
        // past an axis, so the steep crossing is tried in all four quadrants.
        const std::pair<double, double> shots[] = {{1.5, 33},  {1.5, 39},  {1.5, 45},
                                                   {1.5, 127}, {1.5, 218}, {1.5, 312},
                                                   {1.25, 0},  {1.25, 90}, {1.25, 10}};
        // Eight symbols with nine shots each give 72 frames, grouped by symbol: frame 20 is symbol
        // 2 (PLANET) with shot 2 (1.5 pixels, 45 degrees).
        for (const SymbolModules &m : symbols)
            for (const auto &[module, angle] : shots) {
                SymbolPlacement p;
                p.modules = &m;
                p.moduleSize = module;
                p.angleDeg = angle;
                RenderOptions o;
                o.width = 640;
                o.height = 480;
                o.blurSigma = 0.5;
                o.noiseSigma = 3;
                f.push_back(render_symbols({p}, o));
            }
        return f;
    }();
    if (frames.empty()) {
        state.SkipWithError("cannot render the frames");
        return;
    }
    int64_t reads = 0, decodes = 0;
    for (auto _ : state) {
        for (const GreyImage &img : frames) {
            // Each frame gets its own handle, so the measured time includes creating, setting up
            // and destroying it as well as the decode.
            const int h = postalHandle(img);
            if (h == 0) {
                state.SkipWithError("decoder library unavailable");
                return;
            }
            // Cleared for each frame, so that the test below tells whether this frame was read;
            // several results from one frame still count as one read.
            g_postalResults = 0;
            benchmark::DoNotOptimize(KXD_Decode(h));
            reads += g_postalResults > 0 ? 1 : 0;
            ++decodes;
            KXD_Destroy(h);
        }
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    // Scales the total to one pass over the frames: 210 reads in 216 decodes of 72 frames give 70.
    // The loop has decoded at least one frame by now, so the divisor is not 0.
    state.counters["reads"] = static_cast<double>(reads) * static_cast<double>(frames.size()) /
                              static_cast<double>(decodes);
}

} // namespace

BENCHMARK(BM_DecodeIntelligentMailFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePostalLookingFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmptyFramePostal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoisyEmptyFramePostal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTextFramePostal)->Unit(benchmark::kMillisecond);
// One iteration is a pass over all the frames, so the time shown is for 72 decodes and not for
// one.
BENCHMARK(BM_DecodePostalSteepFrames)->Unit(benchmark::kMillisecond);
