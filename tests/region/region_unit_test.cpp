// The region path's pieces on drawn images: the walk across the bars and
// its three-point rule, the quadrilateral from the edges read (with edge
// tracking for Interleaved 2 of 5), border tracking's end points, the
// region scan line's custom read, the enhanced re-decode's restoring of the
// image, and the Code 128 recovery lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/context.h"
#include "support/decoder_harness.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/toolbox_state.h"
#include "kxd.h"
#include "linear/code128.h"
#include "linear/engine.h"
#include "linear/region.h"
#include "support/scenes.h"

namespace {

// A light image with dark vertical stripes [x0, x1) over rows [y0, y1).
struct Drawing {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    Drawing(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h), 220) {}
    void stripe(int32_t x0, int32_t x1, int32_t y0 = 0, int32_t y1 = -1) {
        if (y1 < 0)
            y1 = height;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                pixels[static_cast<size_t>(y * width + x)] = 30;
    }
    void use(DecoderContext *ctx) {
        ImageDesc &im = ctx->settings.image;
        im.pixels = pixels.data();
        im.width = width;
        im.height = height;
        im.lineDelta = width;
        ctx->linear.polarity = 1;
        ctx->linear.samplingStep = 1;
    }
};

// A symbol rendered and the library's context prepared over it: the
// region's corners where the symbol landed (near side along its first bar)
// and the module estimates of `module` pixels at a sampling step of one.
struct SymbolRegion {
    TestDecoder dec;
    RenderedSymbol where;
    GreyImage img;
    DecoderContext *ctx = nullptr;
    int32_t R0[2], R1[2], S0[2], S1[2];
    SymbolRegion(const SymbolModules &m, const Scene &scene,
                 const std::vector<std::pair<int, int>> &properties = {})
        : dec(properties), img(renderScene(m, scene, &where)) {
        ctx = dec.prepare(img);
        const Point2 *c = where.corners.data();
        int32_t *corners[4] = {R0, S0, S1, R1};
        for (int k = 0; k < 4; ++k) {
            corners[k][0] = static_cast<int32_t>(c[k].x);
            corners[k][1] = static_cast<int32_t>(c[k].y);
        }
        setModule(static_cast<int32_t>(scene.module * 10));
    }
    void setModule(int32_t tenths) {
        LinearState &lin = ctx->linear;
        lin.moduleEstimate = lin.barModuleEstimate = lin.spaceModuleEstimate = tenths;
        lin.samplingStep = 1;
    }
    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }
};

Scene plain(double module, double blur = 0) {
    Scene sc;
    sc.module = module;
    sc.blur = blur;
    return sc;
}

TEST(RegionWalk, EndsAtTheLastBarBeforeALongRun) {
    auto ctx = zeroedContext();
    Drawing d(200, 40);
    // Five bars of 3 pixels every 6 pixels from x = 20, then light.
    for (int32_t k = 0; k < 5; ++k)
        d.stripe(20 + 6 * k, 23 + 6 * k);
    d.use(ctx.get());
    ctx->linear.moduleEstimate = 30;
    // From inside the first bar: the last light-going edge is the last bar's end.
    EXPECT_NEAR(measureBarExtent(ctx.get(), 21, 20, 1024, 0, 33, 40), 47 - 21, 1);
    // From the wide light zone: no light-going edge within the run limit.
    EXPECT_EQ(measureBarExtent(ctx.get(), 100, 20, 1024, 0, 33, 40), 0);
    // Outside the image.
    EXPECT_EQ(measureBarExtent(ctx.get(), 200, 20, 1024, 0, 33, 40), -1);
    EXPECT_EQ(measureBarExtent(ctx.get(), 5, -1, 1024, 0, 33, 40), -1);
}

