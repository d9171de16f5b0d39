// Random candidates for the Data Matrix locator on rendered symbols, on
// noise and on flat images (ends anywhere, off the image too, any module
// size, polarity and contrast), and random inputs to the counting and
// fitting steps: nothing may crash or read out of bounds.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(DmFuzz, RandomWidthsAndCounts) {
    std::mt19937 rng(9);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<int32_t> w(kSlotMaxEdges);
    for (int r = 0; r < 2000; ++r) {
        const int k = pick(0, kSlotMaxEdges - 1);
        for (int i = 0; i < k; ++i)
            w[static_cast<size_t>(i)] = pick(0, 3) == 0 ? pick(-5, 5) : pick(1, 400);
        int32_t e = 0, h = 0, irregular = 0;
        dmTimingPeriod(w.data(), k, &irregular);
        dmTimingCount(w.data(), k, pick(-10, 3000), &e, &h);
        int32_t tenths = 0;
        dmFallbackSide(w.data(), k, pick(0, 3000), &tenths);
        DmCountFit f{};
        for (int i = 0; i < 2; ++i) {
            f.count[i] = pick(-2, 200);
            f.period[i] = pick(0, 500);
        }
        for (int i = 0; i < 4; ++i) {
            f.inset[i] = pick(0, 200);
            f.length[i] = pick(0, 2000);
        }
        dmFitCounts(&f, pick(0, 1) != 0, pick(0, 1) != 0, nullptr, nullptr);
    }
}

} // namespace
