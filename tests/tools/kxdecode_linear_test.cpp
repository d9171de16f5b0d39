// kxdecode reads a rendered Code 128 end to end, as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "command_support.h"
#include "image_io.h"
#include "render.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeLinear, ReadsARotatedBlurredCode128) {
    SymbolPlacement place;
    place.moduleSize = 2;
    place.angleDeg = 30;
    RenderOptions opts;
    opts.blurSigma = 0.8;
    opts.noiseSigma = 5;
    opts.seed = 3;
    RenderedSymbol where;
    std::string err;
    ZintOptions z;
    z.linearHeight = 24;
    z.extraArgs = {"--quietzones"};
    const GreyImage img = render_zint("CODE128", "KX4270-Test 123", place, opts, &where, &err, z);
    ASSERT_GT(img.width, 0) << err;
    TempDir dir("kx_linear");
    const std::string file = dir.file("c128.png");
    ASSERT_TRUE(image_save_png(file, img, err)) << err;

    int status = 0;
    std::string out = runCommandOutput(std::string(KXDECODE_PATH) + " '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, file + ": Code128: KX4270-Test 123\n");
    out = runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("\"aim\":\"]C0\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"text\":\"KX4270-Test 123\""), std::string::npos) << out;
}

} // namespace

// zint's own images of linear symbols with their human-readable text, every
// symbology enabled: the symbol reads and nothing else, the strokes of its
// letters never as a Pharmacode (a Code 128 "Barcode sample" at zint's
// scale 3 gave a Pharmacode "7" from the three strokes of an "e").
TEST(KxdecodeLinear, ZintTextUnderTheBarsIsNoPharmacode) {
    const struct {
        const char *type, *data, *scale, *line;
    } cases[] = {
        {"CODE128", "Barcode sample", "3", "Code128: Barcode sample"},
        {"CODE39", "BARCODE SAMPLE", "2", "Code39: BARCODE SAMPLE"},
    };
    TempDir dir("kx_text");
    const std::string file = dir.file("text.png");
    for (const auto &c : cases) {
        int status = 0;
        runCommandOutput(std::string("zint -b ") + c.type + " -d '" + c.data +
                             "' --scale=" + c.scale + " -o '" + file + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
        EXPECT_EQ(out, file + ": " + c.line + "\n") << c.type << " at scale " << c.scale;
    }
}
