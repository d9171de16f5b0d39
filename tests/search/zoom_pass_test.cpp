// The zoom pass: symbols of about 1.5 to 2.5 pixels a module, whose finders
// and bull's-eyes the sweep sees but the locators cannot read at full size,
// read through KXD_Decode with the reader's settings, every symbology on;
// the window it searches and the small finders it gathers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/search_pass.h"
#include "frame/zoom_pass.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/zint_symbol.h"

namespace {

struct Read {
    bool exact = false;
    int misreads = 0;
    bool cornersInside = true;
};

Read decodeAll(const GreyImage &img, const std::string &text, KXD_SearchReasons *reasons) {
    TestDecoder dec({{decoderParam_enableAll, 1}});
    dec.decode(img);
    if (reasons != nullptr)
        KXD_GetSearchReasons(dec.handle(), reasons);
    Read r;
    for (const Delivered &d : dec.results) {
        if (d.text == text)
            r.exact = true;
        else
            ++r.misreads;
        for (const auto &c : d.corners)
            r.cornersInside = r.cornersInside && c[0] >= -3 && c[0] <= img.width + 3 &&
                              c[1] >= -3 && c[1] <= img.height + 3;
    }
    return r;
}

struct Fixture {
    const char *type;
    int version;
    double module;
    double quiet; // modules of quiet zone (the image ends there when frame is 0)
    double angle;
    int frame; // square image of this size; 0: the symbol and its quiet zone
    const char *text;
};

// QR Code versions 1 and 2 with only their own quiet zone, Micro QR with
// its two-module quiet zone in a 120 x 120 frame, and Han Xin as zint
// writes it at its smallest scale (2 px a module, no quiet zone at all).
const Fixture kFixtures[] = {
    {"QRCODE", 1, 1.5, 4, 0, 0, "QR tiny v1"},
    {"QRCODE", 1, 1.5, 4, 30, 0, "QR tiny v1"},
    {"QRCODE", 1, 2.5, 4, 0, 0, "QR tiny v1"},
    {"QRCODE", 2, 1.5, 4, 0, 0, "QR tiny v2"},
    {"QRCODE", 2, 1.5, 4, 30, 0, "QR tiny v2"},
    {"QRCODE", 2, 2.5, 4, 0, 0, "QR tiny v2"},
    {"QRCODE", 2, 2.5, 4, 30, 0, "QR tiny v2"},
    {"MICROQR", 2, 1.5, 2, 30, 120, "MQ 2"},
    {"MICROQR", 3, 1.5, 2, 0, 120, "MQ 3"},
    {"MICROQR", 4, 1.5, 2, 75, 120, "MQ 4"},
    {"MICROQR", 3, 2, 2, 30, 120, "MQ 3"},
    // Placed so that no line of the sweep crosses the finder's centre
    // block: the lines meet only its ring, the timing patterns and data,
    // as narrow runs, and the lines beside those runs find the finder.
    {"MICROQR", 1, 1.5, 2, 0, 120, "12341"},
    {"MICROQR", 1, 1.5, 2, 75, 120, "12341"},
    {"MICROQR", 2, 1.25, 2, 0, 120, "MQ 2"},
    {"HANXIN", 1, 2, 0, 0, 0, "Han Xin small"},
    {"HANXIN", 2, 2, 0, 0, 0, "KX4270 HX 0123456789"},
    {"HANXIN", 3, 2, 0, 0, 0, "KX4270 Han Xin at two pixels"},
};

TEST(ZoomPass, SmallSymbolsReadThroughTheDecode) {
    for (const Fixture &f : kFixtures) {
        SCOPED_TRACE(std::string(f.type) + " " + std::to_string(f.version) + " at " +
                     std::to_string(f.module) + " px, " + std::to_string(f.angle) + " deg");
        SymbolPlacement p;
        p.moduleSize = f.module;
        p.angleDeg = f.angle;
        p.quietZone = f.quiet;
        RenderOptions o;
        o.width = o.height = f.frame;
        // zint's own raster: whole pixels, black on white.
        const bool raster = f.quiet == 0;
        o.supersample = raster ? 1 : 4;
        if (raster) {
            o.darkLevel = 0;
            o.lightLevel = 255;
        }
        ZintOptions z;
        z.extraArgs = {"--vers=" + std::to_string(f.version)};
        std::string err;
        const GreyImage img = render_zint(f.type, f.text, p, o, nullptr, &err, z);
        ASSERT_GT(img.width, 0) << err;
        KXD_SearchReasons reasons{};
        const Read r = decodeAll(img, f.text, &reasons);
        EXPECT_TRUE(r.exact);
        EXPECT_EQ(r.misreads, 0);
        EXPECT_TRUE(r.cornersInside);
        EXPECT_GT(reasons.smallFinders, 0);
    }
}

// MaxiCode at 2.5 px a module over the grid's turns, blur, noise and grey
// ground: the bull's-eye test meets a light centre of two pixels and the
// locator's rings a ring off; on the enlarged window they read.
TEST(ZoomPass, MaxiCodeAtTwoAndAHalfPixels) {
    int reads = 0, shots = 0;
    for (const GridShot &s : gridShots()) {
        if (s.module != 2.5)
            continue;
        const std::string text = gridRandomText(s.seed, 10 + static_cast<int>(s.seed % 4) * 12);
        SymbolPlacement p;
        p.modules = &zintSymbol("MAXICODE", text, {"--mode=4"}, 1);
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        p.quietZone = 4;
        RenderOptions o = gridShotOptions(s);
        o.supersample = 4;
        const Read r = decodeAll(render_symbol(p, o), text, nullptr);
        EXPECT_EQ(r.misreads, 0) << gridShotName(s);
        EXPECT_TRUE(r.cornersInside) << gridShotName(s);
        ++shots;
        reads += r.exact ? 1 : 0;
        if (!r.exact)
            std::printf("not read: %s\n", gridShotName(s).c_str());
    }
    std::printf("MaxiCode at 2.5 px a module: %d of %d\n", reads, shots);
    EXPECT_EQ(shots, 24);
    // 24 of 24 when measured (12 without the zoom pass).
    EXPECT_GE(reads, 22);
}

// Where the pass looks: the box of the small finders grown by four spans and
// 16 pixels, clipped to the image, at most 640 pixels wide and a quarter of
// the work image in all.
TEST(ZoomPass, WindowAroundTheSmallFinders) {
    struct Case {
        int32_t left, top, right, bottom, span, width, height;
        RegionOfInterest want;
    } cases[] = {
        // 4 x 10 + 16 = 56 on each side.
        {100, 100, 140, 120, 10, 640, 480, {44, 44, 153, 133}},
        // Clipped at the image's top left and bottom right.
        {20, 10, 30, 470, 10, 640, 480, {0, 0, 87, 480}},
        // A tall box is cut about its middle to 307200 / 600 = 512 rows.
        {400, 100, 951, 1500, 2, 2000, 2000, {376, 544, 600, 512}},
        // A wide one to 640 columns about its middle.
        {0, 100, 1999, 120, 2, 2000, 2000, {680, 76, 640, 69}},
        // Too small an image.
        {5, 5, 6, 6, 2, 12, 40, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const RegionOfInterest w =
            search_zoomWindow(c.left, c.top, c.right, c.bottom, c.span, c.width, c.height);
        EXPECT_EQ(w.left, c.want.left) << c.left << "," << c.top;
        EXPECT_EQ(w.top, c.want.top) << c.left << "," << c.top;
        EXPECT_EQ(w.width, c.want.width) << c.left << "," << c.top;
        EXPECT_EQ(w.height, c.want.height) << c.left << "," << c.top;
        EXPECT_LE(int64_t{w.width} * w.height * 4, kWorkImageBytes);
    }
}

// A small plain image (kept by the caller while its context is used): the
// tests of the finders' and borders' records need only a prepared context.
GreyImage blankImage() {
    GreyImage blank;
    blank.width = blank.height = 64;
    blank.pixels.assign(64 * 64, 200);
    return blank;
}

// The small finders gather into clusters of a symbol's size; the pass looks
// at the largest when it holds at least half of them (on a textured scene
// they lie everywhere) and not at finders of large modules or on a work
// image.
TEST(ZoomPass, SmallFindersGatherIntoClusters) {
    const GreyImage blank = blankImage();
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank);
    ASSERT_NE(ctx, nullptr);
    auto fresh = [&] {
        ctx->search.smallFinders = SmallFinderRecord{};
        ctx->search.reasons = SearchReasons{};
    };
    SmallFinderCluster c{};

    // Three finders of one symbol and a stray one far off.
    fresh();
    search_noteSmallFinder(ctx, 100, 100, 10);
    search_noteSmallFinder(ctx, 150, 110, 12);
    search_noteSmallFinder(ctx, 105, 160, 11);
    search_noteSmallFinder(ctx, 500, 400, 9);
    EXPECT_EQ(ctx->search.reasons.smallFinders, 4);
    ASSERT_TRUE(search_zoomCluster(ctx->search.smallFinders, &c));
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.left, 100);
    EXPECT_EQ(c.top, 100);
    EXPECT_EQ(c.right, 150);
    EXPECT_EQ(c.bottom, 160);
    EXPECT_EQ(c.span, 12);

