// kxdecode options beyond the enables: symbols cropped to the edge of their
// image (zint writes linear symbols without a quiet zone unless asked) are
// decoded again inside a light margin, with corners that still refer to the
// file's own pixels; decoder properties and formatting configuration strings
// set from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "command_support.h"
#include "image.h"
#include "image_io.h"
#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/temp_dir.h"

namespace {

// Images larger than 320 pixels a side get the margin only where the band
// along their edge shows a symbol cut by it: the bars of a linear symbol
// along the side (Code 128, 378 x 100), QR Code finders in the corners
// (336 x 336); smaller ones whenever something dark lies near the edge.
TEST(KxdecodeMargin, ReadsSymbolsCroppedToTheImageEdge) {
    struct Case {
        const char *type, *options, *data, *symbology, *text;
        int width, height; // the image zint writes
        bool onlyInMargin; // not read without the margin
    };
    const Case cases[] = {
        {"CODE128", "--notext", "Tight crop 128", "Code128", "Tight crop 128", 378, 100, true},
        {"CODE39", "--notext", "TIGHT39", "Code39", "TIGHT39", 232, 100, true},
        {"QRCODE", "--scale=2", "Tight QR", "QRCode", "Tight QR", 84, 84, false},
        {"QRCODE", "--scale=8", "Tight QR", "QRCode", "Tight QR", 336, 336, true},
    };
    TempDir dir("kxmargin");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        const std::string file = dir.file("tight.png");
        int status = 0;
        runCommandOutput(std::string("zint -b ") + c.type + " " + c.options + " -o '" + file +
                             "' -d '" + c.data + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("\"symbology\":\"") + c.symbology + "\""), std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.text + "\""), std::string::npos) << out;
        int corners[8];
        ASSERT_TRUE(cornersOf(out, corners)) << out;
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(corners[2 * k], -2);
            EXPECT_LE(corners[2 * k], c.width + 2);
            EXPECT_GE(corners[2 * k + 1], -2);
            EXPECT_LE(corners[2 * k + 1], c.height + 2);
        }
        // Without the margin the cropped symbols are not found.
        if (c.onlyInMargin) {
            out = runCommandOutput(std::string(KXDECODE_PATH) + " --no-margin '" + file + "'",
                                   &status);
            EXPECT_EQ(status, 1) << out;
        }
    }
}

// Cluttered scenes without a symbol, 640 x 480: print and grain reach the
// image's edge but show no symbol cut by it, and
// the first pass meets few bar regions of small modules among its many
// candidates: neither the margin nor the grey-level retry runs (nor is
// anything read), even without a budget.
TEST(KxdecodeMargin, ScenesGiveTheMarginAndLowResolutionRetriesNoReason) {
    TempDir dir("kxscenes");
    const std::string file = dir.file("scene.png");
    for (const char *kind : {"text", "wood"}) {
        SCOPED_TRACE(kind);
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " --scene " + kind +
                             " --size 640x480 --seed 3 -o '" + file + "' >/dev/null",
                         &status);
        ASSERT_EQ(status, 0);
        const std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + " --all --no-dpm -v --retry-budget 0 '" + file + "' 2>&1",
            &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(" ms, margin not run, zoom not run, low resolution not run, "),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(": edge band "), std::string::npos) << out;
    }
}

