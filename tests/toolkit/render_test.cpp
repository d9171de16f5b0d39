// The test-image renderer: geometry of the returned corners, sub-pixel
// edges, the warps, and the image effects.
#include <gtest/gtest.h>

#include <cmath>

#include "modules.h"
#include "render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stores the cells row by row, dark for '1' and light for anything else. rows must not be empty,
// since rows[0] sets the width, and every string needs that same length or cells no longer holds
// rows x cols entries.
ModuleMatrix matrix_of(const std::vector<std::string> &rows, double rowHeight = 1.0) {
    ModuleMatrix m;
    m.rows = static_cast<int>(rows.size());
    m.cols = static_cast<int>(rows[0].size());
    for (const auto &r : rows) {
        for (char c : r) {
            m.cells.push_back(c == '1');
        }
    }
    m.rowHeights.assign(rows.size(), rowHeight);
    return m;
}

// Floors rather than rounds, as pixel x covers x to x + 1: the point 20.9 lies in pixel 20.
// EXPECT_TRUE records a failure but lets the test go on, so a point outside still needs the early
// return; its -1 cannot be a real grey.
double pixel(const GreyImage &img, Point2 p) {
    int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
    EXPECT_TRUE(x >= 0 && y >= 0 && x < img.width && y < img.height) << p.x << "," << p.y;
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) {
        return -1;
    }
    return img.at(x, y);
}

// Mean grey of the 3x3 pixels around a point (robust to noise).
double mean3(const GreyImage &img, Point2 p) {
    // There is no bounds check here: the point must lie at least one pixel inside the image.
    int cx = static_cast<int>(std::floor(p.x)), cy = static_cast<int>(std::floor(p.y));
    double s = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            s += img.at(cx + dx, cy + dy);
        }
    }
    return s / 9;
}

TEST(Render, Code128Rotated30WithBlurAndNoiseHasExactCorners) {
    ModuleMatrix m;
    std::string err;
    ASSERT_TRUE(modules_from_zint("CODE128", "KX4270-DPM", m, err)) << err;
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 2.7;
    sp.angleDeg = 30;
    sp.centreX = 300.25;
    sp.centreY = 210.5;
    RenderOptions ro;
    ro.width = 640;
    ro.height = 480;
    ro.blurSigma = 0.8;
    ro.noiseSigma = 6;
    ro.seed = 42;
    RenderedSymbol placed;
    GreyImage img = render_symbol(sp, ro, &placed, &err);
    ASSERT_EQ(img.width, 640) << err;
    ASSERT_EQ(img.height, 480);

    // Geometry: the symbol's half extents rotated counter-clockwise on the
    // screen (y down) about the centre.
    const double hw = m.cols * sp.moduleSize / 2, hh = m.height() * sp.moduleSize / 2;
    // Screen y grows downwards, so the sine terms carry the opposite signs to the textbook
    // rotation: the local point (hw, 0) goes to (hw * c, -hw * s), up and to the right.
    const double c = std::cos(30 * kPi / 180), s = std::sin(30 * kPi / 180);
    const double local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int i = 0; i < 4; ++i) {
        double ex = sp.centreX + local[i][0] * c + local[i][1] * s;
        double ey = sp.centreY - local[i][0] * s + local[i][1] * c;
        EXPECT_NEAR(placed.corners[i].x, ex, 1e-9) << "corner " << i;
        EXPECT_NEAR(placed.corners[i].y, ey, 1e-9) << "corner " << i;
    }
    // Corner 1 (top right of the bars) lies up and to the right of corner 0.
    EXPECT_GT(placed.corners[1].x, placed.corners[0].x);
    EXPECT_LT(placed.corners[1].y, placed.corners[0].y);
    // Corner 0 to 1 runs along the bars' reading direction at 30 degrees.
    double dx = placed.corners[1].x - placed.corners[0].x,
           dy = placed.corners[1].y - placed.corners[0].y;
    EXPECT_NEAR(std::atan2(-dy, dx) * 180 / kPi, 30.0, 1e-9);

    // The pixels agree with the corners: the start bar (two modules) is dark
    // along its middle, the quiet zone beyond corner 0 is light.
    auto at = [&](double u, double v) {
        // u counts modules across the columns and v runs down in the units of m.height(), so the
        // probes below follow the symbol whatever its angle and pixel size.
        return render_map_point(sp, ro, img.width, img.height, u, v);
    };
    for (double v : {5.0, m.height() / 2, m.height() - 5}) {
        // u = 1.0 is the boundary between the bar's two dark modules, hence the middle of a bar
        // 5.4 px wide. Averaging nine pixels cuts independent noise from a sigma of 6 to about 2.
        EXPECT_LT(mean3(img, at(1.0, v)), 90) << "start bar at v " << v;
        EXPECT_GT(mean3(img, at(-5.0, v)), 160) << "quiet zone at v " << v;
        EXPECT_LT(mean3(img, at(m.cols - 1.0, v)), 90) << "stop bar at v " << v;
        EXPECT_GT(mean3(img, at(m.cols + 5.0, v)), 160) << "right quiet zone at v " << v;
    }
}

