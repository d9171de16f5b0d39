// Code 128 on rendered images through the engine's 17-line driver, given
// the symbol's true quadrilateral: exact text, no misread, and the read
// rate over module sizes, angles, blur and noise as a regression floor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "code128_support.h"
#include "linear/engine.h"
#include "render.h"
#include "support/image_description.h"

namespace {

double decodeSeconds = 0;

constexpr const char *kText = "KX4270-Test 123";

struct Shot {
    double module;
    double angle;
    double blur;
    double noise;
    uint32_t seed;
};

// 1 read, 0 nothing, -1 misread.
int readShot(const Shot &s, std::string *got = nullptr) {
    SymbolPlacement place;
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    place.quietZone = 10;
    RenderOptions opts;
    opts.blurSigma = s.blur;
    opts.noiseSigma = s.noise;
    opts.seed = s.seed;
    static const SymbolModules symbol = [] {
        SymbolModules m;
        std::string err;
        ZintOptions z;
        z.linearHeight = 24;
        modules_from_zint("CODE128", kText, m, err, z);
        return m;
    }();
    place.modules = &symbol;
    opts.supersample = 4;
    RenderedSymbol where;
    GreyImage img = render_symbol(place, opts, &where);
    if (img.width == 0)
        return -2;
    auto ctx = makeCode128Context();
    describeImage(ctx.get(), img);
    ctx->linear.minProfileContrast = 20;
    ctx->linear.moduleEstimate = static_cast<int32_t>(s.module * 10);
    for (int k = 0; k < 4; ++k) {
        ctx->result.corners[k][0] = static_cast<int32_t>(std::lround(where.corners[k].x));
        ctx->result.corners[k][1] = static_cast<int32_t>(std::lround(where.corners[k].y));
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = cd1dcd00(ctx.get());
    decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r != 0)
        return 0;
    const std::string text = resultText(ctx.get());
    if (got != nullptr)
        *got = text;
    return text == kText && ctx->result.symbology == 0x2000u ? 1 : -1;
}

TEST(Code128Image, ReadsAtTheIssueAnglesWithBlurAndNoise) {
    for (double angle : {0.0, 30.0, 90.0, 180.0, 300.0}) {
        std::string got;
        EXPECT_EQ(readShot({2.0, angle, 0.7, 6.0, 7}, &got), 1) << angle << " got " << got;
    }
}

TEST(Code128Image, ReadRateFloorAndNoMisread) {
    const double modules[] = {1.5, 2.0, 3.0, 4.0};
    const double angles[] = {0, 30, 90, 150, 225, 300};
    const double blurNoise[][2] = {{0.0, 0.0}, {0.6, 4.0}, {1.0, 8.0}};
    int reads = 0, total = 0, misreads = 0;
    uint32_t seed = 1;
    for (double m : modules) {
        int row = 0, rowTotal = 0;
        for (double a : angles) {
            for (const auto &bn : blurNoise) {
                const int r = readShot({m, a, bn[0], bn[1], seed++});
                ++total;
                ++rowTotal;
                if (r == 1) {
                    ++reads;
                    ++row;
                }
                if (r == -1)
                    ++misreads;
            }
        }
        std::printf("module %.1f px: %d of %d\n", m, row, rowTotal);
        // From 2 pixels per module every shot reads.
        if (m >= 2.0) {
            EXPECT_EQ(row, rowTotal) << m;
        }
    }
    std::printf("Code 128 read rate: %d of %d (decode %.2f s)\n", reads, total, decodeSeconds);
    EXPECT_EQ(misreads, 0);
    // Measured 66 of 72 (the misses are 1.5 px modules under blur); the
    // floor leaves room for a small change, not for a lost module size.
    EXPECT_GE(reads, 64);
}

} // namespace