// zint writes Aztec, Grid Matrix and DotCode with little or no quiet zone;
// negated, the light symbol is cropped on its own dark ground. With its
// polarity property admitting light on dark (0 either, -1 light only) it
// reads, through KXD_Decode alone (the library frames such an image in its
// own dark level) and through kxdecode; dark only (1) reads nothing, never
// a wrong text.
TEST(KxdecodeMargin, NegatedSymbolsCroppedToTheImageEdge) {
    struct Case {
        const char *type, *symbology;
        int property;
        int enable;
    };
    const Case cases[] = {{"AZTEC", "Aztec", 211, decoderParam_AZTCenable},
                          {"GRIDMATRIX", "GridMatrix", 214, decoderParam_GDMXenable},
                          {"DOTCODE", "DotCode", 215, decoderParam_DTCOenable}};
    const std::string text = "Negated 42";
    TempDir dir("kxnegated");
    const std::string written = dir.file("zint.png"), file = dir.file("negated.png");
    for (const Case &c : cases) {
        for (int scale : {2, 3, 4, 5}) {
            SCOPED_TRACE(std::string(c.type) + " scale " + std::to_string(scale));
            int status = 0;
            runCommandOutput(std::string("zint -b ") + c.type + " --scale=" +
                                 std::to_string(scale) + " -o '" + written + "' -d '" + text + "'",
                             &status);
            ASSERT_EQ(status, 0) << "zint failed";
            GreyImage img;
            std::string err;
            ASSERT_TRUE(image_load(written, img, err)) << err;
            for (uint8_t &p : img.pixels)
                p = static_cast<uint8_t>(255 - p);
            ASSERT_TRUE(image_save(file, img, err)) << err;
            for (int polarity : {0, -1, 1}) {
                TestDecoder dec({{c.enable, 1}, {c.property, polarity}});
                dec.decode(img);
                if (polarity == 1) {
                    EXPECT_TRUE(dec.results.empty()) << "KXD_Decode";
                } else {
                    ASSERT_EQ(dec.results.size(), 1u) << "KXD_Decode, polarity " << polarity;
                    EXPECT_EQ(dec.results[0].text, text) << "KXD_Decode";
                    // The corners lie on the file's own pixels.
                    for (const auto &corner : dec.results[0].corners) {
                        EXPECT_GE(corner[0], -3);
                        EXPECT_LE(corner[0], img.width + 3);
                        EXPECT_GE(corner[1], -3);
                        EXPECT_LE(corner[1], img.height + 3);
                    }
                    EXPECT_EQ(dec.results[0].flags & 2, 2) << "light-on-dark flag";
                }
                const std::string out = runCommandOutput(
                    std::string(KXDECODE_PATH) + " --all --set " + std::to_string(c.property) +
                        "=" + std::to_string(polarity) + " '" + file + "'",
                    &status);
                if (polarity == 1) {
                    EXPECT_EQ(out, "") << polarity;
                    continue;
                }
                EXPECT_EQ(status, 0) << polarity;
                EXPECT_EQ(out, file + ": " + c.symbology + ": " + text + "\n") << polarity;
            }
        }
    }
}

// zint writes Han Xin without a quiet zone: its corner finders fill the
// image's corners. Dark on light (polarity property 213 at 0 or 1) such
// prints read through KXD_Decode alone (the library frames such an image in
// its own light level) and through kxdecode --all: zint's raster at scales
// 2 to 5, scale 1 enlarged with a triangle filter, and version 10 at 3 px a
// module. Light only (-1) reads nothing, never a wrong text.
TEST(KxdecodeMargin, HanXinWrittenWithoutQuietZone) {
    struct Case {
        const char *options; // zint's
        double percent;      // enlargement with the triangle filter (0: none)
    };
    const Case cases[] = {
        {"--scale=2", 0},   {"--scale=3", 0},   {"--scale=4", 0},   {"--scale=5", 0},
        {"--scale=1", 250}, {"--scale=1", 345}, {"--scale=1", 500}, {"--vers=10 --scale=1.5", 0}};
    const std::string text = "Han Xin 1234567890";
    TempDir dir("kxhanxin");
    const std::string written = dir.file("zint.png"), file = dir.file("print.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + " at " + std::to_string(c.percent) + " %");
        int status = 0;
        runCommandOutput(std::string("zint -b HANXIN ") + c.options + " -o '" + written + "' -d '" +
                             text + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        GreyImage img;
        std::string err;
        ASSERT_TRUE(image_load(written, img, err)) << err;
        if (c.percent > 0)
            img = resizeTriangle(img, c.percent);
        ASSERT_TRUE(image_save(file, img, err)) << err;
        for (int polarity : {0, 1, -1}) {
            TestDecoder dec({{decoderParam_HAXNenable, 1}, {213, polarity}});
            dec.decode(img);
            if (polarity == -1) {
                EXPECT_TRUE(dec.results.empty()) << "KXD_Decode, light only";
                continue;
            }
            ASSERT_EQ(dec.results.size(), 1u) << "KXD_Decode, polarity " << polarity;
            EXPECT_EQ(dec.results[0].text, text) << "KXD_Decode";
            // The corners lie on the file's own pixels.
            for (const auto &corner : dec.results[0].corners) {
                EXPECT_GE(corner[0], -3);
                EXPECT_LE(corner[0], img.width + 3);
                EXPECT_GE(corner[1], -3);
                EXPECT_LE(corner[1], img.height + 3);
            }
        }
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, file + ": HanXinCode: " + text + "\n");
    }
}

