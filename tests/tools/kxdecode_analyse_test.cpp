// kxdecode --analyse prints the image analyses of each file.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "image_io.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeAnalyse, PrintsEveryAnalysisOfEachImage) {
    GreyImage grey;
    grey.width = 640;
    grey.height = 480;
    // A single flat grey gives one fixed output line that can be compared whole.
    grey.pixels.assign(640 * 480, 128);
    TempDir dir("kx_analyse");
    const std::string file = dir.file("grey.png");
    std::string err;
    ASSERT_TRUE(image_save_png(file, grey, err)) << err;

    int status = 0;
    std::string out =
        runCommandOutput(std::string(KXDECODE_PATH) + " --analyse '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, file + ": 21=128 22=128 407=0 499=0x00000000 24=0 25=0 26=0 27=0 28=100 29=100 "
                          "39=12 48=0x005a0001\n");
    out = runCommandOutput(
        std::string(KXDECODE_PATH) + " --analyse --json '" + file + "' missing.png", &status);
    // The second file does not exist: that sets the exit status, yet the first file's results are
    // still printed.
    EXPECT_EQ(status, 2);
    // JSON gives value 48 in decimal: 0x005a0001 is 90 * 65536 + 1 = 5898241.
    EXPECT_NE(out.find("\"48\":5898241"), std::string::npos) << out;
    EXPECT_NE(out.find("\"39\":12"), std::string::npos) << out;
}

} // namespace