TEST(RegionWalk, EightEdgesOfWeakContrastLowerTheThreshold) {
    auto ctx = zeroedContext();
    for (const int32_t jump : {30, 12}) {
        SCOPED_TRACE(jump);
        Drawing d(200, 20);
        std::fill(d.pixels.begin(), d.pixels.end(), static_cast<uint8_t>(100 + jump));
        for (int32_t k = 0; k < 6; ++k)
            for (int32_t y = 0; y < 20; ++y)
                for (int32_t x = 20 + 6 * k; x < 23 + 6 * k; ++x)
                    d.pixels[static_cast<size_t>(y * 200 + x)] = 100;
        d.use(ctx.get());
        ctx->linear.moduleEstimate = 30;
        ctx->linear.minProfileContrast = 40;
        // Steps of 30 pass a threshold of 18; after eight edges it drops to
        // a third of the largest jump, 10, and so does the profile's minimum
        // contrast. Steps of 12 never pass 18, and a third of 12 is too low.
        measureBarExtent(ctx.get(), 21, 10, 1024, 0, 33, jump == 30 ? 18 : 11);
        EXPECT_EQ(ctx->linear.minProfileContrast, jump == 30 ? 10 : 40);
    }
}

TEST(RegionWalk, ThreePointRule) {
    auto ctx = zeroedContext();
    ctx->linear.moduleEstimate = 20;
    struct Case {
        int32_t endQ1, endM, endQ3, expect;
    };
    // Bars from x = 10 (2 pixels every 4) whose last one ends where each
    // row band says; the bar line runs down x = 10 from y = 0 to 80, so Q1
    // is row 20, M row 40 and Q3 row 60.
    const Case cases[] = {
        {105, 110, 60, 100}, // M 100 and Q1 95 agree: the larger
        {95, 110, 109, 99},  // Q1 85 does not: Q3 99 agrees with M 100
        {95, 110, 30, 100},  // neither: Q1 85 and Q3 20 not within 10 percent, so M
        {109, 150, 105, 99}, // M 140 alone: Q1 99 and Q3 95 within 10 percent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.endQ1 << " " << c.endM << " " << c.endQ3);
        Drawing d(220, 81);
        const int32_t ends[3] = {c.endQ1, c.endM, c.endQ3};
        for (int32_t band = 0; band < 3; ++band)
            for (int32_t x = 10; x + 2 <= ends[band]; x += 4)
                d.stripe(x, x + 2, 20 * band + 10, 20 * band + 30);
        d.use(ctx.get());
        const int32_t P0[2] = {10, 0}, P1[2] = {10, 80};
        EXPECT_NEAR(region_sideExtent(ctx.get(), P0, P1, UnitVector{1024, 0}, 14, 40), c.expect, 2);
    }
}

// --- The quadrilateral ---------------------------------------------------

TEST(RegionQuad, ExtentsGiveTheSidesWithoutWidening) {
    auto ctx = zeroedContext();
    ctx->linear.samplingStep = 1;
    ctx->linear.moduleEstimate = 20;
    ctx->linear.locatorId = LinCode39;
    ctx->linear.symbolExtentStart = 50;
    ctx->linear.symbolExtentEnd = 52;
    const int32_t R0[2] = {100, 100}, R1[2] = {100, 160};
    ASSERT_EQ(buildRegionQuad(ctx.get(), R0, R1, UnitVector{1024, 0}, 0, 10), 1);
    const int32_t(*c)[2] = ctx->result.corners;
    EXPECT_EQ(c[0][0], 140);
    EXPECT_EQ(c[1][0], 142);
    EXPECT_EQ(c[0][1], 100);
    EXPECT_EQ(c[3][1], 160);
    EXPECT_EQ(ctx->linear.moduleEstimate, 20);

    // DataBar element indexes whose edges lie 3 pixels apart are widened to 4.
    ctx->linear.symbolExtentStart = ctx->linear.symbolExtentEnd = -1;
    ctx->linear.region.databarFirst = 1;
    ctx->linear.region.databarLast = 2;
    ProbeEdgeSlot &s = ctx->toolbox.slots[1];
    s.count = 5;
    const int32_t edges[6] = {100, 400, 430, 500, 520, 560};
    std::memcpy(s.edges, edges, sizeof edges);
    ASSERT_EQ(buildRegionQuad(ctx.get(), R0, R1, UnitVector{1024, 0}, 1, 10), 1);
    EXPECT_EQ(c[1][0] - c[0][0], 4);
    // Neither extent nor indexes: nothing.
    ctx->linear.region.databarFirst = -2;
    EXPECT_EQ(buildRegionQuad(ctx.get(), R0, R1, UnitVector{1024, 0}, 1, 10), 0);
}

