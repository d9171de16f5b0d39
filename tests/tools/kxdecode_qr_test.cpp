// kxdecode reads QR Code and Micro QR from PNG files written by zint itself,
// as a user runs it on a generated symbol, and Micro QR of one to two pixels
// a module with nothing but its own quiet zone.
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

// Micro QR M1 to M4 as zint writes them at one and at two pixels a module
// (zint's scales 0.5 and 1), with only their two-module quiet zone, and the
// same symbols rendered at 1.25, 1.5 and 1.75 px a module (resampled, no
// blur), read by kxdecode with every symbology enabled: the exact text, no
// other result.
TEST(KxdecodeQr, ReadsMicroQrOfOneToTwoPixelsAModule) {
    TempDir dir("kxmqr");
    int reads = 0, shots = 0;
    for (int version = 1; version <= 4; ++version) {
        const std::string data = version == 1 ? "12341" : "MQ " + std::to_string(version);
        const std::string vers = std::to_string(version);
        for (const char *module : {"1", "1.25", "1.5", "1.75", "2"}) {
            SCOPED_TRACE(std::string("M") + vers + " at " + module + " px");
            const std::string file = dir.file("mqr.png");
            const std::string m = module;
            const std::string make = m == "1" || m == "2"
                                         ? std::string("zint -b MICROQR --vers=") + vers +
                                               (m == "1" ? " --scale=0.5" : " --scale=1") +
                                               " --quietzones -o '" + file + "' -d '" + data + "'"
                                         : std::string(KXRENDER_PATH) +
                                               " -b MICROQR --zint=--vers=" + vers + " --module " +
                                               m + " --quiet 2 -o '" + file + "' -d '" + data +
                                               "' > /dev/null";
            int status = 0;
            runCommandOutput(make, &status);
            ASSERT_EQ(status, 0) << make;
            const std::string out =
                runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
            ++shots;
            const std::string expected = file + ": MicroQR: " + data + "\n";
            if (out == expected)
                ++reads;
            else if (!out.empty())
                ADD_FAILURE() << "misread: " << out;
            else
                std::printf("not read: M%s at %s px\n", vers.c_str(), module);
        }
    }
    std::printf("kxdecode, Micro QR at 1 to 2 px: %d of %d\n", reads, shots);
    // 20 of 20 when measured (16 before the window about finders of about
    // a pixel a module was searched once more doubled without smoothing,
    // when none at 1 px read).
    EXPECT_GE(reads, 19);
}

} // namespace
