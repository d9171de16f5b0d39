// The run walker and its analysers on rendered symbols and on hand-made
// edge lists: linear starts reach the point classifier, QR finders reach
// the QR locator, Data Matrix borders reach the Data Matrix locator, long
// straight edges are recorded and skipped.
#include <cmath>
#include <string>
#include <vector>

#include "frame/bar_pair.h"
#include "frame/found_symbols.h"
#include "frame/run_walker.h"
#include "frame/search_pass.h"
#include "frame/start_pattern.h"
#include "render.h"
#include "search_support.h"

namespace {

class AnalyserTest : public SearchTest {
  protected:
    void useImage(GreyImage &img) {
        image = img;
        describe(image.pixels.data(), image.width, image.height);
        freezeSettings();
    }
    // A hand-made row: positions with entry 0 and the last as sentinels.
    int32_t setRow(const std::vector<int32_t> &positions, int32_t isColumn = 0) {
        ScanLineEdges &e = ctx->toolbox.scanLine;
        e.lineIsColumn = isColumn;
        for (size_t k = 0; k < positions.size(); k++) {
            e.position[k] = positions[k];
            e.strength[k] = 0;
        }
        return static_cast<int32_t>(positions.size());
    }
    GreyImage image;
};

TEST_F(AnalyserTest, FinderRunRatios) {
    struct Case {
        std::vector<int32_t> runs;
        int32_t symmetric, shifted, expect;
    } cases[] = {
        {{10, 10, 30, 10, 10}, 1, 0, 1},
        {{10, 10, 5, 10, 10}, 1, 0, 0},
        {{0, 0, 0, 0, 0}, 1, 0, 0},
        {{0, 0, 0, 0, 0}, 0, 1, 0},
        {{4, 4, 12, 4, 4}, 0, 0, 1},
        {{4, 4, 12, 4, 4}, 1, 0, 1},
        // T = 20 or less allows 30 percent between the sides, above it 15.
        {{3, 4, 10, 4, 5}, 1, 0, 1},
        {{6, 8, 20, 8, 10}, 1, 0, 0},
        // The signature displaced by one run only with `shifted`.
        {{4, 12, 4, 4, 4}, 0, 0, 0},
        {{4, 12, 4, 4, 4}, 0, 1, 1},
        {{4, 4, 4, 12, 4}, 0, 1, 1},
        {{4, 8, 8, 8, 4}, 0, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(testFinderRunRatios(c.runs.data(), c.symmetric, c.shifted), c.expect)
            << c.runs[0] << "," << c.runs[1] << "," << c.runs[2] << "," << c.runs[3] << ","
            << c.runs[4] << " sym " << c.symmetric << " shifted " << c.shifted;
}

TEST_F(AnalyserTest, LinearStartReachesTheClassifierBothWays) {
    SymbolPlacement place;
    place.moduleSize = 3;
    RenderOptions opts;
    opts.width = 640;
    opts.height = 480;
    RenderedSymbol at;
    std::string err;
    GreyImage img = render_zint("CODE128", "SEARCH123", place, opts, &at, &err);
    ASSERT_GT(img.width, 0) << err;
    useImage(img);
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    // The quiet zone ends at the symbol's left side; the last bar at its right.
    const double left = at.corners[0].x, right = at.corners[1].x;
    const double top = at.corners[0].y, bottom = at.corners[3].y;
    int forward = 0, backward = 0;
    for (const auto &c : recorder().calls) {
        if (std::string(c.name) != "cd1vld00" || c.lineIsColumn)
            continue;
        const int32_t x = c.args[0], y = c.args[1], dx = c.args[2], dy = c.args[3];
        EXPECT_EQ(dy, 0);
        EXPECT_EQ(c.args[5], 64); // extent
        EXPECT_EQ(c.args[6], 0);  // after a quiet zone
        EXPECT_EQ(c.locatorId, -1);
        EXPECT_EQ(c.polarity, 1);
        if (y < top || y > bottom)
            continue;
        if (dx == 1024 && std::fabs(x - left) <= 2) {
            EXPECT_EQ(c.runDirection, 1);
            forward++;
        }
        if (dx == -1024 && std::fabs(x - right) <= 2) {
            EXPECT_EQ(c.runDirection, -1);
            backward++;
        }
    }
    EXPECT_GT(forward, 0);
    EXPECT_GT(backward, 0);
}

TEST_F(AnalyserTest, HandMadeStartPatterns) {
    ctx->settings.symbologyMask = SYM_CODE128 | SYM_PDF417;
    std::vector<uint8_t> px(640 * 40, 200);
    describe(px.data(), 640, 40);
    freezeSettings();
    // A 10-pixel quiet zone, a 20-pixel bar, six more edges within 149.
    int32_t n = setRow({0, -90, 100, -120, 125, -130, 140, -150, 160, -170, 639});
    ASSERT_EQ(analyseScanLine(ctx, 20, n, 8, 0), 0);
    ASSERT_NE(recorder().first("cd1vld00"), nullptr);
    EXPECT_EQ(recorder().first("cd1vld00")->args[0], 100);
    EXPECT_EQ(recorder().first("cd1vld00")->args[2], 1024);

    // A 40-pixel bar, a 10-pixel space and the lightening edge four edges
    // on, 20 pixels from the bar's end: a wide start bar.
    recorder().calls.clear();
    n = setRow({0, 100, -140, 150, -152, 156, -160, 300, -302, 304, -306, 639});
    ASSERT_EQ(analyseScanLine(ctx, 20, n, 8, 0), 0);
    bool wide = false;
    for (const auto &c : recorder().calls)
        if (std::string(c.name) == "cd1vld00" && c.args[6] == 1) {
            wide = true;
            EXPECT_EQ(c.args[0], 100);
            EXPECT_EQ(c.args[5], (160 - 100) * 9 / 8);
        }
    EXPECT_TRUE(wide);

    // A bar wider than 49 pixels after the quiet zone is no start.
    recorder().calls.clear();
    ctx->settings.symbologyMask = SYM_CODE128;
    freezeSettings();
    n = setRow({0, -20, 100, -160, 165, -170, 175, -180, 185, 639});
    ASSERT_EQ(analyseScanLine(ctx, 20, n, 8, 0), 0);
    EXPECT_EQ(recorder().count("cd1vld00"), 0);
}

TEST_F(AnalyserTest, StartPatternRoutesByKind) {
    std::vector<uint8_t> px(640 * 480, 200);
    describe(px.data(), 640, 480);
    ctx->settings.symbologyMask = SYM_CODE39 | SYM_QRCODE | SYM_TRELMARK | SYM_DATABAR;
    freezeSettings();
    ctx->toolbox.scanLine.lineIsColumn = 0;
    ctx->toolbox.scanLine.runDirection = 1;
    recorder().classified[0] = FixPoint{100 << 10, 50 << 10};
    recorder().classified[1] = FixPoint{100 << 10, 40 << 10};
    recorder().classified[2] = FixPoint{100 << 10, 60 << 10};
    struct Case {
        int32_t kind;
        std::vector<std::string> route;
    } cases[] = {
        {0, {"cd1vld00", "uil1gt01", "lct1gt00", "uil1gt01", "lctbgt00"}},
        {19, {"cd1vld00", "lctqts00", "uil1gt01", "lctbgt00"}},
        {30, {"cd1vld00", "lctgfd00"}},
        {18, {"cd1vld00", "uil1gt01", "lctbgt00"}},
        {-3, {"cd1vld00"}},
        {255, {"cd1vld00"}},
    };
    for (const auto &c : cases) {
        recorder().calls.clear();
        recorder().answer = [&](const LocatorCall &call) -> int32_t {
            const std::string name = call.name;
            if (name == "cd1vld00")
                return c.kind;
            if (name == "uil1gt01")
                return 2500;
            return -1;
        };
        EXPECT_EQ(analyseLineStartPattern(ctx, 100, 50, 64, 1), -1);
        std::vector<std::string> route;
        for (const auto &call : recorder().calls)
            route.push_back(call.name);
        EXPECT_EQ(route, c.route) << c.kind;
        if (c.kind == 19) {
            const LocatorCall *q = recorder().first("lctqts00");
            EXPECT_EQ(q->locatorId, 19);
            EXPECT_EQ(q->args, (std::vector<int32_t>{0, 1}));
            EXPECT_EQ(q->points[0].x, 100 << 10);
        }
        if (c.kind == 18 || c.kind == 0) {
            EXPECT_EQ(recorder().first("lctbgt00")->locatorId, 18);
        }
    }
    // The first sweep sends only lines of 30 to 300 pixels to the region path.
    for (int32_t len2 : {899, 900, 90000, 90001}) {
        recorder().calls.clear();
        recorder().answer = [&](const LocatorCall &call) -> int32_t {
            const std::string name = call.name;
            return name == "cd1vld00" ? 18 : name == "uil1gt01" ? len2 : -1;
        };
        analyseLineStartPattern(ctx, 100, 50, 64, 0);
        EXPECT_EQ(recorder().count("lctbgt00"), (len2 >= 900 && len2 <= 90000) ? 1 : 0) << len2;
    }
    // A point inside a found symbol is not classified.
    recorder().calls.clear();
    const int32_t quad[8] = {90, 40, 110, 40, 110, 60, 90, 60};
    foundListRecord(ctx, 0, quad, 0, 0);
    EXPECT_EQ(analyseLineStartPattern(ctx, 100, 50, 64, 1), -1);
    EXPECT_EQ(recorder().count("cd1vld00"), 0);
    // Only matrix symbologies: no classification at all.
    ctx->toolbox.found.count[0] = 0;
    ctx->active.activeSymbologyMask = SYM_DATAMATRIX | SYM_AZTEC | SYM_MAXICODE | SYM_DOTCODE;
    EXPECT_EQ(analyseLineStartPattern(ctx, 100, 50, 64, 1), -1);
    EXPECT_EQ(recorder().count("cd1vld00"), 0);
}

// The classifier measures a finder's module in tenths of a sample; on
// lines it sampled every second pixel the QR-family locators get it in
// tenths of a pixel, on lines sampled every pixel as it was measured.
TEST_F(AnalyserTest, FinderModuleReachesTheLocatorInTenthsOfAPixel) {
    std::vector<uint8_t> px(640 * 480, 200);
    describe(px.data(), 640, 480);
    ctx->settings.symbologyMask = SYM_QRCODE | SYM_HANXIN;
    freezeSettings();
    ctx->toolbox.scanLine.lineIsColumn = 0;
    ctx->toolbox.scanLine.runDirection = 1;
    recorder().classified[0] = FixPoint{100 << 10, 50 << 10};
    recorder().classified[1] = FixPoint{100 << 10, 40 << 10};
    recorder().classified[2] = FixPoint{100 << 10, 60 << 10};
    struct Case {
        int32_t kind, step, measured, handed;
    } cases[] = {
        {19, 1, 30, 30}, {19, 2, 30, 60}, {23, 1, 45, 45}, {23, 2, 45, 90}, {23, 2, 31, 62}};
    for (const Case &c : cases) {
        recorder().calls.clear();
        recorder().answer = [&](const LocatorCall &call) -> int32_t {
            if (std::string(call.name) == "cd1vld00") {
                ctx->linear.samplingStep = c.step;
                ctx->linear.moduleEstimate = c.measured;
                return c.kind;
            }
            return -1;
        };
        analyseLineStartPattern(ctx, 100, 50, 64, 1);
        const LocatorCall *q = recorder().first("lctqts00");
        ASSERT_NE(q, nullptr) << c.kind;
        EXPECT_EQ(q->locatorId, c.kind);
        EXPECT_EQ(q->moduleEstimate, c.handed) << c.kind << " step " << c.step;
    }
}

TEST_F(AnalyserTest, QrFinderReachesTheQrLocator) {
    const double ms = 6;
    SymbolPlacement place;
    place.moduleSize = ms;
    RenderOptions opts;
    opts.width = 640;
    opts.height = 480;
    std::string err;
    SymbolModules m;
    ASSERT_TRUE(modules_from_zint("QRCODE", "KX4270 SEARCH", m, err)) << err;
    place.modules = &m;
    RenderedSymbol at;
    GreyImage img = render_symbol(place, opts, &at, &err);
    ASSERT_GT(img.width, 0) << err;
    ctx->settings.symbologyMask = SYM_QRCODE;
    useImage(img);
    // Centres of the three finders (module space 3.5 from the corners).
    const int cols = m.cols;
    const Point2 centres[3] = {
        render_map_point(place, opts, 640, 480, 3.5, 3.5),
        render_map_point(place, opts, 640, 480, cols - 3.5, 3.5),
        render_map_point(place, opts, 640, 480, 3.5, cols - 3.5),
    };
    for (int k = 0; k < 3; k++)
        recorder().ringPoints[k] = FixPoint{static_cast<int32_t>(centres[k].x * 1024),
                                            static_cast<int32_t>(centres[k].y * 1024)};
    recorder().ringSize = static_cast<int32_t>(40 * ms);
    // The bull's-eye test confirms candidates on a finder's centre square.
    auto onFinder = [&](const LocatorCall &c) {
        for (const auto &f : centres)
            if (std::fabs(c.args[0] - f.x) <= 1.6 * ms && std::fabs(c.args[1] - f.y) <= 1.6 * ms)
                return true;
        return false;
    };
    recorder().answer = [&](const LocatorCall &c) -> int32_t {
        const std::string name = c.name;
        if (name == "lctavl00")
            return onFinder(c) ? 1 : -1;
        if (name == "lctqts00")
            return KXD_STOP;
        return -1;
    };
    ASSERT_EQ(dtcsmo00(ctx, 1), KXD_STOP);
    int onFinders = 0;
    for (const auto &c : recorder().calls)
        if (std::string(c.name) == "lctavl00" && onFinder(c)) {
            onFinders++;
            EXPECT_EQ(c.polarity, -1); // a dark first run
        }
    EXPECT_EQ(onFinders, 1);
    const LocatorCall *q = recorder().first("lctqts00");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->locatorId, 19);
    EXPECT_EQ(q->polarity, 1); // dark finder: the window's polarity -1, negated
    EXPECT_EQ(q->args, (std::vector<int32_t>{0, 1}));
    // Module width in tenths of a pixel.
    EXPECT_NEAR(q->moduleEstimate, 10 * ms, 1.5 * ms);
    // Each point moved across the direction (1024, 0), a quarter turn
    // clockwise on the image, to the finder's outer edge: the side from
    // which the QR locator's border probes, turned the same way from the
    // first point to the second, run into the finder.
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(q->points[k].x / 1024.0, centres[k].x, 1.0) << k;
        EXPECT_NEAR(q->points[k].y / 1024.0, centres[k].y + 3.5 * ms, 1.5) << k;
    }
    // 999 ended the search at once: nothing after the stop.
    EXPECT_EQ(std::string(recorder().calls.back().name), "lctqts00");
}

TEST_F(AnalyserTest, DataMatrixBorderReachesItsLocator) {
    SymbolPlacement place;
    place.moduleSize = 5;
    RenderOptions opts;
    opts.width = 640;
    opts.height = 480;
    RenderedSymbol at;
    std::string err;
    GreyImage img = render_zint("DATAMATRIX", "SEARCH FRAME 2026", place, opts, &at, &err);
    ASSERT_GT(img.width, 0) << err;
    ctx->settings.symbologyMask = SYM_DATAMATRIX;
    useImage(img);
    recorder().answer = [](const LocatorCall &c) -> int32_t {
        return std::string(c.name) == "lctddf00" ? KXD_STOP : -1;
    };
    ASSERT_EQ(dtcsmo00(ctx, 1), KXD_STOP);
    const LocatorCall *d = recorder().first("lctddf00");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->locatorId, 20);
    EXPECT_EQ(d->polarity, 1);
    // Module width in whole pixels, a border of about the symbol's side.
    EXPECT_NEAR(d->args[1], 5, 1);
    const double side = at.corners[1].x - at.corners[0].x;
    EXPECT_GT(d->args[0], side / 2);
    EXPECT_LT(d->args[0], side * 1.2);
}

