// kxdecode reads PDF417 from PNG files written by zint itself, with and
// without a quiet zone, as a user runs it on a generated symbol.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodePdf417, ReadsZintPngFiles) {
    struct Case {
        const char *args, *data;
    };
    // zint's scale 1 is 2 pixels per module, 2 is 4 pixels.
    const Case cases[] = {
        {"--scale=1 --quietzones", "KX4270 zint PNG"},
        {"--scale=2 --quietzones --cols=6 --secure=5", "KX4270 PDF417, six columns, level 5"},
        {"--scale=1", "Without a quiet zone"},
    };
    TempDir dir("kxpdf");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        const std::string file = dir.file("pdf.png");
        int status = 0;
        runCommandOutput(std::string("zint -b PDF417 ") + c.args + " -o '" + file + "' -d '" +
                             c.data + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("\"symbology\":\"PDF417\""), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.data + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"aim\":\"]L0\""), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

} // namespace