    // Too wide a pattern, and any on a work image, are not small finders.
    fresh();
    search_noteSmallFinder(ctx, 100, 100, kSmallFinderSpan + 1);
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    search_noteSmallFinder(ctx, 100, 100, 10);
    ctx->toolbox.workImageFlags = 0;
    EXPECT_EQ(ctx->search.reasons.smallFinders, 0);
    EXPECT_FALSE(search_zoomCluster(ctx->search.smallFinders, &c));

    // Finders spread over a scene: no cluster holds half of them.
    fresh();
    for (int32_t k = 0; k < 12; ++k)
        search_noteSmallFinder(ctx, 200 * (k % 4), 200 * (k / 4), 8);
    EXPECT_EQ(ctx->search.reasons.smallFinders, 12);
    EXPECT_FALSE(search_zoomCluster(ctx->search.smallFinders, &c));

    // A symbol's cluster that forms after strays have taken every slot
    // takes the place of one of them.
    fresh();
    for (int32_t k = 0; k < kSmallFinderClusters; ++k)
        search_noteSmallFinder(ctx, 300 * k, 900, 8);
    for (int32_t k = 0; k < 6; ++k)
        search_noteSmallFinder(ctx, 400 + 5 * k, 300 + 3 * k, 14);
    ASSERT_TRUE(search_zoomCluster(ctx->search.smallFinders, &c));
    EXPECT_EQ(c.count, 6);
    EXPECT_EQ(c.left, 400);
    EXPECT_EQ(c.bottom, 315);
}

