// The Data Matrix locator's steps one by one: medians of alternating widths,
// the timing period with a split period merged back, the fit of two counts
// to a size, the runs of values near a reference, the half-module inset,
// the end-search positions, the doubtful 10 x 10 and the fallback square.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datamatrix/dm_locate.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "support/context.h"

namespace {

TEST(DmSteps, MediansOfAlternateWidthsSplitEvenAndOddPositions) {
    int32_t w[] = {50, 41, 52, 40, 48, 42, 60};
    int32_t even = 0, odd = 0;
    medianOfAlternateWidths(&even, &odd, w, 7);
    EXPECT_EQ(even, 51); // 48 50 52 60: (50 + 52 + 1) / 2
    EXPECT_EQ(odd, 41);  // 40 41 42
    // Each group sorted in place: evens first, then odds.
    const int32_t reordered[] = {48, 50, 52, 60, 40, 41, 42};
    EXPECT_EQ(std::vector<int32_t>(w, w + 7), std::vector<int32_t>(reordered, reordered + 7));
}

// A spurious edge splits one period of a timing side whose later periods
// grow (perspective). The merge must rebuild every pair, the last one too:
// dropping the last pair and sorting a stale entry gave 30 here.
TEST(DmSteps, SplitPeriodMergesBackWithTheLastPairKept) {
    const int32_t w[] = {4, 2, 4, 10, 15, 15, 15, 15, 15, 15, 10, 10, 10, 10, 10, 10};
    int32_t irregular = -1;
    EXPECT_EQ(dmTimingPeriod(w, 16, &irregular), 20);
    // Regular periods need no merge; a spread in the middle marks them.
    const int32_t even[] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    EXPECT_EQ(dmTimingPeriod(even, 14, &irregular), 20);
    EXPECT_EQ(irregular, 0);
    const int32_t spread[] = {8, 8, 9, 9, 10, 10, 10, 10, 13, 13, 14, 14, 15, 15};
    dmTimingPeriod(spread, 14, &irregular);
    EXPECT_EQ(irregular, 1);
}

TEST(DmSteps, TimingCountFromWidthsAndSideLength) {
    // 24 modules of 5 pixels (50 tenths), 23 widths between the 24 edges.
    std::vector<int32_t> w(23, 50);
    int32_t e = 0, h = 0;
    EXPECT_EQ(dmTimingCount(w.data(), 23, 120, &e, &h), 24);
    EXPECT_EQ(e, 50);
    EXPECT_EQ(h, 50);
    // Four widths or fewer give no count.
    EXPECT_EQ(dmTimingCount(w.data(), 4, 20, &e, &h), -1);
    // A count of 64 whose side showed only 63 widths is taken as 64.
    std::vector<int32_t> w64(63, 40);
    EXPECT_EQ(dmTimingCount(w64.data(), 63, 254, &e, &h), 64);
}

struct FitCase {
    int32_t c0, c1;
    int32_t l0, l1; // side lengths in pixels; sides 2 and 3 equal them
    bool mirror, extension;
    int32_t result;
    int32_t columns, rows;
};

TEST(DmSteps, CountsFitToSizes) {
    const FitCase cases[] = {
        {24, 24, 96, 96, false, false, 0, 24, 24},   // equal and even
        {25, 25, 100, 100, false, false, 0, 24, 24}, // odd: the first size one away
        {27, 27, 108, 108, false, false, 0, 26, 26},
        {13, 13, 52, 52, false, false, -3, 13, 13},  // no square size one away
        {15, 15, 60, 60, false, false, 0, 15, 15},   // the 15 x 15 variant stays
        {17, 19, 68, 76, false, false, -5, 17, 19},  // difference 2 below 24: unequal
        {28, 26, 112, 104, false, false, 0, 26, 26}, // difference 2 above 24: 27, then 26
        {18, 8, 72, 32, false, false, 0, 18, 8},     // a rectangle
        {8, 18, 32, 72, false, false, -5, 8, 18},    // transposed: only with mirroring
        {8, 18, 32, 72, true, false, 0, 8, 18},
        {64, 8, 256, 32, false, false, -5, 64, 8}, // an extension size ...
        {64, 8, 256, 32, false, true, 0, 64, 8},   // ... only when enabled
        {30, 8, 120, 32, false, false, 0, 32, 8},  // oblong: 30 snaps to 32
        {30, 13, 120, 52, false, false, 0, 26, 12},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.c0 << " x " << c.c1);
        DmCountFit f{};
        f.count[0] = c.c0;
        f.count[1] = c.c1;
        // Two-module periods that fit the sides (20 x length = count x period).
        f.period[0] = 20 * c.l0 / c.c0;
        f.period[1] = 20 * c.l1 / c.c1;
        f.length[0] = f.length[2] = c.l0;
        f.length[1] = f.length[3] = c.l1;
        for (int k = 0; k < 4; ++k)
            f.inset[k] = 20;
        EXPECT_EQ(dmFitCounts(&f, c.mirror, c.extension, nullptr, nullptr), c.result);
        if (c.result == 0 || c.result == -5) {
            EXPECT_EQ(f.count[0], c.columns);
            EXPECT_EQ(f.count[1], c.rows);
        }
    }
}

