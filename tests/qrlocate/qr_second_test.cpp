// The one-finder QR locator: its probe and version helpers, the alignment
// template and the searches on it, the timing walks and far finders, the
// inner corner and the start of the grid, on rendered symbols and on hand
// records; and random records and images that must stay in bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../qrsample/qrsample_support.h"
#include "frame/probes.h"
#include "qr/qr_hanxin.h"
#include "qr/qr_second_internal.h"
#include "qr/qr_second_locator.h"
#include "qrlocate_scene.h"
#include "support/image_description.h"

using namespace qrsampletest;
using namespace qrlocatetest;

namespace {

// ---------------------------------------------------------------------------
// Probe and version helpers

TEST(QrSecondHelpers, ProbePresetSetsTheThresholdSteps) {
    const struct {
        int32_t numerator, denominator;
    } cases[] = {{1, 1}, {25, 1}, {26, 2}, {50, 2}, {51, 3}, {0, 3}, {400, 3}};
    for (const auto &c : cases) {
        EdgeProbe p{};
        p.halfWidth = 5;
        p.span = 3;
        locateqr2_presetProbe(&p, UnitVector{724, -724}, FixPoint{5000, 7000}, 40, -1, c.numerator);
        EXPECT_EQ(p.ratioDen, c.denominator) << c.numerator;
        EXPECT_EQ(p.ratioNum, c.numerator);
        EXPECT_EQ(p.stepX, 724);
        EXPECT_EQ(p.stepY, -724);
        EXPECT_EQ(p.normalX, -724);
        EXPECT_EQ(p.normalY, -724);
        EXPECT_EQ(p.startX, 5000);
        EXPECT_EQ(p.startY, 7000);
        EXPECT_EQ(p.length, 40);
        EXPECT_EQ(p.halfWidth, 0);
        EXPECT_EQ(p.span, 1);
        EXPECT_EQ(p.polaritySign, -1);
    }
}

TEST(QrSecondHelpers, VersionFromAlignmentSpacing) {
    const struct {
        int32_t intervals;
        QrIntervalPair pair;
        int32_t version; // -1: no match
    } cases[] = {
        {6, {24, 28}, 40},
        {1, {20, 0}, 4},
        {2, {20, 20}, 9},
        {3, {20, 22}, 15},
        {5, {28, 26}, 32},
        {0, {0, 0}, 1},
        {2, {16, 16}, 7},
        {4, {28, 28}, 27},
        {2, {20, 22}, -1},
        {7, {24, 28}, -1},
        {-1, {0, 0}, -1},
        // The rows' unused places are no versions.
        {1, {0, 0}, -1},
        {6, {0, 0}, -1},
    };
    for (const auto &c : cases) {
        int32_t v = 0;
        const int32_t r = versionFromAlignmentSpacing(&v, c.intervals, c.pair);
        if (c.version < 0) {
            EXPECT_EQ(r, -1) << c.intervals << " " << c.pair.first << " " << c.pair.regular;
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(v, c.version);
        }
    }
    // Every version's own intervals lead back to it.
    for (int32_t v = 1; v <= 40; ++v) {
        int32_t back = 0;
        ASSERT_EQ(versionFromAlignmentSpacing(&back, qrAlignmentIntervalCount(v),
                                              qrAlignmentIntervals(v)),
                  0);
        EXPECT_EQ(back, v);
    }
}

TEST(QrSecondHelpers, ModuleWideElementCount) {
    auto ctx = makeContext();
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t widths[] = {12, 13, 25, 37, 38, 20, 30, 5};
    s.count = 8;
    for (int k = 0; k < 8; ++k)
        s.widths[k] = widths[k];
    EXPECT_EQ(lctq2ccc(ctx.get(), 0, 25), 5); // 13 to 37 count
    EXPECT_EQ(lctq2ccc(ctx.get(), 3, 25), 3);
    EXPECT_EQ(lctq2ccc(ctx.get(), 0, 5), 1); // 3 to 7
    s.count = -1;
    EXPECT_EQ(lctq2ccc(ctx.get(), 0, 25), 0);
}

// A light image with a dark bar (a 140 step) followed by a grey field (a 60
// step back up): the weakest of the probe's edges.
TEST(QrSecondHelpers, WeakestEdgeOfAProbe) {
    GreyImage img;
    img.width = 120;
    img.height = 40;
    img.pixels.assign(120 * 40, 200);
    for (int y = 0; y < 40; ++y)
        for (int x = 40; x < 120; ++x)
            img.pixels[static_cast<size_t>(y) * 120 + x] = x < 60 ? 60 : 120;
    auto ctx = makeContext();
    describeImage(ctx.get(), img);
    ctx->qr.finder.polarity = 1;
    const FixPoint from{20 << 10, 20 << 10};
    EXPECT_EQ(locateqr2_estMinEdgeStrength(ctx.get(), from, FixPoint{100 << 10, 20 << 10}, 100),
              60);
    // Half the distance reaches one edge only.
    EXPECT_EQ(locateqr2_estMinEdgeStrength(ctx.get(), from, FixPoint{100 << 10, 20 << 10}, 50), 0);
}

TEST(QrSecondHelpers, PointPulledBackIntoTheImage) {
    GreyImage img;
    img.width = 100;
    img.height = 80;
    img.pixels.assign(100 * 80, 128);
    auto ctx = makeContext();
    describeImage(ctx.get(), img);
    // x = 98 lies within 4 pixels of the right border (past 95).
    FixPoint p{98 << 10, 40 << 10};
    EXPECT_EQ(lctq2mpi(ctx.get(), &p, FixPoint{20 << 10, 40 << 10}, UnitVector{1024, 0}, 4), 3);
    EXPECT_EQ(p.x, 95 << 10);
    // No further than the point's distance to q allows.
    p = FixPoint{98 << 10, 40 << 10};
    EXPECT_EQ(lctq2mpi(ctx.get(), &p, FixPoint{96 << 10, 40 << 10}, UnitVector{1024, 0}, 4), 2);
    // Inside already: untouched.
    p = FixPoint{50 << 10, 40 << 10};
    EXPECT_EQ(lctq2mpi(ctx.get(), &p, FixPoint{20 << 10, 40 << 10}, UnitVector{1024, 0}, 4), 0);
    EXPECT_EQ(p.x, 50 << 10);
}

// ---------------------------------------------------------------------------
// Module centres

// Points along x with the given gaps in module widths (width 4096).
std::vector<FixPoint> pointsWithGaps(const std::vector<double> &gaps) {
    std::vector<FixPoint> out{FixPoint{10 << 10, 10 << 10}};
    for (double g : gaps)
        out.push_back(
            FixPoint{out.back().x + static_cast<int32_t>(std::lround(g * 4096)), 10 << 10});
    return out;
}

TEST(QrSecondTiming, CentresEvenedOutToOnePerModule) {
    const struct {
        std::vector<double> gaps;
        std::vector<double> at; // resulting positions in modules from the first
    } cases[] = {
        {{1, 1}, {0, 1, 2}},
        {{2.4}, {0, 1.2, 2.4}},              // one midpoint
        {{2.5}, {0, 2.5 / 3, 5.0 / 3, 2.5}}, // two third points
        {{0.4, 1}, {0, 1.4}},                // too close: dropped
        {{6}, {0, 1, 2, 3, 4, 5, 6}},
        {{7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{7.5, 1}, {0, 8.5}}, // 7.5 widths: dropped
    };
    for (const auto &c : cases) {
        std::vector<FixPoint> pts = pointsWithGaps(c.gaps);
        pts.resize(QR_TIMING_POINTS);
        const int32_t n =
            regulariseModuleCentres(pts.data(), static_cast<int32_t>(c.gaps.size()) + 1, 4096);
        ASSERT_EQ(n, static_cast<int32_t>(c.at.size())) << c.gaps[0];
        for (int32_t k = 0; k < n; ++k)
            EXPECT_NEAR((pts[k].x - (10 << 10)) / 4096.0, c.at[k], 0.01) << c.gaps[0] << " " << k;
    }
}

// Every gap of seven widths inserts six points: a full list of such gaps
// would give over four hundred points. The list holds 63; it is cut to 62
// and nothing is written past it (the sanitizers watch the heap block).
TEST(QrSecondTiming, InsertedCentresStayInTheList) {
    auto list = std::make_unique<FixPoint[]>(QR_TIMING_POINTS);
    const std::vector<FixPoint> pts = pointsWithGaps(std::vector<double>(62, 7.0));
    for (int k = 0; k < QR_TIMING_POINTS; ++k)
        list[k] = pts[k];
    EXPECT_EQ(regulariseModuleCentres(list.get(), QR_TIMING_POINTS, 4096), 62);
    for (int k = 1; k < 62; ++k)
        EXPECT_NEAR(list[k].x - list[k - 1].x, 4096, 2) << k;
}

// ---------------------------------------------------------------------------
// Rendered symbols

struct Symbol {
    Scene s;
    std::unique_ptr<DecoderContext> ctx;
    // Axes along the rows and the columns, module width in 1/1024 pixel.
    UnitVector along{}, down{};
    int32_t width = 0;
};

// A QR Code of the version at the module size and angle, its context with
// the candidate words of a dark-on-light finder.
std::unique_ptr<Symbol> symbol(int version, double module, double angle) {
    auto out = std::make_unique<Symbol>();
    out->s.place.moduleSize = module;
    out->s.place.angleDeg = angle;
    out->s.place.quietZone = 6;
    if (!renderScene(&out->s, "QRCODE", "second locator " + std::to_string(version),
                     {"--vers=" + std::to_string(version)}))
        return nullptr;
    out->ctx = makeContext();
    describeImage(out->ctx.get(), out->s.image);
    EdgeProbe probe;
    setCandidate(out->ctx.get(), &probe, module);
    const double a = -angle * 3.14159265358979 / 180;
    out->along = UnitVector{static_cast<int32_t>(std::lround(std::cos(a) * 1024)),
                            static_cast<int32_t>(std::lround(std::sin(a) * 1024))};
    out->down = UnitVector{-out->along.y, out->along.x};
    out->width = static_cast<int32_t>(std::lround(module * 1024));
    return out;
}

TEST(QrSecondAlignment, TemplateMatchAndCentre) {
    for (double angle : {0.0, 20.0}) {
        SCOPED_TRACE(angle);
        auto q = symbol(7, 4, angle);
        ASSERT_NE(q, nullptr);
        DecoderContext *ctx = q->ctx.get();
        const FixPoint centre = at(q->s, 22.5, 22.5); // the middle alignment pattern
        EXPECT_EQ(lctr2fme(ctx, centre, q->along, q->down, q->width, q->width), 0);
        // From half a module off the small search finds a perfect match;
        // the centring returns to the pattern's middle.
        FixPoint off{centre.x + q->width / 2, centre.y};
        ASSERT_EQ(matchAlignmentLattice(ctx, &off, q->along, q->down, q->width, q->width), 0);
        centreAlignmentMatches(ctx, &off, q->along, q->down, q->width, q->width);
        EXPECT_LT(distPx(off, centre), 1.0);
        // A point on a finder is no alignment pattern.
        FixPoint finder = at(q->s, 3.5, 3.5);
        EXPECT_GE(lctr2fme(ctx, finder, q->along, q->down, q->width, q->width), 5);
        EXPECT_EQ(matchAlignmentLattice(ctx, &finder, q->along, q->down, q->width, q->width), -1);
        EXPECT_EQ(centreAlignmentMatches(ctx, &finder, q->along, q->down, q->width, q->width), 0);
    }
}

TEST(QrSecondAlignment, OneFlippedModuleIsNoPerfectMatch) {
    Scene s;
    s.place.moduleSize = 4;
    s.place.quietZone = 6;
    ASSERT_TRUE(renderScene(&s, "QRCODE", "flipped", {"--vers=7"}));
    // The light module above the centre of the middle pattern turned dark.
    s.opts.occlusions.push_back(
        Occlusion{{render_map_point(s.place, s.opts, s.image.width, s.image.height, 22, 21),
                   render_map_point(s.place, s.opts, s.image.width, s.image.height, 23, 21),
                   render_map_point(s.place, s.opts, s.image.width, s.image.height, 23, 22),
                   render_map_point(s.place, s.opts, s.image.width, s.image.height, 22, 22)},
                  s.opts.darkLevel});
    std::string err;
    s.image = render_symbol(s.place, s.opts, nullptr, &err);
    auto ctx = makeContext();
    describeImage(ctx.get(), s.image);
    FixPoint centre = at(s, 22.5, 22.5);
    const UnitVector u{1024, 0}, v{0, 1024};
    const int32_t miss = lctr2fme(ctx.get(), centre, u, v, 4096, 4096);
    EXPECT_GE(miss, 1);
    EXPECT_LE(miss, 4);
    EXPECT_EQ(matchAlignmentLattice(ctx.get(), &centre, u, v, 4096, 4096), -1);
}

TEST(QrSecondAlignment, NextPatternAlongAnAxisAndEstimates) {
    auto q = symbol(25, 3, 10);
    ASSERT_NE(q, nullptr);
    DecoderContext *ctx = q->ctx.get();
    // Version 25: alignment coordinates 6, 32, 58, 84, 110.
    FixPoint found{};
    const QrAxisSearch along{q->along, q->down, 26, q->width, q->width};
    ASSERT_EQ(findAlignmentAlongAxis(ctx, &found, at(q->s, 32.5, 32.5), along), 1);
    EXPECT_LT(distPx(found, at(q->s, 58.5, 32.5)), 1.0);
    const QrAxisSearch downwards{q->down, q->along, 26, q->width, q->width};
    ASSERT_EQ(findAlignmentAlongAxis(ctx, &found, at(q->s, 58.5, 32.5), downwards), 1);
    EXPECT_LT(distPx(found, at(q->s, 58.5, 58.5)), 1.0);
    // Estimates of a ring from the entries before it: column 2, row 2 and
    // the diagonal one interval on.
    AlignmentGrid grid{};
    auto set = [&](int r, int c) {
        const FixPoint p = at(q->s, 6.5 + 26 * c, 6.5 + 26 * r);
        grid.entry[r * QR_ALIGN_STRIDE + c] = AlignmentEntry{p.x, p.y, 1};
    };
    for (int r = 0; r <= 1; ++r)
        for (int c = 0; c <= 1; ++c)
            set(r, c);
    fillMissingGridEntries(ctx, &grid, QrRingFlags{}, 1, QR_FINDER_TOP_LEFT, {26, 26}, 6);
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 2; ++c) {
            if (r < 2 && c < 2)
                continue;
            const AlignmentEntry &e = grid.entry[r * QR_ALIGN_STRIDE + c];
            EXPECT_EQ(e.found, 0);
            EXPECT_LT(distPx(FixPoint{e.x, e.y}, at(q->s, 6.5 + 26 * c, 6.5 + 26 * r)), 3.0)
                << r << "," << c;
        }
    // Axes at an entry from its neighbours.
    UnitVector axes[2];
    int32_t widths[2];
    ASSERT_EQ(gridAxesAtEntry(axes, widths, &grid, 1, 1, 26, 26, 0), 0);
    EXPECT_NEAR(axes[0].x, q->along.x, 8);
    EXPECT_NEAR(axes[1].y, q->down.y, 8);
    EXPECT_NEAR(widths[0], q->width, 100);
    EXPECT_EQ(gridAxesAtEntry(axes, widths, &grid, 1, 4, 26, 26, 0), -1); // (1, 3) missing
}

TEST(QrSecondTiming, WalkFromTheInnerCornerFindsTheFirstInterval) {
    for (int version : {7, 15, 25}) {
        SCOPED_TRACE(version);
        auto q = symbol(version, 3, 15);
        ASSERT_NE(q, nullptr);
        const QrIntervalPair pair = qrAlignmentIntervals(version);
        FixPoint found{};
        int32_t index = 0;
        const QrAxisSearch s{q->along, q->down, 28, q->width, q->width};
        ASSERT_EQ(walkTimingToAlignment(q->ctx.get(), &found, &index, s, at(q->s, 6.5, 6.5)), 1);
        EXPECT_EQ(index, pair.first);
        EXPECT_LT(distPx(found, at(q->s, 6.5 + pair.first, 6.5)), 1.0);
        // The walk left one centre a module along the timing pattern.
        const QrSecondLocatorState &st = q->ctx->qr.second;
        ASSERT_GT(st.moduleCount, 5);
        for (int k = 2; k <= 4; ++k)
            EXPECT_LT(distPx(st.modules[k], at(q->s, 6.5 + k, 6.5)), 0.75) << k;
    }
}

// The finder beyond the last alignment position of the top row, with the
// fit's probe reaching half a module past it: dark marks two modules
// beyond the finder stay outside the probe.
TEST(QrSecondTiming, FarFinderBeyondTheTimingLine) {
    auto q = symbol(7, 4, 0);
    ASSERT_NE(q, nullptr);
    const int n = q->s.n;
    // Dark stripes two modules right of the top-right finder.
    for (double u = n + 2; u < n + 5; u += 2)
        q->s.opts.occlusions.push_back(Occlusion{
            {render_map_point(q->s.place, q->s.opts, q->s.image.width, q->s.image.height, u, -1),
             render_map_point(q->s.place, q->s.opts, q->s.image.width, q->s.image.height, u + 1,
                              -1),
             render_map_point(q->s.place, q->s.opts, q->s.image.width, q->s.image.height, u + 1, 9),
             render_map_point(q->s.place, q->s.opts, q->s.image.width, q->s.image.height, u, 9)},
            q->s.opts.darkLevel});
    std::string err;
    q->s.image = render_symbol(q->s.place, q->s.opts, nullptr, &err);
    describeImage(q->ctx.get(), q->s.image);
    QrFinderRecord r{};
    ASSERT_EQ(findFinderBeyondTiming(q->ctx.get(), &r, at(q->s, 22.5, 6.5), q->along, q->down, 1,
                                     16, q->width, q->width),
              1);
    EXPECT_LT(distPx(r.centre, at(q->s, n - 3.5, 3.5)), 2.0);
    FixPoint corner{};
    ASSERT_GE(innerCornerFromSidePoints(q->ctx.get(), &corner, &r), 0);
    EXPECT_LT(distPx(corner, at(q->s, n - 6.5, 6.5)), 2.0);
}

TEST(QrSecondStart, InnerCornerOfAFittedFinder) {
    for (double angle : {0.0, 30.0, 200.0}) {
        SCOPED_TRACE(angle);
        auto q = symbol(7, 4, angle);
        ASSERT_NE(q, nullptr);
        QrFinderRecord f{};
        ASSERT_TRUE(fitFinder(q->ctx.get(), q->s, 0, 0, &f));
        FixPoint corners[4];
        const int32_t k = findInnerCornerIndex(q->ctx.get(), corners, &f);
        ASSERT_GE(k, 0);
        EXPECT_LT(distPx(corners[k], at(q->s, 6.5, 6.5)), 1.5);
        FixPoint fromSides{};
        ASSERT_GE(innerCornerFromSidePoints(q->ctx.get(), &fromSides, &f), 0);
        EXPECT_LT(distPx(fromSides, at(q->s, 6.5, 6.5)), 1.5);
    }
}

// A finder alone on a plain ground: no ray leaving a corner meets two
// edges, so the darker ground beside two of its sides decides.
TEST(QrSecondStart, InnerCornerFromTheDarknessBesideTheSides) {
    GreyImage img;
    img.width = img.height = 160;
    img.pixels.assign(160 * 160, 220);
    // A smooth darkening right of and below the finder (too gentle for an
    // edge).
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
            const int d = std::max(x, y) - 80;
            if (d > 0)
                img.pixels[static_cast<size_t>(y) * 160 + x] =
                    static_cast<uint8_t>(std::max(120, 220 - 3 * d / 2));
        }
    // The finder: 5 pixels a module, outer corner at (45, 45).
    auto dark = [](int u, int v) {
        const int r = std::max(std::abs(u - 3), std::abs(v - 3));
        return r != 2;
    };
    for (int v = 0; v < 7; ++v)
        for (int u = 0; u < 7; ++u)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x)
                    img.pixels[static_cast<size_t>(45 + 5 * v + y) * 160 + 45 + 5 * u + x] =
                        dark(u, v) ? 30 : 220;
    auto ctx = makeContext();
    describeImage(ctx.get(), img);
    EdgeProbe probe;
    setCandidate(ctx.get(), &probe, 5);
    QrFinderRecord f{};
    auto pt = [](double u, double v) {
        return FixPoint{static_cast<int32_t>((45 + 5 * u - 0.5) * 1024),
                        static_cast<int32_t>((45 + 5 * v - 0.5) * 1024)};
    };
    f.side[0] = pt(3.5, 0.5);
    f.side[1] = pt(6.5, 3.5);
    f.side[2] = pt(3.5, 6.5);
    f.side[3] = pt(0.5, 3.5);
    f.centre = pt(3.5, 3.5);
    FixPoint corner{};
    ASSERT_EQ(innerCornerFromSidePoints(ctx.get(), &corner, &f), 2);
    EXPECT_LT(distPx(corner, pt(6.5, 6.5)), 0.5);
}

