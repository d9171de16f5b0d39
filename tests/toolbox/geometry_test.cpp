// Fixed-point geometry: worked examples value by value.
#include <gtest/gtest.h>

#include <vector>

#include "frame/geometry.h"
#include "support/context.h"
#include "support/image_description.h"

TEST(Geometry, SquareRootRoundsToNearest) {
    struct Case {
        uint32_t in, out;
    } cases[] = {{0, 0},
                 {2, 1},
                 {3, 2},
                 {6, 2},
                 {7, 3},
                 {12, 3},
                 {13, 4},
                 {1u << 31, 46341},
                 {0xFFFFFFFFu, 65536},
                 {1, 1},
                 {16, 4},
                 {20, 4},
                 {21, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(fxmtsq00(c.in), c.out) << c.in;
    // Around every power of two and the half-way points r * r + r, where the
    // rounding turns: r * r - r < v <= r * r + r gives r.
    std::vector<uint32_t> values;
    for (int k = 0; k < 32; ++k)
        for (int64_t d = -2; d <= 2; ++d)
            values.push_back(static_cast<uint32_t>((int64_t{1} << k) + d));
    for (uint64_t r = 1; r <= 65535; r += r < 300 ? 1 : 257)
        for (int64_t d = -1; d <= 1; ++d)
            values.push_back(static_cast<uint32_t>(r * r + r + d));
    for (uint32_t v : values) {
        const uint64_t r = fxmtsq00(v);
        EXPECT_TRUE(r * r - r < v || v == 0) << v;
        EXPECT_LE(v, r * r + r) << v;
    }
}

TEST(Geometry, LengthAndDirection) {
    UnitVector u{-7, -7};
    EXPECT_EQ(fxmtgt00(&u, 0, 0, 3, 4), 5);
    EXPECT_EQ(u.x, 614);
    EXPECT_EQ(u.y, 819);
    // Equal points leave the direction untouched.
    UnitVector same{11, 22};
    EXPECT_EQ(fxmtgt00(&same, 5, 5, 5, 5), 0);
    EXPECT_EQ(same.x, 11);
    EXPECT_EQ(same.y, 22);
    // Shifted variants: FixPoints with shift 6 give 1/16 pixel.
    UnitVector v{};
    EXPECT_EQ(fxmtgt01(&v, 0, 0, 3 * 1024, 4 * 1024, 6), 80);
    EXPECT_EQ(v.x, 614);
    EXPECT_EQ(v.y, 819);
    EXPECT_EQ(fxmtgt04(0, 0, 3 * 1024, 4 * 1024, 10), 5);
    EXPECT_EQ(fxmtgt04(0, 0, 3 * 1024, 4 * 1024, 99), 0); // shift limited to 31
    EXPECT_EQ(fxmtgt03(1, 1, 4, 5), 5);
    // Turning (1024, 0) by tangent 1024 (45 degrees) lengthens it by sqrt 2.
    UnitVector t{};
    EXPECT_EQ(fxmtgt02(&t, 1024, 0, 1024), 1448);
    EXPECT_EQ(t.x, 724);
    EXPECT_EQ(t.y, 724);
}

TEST(Geometry, LineThroughTwoPoints) {
    FixLine l{};
    ASSERT_EQ(fxmtln00(&l, 0, 0, 100, 50), 0);
    EXPECT_EQ(l.orientation, 1);
    EXPECT_EQ(l.slope, 512);
    EXPECT_EQ(l.intercept, 0);
    EXPECT_EQ(l.dirX, 916);
    EXPECT_EQ(l.dirY, 458);
    ASSERT_EQ(fxmtln00(&l, 0, 0, 50, 100), 0);
    EXPECT_EQ(l.orientation, -1);
    EXPECT_EQ(l.slope, 512);
    EXPECT_EQ(l.dirX, 458);
    EXPECT_EQ(l.dirY, 916);
    EXPECT_EQ(fxmtln00(&l, 7, 7, 7, 7), -1);
    // Intercept: y = x / 2 + 10.
    ASSERT_EQ(fxmtln00(&l, 0, 10, 100, 60), 0);
    EXPECT_EQ(l.intercept, 10);
    // fxmtln00 points along increasing major; fxmtdr00 from first to second.
    ASSERT_EQ(fxmtln00(&l, 100, 50, 0, 0), 0);
    EXPECT_EQ(l.dirX, 916);
    ASSERT_EQ(fxmtdr00(&l, 100, 50, 0, 0), 0);
    EXPECT_EQ(l.dirX, -916);
    EXPECT_EQ(l.dirY, -458);
    ASSERT_EQ(fxmtdr00(&l, 0, 100, 0, 0), 0);
    EXPECT_EQ(l.orientation, -1);
    EXPECT_EQ(l.dirX, 0);
    EXPECT_EQ(l.dirY, -1024);
}

TEST(Geometry, Intersection) {
    FixLine a{}, b{};
    FixPoint p{};
    // Same orientation: y = x/2 and y = -x/2 + 100 meet at (100, 50).
    fxmtln00(&a, 0, 0, 200, 100);
    fxmtln00(&b, 0, 100, 200, 0);
    ASSERT_EQ(fxmtpi00(&p, a, b), 0);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    // Different orientations: a horizontal line and a steep line.
    FixLine h{}, v{};
    fxmtln00(&h, 0, 30, 100, 30);
    fxmtln00(&v, 40, 0, 40, 100);
    ASSERT_EQ(fxmtpi00(&p, h, v), 0);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 30);
    ASSERT_EQ(fxmtpi00(&p, v, h), 0);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 30);
    // Parallel lines.
    FixLine c{};
    fxmtln00(&c, 0, 10, 200, 110);
    EXPECT_EQ(fxmtpi00(&p, a, c), -1);
    // Different orientations at 45 degrees both ways: slopes multiply to 2^20.
    FixLine d1{}, d2{};
    fxmtln00(&d1, 0, 0, 100, 101); // y-major, slope ~1014
    d1.slope = 1024;
    d2 = d1;
    d2.orientation = 1;
    EXPECT_EQ(fxmtpi00(&p, d1, d2), -1);
}