// Small symbols alone in their image, with only their own quiet zone (QR
// Code four modules, Micro QR two) at 1.25 to 2.5 px a module: read inside
// a margin and, where the modules are too small for the finders, on the
// library's up-sampled window.
TEST(KxdecodeZoom, SmallSymbolsAloneInTheirImage) {
    struct Case {
        const char *type;
        int version;
        double module;
        const char *data, *symbology;
    };
    const Case cases[] = {
        {"QRCODE", 1, 1.5, "QR tiny 1", "QRCode"}, {"QRCODE", 1, 2.5, "QR tiny 1", "QRCode"},
        {"QRCODE", 2, 1.5, "QR tiny 2", "QRCode"}, {"QRCODE", 2, 2.5, "QR tiny 2", "QRCode"},
        {"MICROQR", 1, 1.25, "12345", "MicroQR"},  {"MICROQR", 2, 1.5, "MQ 2", "MicroQR"},
        {"MICROQR", 3, 1.5, "MQ 3", "MicroQR"},    {"MICROQR", 4, 1.5, "MQ 4", "MicroQR"},
        {"MICROQR", 4, 1.75, "MQ 4", "MicroQR"},   {"MICROQR", 3, 2, "MQ 3", "MicroQR"},
    };
    TempDir dir("kxzoom");
    const std::string file = dir.file("tiny.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.version) + " at " +
                     std::to_string(c.module));
        const int quiet = std::string(c.type) == "MICROQR" ? 2 : 4;
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " -b " + c.type +
                             " --zint=--vers=" + std::to_string(c.version) + " --module " +
                             std::to_string(c.module) + " --quiet " + std::to_string(quiet) +
                             " -d '" + c.data + "' -o '" + file + "' >/dev/null",
                         &status);
        ASSERT_EQ(status, 0);
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, file + ": " + c.symbology + ": " + c.data + "\n");
    }
}

// Han Xin as zint writes it at its smallest scale (2 px a module, no quiet
// zone), MaxiCode at 2.5 px a module, turned, and Micro QR M1 at 1.5 px a
// module in a 120 x 120 frame: the library reads them on
// its own enlarged window about their small finders, before any retry of
// kxdecode.
TEST(KxdecodeZoom, SmallFindersReadOnTheFirstTry) {
    struct Case {
        const char *type, *args, *data, *symbology;
    };
    const Case cases[] = {
        {"HANXIN", "--module 2 --quiet 0 --zint=--vers=1", "Han Xin small", "HanXinCode"},
        {"HANXIN", "--module 2 --quiet 0 --zint=--vers=3", "KX4270 Han Xin at two pixels",
         "HanXinCode"},
        {"MAXICODE", "--module 2.5 --quiet 4 --angle 30 --zint=--mode=4", "KX4270 MAXI 2.5 PX",
         "MaxiCode"},
        // No sweep line crosses the finder's centre block: the lines beside
        // the narrow runs they cross find it.
        {"MICROQR", "--module 1.5 --quiet 2 --size 120x120 --zint=--vers=1", "12341", "MicroQR"},
    };
    TempDir dir("kxsmallfinders");
    const std::string file = dir.file("small.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.args);
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " -b " + c.type + " " + c.args + " -d '" +
                             c.data + "' -o '" + file + "' >/dev/null",
                         &status);
        ASSERT_EQ(status, 0);
        const std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + " --all --no-margin -v '" + file + "' 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find(file + ": " + c.symbology + ": " + c.data + "\n"), std::string::npos)
            << out;
        // Read by the first decode: no retry ran.
        EXPECT_NE(out.find("margin not run, zoom not run"), std::string::npos) << out;
        EXPECT_EQ(out.find("nothing decoded"), std::string::npos) << out;
    }
}

