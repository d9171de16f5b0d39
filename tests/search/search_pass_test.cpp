// The search pass: window clamping, sweep geometry by density, threshold
// level and options, the sweep's own edge extraction and the third sweep's
// threshold from the grey spread.
#include <algorithm>
#include <string>
#include <vector>

#include "frame/search_pass.h"
#include "modules.h"
#include "render.h"
#include "search_support.h"

namespace {

// Drives dtcsmo00 on a uniform 640 by 480 image and checks which scan lines it hands to the
// recorder, then tests edge extraction, the third sweep's threshold and the noise level through
// their own functions. The recorder keeps the lines in call order, so tests that run several
// passes clear it between them. Tests vary options and symbology masks in ctx->active, but
// density, threshold level, window and pass method in ctx->settings.
class SearchPassTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        image.assign(640 * 480, 200);
        describe(image.data(), 640, 480);
        recorder().realWalker = false;
        freezeSettings();
    }
    // Lines of one sweep mode: columns and rows in the order walked.
    std::vector<LineCall> linesOf(int32_t mode, int32_t isColumn, int32_t source = 8) const {
        std::vector<LineCall> out;
        for (const auto &l : recorder().lines)
            if (l.mode == mode && l.isColumn == isColumn && l.source == source)
                out.push_back(l);
        return out;
    }
    std::vector<uint8_t> image;
};

TEST_F(SearchPassTest, SweepGeometryAtDensityThree) {
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    const int32_t cx = 320, cy = 240;
    // At density 3 the first two sweeps step 32 pixels and start 8 either side of the centre, so
    // the lines of one fall midway between those of the other; the third steps 16. Counts are odd
    // because lines are added in pairs around the first: columns from 312 reach 9 steps each way,
    // 24 to 600, which gives 19.
    struct Case {
        int32_t mode, columns, rows, firstX, firstY;
    } cases[] = {{0, 19, 15, cx - 8, cy - 8}, {1, 19, 15, cx + 8, cy + 8}, {2, 39, 29, cx, cy}};
    for (const auto &c : cases) {
        const auto cols = linesOf(c.mode, 1), rows = linesOf(c.mode, 0);
        ASSERT_EQ(static_cast<int32_t>(cols.size()), c.columns) << c.mode;
        ASSERT_EQ(static_cast<int32_t>(rows.size()), c.rows) << c.mode;
        EXPECT_EQ(cols[0].lineCoord, c.firstX) << c.mode;
        EXPECT_EQ(rows[0].lineCoord, c.firstY) << c.mode;
        const int32_t step = c.mode == 2 ? 16 : 32;
        // Outward from the centre: +1, -1, +2, -2 steps.
        EXPECT_EQ(cols[1].lineCoord, c.firstX + step);
        EXPECT_EQ(cols[2].lineCoord, c.firstX - step);
        EXPECT_EQ(cols[3].lineCoord, c.firstX + 2 * step);
    }
    // Columns and rows alternate while both last.
    const auto &l = recorder().lines;
    EXPECT_EQ(l[0].isColumn, 1);
    EXPECT_EQ(l[1].isColumn, 0);
    EXPECT_EQ(l[2].isColumn, 1);
}

