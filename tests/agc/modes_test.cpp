// The modes on the simulated sensor: what each sync applies (the trace
// line, the sensor's exposure rows and column gain, the LEDs' duty), how
// the analyses move the next capture's values, and the decode-plus mode's
// light that outlasts its captures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Norvane/agc/agcMode.h"
#include "agc_support.h"
#include "Norvane/input/input.h"
#include "common/controls/controls.h"
#include "common/illum/illum.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"

namespace {

using agctest::run;

// The AR0130's exposure rows for a time (6600 / 143000 rows per µs) and
// its column-gain code for a gain percent.
int rowsOf(int us) {
    return int(int64_t(us) * 6600 / 143000);
}
int columnGainCode() {
    return (sim_sensorReg16(0x30B0) >> 4) & 3;
}

// The "normal" curves of the reader's model, interpolated here from their
// breakpoint values.
int normalCurve(int curve, int percent) {
    static const int v[3][6] = {
        {50, 800, 1800, 3000, 5500, 8600}, {1, 15, 28, 35, 35, 35}, {0, 18, 36, 54, 72, 90}};
    int i = percent >= 100 ? 4 : percent / 20;
    return v[curve][i] + (percent - 20 * i) * (v[curve][i + 1] - v[curve][i]) / 20;
}

std::string syncLine(const char *mode, int percent, int us, int gain, int light) {
    char text[96];
    std::snprintf(text, sizeof text, "agc %s %d %%: %d us, gain %d %%, light %d %%", mode, percent,
                  us, gain, light);
    return text;
}

// The percent after "->" of an analysis line.
int analysedPercent(const std::string &line) {
    size_t at = line.rfind("-> ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 3);
}

SimImage plain(int w, int h, uint8_t dark, uint8_t light) {
    SimImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.pixels[size_t(y) * size_t(w) + size_t(x)] = (x / 8) % 2 ? light : dark;
    return img;
}

class Modes : public ::testing::Test {
  protected:
    void SetUp() override { agctest::boot(); }
    void TearDown() override { controls_testReset(); }

    // One full frame under `scene`, analysed when asked; the log index
    // where it began.
    static int shot(SceneRequest_ *scene, bool analyse) {
        int from = int(captest::log().size());
        CaptureDescriptor_ d;
        capture_initCaptureDescriptor(&d, capture_typeRaw_bit, capture_Both_Fields);
        CaptureForm_ form{};
        capture_initCaptureForm(&form, &d, -1);
        CaptureImage_ *img = capture_getImage(&form, scene, analyse);
        EXPECT_NE(img, nullptr);
        EXPECT_FALSE(capture_timedOut());
        capture_freeRequestFromImg(img);
        return from;
    }
    // The AGC lines of the shot that began at log index `from`.
    static std::vector<std::string> linesOf(int from) { return agctest::agcLines(from); }
};

TEST_F(Modes, TheFirstCaptureAfterStartUpAppliesNothingTheSecondTheFirstAnalysis) {
    agctest::boot(true);
    // The capture module's connection test took the first capture under a
    // normal-mode scene: no values applied, the LEDs dark.
    int test = captest::find("capture start 32x2");
    ASSERT_GE(test, 0);
    EXPECT_EQ(captest::log()[size_t(test)], "capture start 32x2 light 0.30");
    EXPECT_TRUE(agctest::agcLines(0).empty() || captest::find("agc ") > test);

    sim_sensorSetImages({plain(1280, 960, 10, 40)});
    SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_normal, agcMode_normal);
    int first = shot(scene, true);
    std::vector<std::string> lines = linesOf(first);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], syncLine("Normal", 50, 2400, 31, 45));
    EXPECT_EQ(lines[1].rfind("agc Normal field 0: scale ", 0), 0u) << lines[1];
    int p = analysedPercent(lines[1]);
    EXPECT_GT(p, 50) << "a dark scene wants more light";
    int second = shot(scene, true);
    lines = linesOf(second);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              syncLine("Normal", p, normalCurve(0, p), normalCurve(1, p), normalCurve(2, p)));
    EXPECT_EQ(sim_sensorReg16(0x3012), rowsOf(normalCurve(0, p)));
    EXPECT_EQ(scene->exposure, normalCurve(0, p));
    // The image's AGC snapshot: the percent it was taken with and the next.
    AGC_Info_ info{};
    scene->agcMode->saveInfo(scene, &info);
    EXPECT_EQ(info.percent, p);
    EXPECT_EQ(info.exposure, normalCurve(0, p));
    EXPECT_EQ(info.nextPercent, analysedPercent(lines.back()));
    EXPECT_EQ(info.desiredLightValue, 115);
}

