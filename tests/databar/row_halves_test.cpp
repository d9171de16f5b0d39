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

// The reader names the pair whose characters a line read: its elements
// (the outside character, the finder and the inside character) and which
// pair it is; none on a line that read no character.
TEST(DataBarRowHalves, TheReaderNamesThePairALineRead) {
    const auto rows = zintRows("DBAR_STK", "0950110153000");
    ASSERT_GE(rows.size(), 3u);
    const struct {
        size_t row;
        bool reversed;
        int32_t side;
    } cases[] = {{0, false, 0}, {0, true, 0}, {2, false, 2}, {2, true, 2}};
    for (const auto &c : cases) {
        DataBarLineState d;
        resetStates(d);
        const std::vector<int32_t> w = lineWidths(rows[c.row], LineShape{30, 0, 0, c.reversed, 1});
        readOmni(d, w);
        int32_t first = -1, last = -1, side = -1;
        ASSERT_TRUE(dataBarPairRead(d.omni, &first, &last, &side)) << c.row;
        EXPECT_EQ(side, c.side) << c.row << (c.reversed ? " reversed" : "");
        EXPECT_EQ(last - first, 21) << c.row;
        // Only the guard's elements lie outside the pair.
        const int32_t n = static_cast<int32_t>(w.size());
        EXPECT_LE(first, 2) << c.row;
        EXPECT_GE(last, n - 2) << c.row;
    }
    DataBarLineState d;
    resetStates(d);
    readOmni(d, std::vector<int32_t>(30, 40));
    int32_t first = -1, last = -1, side = -1;
    EXPECT_FALSE(dataBarPairRead(d.omni, &first, &last, &side));
}

} // namespace
