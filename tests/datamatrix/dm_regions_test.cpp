// Multi-region helpers: pulling points inside the image, the weakest edge
// along a line, the darkest-line search and the edge-count line alignment,
// region records from crossings; and a guard loop of random quadrilaterals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "datamatrix/dm_sample.h"
#include "fakeclock.h"
#include "frame/context.h"

namespace {

class DmRegionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        ctx.reset(new DecoderContext());
        image(100, 100, 200);
    }
    void image(int w, int h, uint8_t fill) {
        pixels.assign(static_cast<size_t>(w * h), fill);
        ctx->settings.image.pixels = pixels.data();
        ctx->settings.image.width = w;
        ctx->settings.image.height = h;
        ctx->settings.image.lineDelta = w;
        ctx->linear.polarity = 1;
        ctx->linear.moduleEstimate = 4;
    }
    void darkRow(int y, uint8_t level = 20) {
        const int w = ctx->settings.image.width;
        for (int x = 0; x < w; ++x) {
            pixels[static_cast<size_t>(y * w + x)] = level;
        }
    }
    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
};

constexpr int32_t P = 1024; // one pixel

TEST_F(DmRegionsTest, PullPointInsideTheImage) {
    int32_t steps = -1;
    FixPoint inside{50 * P, 50 * P};
    EXPECT_EQ(dsml2mei(ctx.get(), &inside, 10 * P, 50 * P, &steps, 5), 0);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(inside.x, 50 * P);

    FixPoint edge{1 * P, 50 * P};
    EXPECT_EQ(dsml2mei(ctx.get(), &edge, 50 * P, 50 * P, &steps, 5), 4);
    EXPECT_EQ(edge.x, 5 * P);
    EXPECT_EQ(edge.y, 50 * P);

    // Far outside: never moved further than its distance to the toward-point.
    FixPoint far{-100 * P, 50 * P};
    EXPECT_EQ(dsml2mei(ctx.get(), &far, 0, 50 * P, &steps, 5), 100);
    EXPECT_EQ(far.x, 0);

    FixPoint same{2 * P, 2 * P};
    EXPECT_EQ(dsml2mei(ctx.get(), &same, 2 * P, 2 * P, &steps, 5), 0);
}

TEST_F(DmRegionsTest, WeakestEdgeStrength) {
    EXPECT_EQ(dmsample2_estimateEdgeStrength(ctx.get(), 10 * P, 50 * P, 90 * P, 50 * P, 100), 0);
    // Vertical stripes of two contrasts along the line.
    for (int y = 0; y < 100; ++y) {
        for (int x = 20; x < 80; x += 10) {
            for (int k = 0; k < 5; ++k) {
                pixels[static_cast<size_t>(y * 100 + x + k)] = x < 50 ? 40 : 150;
            }
        }
    }
    int32_t s = dmsample2_estimateEdgeStrength(ctx.get(), 10 * P, 50 * P, 90 * P, 50 * P, 100);
    EXPECT_GE(s, 8);
    EXPECT_LT(s, 1000);
    // A faint stripe pattern gives the floor of 8.
    image(100, 100, 200);
    for (int y = 0; y < 100; ++y) {
        for (int x = 20; x < 80; x += 10) {
            for (int k = 0; k < 5; ++k) {
                pixels[static_cast<size_t>(y * 100 + x + k)] = 196;
            }
        }
    }
    int32_t faint = dmsample2_estimateEdgeStrength(ctx.get(), 10 * P, 50 * P, 90 * P, 50 * P, 100);
    EXPECT_TRUE(faint == 0 || faint == 8) << faint;
}

TEST_F(DmRegionsTest, DarkestLineOffset) {
    const UnitVector along{1024, 0};
    const UnitVector down{0, 1024};
    const FixPoint at{20 * P, 47 * P};
    darkRow(50);
    // Coarse: h = 4 px x 3.
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 3, 0), 3);
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 3, 1), 3);
    // A line three pixels thick: the mean of the tied offsets.
    darkRow(49);
    darkRow(51);
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 3, 0), 3);
    // The darkest offset at the end of the range: no line found.
    image(100, 100, 200);
    darkRow(59);
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 3, 0), -999);
    // Fine search: the lowest mean at either end of its range gives 0 and
    // reads nothing outside the sampled offsets.
    image(100, 100, 200);
    darkRow(51);
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 1, 0), 0);
    image(100, 100, 200);
    darkRow(43);
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 1, 0), 0);
    // Fine search inside the range: the parabola vertex (Q10 steps).
    image(100, 100, 200);
    darkRow(48, 20);
    darkRow(49, 110);
    int32_t fine = findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 4 * P, 5, 1, 0);
    EXPECT_GT(fine, 1 * 1024);
    EXPECT_LT(fine, 2 * 1024);
    // A range of 16 pixels or more is not searched finely.
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), at, along, down, 4 * P, 16 * P, 5, 1, 0), 0);
    // Nothing sampled (the segments leave the image): 0.
    const FixPoint outside{-500 * P, -500 * P};
    EXPECT_EQ(findDarkestLineOffset(ctx.get(), outside, along, down, 4 * P, 4 * P, 5, 3, 0), 0);
}

