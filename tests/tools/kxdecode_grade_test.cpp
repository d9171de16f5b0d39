// kxdecode --grade prints the print-quality report of each symbol: linear
// symbols with 1d, QR Code with iso or dpm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.h"
#include "image_io.h"
#include "render.h"
#include "support/temp_dir.h"
#include "support/zint_symbol.h"

namespace {

TEST(KxdecodeGrade, PrintsTheLinearReportOfEachSymbol) {
    SymbolPlacement s;
    s.modules = &zintSymbol("CODE128", "GRADE 1D");
    s.moduleSize = 3;
    s.quietZone = 20;
    RenderOptions o; // bars 25, spaces 225: SC 72 %, every grade A
    const GreyImage img = render_symbol(s, o);
    TempDir dir("kx_grade");
    const std::string file = dir.file("code128.pgm");
    std::string err;
    ASSERT_TRUE(image_save_pgm(file, img, err)) << err;

    int status = 0;
    std::string out =
        runCommandOutput(std::string(KXDECODE_PATH) + " --grade 1d '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind(file + ": Code128: GRADE 1D\n  grade 4.0\n  scan 0: scan 4.0, decode 4.0, "
                               "Rmin% 11, Rmin 4.0, SC% 72, SC 4.0,",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("  scan 9: scan 4.0,"), std::string::npos) << out;

    out =
        runCommandOutput(std::string(KXDECODE_PATH) + " --grade=1d --json '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("\"grade\":{\"overall\":40,\"451\":[40,40,40,40,40,40,40,40,40,40]"),
              std::string::npos)
        << out;

    for (const char *bad : {"2d", "isodpm", ""}) {
        runCommandOutput(std::string(KXDECODE_PATH) + " --grade " + bad + " '" + file + "'",
                         &status);
        EXPECT_EQ(status, 2) << bad;
    }
}

// A QR Code (PGM) and a Data Matrix (PNG) at 0/255 and 10 px a module:
// grade A throughout, the report in text and JSON.
TEST(KxdecodeGrade, PrintsTheTwoDReportOfQrCodeAndDataMatrix) {
    struct Case {
        const char *type;
        const char *name;
        std::vector<std::string> zint;
        const char *file;
    };
    const Case cases[] = {
        {"QRCODE", "QRCode", {"--vers=2", "--secure=2"}, "qr.pgm"},
        {"DATAMATRIX", "DataMatrix", {"--vers=6"}, "dm.png"},
    };
    TempDir dir("kx_grade2d");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolPlacement s;
        s.modules = &zintSymbol(c.type, "GRADE 2D", c.zint);
        s.moduleSize = 10;
        s.quietZone = 6;
        RenderOptions o;
        o.darkLevel = 0;
        o.lightLevel = 255;
        const GreyImage img = render_symbol(s, o);
        const std::string file = dir.file(c.file);
        std::string err;
        ASSERT_TRUE(image_save(file, img, err)) << err;

        int status = 0;
        std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --grade iso '" + file + "'", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.rfind(file + ": " + c.name +
                                ": GRADE 2D\n  grade A: overall 4, decode 4, contrast% 100, "
                                "contrast 4, modulation 4, reflectance margin 4, ",
                            0),
                  0u)
            << out;
        EXPECT_NE(out.find("aperture% 80, module 10.0x10.0 px\n"), std::string::npos) << out;

        out = runCommandOutput(std::string(KXDECODE_PATH) + " --grade dpm --json '" + file + "'",
                               &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find("\"grade\":{\"470\":4,\"471\":4,\"473\":100,\"472\":4,\"474\":4,"
                           "\"475\":-1,"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\"484\":6553700}"), std::string::npos) << out;
    }
}

// A Micro QR PNG from zint with only its own two-module quiet zone: the
// grading's outline search stops inside it (beyond the image the grid
// image reads dark) and the symbol grades A.
TEST(KxdecodeGrade, GradesAMicroQrPngWithItsOwnQuietZone) {
    TempDir dir("kx_grade_micro");
    const std::string file = dir.file("micro.png");
    int status = 0;
    runCommandOutput("zint -b MICROQR --vers=2 --scale=5 --quietzones -o '" + file + "' -d 12345",
                     &status);
    ASSERT_EQ(status, 0) << "zint failed";
    const std::string out = runCommandOutput(
        std::string(KXDECODE_PATH) + " --enable MicroQR --grade iso '" + file + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        out.rfind(file + ": MicroQR: 12345\n  grade A: overall 4, decode 4, contrast% 100, ", 0),
        0u)
        << out;
}

} // namespace
