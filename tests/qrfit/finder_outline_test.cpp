// The outline fit of one QR finder on rendered finders: centre, side points
// and corners within half a module of the truth whatever the module size,
// angle, polarity or the side the probe comes from; and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/probes.h"
#include "qr/qr_finder_fit.h"
#include "qrfit_support.h"
#include "support/image_description.h"

using namespace qrfittest;

namespace {

struct FitCase {
    double moduleSize;
    double angle;
    bool lightOnDark;
    bool fromTop; // probe from the top border downwards, else from the left
};

// Each point must lie within `tolerance` pixels of a distinct truth point.
void expectMatches(const FixPoint *points, const std::array<FixPoint, 4> &truth, double tolerance,
                   const char *what) {
    std::array<bool, 4> used{};
    for (int k = 0; k < 4; ++k) {
        int best = -1;
        double bestDistance = 1e9;
        for (int t = 0; t < 4; ++t) {
            const double d = pixelDistance(points[k], truth[t]);
            if (!used[t] && d < bestDistance) {
                bestDistance = d;
                best = t;
            }
        }
        ASSERT_GE(best, 0);
        used[best] = true;
        EXPECT_LT(bestDistance, tolerance) << what << " " << k;
    }
}

TEST(QrFinderOutline, RenderedFindersFitWithinHalfAModule) {
    const std::vector<FitCase> cases = {
        {3, 0, false, false}, {3, 30, false, false}, {3, 45, false, true},   {4, 0, false, true},
        {4, 30, true, false}, {4, 45, false, false}, {5.5, 30, false, true}, {6, 0, true, true},
        {6, 45, true, false}, {8, 30, false, false}, {8, 45, false, true},   {2.5, 0, false, false},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "module " << c.moduleSize << " angle " << c.angle
                                        << (c.lightOnDark ? " light-on-dark" : "")
                                        << (c.fromTop ? " from top" : " from left"));
        auto ctx = makeContext();
        FinderScene s;
        ASSERT_TRUE(makeQrScene(&s, c.moduleSize, c.angle, c.lightOnDark));
        describeImage(ctx.get(), s.image);
        setCandidate(ctx.get(), c.moduleSize, c.lightOnDark ? -1 : 1);
        int32_t hint = 0;
        EdgeProbe p =
            c.fromTop ? fitProbe(s, 3.5, 0, 0, 1, &hint) : fitProbe(s, 0, 3.5, 1, 0, &hint);
        QrFinderRecord rec{};
        ASSERT_EQ(lctrgqfr(ctx.get(), &rec, &p, 0, 0, hint), 0);
        const double half = c.moduleSize / 2;
        EXPECT_LT(pixelDistance(rec.centre, s.at(3.5, 3.5)), half);
        expectMatches(rec.side, {s.at(3.5, 0.5), s.at(6.5, 3.5), s.at(3.5, 6.5), s.at(0.5, 3.5)},
                      half, "side point");
        expectMatches(rec.corner, {s.at(0.5, 0.5), s.at(6.5, 0.5), s.at(6.5, 6.5), s.at(0.5, 6.5)},
                      half, "corner");
        // The record's labels go round the finder: side k lies between
        // corners k and k + 1, opposite sides six modules apart.
        for (int k = 0; k < 4; ++k) {
            const FixPoint &a = rec.corner[k], &b = rec.corner[(k + 1) % 4];
            const FixPoint mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            EXPECT_LT(pixelDistance(rec.side[k], mid), half) << "side " << k;
        }
        EXPECT_NEAR(pixelDistance(rec.side[0], rec.side[2]), 6 * c.moduleSize, half);
        EXPECT_NEAR(pixelDistance(rec.side[1], rec.side[3]), 6 * c.moduleSize, half);
        // The five-run spans along both axes, in pixels.
        EXPECT_NEAR(rec.width[0], 7 * c.moduleSize, c.moduleSize);
        EXPECT_NEAR(rec.width[1], 7 * c.moduleSize, c.moduleSize);
        // The side trace filled the module estimate; the polarity is the candidate's.
        EXPECT_NEAR(ctx->qr.finder.moduleEstimate, 30 * 7 * c.moduleSize / 7, 3 * c.moduleSize + 3);
        EXPECT_EQ(p.polaritySign, c.lightOnDark ? -1 : 1);
    }
}

