// kxdecode reads Code 11, Matrix and Hong Kong 2 of 5, Plessey and Telepen
// from PNG files written by zint itself, and NEC 2 of 5 (which zint does
// not write) from a toolkit render, enabled by name as a user runs it: at 2,
// 2.5 and 3 pixels per module, upright and upside down.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "image_io.h"
#include "render.h"
#include "support/nec2of5.h"
#include "support/temp_dir.h"

namespace {

// Each test draws a symbol into a PNG file, then hands the file and an Expected to expectOneRead,
// which runs kxdecode with the given options and checks its JSON line. The zint test and the
// render test differ only in how the image is made. Both write every image to the same path, so
// each must be read before the next is drawn.
struct Expected {
    const char *options; // kxdecode's enable and settings
    const char *symbology, *aim, *text;
};

// Uses EXPECT throughout, so one wrong field hides no other and the caller's loops go on to the
// next image.
void expectOneRead(const std::string &file, const Expected &e) {
    int status = 0;
    // The options stand unquoted so that the shell splits them into separate arguments.
    const std::string out = runCommandOutput(
        std::string(KXDECODE_PATH) + " --json " + e.options + " '" + file + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(std::string("\"symbology\":\"") + e.symbology + "\""), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("\"aim\":\"") + e.aim + "\""), std::string::npos) << out;
    // The closing quote makes the match exact: a text of 1234565 does not pass for 123456.
    EXPECT_NE(out.find(std::string("\"text\":\"") + e.text + "\""), std::string::npos) << out;
    // One symbol, one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

TEST(KxdecodeIndustrial, ReadsZintPngFiles) {
    struct Case {
        const char *zint; // type and arguments
        const char *data;
        Expected expected;
    };
    // Check characters that zint adds can show in the text: Code 11 sums 123-45 with weights 1 to
    // 6 from the right to 71, modulo 11 is 5, and a second such sum of 101 gives 2, hence
    // 123-4552.
    const Case cases[] = {
        {"CODE11", "123-45", {"--enable Code11", "Code11", "]H0", "123-4552"}},
        {"C25STANDARD --vers=1",
         "123456",
         {"--enable Matrix2of5 --set 516=2", "Matrix2of5", "]X1", "123456"}},
        {"C25LOGIC", "1234", {"--enable HongKong2of5", "HongKong2of5", "]Xh", "1234"}},
        {"PLESSEY",
         "0123456789ABCDEF",
         {"--enable Plessey", "Plessey", "]P0", "0123456789ABCDEF90"}},
        {"TELEPEN", "?@", {"--enable Telepen --set 269=1", "Telepen", "]B0", "?@"}},
        {"TELEPEN_NUM", "12345X", {"--enable Telepen", "Telepen", "]B0", "12345X"}},
    };
    TempDir dir("kx_industrial");
    const std::string file = dir.file("symbol.png");
    // zint's scale 1 is 2 pixels per module.
    for (const Case &c : cases)
        for (const char *scale : {"1", "1.25", "1.5"})
            for (const char *rotate : {"0", "180"}) {
                SCOPED_TRACE(::testing::Message() << c.zint << " " << c.data << " scale " << scale
                                                  << " rotate " << rotate);
                int status = 0;
                runCommandOutput(std::string("zint -b ") + c.zint + " --scale=" + scale +
                                     " --rotate=" + rotate + " --quietzones -o '" + file +
                                     "' -d '" + c.data + "'",
                                 &status);
                // Stops the test here, as a failed zint run could leave the previous case's image
                // in the file to be read instead.
                ASSERT_EQ(status, 0) << "zint failed";
                expectOneRead(file, c.expected);
            }
}

TEST(KxdecodeIndustrial, ReadsNec2of5FromARender) {
    // The last 5 is the modulo 10 check digit of 123456: 3 * (6 + 4 + 2) + 5 + 3 + 1 = 45, and 5
    // more make 50. The expected text comes without it.
    const SymbolModules nec = nec2of5Symbol("1234565", 20);
    TempDir dir("kx_nec");
    const std::string file = dir.file("nec.png");
    for (double module : {2.0, 2.5, 3.0})
        for (double angle : {0.0, 180.0}) {
            SCOPED_TRACE(::testing::Message() << module << " px, " << angle << " deg");
            SymbolPlacement place;
            place.modules = &nec;
            place.moduleSize = module;
            place.angleDeg = angle;
            RenderOptions opts;
            opts.blurSigma = 0.5;
            const GreyImage img = render_symbol(place, opts);
            std::string err;
            ASSERT_TRUE(image_save_png(file, img, err)) << err;
            expectOneRead(file, {"--enable NEC2of5 --set 517=2", "NEC2of5", "]X3", "123456"});
        }
}

} // namespace
