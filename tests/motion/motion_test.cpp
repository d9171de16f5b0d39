// The motion module: the motion AGC walks illumination, exposure and gain
// in a fixed order towards the grey window (with its limits in either
// order), a field without a full sample window changes nothing, the
// detector learns a baseline and reports changes that form runs, and the
// settings answer as the decode task expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/motion/motion.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "Norvane/agc/agcTypes.h"
#include "kxerrors.h"

namespace {

class Motion : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::bootWithConsole();
        motion_testReset();
    }
    void TearDown() override { motion_testReset(); }

    static void set(MotionParam p, int32_t v) {
        ASSERT_EQ(motion_setParam(p, uintptr_t(uint32_t(v))), 0);
    }
    static void advanceMs(uint32_t ms) {
        uint32_t end = rtc_now_ms() + ms;
        while (rtc_now_ms() < end)
            sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
    }
};

// A grey frame of `width` x `height` whose second field is the right half.
struct FieldFrame {
    std::vector<uint8_t> pixels;
    SceneRequest_ scene{};

    FieldFrame(int width, int height, uint8_t grey) {
        pixels.assign(size_t(width) * size_t(height), grey);
        AgcImageField_ &f = scene.fields[1];
        f.x = uint16_t(width / 2);
        f.width = uint16_t(width / 2);
        f.height = uint16_t(height);
        f.fullImageWidth = uint32_t(width);
        f.pixels = pixels.empty() ? nullptr : pixels.data() + width / 2;
    }
};

// Which of the three values a step changed, runs of the same kind
// collapsed: "i3" = the illumination changed until it reached 3.
std::vector<std::string> phasesUntilSteady(SceneRequest_ &scene) {
    std::vector<std::string> phases;
    MotionAgcValues before{};
    for (int step = 0; step < 200; ++step) {
        motion_analyze(&scene);
        MotionAgcValues v = motion_testAgcValues();
        std::string kind;
        int value = 0;
        if (step == 0) {
            before = v;
            continue;
        }
        if (v.illum != before.illum) {
            kind = "i";
            value = v.illum;
        } else if (v.exposure != before.exposure) {
            kind = "e";
            value = v.exposure;
        } else if (v.gain != before.gain) {
            kind = "g";
            value = v.gain;
        } else {
            return phases;
        }
        std::string label = kind + std::to_string(value);
        if (!phases.empty() && phases.back()[0] == kind[0])
            phases.back() = label;
        else
            phases.push_back(label);
        before = v;
    }
    ADD_FAILURE() << "the AGC never settled";
    return phases;
}