// A finder whose centre block is one module tall: the traces stop after a
// module, too few steps for a finder.
const char *const kFlatCentre[] = {
    ".........", ".#######.", ".#.....#.", ".#.....#.", ".#.###.#.",
    ".#.....#.", ".#.....#.", ".#######.", ".........",
};

// The finder without its top ring row.
const char *const kOpenTop[] = {
    ".........", ".........", ".#.....#.", ".#.###.#.", ".#.###.#.",
    ".#.###.#.", ".#.....#.", ".#######.", ".........", ".........",
};

TEST(QrFinderOutline, RefusedFits) {
    // Not a finder under the probe: the first trace takes no step.
    {
        auto ctx = makeContext();
        FinderScene s;
        ASSERT_TRUE(makeQrScene(&s, 4, 0, false));
        describeImage(ctx.get(), s.image);
        setCandidate(ctx.get(), 4, 1);
        int32_t hint = 0;
        EdgeProbe p = fitProbe(s, 0, 10.5, 1, 0, &hint); // across the data below the finder
        QrFinderRecord rec{};
        EXPECT_EQ(lctrgqfr(ctx.get(), &rec, &p, 0, 0, hint), -1);
        p = fitProbe(s, 0, 3.5, 1, 0, &hint);
        EXPECT_EQ(lctrgqfr(ctx.get(), &rec, &p, 0, kProbeSlotCount, hint), -1);
    }
    // Too few trace steps for the finder's size.
    {
        auto ctx = makeContext();
        FinderScene s;
        makeRowsScene(&s, kFlatCentre, 9, 8, 0);
        describeImage(ctx.get(), s.image);
        setCandidate(ctx.get(), 8, 1);
        int32_t hint = 0;
        EdgeProbe p = fitProbe(s, 1, 4.5, 1, 0, &hint);
        QrFinderRecord rec{};
        EXPECT_EQ(lctrgqfr(ctx.get(), &rec, &p, 0, 0, hint), -3);
    }
}

TEST(QrFinderOutline, PartialModeKeepsTheHalfFittedRecord) {
    for (const uint32_t mask : {uint32_t{SYM_QRCODE}, uint32_t{SYM_MICROQR}}) {
        auto ctx = makeContext();
        ctx->active.activeSymbologyMask = mask;
        FinderScene s;
        makeRowsScene(&s, kOpenTop, 10, 5, 0);
        describeImage(ctx.get(), s.image);
        setCandidate(ctx.get(), 5, 1);
        int32_t hint = 0;
        EdgeProbe p = fitProbe(s, 1, 4.5, 1, 0, &hint);
        QrFinderRecord rec{};
        const int32_t normal = lctrgqfr(ctx.get(), &rec, &p, 0, 0, hint);
        EXPECT_LE(normal, -5);
        EXPECT_GE(normal, -10);
        setCandidate(ctx.get(), 5, 1);
        p = fitProbe(s, 1, 4.5, 1, 0, &hint);
        rec = QrFinderRecord{};
        const int32_t part = lctrgqfr(ctx.get(), &rec, &p, 2, 0, hint);
        if (mask == SYM_QRCODE) {
            // The code of the stage that failed, as a positive value, and
            // the record half filled: the centre and the traced sides.
            EXPECT_EQ(part, -normal);
            EXPECT_LT(pixelDistance(rec.centre, s.at(4.5, 4.5)), 2.5);
            EXPECT_LT(pixelDistance(rec.side[3], s.at(1.5, 4.5)), 2.5);
            EXPECT_LT(pixelDistance(rec.side[1], s.at(7.5, 4.5)), 2.5);
            EXPECT_NEAR(rec.width[0], 7 * 5, 5);
        } else {
            EXPECT_EQ(part, normal); // partial mode needs QR Code or Model 1
        }
    }
}

} // namespace

