// Reed-Solomon timings: decodes of large blocks with many errors.
// Run: build/release/bench/kxbench --benchmark_filter=Matrix --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frame/context.h"
#include "frame/reedsolomon.h"

namespace {

DecoderContext *benchContext() {
    static std::unique_ptr<DecoderContext> ctx(new DecoderContext());
    return ctx.get();
}

// The all-zero block is a codeword of every field; errors spread over it.
template <typename Cell> std::vector<Cell> damagedZeroBlock(int n, int errors, int q) {
    std::vector<Cell> b(n, 0);
    for (int k = 0; k < errors; ++k)
        b[(k * 7919) % n] = static_cast<Cell>(1 + (k * 37) % (q - 1));
    return b;
}

// QR version 40 block: 153 codewords, 30 check codewords, 15 errors.
void MatrixRsQrBlock(benchmark::State &state) {
    DecoderContext *ctx = benchContext();
    const std::vector<uint8_t> rx = damagedZeroBlock<uint8_t>(153, 15, 256);
    std::vector<uint8_t> b(rx.size());
    for (auto _ : state) {
        std::memcpy(b.data(), rx.data(), rx.size());
        benchmark::DoNotOptimize(recace00(ctx, b.data(), 153, 30, nullptr, 0, 1, RS_FIELD_QR));
    }
}
BENCHMARK(MatrixRsQrBlock);

// Full-range Aztec with 12-bit codewords: 1437 codewords, 400 check, 200 errors.
void MatrixRsAztec12(benchmark::State &state) {
    DecoderContext *ctx = benchContext();
    const std::vector<uint16_t> rx = damagedZeroBlock<uint16_t>(1437, 200, 4096);
    std::vector<uint16_t> b(rx.size());
    for (auto _ : state) {
        std::memcpy(b.data(), rx.data(), rx.size() * 2);
        benchmark::DoNotOptimize(
            recace00(ctx, b.data(), 1437, 400, nullptr, 0, 1, RS_FIELD_AZTEC12));
    }
}
BENCHMARK(MatrixRsAztec12);

// PDF417 level 8: 928 codewords, 512 check codewords, 200 errors.
void MatrixRsPdf417(benchmark::State &state) {
    DecoderContext *ctx = benchContext();
    const std::vector<int32_t> rx = damagedZeroBlock<int32_t>(928, 200, 929);
    std::vector<int32_t> b(rx.size());
    for (auto _ : state) {
        std::memcpy(b.data(), rx.data(), rx.size() * 4);
        benchmark::DoNotOptimize(recbce00(ctx, b.data(), 928, 512, nullptr, 0, RS_FIELD_PDF417));
    }
}
BENCHMARK(MatrixRsPdf417);

} // namespace