// An Interleaved 2 of 5 symbol's long sides come from edge tracking, unless
// the tracked border lies off the expected directions.
TEST(RegionQuad, InterleavedTwoOfFiveSidesAreTracked) {
    struct Case {
        int32_t lean; // pixels the first bar's edge moves right over 60 rows
        bool tracked;
    };
    // A lean of 5 pixels over 60 rows is about 5 degrees; 16 about 15.
    for (const Case &c : {Case{5, true}, Case{16, false}}) {
        SCOPED_TRACE(c.lean);
        auto ctx = zeroedContext();
        Drawing d(200, 100);
        for (int32_t y = 20; y < 80; ++y) {
            const int32_t x0 = 60 + c.lean * (y - 20) / 60;
            for (int32_t x = x0; x < x0 + 6; ++x)
                d.pixels[static_cast<size_t>(y * 200 + x)] = 30;
            for (int32_t x = 140; x < 146; ++x)
                d.pixels[static_cast<size_t>(y * 200 + x)] = 30;
        }
        d.use(ctx.get());
        LinearState &lin = ctx->linear;
        lin.moduleEstimate = 30;
        lin.locatorId = LinInterleaved2of5;
        lin.symbolExtentStart = 10 + 60 - 50 + c.lean / 2;
        lin.symbolExtentEnd = 10 + 146 - 50;
        ctx->toolbox.refEdgeStrength = 8;
        const int32_t R0[2] = {50, 20}, R1[2] = {50, 79};
        ASSERT_EQ(buildRegionQuad(ctx.get(), R0, R1, UnitVector{1024, 0}, 0, 10), 1);
        EXPECT_EQ(lin.moduleEstimate, 30);
        const int32_t(*q)[2] = ctx->result.corners;
        // The near side: tracked it follows the lean, else it is straight.
        const int32_t lean = q[3][0] - q[0][0];
        if (c.tracked)
            EXPECT_NEAR(lean, c.lean, 2);
        else
            EXPECT_EQ(lean, 0);
        EXPECT_NEAR(q[1][0], 146, 2);
    }
}

TEST(RegionQuad, CornerAlignmentWithinTenDegrees) {
    const int32_t A0[2] = {0, 0}, B0[2] = {0, 100}, none[2] = {0, 0};
    // Seen from (0, 50): A straight up, B straight down.
    EXPECT_EQ(checkCornerAlignment(FixPoint{8 * 1024, 0}, FixPoint{0, 100 * 1024}, A0, B0, none),
              0); // 9 degrees
    EXPECT_EQ(checkCornerAlignment(FixPoint{10 * 1024, 0}, FixPoint{0, 100 * 1024}, A0, B0, none),
              1); // 11 degrees
    EXPECT_EQ(checkCornerAlignment(FixPoint{0, 0}, FixPoint{-10 * 1024, 100 * 1024}, A0, B0, none),
              1);
}

// Border tracking that fills its point list (50 points with search option
// bit 22) returns the list's capacity; the end point taken is the last
// point stored, on the border, not the slot past the list.
TEST(RegionQuad, AFullTrackerGivesItsLastStoredPoint) {
    auto ctx = zeroedContext();
    Drawing d(80, 600);
    d.stripe(40, 80);
    d.use(ctx.get());
    ctx->active.activeSearchOptions = 0x400000;
    ctx->linear.moduleEstimate = 3;
    BorderTrack &t = ctx->toolbox.borderTrack;
    for (int32_t i = 0; i < kBorderTrackPoints; ++i)
        t.trackX[i] = t.trackY[i] = 9999 * 1024;
    EdgeProbe probe{};
    probe.stepX = 1024;
    probe.halfWidth = 1;
    probe.span = 1;
    FixPoint A{40 * 1024, 20 * 1024}, B{40 * 1024, 580 * 1024};
    int32_t strength[2] = {15, 15};
    trackEndPoints(ctx.get(), &probe, &A, &B, UnitVector{0, -1024}, strength);
    // B was tracked downwards from the middle and stopped at the full list.
    EXPECT_NEAR(B.x / 1024.0, 39.5, 1.0);
    EXPECT_GT(B.y, 300 * 1024);
    EXPECT_LT(B.y, 600 * 1024);
    EXPECT_NEAR(A.x / 1024.0, 39.5, 1.0);
}

