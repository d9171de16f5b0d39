// The cleanliness test: the spot analysis of one field on synthetic
// images (spots worked out by hand from the edge filter: an n-pixel dark
// run of n >= 6 is found n wide, its centre at its left column + n/2 - 1),
// and the test over twenty captured frames of a field as the decode task
// hands them to the controls chain: the verdict on the host, the
// qualification result, the decode window and preferred field given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Decoder/decoderParams.h"
#include "Norvane/capture/capture.h"
#include "Norvane/focus/focus.h"
#include "Norvane/qualData/qualData.h"
#include "capture_support.h"
#include "common/controls/controls.h"
#include "common/decodeTask/decodeTask.h"
#include "service_support.h"

namespace {

using servicetest::answer;
using servicetest::command;

// ---- the analysis -------------------------------------------------------------------

struct Field {
    int width = 640, height = 960;
    std::vector<uint8_t> pixels;
    explicit Field(uint8_t grey) : pixels(size_t(640) * 960, grey) {}
    void fill(int x, int y, int w, int h, uint8_t grey) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                pixels[size_t(r) * size_t(width) + size_t(c)] = grey;
    }
    SpotResults analyse(int field = 0) {
        SpotResults out{};
        focus_analyzeCleanliness(pixels.data(), uint32_t(width), uint32_t(height), field, &out);
        return out;
    }
};

class Analysis : public ::testing::Test {
  protected:
    void SetUp() override { servicetest::boot(); }
};

TEST_F(Analysis, AnEvenFieldHasNoSpot) {
    Field f(128);
    SpotResults s{};
    EXPECT_EQ(focus_analyzeCleanliness(f.pixels.data(), 640, 960, 0, &s), 50); // 128 * 100 / 256
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.totalDefectArea, 0);
    EXPECT_EQ(s.imageBrightness, 128);
}

TEST_F(Analysis, FourDarkSquaresAreFourSpots) {
    Field f(160);
    struct Square {
        int x, y;
    };
    const Square squares[] = {{100, 100}, {300, 200}, {500, 600}, {200, 800}};
    for (const Square &q : squares)
        f.fill(q.x, q.y, 8, 8, 60);
    SpotResults s = f.analyse();
    ASSERT_EQ(s.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.spots[i].centerX, squares[i].x + 3) << i;
        EXPECT_EQ(s.spots[i].centerY, squares[i].y + 4) << i;
        EXPECT_EQ(s.spots[i].width, 8);
        EXPECT_EQ(s.spots[i].height, 8);
        EXPECT_EQ(s.spots[i].area, 64);
        EXPECT_EQ(s.spots[i].gray, 60);
    }
    EXPECT_EQ(s.totalDefectArea, 256);
    // The window's mean: 256 dark pixels of 479,232 (576 x 832).
    EXPECT_EQ(s.imageBrightness, 159);
}

TEST_F(Analysis, WhatIsNoSpot) {
    struct Case {
        const char *what;
        int x, y, w, h;
        uint8_t grey;
        int spots;
    };
    const Case cases[] = {
        {"a band 400 wide", 100, 300, 400, 20, 60, 0},
        {"a band 399 wide, dark enough", 100, 300, 399, 20, 60, 1},
        {"a band 399 wide, too light for its width", 100, 300, 399, 20, 140, 0},
        {"a faint square (edges under the strength)", 100, 300, 8, 8, 150, 0},
        {"a wide scratch two lines high", 100, 300, 20, 2, 60, 0},
        {"a square outside the margins", 10, 10, 8, 8, 60, 0},
        {"a square across the bottom margin", 300, 893, 8, 8, 60, 1},
    };
    for (const Case &c : cases) {
        Field f(160);
        f.fill(c.x, c.y, c.w, c.h, c.grey);
        EXPECT_EQ(f.analyse().count, c.spots) << c.what;
    }
}

