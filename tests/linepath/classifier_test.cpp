// The point classifier and the bar-line walk on small synthetic images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "frame/context.h"
#include "frame/start_pattern.h"
#include "linear/line_path.h"
#include "linear/line_util.h"
#include "linear/search_api.h"
#include "linepath_support.h"

namespace {

// A context for the classifier on image `g`: the given symbology mask,
// one sample a pixel, dark bars on light. Null when it cannot be made.
DecoderContext *classifierContext(LineDecoder &dec, const GreyImage &g, uint32_t mask) {
    DecoderContext *ctx = analyserContext(dec, g);
    if (ctx == nullptr)
        return nullptr;
    ctx->active.activeSymbologyMask = mask;
    ctx->linear.samplingStep = 1;
    ctx->linear.polarity = 1;
    return ctx;
}

TEST(LinePathHelpers, PerpendicularStepAndProbeLength) {
    int32_t out[2];
    EXPECT_EQ(cd1cmu00(out, 1024, 0, 20), 4); // (20 + 5) / 10 + 1 = 3, at least 4
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -4);
    EXPECT_EQ(cd1cmu00(out, 0, 1024, 95), 11);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(cd1cmu00(out, 724, -724, 40), 5); // -3.5 rounds away from zero
    EXPECT_EQ(out[0], -4);
    EXPECT_EQ(out[1], -4);

    const int32_t edges[] = {0, 10, 13, 40, 45, 50};
    int32_t length = 40;
    scaleProbeLength(edges, &length, 4);
    EXPECT_EQ(length, 80);
    length = 40;
    scaleProbeLength(edges, &length, 5);
    EXPECT_EQ(length, 60);
    length = 5;
    scaleProbeLength(edges, &length, 3);
    EXPECT_EQ(length, 13); // 13/10 of the smaller of widths 0 and 2 (10, 27)
}

// A grey image with vertical bars of the given run widths (dark first),
// starting at column x0, light elsewhere.
struct BarImage {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
};

BarImage bars(int32_t width, int32_t height, int32_t x0, const std::vector<int32_t> &runs,
              int32_t top = 0, int32_t bottom = -1) {
    BarImage b;
    b.width = width;
    b.height = height;
    b.pixels.assign(static_cast<size_t>(width) * height, 220);
    if (bottom < 0)
        bottom = height;
    int32_t x = x0;
    bool dark = true;
    for (int32_t r : runs) {
        for (int32_t i = 0; i < r; ++i, ++x) {
            for (int32_t y = top; y < bottom && dark && x < width; ++y)
                b.pixels[static_cast<size_t>(y) * width + x] = 30;
        }
        dark = !dark;
    }
    return b;
}

GreyImage asGrey(const BarImage &b) {
    GreyImage g;
    g.width = b.width;
    g.height = b.height;
    g.pixels = b.pixels;
    return g;
}

TEST(LinePathClassifier, ShortAndOutsideProbes) {
    LineDecoder dec;
    // Code 128 Start B at 3 px per module, then one character.
    const BarImage img = bars(200, 60, 40, {6, 3, 3, 6, 3, 12, 6, 3, 3, 6, 3, 12});
    const GreyImage g = asGrey(img);
    DecoderContext *ctx = analyserContext(dec, g);
    ASSERT_NE(ctx, nullptr);
    ctx->linear.samplingStep = 1;
    ctx->linear.polarity = 1;
    FixPoint out[3] = {};
    // A probe that leaves the image.
    PointProbe outside = {190, 30, 0, 64};
    EXPECT_EQ(cd1vld00(ctx, out, 1024, 0, &outside), -2);
    // Three elements only.
    const BarImage three = bars(200, 60, 40, {6, 3, 6});
    const GreyImage g3 = asGrey(three);
    ctx = analyserContext(dec, g3);
    PointProbe p3 = {36, 30, 0, 30};
    EXPECT_EQ(cd1vld00(ctx, out, 1024, 0, &p3), -3);
    // The far end with five elements.
    const BarImage five = bars(200, 60, 40, {6, 3, 6, 3, 6});
    const GreyImage g5 = asGrey(five);
    ctx = analyserContext(dec, g5);
    PointProbe p5 = {36, 30, 1, 40};
    EXPECT_EQ(cd1vld00(ctx, out, 1024, 0, &p5), -9);
}