// --- The region scan line ----------------------------------------------

// A UPC-E symbol shows 33 elements: with the custom read on, its line fails
// the custom check and goes on to the engine, which reads it.
TEST(RegionLine, ACustomReadThatFailsGoesOnToTheEngine) {
    SymbolRegion r(zintSymbol("UPCE", "0123456", {}, 30), plain(3),
                   {{decoderParam_searchOption30, 1}});
    r.ctx->linear.profile.first = 12;
    const int32_t y = (r.R0[1] + r.R1[1]) / 2;
    const int32_t a[2] = {r.R0[0] - 12, y}, b[2] = {r.S0[0] + 12, y};
    int32_t slot = -1, start = 0;
    const ActiveSettings &act = r.ctx->active;
    ASSERT_EQ(decodeRegionLine(r.ctx, a, b, &slot, &start, act.activeSymbologyMask & 0xfffe20,
                               act.activeSymbologyMaskEx & 0xe003bf, nullptr),
              0);
    EXPECT_EQ(r.ctx->toolbox.slots[1].count, 33);
    EXPECT_EQ(r.ctx->result.symbology, 1u << 16);
    EXPECT_EQ(r.ctx->result.symbologyEx, 0u);
}

// --- The enhanced re-decode ----------------------------------------------

struct Redecode : ::testing::Test {
    SymbolRegion r{zintSymbol("CODE128", "Redecode", {}, 20), plain(2, 0.5)};
    DecoderContext *ctx = r.ctx;
    int32_t *R0 = r.R0, *R1 = r.R1, *S0 = r.S0, *S1 = r.S1;
    void TearDown() override { fakeclock_setAutoAdvance(0); }
    void prepareLinear() { r.setModule(20); }
};

TEST_F(Redecode, ReadsOnTheUpsampledCopyAndRestores) {
    prepareLinear();
    const ImageDesc before = ctx->settings.image;
    const RegionOfInterest window = ctx->settings.searchWindow;
    ASSERT_EQ(region_redecodeEnhanced(ctx, R0, R1, S0, S1, UnitVector{1024, 0}), 0);
    EXPECT_EQ(r.text(), "Redecode");
    EXPECT_EQ(ctx->settings.image.pixels, before.pixels);
    EXPECT_EQ(ctx->settings.image.width, before.width);
    EXPECT_EQ(ctx->settings.image.lineDelta, before.lineDelta);
    EXPECT_EQ(std::memcmp(&ctx->settings.searchWindow, &window, sizeof window), 0);
    EXPECT_EQ(ctx->toolbox.workImageFlags & 0x80u, 0u);
    EXPECT_EQ(ctx->linear.moduleEstimate, 20);
    // The corners come back in the image's pixels.
    EXPECT_NEAR(ctx->result.corners[0][0], r.where.corners[0].x, 3);
    EXPECT_EQ(ctx->linear.region.regionCount, 1);
}