TEST_F(SearchPassTest, DensityLevelAndQuickModeChooseTheSweeps) {
    // A higher density number means fewer lines: 79, 39, 19 and 9 columns for 1 to 4. Level 2
    // drops sweep 1 and level 3 drops sweep 2. Quick mode drops sweep 1 by itself, and together
    // with level 4 leaves only sweep 0.
    struct Case {
        uint8_t density, level;
        bool quick;
        std::vector<int32_t> modes;
        int32_t step1Columns;
    } cases[] = {
        {1, 0, false, {0, 1, 2}, 79}, {2, 0, false, {0, 1, 2}, 39}, {4, 0, false, {0, 1, 2}, 9},
        {3, 2, false, {0, 2}, 19},    {3, 3, false, {0, 1}, 19},    {3, 0, true, {0, 2}, 19},
        {3, 4, true, {0}, 19},
    };
    for (const auto &c : cases) {
        recorder().lines.clear();
        ctx->settings.scanDensity = c.density;
        ctx->settings.edgeThresholdLevel = c.level;
        ctx->active.activeSearchOptions = c.quick ? 0x10000000u : 0u;
        ASSERT_EQ(dtcsmo00(ctx, 1), 0);
        std::vector<int32_t> modes;
        // Collapses each run of equal modes to one entry, so the comparison also fails if sweeps
        // run out of order or interleave.
        for (const auto &l : recorder().lines)
            if (modes.empty() || modes.back() != l.mode)
                modes.push_back(l.mode);
        EXPECT_EQ(modes, c.modes) << int(c.density) << " " << int(c.level) << " " << c.quick;
        EXPECT_EQ(static_cast<int32_t>(linesOf(0, 1).size()), c.step1Columns);
    }
}

TEST_F(SearchPassTest, EtchedMarksAreReadThroughTheProbeOnly) {
    ctx->active.activeSearchOptions = 0x4;
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    for (const auto &l : recorder().lines) {
        EXPECT_NE(l.mode, 0);
        EXPECT_EQ(l.source, 6);
    }
    EXPECT_EQ(linesOf(1, 1, 6).size(), 19u);
}

TEST_F(SearchPassTest, LowContrastLinesAreProbedAgainInTheThirdSweep) {
    // A uniform image: every line has only its two sentinels.
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    // All 39 columns of the third sweep are probed, since none of them has a real edge; the second
    // sweep probes none.
    EXPECT_EQ(linesOf(2, 1, 6).size(), 39u);
    EXPECT_EQ(linesOf(1, 1, 6).size(), 0u);
    for (const auto &l : linesOf(2, 0, 6))
        EXPECT_GE(l.count, 2);
    // Without the low-contrast option, or with pass method 3, no probe.
    recorder().lines.clear();
    ctx->active.activeSearchOptions = 0;
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    EXPECT_EQ(linesOf(2, 1, 6).size(), 0u);
    recorder().lines.clear();
    // The option bit is set again so that pass method 3 alone accounts for the missing probe.
    ctx->active.activeSearchOptions = 0x40;
    ctx->settings.preprocessMethod = 3;
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    EXPECT_EQ(linesOf(2, 1, 6).size(), 0u);
}

TEST_F(SearchPassTest, NoSymbologyStopsBeforeTouchingAnything) {
    ctx->active.activeSymbologyMask = 0;
    ctx->active.activeSymbologyMaskEx = 0;
    // A window that clamping would change and a threshold of 77 serve as markers: both survive
    // only if the pass returns before its setup.
    ctx->settings.searchWindow = RegionOfInterest{-5, -5, 100, 100};
    ctx->search.lineEdgeThreshold = 77;
    EXPECT_EQ(dtcsmo00(ctx, 1), KXD_STOP);
    EXPECT_EQ(ctx->settings.searchWindow.left, -5);
    EXPECT_EQ(ctx->search.lineEdgeThreshold, 77);
    EXPECT_TRUE(recorder().lines.empty());
}