TEST(KxdecodeSet, PropertiesFromTheCommandLine) {
    TempDir dir("kxset");
    const std::string file = dir.file("inverted.png");
    int status = 0;
    runCommandOutput(std::string(KXRENDER_PATH) +
                         " -b QRCODE -d 'KX light on dark' --module 3 --invert -o '" + file + "'",
                     &status);
    ASSERT_EQ(status, 0);
    // Light-on-dark QR Code is searched only when its polarity property asks.
    std::string out = runCommandOutput(std::string(KXDECODE_PATH) + " '" + file + "'", &status);
    EXPECT_EQ(status, 1) << out;
    out = runCommandOutput(std::string(KXDECODE_PATH) + " --set 210=0 '" + file + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("KX light on dark"), std::string::npos) << out;
    // Malformed settings, the image's own properties, the buffer pointer
    // and a property the library refuses: usage errors, nothing decoded.
    for (const char *bad : {"50=1", "505=1", "0=1", "110", "110=", "110=x", "x=1", "=1",
                            "110=99999999999", "400=1"}) {
        SCOPED_TRACE(bad);
        out = runCommandOutput(std::string(KXDECODE_PATH) + " --set '" + bad + "' '" + file +
                                   "' 2>/dev/null",
                               &status);
        EXPECT_EQ(status, 2) << out;
        EXPECT_EQ(out, "");
    }
}

TEST(KxdecodeConfig, FormattingStagesFromTheCommandLine) {
    TempDir dir("kxconfig");
    const std::string gs1 = dir.file("gs1.png");
    const std::string hibcc = dir.file("hibcc.png");
    int status = 0;
    runCommandOutput(std::string(KXRENDER_PATH) +
                         " -b GS1_128 -d '[01]00012345678905[17]251231[10]LOT1' --module 3 -o '" +
                         gs1 + "'",
                     &status);
    ASSERT_EQ(status, 0);
    runCommandOutput(std::string(KXRENDER_PATH) +
                         " -b CODE128 -d '+A123BJC5D6E71H' --module 3 -o '" + hibcc + "'",
                     &status);
    ASSERT_EQ(status, 0);
    const std::string kx = std::string(KXDECODE_PATH);
    std::string out = runCommandOutput(
        kx + " --config '807=000000000000^3#||' --set 800=0x400 '" + gs1 + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, gs1 + ": Code128: (DI:GTIN)00012345678905|(PI:EXP)2025-12-31|(PI:LOT)LOT1 "
                         "[status 100, stage 1]\n");
    out = runCommandOutput(kx + " --json --config=807=000000000000^4 --set 811=6 '" + gs1 + "'",
                           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"delivered\":\"00012345678905\",\"status\":100,\"stage\":1}"),
              std::string::npos)
        << out;
    // A wrong HIBCC check character fails whatever the mode.
    out = runCommandOutput(kx + " --config '807=000000000000^2^B' --set 800=0x400 '" + hibcc + "'",
                           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[status 238, stage 0]"), std::string::npos) << out;
    // Only the configuration strings can be set this way.
    for (const char *bad : {"810=x", "811=x", "802=x", "813=x", "807", "x=1", "=1"}) {
        SCOPED_TRACE(bad);
        out = runCommandOutput(kx + " --config '" + bad + "' '" + gs1 + "' 2>/dev/null", &status);
        EXPECT_EQ(status, 2) << out;
        EXPECT_EQ(out, "");
    }
}

} // namespace
