// The image encoder's JPEG: a 1280 x 960 frame compressed at the factory
// quality (100) and smoothing (30) with the property header's size of
// comment, as a picture sends it; a frame of a printed symbol and, the
// worst case, a frame of noise.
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

void compress(benchmark::State &state, const std::vector<uint8_t> &frame) {
    // The working frame buffer the encoder borrows: the full sensor window.
    std::vector<uint8_t> out(frame.size());
    const std::string comment(1400, '#');
    uint32_t written = 0;
    for (auto _ : state) {
        if (initJpegCompression(1280, 960, out.data(), uint32_t(out.size()), ijp_colourGrey, 100,
                                30) != 0 ||
            startCompress() != 0 || writeMarkerComment(comment.c_str()) != 0 ||
            compressJpeg(frame.data(), uint32_t(frame.size()), 1280, 960, &written,
                         ijp_colourGrey) != 0) {
            finishJpegCompression();
            state.SkipWithError("compression failed");
            break;
        }
        finishJpegCompression();
        benchmark::DoNotOptimize(written);
    }
    state.counters["bytes"] = double(written);
}

void BM_PictureJpegSymbolFrame(benchmark::State &state) {
    static const std::vector<uint8_t> frame = symbolFrame();
    compress(state, frame);
}
BENCHMARK(BM_PictureJpegSymbolFrame)->Unit(benchmark::kMillisecond);

void BM_PictureJpegNoiseFrame(benchmark::State &state) {
    static const std::vector<uint8_t> frame = noiseFrame();
    compress(state, frame);
}
BENCHMARK(BM_PictureJpegNoiseFrame)->Unit(benchmark::kMillisecond);

} // namespace