TEST(Render, EdgesAreSubPixelAccurate) {
    // Alternating 1-module bars at 1.3 px a module, no blur: every pixel's
    // grey is the area it shares with the bars.
    ModuleMatrix m = matrix_of({"1010101010101010101010101"}, 20);
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 1.3;
    sp.quietZone = 2;
    sp.centreX = 20.0 + m.cols * 1.3 / 2 + 0.37; // left edge at x = 20.37
    sp.centreY = 20;
    RenderOptions ro;
    ro.width = 70;
    ro.height = 40;
    ro.darkLevel = 0;
    ro.lightLevel = 255;
    ro.supersample = 16;
    GreyImage img = render_symbol(sp, ro);
    ASSERT_EQ(img.width, 70);
    const double left = 20.37;
    double worst = 0;
    // The 25 modules span x = 20.37 to 52.87, so this range takes in both outer edges and some
    // light ground on each side. Row 20 runs through the middle of the 26 px high bars.
    for (int x = 15; x < 60; ++x) {
        double cover = 0;
        // Even columns are the dark bars. For x = 20 only the first bar, 20.37 to 21.67, overlaps
        // the pixel, by 0.63, so the expected grey is 255 * 0.37, about 94.
        for (int k = 0; k < m.cols; k += 2) {
            double a = left + k * 1.3, b = a + 1.3;
            cover += std::max(0.0, std::min<double>(b, x + 1) - std::max<double>(a, x));
        }
        double expected = 255 * (1 - cover);
        // Bars and gaps are 1.3 px wide, so no pixel holds two edges and the placement error of a
        // single edge bounds the whole difference.
        worst = std::max(worst, std::fabs(img.at(x, 20) - expected));
    }
    // 16 samples across a pixel: an edge is placed within 1/16 pixel.
    EXPECT_LE(worst, 255.0 / 16 + 1);
}

// One row of the table of distortions that a single loop renders. A case leaves at zero what it
// does not use; angle and tilts are in degrees, and name labels the failures.
struct WarpCase {
    const char *name;
    double angle;
    bool mirror;
    double tiltX, tiltY;
    double cylinder;
    double barrel;
};