TEST(QrSecondStart, GridStartFromEachFinder) {
    struct Case {
        int version;
        int kept; // 0 top left, 1 top right, 2 bottom left
        int32_t result, position;
    } cases[] = {
        {7, 0, 0, QR_FINDER_TOP_LEFT},
        {15, 0, 1, QR_FINDER_TOP_LEFT},
        {25, 1, 1, QR_FINDER_TOP_RIGHT},
        {25, 2, 1, QR_FINDER_BOTTOM_LEFT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " finder " << c.kept);
        auto q = symbol(c.version, 3, 10);
        ASSERT_NE(q, nullptr);
        const int n = q->s.n;
        const double ox = c.kept == 1 ? n - 7 : 0, oy = c.kept == 2 ? n - 7 : 0;
        // The other finders hidden with their separators.
        if (c.kept != 0)
            hide(&q->s, -1, -1, 8, 8);
        if (c.kept != 1)
            hide(&q->s, n - 8, -1, n + 1, 8);
        if (c.kept != 2)
            hide(&q->s, -1, n - 8, 8, n + 1);
        describeImage(q->ctx.get(), q->s.image);
        QrFinderRecord f[4] = {};
        ASSERT_TRUE(fitFinder(q->ctx.get(), q->s, ox, oy, &f[0]));
        AlignmentGrid grid{};
        QrGridAxes axes{};
        EXPECT_EQ(startQrGridFromFinder(q->ctx.get(), &grid, &axes, f), c.result);
        EXPECT_EQ(axes.position, c.position);
        const QrIntervalPair want = qrAlignmentIntervals(c.version);
        EXPECT_EQ(axes.pair.first, want.first);
        EXPECT_EQ(axes.pair.regular, want.regular);
        if (c.position != QR_FINDER_TOP_LEFT) {
            EXPECT_EQ(axes.version, c.version);
            EXPECT_EQ(axes.distance, 0);
        }
        if (c.result == 0) {
            EXPECT_EQ(axes.version, c.version);
        }
        // Entry (0, 0) at the finder's inner corner.
        const double cu = c.kept == 1 ? n - 6.5 : 6.5, cv = c.kept == 2 ? n - 6.5 : 6.5;
        EXPECT_LT(distPx(FixPoint{grid.entry[0].x, grid.entry[0].y}, at(q->s, cu, cv)), 1.5);
    }
}

