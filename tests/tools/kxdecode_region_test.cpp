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

} // namespace
