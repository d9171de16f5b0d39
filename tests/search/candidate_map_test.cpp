// The search pass's failure map: cells of 32 pixels (coarser on large
// images), each route's failure limit per cell, the boxes and strips a
// failed read closes, a fresh map for each pass; and on a cluttered scene
// the bull's-eyes handed to the Aztec and MaxiCode locators stay within one
// for each cell of the image however many the texture offers.
#include <cstdint>
#include <vector>

#include "clutter.h"
#include "frame/candidate_map.h"
#include "frame/search_pass.h"
#include "search_support.h"

namespace {

class CandidateMapTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        image.assign(640 * 480, 200);
        describe(image.data(), 640, 480);
        candidateMap_reset(ctx);
    }
    std::vector<uint8_t> image;
};

TEST_F(CandidateMapTest, ACellClosesAtItsRoutesLimit) {
    // Two failures for start patterns, one for region reads.
    EXPECT_TRUE(candidateMap_open(ctx, kRouteStart, 40, 40));
    candidateMap_failed(ctx, kRouteStart, 40, 40);
    EXPECT_TRUE(candidateMap_open(ctx, kRouteStart, 63, 32));
    candidateMap_failed(ctx, kRouteStart, 63, 32); // the same cell (32..63)
    EXPECT_FALSE(candidateMap_open(ctx, kRouteStart, 32, 63));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteStart, 64, 40)); // the next cell
    EXPECT_TRUE(candidateMap_open(ctx, kRouteStart, 40, 31));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteRegion, 40, 40)); // another route
    candidateMap_failed(ctx, kRouteRegion, 610, 470);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteRegion, 639, 479));
    // Points off the image are always open and their failures go nowhere.
    for (auto [x, y] : {std::pair{-1, 5}, {5, -1}, {640, 5}, {5, 480}, {INT32_MIN, INT32_MAX}}) {
        candidateMap_failed(ctx, kRouteRegion, x, y);
        candidateMap_failed(ctx, kRouteRegion, x, y);
        EXPECT_TRUE(candidateMap_open(ctx, kRouteRegion, x, y));
    }
    // Failures saturate rather than wrap round to an open cell.
    for (int k = 0; k < 300; ++k)
        candidateMap_failed(ctx, kRouteBarPair, 100, 100);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteBarPair, 100, 100));
}

TEST_F(CandidateMapTest, BoxesAndStripsCloseTheCellsTheyCover) {
    candidateMap_closeBox(ctx, kRouteRings, 70, 70, 40, 40); // corners in either order
    for (auto [x, y] : {std::pair{32, 32}, {95, 32}, {32, 95}, {95, 95}})
        EXPECT_FALSE(candidateMap_open(ctx, kRouteRings, x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{31, 40}, {96, 40}, {40, 31}, {40, 96}})
        EXPECT_TRUE(candidateMap_open(ctx, kRouteRings, x, y)) << x << "," << y;
    EXPECT_TRUE(candidateMap_open(ctx, kRouteFinder, 40, 40));
    // A box reaching past the image closes what lies inside it.
    candidateMap_closeBox(ctx, kRouteTwoLine, -500, -500, 10, 10000);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteTwoLine, 0, 479));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 32, 479));
    // A diagonal strip: the cells along it, not those beside it.
    candidateMap_closeStrip(ctx, kRouteDots, 0, 0, 300, 300, 2);
    for (int k = 0; k < 10; ++k) {
        EXPECT_FALSE(candidateMap_open(ctx, kRouteDots, 32 * k + 16, 32 * k + 16)) << k;
        EXPECT_TRUE(candidateMap_open(ctx, kRouteDots, 32 * k + 16 + 96, 32 * k + 16)) << k;
    }
    EXPECT_TRUE(candidateMap_open(ctx, kRouteLightDots, 16, 16));
}

TEST_F(CandidateMapTest, LargeImagesTakeCoarserCellsAndEachPassStartsOpen) {
    std::vector<uint8_t> big(4000 * 3000, 200);
    describe(big.data(), 4000, 3000);
    candidateMap_reset(ctx);
    // 64-pixel cells: 4000 / 32 would exceed the map's 64 cells a side.
    candidateMap_failed(ctx, kRouteRegion, 3999, 2999);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteRegion, 3968, 2944));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteRegion, 3967, 2999));
    candidateMap_failed(ctx, kRouteRegion, 10, 10);
    // A search pass lays an open map.
    freezeSettings();
    recorder().realWalker = false;
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    EXPECT_TRUE(candidateMap_open(ctx, kRouteRegion, 3999, 2999));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteRegion, 10, 10));
}

TEST_F(CandidateMapTest, BullseyesOfATextureReachTheRingLocatorsOncePerCell) {
    // Every five-run window the walker finds is declared a bull's-eye that
    // neither the Aztec nor the MaxiCode locator reads.
    ClutterScene s;
    s.kind = ClutterKind::Halftone;
    s.width = 640;
    s.height = 480;
    GreyImage scene = clutter_render(s);
    ASSERT_EQ(scene.width, 640);
    describe(scene.pixels.data(), scene.width, scene.height);
    ctx->settings.symbologyMask |= SYM_AZTEC | SYM_MAXICODE;
    freezeSettings();
    Recorder &r = recorder();
    r.ringSize = 40;
    r.ringPoints[0] = {320 * 1024, 240 * 1024};
    r.answer = [](const LocatorCall &c) { return std::string(c.name) == "lctavl00" ? 2 : -1; };
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    const int bullseyes = r.count("lctavl00");
    const int rings = r.count("lctarf00") + r.count("lctmfo00");
    const int cells = (640 / 32) * (480 / 32);
    // The texture offers many more than the map lets through.
    EXPECT_GT(bullseyes, 2 * cells);
    EXPECT_GT(rings, 0);
    // Each locator takes at most one candidate per cell and pass (three
    // sweeps in the pass).
    EXPECT_LE(r.count("lctmfo00"), cells);
    EXPECT_LE(r.count("lctarf00"), cells);
}

} // namespace