// A nearly square quad that lacks one module row: side 0 counts fewer
// modules than side 1 but is about one module longer. Corners 0 and 1 move
// out by one module and both counts become side 1's plus one.
TEST(DmSteps, MissingModuleRowGrowsTheQuad) {
    DmCountFit f{};
    f.count[0] = 14;
    f.count[1] = 18;
    f.period[0] = 60; // 3 pixels a module: periods above 5.3 pixels
    f.period[1] = 60;
    f.length[0] = f.length[2] = 54;
    f.length[1] = f.length[3] = 51;
    for (int k = 0; k < 4; ++k)
        f.inset[k] = 15; // half a module, tenths: one module is 3 pixels
    SymbolQuad q{};
    const int32_t P = 1024;
    q.corner[0] = FixPoint{10 * P, 10 * P};
    q.corner[1] = FixPoint{64 * P, 10 * P};
    q.corner[2] = FixPoint{64 * P, 61 * P};
    q.corner[3] = FixPoint{10 * P, 61 * P};
    FixLine lines[4];
    quadSideLines(lines, &q);
    EXPECT_EQ(dmFitCounts(&f, false, false, &q, lines), 0);
    EXPECT_EQ(f.count[0], 19);
    EXPECT_EQ(f.count[1], 19);
    EXPECT_NEAR(q.corner[0].y, 7 * P, 4);
    EXPECT_NEAR(q.corner[1].y, 7 * P, 4);
    EXPECT_EQ(q.corner[2].y, 61 * P);
    EXPECT_EQ(f.length[1], 54);
}

TEST(DmSteps, LongestRunNearValue) {
    const int32_t values[] = {10, 100, 95, 105, 30, 98, 99};
    const int32_t comp[] = {1, 5, 5, 5, 9, 5, 5};
    int32_t start = -7, end = -7;
    // Entries 1-3 and 5-6 lie within 0.7 of 100 and share companion 5; the
    // run 5-6 reaches the last entry and is not recorded.
    EXPECT_EQ(longestRunNearValue(&start, &end, comp, values, 7, 100), 5);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    start = end = -7;
    const int32_t tail[] = {10, 10, 100, 100};
    const int32_t same[] = {1, 1, 1, 1};
    EXPECT_EQ(longestRunNearValue(&start, &end, same, tail, 4, 100), 1);
    EXPECT_EQ(start, -7);
    EXPECT_EQ(end, -7);
    EXPECT_EQ(longestRunNearValue(&start, &end, same, tail, 4, 1000), -1);
    EXPECT_EQ(longestRunNearValue(&start, &end, same, tail, 0, 100), -1);
}

TEST(DmSteps, InsetMovesEveryCornerHalfAModuleInward) {
    const int32_t P = 1024;
    SymbolQuad q{};
    q.corner[0] = FixPoint{0, 0};
    q.corner[1] = FixPoint{100 * P, 0};
    q.corner[2] = FixPoint{100 * P, 100 * P};
    q.corner[3] = FixPoint{0, 100 * P};
    FixLine lines[4];
    quadSideLines(lines, &q);
    const int32_t insets[4] = {20, 30, 20, 30}; // 2 and 3 pixels
    SymbolQuad in{};
    insetSymbolQuad(&in, &q, lines, insets);
    // Side 0 runs along x (its inset moves corners in x), side 3 up the
    // left side (moves them in y).
    EXPECT_EQ(in.corner[0].x, 2 * P);
    EXPECT_EQ(in.corner[0].y, 3 * P);
    EXPECT_EQ(in.corner[1].x, 98 * P);
    EXPECT_EQ(in.corner[1].y, 3 * P);
    EXPECT_EQ(in.corner[2].x, 98 * P);
    EXPECT_EQ(in.corner[2].y, 97 * P);
    EXPECT_EQ(in.corner[3].x, 2 * P);
    EXPECT_EQ(in.corner[3].y, 97 * P);
}