// Borders as long as a small Grid Matrix macromodule's frame gather apart
// from the finders and leave the finders' count alone; shorter or longer
// ones, and any on a work image, are not noted.
TEST(ZoomPass, SmallGridBordersGatherApart) {
    const GreyImage blank = blankImage();
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank);
    ASSERT_NE(ctx, nullptr);
    ctx->search.smallFinders = SmallFinderRecord{};
    ctx->search.smallGridBorders = SmallFinderRecord{};
    ctx->search.reasons = SearchReasons{};
    search_noteSmallGridBorder(ctx, 100, 100, kSmallGridBorderLeast - 1);
    search_noteSmallGridBorder(ctx, 100, 100, kSmallFinderSpan + 1);
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    search_noteSmallGridBorder(ctx, 100, 100, 12);
    ctx->toolbox.workImageFlags = 0;
    EXPECT_EQ(ctx->search.smallGridBorders.count, 0);
    search_noteSmallGridBorder(ctx, 100, 120, 12);
    search_noteSmallGridBorder(ctx, 130, 100, kSmallGridBorderLeast);
    search_noteSmallGridBorder(ctx, 140, 150, kSmallFinderSpan);
    SmallFinderCluster c{};
    ASSERT_TRUE(search_zoomCluster(ctx->search.smallGridBorders, &c));
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.left, 100);
    EXPECT_EQ(c.top, 100);
    EXPECT_EQ(c.right, 140);
    EXPECT_EQ(c.bottom, 150);
    EXPECT_EQ(c.span, kSmallFinderSpan);
    EXPECT_EQ(ctx->search.reasons.smallFinders, 0);
    EXPECT_FALSE(search_zoomCluster(ctx->search.smallFinders, &c));
}