TEST_F(SearchPassTest, WindowIsClampedInPlace) {
    // A negative left is cut off the width (-5 and 100 become 0 and 95), and an overrun ends at
    // the image edge (640 - 600 = 40). A window wholly outside becomes the full image. A negative
    // extent reaches to the edge, but a zero width with left at 10 stays zero.
    struct Case {
        RegionOfInterest in, out;
    } cases[] = {
        {{-5, 0, 100, 0}, {0, 0, 95, 480}},     {{600, 10, 100, 500}, {600, 10, 40, 470}},
        {{0, 0, 0, 0}, {0, 0, 640, 480}},       {{10, 0, 0, 0}, {10, 0, 0, 480}},
        {{700, 500, 10, 10}, {0, 0, 640, 480}}, {{100, 100, -200, -300}, {100, 100, 540, 380}},
    };
    for (const auto &c : cases) {
        ctx->settings.searchWindow = c.in;
        ASSERT_EQ(dtcsmo00(ctx, 1), 0);
        const RegionOfInterest &w = ctx->settings.searchWindow;
        EXPECT_EQ(w.left, c.out.left);
        EXPECT_EQ(w.top, c.out.top);
        EXPECT_EQ(w.width, c.out.width) << c.in.left << "," << c.in.width;
        EXPECT_EQ(w.height, c.out.height) << c.in.top << "," << c.in.height;
    }
}

TEST_F(SearchPassTest, EdgeExtractionOfARow) {
    // Light 220, a dark bar 40 from x = 100 to 119, a bar of 205 (too light)
    // from 200 to 219.
    std::fill(image.begin(), image.end(), 220);
    for (int x = 100; x < 120; x++)
        image[10 * 640 + x] = 40;
    for (int x = 200; x < 220; x++)
        image[10 * 640 + x] = 205;
    // The faint bar differs from its surroundings by 220 - 205 = 15, below 18, so it must leave no
    // entry.
    ctx->search.lineEdgeThreshold = 18;
    const int32_t n = search_extractLineEdges(ctx, 0, 10, 0, 640);
    const ScanLineEdges &e = ctx->toolbox.scanLine;
    ASSERT_EQ(n, 4);
    EXPECT_EQ(e.position[0], 0);
    // An edge is measured between the two neighbours of a pixel. The pairs around 99 and 100 both
    // differ by 180, and the first position is kept. Lightening edges carry a negative position
    // and strength.
    EXPECT_EQ(e.position[1], 99); // pair (98, 100) darkens
    EXPECT_EQ(e.strength[1], 180);
    EXPECT_EQ(e.position[2], -119); // pair (118, 120) lightens
    EXPECT_EQ(e.strength[2], -180);
    EXPECT_EQ(e.position[3], 639);
    EXPECT_EQ(e.strength[3], 0);

    // A uniform line has its two sentinels; so has a line of two pixels.
    EXPECT_EQ(search_extractLineEdges(ctx, 0, 20, 0, 640), 2);
    EXPECT_EQ(search_extractLineEdges(ctx, 1, 100, 5, 7), 2);
}

TEST_F(SearchPassTest, EdgeListHoldsAtMost512Entries) {
    // 1-pixel-wide alternation every 2 pixels over a long row: many edges.
    std::vector<uint8_t> wide(4000 * 3, 220);
    // Two dark pixels alternate with two light ones, giving about 2000 edges, far beyond the
    // list's capacity.
    for (int x = 0; x < 4000; x += 4)
        wide[4000 + x] = wide[4000 + x + 1] = 20;
    describe(wide.data(), 4000, 3);
    ctx->search.lineEdgeThreshold = 18;
    const int32_t n = search_extractLineEdges(ctx, 0, 1, 0, 4000);
    EXPECT_EQ(n, 512);
    // The end sentinel still takes the last slot when the list is full, so the line's end is not
    // lost.
    EXPECT_EQ(ctx->toolbox.scanLine.position[511], 3999);
}

TEST_F(SearchPassTest, ThirdSweepThresholdFollowsTheGreySpread) {
    struct Case {
        // Half of count goes to each of lo and hi, so spreads of 50, 80 and 150 give 6, 9 and 18.
        // The last case has the first one's spread, but 400 of its 1000 pixels are bright, which
        // lifts the result to 18.
        int lo, hi, count;
        int brightCount;
        int32_t expect;
    } cases[] = {
        {100, 150, 1000, 0, 6},
        {100, 180, 1000, 0, 9},
        {50, 200, 1000, 0, 18},
        {100, 150, 600, 400, 18}, // more than a third at 253 and above
    };
    for (const auto &c : cases) {
        int32_t hist[256] = {};
        hist[c.lo] = c.count / 2;
        hist[c.hi] = c.count / 2;
        hist[254] = c.brightCount;
        EXPECT_EQ(search_thirdSweepThreshold(hist), c.expect) << c.lo << "-" << c.hi;
    }
}