TEST_F(Redecode, AStopAnywhereStillRestores) {
    // Clock reads of a whole re-decode: a stop is tried after each.
    prepareLinear();
    fakeclock_set(1000);
    region_redecodeEnhanced(ctx, R0, R1, S0, S1, UnitVector{1024, 0});
    const int32_t reads = static_cast<int32_t>(fakeclock_reads());
    ASSERT_GE(reads, 2);
    int stops = 0;
    for (int32_t after = 0; after < reads; ++after) {
        SCOPED_TRACE(after);
        prepareLinear();
        const ImageDesc before = ctx->settings.image;
        const RegionOfInterest window = ctx->settings.searchWindow;
        ctx->active.activeTimeLimits = 1;
        fakeclock_set(1000);
        fakeclock_setAutoAdvance(1);
        ctx->time.searchDeadlineMs = 1000 + static_cast<uint32_t>(after);
        const int32_t r = region_redecodeEnhanced(ctx, R0, R1, S0, S1, UnitVector{1024, 0});
        fakeclock_setAutoAdvance(0);
        ctx->active.activeTimeLimits = 0;
        stops += r == KXD_STOP;
        EXPECT_EQ(ctx->settings.image.pixels, before.pixels);
        EXPECT_EQ(ctx->settings.image.width, before.width);
        EXPECT_EQ(ctx->settings.image.height, before.height);
        EXPECT_EQ(std::memcmp(&ctx->settings.searchWindow, &window, sizeof window), 0);
        EXPECT_EQ(ctx->toolbox.workImageFlags & 0x80u, 0u);
        EXPECT_EQ(ctx->toolbox.workSave.pixels, nullptr);
    }
    EXPECT_EQ(stops, reads);
}

// The re-decode's lines lie closer together (up to 20 across the region):
// two reads of Code 39 without a check character must still lie 3/11 of the
// region apart, a scratch crossing neighbouring lines can change one
// character the same way on both.
TEST(RegionRedecode, CodeThirtyNineReadsMustLieApart) {
    struct Case {
        bool check;
        int firstClear, lastClear; // lines firstClear .. lastClear of 20 are clear
        int32_t expect;
    };
    const Case cases[] = {
        {true, 9, 12, 0},
        {false, 9, 12, -1},
        {false, 5, 12, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.firstClear) + ".." + std::to_string(c.lastClear) +
                     (c.check ? " with check" : " without check"));
        const SymbolModules &m = zintSymbol(
            "CODE39", "TWO LINES",
            c.check ? std::vector<std::string>{"--vers=1"} : std::vector<std::string>{}, 22);
        const double h = m.height();
        Scene sc = plain(2, 0.5);
        const double clear0 = h * (c.firstClear - 0.5) / 20, clear1 = h * (c.lastClear + 0.5) / 20;
        sc.covers = {{-1, -1, m.cols + 1.0, clear0, 25}, {-1, clear1, m.cols + 1.0, h + 1, 25}};
        SymbolRegion region(m, sc);
        if (c.check)
            region.ctx->settings.checkDigitOptions |= 1u;
        const int32_t r = region_redecodeEnhanced(region.ctx, region.R0, region.R1, region.S0,
                                                  region.S1, UnitVector{1024, 0});
        EXPECT_EQ(r, c.expect);
        if (r == 0) {
            EXPECT_EQ(region.text(), c.check ? "TWO LINESC" : "TWO LINES");
        }
    }
}

// --- The Code 128 recovery lines -----------------------------------------

int32_t failingDecode(DecoderContext *, int32_t, int32_t *, int32_t *, int32_t, int32_t) {
    return kLinearNothing;
}

// With the ordinary Code 128 decode of the scan lines failing, the recovery
// lines (properties 673 and 674) read the region.
TEST_F(Redecode, RecoveryLinesReadAfterTheScanLinesFailed) {
    LinearSlotTables tables = linearBuiltInTables;
    LinearDecodeFn decode[kLinearSymbologies];
    for (int32_t i = 0; i < kLinearSymbologies; ++i)
        decode[i] = linearBuiltInTables.decode[i];
    decode[LinCode128] = failingDecode;
    tables.decode = decode;
    struct Case {
        uint32_t enhance;
        int32_t expect;
    };
    for (const Case &c : {Case{0, -1}, Case{1u << 3, 0}, Case{1u << 4, 0}}) {
        SCOPED_TRACE(c.enhance);
        prepareLinear();
        ctx->linear.slotTables = &tables;
        ctx->active.activeEnhanceOptions = c.enhance;
        ctx->active.activeSearchOptions = 0; // no two-line reader
        const int32_t got = decodeRegionScanLines(ctx, R0, R1, S0, S1, UnitVector{0, 1024},
                                                  UnitVector{1024, 0}, 0, 0);
        ctx->linear.slotTables = nullptr;
        EXPECT_EQ(got, c.expect);
        if (got == 0) {
            EXPECT_EQ(r.text(), "Redecode");
            EXPECT_EQ(ctx->result.corners[0][0], R0[0]);
        }
    }
}

