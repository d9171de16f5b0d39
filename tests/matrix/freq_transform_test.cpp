// Frequency transform: gradient spectrum of 128 x 128 windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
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

namespace {

// The transform as the plain textbook loops: each row, then each column,
// one complex value at a time, in single precision with the same sine table
// and twiddle recurrence. The library's transform must give the very same
// floats (it may order independent work as it likes, never the arithmetic
// of one value).
void plainTransform(float *data, int stride, int sineBase) {
    static const float sine[15] = {0.0f,      1.0f,      0.707107f, 0.382683f, 0.19509f,
                                   0.098017f, 0.049068f, 0.024541f, 1.0f,      0.707107f,
                                   0.382683f, 0.19509f,  0.098017f, 0.049068f, 0.024541f};
    for (int i = 0, j = 0; i < N; ++i) {
        if (j > i) {
            std::swap(data[2 * i * stride], data[2 * j * stride]);
            std::swap(data[2 * i * stride + 1], data[2 * j * stride + 1]);
        }
        int bit = N >> 1;
        while (bit >= 1 && (j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    for (int k = 0, half = 1; half < N; ++k, half <<= 1) {
        const float sinTheta = k == 0 ? 0.0f : sine[sineBase + k];
        const float sinHalf = sine[sineBase + k + 1];
        const float wpr = -2.0f * sinHalf * sinHalf, wpi = sinTheta;
        float wr = 1.0f, wi = 0.0f;
        for (int m = 0; m < half; ++m) {
            for (int i = m; i < N; i += 2 * half) {
                float *a = data + 2 * i * stride, *b = data + 2 * (i + half) * stride;
                const float tr = wr * b[0] - wi * b[1];
                const float ti = wr * b[1] + wi * b[0];
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
            const float wt = wr;
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + wt * wpi);
        }
    }
}

} // namespace

// Random, striped and single-dot windows: the complex buffer holds, bit for
// bit, the plain loops' transform of the gradient image, and the spectrum
// their rounded amplitudes with the quadrants swapped.
TEST(FreqTransform, SameFloatsAsThePlainRowAndColumnLoops) {
    std::srand(11);
    std::vector<std::vector<uint8_t>> windows;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> w(N * N);
        for (uint8_t &p : w)
            p = static_cast<uint8_t>(std::rand() % 256);
        windows.push_back(w);
    }
    windows.push_back(stripes(6));
    std::vector<uint8_t> dot(N * N, 30);
    dot[37 * N + 91] = 250;
    windows.push_back(dot);
    auto ctx = zeroedContext();
    for (const auto &w : windows) {
        const int32_t *s = nullptr;
        ASSERT_EQ(lctmgs00(ctx.get(), &s, w.data(), N), 0);
        const int32_t *g = ctx->matrix.freq.gradient;
        std::vector<float> want(2 * N * N);
        for (int i = 0; i < N * N; ++i)
            want[2 * i] = static_cast<float>(g[i]);
        for (int r = 0; r < N; ++r)
            plainTransform(want.data() + 2 * r * N, 1, 0);
        for (int c = 0; c < N; ++c)
            plainTransform(want.data() + 2 * c, N, 7);
        const float *got = ctx->matrix.freq.complexBuf;
        for (int i = 0; i < 2 * N * N; ++i)
            ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                << "value " << i / 2 << (i % 2 ? " im " : " re ") << got[i] << " " << want[i];
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const int from = ((y + N / 2) % N) * N + (x + N / 2) % N;
                const double re = want[2 * from], im = want[2 * from + 1];
                ASSERT_EQ(s[y * N + x], static_cast<int32_t>(std::sqrt(re * re + im * im) + 0.5))
                    << x << "," << y;
            }
    }
}