namespace {

// A finder whose far ring runs into a dark block: four runs 1:1:3:1, then dark.
const char *const kMergedFarRing[] = {
    "................", ".#############..", ".#.....#######..",
    ".#.###.#######..", ".#.###.#######..", ".#.###.#######..",
    ".#.....#######..", ".#############..", "................",
};

TEST(QrFinderOutline, LooseCrossingsOfAFinderCutShort) {
    auto ctx = makeContext();
    FinderScene s;
    makeRowsScene(&s, kMergedFarRing, 9, 5, 0);
    describeImage(ctx.get(), s.image);
    setCandidate(ctx.get(), 5, 1);
    int32_t hint = 0;
    EdgeProbe p = fitProbe(s, 1, 4.5, 1, 0, &hint);
    EXPECT_EQ(testFinderProbe(ctx.get(), &p, 0, 0), 0);
    // 1:1:3:1 left to right marks the side that is missing (M3 for a
    // rightward probe).
    EXPECT_EQ(testFinderProbe(ctx.get(), &p, 0, 1), 1);
    EXPECT_EQ(ctx->qr.finder.directionMarks[3], -1);
    // With a mark set the trace falls back to the loose form: it runs the
    // height of the centre block and measures the four runs (six modules).
    FixPoint pts[3] = {};
    int32_t width = 0;
    const int32_t steps = traceFinderSide(ctx.get(), pts, &width, &p, 0);
    EXPECT_GE(steps, 5);
    EXPECT_LE(steps, 14);
    EXPECT_NEAR(width, 6 * 5, 2);
    EXPECT_EQ(ctx->qr.finder.moduleEstimate, 30 * width / 6);
    // Without a mark the strict trace fails and nothing is traced.
    setCandidate(ctx.get(), 5, 1);
    p = fitProbe(s, 1, 4.5, 1, 0, &hint);
    EXPECT_EQ(traceFinderSide(ctx.get(), pts, &width, &p, 0), 0);
}

TEST(QrFinderOutline, LooseTraceAcrossAFinderSeenInverted) {
    // A mark left by a probe from the other side: the inverted crossing
    // (1:3:1:1 from the inner edge of the near ring) is taken as it is, and
    // the trace places the ring and centre points from its four runs.
    auto ctx = makeContext();
    FinderScene s;
    ASSERT_TRUE(makeQrScene(&s, 5, 0, false));
    describeImage(ctx.get(), s.image);
    setCandidate(ctx.get(), 5, 1);
    ctx->qr.finder.directionMarks[1] = -1;
    int32_t hint = 0;
    EdgeProbe p = fitProbe(s, 0, 3.5, 1, 0, &hint);
    p.polaritySign = -1;
    FixPoint pts[3] = {};
    int32_t width = 0;
    const int32_t steps = traceFinderSide(ctx.get(), pts, &width, &p, 0);
    EXPECT_GE(steps, 5);
    EXPECT_LT(std::abs(pts[0].x - s.at(0.5, 0).x) / 1024.0, 2.5);
    EXPECT_LT(std::abs(pts[1].x - s.at(3.5, 0).x) / 1024.0, 2.5);
    EXPECT_LT(std::abs(pts[2].x - s.at(6.5, 0).x) / 1024.0, 2.5);
    EXPECT_EQ(ctx->qr.finder.directionMarks[0], 0); // accepted without a new mark
    EXPECT_EQ(ctx->qr.finder.directionMarks[2], 0);
    EXPECT_EQ(ctx->qr.finder.directionMarks[3], 0);
}

} // namespace