// A Code 39 symbol read on one scan line of a region only (the others
// cross a cover) is refused; read on two lines it is accepted when its
// check character is verified. Without the check character two reads on
// neighbouring lines are not enough (they may share one damage); three
// agreeing lines are.
TEST(RegionLines, CodeThirtyNineNeedsTwoAgreeingLines) {
    struct Case {
        bool check;
        int lastClear; // lines 3 .. lastClear are clear
        int32_t expect;
    };
    const Case cases[] = {
        {true, 3, -1}, {true, 4, 0}, {false, 3, -1}, {false, 4, -1}, {false, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lastClear) + (c.check ? " with check" : " without check"));
        const SymbolModules &m = zintSymbol(
            "CODE39", "TWO LINES",
            c.check ? std::vector<std::string>{"--vers=1"} : std::vector<std::string>{}, 22);
        const double h = m.height();
        // Lines k = 1 .. 10 lie k / 11 of the height down: leave lines 3 to
        // lastClear clear, cover the rest.
        Scene sc;
        sc.module = 3;
        const double clear0 = h * 2.5 / 11, clear1 = h * (c.lastClear + 0.5) / 11;
        sc.covers = {{-1, -1, m.cols + 1.0, clear0, 25}, {-1, clear1, m.cols + 1.0, h + 1, 25}};
        SymbolRegion region(m, sc);
        region.ctx->active.activeSearchOptions = 0;
        if (c.check)
            region.ctx->settings.checkDigitOptions |= 1u;
        const int32_t r =
            decodeRegionScanLines(region.ctx, region.R0, region.R1, region.S0, region.S1,
                                  UnitVector{0, 1024}, UnitVector{1024, 0}, 0, 0);
        EXPECT_EQ(r, c.expect);
        if (r == 0) {
            EXPECT_EQ(region.text(), c.check ? "TWO LINESC" : "TWO LINES");
        }
    }
}

// The composite linkage's entry: the bar line and both directions known.
TEST(RegionComposite, MeasuresAndReadsAroundAKnownBarLine) {
    SymbolRegion r(zintSymbol("CODE39", "LINKED", {}, 20), plain(3));
    // The first bar's middle, top to bottom.
    const int32_t x = r.R0[0] + 1, y0 = r.R0[1] + 2, y1 = r.R1[1] - 2;
    EXPECT_EQ(lctbdf00(r.ctx, x, y0, x, y1, 1024, 0, 0, 1024, 18), 0);
    EXPECT_EQ(r.text(), "LINKED");
    // With modules of 30 pixels the bars found are fewer than 25 modules wide.
    r.setModule(300);
    EXPECT_EQ(lctbdf00(r.ctx, x, y0, x, y1, 1024, 0, 0, 1024, 18), -1);
}

} // namespace

