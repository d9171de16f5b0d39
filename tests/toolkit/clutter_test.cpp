// The cluttered scenes: the same options give the same bytes, each scene
// has the structure it is named for (measured on the pixels, against the
// scene's own geometry), sizes out of range are refused, and a symbol is
// painted over a scene handed to the renderer as its ground.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "clutter.h"
#include "render.h"

namespace {

ClutterScene sceneOf(ClutterKind kind, int w = 160, int h = 120, double angle = 0) {
    ClutterScene s;
    s.kind = kind;
    s.width = w;
    s.height = h;
    s.angleDeg = angle;
    s.noiseSigma = 0;
    return s;
}

double mean(const GreyImage &img) {
    double sum = 0;
    for (uint8_t p : img.pixels)
        sum += p;
    return sum / static_cast<double>(img.pixels.size());
}

// Mean absolute difference of a pixel to its right and lower neighbours:
// the texture's strength.
double busy(const GreyImage &img) {
    double sum = 0;
    for (int y = 1; y < img.height; ++y)
        for (int x = 1; x < img.width; ++x)
            sum += std::abs(img.at(x, y) - img.at(x - 1, y)) +
                   std::abs(img.at(x, y) - img.at(x, y - 1));
    return sum / (static_cast<double>(img.width - 1) * (img.height - 1));
}

TEST(Clutter, EveryKindIsRepeatableTexturedAndNamed) {
    for (ClutterKind k : {ClutterKind::Dots, ClutterKind::Halftone, ClutterKind::Text,
                          ClutterKind::Fabric, ClutterKind::Wood}) {
        SCOPED_TRACE(clutter_name(k));
        ClutterKind back{};
        ASSERT_TRUE(clutter_from_name(clutter_name(k), back));
        EXPECT_EQ(back, k);
        ClutterScene s = sceneOf(k);
        s.noiseSigma = 4;
        std::string err;
        const GreyImage a = clutter_render(s, &err);
        ASSERT_EQ(a.width, 160) << err;
        ASSERT_EQ(a.height, 120);
        EXPECT_EQ(clutter_render(s).pixels, a.pixels);
        s.seed = 2;
        EXPECT_NE(clutter_render(s).pixels, a.pixels);
        // A scene, not a flat frame: neighbours differ by several grey levels.
        EXPECT_GT(busy(a), 4.0);
        // Turned, it is another image of about the same tone.
        s.seed = 1;
        s.angleDeg = 20;
        const GreyImage turned = clutter_render(s);
        EXPECT_NE(turned.pixels, a.pixels);
        EXPECT_NEAR(mean(turned), mean(a), 20);
    }
    ClutterKind k{};
    EXPECT_FALSE(clutter_from_name("marble", k));
}

TEST(Clutter, DotsLieOnTheirEightPixelPitch) {
    // Upright and noiseless, dots are centred at (8i + 4, 8j + 4) and the
    // ground between them (the cell corners) is the display's dark grey.
    const GreyImage img = clutter_render(sceneOf(ClutterKind::Dots, 96, 96));
    ASSERT_EQ(img.width, 96);
    for (int j = 0; j < 12; ++j) {
        for (int i = 0; i < 12; ++i) {
            const int centre = (img.at(8 * i + 4, 8 * j + 4) + img.at(8 * i + 3, 8 * j + 3)) / 2;
            EXPECT_GE(centre, 140) << i << "," << j;
            EXPECT_LE(img.at(8 * i, 8 * j), 90) << i << "," << j;
        }
    }
}

TEST(Clutter, TextIsDarkInkOnLightPaper) {
    std::string err;
    const GreyImage img = clutter_render(sceneOf(ClutterKind::Text, 320, 200), &err);
    ASSERT_EQ(img.width, 320) << err;
    int ink = 0, paper = 0;
    for (uint8_t p : img.pixels) {
        ink += p < 100;
        paper += p > 200;
    }
    const int n = static_cast<int>(img.pixels.size());
    EXPECT_GT(paper, n / 2);
    EXPECT_GT(ink, n / 50);
    ClutterScene missing = sceneOf(ClutterKind::Text);
    missing.convert = "/nonexistent/convert";
    EXPECT_EQ(clutter_render(missing, &err).width, 0);
    EXPECT_FALSE(err.empty());
}

TEST(Clutter, SizesAndValuesOutOfRangeAreRefused) {
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {8193, 10}, {-1, 5}}) {
        std::string err;
        EXPECT_EQ(clutter_render(sceneOf(ClutterKind::Wood, w, h), &err).width, 0);
        EXPECT_FALSE(err.empty());
    }
    ClutterScene s = sceneOf(ClutterKind::Fabric);
    s.angleDeg = std::nan("");
    EXPECT_EQ(clutter_render(s).width, 0);
    s.angleDeg = 0;
    s.noiseSigma = 101;
    EXPECT_EQ(clutter_render(s).width, 0);
}

TEST(Clutter, ASymbolIsPaintedOverTheGround) {
    const GreyImage ground = clutter_render(sceneOf(ClutterKind::Wood, 200, 160));
    SymbolModules m;
    m.cols = m.rows = 2;
    m.cells = {1, 0, 0, 1};
    m.rowHeights = {1, 1};
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 10;
    sp.quietZone = 1;
    sp.centreX = 40;
    sp.centreY = 40;
    RenderOptions ro;
    ro.ground = &ground;
    std::string err;
    const GreyImage img = render_symbol(sp, ro, nullptr, &err);
    ASSERT_EQ(img.width, 200) << err;
    ASSERT_EQ(img.height, 160);
    // The modules and the quiet zone, then the ground untouched beyond.
    EXPECT_EQ(img.at(34, 34), 25);
    EXPECT_EQ(img.at(44, 34), 225);
    EXPECT_EQ(img.at(25, 40), 225);
    for (auto [x, y] : {std::pair{100, 100}, {0, 159}, {199, 0}, {70, 40}})
        EXPECT_EQ(img.at(x, y), ground.at(x, y)) << x << "," << y;
    // A ground of another size than the image asked for is refused.
    ro.width = 100;
    ro.height = 100;
    EXPECT_EQ(render_symbol(sp, ro, nullptr, &err).width, 0);
    EXPECT_FALSE(err.empty());
}

} // namespace
