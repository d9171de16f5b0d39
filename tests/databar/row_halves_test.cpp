// Single-row or stacked: where the lines of a region met the two pairs of
// a DataBar symbol that they read one at a time tells its form. The rows
// of a stacked symbol span the same stretch across the bars; the halves of
// a single-row symbol (read on short lines at a steep angle) follow one
// another across them.
#include <gtest/gtest.h>

#include <cmath>

#include "databar/databar_api.h"
#include "databar_support.h"

namespace {

// A pair's first and last edge, pixels, turned by `angle` degrees about
// the origin, in 1/1024 pixel.
struct Ends {
    double x0, y0, x1, y1;
};
void turned(const Ends &e, double angle, int32_t out[4]) {
    const double c = std::cos(angle * M_PI / 180), s = std::sin(angle * M_PI / 180);
    const double p[4] = {e.x0, e.y0, e.x1, e.y1};
    for (int k = 0; k < 2; ++k) {
        out[2 * k] = static_cast<int32_t>(std::lround(1024 * (c * p[2 * k] - s * p[2 * k + 1])));
        out[2 * k + 1] =
            static_cast<int32_t>(std::lround(1024 * (s * p[2 * k] + c * p[2 * k + 1])));
    }
}

TEST(DataBarRowHalves, PairsFollowAcrossOrLieSideBySide) {
    // Square to the image, the bars upright, 2 px a module: a pair is 21
    // elements, about 48 modules (96 px).
    const struct {
        const char *what;
        Ends first, second;
        double lineSlant; // degrees of the second line off square to the bars
        int32_t follow;
    } cases[] = {
        {"one row, left then right", {0, 0, 96, 0}, {96, 10, 192, 10}, 0, 1},
        {"one row, right then left, read backwards", {192, 0, 96, 0}, {96, 8, 0, 8}, 0, 1},
        {"one row, halves meeting with slack", {0, 0, 100, 0}, {80, 20, 180, 20}, 0, 1},
        {"one row, lines slanted 15 degrees", {0, 0, 96, 0}, {96, 4, 193, 30}, 15, 1},
        {"stacked rows", {0, 0, 96, 0}, {0, 14, 96, 14}, 0, 0},
        {"stacked rows, second read backwards", {0, 0, 96, 0}, {97, 14, 2, 14}, 0, 0},
        {"stacked rows, lines slanted 20 degrees", {0, 0, 96, 0}, {4, 12, 94, 45}, 20, 0},
        {"stacked rows, a line leaving early", {0, 0, 96, 0}, {10, 14, 70, 14}, 0, 0},
        {"no length", {0, 0, 0, 0}, {96, 10, 192, 10}, 0, 0},
    };
    for (const auto &c : cases) {
        for (const double angle : {0.0, 105.0, 308.0}) {
            int32_t a[4], b[4];
            turned(c.first, angle, a);
            turned(c.second, angle, b);
            const double t = (angle + c.lineSlant) * M_PI / 180;
            const UnitVector along{static_cast<int32_t>(std::lround(1024 * std::cos(t))),
                                   static_cast<int32_t>(std::lround(1024 * std::sin(t)))};
            EXPECT_EQ(dataBarPairsFollowAcross(a, b, along), c.follow)
                << c.what << ", turned " << angle;
        }
    }
}

// Each pair read given from the outside character's end to the inside
// character's: along parallel lines the left and right pair point opposite
// ways (in one row or in two rows); two reads pointing the same way are of
// one pair, whatever the lines called them.
TEST(DataBarRowHalves, PairsPointingTheSameWayAreOnePair) {
    const struct {
        const char *what;
        Ends first, second;
        int32_t same;
    } cases[] = {
        {"stacked rows, left then right", {0, 0, 96, 0}, {96, 14, 0, 14}, 0},
        {"stacked rows, slanted", {0, 0, 96, 0}, {94, 45, 4, 12}, 0},
        {"one row, left then right", {0, 0, 96, 0}, {192, 10, 96, 10}, 0},
        {"one pair on lines 4 px apart", {0, 0, 96, 0}, {3, 4, 98, 4}, 1},
        {"one pair, one line short at either end", {10, 0, 96, 0}, {0, 4, 80, 4}, 1},
        {"one pair read from its inside end", {96, 0, 0, 0}, {97, 4, 2, 4}, 1},
    };
    for (const auto &c : cases) {
        for (const double angle : {0.0, 131.0, 308.0}) {
            int32_t a[4], b[4];
            turned(c.first, angle, a);
            turned(c.second, angle, b);
            EXPECT_EQ(dataBarPairsSameWay(a, b), c.same) << c.what << ", turned " << angle;
            EXPECT_EQ(dataBarPairsSameWay(b, a), c.same) << c.what << ", turned " << angle;
        }
    }
}

// The reader names the pairs whose characters a line read: each pair's
// elements (the outside character, the finder and the inside character) on
// that line; none on a line that read no character.
TEST(DataBarRowHalves, TheReaderNamesThePairsALineRead) {
    const auto stacked = zintRows("DBAR_STK", "0950110153000");
    const auto single = zintRows("DBAR_OMN", "0950110153000");
    ASSERT_GE(stacked.size(), 3u);
    ASSERT_EQ(single.size(), 1u);
    // The left pair's finder runs along a line read from the left, the right
    // pair's against it (in a stacked symbol's second row too).
    const struct {
        const std::vector<int32_t> &row;
        bool reversed;
        bool left, right;
    } cases[] = {
        {stacked.front(), false, true, false}, {stacked.front(), true, true, false},
        {stacked.back(), false, false, true},  {stacked.back(), true, false, true},
        {single[0], false, true, true},        {single[0], true, true, true},
    };
    for (const auto &c : cases) {
        DataBarLineState d;
        resetStates(d);
        const std::vector<int32_t> w = lineWidths(c.row, LineShape{30, 0, 0, c.reversed, 1});
        readOmni(d, w);
        const int32_t n = static_cast<int32_t>(w.size());
        const std::string what = std::to_string(n) + " elements" + (c.reversed ? ", reversed" : "");
        int32_t first[2] = {-1, -1}, last[2] = {-1, -1};
        for (int32_t side = 0; side < 2; ++side) {
            const bool named = dataBarPairRead(d.omni, side, &first[side], &last[side]);
            ASSERT_EQ(named, side == 0 ? c.left : c.right) << what << ", side " << side;
            if (named) {
                EXPECT_EQ(last[side] - first[side], 21) << what << ", side " << side;
                EXPECT_EQ(dataBarPairReversed(d.omni, side), (side == 1) != c.reversed)
                    << what << ", side " << side;
            }
        }
        // Only the guards' elements lie outside the pairs, and the two
        // pairs of a single row meet.
        const int32_t lo = c.left && c.right ? std::min(first[0], first[1]) : first[c.left ? 0 : 1];
        const int32_t hi = c.left && c.right ? std::max(last[0], last[1]) : last[c.left ? 0 : 1];
        EXPECT_LE(lo, 2) << what;
        EXPECT_GE(hi, n - 2) << what;
        if (c.left && c.right) {
            EXPECT_TRUE(last[0] == first[1] || last[1] == first[0]) << what;
        }
    }
    DataBarLineState d;
    resetStates(d);
    readOmni(d, std::vector<int32_t>(30, 40));
    int32_t first = -1, last = -1;
    EXPECT_FALSE(dataBarPairRead(d.omni, 0, &first, &last));
    EXPECT_FALSE(dataBarPairRead(d.omni, 1, &first, &last));
}

} // namespace