TEST(Render, WarpedModulesLandWhereTheMappingSays) {
    ModuleMatrix m;
    std::string err;
    ASSERT_TRUE(modules_from_zint("QRCODE", "warp test", m, err, {{"--vers=2"}})) << err;
    const WarpCase cases[] = {
        {"rotated 123", 123, false, 0, 0, 0, 0},           {"mirrored", 0, true, 0, 0, 0, 0},
        {"mirrored and rotated", -40, true, 0, 0, 0, 0},   {"tilted", 15, false, 35, -20, 0, 0},
        {"on a cylinder", 0, false, 0, 0, 90, 0},          {"barrel", 10, false, 0, 0, 0, 0.3},
        {"pincushion and tilt", 0, false, 20, 0, 0, -0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolPlacement sp;
        sp.modules = &m;
        sp.moduleSize = 4.5;
        sp.angleDeg = c.angle;
        sp.mirror = c.mirror;
        sp.cylinderRadius = c.cylinder;
        // Without a tilt the placement keeps its default perspective, so the flat cases exercise
        // that default too.
        if (c.tiltX != 0 || c.tiltY != 0) {
            sp.perspective = toolkit_tilt_homography(c.tiltX, c.tiltY, 400);
        }
        RenderOptions ro;
        ro.width = 300;
        ro.height = 300;
        ro.barrelK = c.barrel;
        RenderedSymbol placed;
        GreyImage img = render_symbol(sp, ro, &placed, &err);
        ASSERT_EQ(img.width, 300) << err;
        int wrong = 0;
        for (int r = 0; r < m.rows; ++r) {
            for (int col = 0; col < m.cols; ++col) {
                // Adding 0.5 aims at the module's centre, as far as possible from the edges where
                // dark and light mix in one pixel.
                Point2 p = render_map_point(sp, ro, 300, 300, col + 0.5, r + 0.5);
                double v = pixel(img, p);
                // The default levels are 25 and 225, so the limits leave 35 grey levels of slack
                // on each side. Counting first gives one failure per case in place of up to 25 x
                // 25.
                wrong += m.dark(col, r) ? v > 60 : v < 190;
            }
        }
        EXPECT_EQ(wrong, 0);
        // The corners are the mapped outer corners of module space.
        Point2 c2 = render_map_point(sp, ro, 300, 300, m.cols, m.height());
        EXPECT_NEAR(placed.corners[2].x, c2.x, 1e-9);
        EXPECT_NEAR(placed.corners[2].y, c2.y, 1e-9);
    }
}

TEST(Render, MirrorPutsCornerZeroOnTheRight) {
    ModuleMatrix m = matrix_of({"1100", "1000"});
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 10;
    sp.mirror = true;
    RenderOptions ro;
    ro.width = 100;
    ro.height = 100;
    RenderedSymbol placed;
    GreyImage img = render_symbol(sp, ro, &placed);
    // The 4 x 2 modules of 10 px sit about the image centre and cover x 30 to 70 and y 40 to 60.
    // Mirroring swaps left and right only, so corner 0 keeps the top y of 40 but moves to x = 70.
    EXPECT_DOUBLE_EQ(placed.corners[0].x, 70);
    EXPECT_DOUBLE_EQ(placed.corners[0].y, 40);
    EXPECT_DOUBLE_EQ(placed.corners[1].x, 30);
    // Module (0,0) now lies at the right end of the top row.
    EXPECT_EQ(img.at(65, 45), 25);
    EXPECT_EQ(img.at(35, 45), 225);
}

TEST(Render, LightOnDarkSwapsSymbolAndQuietZone) {
    ModuleMatrix m = matrix_of({"1001", "0110"});
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 10;
    // The symbol covers x 30 to 70 and y 40 to 60; two modules of quiet zone widen that to x 10 to
    // 90 and y 20 to 80. The probes at x = 15 and x = 5 therefore fall on either side of its outer
    // edge.
    sp.quietZone = 2;
    sp.lightOnDark = true;
    RenderOptions ro;
    ro.width = 100;
    ro.height = 100;
    GreyImage img = render_symbol(sp, ro);
    EXPECT_EQ(img.at(35, 45), 225); // dark module drawn light
    EXPECT_EQ(img.at(45, 45), 25);  // light module drawn dark
    EXPECT_EQ(img.at(15, 45), 25);  // quiet zone dark
    EXPECT_EQ(img.at(5, 5), 225);   // beyond the quiet zone: background
}

TEST(Render, DotsWithJitterOnTexture) {
    ModuleMatrix m;
    std::string err;
    ASSERT_TRUE(modules_from_zint("DATAMATRIX", "DOT PEEN 0042", m, err, {{"--square"}})) << err;
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 8;
    sp.dots = true;
    sp.dotDiameter = 0.7;
    RenderOptions ro;
    // Neither width nor height is set, so the image is sized to fit the symbol.
    GreyImage flat = render_symbol(sp, ro);
    ASSERT_GT(flat.width, 0);
    // The solid border of the L: dot centres dark, gaps between dots light.
    for (int r = 1; r < m.rows - 1; ++r) {
        // Column 0 is the solid side of the L, dark in every row. A dot is 0.7 * 8 = 5.6 px
        // across, so the pixel at its centre is fully covered and shows the exact dark level.
        EXPECT_EQ(pixel(flat, render_map_point(sp, ro, flat.width, flat.height, 0.5, r + 0.5)), 25);
        // This point is close to the module's corner, about 0.68 modules from the dot's centre and
        // so well outside the dot's radius of 0.35.
        EXPECT_GT(pixel(flat, render_map_point(sp, ro, flat.width, flat.height, 0.02, r + 0.02)),
                  200);
    }
    sp.dotJitter = 0.15;
    ro.texture = 25;
    ro.seed = 7;
    GreyImage a = render_symbol(sp, ro);
    GreyImage b = render_symbol(sp, ro);
    // Only the seed changes from here, so a difference between c and a must come from the random
    // jitter and texture.
    ro.seed = 8;
    GreyImage c = render_symbol(sp, ro);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, c.pixels);
    EXPECT_NE(a.pixels, flat.pixels);
    // The texture varies the background.
    int lo = 255, hi = 0;
    // Row 1 lies in the 2 px margin that auto-sizing leaves around the quiet zone, so the dots do
    // not add to the spread.
    for (int x = 0; x < a.width; ++x) {
        lo = std::min<int>(lo, a.at(x, 1));
        hi = std::max<int>(hi, a.at(x, 1));
    }
    EXPECT_GT(hi - lo, 10);
}

