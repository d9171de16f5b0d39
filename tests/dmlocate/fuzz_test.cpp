// Random candidates for the Data Matrix locator on rendered symbols, on
// noise and on flat images (ends anywhere, off the image too, any module
// size, polarity and contrast), and random inputs to the counting and
// fitting steps: nothing may crash or read out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "datamatrix/dm_locate.h"
#include "datamatrix/locator_api.h"
#include "dmlocate_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace {

void fuzzImage(const GreyImage &img, uint32_t seed, int rounds) {
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    ASSERT_EQ(KXD_Create(), 1);
    KXD_SetCB(1, decoderParam_resultCallback, [](int) {});
    KXD_SetCB(1, decoderParam_statusCallback, [](int) {});
    KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, decoderParam_imageWidth, img.width);
    KXD_SetInt(1, decoderParam_imageHeight, img.height);
    KXD_SetInt(1, decoderParam_imageLineDelta, img.width);
    DecoderContext *ctx = kxd_context();
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int r = 0; r < rounds; ++r) {
        ctx->settings.searchOptions = static_cast<uint32_t>(pick(0, 3)) |
                                      (pick(0, 1) ? 0x100u : 0u) | (pick(0, 1) ? 0x400u : 0u);
        ctx->settings.enhanceOptions = pick(0, 1) ? 0x2000u : 0u;
        ctx->settings.mirrorOptions = static_cast<uint32_t>(pick(0, 1));
        kxd_freezeSettings(ctx);
        ctx->linear.moduleEstimate = pick(0, 30);
        ctx->linear.moduleTenths = pick(0, 1) ? 50 : pick(0, 400);
        ctx->linear.polarity = pick(0, 1) ? 1 : -1;
        ctx->toolbox.refEdgeStrength = pick(0, 80);
        ctx->toolbox.refEdgeLevel = pick(0, 255);
        BarPairBorder b{};
        const int w = img.width, h = img.height;
        b.a = FixPoint{pick(-40, w + 40) * 1024 + pick(0, 1023), pick(-40, h + 40) * 1024};
        if (pick(0, 1)) {
            b.b = FixPoint{pick(-40, w + 40) * 1024, pick(-40, h + 40) * 1024 + pick(0, 1023)};
        } else {
            // A short or long segment from A in some direction.
            const int len = pick(0, 3) == 0 ? pick(0, 3000) : pick(5, 200);
            const double ang = pick(0, 359) * 3.14159265 / 180;
            b.b = FixPoint{b.a.x + static_cast<int32_t>(len * 1024 * std::cos(ang)),
                           b.a.y + static_cast<int32_t>(len * 1024 * std::sin(ang))};
        }
        b.moduleWidth = ctx->linear.moduleEstimate;
        const int32_t rc = lctddf00(ctx, &b);
        EXPECT_TRUE(rc == 0 || rc == -1 || rc == -6 || rc == 999) << rc;
    }
    kxd_resetLibraryForTests();
}

TEST(DmFuzz, RandomCandidatesOnImages) {
    dmtest::Shot s;
    s.zint = {"--vers=8"};
    s.text = dmtest::digits(60, 3);
    s.module = 4;
    s.angle = 25;
    s.noise = 6;
    std::array<double, 8> truth{};
    const GreyImage symbol = dmtest::render(s, &truth);
    ASSERT_GT(symbol.width, 0);
    fuzzImage(symbol, 1, 300);

    GreyImage noise;
    noise.width = 97;
    noise.height = 61;
    std::mt19937 rng(5);
    for (int k = 0; k < noise.width * noise.height; ++k)
        noise.pixels.push_back(static_cast<uint8_t>(rng() & 0xFF));
    fuzzImage(noise, 2, 300);

    GreyImage flat;
    flat.width = 40;
    flat.height = 30;
    flat.pixels.assign(40 * 30, 128);
    fuzzImage(flat, 3, 100);
}

// Data Matrix rectangles (rows, columns), from the symbology's size table.
bool standardRectangle(int32_t rows, int32_t columns) {
    static const int32_t sizes[][2] = {{8, 18}, {8, 32}, {12, 26}, {12, 36}, {16, 36}, {16, 48}};
    for (const auto &r : sizes)
        if (rows == r[0] && columns == r[1])
            return true;
    return false;
}