TEST_F(AnalyserTest, ReverseDataMatrixReachesItsLocatorOnlyWhenItsPolarityIsAdmitted) {
    SymbolPlacement place;
    place.moduleSize = 5;
    RenderOptions opts;
    opts.width = 640;
    opts.height = 480;
    std::string err;
    GreyImage img = render_zint("DATAMATRIX", "SEARCH FRAME 2026", place, opts, nullptr, &err);
    ASSERT_GT(img.width, 0) << err;
    // Light modules on a dark ground everywhere.
    for (auto &p : img.pixels)
        p = static_cast<uint8_t>(255 - p);
    ctx->settings.symbologyMask = SYM_DATAMATRIX;
    useImage(img);
    // The locator sees only the polarities its setting admits.
    for (int32_t setting : {1, 0, -1}) {
        ctx->settings.polarities[0] = setting;
        recorder().calls.clear();
        ASSERT_EQ(dtcsmo00(ctx, 1), 0);
        int32_t reverse = 0, normal = 0;
        for (const auto &c : recorder().calls)
            if (std::string(c.name) == "lctddf00") {
                EXPECT_EQ(c.locatorId, 20);
                (c.polarity < 0 ? reverse : normal)++;
            }
        if (setting == 1) {
            EXPECT_EQ(reverse, 0);
        }
        if (setting == -1) {
            EXPECT_EQ(normal, 0);
        }
        if (setting <= 0) {
            EXPECT_GT(reverse, 0);
        }
    }
}

