// kxdecode reads linear symbols that zint draws inside a box two modules
// from their bars (no quiet zone), as a user runs it on such a PNG file.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeRegion, ReadsBoxedZintPngFiles) {
    struct Case {
        const char *type, *data, *symbology, *text, *aim;
    };
    const Case cases[] = {
        {"CODE39", "ABC-1234", "Code39", "ABC-1234", "]A0"},
        {"CODE128", "KX4270 Region", "Code128", "KX4270 Region", "]C0"},
        {"C25INTER", "12345678", "I2of5", "12345678", "]I0"},
        {"EANX", "590123412345", "EAN-13", "5901234123457", "]E0"},
    };
    TempDir dir("kx_region");
    // zint's scale 1 is 2 pixels per module, 1.5 is 3 and 2 is 4.
    for (const char *scale : {"1", "1.5", "2"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.type << " scale " << scale);
            const std::string file = dir.file("boxed.png");
            int status = 0;
            runCommandOutput(std::string("zint -b ") + c.type + " --box --border=2 --whitesp=2" +
                                 " --vwhitesp=2 --scale=" + scale + " -o '" + file + "' -d '" +
                                 c.data + "'",
                             &status);
            ASSERT_EQ(status, 0) << "zint failed";
            const std::string out =
                runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find(std::string("\"symbology\":\"") + c.symbology + "\""),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find(std::string("\"text\":\"") + c.text + "\""), std::string::npos)
                << out;
            EXPECT_NE(out.find(std::string("\"aim\":\"") + c.aim + "\""), std::string::npos) << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        }
    }
}

// zint's Code 39 inside a box one module thick two modules from its bars
// (--box --border=1 --whitesp=2), 3 px a module, turned 20 degrees by
// ImageMagick.
TEST(KxdecodeRegion, ReadsATurnedCode39InsideAThinBox) {
    TempDir dir("kx_region_thin");
    const std::string plain = dir.file("boxed.png"), turned = dir.file("turned.png");
    int status = 0;
    runCommandOutput("zint -b CODE39 --box --border=1 --whitesp=2 --scale=1.5 -o '" + plain +
                         "' -d 'ABC-1234'",
                     &status);
    ASSERT_EQ(status, 0) << "zint failed";
    runCommandOutput("convert '" + plain + "' -colorspace Gray -background white -rotate 20 '" +
                         turned + "'",
                     &status);
    ASSERT_EQ(status, 0) << "convert failed";
    for (const std::string &file : {plain, turned}) {
        for (const char *options : {"", "--all "}) {
            const std::string out = runCommandOutput(
                std::string(KXDECODE_PATH) + " " + options + "'" + file + "'", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out, file + ": Code39: ABC-1234\n") << options;
        }
    }
}

} // namespace