// The traced end of the solid side is appended after the end search's
// edges; a search that filled its 512-edge list still has room for it.
TEST(DmSteps, EndPositionsAppendAfterAFullEdgeList) {
    ProbeEdgeSlot slot{};
    for (int32_t i = 0; i < kSlotMaxEdges; ++i)
        slot.edges[i] = 10 * i;
    slot.count = kSlotMaxEdges - 1;
    std::vector<int32_t> out(kSlotMaxEdges + 1, -1);
    EXPECT_EQ(dmEndPositions(out.data(), slot, kSlotMaxEdges - 1, true, 4321), kSlotMaxEdges + 1);
    EXPECT_EQ(out[kSlotMaxEdges - 1], 10 * (kSlotMaxEdges - 1));
    EXPECT_EQ(out[kSlotMaxEdges], 4321);
    // No edge found: the appended position alone; the probe outside: none.
    EXPECT_EQ(dmEndPositions(out.data(), slot, -1, true, 77), 1);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(dmEndPositions(out.data(), slot, -99, true, 77), 0);
}

// A 10 x 10 read with two corrections from an outline whose opposite sides
// differ by a quarter is not taken, and its result is cleared so that
// nothing of it is left for a later delivery.
TEST(DmSteps, DoubtfulTenByTenIsRejectedAndCleared) {
    auto ctx = zeroedContext();
    ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = 10;
    auto fill = [&](int32_t s0, int32_t s1, int32_t s2, int32_t s3) {
        DecodeResult &r = ctx->result;
        r.dataLength = 3;
        std::memcpy(r.data, "ABC", 3);
        r.symbology = 2;
        r.auxWord1 = 2;
        const int32_t s[4] = {s0, s1, s2, s3};
        std::memcpy(ctx->toolbox.geometry.sides, s, sizeof s);
    };
    fill(40, 40, 30, 40);
    EXPECT_TRUE(dmRejectDoubtfulTen(ctx.get()));
    EXPECT_EQ(ctx->result.dataLength, 0);
    EXPECT_EQ(ctx->result.symbology, 0u);
    fill(40, 40, 36, 40); // within 20 %
    EXPECT_FALSE(dmRejectDoubtfulTen(ctx.get()));
    EXPECT_EQ(ctx->result.dataLength, 3);
    fill(40, 40, 30, 40);
    ctx->result.auxWord1 = 1; // one correction: taken
    EXPECT_FALSE(dmRejectDoubtfulTen(ctx.get()));
    ctx->result.auxWord1 = 2;
    ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = 12;
    EXPECT_FALSE(dmRejectDoubtfulTen(ctx.get()));
}

// The fallback square's module size is half the median period of its own
// timing probe, whatever medians an earlier module count left.
TEST(DmSteps, FallbackSquareTakesItsModuleSizeFromItsOwnPeriod) {
    // 9 widths of a 4-pixel timing side with one wide dash.
    const int32_t w[] = {40, 40, 41, 39, 40, 40, 90, 40, 40};
    int32_t tenths = 0;
    const int32_t side = dmFallbackSide(w, 9, 64, &tenths);
    EXPECT_EQ(tenths, 40);
    EXPECT_EQ(side, 640); // 8 periods of 80 tenths over 64 pixels
    EXPECT_EQ(dmFallbackSide(w, 1, 64, &tenths), 0);
}

TEST(DmSteps, TwentyFailedClosingsMarkTheQuadSeen) {
    auto ctx = zeroedContext();
    const int32_t P = 1024;
    SymbolQuad q{};
    q.corner[0] = FixPoint{40 * P, 40 * P};
    q.corner[1] = FixPoint{80 * P, 40 * P};
    q.corner[2] = FixPoint{80 * P, 80 * P};
    q.corner[3] = FixPoint{40 * P, 80 * P};
    for (int32_t level : {0, 2}) {
        SCOPED_TRACE(level);
        ctx->settings.edgeThresholdLevel = static_cast<uint8_t>(level);
        ctx->toolbox.found.count[0] = 0;
        ctx->dm.quadFailureCount = 0;
        const int32_t limit = level != 0 ? 4 : 20;
        for (int32_t k = 1; k < limit; ++k)
            dmCountFailedClosing(ctx.get(), &q);
        EXPECT_EQ(ctx->toolbox.found.count[0], 0);
        dmCountFailedClosing(ctx.get(), &q);
        EXPECT_EQ(ctx->toolbox.found.count[0], 1);
        EXPECT_EQ(ctx->dm.quadFailureCount, 0);
        EXPECT_EQ(ctx->result.corners[2][0], 80);
        EXPECT_EQ(uiiyet00(ctx.get(), 0, 60, 60), 1);
        EXPECT_EQ(uiiyet00(ctx.get(), 0, 100, 60), 0);
    }
}

} // namespace