TEST_F(Modes, FixedAndBypassApplyTheirSettingsWhateverTheImage) {
    struct Case {
        const char *settings[2];
        const char *mode;
        int percent, us, gain, light, gainCode;
    } cases[] = {
        {{"AGFXPBP60", "SCSPPMOFX"}, "Fixed", 60, 3000, 35, 54, 2},
        {{"SCSPPMOBY", ""}, "Bypass", 0, 4000, 0, 50, 0},
        {{"AGBYPEX1000", "AGBYPIL80"}, "Bypass", 0, 1000, 0, 80, 0},
    };
    sim_sensorSetImages(
        {plain(1280, 960, 10, 40), plain(1280, 960, 200, 255), plain(1280, 960, 0, 255)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        for (const char *s : c.settings) {
            if (*s) {
                ASSERT_EQ(run(s), 0) << s;
            }
        }
        SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_useSetting, agcMode_normal);
        ASSERT_NE(scene, nullptr);
        ASSERT_STREQ(scene->agcMode->modeName, c.mode);
        char pwm[48];
        std::snprintf(pwm, sizeof pwm, "pwm 2 250000 Hz %d %%", c.light);
        for (int i = 0; i < 3; ++i) {
            int from = shot(scene, true);
            std::vector<std::string> lines = linesOf(from);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], syncLine(c.mode, c.percent, c.us, c.gain, c.light)) << i;
            EXPECT_EQ(sim_sensorReg16(0x3012), rowsOf(c.us)) << i;
            EXPECT_EQ(columnGainCode(), c.gainCode) << i;
            int lit = captest::find(pwm, from);
            int start = captest::find("capture start", from);
            EXPECT_GE(lit, 0) << i;
            EXPECT_LT(lit, start) << i;
        }
        sceneMgr_freeRequest(scene);
    }
    EXPECT_EQ(rowsOf(3000), 138);
    // The motion mode starts from its own values; the motion step moves
    // them from there.
    ASSERT_EQ(run("SCSPPMOMO"), 0);
    SceneRequest_ *motion = sceneMgr_allocRequest(agcMode_useSetting, agcMode_normal);
    EXPECT_EQ(linesOf(shot(motion, true))[0], syncLine("Motion", 50, 4000, 0, 1));
    // A picture that asks for the best field (a one-field sensor's
    // picture does) keeps the field the motion step chose.
    motion->agcCaptureMode = 1;
    motion->pictureFoi = 2;
    shot(motion, true);
    EXPECT_EQ(motion->preferredField, &motion->fields[1]);
    EXPECT_EQ(motion->agcMode->nextExposure, motion->fields[1].agcResults.exposure_us);
}

TEST_F(Modes, AConfigCurveSettingRestartsAtFifty) {
    ASSERT_EQ(run("SCSPPMOCD"), 0);
    sim_sensorSetImages({plain(1280, 960, 10, 40)});
    SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_useSetting, agcMode_normal);
    ASSERT_STREQ(scene->agcMode->modeName, "Config");
    int from = shot(scene, true);
    std::vector<std::string> lines = linesOf(from);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], syncLine("Config", 50, 4400, 25, 36));
    int p = analysedPercent(lines[1]);
    ASSERT_NE(p, 50);
    from = shot(scene, true);
    EXPECT_EQ(linesOf(from)[0].rfind("agc Config " + std::to_string(p) + " %", 0), 0u);
    // A new third exposure value: the next capture applies percent 50 on
    // the changed curve, and the analysis goes on from 50.
    ASSERT_EQ(run("AGCDPE34000"), 0);
    from = shot(scene, true);
    lines = linesOf(from);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], syncLine("Config", 50, 4000 + 10 * 1600 / 20, 25, 36));
    EXPECT_NE(lines[1].find(", 50 -> "), std::string::npos) << lines[1];
}

TEST_F(Modes, ThePhoneMultiplierScalesTheNormalModesLastExposure) {
    sim_sensorSetImages({plain(1280, 960, 10, 40)});
    SceneRequest_ *cell = sceneMgr_allocRequest(agcMode_cellphone, agcMode_cellphone);
    ASSERT_STREQ(cell->agcMode->modeName, "Cellphone");
    // No multiplier: percent 85 of the phone curves.
    int from = shot(cell, true);
    EXPECT_EQ(linesOf(from)[0], syncLine("Cellphone", 85, 22000, 45, 0));
    // With one, before a normal-mode scene has captured here: the exposure
    // and gain of percent 50, which the connection test's capture left.
    ASSERT_EQ(run("AGCPPMF20"), 0);
    shot(cell, true);
    from = shot(cell, true);
    EXPECT_EQ(linesOf(from)[0], syncLine("Cellphone", 0, 4800, 31, 0));

    // After the normal mode ran at another percent: its last values.
    SceneRequest_ *normal = sceneMgr_allocRequest(agcMode_normal, agcMode_normal);
    shot(normal, true);
    from = shot(normal, true);
    std::string applied = linesOf(from)[0];
    int p = std::atoi(applied.c_str() + std::string("agc Normal ").size());
    ASSERT_NE(p, 50) << applied;
    shot(cell, true);
    from = shot(cell, true);
    int us = 20 * normalCurve(0, p) / 10;
    EXPECT_EQ(linesOf(from)[0],
              syncLine("Cellphone", 0, us > 15000 ? 15000 : us, normalCurve(1, p), 0));
    // The largest factor stops at 15 ms.
    ASSERT_EQ(run("AGCPPMF100"), 0);
    shot(cell, true);
    from = shot(cell, true);
    EXPECT_EQ(linesOf(from)[0], syncLine("Cellphone", 0, 15000, normalCurve(1, p), 0));
}

