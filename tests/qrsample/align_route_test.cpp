// The alignment route end to end: the reference quad and finder records
// from the exact geometry of warped renders, the patterns searched, the
// cells built and sampled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "modules.h"
#include "qr/qr_align.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"
#include "qrsample_support.h"
#include "support/image_description.h"
#include "support/points.h"

using namespace qrsampletest;

namespace {

// Renders QR symbols of known version and warp, then checks that the alignment route can locate
// their patterns, build cells and read the text back. makeScene fills a Scene with the image and
// with a quad and finder records computed from the same geometry, so no finder search is involved.
// runRoute hands these to qainua00 for locating and, if that succeeds, passes its cells,
// coordinates and fractions to qainus00 for sampling. Two tests skip rendering and call a helper
// on hand-made numbers. place.modules points into its own Scene, so a copied Scene would still
// refer to the source's modules.
struct Scene {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    std::string text;
    int version = 0;
    int side = 0;
    QrReferenceQuad quad{};
    QrFinderRecord finders[4]{};
    QrFinderTriple triple{0, 1, 2, 0};
};

FixPoint centreOf(const Scene &s, int row, int col) {
    return modulePoint(s.place, s.opts, s.image, col + 0.5, row + 0.5);
}

// Renders the version with 10 % keystone (top side shorter) and barrel
// distortion; the quad and the finders' side points from the placement.
bool makeScene(Scene *s, int version, double moduleSize, double keystone = 0.1,
               double barrel = 0.05, const std::vector<Occlusion> &occlusions = {}) {
    std::string err;
    ZintOptions zo;
    // Pins the version, since the quad, the finder origins and the final size check all depend on
    // the side length.
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    s->text = "alignment route v" + std::to_string(version);
    if (!modules_from_zint("QRCODE", s->text, s->modules, err, zo))
        return false;
    s->version = version;
    s->side = s->modules.cols;
    s->place.modules = &s->modules;
    s->place.moduleSize = moduleSize;
    s->place.quietZone = 8;
    s->place.angleDeg = -20;
    const double h = s->side * moduleSize / 2;
    // The source square is centred on the origin. With keystone 0.1 the top corners move in to
    // -0.9h and 0.9h while the bottom ones stay.
    s->place.perspective = toolkit_homography_from_quads(
        {Point2{-h, -h}, Point2{h, -h}, Point2{h, h}, Point2{-h, h}},
        {Point2{-(1 - keystone) * h, -h}, Point2{(1 - keystone) * h, -h}, Point2{h, h},
         Point2{-h, h}});
    s->opts.barrelK = barrel;
    s->opts.occlusions = occlusions;
    s->image = render_symbol(s->place, s->opts, nullptr, &err);
    if (s->image.width == 0)
        return false;
    const int n = s->side;
    // Clockwise from the top left, through the centres of modules 6 and n - 7. For version 7, n is
    // 45 and the far coordinate is 38, which is also the last alignment coordinate.
    s->quad = QrReferenceQuad{{centreOf(*s, 6, 6), centreOf(*s, 6, n - 7),
                               centreOf(*s, n - 7, n - 7), centreOf(*s, n - 7, 6)}};
    // Row and column of each finder's first module: top left, top right, bottom left. The fourth
    // record stays zeroed.
    const int origin[3][2] = {{0, 0}, {0, n - 7}, {n - 7, 0}};
    for (int k = 0; k < 3; ++k) {
        const int r = origin[k][0], c = origin[k][1];
        QrFinderRecord &f = s->finders[k];
        // Side points run top, right, bottom, left, each at the middle module of the finder's dark
        // outer ring.
        f.side[0] = centreOf(*s, r, c + 3);
        f.side[1] = centreOf(*s, r + 3, c + 6);
        f.side[2] = centreOf(*s, r + 6, c + 3);
        f.side[3] = centreOf(*s, r + 3, c);
        f.centre = centreOf(*s, r + 3, c + 3);
        // The width is one module in 1/1024 pixel, so 4 pixels give 4096.
        f.width[0] = f.width[1] = static_cast<int32_t>(moduleSize * 1024);
    }
    return n == 4 * version + 17;
}

struct Route {
    // -100 marks a stage that did not run, so it cannot be mistaken for a 0 or -1 that a stage
    // returned.
    int32_t located = -100;
    int32_t result = -100;
    int32_t n = 0;
};

Route runRoute(DecoderContext *ctx, Scene &s) {
    describeImage(ctx, s.image);
    QrCellGrid cells;
    int32_t coord[7];
    TimingFractions fractions{};
    Route r;
    r.located = qainua00(ctx, &cells, &r.n, coord, &fractions, &s.quad, s.finders, &s.triple, 0,
                         s.version, &ctx->toolbox.probe);
    // Sampling needs the cells from a successful search; on this exit result keeps its -100.
    if (r.located <= 0 || r.located == 999)
        return r;
    // The sampler gets a copy, so s.quad still holds the exact reference when the timing route is
    // run on it afterwards.
    SymbolQuad quad = s.quad;
    // The context is shared between versions; clearing the length keeps an earlier text from
    // passing as this one's.
    ctx->result.dataLength = 0;
    r.result = qainus00(ctx, &quad, &cells, r.n, coord, &fractions, s.version, &ctx->toolbox.probe);
    return r;
}

TEST(QrAlignmentRoute, KeystoneAndBarrelVersions7To40) {
    auto ctx = makeContext();
    int read = 0, tried = 0, timingFailed = 0;
    for (int v : {7, 8, 11, 14, 17, 20, 22, 26, 31, 36, 40}) {
        Scene s;
        ASSERT_TRUE(makeScene(&s, v, v <= 14 ? 4 : 3, 0.1, 0.08)) << v;
        ++tried;
        const Route r = runRoute(ctx.get(), s);
        // The count covers the full n by n grid, including the three corners where a finder takes
        // the place of an alignment pattern.
        EXPECT_EQ(r.located, r.n * r.n) << "version " << v << ": every pattern found";
        EXPECT_EQ(r.result, 0) << "version " << v;
        if (r.result == 0) {
            EXPECT_EQ(resultText(ctx.get()), s.text) << v;
            ++read;
        }
        const int32_t p = s.finders[0].width[0];
        // Runs after the text check because it works on the same context. Its outcome is only
        // counted and printed, never asserted.
        if (v <= 20 && qsmlue00(ctx.get(), &s.quad, v, p, p, p, p, 1) != 0)
            ++timingFailed;
    }
    EXPECT_EQ(read, tried);
    // For comparison only: how many of these renders the timing route reads.
    std::printf("alignment route read %d of %d; timing route failed on %d of versions 7-20\n", read,
                tried, timingFailed);
}

TEST(QrAlignmentRoute, OccludedInteriorPatternIsFilledIn) {
    auto ctx = makeContext();
    // Version 22: coordinates 6, 26, 50, 74, 98; cover the pattern at
    // module (50, 50) with a grey patch.
    Scene probe;
    // An unoccluded twin of the scene: mapping the patch to image positions needs the placement
    // and the rendered size. The second render must use the same version, size and warp for the
    // patch to land on the pattern.
    ASSERT_TRUE(makeScene(&probe, 22, 3, 0.05, 0.02));
    std::vector<Point2> poly;
    // Module (50, 50) has its centre at 50.5 and its five-module pattern spans 48 to 53, so the
    // patch overlaps it by half a module all round.
    for (auto uv : {std::pair{47.5, 47.5}, {53.5, 47.5}, {53.5, 53.5}, {47.5, 53.5}})
        poly.push_back(render_map_point(probe.place, probe.opts, probe.image.width,
                                        probe.image.height, uv.first, uv.second));
    Scene s;
    ASSERT_TRUE(makeScene(&s, 22, 3, 0.05, 0.02, {Occlusion{poly, 128}}));
    const Route r = runRoute(ctx.get(), s);
    EXPECT_EQ(r.n, 5);
    // Filled-in entries are not counted: 5 x 5 less the covered one is 24.
    EXPECT_EQ(r.located, 24) << "one entry filled in";
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(resultText(ctx.get()), s.text);
}

TEST(QrAlignmentRoute, CounterClockwiseQuadIsRefused) {
    auto ctx = makeContext();
    Scene s;
    ASSERT_TRUE(makeScene(&s, 9, 4));
    // Exchanging corners 1 and 3 reverses the winding and leaves the finders untouched.
    std::swap(s.quad.corner[1], s.quad.corner[3]);
    const Route r = runRoute(ctx.get(), s);
    EXPECT_EQ(r.located, -1);
}

TEST(QrAlignmentRoute, MissingCornerPatternAndSmallVersions) {
    auto ctx = makeContext();
    Scene s;
    ASSERT_TRUE(makeScene(&s, 9, 4));
    // Corner 2 far from its pattern: neither search reaches it.
    s.quad.corner[2].x -= 20 * 4 * 1024;
    // Twenty modules of 4 pixels, 81920 units on each axis.
    s.quad.corner[2].y -= 20 * 4 * 1024;
    EXPECT_EQ(runRoute(ctx.get(), s).located, -1);
    ASSERT_TRUE(makeScene(&s, 9, 4));
    // Only the version number changes; the image is still version 9. Version 1 has no alignment
    // patterns, which gives 0 rather than the -1 of a failed search.
    s.version = 1;
    EXPECT_EQ(runRoute(ctx.get(), s).located, 0);
}

TEST(QrAlignmentRoute, TooManyPatternsMissingFails) {
    auto ctx = makeContext();
    // Version 7 has one interior-free grid of 3 x 3: the single pattern on
    // each side must be seen. Blank the top-side pattern.
    Scene probe;
    ASSERT_TRUE(makeScene(&probe, 7, 4, 0.05, 0.02));
    std::vector<Point2> poly;
    // Version 7 has coordinates 6, 22 and 38. The top-side pattern spans 20 to 25 across and 4 to
    // 9 down, so the patch hides all but the lower half of its last row.
    for (auto uv : {std::pair{19.5, 3.5}, {25.5, 3.5}, {25.5, 8.5}, {19.5, 8.5}})
        poly.push_back(render_map_point(probe.place, probe.opts, probe.image.width,
                                        probe.image.height, uv.first, uv.second));
    Scene s;
    ASSERT_TRUE(makeScene(&s, 7, 4, 0.05, 0.02, {Occlusion{poly, 128}}));
    EXPECT_EQ(runRoute(ctx.get(), s).located, -1);
}

TEST(QrAlignmentRoute, ParallelogramCorner) {
    FixPoint out;
    // The fourth corner is first plus third minus second: 10240 + 1024 - 0 = 11264 across and 0 +
    // 8192 - 0 = 8192 down.
    parallelogramCorner(&out, FixPoint{10240, 0}, FixPoint{0, 0}, FixPoint{1024, 8192});
    EXPECT_NEAR(out.x, 11264, 4);
    EXPECT_NEAR(out.y, 8192, 4);
}

} // namespace

