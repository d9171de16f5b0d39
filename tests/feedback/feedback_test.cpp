// The feedback patterns as the settings shape them, played on the
// simulated board: the good read, the error and the configuration beep,
// the attachments, volumes, the generic configuration text and playing an
// indication by name.
#include "reader_fixture.h"

#include "kxerrors.h"

namespace {

using namespace fbtest;
using configtest::run;

class Feedback : public Reader {
  protected:
    // What one good read shows within 300 ms.
    struct Shown {
        int beep, green, motor;
    };
    Shown goodRead() {
        clear();
        feedback_goodRead();
        runMs(300);
        return Shown{countOn(beep), countOn(green), countOn(motor)};
    }
    static uintptr_t value(int index) {
        uintptr_t v = 0;
        EXPECT_EQ(feedback_getParam(index, &v), 0) << index;
        return v;
    }
};

TEST_F(Feedback, TheGoodReadIsABeepAGreenBlinkAndAVibration) {
    clear();
    feedback_goodRead();
    runMs(300);
    EXPECT_EQ(firstOn(beep), 0);
    EXPECT_EQ(countOn(beep), 80);
    EXPECT_EQ(samples[0].beepHz, 2730u);
    EXPECT_EQ(samples[0].beepDuty, 50u); // volume 100: the beeper's widest duty
    EXPECT_EQ(firstOn(green), 1);
    EXPECT_EQ(countOn(green), 100);
    EXPECT_EQ(firstOn(motor), 0);
    EXPECT_EQ(countOn(motor), 80);
    EXPECT_EQ(traceCount("indicate goodRead"), 1u);
}

TEST_F(Feedback, TheErrorAndTheConfigurationBeep) {
    clear();
    feedback_error();
    runMs(1000);
    // Three 200 ms beeps at 2800 Hz 100 ms apart, three red blinks alike.
    ASSERT_EQ(tones.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tones[i].freqHz, 2800u);
        EXPECT_EQ((tones[i].end - tones[i].start) / SIM_CYCLES_PER_MS, 200u);
        if (i > 0) {
            EXPECT_EQ((tones[i].start - tones[i - 1].end) / SIM_CYCLES_PER_MS, 100u);
        }
    }
    EXPECT_EQ(countOn(red), 600);
    clear();
    feedback_configCode();
    runMs(300);
    EXPECT_EQ(firstOn(beep), 50);
    EXPECT_EQ(countOn(beep), 80);
    EXPECT_EQ(samples[50].beepHz, 2800u);
}

TEST_F(Feedback, EnablesAttachAndDetachTheirActions) {
    struct Step {
        const char *command;
        int beep, green, motor;
    };
    const Step steps[] = {
        {"FBGRPBE0", 0, 100, 80},  // the beep alone goes
        {"FBGRPEN0", 0, 0, 0},     // all three go
        {"FBGRPBE1", 0, 0, 0},     // the beep waits for EN
        {"FBGRPBE0", 0, 0, 0},     //
        {"FBGRPEN1", 80, 100, 80}, // EN attaches beep and blink whatever BE holds
        {"FBGRPVB0", 80, 100, 0},  // the vibration goes
        {"FBGRPEN0", 0, 0, 0},     //
        {"FBGRPEN1", 80, 100, 0},  // and stays away
        {"FBGRPVB1", 80, 100, 80},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(run(s.command), 0) << s.command;
        Shown shown = goodRead();
        EXPECT_EQ(shown.beep, s.beep) << s.command;
        EXPECT_EQ(shown.green, s.green) << s.command;
        EXPECT_EQ(shown.motor, s.motor) << s.command;
    }
    // In the stand the vibration is detached; out of it attached again.
    feedback_setVibrate(false);
    EXPECT_EQ(goodRead().motor, 0);
    feedback_setVibrate(true);
    EXPECT_EQ(goodRead().motor, 80);
}

TEST_F(Feedback, VolumesAreCappedAndSetTheBeepersDuty) {
    EXPECT_EQ(run("FBGRPVO250"), 0);
    EXPECT_EQ(value(feedbackParam_goodReadBeepVolume), 100u);
    EXPECT_EQ(run("FBINPVO250"), 0);
    intptr_t global = 0;
    EXPECT_EQ(output_getParam(outputParam_globalVolume, &global), 0);
    EXPECT_EQ(global, 100);
    EXPECT_EQ(run("FBCBPVO101"), 0);
    EXPECT_EQ(run("FBERPVO300"), 0);
    EXPECT_EQ(value(feedbackParam_configBeepVolume), 100u);
    EXPECT_EQ(value(feedbackParam_errorBeepVolume), 100u);
    EXPECT_EQ(run("FBGRPVO50"), 0);
    clear();
    feedback_goodRead();
    runMs(300);
    EXPECT_EQ(samples[0].beepDuty, 25u);
    // A one-off beep with every default takes the good-read volume.
    clear();
    feedback_beep(-1, -1, -1, -1, -1, -1);
    runMs(150);
    EXPECT_EQ(countOn(beep), 100);
    EXPECT_EQ(samples[0].beepDuty, 25u);
    EXPECT_EQ(samples[0].beepHz, 2730u);
    // Settings of the patterns read back.
    EXPECT_EQ(run("FBERPFQ3100,NT150"), 0);
    EXPECT_EQ(value(feedbackParam_errorBeepFreq), 3100u);
    EXPECT_EQ(value(feedbackParam_errorBeepOnTime), 150u);
    EXPECT_EQ(run("FBNMPHT0"), 0);
    EXPECT_EQ(value(feedbackParam_nightModeHoldTime), 10u);
}

