// The bar-pair analyser on synthetic borders: no edge, bent borders
// recorded half by half, straight ones passing the bend test, rejected
// borders remembered by the pass on work images list 3 cannot serve.
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/bar_pair.h"
#include "frame/rejected_borders.h"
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

// On a work image that is not the caller's own, list 3 keeps nothing a
// later look-up finds (a scaled image records nothing; a framed one records
// work-image pixels that the look-up maps to the full image): the pass
// remembers the rejected border itself, and a later candidate on it is
// skipped as on the caller's image. A new pass starts afresh.
TEST_F(BarPairTest, RejectedBorderOnAWorkImageIsSkippedForTheRestOfThePass) {
    // The bent half's top edge at x = 330.
    const int32_t bentY = static_cast<int32_t>(std::lround(100 + 55 * std::tan(10 * M_PI / 180)));
    for (const uint32_t flags : {uint32_t{kWorkDecimated2}, uint32_t{kWorkBordered}}) {
        SCOPED_TRACE(flags);
        pixels.assign(640 * 400, 210);
        ctx->toolbox.found.count[3] = 0;
        ctx->toolbox.workImageFlags = flags;
        ctx->toolbox.workOriginX = ctx->toolbox.workOriginY = 32; // the frame's width
        rejectedBorders_reset(ctx);
        bentBand(200, 350, 100, 10);
        EXPECT_EQ(analyseAt(240, 100), -8);
        EXPECT_EQ(ctx->search.rejectedBorders.count, 2);
        EXPECT_EQ(analyseAt(250, 100), -12);
        EXPECT_EQ(analyseAt(330, bentY), -12) << "the second half";
        rejectedBorders_reset(ctx);
        EXPECT_EQ(analyseAt(250, 100), -8) << "list 3 did not hold it";
    }
}

// On the caller's own image list 3 serves: nothing goes to the pass's memory.
TEST_F(BarPairTest, CallersImageKeepsRejectedBordersInList3Only) {
    rejectedBorders_reset(ctx);
    bentBand(200, 350, 100, 10);
    EXPECT_EQ(analyseAt(240, 100), -8);
    EXPECT_EQ(ctx->toolbox.found.count[3], 2);
    EXPECT_EQ(ctx->search.rejectedBorders.count, 0);
}

// A border kept with a polarity holds only candidates of that polarity (a
// bent border, kept with none, holds both); the test is the quadrilateral's.
TEST_F(BarPairTest, RejectedBorderHoldsItsOwnPolarityInsideItsQuadrilateral) {
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    rejectedBorders_reset(ctx);
    const int32_t quad[4][2] = {{100, 50}, {300, 50}, {300, 58}, {100, 58}};
    std::memcpy(ctx->result.corners, quad, sizeof quad);
    ctx->linear.polarity = 1;
    rejectedBorders_record(ctx);
    EXPECT_TRUE(rejectedBorders_hold(ctx, 200, 54));
    EXPECT_FALSE(rejectedBorders_hold(ctx, 200, 60));
    EXPECT_FALSE(rejectedBorders_hold(ctx, 99, 54));
    EXPECT_FALSE(rejectedBorders_hold(ctx, 400, 54));
    ctx->linear.polarity = -1;
    EXPECT_FALSE(rejectedBorders_hold(ctx, 200, 54));
    ctx->linear.polarity = 0;
    rejectedBorders_record(ctx);
    ctx->linear.polarity = -1;
    EXPECT_TRUE(rejectedBorders_hold(ctx, 200, 54));
}

// A full memory keeps what it holds and takes no more.
TEST_F(BarPairTest, FullRejectedBorderMemoryKeepsItsEntries) {
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    rejectedBorders_reset(ctx);
    ctx->linear.polarity = 0;
    for (int32_t k = 0; k <= kRejectedBorderCapacity; k++) {
        const int32_t y = (k % 128) * 3, x = (k / 128) * 150;
        const int32_t quad[4][2] = {{x, y}, {x + 100, y}, {x + 100, y + 3}, {x, y + 3}};
        std::memcpy(ctx->result.corners, quad, sizeof quad);
        rejectedBorders_record(ctx);
    }
    EXPECT_EQ(ctx->search.rejectedBorders.count, kRejectedBorderCapacity);
    EXPECT_TRUE(rejectedBorders_hold(ctx, 50, 1)) << "the first entry";
    EXPECT_TRUE(rejectedBorders_hold(ctx, 500, 382)) << "the last entry kept";
    EXPECT_FALSE(rejectedBorders_hold(ctx, 650, 1)) << "the one refused";
}

// A straight border with a row of blocks beside it goes through every test
// to the Data Matrix locator, which reads nothing there. On a work image
// that is not the caller's own a later candidate on the same border is
// skipped for the rest of the pass, and a new pass follows it again; on
// the caller's image it is followed again (the locator's own memory of
// repeated failures counts such attempts).
TEST_F(BarPairTest, BorderTheLocatorsReadNothingFromIsSkippedOnWorkImages) {
    for (const uint32_t flags : {uint32_t{0}, uint32_t{kWorkDecimated2}, uint32_t{kWorkBordered}}) {
        SCOPED_TRACE(flags);
        pixels.assign(640 * 400, 210);
        ctx->toolbox.found.count[3] = 0;
        ctx->toolbox.workImageFlags = flags;
        rejectedBorders_reset(ctx);
        bentBand(200, 350, 100, 0);
        for (int32_t y = 104; y < 109; y++)
            for (int32_t x = 200; x < 350; x++)
                if ((x - 200) / 5 % 2 == 0)
                    pixels[static_cast<size_t>(y) * 640 + x] = 30;
        const int32_t first = analyseAt(240, 100);
        EXPECT_LT(first, 0);
        EXPECT_NE(first, -12);
        EXPECT_EQ(ctx->toolbox.found.count[3], 0) << "list 3 holds none";
        if (flags == 0) {
            EXPECT_EQ(ctx->search.unreadBorders.count, 0);
            EXPECT_EQ(analyseAt(300, 100), first);
            continue;
        }
        EXPECT_EQ(ctx->search.unreadBorders.count, 1);
        EXPECT_EQ(analyseAt(300, 100), -12);
        rejectedBorders_reset(ctx);
        EXPECT_EQ(analyseAt(300, 100), first) << "a new pass";
    }
}

} // namespace
