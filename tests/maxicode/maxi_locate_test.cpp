// Steps of the MaxiCode locator on chosen inputs: the orientation match,
// the module grid on an ideal lattice, the axis refinement on a plain
// image, the comb search of the pitch, and the locator on random images.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "aztec/locator_api.h"
#include "aztec/maxi.h"
#include "frame/context.h"
#include "render.h"
#include "support/context.h"

namespace {

constexpr uint8_t kPattern[18] = {1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1};

// The six directions of an upright symbol (image y down), direction 0 up
// and to the left, 1 up and to the right, 2 right, then their reverses.
const UnitVector kUpright[6] = {{-512, -887}, {512, -887}, {1024, 0},
                                {512, 887},   {-512, 887}, {-1024, 0}};

// The orientation bits read in any turn (with up to three wrong) give that
// turn and its mismatch count, and every per-direction record turns with it.
TEST(MaxiLocate, OrientationMatch) {
    const struct {
        int turn;
        std::vector<int> flipped;
    } cases[] = {{0, {}}, {2, {}}, {5, {}}, {1, {0, 7, 16}}, {4, {3}}, {3, {2, 9}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.turn);
        uint8_t bits[18];
        FixPoint points[18];
        MaxiLattice L{};
        for (int j = 0; j < 18; ++j) {
            bits[(3 * c.turn + j) % 18] = kPattern[j];
            points[j] = FixPoint{j, 0};
        }
        for (int f : c.flipped)
            bits[f] ^= 1;
        for (int k = 0; k < 6; ++k) {
            L.u[k] = kUpright[k];
            L.W[k] = 100 + k;
            L.r[k] = 200 + k;
        }
        EXPECT_EQ(matchOrientationPattern(bits, points, &L), static_cast<int>(c.flipped.size()));
        for (int j = 0; j < 6; ++j) {
            const int old = (c.turn + j) % 6;
            EXPECT_EQ(L.W[j], 100 + old);
            EXPECT_EQ(L.r[j], 200 + old);
            EXPECT_EQ(L.u[j].x, kUpright[old].x);
            EXPECT_EQ(points[3 * j].x, 3 * old);
        }
    }
}

// Spokes and rows on an ideal lattice land on every module centre: row 16
// runs through the bull's-eye centre with 30 points (14 before it), rows
// alternate 30 and 29 points, points 0, 29, 973 and 944 are the corners.
TEST(MaxiLocate, GridOnAnIdealLattice) {
    auto ctx = zeroedContext();
    const int32_t pitch = 7 * 1024, cx = 300 * 1024, cy = 300 * 1024;
    int32_t W[6];
    MaxiOuterPitch outer[6];
    for (int k = 0; k < 6; ++k) {
        W[k] = pitch;
        outer[k] = MaxiOuterPitch{pitch, pitch};
    }
    MaxiSpokes spokes{};
    buildMaxiSpokes(&spokes, cx, cy, kUpright, W, outer);
    buildUpperRows(ctx.get(), kUpright, &spokes, W, outer, nullptr);
    buildLowerRows(ctx.get(), kUpright, &spokes, W, outer, nullptr);
    const Point2 eye = maxicode_module_centre(16, 14);
    double worst = 0;
    int at = 0;
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < (r % 2 == 0 ? 30 : 29); ++c, ++at) {
            const Point2 m = maxicode_module_centre(r, c);
            const double x = cx / 1024.0 + 7 * (m.x - eye.x), y = cy / 1024.0 + 7 * (m.y - eye.y);
            const FixPoint p = ctx->maxi.grid[at];
            worst = std::max(worst, std::hypot(p.x / 1024.0 - x, p.y / 1024.0 - y));
        }
    EXPECT_EQ(at, 974);
    EXPECT_LT(worst, 0.5);
    EXPECT_EQ(ctx->maxi.grid[472 + 14].x, cx);
    EXPECT_EQ(ctx->maxi.grid[472 + 14].y, cy);
}

// A plain image correlates in no trial: the axis turns by -2 degrees (the
// first trial) whatever the trial step, and the spread is 0.
TEST(MaxiLocate, AxisTurnsTwoDegreesWhenNoTrialCorrelates) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> flat(400 * 400, 128);
    ctx->settings.image.pixels = flat.data();
    ctx->settings.image.width = 400;
    ctx->settings.image.height = 400;
    ctx->settings.image.lineDelta = 400;
    for (int32_t pitch : {4 * 1024, 7 * 1024}) {
        SCOPED_TRACE(pitch);
        UnitVector u[6];
        int32_t W[6];
        for (int k = 0; k < 6; ++k) {
            u[k] = kUpright[k];
            W[k] = pitch;
        }
        int32_t best = -1;
        EXPECT_EQ(refineAxisAngle(ctx.get(), u, &best, W, 200 * 1024, 200 * 1024, 2), 0);
        EXPECT_EQ(best, 0);
        const float turn = -2.0f * 3.14159265f / 180.0f;
        EXPECT_EQ(u[2].x, static_cast<int32_t>(1024.0f * std::cos(turn)));
        EXPECT_EQ(u[2].y, static_cast<int32_t>(1024.0f * std::sin(turn)));
        EXPECT_EQ(u[5].x, static_cast<int32_t>(1024.0f * std::cos(3.14159265f + turn)));
        EXPECT_EQ(u[0].x, kUpright[0].x);
        // A profile that would leave the image fails the candidate.
        EXPECT_EQ(refineAxisAngle(ctx.get(), u, &best, W, 20 * 1024, 200 * 1024, 2), -1);
    }
}