// ---------------------------------------------------------------------------
// Random records and images

TEST(QrSecondRobustness, RandomRecordsAndImagesStayInBounds) {
    std::mt19937 rng(2718);
    auto ctx = makeContext();
    GreyImage img;
    img.width = 200;
    img.height = 150;
    img.pixels.resize(200 * 150);
    std::uniform_int_distribution<int> grey(0, 255), coord(-40000, 250000), unit(-1024, 1024);
    for (int iter = 0; iter < 300; ++iter) {
        // Blocky random images so that probes find edges and patterns.
        const int block = 1 + iter % 6;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                img.pixels[static_cast<size_t>(y) * 200 + x] =
                    ((x / block + y / block + iter) % 3 == 0 || grey(rng) < 90) ? 30 : 220;
        describeImage(ctx.get(), img);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, 1 + iter % 5);
        QrFinderRecord f[4] = {};
        for (FixPoint &p : f[0].side)
            p = FixPoint{coord(rng), coord(rng)};
        for (FixPoint &p : f[0].corner)
            p = FixPoint{coord(rng), coord(rng)};
        f[0].centre = FixPoint{coord(rng), coord(rng)};
        const int32_t r = lctq2gff(ctx.get(), f);
        EXPECT_TRUE(r == 0 || r == -1 || r == 999) << r;
        // The steps on their own with random axes and widths.
        AlignmentGrid grid{};
        for (AlignmentEntry &e : grid.entry)
            e = AlignmentEntry{coord(rng), coord(rng), iter % 2};
        QrRingFlags flags{};
        fillMissingGridEntries(ctx.get(), &grid, flags, 1 + iter % 5, iter % 3, {20, 24}, 6);
        const UnitVector u{unit(rng), unit(rng)}, v{unit(rng), unit(rng)};
        FixPoint out{};
        int32_t index = 0;
        const QrAxisSearch s{u, v, iter % 30, 500 + iter * 40, 500 + iter * 30};
        findAlignmentAlongAxis(ctx.get(), &out, FixPoint{coord(rng), coord(rng)}, s);
        walkTimingToAlignment(ctx.get(), &out, &index, s, FixPoint{coord(rng), coord(rng)});
        EXPECT_LE(ctx->qr.second.moduleCount, QR_TIMING_POINTS);
        QrFinderRecord beyond{};
        findFinderBeyondTiming(ctx.get(), &beyond, FixPoint{coord(rng), coord(rng)}, u, v, iter % 2,
                               iter % 30, 500 + iter * 40, 3000);
        FixPoint corners[4];
        findInnerCornerIndex(ctx.get(), corners, &f[0]);
        // The Han Xin fit and search from the same random records.
        ctx->linear.locatorId = 23;
        EdgeProbe hx = probe;
        hx.stepX = u.x;
        hx.stepY = u.y;
        hx.startX = coord(rng);
        hx.startY = coord(rng);
        hx.length = iter % 90;
        QrFinderRecord dest{};
        fitHanXinFinder(ctx.get(), &dest, &hx, iter % 3, 0);
        f[0].width[0] = coord(rng);
        f[0].width[1] = coord(rng);
        f[0].lines[0].dirX = u.x;
        f[0].lines[0].dirY = u.y;
        f[0].lines[3].dirX = v.x;
        f[0].lines[3].dirY = v.y;
        searchHanXinFinder(ctx.get(), &hx, &dest, &f[0], 1, 4 + iter % 2, iter % 3 ? 0 : iter);
        ctx->linear.locatorId = 19;
    }
}

} // namespace
