// Cost of the linear engine's per-line work: element extraction of one
// profile (level and derivative methods), the engine's sampler on an image
// line, and the vote of one line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frame/context.h"
#include "linear/engine.h"

namespace {

// The memset comes before the assignments because it would wipe them; fields not set here start at
// zero.
std::unique_ptr<DecoderContext> linearContext() {
    auto ctx = std::make_unique<DecoderContext>();
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ctx->linear.samplingStep = 1;
    ctx->linear.moduleEstimate = 30;
    ctx->linear.minProfileContrast = 20;
    ctx->linear.locatorId = LinCode128;
    return ctx;
}

// A 1200-sample profile of bars and spaces of 3 to 12 samples with blur.
void fillProfile(DecoderContext *ctx) {
    ScanProfile &p = ctx->linear.profile;
    int32_t level = 220, run = 0, width = 3;
    for (int i = 0; i < 1200; ++i) {
        // run returns to 0 on the sample that opens a new level, so later runs hold width + 1
        // samples: the first covers 0 to 2, then i = 3 sets width to 3 + 21 % 10 = 4 and the dark
        // run covers 3 to 7.
        if (run++ == width) {
            run = 0;
            level = level == 220 ? 35 : 220;
            width = 3 + (i * 7) % 10;
        }
        p.samples[i] = level;
    }
    // The blur works in place, so the left neighbour is already smoothed and edges trail to the
    // right: samples 2 to 4 go from 220, 35, 35 to 173, 69, 43. The two end samples keep their
    // level.
    for (int i = 1; i < 1199; ++i)
        p.samples[i] = (p.samples[i - 1] + 2 * p.samples[i] + p.samples[i + 1]) / 4;
    p.count = 1200;
}

void BM_ExtractElements(benchmark::State &state) {
    auto ctx = linearContext();
    fillProfile(ctx.get());
    std::vector<int32_t> copy(ctx->linear.profile.samples, ctx->linear.profile.samples + 1200);
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    for (auto _ : state) {
        // Set again in each iteration so that every extraction starts from the same values.
        ctx->linear.profile.first = 0;
        s.thresholdWindow = 120;
        s.charPeriod = 6;
        benchmark::DoNotOptimize(
            extractElements(ctx.get(), 0, ctx->linear.profile.samples, 1200, 1, 1, state.range(0)));
    }
    state.SetLabel(state.range(0) ? "level and derivative" : "level");
}
BENCHMARK(BM_ExtractElements)->Arg(0)->Arg(1);

void BM_SamplerOnImageLine(benchmark::State &state) {
    auto ctx = linearContext();
    constexpr int kW = 1280, kH = 64;
    std::vector<uint8_t> img(kW * kH, 210);
    // The 4-pixel stripes change phase every 13 columns, which cuts some short: column 116 is dark
    // (29 + 0 is odd), column 117 light (29 + 1 is even).
    for (int y = 0; y < kH; ++y)
        for (int x = 100; x < 1100; ++x)
            if ((x / 4 + (x / 13) % 2) % 2)
                img[y * kW + x] = 40;
    ImageDesc &im = ctx->settings.image;
    im.pixels = img.data();
    im.width = kW;
    im.height = kH;
    im.lineDelta = kW;
    ctx->linear.locatorId = 18; // region sampler: no start search
    for (auto _ : state) {
        ctx->linear.profile.first = 6;
        benchmark::DoNotOptimize(sml1dc00(ctx.get(), 90, 30, 1110, 35, 2, 1, 1, 1));
    }
}
BENCHMARK(BM_SamplerOnImageLine);

void BM_VoteOneLine(benchmark::State &state) {
    auto ctx = linearContext();
    LinearState &lin = ctx->linear;
    for (int i = 0; i < 40; ++i) {
        lin.lineCharValues[0][i] = i % 7;
        lin.lineCharQualities[0][i] = 90;
    }
    // The reported time covers one reset and 17 votes on the same characters, not a single line.
    for (auto _ : state) {
        cd1iiv00(ctx.get());
        for (int line = 0; line < 17; ++line) {
            lin.lineCharCount[0] = 40;
            cd1snc00(ctx.get(), 40);
            cd1clv00(ctx.get(), 0, 1);
        }
        benchmark::DoNotOptimize(lin.vote.positions[0].bestQuality);
    }
    state.SetLabel("reset and 17 lines of 40 characters");
}
BENCHMARK(BM_VoteOneLine);

} // namespace