TEST(Geometry, LeastSquaresLine) {
    int32_t xs[] = {0, 10, 20, 30, 40};
    int32_t ys[] = {5, 10, 15, 20, 25}; // y = x/2 + 5
    FixLine l{};
    EXPECT_EQ(fxmtln01(&l, xs, ys, 5, 0), 0);
    EXPECT_EQ(l.orientation, 1);
    EXPECT_EQ(l.slope, 512);
    EXPECT_EQ(l.intercept, 5);
    // E = root(512^2 + 2^20) = 1145: (2^20 / E, 512 * 1024 / E), truncated.
    EXPECT_EQ(l.dirX, 915);
    EXPECT_EQ(l.dirY, 457);
    // Shift scales in place and the intercept comes back in input units.
    int32_t fx[] = {0, 10240, 20480, 30720};
    int32_t fy[] = {0, 20480, 40960, 61440}; // y-major: x = y / 2
    EXPECT_EQ(fxmtln01(&l, fx, fy, 4, 10), 0);
    EXPECT_EQ(l.orientation, -1);
    EXPECT_EQ(l.slope, 512);
    EXPECT_EQ(l.intercept, 0);
    EXPECT_EQ(l.dirX, 457);
    EXPECT_EQ(l.dirY, 915);
    EXPECT_EQ(fx[1], 10);
    // Residual of a point off the line.
    int32_t rx[] = {0, 1, 2};
    int32_t ry[] = {0, 0, 3};
    EXPECT_GT(fxmtln01(&l, rx, ry, 3, 0), 0);
    // Errors.
    int32_t big[300] = {};
    EXPECT_EQ(fxmtln01(&l, xs, ys, 5, 11), -1);
    EXPECT_EQ(fxmtln01(&l, big, big, 257, 0), -2);
    int32_t sx[] = {3, 3, 3}, sy[] = {1, 1, 1};
    EXPECT_EQ(fxmtln01(&l, sx, sy, 3, 0), -3);
    EXPECT_EQ(fxmtln01(&l, sx, sy, 0, 0), -3);
}

TEST(Geometry, ParallelThroughPointAndMoves) {
    FixLine l{}, m{};
    fxmtln00(&l, 0, 0, 100, 50);
    fxmtgt05(&m, &l, 40, 100);
    EXPECT_EQ(m.slope, l.slope);
    EXPECT_EQ(m.intercept, 80);
    FixLine y{};
    fxmtln00(&y, 0, 0, 50, 100);
    fxmtgt05(&m, &y, 30, 20);
    EXPECT_EQ(m.intercept, 20);

    FixPoint p{};
    lctd2gnp(&p, 1000, 2000, 724, -724, 10 * 1024);
    EXPECT_EQ(p.x, 1000 + 7240);
    EXPECT_EQ(p.y, 2000 - 7240);
    UnitVector g{};
    lctd2god(&g, 5, -6);
    EXPECT_EQ(g.x, -5);
    EXPECT_EQ(g.y, 6);
}

TEST(Geometry, CoarseAngle) {
    struct Case {
        int32_t dx, dy, deg;
    } cases[] = {{1024, 0, 0},      {0, -1024, 270},  {724, 724, 45},    {-1000, 200, 157},
                 {0, 1024, 90},     {-1024, 0, 180},  {0, 0, 0},         {300, 900, 67},
                 {-300, 900, 113},  {-724, 724, 135}, {-900, -300, 203}, {-724, -724, 225},
                 {-300, -900, 247}, {300, -900, 293}, {724, -724, 315},  {900, -300, 337},
                 {900, 300, 23}};
    for (const auto &c : cases)
        EXPECT_EQ(lctd2evr(c.dx, c.dy), c.deg) << c.dx << "," << c.dy;
}