TEST_F(Modes, TheDecodePlusLightGoesOffAQuarterSecondAfterItsLastCapture) {
    auto triggerControl = [] {
        controls_testReset();
        controls_init();
        triggerCtrl_init();
        triggerCtrl_open();
    };
    triggerControl();
    SceneRequest_ *scene = sceneMgr_allocRequest(agcMode_decPlus, agcMode_decPlus);
    auto lit = [] { return sim_pwmOutput(2).mode != SimPwmOutput::off; };
    auto runUntil = [](uint32_t ms) {
        while (rtc_now_ms() < ms)
            captest::run(1);
    };
    for (bool held : {false, true, false}) {
        SCOPED_TRACE(held ? "trigger held" : "trigger released");
        if (held) {
            uint16_t trigger = input_getPort(inputTrigger);
            ASSERT_EQ(controls_eventHandler(Event{event_buttonHold, trigger, 0, 0}), 0);
        }
        ASSERT_EQ(trigger_isTriggerHeld(), held);
        uint32_t t0 = rtc_now_ms();
        int from = shot(scene, false);
        EXPECT_EQ(linesOf(from)[0], syncLine("DecPlus", 50, 2400, 31, 45));
        EXPECT_TRUE(lit()) << "on after the capture";
        runUntil(t0 + 245);
        EXPECT_TRUE(lit());
        runUntil(t0 + 265);
        EXPECT_EQ(lit(), held);
        if (held) {
            // The check is gone: released now, the light stays on until
            // the next capture's check.
            triggerControl();
            runUntil(t0 + 600);
            EXPECT_TRUE(lit());
        }
    }
    // RDILLO keeps it on.
    ASSERT_EQ(run("RDILPLO1"), 0);
    uint32_t t0 = rtc_now_ms();
    shot(scene, false);
    runUntil(t0 + 400);
    EXPECT_TRUE(lit());
}

// The debug dump of a mode (the encoder's trailer of a picture): its
// heading, then one "#   name   value" line per value; the bypass mode has
// no percents and no curves, the phone mode adds its multiplier.
std::vector<std::string> dumpLines;
void collectDump(const char *text, int length) {
    dumpLines.emplace_back(text, size_t(length));
}

TEST_F(Modes, TheDebugDumpOfEachModeListsItsValues) {
    ASSERT_EQ(run("AGCPPMF20"), 0);
    struct Case {
        int mode;
        const char *heading;
        size_t lines;
        bool percents, multiplier;
    };
    // Heading, 12 value lines (11 without the multiplier, 9 without the
    // percents), 3 curves of a name line and 6 break points each.
    const Case cases[] = {
        {agcMode_normal, "#   AGC mode Normal   0x", 1 + 11 + 3 * 7, true, false},
        {agcMode_cellphone, "# AGC mode cellphone  0x", 1 + 12 + 3 * 7, true, true},
        {agcMode_bypass, "#   AGC mode bypass   0x", 1 + 9, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        SceneRequest_ *scene = sceneMgr_allocRequest(c.mode, c.mode);
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->agcMode->dbgSendInfo, nullptr);
        scene->exposure = 1234;
        dumpLines.clear();
        scene->agcMode->dbgSendInfo(scene, collectDump);
        ASSERT_EQ(dumpLines.size(), c.lines);
        EXPECT_EQ(dumpLines[0].rfind(c.heading, 0), 0u) << dumpLines[0];
        auto has = [](const std::string &line) {
            for (const std::string &l : dumpLines)
                if (l == line)
                    return true;
            return false;
        };
        EXPECT_TRUE(has("#   Exposure          1234\r\n"));
        char next[64];
        std::snprintf(next, sizeof next, "#   nextGain          %d\r\n", scene->agcMode->nextGain);
        EXPECT_TRUE(has(next));
        EXPECT_EQ(has("#   multiplierFactor  20\r\n"), c.multiplier);
        std::snprintf(next, sizeof next, "#   percent           %d\r\n", scene->agcMode->percent);
        EXPECT_EQ(has(next), c.percents);
        if (c.lines > 13) {
            EXPECT_EQ(dumpLines[dumpLines.size() - 7], "#   curve[2]\r\n");
            std::snprintf(next, sizeof next, "#     breakpoint[%3d] value[%4d]\r\n",
                          scene->agcMode->curve[2].breakPoints[5],
                          scene->agcMode->curve[2].values[5]);
            EXPECT_EQ(dumpLines.back(), next);
        }
        sceneMgr_freeRequest(scene);
    }
}

} // namespace