// A Code 128 start met on a row: its kind, the start points of the three
// lines on the start bar's edge, and the bar line through the parallel
// ones. Only one parallel line is compared with the first; the third may
// meet something else first (a mark before the bars, or another bar where
// it runs past the bars' ends). Its start point is then mirrored from the
// agreeing line's, so that the bar line still follows the start bar.
TEST(LinePathClassifier, Code128StartGivesItsIndexAndStartPoints) {
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "a mark before the start on the lower line" : "clean");
        LineDecoder dec;
        // Start B (2 1 1 2 1 4) and 'A' (1 1 1 3 2 3) at 3 px per module.
        BarImage img =
            bars(240, 60, 60, {6, 3, 3, 6, 3, 12, 3, 3, 3, 9, 6, 9, 6, 3, 3, 6, 3, 12}, 5, 55);
        for (int32_t y = 33; marked && y <= 36; ++y)
            for (int32_t x = 52; x <= 54; ++x)
                img.pixels[static_cast<size_t>(y) * img.width + x] = 30;
        const GreyImage g = asGrey(img);
        DecoderContext *ctx = analyserContext(dec, g);
        ctx->linear.samplingStep = 1;
        ctx->linear.polarity = 1;
        FixPoint out[3] = {};
        PointProbe probe = {56, 30, 0, 64};
        EXPECT_EQ(cd1vld00(ctx, out, 1024, 0, &probe), 3);
        for (const FixPoint &p : out)
            EXPECT_NEAR(p.x / 1024.0, 60.0, 1.0);
        EXPECT_LT(out[1].y, out[0].y);
        EXPECT_GT(out[2].y, out[0].y);
        // The bar line through the two parallel start points spans the bars.
        int32_t a[2], b[2];
        const int32_t l2 = uil1gt01(ctx, a, b, out + 1, 0);
        EXPECT_GT(l2, 40 * 40);
        EXPECT_NEAR(a[1], 5, 2);
        EXPECT_NEAR(b[1], 54, 2);
        EXPECT_NEAR(a[0], 59, 1);
        EXPECT_NEAR(b[0], 59, 1);
    }
}

// Bars of the given runs (dark first) from column x0 over rows [top,
// bottom) of an existing image.
void drawBars(BarImage &b, int32_t x0, const std::vector<int32_t> &runs, int32_t top,
              int32_t bottom) {
    int32_t x = x0;
    bool dark = true;
    for (int32_t r : runs) {
        for (int32_t i = 0; i < r; ++i, ++x)
            for (int32_t y = top; y < bottom && dark && x < b.width; ++y)
                b.pixels[static_cast<size_t>(y) * b.width + x] = 30;
        dark = !dark;
    }
}