// The Grid Matrix search enlarged looks at a cluster of short borders only
// when it holds more than half of them: a small symbol's borders lie
// together (one, or four, where the sweep met them), while the halftone
// picture and the turned dot display leave one here and one there, or two
// and two.
TEST(ZoomPass, ScatteredShortBordersGiveNoGridCluster) {
    const GreyImage blank = blankImage();
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(blank);
    ASSERT_NE(ctx, nullptr);
    struct Point {
        int32_t x, y;
    };
    const struct Case {
        std::vector<Point> borders;
        int32_t count; // of the cluster looked at, 0 for none
    } cases[] = {
        {{{31, 24}}, 1},
        {{{38, 60}, {38, 60}, {38, 60}, {38, 60}}, 4},
        {{{100, 100}, {120, 110}, {90, 130}, {500, 400}}, 3},
        {{{199, 114}, {552, 11}}, 0},
        {{{349, 48}, {349, 48}, {269, 239}, {326, 256}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.borders.size());
        ctx->search.smallGridBorders = SmallFinderRecord{};
        for (const Point &p : c.borders)
            search_noteSmallGridBorder(ctx, p.x, p.y, 14);
        SmallFinderCluster found{};
        EXPECT_EQ(search_zoomGridCluster(ctx->search.smallGridBorders, &found), c.count > 0);
        if (c.count > 0) {
            EXPECT_EQ(found.count, c.count);
        }
    }
}

// One sweep line across the top row of an upright M2 symbol of 1.25 px a
// module (the finder's dark outer ring and the timing pattern): the lines
// beside it find the finder, whose centre the placement puts at 3.5
// modules from the symbol's corner; a column through the same symbol's
// right part finds it too. A frame of printed-text-like marks (strokes and
// gaps of one to three pixels) and a grid of dots give none.
TEST(ZoomPass, SmallFinderFoundBesideNarrowRuns) {
    SymbolPlacement p;
    p.moduleSize = 1.25;
    p.quietZone = 2;
    RenderOptions o;
    o.width = o.height = 120;
    o.supersample = 4;
    ZintOptions z;
    z.extraArgs = {"--vers=2"};
    std::string err;
    const GreyImage img = render_zint("MICROQR", "MQ 2", p, o, nullptr, &err, z);
    ASSERT_GT(img.width, 0) << err;
    // The symbol's 13 modules about the frame's middle: its corner at
    // 60 - 6.5 * 1.25, the finder's centre 3.5 modules further.
    const double corner = 60 - 6.5 * 1.25, centre = corner + 3.5 * 1.25;
    TestDecoder dec({{decoderParam_QRCOMicroQR, 1}});
    DecoderContext *ctx = dec.prepare(img);
    ASSERT_NE(ctx, nullptr);
    struct Line {
        int isColumn, coord;
    };
    for (const Line l : {Line{0, static_cast<int>(corner + 0.6)}, Line{1, 66}}) {
        SCOPED_TRACE(std::string(l.isColumn ? "column " : "row ") + std::to_string(l.coord));
        ctx->search.smallFinders = SmallFinderRecord{};
        ctx->toolbox.scanLine.lineIsColumn = l.isColumn;
        const int32_t n = search_extractLineEdges(ctx, l.isColumn, l.coord, 0, 120);
        search_readBesideNarrowRuns(ctx, l.coord, n);
        const SmallFinderRecord &f = ctx->search.smallFinders;
        ASSERT_EQ(f.count, 1);
        EXPECT_NEAR(f.clusters[0].left, centre, 2.0);
        EXPECT_NEAR(f.clusters[0].top, centre, 2.0);
        EXPECT_LE(f.clusters[0].span, kSmallFinderSpan);
    }

    // Text-like marks and dots: narrow runs everywhere, no finder.
    GreyImage marks;
    marks.width = marks.height = 120;
    marks.pixels.assign(120 * 120, 220);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool stroke = (y % 9 < 6) && ((x * 7 + y / 9 * 3) % 11 < 2 || y % 9 == 0);
            const bool dot = y >= 60 && x % 4 < 2 && y % 4 < 2;
            if ((y < 60 && stroke) || dot)
                marks.pixels[static_cast<size_t>(y) * 120 + x] = 30;
        }
    ctx = dec.prepare(marks);
    ASSERT_NE(ctx, nullptr);
    ctx->search.smallFinders = SmallFinderRecord{};
    for (int isColumn = 0; isColumn < 2; ++isColumn)
        for (int coord = 8; coord < 120; coord += 16) {
            ctx->toolbox.scanLine.lineIsColumn = isColumn;
            const int32_t n = search_extractLineEdges(ctx, isColumn, coord, 0, 120);
            search_readBesideNarrowRuns(ctx, coord, n);
        }
    EXPECT_GT(ctx->search.smallFinders.groupsRead, 0);
    EXPECT_EQ(ctx->search.smallFinders.count, 0);
}

// No small finder on a plain frame: the pass has nothing to look at.
TEST(ZoomPass, NoSmallFindersOnAPlainFrame) {
    RenderOptions o;
    o.width = 320;
    o.height = 240;
    o.lightLevel = 150;
    const GreyImage img = render_symbols({}, o);
    KXD_SearchReasons reasons{};
    const Read r = decodeAll(img, "", &reasons);
    EXPECT_EQ(r.misreads, 0);
    EXPECT_EQ(reasons.smallFinders, 0);
}

} // namespace
