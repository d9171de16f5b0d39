// Direct part marks through KXD_Decode (dot peen on light and dark ground,
// etching, ink jet, each with its mark-type property), the report of a
// located symbol whose data cannot be read, the area marked as seen after
// repeated failed closings, and the half-size sampling of a square that a
// quarter-size pass stored.
#include <gtest/gtest.h>

#include <cstring>

#include "datamatrix/locator_api.h"
#include "dmlocate_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace {

using dmtest::digits;
using dmtest::readsExactly;
using dmtest::Shot;

Shot dots(int version, int length, double module, double angle, uint32_t seed) {
    Shot s;
    s.zint = {"--vers=" + std::to_string(version)};
    s.text = digits(length, seed);
    s.module = module;
    s.angle = angle;
    s.dots = true;
    s.dotSize = 0.7 + 0.1 * (seed % 3);
    s.dotJitter = 0.1;
    s.texture = 20;
    s.noise = 3;
    s.seed = seed;
    return s;
}

// Dot-peened squares of 12 x 12 to 26 x 26 at 5 to 10 pixels a module.
TEST(DmMarks, DotPeenDarkOnLight) {
    struct Case {
        int version, length;
        double module, angle;
    };
    const Case cases[] = {{2, 8, 5, 10},   {3, 10, 7, 40},  {5, 20, 10, 100},
                          {6, 30, 6, 200}, {8, 50, 8, 315}, {9, 60, 5, 70}};
    uint32_t seed = 1;
    for (const Case &c : cases) {
        const Shot s = dots(c.version, c.length, c.module, c.angle, seed++);
        SCOPED_TRACE(testing::Message() << "version " << c.version << " at " << c.module);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {{decoderParam_DPMdotPeenDL, 1}}, -1, &why)) << why;
    }
}

TEST(DmMarks, DotPeenLightOnDark) {
    const double modules[] = {6, 8, 10};
    uint32_t seed = 11;
    for (double module : modules) {
        Shot s = dots(4, 20, module, 25 * module, seed++);
        s.lightOnDark = true;
        SCOPED_TRACE(module);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {{decoderParam_DPMdotPeenLD, 1}}, -1, &why)) << why;
    }
}

TEST(DmMarks, LaserEtched) {
    for (double angle : {15.0, 160.0}) {
        Shot s;
        s.zint = {"--vers=6"};
        s.text = digits(30, 21);
        s.module = 6;
        s.angle = angle;
        s.contrast = 0.3;
        s.blur = 1.5;
        s.noise = 2;
        SCOPED_TRACE(angle);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {{decoderParam_DPMlaserChem, 1}}, -1, &why)) << why;
    }
}

TEST(DmMarks, InkJetDots) {
    for (double angle : {5.0, 250.0}) {
        Shot s = dots(5, 24, 6, angle, 31);
        s.texture = 0;
        s.dotJitter = 0.05;
        s.blur = 0.8;
        SCOPED_TRACE(angle);
        std::string why;
        EXPECT_TRUE(readsExactly(s, {{decoderParam_DPMbasicInkjet, 1}}, -1, &why)) << why;
    }
}

// A symbol whose finder and timing sides are intact but whose data area is
// destroyed: located, not read, reported once per decode with its corners.
GreyImage destroyed(std::array<double, 8> *truth) {
    Shot s;
    s.zint = {"--vers=8"};
    s.text = digits(60, 41);
    s.module = 5;
    s.angle = 20;
    GreyImage img = dmtest::render(s, truth);
    // Random dark and light blocks of 4 pixels over the middle of the data
    // area (the symbol is 120 pixels wide and rotated: a circle of 45
    // pixels stays well inside the finder and timing sides).
    const double cx = (truth->at(0) + truth->at(4)) / 2, cy = (truth->at(1) + truth->at(5)) / 2;
    for (int yy = 0; yy < img.height; ++yy)
        for (int xx = 0; xx < img.width; ++xx) {
            const double dx = xx - cx, dy = yy - cy;
            if (dx * dx + dy * dy >= 45.0 * 45.0)
                continue;
            uint32_t h = static_cast<uint32_t>(xx / 4) * 73856093u ^
                         static_cast<uint32_t>(yy / 4) * 19349663u;
            h = h * 2654435761u;
            img.pixels[static_cast<size_t>(yy) * img.width + xx] = (h >> 28) & 1 ? 25 : 225;
        }
    return img;
}