TEST(Render, OcclusionIlluminationContrastAndNoise) {
    RenderOptions ro;
    ro.width = 200;
    ro.height = 100;
    ro.lightLevel = 200;
    ro.contrast = 0.5;
    ro.brightness = 10;
    ro.occlusions.push_back({{{10, 10}, {50, 10}, {50, 40}, {10, 40}}, 128});
    // With no symbols, the background alone passes through the effects, which makes each expected
    // grey a short sum.
    GreyImage img = render_symbols({}, ro);
    ASSERT_EQ(img.width, 200);
    EXPECT_EQ(img.at(100, 50), 174); // (200 - 128) * 0.5 + 128 + 10
    // The occlusion is painted before contrast and brightness apply: (128 - 128) * 0.5 + 128 + 10
    // = 138. Painted afterwards it would read 128.
    EXPECT_EQ(img.at(30, 20), 138);  // occluded at 128
    // Pixel 9 ends exactly where the polygon begins, at x = 10, so none of its grey may spill
    // over.
    EXPECT_EQ(img.at(9, 20), 174);

    RenderOptions lit;
    lit.width = 200;
    lit.height = 100;
    lit.illumination = 0.6;
    GreyImage shaded = render_symbols({}, lit);
    int lo = 255, hi = 0;
    for (uint8_t p : shaded.pixels) {
        lo = std::min<int>(lo, p);
        hi = std::max<int>(hi, p);
    }
    EXPECT_GT(hi - lo, 30);

    RenderOptions noisy;
    noisy.width = 200;
    noisy.height = 100;
    // Mid grey keeps the noise clear of clipping: 0 and 255 are more than 12 sigmas away, so the
    // limits do not bend the mean or the spread.
    noisy.lightLevel = 128;
    noisy.noiseSigma = 10;
    GreyImage n = render_symbols({}, noisy);
    double sum = 0, sq = 0;
    for (uint8_t p : n.pixels) {
        sum += p;
        sq += static_cast<double>(p) * p;
    }
    // The variance is the mean of the squares minus the square of the mean. Over 20000 pixels of
    // independent noise the mean strays by about 0.07 and the deviation by about 0.05, well within
    // the tolerances below.
    double mean = sum / n.pixels.size(), sd = std::sqrt(sq / n.pixels.size() - mean * mean);
    EXPECT_NEAR(mean, 128, 1);
    EXPECT_NEAR(sd, 10, 0.5);
}