TEST_F(AnalyserTest, LongStraightEdgeIsRecordedAndSkipped) {
    // A dark line 4 pixels thick across a 1280-pixel image.
    std::vector<uint8_t> px(1280 * 200, 210);
    for (int y = 100; y < 104; y++)
        for (int x = 10; x < 1270; x++)
            px[y * 1280 + x] = 30;
    describe(px.data(), 1280, 200);
    ctx->settings.symbologyMask = SYM_DATAMATRIX;
    ctx->settings.polarities[0] = 1; // dark on light only
    freezeSettings();
    ASSERT_EQ(dtcsmo00(ctx, 1), 0);
    const int32_t recorded = ctx->toolbox.found.count[3];
    ASSERT_GT(recorded, 0);
    ctx->linear.polarity = 1;
    EXPECT_EQ(uiiyet00(ctx, 3, 640, 100), 1);
    EXPECT_EQ(uiiyet00(ctx, 3, 20, 100), 1);
    // A later column over the line's middle is skipped by the walker
    // before any probe (the analyser would reset refEdgeStrength)...
    ctx->toolbox.refEdgeStrength = 1234;
    ScanLineEdges &e = ctx->toolbox.scanLine;
    e.lineIsColumn = 1;
    const int32_t column[] = {0, 99, -103, 199};
    std::copy(column, column + 4, e.position);
    ASSERT_EQ(analyseScanLine(ctx, 600, 4, 8, 1), 0);
    EXPECT_EQ(ctx->toolbox.refEdgeStrength, 1234);
    EXPECT_EQ(ctx->toolbox.found.count[3], recorded);
    // ... and the analyser itself, met there, stops with -12 after its
    // first probes.
    ctx->linear.polarity = 1;
    ctx->linear.samplingStep = 1;
    EdgeProbe probe{};
    probe.stepY = 1024;
    probe.startX = 600 << 10;
    probe.startY = 99 << 10;
    EXPECT_EQ(analyseLineBarPair(ctx, &probe, 8), -12);
    EXPECT_EQ(ctx->toolbox.found.count[3], recorded);
    EXPECT_EQ(recorder().count("lctddf00"), 0);
}