TEST_F(Motion, TheAgcStepsIlluminationExposureAndGainInTheirOrder) {
    struct Limits {
        int32_t minGain, maxGain, minExp, maxExp, minIllum, maxIllum;
    };
    struct Case {
        const char *name;
        uint8_t grey;
        Limits limits;
        std::vector<std::string> phases;
        MotionAgcValues settled;
        int32_t initialGain = 25;
    };
    const Limits normal{2, 42, 299, 10000, 1, 6};
    const Limits reversed{42, 2, 10000, 299, 6, 1};
    const std::vector<std::string> darkPhases{"i3", "e5000", "g42", "e10000", "i6"};
    // Too bright from the start values (gain 25, exposure 1000, light 1):
    // the light is already at its half and the exposure below its half,
    // so the gain comes down first, then the exposure, and at the bottom
    // the light falls back to half the start value, raised to its floor.
    const std::vector<std::string> brightPhases{"g2", "e299"};
    const Case cases[] = {
        {"too dark", 10, normal, darkPhases, {42, 10000, 6}},
        {"too dark, limits reversed", 10, reversed, darkPhases, {42, 10000, 6}},
        {"too bright", 250, normal, brightPhases, {2, 299, 1}},
        {"too bright, limits reversed", 250, reversed, brightPhases, {2, 299, 1}},
        {"inside the window", 50, normal, {}, {25, 1000, 1}},
        // From gain 1 the rounded step would be 0: it moves by one.
        {"too dark from gain 1", 10, {1, 42, 299, 10000, 1, 6}, darkPhases, {42, 10000, 6}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        motion_testReset();
        set(motionParam_initialExposure, 1000);
        set(motionParam_initialGain, c.initialGain);
        set(motionParam_minGain, c.limits.minGain);
        set(motionParam_maxGain, c.limits.maxGain);
        set(motionParam_minExp, c.limits.minExp);
        set(motionParam_maxExp, c.limits.maxExp);
        set(motionParam_minIllum_percent, c.limits.minIllum);
        set(motionParam_maxIllum_percent, c.limits.maxIllum);
        FieldFrame frame(1280, 480, c.grey);
        EXPECT_EQ(phasesUntilSteady(frame.scene), c.phases);
        MotionAgcValues v = motion_testAgcValues();
        EXPECT_EQ(v.gain, c.settled.gain);
        EXPECT_EQ(v.exposure, c.settled.exposure);
        EXPECT_EQ(v.illum, c.settled.illum);
        // The next capture's values are left in the second field, which
        // the scene now prefers.
        EXPECT_EQ(frame.scene.preferredField, &frame.scene.fields[1]);
        const AgcResults_ &r = frame.scene.fields[1].agcResults;
        EXPECT_EQ(r.gain_percent, v.gain);
        EXPECT_EQ(r.exposure_us, v.exposure);
        EXPECT_EQ(r.illum_percent, v.illum);
    }
}

// The samples are the lightest pixel of three centred lines: one light
// line inside the window is enough to stop a dark scene's climb, and a
// light pixel outside it changes nothing.
TEST_F(Motion, TheLightestSampleOfTheCentredWindowDecides) {
    struct Case {
        const char *name;
        int column, line; // in the second field
        bool light;
    };
    const Case cases[] = {
        {"window's first line, first column", 320 - 128, 240 - 96, true},
        {"window's last line, last column", 320 + 127, 240 + 32, true},
        {"left of the window", 320 - 129, 240 - 96, false},
        {"between the lines", 320, 240 - 95, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        motion_testReset();
        FieldFrame frame(1280, 480, 10);
        frame.scene.fields[1].pixels[size_t(c.line) * 1280 + size_t(c.column)] = 50;
        motion_analyze(&frame.scene);
        EXPECT_EQ(motion_testAgcValues().illum, c.light ? 1 : 2);
    }
}

// A field without three full 256-pixel lines (narrow, short, empty or
// without pixels) leaves the AGC and the field's results as they were,
// and the detector finds no motion in such an image.
TEST_F(Motion, AFieldWithoutAFullSampleWindowChangesNothing) {
    struct Case {
        const char *name;
        int width, height;
        bool pixels;
    };
    const Case cases[] = {
        {"narrow", 2 * 127, 480, true},  {"short", 1280, 190, true}, {"empty", 0, 0, true},
        {"no pixels", 1280, 480, false}, {"one pixel", 2, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        motion_testReset();
        FieldFrame frame(c.width, c.height, 10);
        if (!c.pixels)
            frame.scene.fields[1].pixels = nullptr;
        frame.scene.fields[1].agcResults.gain_percent = 77;
        motion_analyze(&frame.scene);
        MotionAgcValues v = motion_testAgcValues();
        EXPECT_EQ(v.gain, 0);
        EXPECT_EQ(v.exposure, 0);
        EXPECT_EQ(v.illum, 0);
        EXPECT_EQ(frame.scene.fields[1].agcResults.gain_percent, 77);

        const uint8_t *px = c.pixels ? frame.pixels.data() : nullptr;
        EXPECT_EQ(motion_detectPixels(px, c.width, c.height, c.width, motionAction_init), ERR_BUSY);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(motion_detectPixels(px, c.width, c.height, c.width, motionAction_init), 0);
        advanceMs(1000);
        EXPECT_EQ(motion_detectPixels(px, c.width, c.height, c.width, motionAction_detect), 0);
    }
    // A field just wide and tall enough is sampled.
    motion_testReset();
    FieldFrame frame(2 * 256, 192, 10);
    motion_analyze(&frame.scene);
    EXPECT_EQ(motion_testAgcValues().illum, 2);
}

// The detector: learning calls answer busy, then a change that forms runs
// of at least the blob threshold in enough samples of one window is
// motion; scattered changes and changes within the detect rate are not.
TEST_F(Motion, TheDetectorReportsChangesThatFormRuns) {
    const int w = 1280, h = 480;
    const int top = (h - 256) / 2 + 32; // first sampled line
    std::vector<uint8_t> still(size_t(w) * h, 100);
    auto detect = [&](const std::vector<uint8_t> &img, Motion_Action a) {
        return motion_detectPixels(img.data(), w, h, w, a);
    };
    // The first call resets and answers busy, then five learning calls.
    EXPECT_EQ(detect(still, motionAction_init), ERR_BUSY);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(detect(still, motionAction_init), ERR_BUSY) << i;
    advanceMs(900);
    EXPECT_EQ(detect(still, motionAction_init), 0) << "learnt: detects; nothing moved";

    struct Case {
        const char *name;
        int line, firstColumn, count, step; // changed pixels on a sampled line
        uint8_t grey;
        uint32_t waitMs;
        int expected;
    };
    // Thresholds: pixel 15 (100 x 15 %), blob 8, total 38 (5 % of 768).
    // Windows: left columns 0-255, centre 512-767, right 1024-1279.
    const Case cases[] = {
        {"a run of 40 in the centre window", 0, 600, 40, 1, 140, 900, 1},
        {"the same image again", 0, 600, 40, 1, 140, 900, 0},
        {"a run of 40 in the right window", 0, w - 100, 40, 1, 60, 900, 1},
        {"a run of 40 in the left window", 0, 10, 40, 1, 140, 900, 1},
        {"too small a step", 1, 600, 60, 1, 110, 900, 0},
        {"60 scattered pixels", 2, 520, 60, 2, 200, 900, 0},
        {"a run of 37 only", 1, 700, 37, 1, 180, 900, 0},
        {"within the detect rate", 2, 700, 40, 1, 30, 500, 0},
        {"the same change once the rate allows", 2, 700, 0, 1, 30, 400, 1},
    };
    std::vector<uint8_t> img = still;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.count; ++i)
            img[size_t(top + 64 * c.line) * w + size_t(c.firstColumn + i * c.step)] = c.grey;
        advanceMs(c.waitMs);
        EXPECT_EQ(detect(img, motionAction_detect), c.expected);
    }
    // A cancelled learning starts again with a reset.
    EXPECT_EQ(detect(img, motionAction_cancel), 0);
    EXPECT_EQ(detect(img, motionAction_init), ERR_BUSY);
}

// A detect type outside 0 to 3 never reports motion, however much moves;
// type 0 reports the same change.
TEST_F(Motion, ADetectTypeOutsideTheFourNeverReportsMotion) {
    const int w = 1280, h = 480;
    const int top = (h - 256) / 2 + 32;
    std::vector<uint8_t> still(size_t(w) * h, 100), moved = still;
    for (int i = 0; i < 200; ++i)
        moved[size_t(top) * w + size_t(540 + i)] = 200;
    auto detect = [&](const std::vector<uint8_t> &img, Motion_Action a) {
        return motion_detectPixels(img.data(), w, h, w, a);
    };
    for (int32_t type : {9, -1, 4, 0}) {
        SCOPED_TRACE(type);
        set(motionParam_detectType, type);
        EXPECT_EQ(detect(still, motionAction_cancel), 0);
        EXPECT_EQ(detect(still, motionAction_init), ERR_BUSY);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(detect(still, motionAction_init), ERR_BUSY);
        advanceMs(900);
        EXPECT_EQ(detect(moved, motionAction_detect), type == 0 ? 1 : 0);
        advanceMs(900);
        EXPECT_EQ(detect(still, motionAction_detect), type == 0 ? 1 : 0) << "moved back";
    }
}

TEST_F(Motion, SettingsAndTimingQueries) {
    uintptr_t v = 0;
    EXPECT_EQ(motion_getParam(motionParam_detectRate, &v), 0);
    EXPECT_EQ(v, 800u);
    EXPECT_EQ(motion_getDelay(), 800u);
    set(motionParam_detectRate, 1000);
    EXPECT_EQ(motion_getDelay(), 1000u);
    set(motionParam_startDelay, 40);
    EXPECT_EQ(motion_getStartDelay(), 40u);
    for (int index : {-1, int(motionParam_count)}) {
        EXPECT_EQ(motion_setParam(index, 1), ERR_NOTSUPP);
        EXPECT_EQ(motion_getParam(index, &v), ERR_NOTSUPP);
    }
    // The attempt time is the decode manager's.
    set(motionParam_attemptTimeout, 700);
    EXPECT_EQ(decodeMgr_getMotionAttemptTime(), 700u);
    decodeMgr_setMotionAttemptTime(650);
    EXPECT_EQ(motion_getParam(motionParam_attemptTimeout, &v), 0);
    EXPECT_EQ(v, 650u);

    struct LeaveCase {
        int32_t disable;
        bool leaveOn;
    };
    for (LeaveCase c :
         {LeaveCase{0, true}, LeaveCase{1, false}, LeaveCase{2, false}, LeaveCase{-1, false}}) {
        set(motionParam_disableLIO, c.disable);
        EXPECT_EQ(motion_getLeaveIllumOn(), c.leaveOn) << c.disable;
    }

    EXPECT_FALSE(motion_useTargeting());
    set(motionParam_targetEnable, 3);
    EXPECT_TRUE(motion_useTargeting());

    // The quick-decode light counts from the last time the motion AGC set
    // it: 250 ms by default.
    advanceMs(300);
    motion_decPlusIllumSet();
    advanceMs(250);
    EXPECT_FALSE(motion_exceededDecPlusIllumTimeout());
    advanceMs(1);
    EXPECT_TRUE(motion_exceededDecPlusIllumTimeout());
}

// Whatever limits the host sets, the AGC computes without overflow.
TEST_F(Motion, ExtremeLimitsStayInRange) {
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    FieldFrame dark(1280, 480, 0), bright(1280, 480, 255);
    for (int32_t a : extremes) {
        for (int32_t b : extremes) {
            motion_testReset();
            for (MotionParam p : {motionParam_minGain, motionParam_minExp,
                                  motionParam_minIllum_percent, motionParam_initialGain})
                set(p, a);
            for (MotionParam p : {motionParam_maxGain, motionParam_maxExp,
                                  motionParam_maxIllum_percent, motionParam_initialIllum})
                set(p, b);
            for (int i = 0; i < 40; ++i) {
                motion_analyze(&dark.scene);
                motion_analyze(&bright.scene);
            }
            MotionAgcValues v = motion_testAgcValues();
            EXPECT_GE(int64_t(v.gain), std::min<int64_t>(a, b));
            EXPECT_LE(int64_t(v.gain), std::max<int64_t>(a, b));
        }
    }
}

} // namespace