TEST(Render, SeveralSymbolsInOneImage) {
    ModuleMatrix a = matrix_of({"111", "101", "111"});
    ModuleMatrix b = matrix_of({"1", "1"}, 5);
    SymbolPlacement sa, sb;
    sa.modules = &a;
    sa.moduleSize = 10;
    sa.centreX = 50;
    sa.centreY = 50;
    sa.quietZone = 1;
    sb.modules = &b;
    sb.moduleSize = 4;
    sb.centreX = 150;
    sb.centreY = 60;
    sb.angleDeg = 90;
    sb.quietZone = 1;
    RenderOptions ro;
    ro.width = 200;
    ro.height = 120;
    std::vector<RenderedSymbol> placed;
    GreyImage img = render_symbols({sa, sb}, ro, &placed);
    ASSERT_EQ(placed.size(), 2u);
    // The entries of placed follow the order of the symbols passed in. Symbol a is 3 modules of 10
    // px about (50, 50), so it spans 35 to 65.
    EXPECT_DOUBLE_EQ(placed[0].corners[0].x, 35);
    EXPECT_DOUBLE_EQ(placed[0].corners[0].y, 35);
    // Symbol b: 1 x 10 modules of 4 px, turned upright to lie along x.
    EXPECT_NEAR(placed[1].corners[0].x, 130, 1e-9);
    // The quarter turn takes the local corner (-2, -20) to (150 - 20, 60 + 2).
    EXPECT_NEAR(placed[1].corners[0].y, 62, 1e-9);
    EXPECT_EQ(img.at(40, 40), 25);
    EXPECT_EQ(img.at(50, 50), 225);
    EXPECT_EQ(img.at(150, 60), 25);
    // Symbol a with its quiet zone ends at x = 75 and that of b begins at 126, so this is plain
    // background.
    EXPECT_EQ(img.at(100, 60), 225);
}

TEST(Render, AutoSizeFitsTheQuietZone) {
    ModuleMatrix m = matrix_of({"11", "11"});
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 5;
    sp.quietZone = 4;
    RenderedSymbol placed;
    GreyImage img = render_symbol(sp, RenderOptions{}, &placed);
    // 2 modules plus 4 of quiet zone on each side make 10 x 5 = 50 px, and a 2 px margin all round
    // gives 54. Corner 0 then lies at 2 + 4 * 5 = 22.
    EXPECT_EQ(img.width, 54);
    EXPECT_EQ(img.height, 54);
    EXPECT_DOUBLE_EQ(placed.corners[0].x, 22);
}