// The comb search finds the pitch of centres at its multiples and refuses
// a pitch below one pixel (where its candidate list would never end).
TEST(MaxiLocate, CombSearchOfThePitch) {
    MaxiCentreList lists[3] = {};
    const int32_t truth = 7400;
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < 8; ++i)
            lists[l].distance[i] = (6 + i + l) * truth + (i % 3 - 1) * 40;
        lists[l].count = 8;
    }
    int32_t W = 7168;
    EXPECT_EQ(refinePitchByComb(&W, &lists[0], &lists[1], &lists[2]), 0);
    EXPECT_NEAR(W, truth, 7168 / 15 / 15);
    for (int32_t tiny : {0, 10, 1023}) {
        W = tiny;
        EXPECT_EQ(refinePitchByComb(&W, &lists[0], &lists[1], &lists[2]), -1);
        EXPECT_EQ(W, tiny);
    }
}

// A pitch beyond the comb's reach from the spectrum's estimate (here 13 %
// off) is found from the bull's-eye's ring estimate; a ring estimate whose
// search fits the centres worse leaves the first search's pitch; without a
// ring estimate the first search stands.
TEST(MaxiLocate, SecondCombSearchFromTheRingEstimate) {
    MaxiCentreList lists[3] = {};
    const int32_t truth = 7400;
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < 8; ++i)
            lists[l].distance[i] = (6 + i + l) * truth + (i % 3 - 1) * 40;
        lists[l].count = 8;
    }
    const struct {
        int32_t spectrum, ring;
        bool nearTruth;
    } cases[] = {
        {8400, 7550, true}, // the rings' search reaches the truth
        {8400, -1, false},  // no ring estimate: the first search's edge
        {8400, 900, false}, // a ring estimate below a pixel is ignored
        {7300, 8300, true}, // a far ring estimate does not displace a good fit
        {7300, 6600, true}, // nor one whose search ends at its range's edge
        {7600, 7400, true}, // both searches agree
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.spectrum << " " << c.ring);
        int32_t W = c.spectrum;
        EXPECT_EQ(refinePitchFromTwoSeeds(&W, c.ring, &lists[0], &lists[1], &lists[2]), 0);
        if (c.nearTruth)
            EXPECT_NEAR(W, truth, 40);
        else
            EXPECT_GT(W, truth * 21 / 20);
    }
    int32_t tiny = 1000;
    EXPECT_EQ(refinePitchFromTwoSeeds(&tiny, 7400, &lists[0], &lists[1], &lists[2]), -1);
    EXPECT_EQ(tiny, 1000);
}

// The locator on random images with rings, at random centres and sizes
// (some far outside the image), never crashes and never delivers.
TEST(MaxiLocate, RandomImagesAndCandidates) {
    auto ctx = zeroedContext();
    std::mt19937 rng(4646);
    const int w = 320, h = 240;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    ctx->settings.image.pixels = img.data();
    ctx->settings.image.width = w;
    ctx->settings.image.height = h;
    ctx->settings.image.lineDelta = w;
    ctx->linear.polarity = 1;
    for (int round = 0; round < 150; ++round) {
        const double ring = 2 + (rng() % 60) / 10.0;
        const int ex = 60 + static_cast<int>(rng() % 200), ey = 60 + static_cast<int>(rng() % 120);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = std::hypot(x - ex, y - ey) / ring;
                int v = (static_cast<int>(d) % 2 == 1 && d < 6) ? 30 : 220;
                if (d >= 6)
                    v = (rng() % 3 == 0) ? 30 : 220;
                img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
            }
        const bool wild = round % 5 == 0;
        const FixPoint centre{wild ? static_cast<int32_t>(rng()) : ex * 1024,
                              wild ? static_cast<int32_t>(rng()) : ey * 1024};
        const int32_t diameter = wild ? static_cast<int32_t>(rng() % 100000) - 10
                                      : static_cast<int32_t>(ring * 2 * 20 + rng() % 40);
        const int32_t r = lctmfo00(ctx.get(), centre, diameter);
        EXPECT_TRUE(r == -1 || r == 0 || r == 999) << r;
    }
}

} // namespace

namespace {

// The pitches of lattices of small modules, upright and stretched, from the
// spacings of their three row families: each within half a percent of the
// lattice's own step (the geometry of the lattice, not the formula, gives
// the expected values).
TEST(MaxiLocate, PitchesFromRowSpacingsOfSmallModules) {
    for (double pitch : {2.5, 3.0, 3.5, 4.5, 6.0})
        for (double stretch : {1.0, 1.08, 0.93}) {
            SCOPED_TRACE(testing::Message() << pitch << " px, stretch " << stretch);
            // Two lattice steps of a hexagonal lattice, the first stretched.
            const double v[3][2] = {{pitch * stretch, 0},
                                    {pitch / 2, pitch * std::sqrt(3.0) / 2},
                                    {pitch / 2 - pitch * stretch, pitch * std::sqrt(3.0) / 2}};
            const double area = std::fabs(v[0][0] * v[1][1] - v[0][1] * v[1][0]);
            int32_t s[3], W[3];
            double length[3];
            for (int k = 0; k < 3; ++k) {
                length[k] = std::hypot(v[k][0], v[k][1]);
                s[k] = static_cast<int32_t>(std::lround(area / length[k] * 1024));
            }
            ASSERT_EQ(maxiPitchesFromSpacings(s, W), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(W[k] / 1024.0, length[k], length[k] * 0.005) << k;
        }
    // Spacings that make no lattice leave the pitches alone.
    int32_t W[3] = {7, 8, 9};
    const int32_t flat[3] = {1024, 1024, 410}; // sides 1, 1 and 2.5: no triangle
    const int32_t zero[3] = {0, 2048, 2048};
    EXPECT_EQ(maxiPitchesFromSpacings(flat, W), -1);
    EXPECT_EQ(maxiPitchesFromSpacings(zero, W), -1);
    EXPECT_EQ(W[0], 7);
}

} // namespace