namespace {

// Frames of every shape, each in a buffer of exactly its size: the AGC
// step, the detector and its region checks never read outside it
// (AddressSanitizer).
TEST_F(Motion, FramesOfAnyShapeAreReadInsideTheirBuffer) {
    decoder_open(); // the region checks of the detect types 1-3 run
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 400; ++round) {
        const int width = int(next(700));
        const int height = int(next(560));
        const int stride = width + int(next(4));
        std::vector<uint8_t> pixels(size_t(stride) * size_t(height));
        for (uint8_t &p : pixels)
            p = uint8_t(next(256));
        const uint8_t *px = pixels.empty() ? nullptr : pixels.data();
        // The second field: the right part from a random column.
        SceneRequest_ scene{};
        AgcImageField_ &f = scene.fields[1];
        const int x = width ? int(next(uint32_t(width))) : 0;
        f.width = uint16_t(width - x);
        f.height = uint16_t(height);
        f.fullImageWidth = uint32_t(stride);
        f.pixels = px ? pixels.data() + x : nullptr;
        motion_analyze(&scene);
        set(motionParam_detectType, int32_t(next(5)));
        const Motion_Action action = Motion_Action(next(3));
        int r = motion_detectPixels(px, width, height, stride, action);
        EXPECT_TRUE(r == 0 || r == 1 || r == ERR_BUSY) << r;
        advanceMs(next(1000));
    }
}

} // namespace