// A Han Xin finder (1:1:1:1:3 at 4 px a module) met near its block's
// inner edge: the first line and the one below it cross the finder (with
// different modules after it, so they do not agree), the line above passes
// beside it. Two lines whose first edges lie on one border stand for the
// three; the missing start point is mirrored from the other parallel line.
TEST(LinePathClassifier, HanXinFinderSeenOnTwoLines) {
    const std::vector<int32_t> rowsA = {4, 4, 4, 4, 12, 4, 8, 4, 4, 8, 4, 4};
    const std::vector<int32_t> rowsB = {4, 4, 4, 4, 12, 8, 4, 4, 12, 4, 4, 8};
    struct Case {
        const char *name;
        uint32_t mask;
        int32_t lowerStart; // column where the lower rows' finder begins
        bool markAbove;     // a dark mark on the line above, far along it
        int32_t expect;
    } cases[] = {
        {"nothing above", SYM_HANXIN, 40, false, 23},
        {"a mark above", SYM_HANXIN, 40, true, 23},
        {"the lower finder a pixel further", SYM_HANXIN, 41, false, 23},
        {"QR only", SYM_QRCODE, 40, false, 255},
        {"lower finder further than the lines lie apart", SYM_HANXIN, 48, false, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineDecoder dec;
        BarImage img;
        img.width = 200;
        img.height = 70;
        img.pixels.assign(static_cast<size_t>(img.width) * img.height, 220);
        drawBars(img, 40, rowsA, 20, 26);
        drawBars(img, c.lowerStart, rowsB, 26, 48);
        if (c.markAbove)
            drawBars(img, 120, {6}, 10, 20);
        const GreyImage g = asGrey(img);
        DecoderContext *ctx = classifierContext(dec, g, c.mask);
        ASSERT_NE(ctx, nullptr);
        FixPoint out[3] = {};
        PointProbe probe = {34, 24, 0, 64};
        const int32_t kind = cd1vld00(ctx, out, 1024, 0, &probe);
        EXPECT_EQ(kind, c.expect);
        if (kind != 23)
            continue;
        // The first line's and the lower line's start points on the
        // finder's edge; the upper one mirrored through the first.
        EXPECT_NEAR(out[0].x / 1024.0, 40, 1);
        EXPECT_NEAR(out[0].y / 1024.0, 24, 0.5);
        EXPECT_NEAR(out[2].x / 1024.0, c.lowerStart, 1);
        EXPECT_GT(out[2].y, out[0].y);
        EXPECT_EQ(out[1].x, 2 * out[0].x - out[2].x);
        EXPECT_EQ(out[1].y, 2 * out[0].y - out[2].y);
        // The module estimate in tenths of a sample of the lines.
        EXPECT_NEAR(ctx->linear.moduleEstimate * ctx->linear.samplingStep, 40, 3);
    }
}

// With Pharmacode on, parallel lines are compared over four widths: three
// lines across a Han Xin finder's block (the same five runs, different
// modules after them) are compared past the finder, and the finder is
// reported.
TEST(LinePathClassifier, HanXinFinderWithPharmacodeOn) {
    const std::vector<int32_t> rowsA = {4, 4, 4, 4, 12, 4, 8, 4, 4, 8, 4, 4};
    const std::vector<int32_t> rowsB = {4, 4, 4, 4, 12, 8, 4, 4, 12, 4, 4, 8};
    const std::vector<int32_t> rowsC = {4, 4, 4, 4, 12, 12, 4, 8, 4, 4, 8, 4};
    for (bool hanXin : {true, false}) {
        SCOPED_TRACE(hanXin ? "Han Xin and Pharmacode" : "Pharmacode alone");
        LineDecoder dec;
        BarImage img;
        img.width = 200;
        img.height = 70;
        img.pixels.assign(static_cast<size_t>(img.width) * img.height, 220);
        drawBars(img, 40, rowsC, 14, 21);
        drawBars(img, 40, rowsA, 21, 27);
        drawBars(img, 40, rowsB, 27, 34);
        const GreyImage g = asGrey(img);
        DecoderContext *ctx = classifierContext(dec, g, hanXin ? uint32_t{SYM_HANXIN} : 0u);
        ASSERT_NE(ctx, nullptr);
        ctx->active.activeSymbologyMaskEx = SYMX_PHARMACODE;
        FixPoint out[3] = {};
        PointProbe probe = {34, 24, 0, 64};
        const int32_t kind = cd1vld00(ctx, out, 1024, 0, &probe);
        if (hanXin)
            EXPECT_EQ(kind, 23);
        else
            EXPECT_NE(kind, 23);
    }
}

// A Han Xin finder turned 45 degrees (or `angleDeg`: its first arm runs
// that far above the row, the second that far right of straight down),
// its outer corner at (60, 40) and, at 45 degrees, its diagonal along the
// row: nested L-shaped rings (module m along each arm
// from the corner: dark below 1, light below 2, dark below 3, light below
// 4, the dark block from 4 to 7) with a light ground. The row through the
// corner reads 1:1:1:1:3; its parallel lines meet the arms beside the
// corner. Bars beyond the finder stand for the symbol's data. `qrCorner` draws a QR finder's
// concentric square rings instead (1:1:3:1:1 along the diagonal).
GreyImage turnedFinder(double module, bool qrCorner, double angleDeg = 45) {
    GreyImage g;
    g.width = 220;
    g.height = 90;
    g.pixels.assign(static_cast<size_t>(g.width) * g.height, 220);
    const double r = std::sqrt(0.5);
    const double co = angleDeg == 45 ? r : std::cos(angleDeg * M_PI / 180);
    const double si = angleDeg == 45 ? r : std::sin(angleDeg * M_PI / 180);
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x) {
            // Bars of the symbol's data beyond the finder's inner corner,
            // a module and a half past it.
            const double past = (x + 0.5 - 60) / module - 7 * (co + si) - 1.5;
            if (past >= 0 && past < 8 && static_cast<int32_t>(past) % 2 == 0)
                g.pixels[static_cast<size_t>(y) * g.width + x] = 30;
            const double rx = x + 0.5 - 60, ry = y + 0.5 - 40;
            const double u = (rx * co - ry * si) / module, v = (rx * si + ry * co) / module;
            if (u < 0 || v < 0 || u >= 7 || v >= 7)
                continue;
            const double ring =
                qrCorner ? std::min(std::min(u, v), std::min(7 - u, 7 - v)) : std::min(u, v);
            const bool dark = qrCorner ? (ring < 1 || ring >= 2)
                                       : (ring < 1 || (ring >= 2 && ring < 3) || ring >= 4);
            if (dark)
                g.pixels[static_cast<size_t>(y) * g.width + x] = 30;
        }
    return g;
}

