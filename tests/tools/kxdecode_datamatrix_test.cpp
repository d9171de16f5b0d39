// kxdecode reads Data Matrix from PNG files written by zint itself, and
// direct part marks (dots on light and dark ground, etching, ink-jet dots)
// rendered by kxrender without being told the mark type: its last retry
// runs the filtered passes of a mark-type schedule. A large symbol wrapped
// round a narrow cylinder and tilted (64, 96, 120 and 144 modules, 3-5 pixels
// a module) reads with the high-density option.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeDataMatrix, ReadsZintPngFiles) {
    struct Case {
        const char *args, *data;
    };
    // zint's scale 2 is 4 pixels per module.
    const Case cases[] = {
        {"--square --vers=1", "12345"},
        {"--square --vers=8", "KX4270 Data Matrix 24"},
        {"--square --vers=20", "KX4270 a ninety-six by ninety-six Data Matrix from zint"},
        {"--vers=28", "RECT 12x36"},
    };
    TempDir dir("kxdm");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        const std::string file = dir.file("dm.png");
        int status = 0;
        runCommandOutput(std::string("zint -b DATAMATRIX ") + c.args + " --scale=2 -o '" + file +
                             "' -d '" + c.data + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("\"symbology\":\"DataMatrix\""), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.data + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"aim\":\"]d1\""), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        std::remove(file.c_str());
    }
}

TEST(KxdecodeDataMatrix, DirectPartMarksReadWithoutAMarkType) {
    struct Case {
        const char *render;
    };
    const Case cases[] = {
        {"--module 6 --angle 20 --dots --dot-size 0.8 --jitter 0.1 --texture 20"},
        {"--module 7 --angle 110 --dots --dot-size 0.9 --jitter 0.1 --texture 20 --invert"},
        {"--module 6 --angle 200 --contrast 0.3 --blur 1.5"},
        {"--module 6 --angle 250 --dots --dot-size 0.8 --jitter 0.05 --blur 0.8"},
        // In frames larger than a crop, under uneven light and noise, whose
        // dots lie together as a symbol's among the noise's.
        {"--module 6 --angle 195 --dots --dot-size 0.7 --noise 8 --illumination 0.3 --size "
         "640x480 --seed 15"},
        {"--module 8 --angle 40 --dots --dot-size 0.7 --noise 8 --illumination 0.3 --size "
         "480x480 --seed 40"},
        {"--module 5 --angle 225 --dots --dot-size 0.7 --noise 8 --illumination 0.3 --size "
         "800x600"},
        {"--module 8 --angle 309 --dots --dot-size 0.9 --jitter 0.1 --texture 20 --invert "
         "--size 800x600"},
    };
    TempDir dir("kxdpm");
    const std::string data = "DPM 4270 DOTS";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.render);
        const std::string file = dir.file("mark.png");
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " -b DATAMATRIX --zint=--square -d '" + data +
                             "' " + c.render + " -o '" + file + "'",
                         &status);
        ASSERT_EQ(status, 0) << "kxrender failed";
        // No retry budget: the reads must not depend on how busy the
        // machine is (the budget is measured in wall-clock time).
        std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + " --retry-budget 0 '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(data), std::string::npos) << out;
        // Without the retry the mark passes are not run; whatever the
        // plain search reads is the text.
        out = runCommandOutput(std::string(KXDECODE_PATH) + " -v --no-dpm '" + file + "' 2>&1",
                               &status);
        EXPECT_NE(out.find("mark passes not run"), std::string::npos) << out;
        if (status == 0) {
            EXPECT_NE(out.find(data), std::string::npos) << out;
        }
        std::remove(file.c_str());
    }
    // The mark passes run only when the first pass gives them a reason (or
    // on a small image): on a blank image larger than the zoom's it met no
    // marks of dot size and nothing that came close, so they are not run
    // even without a budget; on a grid of small dark dots (no symbol) they
    // are, unless --no-dpm is given.
    const std::string blank = dir.file("blank.pgm");
    {
        std::ofstream f(blank, std::ios::binary);
        f << "P5\n400 400\n255\n" << std::string(400 * 400, '\xc8');
    }
    const std::string dots = dir.file("dots.pgm");
    {
        std::string px(96 * 96, '\xc8');
        for (int y = 8; y < 88; y += 8)
            for (int x = 8; x < 88; x += 8)
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        px[static_cast<size_t>(y + dy) * 96 + x + dx] = '\x28';
        std::ofstream f(dots, std::ios::binary);
        f << "P5\n96 96\n255\n" << px;
    }
    int status = 0;
    std::string out = runCommandOutput(std::string(KXDECODE_PATH) +
                                           " -v --no-margin --retry-budget 0 '" + blank + "' 2>&1",
                                       &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(" ms, margin not run, "), std::string::npos) << out;
    EXPECT_NE(out.find("mark passes not run"), std::string::npos) << out;
    out = runCommandOutput(std::string(KXDECODE_PATH) + " -v --no-margin --retry-budget 0 '" +
                               dots + "' 2>&1",
                           &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(", mark passes "), std::string::npos) << out;
    EXPECT_EQ(out.find("mark passes not run"), std::string::npos) << out;
    out = runCommandOutput(std::string(KXDECODE_PATH) +
                               " -v --no-margin --no-dpm --retry-budget 0 '" + dots + "' 2>&1",
                           &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("mark passes not run"), std::string::npos) << out;
}

