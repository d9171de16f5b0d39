// kxdecode reads rendered UPC/EAN symbols from image files, as a user runs
// it: the text with its check digit and the standard AIM identifier.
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

// Renders four UPC/EAN symbols in memory, saves each as a PNG and runs kxdecode on that file, so a
// failure can come from the renderer, the PNG writer or the decoder. The passes share one file
// name, each overwriting the last symbol. The JSON output is matched by substrings, and the final
// newline check holds it to a single line.
TEST(KxdecodeUpcEan, ReadsEachTypeFromAFile) {
    struct Case {
        const char *type, *data;
        double angle;
        const char *text, *aim;
    };
    // UPCA goes in without its check digit: 3*(0+2+4+6+8+0) + (1+3+5+7+9) = 85, so 5 completes it
    // to 90. The seven digits given to EANX become an EAN-8, hence "]E4".
    const Case cases[] = {
        {"EANX", "5901234123457", 0, "5901234123457", "]E0"},
        {"UPCA", "01234567890", 20, "012345678905", "]E0"},
        {"UPCE", "0123456", 180, "01234565", "]E0"},
        {"EANX", "9638507", 0, "96385074", "]E4"},
    };
    TempDir dir("kx_upcean");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        SymbolPlacement place;
        place.moduleSize = 2.5;
        place.angleDeg = c.angle;
        RenderOptions opts;
        opts.blurSigma = 0.7;
        std::string err;
        ZintOptions z;
        z.linearHeight = 30;
        const GreyImage img = render_zint(c.type, c.data, place, opts, nullptr, &err, z);
        ASSERT_GT(img.width, 0) << err;
        const std::string file = dir.file("upcean.png");
        ASSERT_TRUE(image_save_png(file, img, err)) << err;
        int status = 0;
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find(std::string("\"aim\":\"") + c.aim + "\""), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.text + "\""), std::string::npos) << out;
        // One symbol, one line.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

} // namespace