TEST_F(Analysis, TheSettingsShapeTheWindowAndTheSpots) {
    Field f(160);
    f.fill(100, 300, 9, 8, 60); // area 72
    f.fill(300, 300, 8, 8, 60); // area 64
    EXPECT_EQ(f.analyse().count, 2);
    ASSERT_EQ(command("FCTSPMD3904"), 0); // 0xF40: area above 64
    EXPECT_EQ(f.analyse().count, 1);
    EXPECT_EQ(f.analyse().spots[0].area, 72);
    ASSERT_EQ(command("FCTSPMD3850"), 0); // 0xF0A again
    // Field 1's window begins after the baffle: with 80 + 32 the square at
    // 100 is outside.
    ASSERT_EQ(command("FCTSPDR2113616"), 0); // 0x204050
    EXPECT_EQ(f.analyse(1).count, 1);
    EXPECT_EQ(f.analyse(0).count, 2);
    // A spot's grey must stay below the brightness factor's share.
    ASSERT_EQ(command("FCTSPBF30"), 0); // 48 of 160
    EXPECT_EQ(f.analyse(0).count, 0);
    // Margins of 0: the filter still reads only inside the lines.
    ASSERT_EQ(command("FCTSPDR0"), 0);
    ASSERT_EQ(command("FCTSPBF100"), 0);
    Field edge(160);
    edge.fill(0, 0, 8, 8, 60);
    edge.fill(632, 952, 8, 8, 60);
    EXPECT_EQ(edge.analyse().count, 0);
}

// ---- the test over captured frames -------------------------------------------------

class Cleanliness : public ::testing::Test {
  protected:
    SceneRequest_ *scene = nullptr;

    void SetUp() override {
        servicetest::boot();
        scene = captest::scene();
        ASSERT_EQ(decoder_setParam(decoderParam_preferredFoi, decode_foiBest), 0);
    }
    void TearDown() override { sim_sensorSetImages({}); }

    // One capture of the decode window, handed to the controls chain as
    // the decode task hands it while the test runs.
    void frame() {
        CaptureDescriptor_ d;
        capture_initCaptureDescriptor(&d, capture_typeRaw_bit, capture_Both_Fields);
        d.woi = decodeTask_testCaptureWindow();
        CaptureForm_ form{};
        capture_initCaptureForm(&form, &d, -1);
        CaptureRequest_ *req = capture_allocRequestImage(&form);
        ASSERT_NE(req, nullptr);
        capture_bindScene(req, scene);
        ASSERT_EQ(capture_queueRequest(req), 0);
        captest::run(60);
        ASSERT_EQ(req->status, 0);
        EXPECT_EQ(
            controls_eventHandler(Event{event_decode, reinterpret_cast<uintptr_t>(req), 0, 0}),
            event_handled);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    static intptr_t focusSetting() {
        intptr_t v = -1;
        decoder_getParam(decoderParam_focusQualEn, &v);
        return v;
    }
    static intptr_t preferredField() {
        intptr_t v = -1;
        decoder_getParam(decoderParam_preferredFoi, &v);
        return v;
    }
    // Starts the test of a field: the window, the preferred field, the
    // firmware control's hook.
    void start(const char *mode) {
        ASSERT_EQ(command(std::string("FCTSXTM") + mode), 0);
        servicetest::runMain();
        ASSERT_EQ(focusSetting(), focusDecode_cleanliness);
        servicetest::clearHost();
    }
    static bool ended() {
        Rectangle w = decodeTask_testCaptureWindow();
        return focusSetting() == focusDecode_off && preferredField() == decode_foiBest &&
               w.x == 0 && w.width == 1280 && w.height == 960 && focus_testFrameCount() == 0;
    }
    static int cleanlinessResult(int field) {
        command(field == 0 ? "RDQDGC0" : "RDQDGC1");
        return answer.find("=\"1\"") != std::string::npos ? 1 : 0;
    }
};

TEST_F(Cleanliness, AnEvenFieldPassesAfterTwentyFrames) {
    sim_sensorSetImages({servicetest::greyFrame(160)});
    start("C0");
    Rectangle w = decodeTask_testCaptureWindow();
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 960);
    EXPECT_EQ(preferredField(), 0);
    ASSERT_EQ(command("FCTSGTM"), 0);
    EXPECT_EQ(answer, "<FC><TS TM=\"C0\" /></FC>");
    frames(19);
    EXPECT_EQ(servicetest::host(), "");
    EXPECT_EQ(focus_testFrameCount(), 19);
    captest::clearLog();
    frame();
    EXPECT_EQ(servicetest::host(), "*****Passed Cleanliness Test (00000 <= 00100)*****");
    EXPECT_GE(captest::find("indicate genericBeep"), 0);
    EXPECT_GE(captest::find("indicate genericBlink"), 0);
    EXPECT_EQ(cleanlinessResult(0), 1);
    servicetest::runMain(); // focusTest_done
    EXPECT_TRUE(ended());
    ASSERT_EQ(command("FCTSXTMNO"), 0);
    ASSERT_EQ(command("FCTSGTM"), 0);
    EXPECT_EQ(answer, "<FC><TS TM=\"\" /></FC>");
}