TEST(Render, RejectsBadOptions) {
    ModuleMatrix m = matrix_of({"10"});
    ModuleMatrix broken = m;
    // One row is left without a height, so the matrix contradicts itself.
    broken.rowHeights.clear();
    struct Case {
        const char *name;
        SymbolPlacement sp;
        RenderOptions ro;
    };
    std::vector<Case> cases;
    // Starts each case from a valid placement with default options, so that the one field changed
    // afterwards is the sole reason for rejection. The cases keep pointers to m and broken, which
    // must outlive them.
    auto base = [&]() {
        Case c{"", {}, {}};
        c.sp.modules = &m;
        return c;
    };
    Case c = base();
    c.name = "no modules";
    c.sp.modules = nullptr;
    cases.push_back(c);
    c = base();
    c.name = "inconsistent matrix";
    c.sp.modules = &broken;
    cases.push_back(c);
    c = base();
    c.name = "zero module size";
    c.sp.moduleSize = 0;
    cases.push_back(c);
    c = base();
    c.name = "cylinder too narrow";
    c.sp.cylinderRadius = 5;
    cases.push_back(c);
    c = base();
    c.name = "singular perspective";
    c.sp.perspective = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back(c);
    c = base();
    c.name = "supersampling";
    c.ro.supersample = 0;
    cases.push_back(c);
    c = base();
    c.name = "huge image";
    // This is only a million pixels in all, so a limit on the pixel count alone could let it
    // through; the long side has to count.
    c.ro.width = 100000;
    c.ro.height = 10;
    cases.push_back(c);
    c = base();
    c.name = "symbol too large for auto size";
    // Two modules plus 2 x 20 of quiet zone at 900 px each ask for an image 37800 px wide.
    c.sp.moduleSize = 900;
    c.sp.quietZone = 20;
    cases.push_back(c);
    c = base();
    c.name = "centre not a number";
    // Comparisons such as < and > are false for NaN, so a plain range check can let it pass.
    c.sp.centreX = NAN;
    cases.push_back(c);
    c = base();
    c.name = "infinite perspective";
    c.sp.perspective[6] = INFINITY;
    cases.push_back(c);
    c = base();
    c.name = "occlusion of two points";
    c.ro.occlusions.push_back({{{0, 0}, {1, 1}}, 0});
    cases.push_back(c);
    // A polygon far outside the image is harmless.
    c = base();
    // This case must succeed, so it is rendered directly and not added to the list. Converting
    // such coordinates straight to int would be undefined behaviour, and the image must still come
    // out.
    c.ro.occlusions.push_back({{{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e12}}, 0});
    std::string farErr;
    EXPECT_GT(render_symbol(c.sp, c.ro, nullptr, &farErr).width, 0) << farErr;
    for (const auto &k : cases) {
        // A fresh string for each case keeps an earlier message from hiding a rejection that gives
        // no reason.
        std::string err;
        GreyImage img = render_symbol(k.sp, k.ro, nullptr, &err);
        EXPECT_EQ(img.width, 0) << k.name;
        EXPECT_FALSE(err.empty()) << k.name;
    }
}

TEST(Render, ZintInOneCall) {
    // sp.modules stays unset: render_zint makes the modules itself from the symbology and the
    // data.
    SymbolPlacement sp;
    sp.moduleSize = 2;
    sp.quietZone = 5;
    RenderedSymbol placed;
    std::string err;
    GreyImage img =
        render_zint("QRCODE", "one call", sp, RenderOptions{}, &placed, &err, {{"--vers=1"}});
    // 21 modules + 2 x 5 quiet zone, 2 px each, and a 2 px margin around.
    EXPECT_EQ(img.width, 66) << err;
    // Margin 2, quiet zone 10 and symbol 42 px add up to the right edge at 54.
    EXPECT_DOUBLE_EQ(placed.corners[2].x, 54);
    // EANX takes digits, so zint refuses the text; the result is an empty image and a message that
    // names zint.
    EXPECT_EQ(render_zint("EANX", "not digits", sp, RenderOptions{}, nullptr, &err).width, 0);
    EXPECT_NE(err.find("zint"), std::string::npos);
}

TEST(Render, HomographyFromQuadsMapsTheCorners) {
    std::array<Point2, 4> from = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    // The target is no parallelogram (1 + 14 differs from 12 + 0), so an affine map cannot reach
    // all four corners and the perspective terms are really tested.
    std::array<Point2, 4> to = {{{1, 2}, {12, 1}, {14, 13}, {0, 11}}};
    auto h = toolkit_homography_from_quads(from, to);
    for (int i = 0; i < 4; ++i) {
        // h is a 3 x 3 matrix stored row by row; the mapped point is (X, Y) only after division by
        // W.
        double X = h[0] * from[i].x + h[1] * from[i].y + h[2];
        double Y = h[3] * from[i].x + h[4] * from[i].y + h[5];
        double W = h[6] * from[i].x + h[7] * from[i].y + h[8];
        EXPECT_NEAR(X / W, to[i].x, 1e-9);
        EXPECT_NEAR(Y / W, to[i].y, 1e-9);
    }
}

} // namespace
