// The image encoder's JPEG: a 1280 x 960 frame compressed at the factory
// quality (100) and smoothing (30) with the property header's size of
// comment, as a picture sends it; a frame of a printed symbol and, the
// worst case, a frame of noise, whose stream outgrows the working frame
// buffer at quality 100 (the encoder refuses it; timed to the refusal) and
// fits at quality 90.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "IJP/ijp.h"

namespace {

std::vector<uint8_t> symbolFrame() {
    // Bars of a linear symbol on a light ground, with a soft edge.
    std::vector<uint8_t> f(size_t(1280) * 960, 200);
    for (int y = 300; y < 660; ++y)
        for (int x = 240; x < 1040; ++x)
            f[size_t(y) * 1280 + size_t(x)] = ((x * 7 / 9) / 6 % 3 == 0) ? 30 : 210;
    return f;
}

std::vector<uint8_t> noiseFrame() {
    std::mt19937 rng(1);
    std::vector<uint8_t> f(size_t(1280) * 960);
    for (uint8_t &v : f)
        v = uint8_t(rng());
    return f;
}

void compress(benchmark::State &state, const std::vector<uint8_t> &frame, int quality, bool fits) {
    // The working frame buffer the encoder borrows: the full sensor window.
    std::vector<uint8_t> out(frame.size());
    const std::string comment(1400, '#');
    uint32_t written = 0;
    for (auto _ : state) {
        bool ok = initJpegCompression(1280, 960, out.data(), uint32_t(out.size()), ijp_colourGrey,
                                      quality, 30) == 0 &&
                  startCompress() == 0 && writeMarkerComment(comment.c_str()) == 0 &&
                  compressJpeg(frame.data(), uint32_t(frame.size()), 1280, 960, &written,
                               ijp_colourGrey) == 0;
        if (ok != fits) {
            finishJpegCompression();
            state.SkipWithError(fits ? "compression failed" : "compression did not fail");
            break;
        }
        finishJpegCompression();
        benchmark::DoNotOptimize(written);
    }
    state.counters["bytes"] = double(written);
}

void BM_PictureJpegSymbolFrame(benchmark::State &state) {
    static const std::vector<uint8_t> frame = symbolFrame();
    compress(state, frame, 100, true);
}
BENCHMARK(BM_PictureJpegSymbolFrame)->Unit(benchmark::kMillisecond);

void BM_PictureJpegNoiseFrameRefused(benchmark::State &state) {
    static const std::vector<uint8_t> frame = noiseFrame();
    compress(state, frame, 100, false);
}
BENCHMARK(BM_PictureJpegNoiseFrameRefused)->Unit(benchmark::kMillisecond);

void BM_PictureJpegNoiseFrameQuality90(benchmark::State &state) {
    static const std::vector<uint8_t> frame = noiseFrame();
    compress(state, frame, 90, true);
}
BENCHMARK(BM_PictureJpegNoiseFrameQuality90)->Unit(benchmark::kMillisecond);

} // namespace