TEST_F(Cleanliness, VerdictsOfTwentyFrames) {
    struct Case {
        const char *what;
        std::vector<servicetest::Square> squares;
        const char *setting;
        const char *report;
    };
    const std::vector<servicetest::Square> left = {{100, 100}, {300, 200}, {500, 600}, {200, 800}};
    const std::vector<servicetest::Square> right = {{700, 100}, {900, 200}, {1100, 600}};
    const Case cases[] = {
        {"four squares in the field", left, nullptr,
         "*****Failed Cleanliness Test (00256 > 00100)*****"},
        {"squares in the other field", right, nullptr,
         "*****Passed Cleanliness Test (00000 <= 00100)*****"},
        {"a score limit above the area", left, "FCTSPMS256",
         "*****Passed Cleanliness Test (00256 <= 00256)*****"},
        {"brighter than the limit",
         {},
         "FCTSPBX50",
         "*****Failed Cleanliness Test: Image brightness too high to detect spots: "
         "Brightness(62)>Threshold(50)*****"},
        {"darker than the limit",
         {},
         "FCTSPBM70",
         "*****Failed Cleanliness Test: Image brightness too low to detect spots: "
         "Brightness(62)<Threshold(70)*****"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        servicetest::boot();
        scene = captest::scene();
        ASSERT_EQ(decoder_setParam(decoderParam_preferredFoi, decode_foiBest), 0);
        if (c.setting) {
            ASSERT_EQ(command(c.setting), 0);
        }
        ASSERT_EQ(command("RDQDSC01"), 0); // a pass before: the verdict replaces it
        sim_sensorSetImages({servicetest::greyFrame(160, c.squares)});
        start("C0");
        frames(20);
        std::string report = c.report;
        EXPECT_EQ(servicetest::host(), report);
        EXPECT_EQ(cleanlinessResult(0), report.find("Passed") != std::string::npos ? 1 : 0);
        servicetest::runMain();
        EXPECT_TRUE(ended());
    }
}

TEST_F(Cleanliness, FieldOneTakesTheRightHalf) {
    sim_sensorSetImages({servicetest::greyFrame(160, {{740, 100}, {900, 200}})});
    start("C1");
    Rectangle w = decodeTask_testCaptureWindow();
    EXPECT_EQ(w.x, 640);
    EXPECT_EQ(w.width, 640);
    frames(20);
    EXPECT_EQ(servicetest::host(), "*****Failed Cleanliness Test (00128 > 00100)*****");
    EXPECT_EQ(cleanlinessResult(1), 0);
    const SpotResults *s = focus_testLastSpots();
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->spots[0].centerX, 100 + 3); // in the field's own columns
}

TEST_F(Cleanliness, WithoutAScoreLimitOneFrameIsReported) {
    ASSERT_EQ(command("FCTSPMS0"), 0);
    sim_sensorSetImages({servicetest::greyFrame(160, {{100, 100}, {300, 200}})});
    start("C0");
    frame();
    EXPECT_EQ(servicetest::host(), "Test Cleanliness: 0128\n");
    servicetest::runMain();
    EXPECT_TRUE(ended());
}

TEST_F(Cleanliness, VerbosityReportsEachFrame) {
    ASSERT_EQ(command("FCTSPTV1"), 0);
    sim_sensorSetImages({servicetest::greyFrame(160)});
    start("C0");
    frames(2);
    EXPECT_EQ(servicetest::host(),
              "Frames Captured: 1 Frames Requires: 20Frames Captured: 2 Frames Requires: 20");
}

// A test ended from outside (FCTSEN 0, a new mode "NO") gives the window
// and the preferred field back: the reader would go on reading only one
// half of its view.
TEST_F(Cleanliness, EndingTheTestGivesTheWindowBack) {
    sim_sensorSetImages({servicetest::greyFrame(160)});
    for (const char *end : {"FCTSXEN0", "FCTSXTMNO"}) {
        SCOPED_TRACE(end);
        start("C0");
        frames(3);
        EXPECT_EQ(focus_testFrameCount(), 3);
        ASSERT_EQ(command(end), 0);
        servicetest::runMain();
        EXPECT_TRUE(ended());
    }
}

} // namespace