// Turned 45 degrees, the finder is reported from the row along its
// diagonal with its start points on one arm's outer edge beside the block,
// and the module across that arm; the same lines along a QR finder's
// diagonal, or with Han Xin off, report no Han Xin finder.
TEST(LinePathClassifier, HanXinFinderAlongItsDiagonal) {
    struct Case {
        const char *name;
        double module;
        bool qrCorner;
        uint32_t mask;
        int32_t expect;
    } cases[] = {
        {"4 px modules", 4, false, SYM_HANXIN, 23},
        {"6 px modules", 6, false, SYM_HANXIN, 23},
        {"3 px modules", 3, false, SYM_HANXIN, 23},
        {"QR only", 4, false, SYM_QRCODE, 255},
        {"a QR finder's corner", 4, true, SYM_HANXIN, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineDecoder dec;
        const GreyImage g = turnedFinder(c.module, c.qrCorner);
        DecoderContext *ctx = classifierContext(dec, g, c.mask);
        ASSERT_NE(ctx, nullptr);
        FixPoint out[3] = {};
        PointProbe probe = {50, 40, 0, 64};
        const int32_t kind = cd1vld00(ctx, out, 1024, 0, &probe);
        EXPECT_EQ(kind, c.expect);
        if (kind != 23)
            continue;
        // Each point in the finder's own frame: on the outer edge of one
        // arm (the same for all three), beside the block (4 to 7 modules
        // from the corner).
        const double r = std::sqrt(0.5);
        int32_t onFirstArm = 0;
        for (const FixPoint &p : out) {
            const double rx = p.x / 1024.0 - 60, ry = p.y / 1024.0 - 40;
            const double u = (rx * r - ry * r) / c.module, v = (rx * r + ry * r) / c.module;
            const double along = std::abs(v) < std::abs(u) ? u : v;
            const double across = std::abs(v) < std::abs(u) ? v : u;
            onFirstArm += std::abs(v) < std::abs(u);
            EXPECT_NEAR(across, 0, 0.5);
            EXPECT_GT(along, 4.2);
            EXPECT_LT(along, 6.8);
        }
        EXPECT_TRUE(onFirstArm == 0 || onFirstArm == 3);
        // The three points lie apart along the arm, the first between.
        const double d12 = std::hypot(out[1].x - out[2].x, out[1].y - out[2].y) / 1024;
        EXPECT_GT(d12, c.module);
        EXPECT_NEAR(2 * out[0].x - out[1].x - out[2].x, 0, 1024);
        EXPECT_NEAR(2 * out[0].y - out[1].y - out[2].y, 0, 1024);
        // The module across the arm, tenths of a pixel.
        EXPECT_NEAR(ctx->linear.moduleEstimate, 10 * c.module, 3);
    }
}

// Turned 30 to 43 degrees off the rows, the rows that show a Han Xin
// finder enter an arm near the outer corner and run on along it into the
// block. Each row that is reported as a Han Xin finder gets its start
// points on one arm's outer edge beside the block, ordered so that the
// locator's probes (square to the line from the second point to the
// third) cross that arm into the finder, and the module across the arm;
// some row is reported at every angle. (Before, such rows put their start
// points on the arm's edge near the corner, where a probe across the arm
// meets the inner ring's turn, or gave nothing when one line alone showed
// the finder.)
TEST(LinePathClassifier, HanXinFinderTurnedOffTheRows) {
    for (double module : {4.0, 5.0}) {
        for (double angle : {30.0, 35.0, 38.0, 40.0, 43.0}) {
            SCOPED_TRACE(testing::Message() << module << " px modules, " << angle << " degrees");
            const GreyImage g = turnedFinder(module, false, angle);
            const double co = std::cos(angle * M_PI / 180), si = std::sin(angle * M_PI / 180);
            int32_t reported = 0;
            for (int32_t y = 20; y < 80; ++y) {
                int32_t x = 0;
                while (x < 120 && g.pixels[static_cast<size_t>(y) * g.width + x] > 128)
                    ++x;
                if (x >= 120 || x < 10)
                    continue;
                LineDecoder dec;
                DecoderContext *ctx = classifierContext(dec, g, SYM_HANXIN);
                ASSERT_NE(ctx, nullptr);
                FixPoint out[3] = {};
                PointProbe probe = {x - 3, y, 0, 64};
                if (cd1vld00(ctx, out, 1024, 0, &probe) != 23)
                    continue;
                ++reported;
                SCOPED_TRACE(testing::Message() << "row " << y);
                // The points in the finder's frame: u along the first arm,
                // v along the second, in modules from the outer corner.
                double us[3], vs[3];
                for (int32_t k = 0; k < 3; ++k) {
                    const double rx = out[k].x / 1024.0 - 60, ry = out[k].y / 1024.0 - 40;
                    us[k] = (rx * co - ry * si) / module;
                    vs[k] = (rx * si + ry * co) / module;
                }
                // All on (or just outside) the outer edge of one arm,
                // where the locator's probes start before the arm; the
                // first beside the block, one of them across it, the
                // others within a module and a half of the first.
                const bool firstArm = std::abs(vs[0]) < std::abs(us[0]);
                const double *along = firstArm ? us : vs, *across = firstArm ? vs : us;
                for (int32_t k = 0; k < 3; ++k) {
                    EXPECT_GT(across[k], -1.2) << "point " << k;
                    EXPECT_LT(across[k], 0.6) << "point " << k;
                }
                EXPECT_GT(along[0], 3.5);
                EXPECT_LT(along[0], 7.5);
                bool crossesBlock = false;
                for (int32_t k = 0; k < 3; ++k)
                    crossesBlock = crossesBlock || (along[k] > 4.2 && along[k] < 6.8);
                EXPECT_TRUE(crossesBlock);
                EXPECT_NEAR(along[1], along[0], 1.5);
                EXPECT_NEAR(along[2], along[0], 1.5);
                EXPECT_GT(std::abs(along[1] - along[2]), 1.0);
                // The locator's probe direction crosses the arm inwards.
                const double gx = (out[2].x - out[1].x) / 1024.0,
                             gy = (out[2].y - out[1].y) / 1024.0;
                const double gl = std::hypot(gx, gy);
                ASSERT_GT(gl, 0);
                const double px = gy / gl, py = -gx / gl;
                const double inward = firstArm ? px * si + py * co : px * co - py * si;
                EXPECT_GT(inward, 0.95);
                // The module across the arm within a fifth (the locator
                // measures it again across the arm).
                EXPECT_NEAR(ctx->linear.moduleEstimate, 10 * module, 2 * module);
            }
            EXPECT_GT(reported, 0);
        }
    }
}

TEST(LinePathClassifier, ShortBarLineIsRefused) {
    LineDecoder dec;
    // A bar line five pixels long is too short.
    const BarImage stub = bars(100, 40, 40, {6, 3, 6}, 18, 23);
    const GreyImage gs = asGrey(stub);
    DecoderContext *ctx = analyserContext(dec, gs);
    ctx->linear.moduleEstimate = 30;
    ctx->linear.samplingStep = 1;
    const FixPoint seg[2] = {{40 * 1024, 19 * 1024}, {40 * 1024, 21 * 1024}};
    int32_t a[2], b[2];
    EXPECT_EQ(uil1gt01(ctx, a, b, seg, 0), 0);
}

TEST(LinePathSpecialLines, LineChoiceFromRecords) {
    SpecialLine r[3] = {
        {{10, 10}, {10, 50}, 1600, 0},
        {{20, 10}, {20, 50}, 1600, 10},
        {{30, 10}, {30, 50}, 1700, 20},
    };
    int32_t start[2], end[2], span = 0;
    const int32_t ab[3] = {0, 2, -1};
    ASSERT_EQ(uil1cm00(nullptr, start, end, &span, ab, 2, r, 3), 0);
    EXPECT_EQ(start[0], 10);
    EXPECT_EQ(start[1], 30);
    EXPECT_EQ(end[0], 30);
    EXPECT_EQ(end[1], 30);
    EXPECT_EQ(span, 20);
    // Heights that differ by more than 81 % give no line; nor does form 1.
    r[2].height = 3000;
    EXPECT_EQ(uil1cm00(nullptr, start, end, &span, ab, 2, r, 3), -1);
    EXPECT_EQ(uil1cm00(nullptr, start, end, &span, ab, 1, r, 3), -1);
    // Form 3: starts on one line take the a and b start points.
    const int32_t acb[3] = {0, 2, 1};
    ASSERT_EQ(uil1cm00(nullptr, start, end, &span, acb, 3, r, 3), 0);
    EXPECT_EQ(start[0], 10);
    EXPECT_EQ(start[1], 10);
    EXPECT_EQ(end[0], 30);
    EXPECT_EQ(end[1], 10);
    // Indexes outside the records.
    const int32_t bad[3] = {0, 7, 1};
    EXPECT_EQ(uil1cm00(nullptr, start, end, &span, bad, 2, r, 3), -1);
}

TEST(LinePathSpecialLines, BarLinesAlongASegmentAcrossTheBars) {
    LineDecoder dec;
    // Bars 3 px wide, spaces 3 and 6 px, 40 rows tall.
    const BarImage img = bars(160, 60, 30, {3, 3, 3, 6, 3, 3, 3, 6, 3, 3, 3, 6, 3}, 10, 50);
    const GreyImage g = asGrey(img);
    DecoderContext *ctx = analyserContext(dec, g);
    ctx->linear.samplingStep = 1;
    ctx->linear.polarity = 1;
    ctx->linear.moduleEstimate = 30;
    ctx->linear.spaceModuleEstimate = 30;
    ctx->linear.locatorId = 3;
    const int32_t S[2] = {30, 30}, E[2] = {100, 30};
    SpecialLine rec[kSpecialLines];
    const int32_t n = uil1gt03(ctx, S, E, 15, 60, rec);
    ASSERT_GE(n, 3);
    EXPECT_EQ(rec[0].position, 0);
    for (int32_t i = 1; i < n; ++i) {
        EXPECT_NEAR(rec[i].height, 39 * 39, 6 * 39) << i;
        EXPECT_GT(rec[i].position, rec[i - 1].position);
    }
    int32_t start[2], end[2], span = 0, chosen = -1;
    const int32_t segments[1][4] = {{30, 30, 100, 30}};
    EXPECT_EQ(uil1gt02(ctx, start, end, &span, segments, 1, 15, 60, &chosen), 0);
    EXPECT_GT(span, 0);
    // Three aligned bar lines: the line runs along their ends (or middles).
    EXPECT_NEAR(start[1], end[1], 1);
    EXPECT_LT(start[0], end[0]);
}

// Random images through the classifier and the line path: no crash, no
// read outside the image (ASan), every answer in its range.
TEST(LinePathFuzz, RandomImagesThroughClassifierAndLinePath) {
    std::mt19937 rng(20261214);
    LineDecoder dec;
    KXD_SetInt(dec.handle(), decoderParam_enableAll, 1);
    for (int iter = 0; iter < 1500; ++iter) {
        const int32_t w = 16 + static_cast<int32_t>(rng() % 120);
        const int32_t h = 16 + static_cast<int32_t>(rng() % 80);
        GreyImage g;
        g.width = w;
        g.height = h;
        g.pixels.resize(static_cast<size_t>(w) * h);
        const int style = static_cast<int>(rng() % 3);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t v;
                if (style == 0)
                    v = static_cast<uint8_t>(rng());
                else if (style == 1)
                    v = ((x + static_cast<int32_t>(rng() % 3)) / (1 + iter % 5)) % 2 ? 30 : 220;
                else
                    v = (rng() % 7 == 0) ? 20 : 230;
                g.pixels[static_cast<size_t>(y) * w + x] = v;
            }
        }
        DecoderContext *ctx = analyserContext(dec, g);
        ASSERT_NE(ctx, nullptr);
        ctx->linear.samplingStep = 1 + static_cast<int32_t>(rng() % 2);
        ctx->linear.polarity = rng() % 4 == 0 ? -1 : 1;
        ctx->search.candidateKind = static_cast<int32_t>(rng() % 2);
        const int32_t dirs[4][2] = {{1024, 0}, {-1024, 0}, {0, 1024}, {724, 724}};
        const auto &d = dirs[rng() % 4];
        FixPoint out[3] = {};
        PointProbe probe = {static_cast<int32_t>(rng() % (w + 20)) - 10,
                            static_cast<int32_t>(rng() % (h + 20)) - 10,
                            static_cast<int32_t>(rng() % 2), 1 + static_cast<int32_t>(rng() % 90)};
        const int32_t kind = cd1vld00(ctx, out, d[0], d[1], &probe);
        EXPECT_TRUE((kind >= -9 && kind <= 19) || kind == 23 || kind == 30 || kind == 255) << kind;
        // The line path from a random bar line.
        ctx->linear.locatorId = static_cast<int32_t>(rng() % 18);
        ctx->linear.moduleEstimate = static_cast<int32_t>(rng() % 60);
        ctx->linear.barModuleEstimate = static_cast<int32_t>(rng() % 60);
        ctx->linear.spaceModuleEstimate = static_cast<int32_t>(rng() % 60);
        const int32_t x0 = static_cast<int32_t>(rng() % (w + 10)) - 5;
        const int32_t y0 = static_cast<int32_t>(rng() % (h + 10)) - 5;
        const int32_t x1 = static_cast<int32_t>(rng() % (w + 10)) - 5;
        const int32_t y1 = static_cast<int32_t>(rng() % (h + 10)) - 5;
        const int32_t r = lct1gt00(ctx, x0, y0, x1, y1);
        EXPECT_TRUE(r == 0 || r == 999 || (r <= -2 && r >= -5) || r == -50) << r;
        if (iter % 3 == 0) {
            const int32_t S[2] = {static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h)};
            const int32_t E[2] = {static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h)};
            SpecialLine rec[kSpecialLines];
            const int32_t n = uil1gt03(ctx, S, E, 0, 1000, rec);
            EXPECT_LE(n, kSpecialLines);
        }
        if (iter % 4 == 0) {
            const int32_t position = static_cast<int32_t>(rng() % w);
            analyseLineStartPattern(ctx, position, static_cast<int32_t>(rng() % h), 64, 0);
        }
    }
}

} // namespace