// Random widths (some zero or negative) and counts: the timing and fitting
// steps stay inside their buffers, and what they return keeps to its range
// and to the widths it came from.
TEST(DmFuzz, RandomWidthsAndCounts) {
    std::mt19937 rng(9);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<int32_t> w(kSlotMaxEdges);
    int fitted = 0;
    for (int r = 0; r < 2000; ++r) {
        const int k = pick(0, kSlotMaxEdges - 1);
        for (int i = 0; i < k; ++i)
            w[static_cast<size_t>(i)] = pick(0, 3) == 0 ? pick(-5, 5) : pick(1, 400);
        // The pairs the period steps look at (at most kSlotMaxEdges - 1
        // widths), and whether every width is positive.
        const int used = std::min(k, kSlotMaxEdges - 1);
        bool positive = true;
        int32_t minW = INT32_MAX, maxW = INT32_MIN, minPair = INT32_MAX, maxPair = INT32_MIN;
        for (int i = 0; i < used; ++i) {
            positive = positive && w[size_t(i)] > 0;
            minW = std::min(minW, w[size_t(i)]);
            maxW = std::max(maxW, w[size_t(i)]);
        }
        for (int i = 0; i + 1 < used; i += 2) {
            minPair = std::min(minPair, w[size_t(i)] + w[size_t(i) + 1]);
            maxPair = std::max(maxPair, w[size_t(i)] + w[size_t(i) + 1]);
        }
        SCOPED_TRACE(testing::Message() << "round " << r << ", " << k << " widths");

        int32_t irregular = -1;
        const int32_t period = dmTimingPeriod(w.data(), k, &irregular);
        EXPECT_TRUE(irregular == 0 || irregular == 1);
        if (k < 2) {
            EXPECT_EQ(period, 0);
        } else if (positive) {
            // A median of pair sums, or of pairs with a split one merged.
            EXPECT_GE(period, minPair);
            EXPECT_LE(period, 2 * maxPair);
        }
        if (used / 2 < 7) {
            EXPECT_EQ(irregular, 0);
        }

        int32_t e = -1, h = -1;
        const int32_t count = dmTimingCount(w.data(), k, pick(-10, 3000), &e, &h);
        if (k <= 4) {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(e, 0);
            EXPECT_EQ(h, 0);
        } else if (positive) {
            EXPECT_NE(count, -1);
            EXPECT_GE(e, minW);
            EXPECT_LE(e, maxW);
            EXPECT_GE(h, minW);
            EXPECT_LE(h, maxW);
        }

        int32_t tenths = -1;
        const int32_t length = pick(0, 3000);
        const int32_t side = dmFallbackSide(w.data(), k, length, &tenths);
        if (used < 2) {
            EXPECT_EQ(side, 0);
            EXPECT_EQ(tenths, 0);
        } else if (positive) {
            // Whole periods (twice the module) nearest the length in tenths.
            const int32_t period2 = 2 * tenths;
            EXPECT_GE(period2 + 1, minPair);
            EXPECT_LE(period2, maxPair);
            if (tenths > 0) {
                // The period is twice the module, or one more (odd periods).
                EXPECT_TRUE(side % period2 == 0 || side % (period2 + 1) == 0) << side;
                EXPECT_LE(std::abs(side - 10 * length), tenths + 1) << side << " " << length;
            }
        }

        DmCountFit f{};
        for (int i = 0; i < 2; ++i) {
            f.count[i] = pick(-2, 200);
            f.period[i] = pick(0, 500);
        }
        for (int i = 0; i < 4; ++i) {
            f.inset[i] = pick(0, 200);
            f.length[i] = pick(0, 2000);
        }
        // Now and then counts of a real size, so that fits are reached.
        if (r % 4 == 0) {
            const int32_t sizes[][2] = {{24, 24}, {26, 25}, {18, 8}, {36, 12}, {48, 16}, {33, 33}};
            const auto &sz = sizes[pick(0, 5)];
            f.count[0] = sz[0];
            f.count[1] = sz[1];
            f.period[0] = f.period[1] = 40;
            for (int i = 0; i < 4; ++i)
                f.length[i] = 2 * sz[i % 2];
        }
        const bool mirror = pick(0, 1) != 0, extension = pick(0, 1) != 0;
        const bool countsPositive = f.count[0] > 0 && f.count[1] > 0;
        const int32_t fit = dmFitCounts(&f, mirror, extension, nullptr, nullptr);
        EXPECT_TRUE(fit == 0 || (fit >= -7 && fit <= -2)) << fit;
        if (!countsPositive) {
            EXPECT_EQ(fit, -2);
        }
        if (fit == 0) {
            ++fitted;
            const int32_t columns = f.count[0], rows = f.count[1];
            if (columns == rows) {
                EXPECT_GE(columns, 10);
                EXPECT_LE(columns, 144);
            } else if (!extension) {
                EXPECT_TRUE(standardRectangle(rows, columns) ||
                            (mirror && standardRectangle(columns, rows)))
                    << rows << " x " << columns;
            }
        }
    }
    EXPECT_GT(fitted, 0);
}

} // namespace