TEST(DmMarks, DestroyedDataAreaIsReportedOncePerDecode) {
    std::array<double, 8> truth{};
    const GreyImage img = destroyed(&truth);
    ASSERT_GT(img.width, 0);
    const dmtest::Decoded d = dmtest::decode(img);
    EXPECT_TRUE(d.results.empty());
    int reports = 0;
    for (size_t k = 0; k < d.statuses.size(); ++k) {
        if (d.statuses[k] != 62)
            continue;
        ++reports;
        dmtest::Found f;
        f.corners = d.reportedAt[k];
        EXPECT_LE(dmtest::cornerError(f, truth), 6.0);
    }
    EXPECT_EQ(reports, 1);
}

// Every failed closing of the same symbol counts; at 20 (4 with an
// edge-threshold level) its quad is marked as seen, so that the search skips
// it from then on.
TEST(DmMarks, RepeatedFailedClosingsMarkTheAreaSeen) {
    std::array<double, 8> truth{};
    const GreyImage img = destroyed(&truth);
    auto seen = [&](int32_t level) {
        int32_t marked = 0;
        dmtest::decode(img, {{decoderParam_edgeThresholdLevel, level}},
                       [&](DecoderContext *ctx) { marked = ctx->toolbox.found.count[0]; });
        return marked;
    };
    EXPECT_GE(seen(0), 1);
    EXPECT_GE(seen(1), 1);
}

// The half-size step: a square stored by a quarter-size pass (inset corners
// and counts) is sampled and decoded on the current image with its corners
// doubled, and delivered.
TEST(DmMarks, HalfSizeStepSamplesTheStoredSquare) {
    Shot s;
    s.zint = {"--vers=6"};
    s.text = digits(30, 51);
    s.module = 6;
    s.angle = 0;
    std::array<double, 8> truth{};
    const GreyImage img = dmtest::render(s, &truth);
    ASSERT_GT(img.width, 0);
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    ASSERT_EQ(KXD_Create(), 1);
    int results = 0;
    static int *counter = nullptr;
    counter = &results;
    KXD_SetCB(1, decoderParam_resultCallback, [](int) { ++*counter; });
    KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, decoderParam_imageWidth, img.width);
    KXD_SetInt(1, decoderParam_imageHeight, img.height);
    KXD_SetInt(1, decoderParam_imageLineDelta, img.width);
    DecoderContext *ctx = kxd_context();
    kxd_freezeSettings(ctx);
    // The outer corners are the truth; the module centres lie half a module
    // (3 pixels) inside; the store holds them at half this image's scale.
    DmHalfSizeQuadStore &store = ctx->dm.halfSizeStore;
    const double inward[4][2] = {{3, 3}, {-3, 3}, {-3, -3}, {3, -3}};
    for (int k = 0; k < 4; ++k) {
        store.quad.corner[k].x = static_cast<int32_t>((truth[2 * k] + inward[k][0]) * 512);
        store.quad.corner[k].y = static_cast<int32_t>((truth[2 * k + 1] + inward[k][1]) * 512);
    }
    store.counts[0] = store.counts[1] = 20;
    store.flag = 0;
    ctx->linear.polarity = 1;
    EXPECT_EQ(lctddf01(ctx), 0);
    EXPECT_EQ(results, 1);
    // Wrong counts are not read.
    store.counts[0] = store.counts[1] = 22;
    EXPECT_NE(lctddf01(ctx), 0);
    EXPECT_EQ(results, 1);
    kxd_resetLibraryForTests();
}

} // namespace
