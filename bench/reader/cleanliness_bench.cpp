// The cleanliness test's spot analysis of one 640 x 960 field (the left
// half of the frame) at the factory margins and defect settings: an even
// field, one with four dark squares, and the worst cases, a field of dark
// stripes 8 pixels wide every 16 (an edge pair every 16 columns on every
// line, each crossing matched against the spots followed down the field)
// and one of noise (the search ends at 64 candidates).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Norvane/focus/focus.h"

namespace {

constexpr uint32_t width = 640, height = 960;

std::vector<uint8_t> field(uint8_t grey) {
    return std::vector<uint8_t>(size_t(width) * height, grey);
}

void analyse(benchmark::State &state, const std::vector<uint8_t> &pixels) {
    focus_testReset(); // the factory settings
    SpotResults spots{};
    for (auto _ : state) {
        focus_analyzeCleanliness(pixels.data(), width, height, 0, &spots);
        benchmark::DoNotOptimize(spots);
    }
    state.counters["spots"] = spots.count;
}

void BM_CleanlinessEvenField(benchmark::State &state) {
    static const std::vector<uint8_t> f = field(160);
    analyse(state, f);
}
BENCHMARK(BM_CleanlinessEvenField)->Unit(benchmark::kMillisecond);

void BM_CleanlinessFourSquares(benchmark::State &state) {
    static const std::vector<uint8_t> f = [] {
        std::vector<uint8_t> v = field(160);
        for (auto [x, y] : {std::pair{100, 100}, {300, 200}, {500, 600}, {200, 800}})
            for (int r = y; r < y + 8; ++r)
                for (int c = x; c < x + 8; ++c)
                    v[size_t(r) * width + size_t(c)] = 60;
        return v;
    }();
    analyse(state, f);
}
BENCHMARK(BM_CleanlinessFourSquares)->Unit(benchmark::kMillisecond);

void BM_CleanlinessStripes(benchmark::State &state) {
    static const std::vector<uint8_t> f = [] {
        std::vector<uint8_t> v = field(160);
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < width; ++c)
                if (c % 16 < 8)
                    v[size_t(r) * width + c] = 60;
        return v;
    }();
    analyse(state, f);
}
BENCHMARK(BM_CleanlinessStripes)->Unit(benchmark::kMillisecond);

void BM_CleanlinessNoise(benchmark::State &state) {
    static const std::vector<uint8_t> f = [] {
        std::mt19937 rng(7);
        std::vector<uint8_t> v(size_t(width) * height);
        for (uint8_t &p : v)
            p = uint8_t(rng());
        return v;
    }();
    analyse(state, f);
}
BENCHMARK(BM_CleanlinessNoise)->Unit(benchmark::kMillisecond);

} // namespace