// Scenes without a symbol whose marks do not lie as a symbol's dots do: a
// display of light dots and a halftone picture fill the frame with dots,
// text spreads its dots over lines, turned fabric and wood over many small
// blobs; straight fabric makes MaxiCode near misses, not Data Matrix or QR
// Code ones. None gives the mark passes a reason, even without a budget.
TEST(KxdecodeDataMatrix, ScenesOfDotsGiveTheMarkPassesNoReason) {
    const char *const scenes[] = {
        "--scene dots --size 480x480 --scene-angle 20",
        "--scene halftone --size 640x480",
        "--scene text --size 640x480",
        "--scene fabric --size 640x480 --scene-angle 20 --seed 14",
        "--scene fabric --size 640x480 --seed 2",
        "--scene wood --size 640x480 --scene-angle 20 --seed 12",
    };
    TempDir dir("kxscene");
    for (const char *scene : scenes) {
        SCOPED_TRACE(scene);
        const std::string file = dir.file("scene.png");
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " " + scene + " -o '" + file + "'", &status);
        ASSERT_EQ(status, 0) << "kxrender failed";
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) +
                                 " --all -v --no-margin --retry-budget 0 '" + file + "' 2>&1",
                             &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("mark passes not run"), std::string::npos) << out;
        std::remove(file.c_str());
    }
}

