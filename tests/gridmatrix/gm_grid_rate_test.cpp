// Grid Matrix end to end over the shared rate grid (random data of varied
// lengths, 2.5 to 6 px a module, every 15 degrees, blur and noise, white or
// grey ground), and the same grid negated: light symbols on a dark ground,
// read with the polarity property at 0 (either polarity) and at -1 (light
// on dark only) on alternate shots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/zint_symbol.h"

namespace {

// Reads of the 120 shots of each table, less a margin: 120 measured on
// each; 113 on each before small symbols (2.5 px a module) were searched
// once more enlarged, when all 7 misses were shots of 2.5 px.
constexpr int kGridFloor = 118;
constexpr int kLightOnDarkFloor = 118;

// A grid shot of a Grid Matrix symbol of random text (written to `text`).
GreyImage gridMatrixShot(const GridShot &s, std::string *text) {
    *text = gridRandomText(s.seed, 8 + static_cast<int>(s.seed % 5) * 12);
    const SymbolModules &m = zintSymbol("GRIDMATRIX", *text, {}, 1);
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.quietZone = 3;
    return render_symbol(p, gridShotOptions(s));
}

GridOutcome decodeGridMatrix(const GreyImage &img, const std::string &text,
                             std::vector<std::pair<int, int>> properties) {
    properties.insert(properties.begin(),
                      {{decoderParam_enableAll, 0}, {decoderParam_GDMXenable, 1}});
    TestDecoder dec(properties);
    dec.decode(img);
    return gridOutcome(dec.results, text);
}

struct Table {
    int reads = 0, shots = 0, misreads = 0;
    void add(const GridOutcome &o, const std::string &name) {
        ++shots;
        reads += o.read;
        misreads += o.misreads;
        EXPECT_EQ(o.misreads, 0) << name << ": misread";
        if (!o.read)
            std::printf("not read: %s\n", name.c_str());
    }
};

TEST(GridMatrixGridRate, ReadRateAndNoMisread) {
    Table t;
    for (const GridShot &s : gridShots()) {
        std::string text;
        const GreyImage img = gridMatrixShot(s, &text);
        t.add(decodeGridMatrix(img, text, {}), gridShotName(s));
    }
    std::printf("Grid Matrix read rate over the grid: %d of %d, %d misreads\n", t.reads, t.shots,
                t.misreads);
    EXPECT_GE(t.reads, kGridFloor);
}

TEST(GridMatrixGridRate, LightOnDarkWithThePolarityProperty) {
    Table t;
    int k = 0;
    for (const GridShot &s : gridShots()) {
        std::string text;
        const GreyImage img = negateImage(gridMatrixShot(s, &text));
        const int polarity = k++ % 2 == 0 ? 0 : -1;
        t.add(decodeGridMatrix(img, text, {{decoderParam_GDMXpolarity, polarity}}),
              gridShotName(s) + " negated, polarity " + std::to_string(polarity));
    }
    std::printf("Grid Matrix light on dark over the grid: %d of %d, %d misreads\n", t.reads,
                t.shots, t.misreads);
    EXPECT_GE(t.reads, kLightOnDarkFloor);
}

// Symbols of 2 and 2.5 px a module: the frame of a macromodule is shorter
// than the shortest border the sweep's bar-pair analysis follows, so only
// the window around such borders searched enlarged reads them. With Grid
// Matrix alone and with every symbology, dark on light and light on dark.
TEST(GridMatrixGridRate, SmallModulesReadEnlarged) {
    const struct {
        double module, angle;
        const char *text;
    } cases[] = {{2.5, 0, "Small Grid Matrix 2.5"}, {2, 15, "Grid Matrix rate table 2026"}};
    for (const auto &c : cases)
        for (bool light : {false, true}) {
            const SymbolModules &m = zintSymbol("GRIDMATRIX", c.text, {}, 1);
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = c.module;
            p.angleDeg = c.angle;
            p.quietZone = 3;
            RenderOptions o;
            o.supersample = 4;
            GreyImage img = render_symbol(p, o);
            if (light)
                img = negateImage(img);
            const std::string name = std::to_string(c.module) + " px" + (light ? " negated" : "");
            const std::vector<std::pair<int, int>> polarity = {
                {decoderParam_GDMXpolarity, light ? -1 : 1}};
            const GridOutcome alone = decodeGridMatrix(img, c.text, polarity);
            EXPECT_TRUE(alone.read) << name;
            EXPECT_EQ(alone.misreads, 0) << name;
            std::vector<std::pair<int, int>> every = {{decoderParam_enableAll, 1}};
            every.insert(every.end(), polarity.begin(), polarity.end());
            TestDecoder dec(every);
            dec.decode(img);
            ASSERT_EQ(dec.results.size(), 1u) << name;
            EXPECT_EQ(dec.results[0].text, c.text) << name;
        }
}

// The smallest symbol (3 x 3 macromodules) at 2.5 px a module under blur
// and noise: its borders are long enough for the bar-pair analysis, whose
// module estimate of 3 px the finder check does not confirm; the window
// around them searched enlarged reads it, dark on light and light on dark.
TEST(GridMatrixGridRate, SmallSymbolWhoseFinderCheckFails) {
    GridShot s;
    s.module = 2.5;
    s.angle = 135;
    s.rough = true;
    s.seed = 10;
    std::string text;
    const GreyImage img = gridMatrixShot(s, &text);
    const GridOutcome dark = decodeGridMatrix(img, text, {});
    EXPECT_TRUE(dark.read);
    EXPECT_EQ(dark.misreads, 0);
    const GridOutcome light =
        decodeGridMatrix(negateImage(img), text, {{decoderParam_GDMXpolarity, -1}});
    EXPECT_TRUE(light.read);
    EXPECT_EQ(light.misreads, 0);
}

} // namespace
