// kxdecode reads QR Code and Micro QR from PNG files written by zint itself,
// as a user runs it on a generated symbol.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeQr, ReadsZintPngFiles) {
    struct Case {
        const char *type, *version, *scale, *data, *symbology, *enable;
    };
    // zint's scale 1.5 is 3 pixels per module, 3 is 6 pixels.
    const Case cases[] = {
        {"QRCODE", "1", "1.5", "KX1", "QRCode", ""},
        {"QRCODE", "7", "1.5", "KX4270 zint PNG v7", "QRCode", ""},
        {"QRCODE", "25", "1.5", "KX4270 version 25", "QRCode", ""},
        {"QRCODE", "40", "1.5", "KX4270 version 40 from a zint PNG", "QRCode", ""},
        {"MICROQR", "3", "3", "KX42", "MicroQR", " --enable MicroQR"},
    };
    TempDir dir("kxqr");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        const std::string file = dir.file("qr.png");
        int status = 0;
        runCommandOutput(std::string("zint -b ") + c.type + " --vers=" + c.version + " --scale=" +
                             c.scale + " --quietzones -o '" + file + "' -d '" + c.data + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        const std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + c.enable + " --json '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("\"symbology\":\"") + c.symbology + "\""), std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.data + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"aim\":\"]Q1\""), std::string::npos) << out;
        // One symbol, one line.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

} // namespace