TEST(KxdecodeDataMatrix, WarpedLargeSymbolReadsOnlyWithTheHighDensityOption) {
    struct Case {
        const char *version; // zint's size number
        int modules;
        int moduleSize;
        double cylinder; // radius in symbol widths
        int angle, tilt;
        bool framed = false; // in a 1280 x 960 frame with 5 % barrel distortion
    };
    const Case cases[] = {
        {"--vers=24", 144, 4, 0.6, 43, 30},        {"--vers=24", 144, 4, 0.7, 48, 25},
        {"--vers=16", 64, 4, 0.6, 315, 45},        {"--vers=16", 64, 5, 0.5, 225, 45},
        {"--vers=20", 96, 5, 0.6, 225, 40},        {"--vers=22", 120, 5, 0.7, 48, 35},
        {"--vers=20", 96, 3, 0.8, 315, 40},        {"--vers=24", 144, 3, 0.6, 225, 35},
        {"--vers=20", 96, 4, 0.7, 315, 40, true},  {"--vers=22", 120, 4, 0.6, 225, 40, true},
        {"--vers=24", 144, 5, 0.6, 260, 35, true}, {"--vers=16", 64, 3, 0.7, 300, 45},
    };
    TempDir dir("kxwarp");
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.modules << " at " << c.moduleSize << " px, cylinder " << c.cylinder
                     << " angle " << c.angle << " tilt " << c.tilt);
        std::string data;
        for (int i = 0; i < 2 * c.modules; ++i)
            data += static_cast<char>('0' + (i * 7 + 3) % 10);
        const std::string file = dir.file("warped.png");
        int status = 0;
        const std::string rendered = runCommandOutput(
            std::string(KXRENDER_PATH) + " -b DATAMATRIX --zint=" + c.version + " -d " + data +
                " --module " + std::to_string(c.moduleSize) + " --angle " +
                std::to_string(c.angle) + " --cylinder " +
                std::to_string(c.modules * c.moduleSize * c.cylinder) + " --tilt " +
                std::to_string(c.tilt) + ",0" + (c.framed ? " --barrel 0.05 --size 1280x960" : "") +
                " -o '" + file + "'",
            &status);
        ASSERT_EQ(status, 0) << rendered;
        double truth[8];
        const size_t at = rendered.find("corners ");
        ASSERT_NE(at, std::string::npos) << rendered;
        ASSERT_EQ(std::sscanf(rendered.c_str() + at, "corners %lf,%lf %lf,%lf %lf,%lf %lf,%lf",
                              &truth[0], &truth[1], &truth[2], &truth[3], &truth[4], &truth[5],
                              &truth[6], &truth[7]),
                  8)
            << rendered;
        std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + " --json --set 683=1 '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("\"text\":\"" + data + "\""), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // one result
        int corners[8];
        ASSERT_TRUE(cornersOf(out, corners)) << out;
        // Whole pixels in the output: within 1.5 px of the true corners
        // but for the rounding down.
        for (int k = 0; k < 8; ++k)
            EXPECT_LT(std::fabs(corners[k] - truth[k]), 2.5) << out;
        // Without the option (the second locator is not asked, as the
        // library's own tests count): the text or nothing.
        out = runCommandOutput(std::string(KXDECODE_PATH) + " '" + file + "'", &status);
        if (status == 0) {
            EXPECT_NE(out.find(data), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        std::remove(file.c_str());
    }
}

// With every symbology on, the readers of bars must leave a Data Matrix's
// edges alone: the evenly alternating timing side of this warped 120 (tilted
// about the other axis, in a barrel-distorted frame) was read as the BC412
// "KKKKKKKKKKKKKK0", and the symbol itself was not delivered. Without the
// high-density option the Data Matrix alone or nothing; with it, the Data
// Matrix alone.
TEST(KxdecodeDataMatrix, TimingEdgeIsNoLinearSymbol) {
    // The shot's data: 240 pseudo-random digits from seed 2021.
    std::string data;
    uint32_t v = 2021u * 2654435761u + 12345u;
    for (int i = 0; i < 240; ++i) {
        v = v * 1103515245u + 12345u;
        data += static_cast<char>('0' + (v >> 16) % 10);
    }
    TempDir dir("kxedge");
    const std::string file = dir.file("edge.png");
    int status = 0;
    const std::string rendered =
        runCommandOutput(std::string(KXRENDER_PATH) + " -b DATAMATRIX --zint=--vers=22 -d " + data +
                             " --module 5 --angle 225 --tilt 0,40 --cylinder 360 --barrel 0.05 "
                             "--size 1280x960 -o '" +
                             file + "'",
                         &status);
    ASSERT_EQ(status, 0) << rendered;
    std::string out =
        runCommandOutput(std::string(KXDECODE_PATH) + " --all --json '" + file + "'", &status);
    // Without the option: the Data Matrix alone or nothing.
    if (status == 0) {
        EXPECT_NE(out.find("\"text\":\"" + data + "\""), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    } else {
        EXPECT_EQ(out, "");
    }
    out = runCommandOutput(std::string(KXDECODE_PATH) + " --all --json --set 683=1 '" + file + "'",
                           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"symbology\":\"DataMatrix\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"text\":\"" + data + "\""), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // one result
    std::remove(file.c_str());
}

} // namespace