TEST_F(Feedback, TheGenericConfigurationTextChangesTheActionsInPlace) {
    auto text = [] {
        uintptr_t v = 0;
        feedback_getParam(feedbackParam_genericConfiguration, &v);
        return std::string(reinterpret_cast<const char *>(v));
    };
    const std::string errorBeep = "{'name':'ErrorBeep','freq':3000}";
    EXPECT_EQ(feedback_setParam(feedbackParam_genericConfiguration,
                                reinterpret_cast<uintptr_t>(errorBeep.c_str())),
              0);
    EXPECT_EQ(value(feedbackParam_errorBeepFreq), 3000u);
    EXPECT_EQ(text(), errorBeep);
    // Fourteen characters: ignored, the text and the patterns as they were.
    const std::string shortText = "{'name':'Vibr}";
    ASSERT_EQ(shortText.size(), 14u);
    EXPECT_EQ(feedback_setParam(feedbackParam_genericConfiguration,
                                reinterpret_cast<uintptr_t>(shortText.c_str())),
              0);
    EXPECT_EQ(text(), errorBeep);
    // Spaces and line breaks go; two blocks, several properties.
    const std::string two = "{'name': 'GoodReadBeep', 'onTime_ms':60,'freq':2900}\n"
                            "{'name':'Vibrate','onTime_ms':200,'dutyCycle':70}";
    EXPECT_EQ(feedback_setParam(feedbackParam_genericConfiguration,
                                reinterpret_cast<uintptr_t>(two.c_str())),
              0);
    EXPECT_EQ(value(feedbackParam_goodReadBeepOnTime), 60u);
    EXPECT_EQ(value(feedbackParam_goodReadBeepFreq), 2900u);
    EXPECT_EQ(value(feedbackParam_vibrateOnTime), 200u);
    EXPECT_EQ(value(feedbackParam_vibrateStrength), 70u);
    EXPECT_EQ(text().find(' '), std::string::npos);
    // No text: the stored one goes.
    EXPECT_EQ(feedback_setParam(feedbackParam_genericConfiguration, 0), 0);
    EXPECT_EQ(text(), "");
}

// The parser read names and properties past the block's '}' and numbers
// past the text's end: what lies outside a block is never taken, the set
// still answers 0, and where the reading stopped goes to the message log.
TEST_F(Feedback, TheGenericTextIsReadInsideItsBlocksOnly) {
    struct Case {
        const char *text;
        uint32_t freq, onTime; // the error beep afterwards
        const char *logged;    // in the message log ("" none)
    };
    const Case cases[] = {
        {"{'name':'ErrorBeep','freq':3000},'onTime_ms':250}", 3000, 200, ""},
        {"{'name':'ErrorBeep','freq':}3100,'onTime_ms':250", 2800, 200, "malformed number"},
        {"{'name':'ErrorBeep','freq':3300", 2800, 200, "block without its end"},
        {"{'name':'ErrorBeep}{'name':'ErrorBeep','freq':3400}", 2800, 200, "name without its end"},
        {"{'name':'ErrorBeep','freq':3500}{'name':'Nobody','freq':1}", 3500, 200,
         "unknown indication"},
        {"{'name':'ErrorBeep','freq':3600,'loud':9,'onTime_ms':250}", 3600, 200,
         "unknown property"},
        {"{'name':'ErrorBeep','onTime_ms':250}{'name':'ErrorBeep','freq':3700}", 3700, 250, ""},
    };
    for (const Case &c : cases) {
        boot();
        EXPECT_EQ(run(std::string("FBINPGC\"") + c.text + "\""), 0) << c.text;
        uintptr_t freq = 0, on = 0;
        feedback_getParam(feedbackParam_errorBeepFreq, &freq);
        feedback_getParam(feedbackParam_errorBeepOnTime, &on);
        EXPECT_EQ(freq, c.freq) << c.text;
        EXPECT_EQ(on, c.onTime) << c.text;
        std::string log = messageLog();
        if (*c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.text << "\n" << log;
        } else {
            EXPECT_EQ(log.find("FBINGC"), std::string::npos) << log;
        }
    }
}

TEST_F(Feedback, AnIndicationPlayedByNameOnceOrAgainAndAgain) {
    EXPECT_EQ(run("FBINXAInoSuchThing"), ERR_INVAL);
    clear();
    EXPECT_EQ(run("FBINXAIgoodRead"), 0);
    EXPECT_EQ(run("FBINXAIlongerNameThanAnyRegisteredOne"), ERR_INVAL);
    runMs(300);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ((tones[0].end - tones[0].start + SIM_CYCLES_PER_MS / 2) / SIM_CYCLES_PER_MS, 80u);
    // P1 repeats the name remembered last (the unknown ones were not).
    clear();
    EXPECT_EQ(run("FBINXP11"), 0);
    runMs(1000);
    EXPECT_GE(tones.size(), 8u);
    EXPECT_FALSE(indicate_isBusy()); // periodic
    EXPECT_EQ(run("FBINXP10"), 0);
    runMs(300);
    clear();
    runMs(500);
    EXPECT_EQ(countOn(beep), 0);
    EXPECT_EQ(countOn(green), 0);
    // The controls' test patterns are registered indications too.
    const char *test = indicate_allocIndication("testPass", false);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(run("FBINXAItestPass"), 0);
}

} // namespace