namespace {

// The direction across the bars as plain 64-bit sums over the window, each
// gradient product added on its own.
bool plainBarsDirection(const std::vector<uint8_t> &px, int32_t w, int32_t h,
                        const int32_t centre[2], int32_t half, UnitVector *across) {
    half = half > 64 ? 64 : half;
    const int32_t x0 = std::max(1, centre[0] - half), y0 = std::max(1, centre[1] - half);
    const int32_t x1 = std::min(w - 2, centre[0] + half), y1 = std::min(h - 2, centre[1] + half);
    if (x1 - x0 < 4 || y1 - y0 < 4)
        return false;
    const int32_t stride = half > 24 ? 2 : 1;
    auto at = [&](int32_t x, int32_t y) { return int32_t{px[static_cast<size_t>(y) * w + x]}; };
    int64_t sxx = 0, syy = 0, sxy = 0;
    for (int32_t y = y0; y <= y1; y += stride)
        for (int32_t x = x0; x <= x1; x += stride) {
            const int64_t gx =
                3 * (at(x + 1, y - 1) - at(x - 1, y - 1) + at(x + 1, y + 1) - at(x - 1, y + 1)) +
                10 * (at(x + 1, y) - at(x - 1, y));
            const int64_t gy =
                3 * (at(x - 1, y + 1) - at(x - 1, y - 1) + at(x + 1, y + 1) - at(x + 1, y - 1)) +
                10 * (at(x, y + 1) - at(x, y - 1));
            sxx += gx * gx;
            syy += gy * gy;
            sxy += gx * gy;
        }
    while (sxx > (int64_t{1} << 30) || syy > (int64_t{1} << 30) || sxy > (int64_t{1} << 30) ||
           sxy < -(int64_t{1} << 30)) {
        sxx >>= 1;
        syy >>= 1;
        sxy /= 2;
    }
    const int64_t hd = (sxx - syy) / 2;
    const auto root = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(hd * hd + sxy * sxy)));
    if (sxx + syy <= 0 || root * 200 < (sxx + syy) * 20)
        return false;
    const int64_t vx = hd >= 0 ? hd + root : sxy, vy = hd >= 0 ? sxy : root - hd;
    const auto length = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(vx * vx + vy * vy)));
    if (length == 0)
        return false;
    UnitVector u{static_cast<int32_t>(vx * 1024 / length),
                 static_cast<int32_t>(vy * 1024 / length)};
    if (int64_t{u.x} * across->x + int64_t{u.y} * across->y < 0)
        u = UnitVector{-u.x, -u.y};
    *across = u;
    return true;
}

} // namespace