// The noise level is about 0.55 sigma of grey noise, zero on a clean image,
// and a dense symbol's edges do not pass for noise. A search pass of a
// noisy image takes no sweep edge weaker than five times it.
TEST_F(SearchPassTest, NoiseLevelRaisesTheSweepEdgeThreshold) {
    auto levelOf = [](GreyImage &g) {
        ImageDesc d{};
        d.pixels = g.pixels.data();
        d.width = g.width;
        d.height = g.height;
        d.lineDelta = g.width;
        return search_noiseLevel(d);
    };
    RenderOptions ro;
    ro.width = 640;
    ro.height = 480;
    GreyImage flat = render_symbols({}, ro);
    EXPECT_EQ(levelOf(flat), 0);
    for (double sigma : {6.0, 15.0, 25.0}) {
        ro.noiseSigma = sigma;
        GreyImage g = render_symbols({}, ro);
        // The bounds are truncated to integers: sigma 15 allows levels 6 to 10.
        EXPECT_GE(levelOf(g), static_cast<int32_t>(0.45 * sigma)) << sigma;
        EXPECT_LE(levelOf(g), static_cast<int32_t>(0.65 * sigma + 1)) << sigma;
    }
    SymbolModules qr;
    std::string err;
    ASSERT_TRUE(modules_from_zint("QRCODE", "a QR Code filling the whole image at 2 px", qr, err))
        << err;
    SymbolPlacement dense;
    dense.modules = &qr;
    dense.moduleSize = 2;
    dense.quietZone = 1;
    RenderOptions fit;
    fit.noiseSigma = 4;
    GreyImage filled = render_symbol(dense, fit);
    // With sigma 4 the noise bound above is also 3 (0.65 * 4 + 1 = 3.6, truncated), so the
    // symbol's edges may not push the level past what noise alone is allowed.
    EXPECT_LE(levelOf(filled), 3);

    ro.noiseSigma = 15;
    GreyImage noisy = render_symbols({}, ro);
    describe(noisy.pixels.data(), noisy.width, noisy.height);
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    EXPECT_EQ(ctx->search.noiseLevel, levelOf(noisy));
    // The level is at least 6 here, so the threshold is 30 or more, above the 18 that is the
    // highest expected from the grey spread.
    EXPECT_EQ(ctx->search.lineEdgeThreshold, 5 * levelOf(noisy)); // the third sweep's
    // A clean image keeps the sweep's own thresholds.
    describe(image.data(), 640, 480);
    // The same context just searched a noisy image, so this also shows that the level is measured
    // afresh and does not carry over.
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    EXPECT_EQ(ctx->search.noiseLevel, 0);
    EXPECT_EQ(ctx->search.lineEdgeThreshold, 6);
}

TEST_F(SearchPassTest, FirstPassEmptiesTheFoundLists) {
    for (int32_t list : {0, 2, 3, 4, 5})
        ctx->toolbox.found.count[list] = 1;
    // The second argument marks the first pass. This call must come before the one with 1, which
    // empties list 0 as well and would hide the difference.
    ASSERT_EQ(dtcsmo00(ctx, 0), 0);
    EXPECT_EQ(ctx->toolbox.found.count[0], 1);
    EXPECT_EQ(ctx->toolbox.found.count[2], 0); // emptied before the second sweep
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    for (int32_t list : {0, 2, 3, 4, 5})
        EXPECT_EQ(ctx->toolbox.found.count[list], 0) << list;
    EXPECT_EQ(ctx->toolbox.refEdgeStrength, 8);
}

} // namespace
