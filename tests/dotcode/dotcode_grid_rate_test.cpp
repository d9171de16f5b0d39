// DotCode end to end over the shared rate grid (random data, 2.5 to 6 px a
// dot pitch, every 15 degrees, blur and noise, white or grey ground), and
// the prints that used to fail: zint's one-pixel dots enlarged with a
// triangle filter, small pitches under light blur and noise, and a symbol
// turned 25 degrees at zint's scale 3.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/zint_symbol.h"

namespace {

constexpr int kDotCodeEnable = 133;

// Reads of the 120 shots of the grid (116 measured: the four misses are
// clean shots of 2.5 px a pitch), less a margin.
constexpr int kGridFloor = 114;

GridOutcome decodeDotCode(const GreyImage &img, const std::string &text) {
    TestDecoder dec({{kDotCodeEnable, 1}});
    dec.decode(img);
    return gridOutcome(dec.results, text);
}

TEST(DotCodeGridRate, ReadRateAndNoMisread) {
    int reads = 0, shots = 0, misreads = 0;
    for (const GridShot &s : gridShots()) {
        std::string text;
        const GridOutcome o = decodeDotCode(dotCodeGridShot(s, &text), text);
        ++shots;
        reads += o.read;
        misreads += o.misreads;
        EXPECT_EQ(o.misreads, 0) << gridShotName(s) << ": misread";
        if (!o.read)
            std::printf("not read: %s\n", gridShotName(s).c_str());
    }
    std::printf("DotCode read rate over the grid: %d of %d, %d misreads\n", reads, shots, misreads);
    EXPECT_GE(reads, kGridFloor);
}

// zint's raster enlarged: 345 % and 400 % always read, the others to a
// floor of reads (10 of 12 measured: 300 % is not read), never a misread.
constexpr int kEnlargedFloor = 9;

TEST(DotCodePrints, EnlargedZintRaster) {
    int reads = 0;
    for (double percent : {300.0, 320.0, 345.0, 370.0, 400.0, 450.0})
        for (const std::string text : {"DotCode 12345", "Enlarged dots"}) {
            const SymbolModules &m = zintSymbol("DOTCODE", text, {}, 1);
            const GreyImage img = padImage(resizeTriangle(zintDotRaster(m), percent), 10);
            const GridOutcome o = decodeDotCode(img, text);
            if (percent == 345.0 || percent == 400.0) {
                EXPECT_TRUE(o.read) << percent << " %, \"" << text << "\"";
            }
            reads += o.read;
            EXPECT_EQ(o.misreads, 0) << percent << " %, \"" << text << "\"";
            std::printf("%.0f %%, \"%s\": %s\n", percent, text.c_str(),
                        o.read ? "read" : "not read");
        }
    std::printf("DotCode enlarged rasters read: %d of 12\n", reads);
    EXPECT_GE(reads, kEnlargedFloor);
}

TEST(DotCodePrints, SmallPitchUnderLightBlurAndNoise) {
    int reads = 0, shots = 0;
    for (double pitch : {3.1, 3.3, 3.5, 3.7, 3.9})
        for (double angle : {0.0, 20.0, 45.0, 110.0}) {
            const std::string text = gridRandomText(static_cast<uint32_t>(pitch * 10 + angle), 12);
            const SymbolModules &m = zintSymbol("DOTCODE", text, {}, 1);
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = pitch;
            p.angleDeg = angle;
            p.dots = true;
            p.dotDiameter = 0.8;
            p.quietZone = 4;
            RenderOptions o;
            o.blurSigma = 0.5;
            o.noiseSigma = 4;
            o.seed = static_cast<uint32_t>(shots + 7);
            const GridOutcome r = decodeDotCode(render_symbol(p, o), text);
            ++shots;
            reads += r.read;
            EXPECT_EQ(r.misreads, 0) << pitch << " px " << angle << " degrees";
            if (!r.read)
                std::printf("not read: pitch %.1f angle %.0f\n", pitch, angle);
        }
    std::printf("DotCode at 3.1-3.9 px a pitch: %d of %d\n", reads, shots);
    EXPECT_GE(reads, 18); // 20 of 20 measured
}

TEST(DotCodePrints, ScaleThreeTurned25Degrees) {
    for (const std::string text : {"DotCode 12345", "Turned dots"}) {
        const SymbolModules &m = zintSymbol("DOTCODE", text, {}, 1);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 6;
        p.angleDeg = 25;
        p.dots = true;
        p.dotDiameter = 0.8;
        p.quietZone = 3;
        RenderOptions o;
        o.darkLevel = 0;
        o.lightLevel = 255;
        const GridOutcome r = decodeDotCode(render_symbol(p, o), text);
        EXPECT_TRUE(r.read) << text;
        EXPECT_EQ(r.misreads, 0) << text;
    }
}

// Prints that the first sweep's lines (32 px apart) cross too rarely for a
// triple of dots: a 4.5 px pitch turned 45 degrees, whose rows of dots all
// fall between the lines; a small print under blur and noise that one row
// and one column cross. Read on the enlarged second look, with DotCode alone
// and with every symbology.
TEST(DotCodePrints, RowsOfDotsBetweenTheSweepLines) {
    GridShot between;
    between.module = 4.5;
    between.angle = 45;
    between.grey = true;
    between.seed = 76;
    GridShot small;
    small.module = 3;
    small.angle = 0;
    small.rough = true;
    small.seed = 25;
    for (const GridShot &s : {between, small}) {
        std::string text;
        const GreyImage img = dotCodeGridShot(s, &text);
        const GridOutcome alone = decodeDotCode(img, text);
        EXPECT_TRUE(alone.read) << gridShotName(s);
        EXPECT_EQ(alone.misreads, 0) << gridShotName(s);
        TestDecoder every({{decoderParam_enableAll, 1}});
        every.decode(img);
        ASSERT_EQ(every.results.size(), 1u) << gridShotName(s);
        EXPECT_EQ(every.results[0].text, text) << gridShotName(s);
    }
}

} // namespace

// Dots too small for the first look are read on the enlarged second look
// with every symbology enabled as well, once, and with its corners on the
// caller's image.
TEST(DotCodePrints, SmallDotsWithEverySymbology) {
    const std::string text = "Small dots 2026";
    const SymbolModules &m = zintSymbol("DOTCODE", text, {}, 1);
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = 3;
    p.angleDeg = 20;
    p.dots = true;
    p.dotDiameter = 0.75;
    p.quietZone = 4;
    RenderOptions o;
    RenderedSymbol placed;
    const GreyImage img = render_symbol(p, o, &placed);
    TestDecoder dec({{decoderParam_enableAll, 1}});
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, text);
    EXPECT_LT(cornerError(dec.results[0], placed), 4.0);
}
