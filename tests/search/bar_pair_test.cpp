// The bar-pair analyser on synthetic borders: no edge, bent borders
// recorded half by half, straight ones passing the bend test.
#include <cmath>
#include <vector>

#include "frame/bar_pair.h"
#include "search_support.h"

namespace {

class BarPairTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        pixels.assign(640 * 400, 210);
        describe(pixels.data(), 640, 400);
        ctx->settings.symbologyMask = SYM_DATAMATRIX;
        freezeSettings();
        ctx->search.lineEdgeThreshold = 18;
    }
    // A dark band 4 pixels thick whose top edge runs from x0 to x1 at y0,
    // bending by `degrees` downwards at the middle.
    void bentBand(int32_t x0, int32_t x1, double y0, double degrees) {
        const double mid = (x0 + x1) / 2.0;
        const double slope = std::tan(degrees * M_PI / 180.0);
        for (int32_t x = x0; x < x1; x++) {
            const double top = y0 + (x > mid ? (x - mid) * slope : 0.0);
            for (int32_t y = static_cast<int32_t>(std::lround(top)); y < std::lround(top) + 4; y++)
                pixels[static_cast<size_t>(y) * 640 + x] = 30;
        }
    }
    int32_t analyseAt(int32_t x, int32_t y) {
        ctx->linear.polarity = 1;
        ctx->linear.samplingStep = 1;
        EdgeProbe probe{};
        probe.stepY = 1024;
        probe.startX = x << 10;
        probe.startY = y << 10;
        return analyseLineBarPair(ctx, &probe, 8);
    }
    std::vector<uint8_t> pixels;
};

TEST_F(BarPairTest, NoEdgeAtTheCandidate) {
    EXPECT_EQ(analyseAt(300, 200), -1);
    EXPECT_EQ(ctx->linear.moduleEstimate, 5);
    EXPECT_EQ(ctx->linear.moduleTenths, 50);
}

TEST_F(BarPairTest, BentBorderIsRecordedHalfByHalf) {
    bentBand(200, 350, 100, 10);
    EXPECT_EQ(analyseAt(240, 100), -8);
    EXPECT_EQ(ctx->toolbox.found.count[3], 2);
    // Recorded without polarity: skipped for either polarity later.
    EXPECT_EQ(ctx->toolbox.found.list3[0].extra[0], 0);
    EXPECT_EQ(analyseAt(250, 100), -12);
}

// A border shorter than 100 pixels counts as bent only from 12 degrees on:
// bent by 10 degrees it goes on to the later stages, by 14 it is recorded
// half by half.
TEST_F(BarPairTest, ShortBorderBendsBelow12DegreesPass) {
    bentBand(200, 290, 100, 10);
    const int32_t r = analyseAt(230, 100);
    EXPECT_NE(r, -8);
    EXPECT_NE(r, -1);
    EXPECT_LT(ctx->toolbox.found.count[3], 2) << "recorded half by half";
}

TEST_F(BarPairTest, ShortBorderBendsAbove12DegreesAreRecorded) {
    bentBand(200, 290, 100, 14);
    EXPECT_EQ(analyseAt(230, 100), -8);
    EXPECT_EQ(ctx->toolbox.found.count[3], 2);
}

} // namespace
