// Region path: the start and stop search over both ends of a line's
// element list, the UPC/EAN end guard before an add-on, and one region
// line decoded forwards or reversed with the symbol extent.
#include <gtest/gtest.h>

#include <vector>

#include "linear_support.h"

namespace {

// Toy start slot: a first width of 11 is a start read forwards, 12 a stop
// read backwards; the estimates are the next width.
int32_t toyStart(DecoderContext *, int32_t *bar, int32_t *space, const int32_t *,
                 const int32_t *widths, int32_t count) {
    if (count < 7)
        return 0;
    *bar = widths[1];
    *space = widths[1];
    return widths[0] == 11 ? 1 : widths[0] == 12 ? 2 : 0;
}

struct Seen {
    int calls = 0;
    int32_t slot = -1, count = 0, direction = 0, firstWidth = 0, firstEdge = -1;
} seen;

int32_t toyDecode(DecoderContext *, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                  int32_t direction) {
    ++seen.calls;
    seen.slot = slot;
    seen.count = count;
    seen.direction = direction;
    seen.firstWidth = widths[0];
    seen.firstEdge = edges[0];
    return 0;
}

struct RegionFixture : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = makeLinearContext();
    TestTables tables;
    int32_t side = -1, startResult = -1, ends[2] = {-1, -1};
    void SetUp() override {
        seen = Seen{};
        tables.install(ctx.get());
        for (int i : {LinCode39, LinCodabar, LinCode128, LinUpcEan, LinStraight2of5})
            tables.start[i] = toyStart;
        tables.decode[LinCode39] = toyDecode;
        ctx->active.activeSymbologyMask = SYM_CODE39;
        ctx->linear.profile.count = 200;
    }
    // Slot 0 gets the widths (all 10 unless given) with edges from 50.
    void list(int32_t n, std::initializer_list<std::pair<int, int32_t>> set) {
        ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        for (int k = 0; k < n; ++k)
            s.widths[k] = 10;
        for (auto [k, w] : set)
            s.widths[k < 0 ? n + k : k] = w;
        s.edges[0] = 500;
        for (int k = 0; k < n; ++k)
            s.edges[k + 1] = s.edges[k] + s.widths[k];
        s.count = n;
    }
    int32_t search() { return cd1gsd00(ctx.get(), &side, &startResult, ends, 0); }
};

} // namespace

TEST_F(RegionFixture, ShortListsFindNothing) {
    list(15, {{0, 11}, {-1, 12}});
    EXPECT_EQ(search(), -41);
    list(16, {{0, 11}, {-1, 12}});
    EXPECT_EQ(search(), -40);
}

TEST_F(RegionFixture, StartAtHeadStopAtTail) {
    list(30, {{0, 11}, {1, 14}, {-1, 12}, {-2, 16}});
    ASSERT_EQ(search(), -40);
    EXPECT_EQ(ctx->linear.locatorId, LinCode39);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(startResult, 1);
    EXPECT_EQ(ends[0], 0);
    EXPECT_EQ(ends[1], 0);
    EXPECT_EQ(ctx->linear.barModuleEstimate, 14);
    EXPECT_EQ(ctx->linear.moduleEstimate, 14);
    EXPECT_EQ(ctx->linear.farModuleEstimate, 14);
    // The reversed tail in slot 2: edge 0 = 0, widths from the end.
    const ProbeEdgeSlot &rev = ctx->toolbox.slots[2];
    EXPECT_EQ(rev.count, 16);
    EXPECT_EQ(rev.edges[0], 0);
    EXPECT_EQ(rev.widths[0], 12);
    EXPECT_EQ(rev.edges[2], 28);
    EXPECT_EQ(ctx->linear.startSearch.rows[LinCode39][1], 1);
    EXPECT_EQ(ctx->linear.startSearch.rows[LinCode39][2], 2);
}

TEST_F(RegionFixture, EndsTwoElementsInAreRemembered) {
    list(30, {{2, 11}, {-1, 12}});
    ASSERT_EQ(search(), -40);
    EXPECT_EQ(ends[0], 2);
    EXPECT_EQ(ends[1], 0);
    // Straight 2 of 5 (index 8 and above) takes no offset.
    ctx->active.activeSymbologyMask = 0;
    ctx->active.activeSymbologyMaskEx = SYMX_STRAIGHT2OF5;
    EXPECT_EQ(search(), -41);
}

TEST_F(RegionFixture, OneEndAloneChoosesItsLowestIndex) {
    ctx->active.activeSymbologyMask = SYM_CODE39 | SYM_CODABAR;
    list(30, {{-1, 12}});
    ASSERT_EQ(search(), -40);
    EXPECT_EQ(ctx->linear.locatorId, LinCode39);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(startResult, 2);
    // An end found only two elements in is not enough on its own.
    list(30, {{-3, 12}});
    EXPECT_EQ(search(), -41);
    // High security refuses a Codabar chosen from one end.
    ctx->active.activeSymbologyMask = SYM_CODABAR;
    list(30, {{0, 11}});
    EXPECT_EQ(search(), -40);
    ctx->settings.securityLevel = 11;
    EXPECT_EQ(search(), -41);
}