// The bilinear value equals the weighted sum (1024 - f) * a + f * b of both
// axes, truncated, for extreme corners and fractions (no overflow at 255).
TEST(Geometry, BilinearMatchesWeightedSum) {
    const uint8_t corners[][4] = {
        {0, 255, 255, 0}, {255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {17, 200, 99, 3}};
    for (const auto &c : corners) {
        const uint8_t img[4] = {c[0], c[1], c[2], c[3]}; // 2x2, line delta 2
        for (int32_t fy = 0; fy < 1024; fy += 31)
            for (int32_t fx = 0; fx < 1024; fx += 29) {
                const int64_t top = int64_t{1024 - fx} * c[0] + int64_t{fx} * c[1];
                const int64_t bottom = int64_t{1024 - fx} * c[2] + int64_t{fx} * c[3];
                const int64_t want = ((1024 - fy) * top + fy * bottom) >> 20;
                ASSERT_EQ(fxmtbl01(img, 2, fx, fy), want) << fx << "," << fy;
            }
    }
}

TEST(Geometry, BilinearAndQuadResampling) {
    // 4x4 image with value 10 * x + y * 40.
    std::vector<uint8_t> img(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            img[y * 4 + x] = static_cast<uint8_t>(10 * x + 40 * y);
    EXPECT_EQ(fxmtbl01(img.data(), 4, 1024, 1024), 50);
    EXPECT_EQ(fxmtbl01(img.data(), 4, 1024 + 512, 1024 + 512), 75);
    EXPECT_EQ(fxmtbl01(img.data(), 4, 1024 + 256, 1024), 52); // 50 + 2.5 truncated

    FixPoint quad[4] = {{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}};
    uint8_t out[9];
    ASSERT_EQ(fxmtbl00(out, 3, 3, quad, img.data(), 4, 4, 4), 0);
    const uint8_t expect[9] = {0, 10, 20, 40, 50, 60, 80, 90, 100};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], expect[i]) << i;
    EXPECT_EQ(fxmtbl00(out, 1, 3, quad, img.data(), 4, 4, 4), -1);
    EXPECT_EQ(fxmtbl00(out, 3, 1, quad, img.data(), 4, 4, 4), -1);
    // Positions at the last column/row or outside give 0.
    FixPoint outside[4] = {{-1024, 0}, {3 * 1024, 0}, {3 * 1024, 5 * 1024}, {-1024, 5 * 1024}};
    uint8_t o2[4];
    ASSERT_EQ(fxmtbl00(o2, 2, 2, outside, img.data(), 4, 4, 4), 0);
    for (uint8_t v : o2)
        EXPECT_EQ(v, 0);
}

TEST(Geometry, GridRegions) {
    // 2 x 2 regions: 3 x 3 crossings stored with a row stride of 7.
    GridCrossing cr[49] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            GridCrossing &c = cr[i * 7 + j];
            c.word[0] = (i == 1 && j == 1) ? 0 : 1;
            for (int s = 1; s <= 4; ++s) {
                c.word[5 + 2 * (s - 1)] = 1000 * (i * 7 + j) + s; // x encodes crossing and slot
                c.word[6 + 2 * (s - 1)] = -s;
            }
            c.word[17] = 100 + i;
            c.word[18] = 200 + j;
        }
    GridRegion r[4] = {};
    EXPECT_EQ(lctd2fdr(r, 2, 2, 12, 14, cr, 8), -1);
    ASSERT_EQ(lctd2fdr(r, 2, 2, 12, 14, cr, 9), 4);
    auto id = [](int i, int j, int s) { return 1000 * (i * 7 + j) + s; };
    // Region (0,0).
    EXPECT_EQ(r[0].corner[0].x, id(0, 0, 1));
    EXPECT_EQ(r[0].corner[1].x, id(0, 1, 1));
    EXPECT_EQ(r[0].corner[2].x, id(1, 1, 1));
    EXPECT_EQ(r[0].corner[3].x, id(1, 0, 1));
    EXPECT_EQ(r[0].corner[0].y, -1);
    // Region (0,1).
    EXPECT_EQ(r[1].corner[0].x, id(0, 1, 2));
    EXPECT_EQ(r[1].corner[1].x, id(0, 2, 1));
    EXPECT_EQ(r[1].corner[3].x, id(1, 1, 2));
    // Region (1,0).
    EXPECT_EQ(r[2].corner[0].x, id(1, 0, 2));
    EXPECT_EQ(r[2].corner[1].x, id(1, 1, 4));
    EXPECT_EQ(r[2].corner[2].x, id(2, 1, 1));
    EXPECT_EQ(r[2].corner[3].x, id(2, 0, 1));
    // Region (1,1): last column.
    EXPECT_EQ(r[3].corner[0].x, id(1, 1, 3));
    EXPECT_EQ(r[3].corner[1].x, id(1, 2, 2));
    EXPECT_EQ(r[3].corner[3].x, id(2, 1, 2));
    EXPECT_EQ(r[3].row, 1);
    EXPECT_EQ(r[3].column, 1);
    EXPECT_EQ(r[3].columnsPerRegion, 12);
    EXPECT_EQ(r[3].rowsPerRegion, 14);
    EXPECT_EQ(r[3].pitchA, 101);
    EXPECT_EQ(r[3].pitchB, 201);
    EXPECT_EQ(r[3].cornerStatus[0], 0);
    EXPECT_EQ(r[3].anyCornerFlag, 1);
    EXPECT_EQ(lctd2fdr(r, 2, 0, 0, 0, cr, 3), 0);
    // More regions per row than the crossing stride holds is refused.
    EXPECT_EQ(lctd2fdr(r, 7, 1, 0, 0, cr, 16), -1);
}

