// Cost of the toolbox routines that run on whole images or on every candidate:
// image filters and decimation on a 1280 x 960 frame, edge probes and profile
// sampling.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "frame/filters.h"
#include "frame/frame_hooks.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "linear/profile.h"

namespace {

// Frame size shared by the generator and the benchmarks below; rows are stored without padding, so
// kW also serves as the line delta.
constexpr int kW = 1280, kH = 960;

// Draws tiles 7 pixels wide and 9 high at 200 or 40 and adds noise of 0 to 15. The highest value
// is 215, so the cast to a byte cannot wrap, and the fixed seed gives the same frame on every
// call.
std::vector<uint8_t> frame() {
    std::vector<uint8_t> img(static_cast<size_t>(kW) * kH);
    std::mt19937 gen(3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img[static_cast<size_t>(y) * kW + x] =
                static_cast<uint8_t>(((x / 7 + y / 9) % 2 ? 200 : 40) + gen() % 16);
    return img;
}

// The context keeps a bare pointer into img, so the vector must outlive it and must not be
// resized.
std::unique_ptr<DecoderContext> context(std::vector<uint8_t> &img) {
    auto ctx = std::make_unique<DecoderContext>();
    // Clears every setting and work field at once. The image description has to follow, or this
    // would wipe it.
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ImageDesc &im = ctx->settings.image;
    im.pixels = img.data();
    im.width = kW;
    im.height = kH;
    im.lineDelta = kW;
    toolbox_beginDecode(ctx.get());
    // The time checks read the library clock; naming it here also links it.
    ctx->time.progressDueMs = 0;
    benchmark::DoNotOptimize(rtc_now_ms());
    return ctx;
}

void BM_SmoothFrame(benchmark::State &state) {
    const auto src = frame();
    // The filter works on this buffer and nothing restores it, so each round starts from what the
    // round before left.
    auto img = src;
    for (auto _ : state) {
        perclp00(img.data(), kW, kH, kW, static_cast<int32_t>(state.range(0)));
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_SmoothFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SharpenFrame(benchmark::State &state) {
    auto img = frame();
    for (auto _ : state) {
        perchp00(img.data(), kW, kH, kW);
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_SharpenFrame)->Unit(benchmark::kMillisecond);

void BM_MinFilterFrame(benchmark::State &state) {
    auto img = frame();
    uint8_t rows[kMinMaxRowBufferBytes];
    for (auto _ : state) {
        percmp00(img.data(), rows, kW, kH, kW, 2);
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_MinFilterFrame)->Unit(benchmark::kMillisecond);

void BM_BinomialHalfSize(benchmark::State &state) {
    auto img = frame();
    auto ctx = context(img);
    for (auto _ : state)
        benchmark::DoNotOptimize(percdg00(ctx.get()));
}
BENCHMARK(BM_BinomialHalfSize)->Unit(benchmark::kMillisecond);

void BM_BandProbe(benchmark::State &state) {
    auto img = frame();
    auto ctx = context(img);
    EdgeProbe p{};
    lctd2pb0(&p, 724, 724, 300, 1, 2, 20);
    // Set after lctd2pb0 has filled in the probe, so that the setup cannot replace the width under
    // test.
    p.halfWidth = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // The probe is passed by non-const pointer; resetting the start gives every round the same
        // path.
        p.startX = 400 * 1024;
        p.startY = 300 * 1024;
        benchmark::DoNotOptimize(poeeEg01(ctx.get(), &p, 0, 1));
    }
}
BENCHMARK(BM_BandProbe)->Arg(0)->Arg(3);

void BM_ProfileSampling(benchmark::State &state) {
    auto img = frame();
    auto ctx = context(img);
    // The context was zeroed, so the step would otherwise be 0.
    ctx->linear.samplingStep = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            sml1sa02(ctx.get(), 100, 200, 1100, 700, static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_ProfileSampling)->Arg(1)->Arg(2);

} // namespace
