// The search pass's failure map: cells of 32 pixels (coarser on large
// images), a cell closed by its route's failure, the boxes and strips a
// failed read closes, a fresh map for each pass.
#include <cstdint>
#include <vector>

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

TEST_F(CandidateMapTest, ACellClosesAtItsRoutesFailure) {
    // One failure closes a cell (32..63 a side here) to its route alone.
    EXPECT_TRUE(candidateMap_open(ctx, kRouteDots, 40, 40));
    candidateMap_failed(ctx, kRouteDots, 63, 32);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteDots, 32, 63));
    EXPECT_FALSE(candidateMap_open(ctx, kRouteDots, 40, 40));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteDots, 64, 40)); // the next cells
    EXPECT_TRUE(candidateMap_open(ctx, kRouteDots, 40, 31));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteLightDots, 40, 40)); // another route
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 40, 40));
    candidateMap_failed(ctx, kRouteTwoLine, 610, 470);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteTwoLine, 639, 479));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 575, 479));
    // Points off the image are always open and their failures go nowhere.
    for (auto [x, y] : {std::pair{-1, 5}, {5, -1}, {640, 5}, {5, 480}, {INT32_MIN, INT32_MAX}}) {
        candidateMap_failed(ctx, kRouteLightDots, x, y);
        candidateMap_failed(ctx, kRouteLightDots, x, y);
        EXPECT_TRUE(candidateMap_open(ctx, kRouteLightDots, x, y));
    }
    // Failures saturate rather than wrap round to an open cell.
    for (int k = 0; k < 300; ++k)
        candidateMap_failed(ctx, kRouteLightDots, 100, 100);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteLightDots, 100, 100));
}

TEST_F(CandidateMapTest, BoxesAndStripsCloseTheCellsTheyCover) {
    candidateMap_closeBox(ctx, kRouteDots, 70, 70, 40, 40); // corners in either order
    for (auto [x, y] : {std::pair{32, 32}, {95, 32}, {32, 95}, {95, 95}})
        EXPECT_FALSE(candidateMap_open(ctx, kRouteDots, x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{31, 40}, {96, 40}, {40, 31}, {40, 96}})
        EXPECT_TRUE(candidateMap_open(ctx, kRouteDots, x, y)) << x << "," << y;
    EXPECT_TRUE(candidateMap_open(ctx, kRouteLightDots, 40, 40));
    // A box reaching past the image closes what lies inside it.
    candidateMap_closeBox(ctx, kRouteTwoLine, -500, -500, 10, 10000);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteTwoLine, 0, 479));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 32, 479));
    // A diagonal strip: the cells along it, not those beside it.
    candidateMap_closeStrip(ctx, kRouteLightDots, 0, 0, 300, 300, 2);
    for (int k = 0; k < 10; ++k) {
        EXPECT_FALSE(candidateMap_open(ctx, kRouteLightDots, 32 * k + 16, 32 * k + 16)) << k;
        EXPECT_TRUE(candidateMap_open(ctx, kRouteLightDots, 32 * k + 16 + 96, 32 * k + 16)) << k;
    }
    EXPECT_TRUE(candidateMap_open(ctx, kRouteDots, 300, 300));
}

TEST_F(CandidateMapTest, LargeImagesTakeCoarserCellsAndEachPassStartsOpen) {
    std::vector<uint8_t> big(4000 * 3000, 200);
    describe(big.data(), 4000, 3000);
    candidateMap_reset(ctx);
    // 64-pixel cells: 4000 / 32 would exceed the map's 64 cells a side.
    candidateMap_failed(ctx, kRouteTwoLine, 3999, 2999);
    EXPECT_FALSE(candidateMap_open(ctx, kRouteTwoLine, 3968, 2944));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 3967, 2999));
    candidateMap_failed(ctx, kRouteTwoLine, 10, 10);
    // A search pass lays an open map.
    freezeSettings();
    recorder().realWalker = false;
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 3999, 2999));
    EXPECT_TRUE(candidateMap_open(ctx, kRouteTwoLine, 10, 10));
}

// The routes whose single failures say little (a bull's-eye crossed off
// its centre) close a cell only after a few failures.
TEST_F(CandidateMapTest, RoutesCloseACellAfterTheirOwnNumberOfFailures) {
    const struct {
        SearchRoute route;
        int failures;
    } cases[] = {{kRouteTwoLine, 1},
                 {kRouteDots, 1},
                 {kRouteLightDots, 1},
                 {kRouteAztec, 3},
                 {kRouteMaxiCode, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.route));
        candidateMap_reset(ctx);
        for (int k = 0; k < c.failures; ++k) {
            EXPECT_TRUE(candidateMap_open(ctx, c.route, 200, 200)) << k;
            candidateMap_failed(ctx, c.route, 200 + k, 200);
        }
        EXPECT_FALSE(candidateMap_open(ctx, c.route, 200, 200));
        EXPECT_TRUE(candidateMap_open(ctx, c.route, 232, 200)); // the next cell
        EXPECT_EQ(candidateMap_limit(c.route), c.failures);
    }
}

} // namespace
