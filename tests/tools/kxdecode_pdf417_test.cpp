// kxdecode reads PDF417 from PNG files written by zint itself, with and
// without a quiet zone, as a user runs it on a generated symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "command_support.h"
#include "image_io.h"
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

size_t lineCount(const std::string &out) {
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

// Each file is decoded afresh: a PDF417 with rows wiped out, which alone
// gives nothing, gave a second result after an intact copy of the same
// symbol (the reader keeps a failed decode's codewords for the next frame
// of a stream, but files are no stream). The damaged copy gives the same
// after the intact one as alone, in either order.
TEST(KxdecodePdf417, EachFileDecodedAfresh) {
    TempDir dir("kxpdf");
    const std::string intact = dir.file("intact.png"), damaged = dir.file("damaged.png");
    int status = 0;
    runCommandOutput("zint -b PDF417 --scale=2 --quietzones --secure=2 -o '" + intact +
                         "' -d 'Kept codewords must not cross files 0123456789'",
                     &status);
    ASSERT_EQ(status, 0) << "zint failed";
    GreyImage img;
    std::string err;
    ASSERT_TRUE(image_load(intact, img, err)) << err;
    for (int y = 30; y < 70 && y < img.height; ++y)
        std::fill_n(img.pixels.begin() + static_cast<std::ptrdiff_t>(y) * img.width, img.width,
                    uint8_t{255});
    ASSERT_TRUE(image_save_png(damaged, img, err)) << err;
    const std::string kx = std::string(KXDECODE_PATH) + " ";
    const std::string alone = runCommandOutput(kx + "'" + damaged + "'", &status);
    EXPECT_EQ(lineCount(alone), 0u) << alone;
    EXPECT_EQ(status, 1);
    const std::string both = runCommandOutput(kx + "'" + intact + "' '" + damaged + "'", &status);
    EXPECT_EQ(lineCount(both), 1u) << both;
    EXPECT_EQ(both.find("damaged.png"), std::string::npos) << both;
    EXPECT_EQ(status, 0);
    const std::string reversed =
        runCommandOutput(kx + "'" + damaged + "' '" + intact + "'", &status);
    EXPECT_EQ(lineCount(reversed), 1u) << reversed;
    EXPECT_NE(reversed.find("intact.png"), std::string::npos) << reversed;
}

} // namespace
