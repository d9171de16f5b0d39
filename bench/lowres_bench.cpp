// Cost of the low-resolution readers on one 1,000-sample scan line with all
// seven readers enabled: a Code 39, a Code 128, a Code 93 and an EAN-13 at
// 1.5 samples a module, and a line of texture without a symbol.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "databar/databar_api.h"
#include "frame/context.h"
#include "modules.h"
#include "profile.h"

namespace {

std::unique_ptr<DecoderContext> lowResContext() {
    auto ctx = std::make_unique<DecoderContext>();
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ctx->active.activeSymbologyMask = SYM_GROUP_LINEAR;
    ctx->active.activeSymbologyMaskEx = SYMX_MSI;
    std::memset(ctx->settings.percentages, 50, sizeof ctx->settings.percentages);
    return ctx;
}

void run(benchmark::State &state, std::vector<int32_t> line, bool expectRead) {
    auto ctx = lowResContext();
    const int32_t n = static_cast<int32_t>(line.size());
    line.push_back(0);
    LowResScanParams &p = ctx->lowRes.params;
    for (auto _ : state) {
        p.notDecoded = 1;
        iilwes00(ctx.get(), &p, line.data(), n);
        benchmark::DoNotOptimize(lwrsdc00(ctx.get(), &p));
    }
    if ((p.notDecoded == 0) != expectRead)
        state.SkipWithError(expectRead ? "the symbol was not read" : "texture was read");
}

// A zint symbol centred on 1,000 samples at 1.5 samples a module.
void runSymbol(benchmark::State &state, const char *type, const char *data) {
    SymbolModules m;
    std::string err;
    if (!modules_from_zint(type, data, m, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    ProfileOptions o;
    o.samplesPerModule = 1.5;
    o.blurSigma = 0.6;
    o.phase = 0.3;
    o.quietZone = (1000 / 1.5 - m.cols) / 2;
    run(state, synth_profile(m, o), true);
}

void BM_LowResCode39Line(benchmark::State &state) {
    runSymbol(state, "CODE39", "LOW-RESOLUTION-39");
}
BENCHMARK(BM_LowResCode39Line)->Unit(benchmark::kMillisecond);

// Code 128 of 20 characters, read by the first reader.
void BM_LowResCode128Line(benchmark::State &state) {
    runSymbol(state, "CODE128B", "Low-Res Code128 2026");
}
BENCHMARK(BM_LowResCode128Line)->Unit(benchmark::kMillisecond);

// Code 93 of 20 characters, read by the second reader.
void BM_LowResCode93Line(benchmark::State &state) {
    runSymbol(state, "CODE93", "LOW-RES CODE93 -2026");
}
BENCHMARK(BM_LowResCode93Line)->Unit(benchmark::kMillisecond);

// EAN-13, read by the last reader after the six others found nothing.
void BM_LowResEan13Line(benchmark::State &state) {
    runSymbol(state, "EANX", "590123412345");
}
BENCHMARK(BM_LowResEan13Line)->Unit(benchmark::kMillisecond);

void BM_LowResTextureLine(benchmark::State &state) {
    std::vector<int32_t> line;
    for (int i = 0; i < 1000; ++i)
        line.push_back(static_cast<int32_t>(
            std::lround(140 + 45 * std::sin(0.045 * i) + 25 * std::sin(0.31 * i + 1))));
    run(state, line, false);
}
BENCHMARK(BM_LowResTextureLine)->Unit(benchmark::kMillisecond);

} // namespace
