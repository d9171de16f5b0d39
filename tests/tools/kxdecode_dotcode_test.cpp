// kxdecode --all reads DotCode prints that a user meets: zint's one-pixel
// dots enlarged by an image editor, small pitches under light blur and
// noise, a symbol turned 25 degrees at zint's scale 3, and prints whose rows
// of dots the first sweep's lines miss. Each gives one line, the DotCode's
// exact text, with every symbology on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.h"
#include "image_io.h"
#include "render.h"
#include "support/grid_shots.h"
#include "support/temp_dir.h"
#include "support/zint_symbol.h"

namespace {

struct Fixture {
    std::string name;
    std::string text;
    GreyImage image;
};

GreyImage dotPrint(const std::string &text, double pitch, double angle, double blur, double noise,
                   uint32_t seed) {
    SymbolPlacement p;
    p.modules = &zintSymbol("DOTCODE", text, {}, 1);
    p.moduleSize = pitch;
    p.angleDeg = angle;
    p.dots = true;
    p.dotDiameter = 0.8;
    p.quietZone = 4;
    RenderOptions o;
    o.blurSigma = blur;
    o.noiseSigma = noise;
    o.seed = seed;
    if (blur == 0) {
        p.quietZone = 3;
        o.darkLevel = 0;
        o.lightLevel = 255;
    }
    return render_symbol(p, o);
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> f;
    for (double percent : {345.0, 400.0}) {
        const std::string text = "DotCode 12345";
        const GreyImage raster = zintDotRaster(zintSymbol("DOTCODE", text, {}, 1));
        f.push_back({"enlarged " + std::to_string(static_cast<int>(percent)) + " %", text,
                     padImage(resizeTriangle(raster, percent), 10)});
    }
    for (double pitch : {3.1, 3.5, 3.9}) {
        const std::string text = "Pitch " + std::to_string(static_cast<int>(pitch * 10));
        f.push_back({"pitch " + std::to_string(pitch), text, dotPrint(text, pitch, 20, 0.5, 4, 7)});
    }
    f.push_back({"scale 3 turned 25", "Turned dots", dotPrint("Turned dots", 6, 25, 0, 0, 1)});
    GridShot between;
    between.module = 4.5;
    between.angle = 45;
    between.grey = true;
    between.seed = 76;
    GridShot small;
    small.module = 3;
    small.rough = true;
    small.seed = 25;
    for (const GridShot &s : {between, small}) {
        Fixture x;
        x.name = gridShotName(s);
        x.image = dotCodeGridShot(s, &x.text);
        f.push_back(x);
    }
    return f;
}

TEST(KxdecodeDotCode, EveryCodeOnReadsTheIssuePrints) {
    TempDir dir("kxdotcode");
    int k = 0;
    for (const Fixture &x : fixtures()) {
        SCOPED_TRACE(x.name);
        const std::string file = dir.file("dotcode" + std::to_string(k++) + ".png");
        std::string err;
        ASSERT_TRUE(image_save(file, x.image, err)) << err;
        int status = 0;
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, file + ": DotCode: " + x.text + "\n");
    }
}

} // namespace