TEST(Geometry, WidenPeakRange) {
    const int32_t prof[] = {0, 0, 10, 19, 20, 20, 20, 19, 10, 0};
    int32_t lo = 4, hi = 6;
    widenPeakPlateau(&lo, &hi, prof, 10);
    EXPECT_EQ(lo, 3); // index 2 (10) is more than 2 below 20
    EXPECT_EQ(hi, 7); // index 8 ends it
    // No fall within 5: moves by 5 (even below 0 or past the end).
    const int32_t flat[] = {5, 5, 5, 5, 5, 5};
    lo = 2;
    hi = 3;
    widenPeakPlateau(&lo, &hi, flat, 6);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 8);
}

TEST(Geometry, SegmentProfileAndCornerThreshold) {
    auto ctx = zeroedContext();
    // 40 x 40: left half 40, right half 200.
    std::vector<uint8_t> img(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            img[y * 40 + x] = x < 20 ? 40 : 200;
    describeImage(ctx.get(), img, 40, 40);
    int32_t mx = -1, mn = -1;
    EXPECT_EQ(sampleSegmentProfile(ctx.get(), 10 * 1024, 5 * 1024, 30 * 1024, 9 * 1024, &mx, &mn),
              20);
    EXPECT_EQ(mx, 200);
    EXPECT_EQ(mn, 40);
    EXPECT_EQ(ctx->linear.profileMax, 200);
    EXPECT_EQ(ctx->linear.profile.samples[0], 40);
    EXPECT_EQ(ctx->linear.profile.samples[19], 200);
    // Same pixel: 0 samples, outputs 0 and 255.
    EXPECT_EQ(sampleSegmentProfile(ctx.get(), 5000, 5000, 5100, 5100, &mx, &mn), 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(mn, 255);
    // Outside the image.
    EXPECT_EQ(sampleSegmentProfile(ctx.get(), -1, 0, 5000, 5000, &mx, &mn), -1);
    EXPECT_EQ(sampleSegmentProfile(ctx.get(), 0, 0, 40 * 1024, 5000, &mx, &mn), -1);
    // Inverted polarity.
    ctx->linear.polarity = -1;
    EXPECT_EQ(sampleSegmentProfile(ctx.get(), 2048, 2048, 10 * 1024, 2048, &mx, &mn), 8);
    EXPECT_EQ(mx, 215);
    EXPECT_EQ(mn, 215);
    ctx->linear.polarity = 1;

    // Corner at (20, 20) between the halves: every band crosses both greys or
    // stays on one side; threshold halfway between the range ends met.
    int32_t t = cornerGreyThreshold(ctx.get(), 15 * 1024, 15 * 1024, 1024, 0, 0, 1024, 1024, 2048);
    // Bands along u cross into the bright half (min 40, max 200); bands along
    // v stay in the dark half (min 40, max 40): (40 + 40) / 2.
    EXPECT_EQ(t, 40);
}

TEST(Geometry, SegmentProfileClipsLongSegments) {
    auto ctx = zeroedContext();
    const int w = 3000, h = 4;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h, 77);
    describeImage(ctx.get(), img, w, h);
    int32_t mx = 0, mn = 0;
    EXPECT_EQ(sampleSegmentProfile(ctx.get(), 0, 1024, (w - 1) * 1024, 1024, &mx, &mn), 2048);
    EXPECT_EQ(ctx->linear.profile.count, 2048);
    EXPECT_EQ(mx, 77);
}