TEST_F(DmRegionsTest, AlignLineOnTheSolidLine) {
    // Modules of a checkerboard with one solid row at 44: a probe along the
    // solid row finds no edge and is preferred.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            pixels[static_cast<size_t>(y * 100 + x)] = ((x / 4) + (y / 4)) % 2 ? 200 : 20;
        }
    }
    darkRow(44);
    ctx->toolbox.refEdgeLevel = 30;
    DmLineRecord line{{1024, 0}, {10 * P, 42 * P}, {90 * P, 42 * P}};
    EXPECT_EQ(alignLineByEdgeCount(ctx.get(), &line, 0, 1024, 4, 4 * P), 0);
    EXPECT_EQ(line.start.y, 44 * P);
    EXPECT_EQ(line.end.y, 44 * P);
    EXPECT_EQ(line.start.x, 10 * P);
}

TEST_F(DmRegionsTest, RegionRecordsFromCrossings) {
    CrossingGrid grid;
    std::memset(&grid, 0, sizeof grid);
    for (int i = 0; i <= 2; ++i) {
        for (int j = 0; j <= 2; ++j) {
            CrossingRecord &c = grid.cell[i * DM_CROSSING_SIDE + j];
            c.status = (i == 1 && j == 1) ? 1 : 0;
            c.pitchA = 1000 + j;
            c.pitchB = 2000 + i;
            for (int s = 0; s < 4; ++s) {
                c.corner[s] = FixPoint{100 * i + 10 * j + s, 0};
            }
        }
    }
    DataRegionQuad regions[4];
    ASSERT_EQ(dmRegionsFromCrossings(regions, 2, 2, 16, 16, &grid), 4);
    EXPECT_EQ(regions[0].anyCornerFlag, 1);
    EXPECT_EQ(regions[3].column, 1);
    EXPECT_EQ(regions[3].row, 1);
    EXPECT_EQ(regions[2].columnsPerRegion, 16);
    EXPECT_EQ(regions[1].pitchA, 1001);
    EXPECT_EQ(regions[2].pitchB, 2001);
    // Region (1, 1): corner 0 from slot 3 of (1, 1), corner 1 from slot 2 of
    // (1, 2), corner 2 from slot 1 of (2, 2), corner 3 from slot 2 of (2, 1).
    EXPECT_EQ(regions[3].corner[0].x, 110 + 2);
    EXPECT_EQ(regions[3].corner[1].x, 120 + 1);
    EXPECT_EQ(regions[3].corner[2].x, 220 + 0);
    EXPECT_EQ(regions[3].corner[3].x, 210 + 1);
    EXPECT_EQ(regions[3].score, 0);
    EXPECT_EQ(dmRegionsFromCrossings(regions, 7, 1, 16, 16, &grid), -1);
}

// Random quadrilaterals and counts, corners far outside included: the
// sampling entry answers without touching memory it does not own.
TEST_F(DmRegionsTest, RandomQuadsNeverCrash) {
    std::mt19937 rng(777);
    image(160, 120, 200);
    for (size_t k = 0; k < pixels.size(); ++k) {
        pixels[k] = static_cast<uint8_t>(rng());
    }
    const int sizes[] = {10, 12, 14, 16, 18, 24, 26, 32, 36, 48, 64, 80, 96, 120, 144, 150, 9};
    for (int iter = 0; iter < 150; ++iter) {
        SymbolQuad q;
        for (int k = 0; k < 4; ++k) {
            int range = (iter % 5 == 0) ? 4000 : 180;
            q.corner[k].x = static_cast<int32_t>(rng() % (range * P)) - (range / 8) * P;
            q.corner[k].y = static_cast<int32_t>(rng() % (range * P)) - (range / 8) * P;
        }
        const int n = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
        const int m = (iter & 1) ? n : sizes[rng() % 6];
        ctx->matrix.moduleMatrix.rows = m;
        ctx->matrix.moduleMatrix.columns = n;
        ctx->linear.moduleEstimate = 1 + static_cast<int>(rng() % 8);
        ctx->settings.mirrorOptions = rng() & 1;
        int r = dsmlue00(ctx.get(), &q, 1 + (iter % 2), 1);
        EXPECT_TRUE(r == 0 || r == -1 || r == -2) << r;
    }
}

} // namespace