TEST_F(RegionFixture, Code128WhenBothEndsDisagree) {
    // Head: a start read forwards of every row; tail: a start read forwards
    // too (sum 2, no agreement): Code 128 is taken from the tail.
    ctx->active.activeSymbologyMask = SYM_CODE39 | SYM_CODE128;
    list(30, {{0, 11}, {-1, 11}});
    ASSERT_EQ(search(), -40);
    EXPECT_EQ(ctx->linear.locatorId, LinCode128);
    EXPECT_EQ(side, 1);
    ctx->active.activeSymbologyMask = SYM_CODE39;
    EXPECT_EQ(search(), -41);
}

TEST_F(RegionFixture, UpcEndGuardBeforeAnAddOn) {
    // Code 39 starts at the head too; only the end guard chooses UPC-A/EAN.
    ctx->active.activeSymbologyMask = SYM_UPCA | SYM_CODE39;
    // Start at the head; the end guard's last element at 58, then a gap.
    list(80, {{0, 11}, {58, 12}, {59, 200}});
    ASSERT_EQ(search(), -40);
    EXPECT_EQ(ctx->linear.locatorId, LinUpcEan);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(startResult, 1);
    // The gap is measured from the edges: a large ink area alone is no gap.
    list(80, {{0, 11}, {58, 12}, {59, 200}});
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    for (int k = 60; k <= 80; ++k)
        s.edges[k] -= 190;
    ASSERT_EQ(search(), -40); // one end only: the lowest index there
    EXPECT_EQ(ctx->linear.locatorId, LinCode39);
    // Too many elements for UPC-A/EAN.
    ctx->active.activeSymbologyMask = SYM_UPCA;
    list(92, {{0, 11}, {-1, 12}});
    EXPECT_EQ(search(), -41);
}

TEST_F(RegionFixture, LineFillRuleForTwoOfFive) {
    ctx->active.activeSymbologyMask = 0;
    ctx->active.activeSymbologyMaskEx = SYMX_STRAIGHT2OF5;
    // Edges 500 .. 800 in a profile of 200 samples (2000 tenths): the
    // margins 500 and 1200 differ by more than half.
    list(30, {{0, 11}, {-1, 12}});
    EXPECT_EQ(search(), -41);
    ctx->linear.profile.count = 130; // margins 500 and 500
    EXPECT_EQ(search(), -40);
}

TEST_F(RegionFixture, RegionLineForwardsAndReversed) {
    list(30, {{0, 11}, {-1, 12}});
    ctx->linear.locatorId = LinCode39;
    ctx->linear.symbolExtentStart = -1;
    ctx->linear.symbolExtentEnd = 0;
    const int32_t noEnds[2] = {0, 0};
    EXPECT_EQ(cd1dcd01(ctx.get(), 0, 1, noEnds, 0), 0);
    EXPECT_EQ(seen.slot, 0);
    EXPECT_EQ(seen.count, 30);
    EXPECT_EQ(seen.direction, 1);
    EXPECT_EQ(seen.firstWidth, 11);
    // Extent in pixels: first edge 500 and last 802 tenths at step 1.
    EXPECT_EQ(ctx->linear.symbolExtentStart, 50);
    EXPECT_EQ(ctx->linear.symbolExtentEnd, 80);
    // Reversed: the decode reads slot 2, whose list starts at the tail.
    const int32_t trimmed[2] = {2, 1};
    EXPECT_EQ(cd1dcd01(ctx.get(), 1, 2, trimmed, 0), 0);
    EXPECT_EQ(seen.slot, 2);
    EXPECT_EQ(seen.count, 27);
    EXPECT_EQ(seen.direction, 2);
    EXPECT_EQ(seen.firstWidth, 10);
    EXPECT_EQ(ctx->toolbox.slots[2].count, 30);
    EXPECT_EQ(ctx->toolbox.slots[2].widths[0], 12);
    // Nothing left after trimming, or no decode row: nothing found.
    const int32_t all[2] = {20, 10};
    EXPECT_EQ(cd1dcd01(ctx.get(), 0, 1, all, 0), kLinearNothing);
    tables.decode[LinCode39] = nullptr;
    EXPECT_EQ(cd1dcd01(ctx.get(), 0, 1, noEnds, 0), kLinearNothing);
    // The stop flag ends the line with the stop code.
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(cd1dcd01(ctx.get(), 0, 1, noEnds, 0), 999);
}