namespace {

TEST(QrTimingFractions, MeasuredAlongTheTimingLines) {
    auto ctx = makeContext();
    for (int v : {9, 27}) {
        Scene s;
        ASSERT_TRUE(makeScene(&s, v, 4, 0.05, 0.02)) << v;
        describeImage(ctx.get(), s.image);
        QrCellGrid cells;
        int32_t coord[7], n = 0;
        TimingFractions fr{};
        const int32_t located = qainua00(ctx.get(), &cells, &n, coord, &fr, &s.quad, s.finders,
                                         &s.triple, 0, v, &ctx->toolbox.probe);
        ASSERT_EQ(located, n * n);
        ASSERT_EQ(fr.valid, 1) << v;
        // Modules between the centres of modules 6 and side - 7; version 9 has side 53, hence 40.
        // The loop below includes both ends and so checks one more point than this.
        EXPECT_EQ(fr.count, s.side - 13);
        EXPECT_EQ(fr.bandStart[2], coord[1] - 6);
        // Every measured position within a fifth of a module of the truth.
        for (int k = 0; k <= s.side - 13; ++k) {
            // The top line runs along row 6 and the left line down column 6. The tolerance of 820
            // is a fifth of 4 x 1024, so it holds only for 4-pixel modules.
            const FixPoint t = centreOf(s, 6, 6 + k), l = centreOf(s, 6 + k, 6);
            EXPECT_NEAR(fr.top[k].x, t.x, 820) << v << " top " << k;
            EXPECT_NEAR(fr.top[k].y, t.y, 820) << v << " top " << k;
            EXPECT_NEAR(fr.left[k].x, l.x, 820) << v << " left " << k;
            EXPECT_NEAR(fr.left[k].y, l.y, 820) << v << " left " << k;
        }
        // The last fraction of every segment is the whole segment.
        EXPECT_NEAR(fr.topFractions[coord[1] - 6 - 1], 1024, 2);
        SymbolQuad quad = s.quad;
        ctx->result.dataLength = 0;
        ASSERT_EQ(qsmlat00(ctx.get(), &quad, &cells, n, coord, &fr, v, &ctx->toolbox.probe), 0);
        EXPECT_EQ(resultText(ctx.get()), s.text);
    }
}

TEST(QrTimingFractions, MergedRunsAreSplit) {
    auto ctx = makeContext();
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    auto load = [&](std::initializer_list<int32_t> edges) {
        int32_t i = 0;
        for (int32_t e : edges)
            slot.edges[i++] = e;
        // One fewer than the edges, as count is the number of runs between them.
        slot.count = i - 1;
        for (int32_t k = 0; k + 1 < i; ++k)
            slot.widths[k] = slot.edges[k + 1] - slot.edges[k];
    };
    // Runs of 40, 40, 120, 40, 40 over seven modules: the 120 is three merged modules and gains
    // edges at 120 and 160.
    load({0, 40, 80, 200, 240, 280});
    EXPECT_EQ(splitMergedRuns(ctx.get(), 7), 1);
    const int32_t want[7] = {0, 40, 80, 120, 160, 200, 240};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(slot.edges[k], want[k]) << k;
    load({0, 40, 80, 120, 160});
    EXPECT_EQ(splitMergedRuns(ctx.get(), 4), 0); // regular runs stand
    load({0, 40, 80, 400, 440, 480});
    EXPECT_EQ(splitMergedRuns(ctx.get(), 12), -1); // eight modules merged
    load({0, 40, 45, 85, 125});
    // Overrides the last width, which the edges alone would make 40, so a long run now stands
    // beside the 5-wide one.
    slot.widths[3] = 200;
    EXPECT_EQ(splitMergedRuns(ctx.get(), 6), -1); // a sliver run
}

} // namespace