TEST_F(AnalyserTest, BarPairCandidatesOnlyInLaterSweepsDotCodeOnlyInTheFirst) {
    std::vector<uint8_t> px(640 * 40, 200);
    describe(px.data(), 640, 40);
    ctx->settings.symbologyMask = SYM_DATAMATRIX | SYM_DOTCODE;
    freezeSettings();
    const std::vector<int32_t> edges = {0, 100, -104, 108, -112, 116, -120, 124, -128, 400, 639};
    ctx->settings.polarities[6] = 1;
    for (int32_t mode : {0, 1, 2}) {
        recorder().calls.clear();
        const int32_t n = setRow(edges);
        analyseScanLine(ctx, 20, n, 8, mode);
        EXPECT_EQ(recorder().count("lctddtd0"), mode == 0 ? 1 : 0) << mode;
    }
    // DotCode setting 0: both polarities, +1 first.
    ctx->settings.polarities[6] = 0;
    recorder().calls.clear();
    analyseScanLine(ctx, 20, setRow(edges), 8, 0);
    ASSERT_EQ(recorder().count("lctddtd0"), 2);
    EXPECT_EQ(recorder().calls[0].args[2], 1);
    EXPECT_EQ(recorder().calls[1].args[2], -1);
}

TEST_F(AnalyserTest, RandomEdgeListsAreWalkedSafely) {
    std::vector<uint8_t> px(320 * 240);
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (auto &p : px)
        p = static_cast<uint8_t>(next());
    describe(px.data(), 320, 240);
    ctx->settings.symbologyMask = 0x3FFFFFFF;
    ctx->settings.symbologyMaskEx = 0x07FFFFFF;
    freezeSettings();
    recorder().answer = [&](const LocatorCall &c) -> int32_t {
        const std::string name = c.name;
        if (name == "cd1vld00")
            return static_cast<int32_t>(next() % 40) - 5;
        if (name == "lctavl00")
            return static_cast<int32_t>(next() % 5) - 1;
        return -1;
    };
    recorder().ringSize = 60;
    for (int iter = 0; iter < 3000; iter++) {
        const int32_t n = static_cast<int32_t>(next() % 80);
        ScanLineEdges &e = ctx->toolbox.scanLine;
        e.lineIsColumn = static_cast<int32_t>(next() & 1);
        int32_t pos = 0;
        for (int32_t k = 0; k < n; k++) {
            pos += static_cast<int32_t>(next() % 40);
            e.position[k] = (next() & 1) ? pos : -pos;
        }
        for (int k = 0; k < 3; k++)
            recorder().ringPoints[k] = FixPoint{static_cast<int32_t>(next() % 400) << 10,
                                                static_cast<int32_t>(next() % 300) << 10};
        const int32_t line = static_cast<int32_t>(next() % 260) - 10;
        const int32_t r = analyseScanLine(ctx, line, n, 8, static_cast<int32_t>(next() % 3));
        ASSERT_NE(r, KXD_STOP);
        recorder().calls.clear();
    }
}

} // namespace