// Noise, full-contrast columns (the largest gradient at every sampled
// pixel, so a row's sums reach their bound), bars at several angles and a
// flat image; windows below, at and above the half side where every other
// pixel serves, up to and beyond the largest, clipped at the image's edge.
TEST(RegionBarsDirection, SameAsPlainSumsOfTheGradients) {
    const int32_t w = 200, h = 170;
    std::srand(5);
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint8_t> noise(static_cast<size_t>(w) * h);
    for (uint8_t &p : noise)
        p = static_cast<uint8_t>(std::rand() % 256);
    images.push_back(noise);
    std::vector<uint8_t> columns(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            columns[static_cast<size_t>(y) * w + x] = x % 4 == 1 ? 255 : (x % 4 == 3 ? 0 : 128);
    images.push_back(columns);
    for (double degrees : {0.0, 17.0, 90.0, 133.0}) {
        const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
        std::vector<uint8_t> bars(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double t = x * c + y * s;
                bars[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(std::fmod(t + 1000, 9.0) < 4.0 ? 25 : 235);
            }
        images.push_back(bars);
    }
    images.push_back(std::vector<uint8_t>(static_cast<size_t>(w) * h, 90));
    auto ctx = zeroedContext();
    int32_t found = 0;
    for (const auto &img : images) {
        ImageDesc &im = ctx->settings.image;
        im.pixels = const_cast<uint8_t *>(img.data());
        im.width = w;
        im.height = h;
        im.lineDelta = w;
        for (const int32_t half : {3, 10, 24, 25, 40, 64, 80}) {
            for (const auto &centre : {std::array<int32_t, 2>{100, 85}, {8, 160}, {190, 3}}) {
                for (const UnitVector start : {UnitVector{1024, 0}, UnitVector{-724, 724}}) {
                    UnitVector got = start, want = start;
                    const bool ok = region_barsDirection(ctx.get(), centre.data(), half, &got);
                    ASSERT_EQ(ok, plainBarsDirection(img, w, h, centre.data(), half, &want))
                        << half << " at " << centre[0] << "," << centre[1];
                    EXPECT_EQ(got.x, want.x);
                    EXPECT_EQ(got.y, want.y);
                    found += ok ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(found, 50);
}

// The window's sums against plain 64-bit loops, each product added on its
// own: noise, full-contrast columns and rows (the largest components), on
// every window width from 5 to 130 columns at several offsets, so that
// each run of whole blocks ends on every remainder and windows reach the
// image's first and last columns and its last row (the image ends there:
// no byte beyond it); and on images too narrow for a block past the window.
TEST(RegionBarsDirection, WindowSumsSameAsPlainLoops) {
    int32_t cases = 0;
    for (const int32_t w : {150, 40, 17, 9}) {
        const int32_t h = 40;
        std::srand(11);
        std::vector<std::vector<uint8_t>> images;
        std::vector<uint8_t> noise(static_cast<size_t>(w) * h);
        for (uint8_t &p : noise)
            p = static_cast<uint8_t>(std::rand() % 256);
        images.push_back(noise);
        std::vector<uint8_t> extremes(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                extremes[static_cast<size_t>(y) * w + x] = (x + (y / 3)) % 2 == 0 ? 255 : 0;
        images.push_back(extremes);
        std::vector<uint8_t> rows(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                rows[static_cast<size_t>(y) * w + x] = y % 2 == 0 ? 255 : (x % 7 == 0 ? 3 : 0);
        images.push_back(rows);
        for (const auto &img : images) {
            // An exact-size copy per image, so that a read before the first
            // or past the last pixel is caught by the address sanitizer.
            std::vector<uint8_t> exact(img);
            auto at = [&](int32_t x, int32_t y) {
                return int64_t{exact[static_cast<size_t>(y) * w + x]};
            };
            for (const int32_t stride : {0, 1, 2})
                for (int32_t width = 5; width <= std::min(130, w - 2); ++width)
                    for (const int32_t x0 : {1, 2, 3, w - 1 - width}) {
                        const int32_t x1 = x0 + width - 1;
                        if (x1 > w - 2)
                            continue;
                        const int32_t y0 = 1 + width % 5, y1 = h - 2 - width % 3;
                        int64_t want[3] = {0, 0, 0};
                        const int32_t step = stride == 0 ? 1 : stride;
                        const int32_t xEnd = stride == 0 ? x1 - 1 : x1;
                        const int32_t yEnd = stride == 0 ? y1 - 1 : y1;
                        for (int32_t y = y0; y <= yEnd; y += step)
                            for (int32_t x = x0; x <= xEnd; x += step) {
                                int64_t gx, gy;
                                if (stride == 0) {
                                    gx = at(x + 1, y) - at(x, y) + at(x + 1, y + 1) - at(x, y + 1);
                                    gy = at(x, y + 1) - at(x, y) + at(x + 1, y + 1) - at(x + 1, y);
                                } else {
                                    gx = 3 * (at(x + 1, y - 1) - at(x - 1, y - 1) +
                                              at(x + 1, y + 1) - at(x - 1, y + 1)) +
                                         10 * (at(x + 1, y) - at(x - 1, y));
                                    gy = 3 * (at(x - 1, y + 1) - at(x - 1, y - 1) +
                                              at(x + 1, y + 1) - at(x + 1, y - 1)) +
                                         10 * (at(x, y + 1) - at(x, y - 1));
                                }
                                want[0] += gx * gx;
                                want[1] += gy * gy;
                                want[2] += gx * gy;
                            }
                        int64_t got[3] = {-1, -1, -1};
                        region_gradientSums(exact.data(), w, w, x0, y0, x1, y1, stride, got);
                        ASSERT_EQ(got[0], want[0]) << w << " " << stride << " " << x0 << ".." << x1;
                        ASSERT_EQ(got[1], want[1]) << w << " " << stride << " " << x0 << ".." << x1;
                        ASSERT_EQ(got[2], want[2]) << w << " " << stride << " " << x0 << ".." << x1;
                        ++cases;
                    }
        }
    }
    // Windows per image and stride: 150 columns, 126 widths at 4 offsets;
    // 40 columns, 34 widths (33 and 32 at offsets 2 and 3) and so on.
    EXPECT_EQ(cases,
              3 * 3 * (126 * 4 + (34 + 34 + 33 + 32) + (11 + 11 + 10 + 9) + (3 + 3 + 2 + 1)));
}
