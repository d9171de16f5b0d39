// Frequency transform: gradient spectrum of 128 x 128 windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/freq_transform.h"
#include "fakeclock.h"
#include "support/context.h"

namespace {

constexpr int N = 128;

std::vector<uint8_t> stripes(int period) {
    std::vector<uint8_t> w(N * N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            w[y * N + x] = (x % period) < period / 2 ? 40 : 210;
    return w;
}

} // namespace

TEST(FreqTransform, BlankWindowGivesAFlatZeroSpectrum) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> w(N * N, 123);
    const int32_t *s = nullptr;
    ASSERT_EQ(lctmgs00(ctx.get(), &s, w.data(), N), 0);
    ASSERT_EQ(s, ctx->matrix.freq.spectrum);
    for (int i = 0; i < N * N; ++i)
        ASSERT_EQ(s[i], 0) << i;
}

// Columns each uniform: all energy on the centre row, symmetric about the
// centre column (within the rounding of the short sine table), the
// fundamental of the gradient (period 4 for stripes of
// period 8) the strongest off-centre peak.
TEST(FreqTransform, VerticalStripesPutTheirEnergyOnTheCentreRow) {
    auto ctx = zeroedContext();
    const std::vector<uint8_t> w = stripes(8);
    const int32_t *s = nullptr;
    ASSERT_EQ(lctmgs00(ctx.get(), &s, w.data(), N), 0);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            if (y != N / 2) {
                ASSERT_EQ(s[y * N + x], 0) << x << "," << y;
            }
    const int32_t *row = s + (N / 2) * N;
    EXPECT_GT(row[N / 2], 0);
    for (int k = 1; k < N / 2; ++k)
        EXPECT_NEAR(row[N / 2 + k], row[N / 2 - k], 2 + row[N / 2 + k] / 20000) << k;
    int best = 1;
    for (int k = 1; k < N / 2; ++k)
        if (row[N / 2 + k] > row[N / 2 + best])
            best = k;
    EXPECT_EQ(best, 32);

    // Against a direct DFT of one gradient row: every row is the same, so the
    // centre row holds 128 times that row's amplitudes, frequency k at
    // column (k + 64) mod 128.
    const int32_t *g = ctx->matrix.freq.gradient + 5 * N;
    for (int k = 0; k < N; ++k) {
        double re = 0, im = 0;
        for (int x = 0; x < N; ++x) {
            re += g[x] * std::cos(2 * M_PI * k * x / N);
            im += g[x] * std::sin(2 * M_PI * k * x / N);
        }
        const double want = 128.0 * std::sqrt(re * re + im * im);
        EXPECT_NEAR(row[(k + N / 2) % N], want, 2 + want / 20000) << k;
    }

    // The same window turned by 90 degrees: the centre column instead.
    std::vector<uint8_t> t(N * N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            t[y * N + x] = w[x * N + y];
    ASSERT_EQ(lctmgs00(ctx.get(), &s, t.data(), N), 0);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            if (x != N / 2) {
                ASSERT_EQ(s[y * N + x], 0) << x << "," << y;
            }
    EXPECT_GT(s[(N / 2 + 32) * N + N / 2], 0);
}

TEST(FreqTransform, TimeCheckStopsAndLeavesTheReference) {
    auto ctx = zeroedContext();
    const std::vector<uint8_t> w = stripes(6);
    const int32_t sentinel = 0;
    const int32_t *s = &sentinel;
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(lctmgs00(ctx.get(), &s, w.data(), N), 999);
    EXPECT_EQ(s, &sentinel);
    ctx->settings.stopFlag = 0;

    // A deadline that passes inside the transform, after the gradient rows.
    ctx->active.activeTimeLimits = 1000;
    fakeclock_set(0);
    fakeclock_setAutoAdvance(1);
    ctx->time.searchDeadlineMs = 1u << 30;
    ASSERT_EQ(lctmgs00(ctx.get(), &s, w.data(), N), 0);
    const uint64_t reads = fakeclock_reads();
    ASSERT_GT(reads, 140u);
    for (uint32_t deadline : {130u, static_cast<uint32_t>(reads) - 2}) {
        s = &sentinel;
        fakeclock_set(0);
        ctx->time.searchDeadlineMs = deadline;
        EXPECT_EQ(lctmgs00(ctx.get(), &s, w.data(), N), 999) << deadline;
        EXPECT_EQ(s, &sentinel);
    }
    fakeclock_setAutoAdvance(0);
    ctx->active.activeTimeLimits = 0;
}

TEST(FreqTransform, RefusesOtherSizes) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> w(256 * 256, 0);
    const int32_t *s = nullptr;
    EXPECT_EQ(lctmgs00(ctx.get(), &s, w.data(), 64), -1);
    EXPECT_EQ(lctmgs00(ctx.get(), &s, w.data(), 256), -1);
    EXPECT_EQ(lctmgs00(ctx.get(), &s, nullptr, N), -1);
    EXPECT_EQ(s, nullptr);
}

// The locator's transform: a window asked for again gives the spectrum of
// that window, also after the
// spectrum buffer was used as scratch and after another window came between;
// a window differing in one pixel is transformed anew.
TEST(FreqTransform, RepeatedWindowGivesItsOwnSpectrum) {
    const std::vector<uint8_t> a = stripes(6);
    const std::vector<uint8_t> b = [] {
        std::vector<uint8_t> w = stripes(6);
        w[40 * N + 70] = 90;
        return w;
    }();
    auto spectrumOf = [](const std::vector<uint8_t> &w) {
        auto fresh = zeroedContext();
        const int32_t *s = nullptr;
        EXPECT_EQ(lctmgs00(fresh.get(), &s, w.data(), N), 0);
        return std::vector<int32_t>(s, s + N * N);
    };
    const std::vector<int32_t> wantA = spectrumOf(a), wantB = spectrumOf(b);
    ASSERT_NE(wantA, wantB);

    auto ctx = zeroedContext();
    const int32_t *s = nullptr;
    for (const auto *w : {&a, &a, &b, &b, &a}) {
        ASSERT_EQ(freq_spectrumReused(ctx.get(), &s, w->data(), N), 0);
        EXPECT_EQ(std::vector<int32_t>(s, s + N * N), w == &a ? wantA : wantB);
        // Other readers borrow the spectrum buffer as scratch.
        std::fill(ctx->matrix.freq.spectrum, ctx->matrix.freq.spectrum + N * N, 7);
    }
    // A stop asked for holds for a repeated window too.
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(freq_spectrumReused(ctx.get(), &s, a.data(), N), 999);
    ctx->settings.stopFlag = 0;
}
