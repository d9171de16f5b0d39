// Line utilities: correlation, contrast class, washed-out test, counters.
#include <gtest/gtest.h>

#include "code128_support.h"
#include "frame/toolbox_types.h"
#include "linear/line_util.h"

namespace {

// Results are on a scale where 1024 is full agreement and -1024 is an exact mirror. A flat row has
// no variance to divide by, and a length of 0 has no samples; both must give 0.
TEST(LineUtil, Correlation) {
    const int32_t x[6] = {1, 2, 3, 4, 5, 9};
    const int32_t neg[6] = {-1, -2, -3, -4, -5, -9};
    const int32_t flat[6] = {3, 3, 3, 3, 3, 3};
    EXPECT_EQ(uil1cc00(x, x, 6), 1024);
    EXPECT_EQ(uil1cc00(x, neg, 6), -1024);
    EXPECT_EQ(uil1cc00(x, flat, 6), 0);
    EXPECT_EQ(uil1cc00(x, x, 0), 0);
    // Large values: the products are scaled down, not overflowed.
    const int32_t big[6] = {200000, 400000, 600000, 800000, 1000000, 1800000};
    // The mean of big is 800000, so the last deviation is 1000000 and its square is far past 32
    // bits.
    EXPECT_EQ(uil1cc00(big, x, 6), 1024);
}

TEST(LineUtil, TurnAndContrastClass) {
    SymbolQuad q{{{0, 0}, {10, 0}, {10, 5}, {0, 5}}};
    // A half turn: corner 0 takes what was corner 2, (10, 5), and corner 1 what was corner 3, (0,
    // 5).
    uil1sc00(&q);
    EXPECT_EQ(q.corner[0].x, 10);
    EXPECT_EQ(q.corner[0].y, 5);
    EXPECT_EQ(q.corner[1].x, 0);
    EXPECT_EQ(q.corner[1].y, 5);
    auto ctx = makeCode128Context();
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    // Spreads of 190, 90, 20 and 40 give classes 18, 13, 5 and 9, so here a wider spread gives a
    // higher class.
    const int32_t cases[][3] = {{220, 30, 18}, {200, 110, 13}, {40, 20, 5}, {100, 60, 9}};
    for (const auto &c : cases) {
        s.levelMax = c[0];
        s.levelMin = c[1];
        EXPECT_EQ(uil1gt04(ctx.get()), c[2]) << c[0] << " " << c[1];
    }
}

TEST(LineUtil, WashedOutSpaces) {
    auto ctx = makeCode128Context();
    EXPECT_EQ(uil1vp00(ctx.get()), 0); // slot 1 empty
    ctx->toolbox.slots[1].count = 8;
    ctx->toolbox.slots[0].levelMax = 150;
    ctx->toolbox.slots[0].levelMin = 40;
    // The even entries sort to 240, 130, 120, 110; twice the third, 240, is compared with the sum
    // of the slot 0 levels.
    const uint8_t grey[8] = {130, 20, 120, 20, 240, 20, 110, 20};
    for (int i = 0; i < 8; ++i)
        ctx->linear.profile.elementCentreGrey[i] = grey[i];
    // Third brightest even element 120: 150 + 40 < 240.
    EXPECT_EQ(uil1vp00(ctx.get()), 1);
    // Now 210 + 40 = 250 is above 240, so the same greys no longer count.
    ctx->toolbox.slots[0].levelMax = 210;
    EXPECT_EQ(uil1vp00(ctx.get()), 0);
    // Third brightest even element 90: too dark to count as washed out.
    ctx->linear.profile.elementCentreGrey[0] = 90;
    ctx->linear.profile.elementCentreGrey[6] = 90;
    // 100 + 40 = 140 is below 2 * 90 = 180, so the level comparison alone would answer 1; the 0
    // has to come from the darkness limit.
    ctx->toolbox.slots[0].levelMax = 100;
    EXPECT_EQ(uil1vp00(ctx.get()), 0);
}

TEST(LineUtil, Counters) {
    // The value -1 differs from the first 5, so that call starts a run at 1; a changed value
    // restarts at 1, not 0.
    RunCounter c{0, -1};
    uil1cv01(&c, 5);
    uil1cv01(&c, 5);
    EXPECT_EQ(c.count, 2);
    uil1cv01(&c, 6);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.value, 6);
    ValueVote v{};
    for (int32_t x : {3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 3})
        uil1cv03(&v, x);
    EXPECT_EQ(v.n, 8);
    EXPECT_EQ(v.repeats, 3);
    EXPECT_EQ(v.values[7], 10); // the ninth distinct value is ignored
    // A negative n switches the vote off: the value offered is dropped and n stays -1.
    ValueVote off{0, -1, {}};
    uil1cv03(&off, 1);
    EXPECT_EQ(off.n, -1);
}

} // namespace
