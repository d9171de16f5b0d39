// The aimer and the illumination as the board shows them: the aimer dark
// for every exposure, switched by FWHWTO and ending a timed aim after
// 100 ms; the channels, the brightness cap and the refused settings.
#include <gtest/gtest.h>

#include "Norvane/target/target.h"
#include "capture_support.h"
#include "common/illum/illum.h"
#include "kxerrors.h"

namespace {

using captest::find;

// Each test starts with the capture engine open on a simulated board and an empty log. The tests
// look events up by their index in that log, so index 0 means the first event the test itself
// caused.
class Light : public ::testing::Test {
  protected:
    void SetUp() override {
        captest::boot(simSensorAr0130);
        ASSERT_EQ(capture_open(nullptr, nullptr), 0);
        // Booting and opening come first so that whatever they log is dropped here; otherwise the
        // exact indices expected below, such as 0 and 1, would shift.
        captest::clearLog();
    }
};

TEST_F(Light, TheAimerIsDarkForEachExposure) {
    target_enable();
    ASSERT_EQ(find("pwm aimer 250000 Hz 100 %"), 0);
    for (int shot = 0; shot < 2; ++shot) {
        SCOPED_TRACE(shot);
        // The log keeps growing over both shots. Searching from its present size keeps the second
        // pass from finding the events of the first.
        int from = int(captest::log().size());
        CaptureImage_ *img = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
        ASSERT_NE(img, nullptr);
        capture_freeRequestFromImg(img);
        int off = find("pwm aimer off", from);
        int start = find("capture start", from);
        int end = find("capture end", from);
        int on = find("pwm aimer 250000 Hz", from);
        // Only the switch-off needs a check for presence. With off at 0 or more, a missing start,
        // end or relight gives -1 and fails one of the comparisons that follow.
        ASSERT_GE(off, 0);
        EXPECT_LT(off, start);
        EXPECT_LT(start, end);
        EXPECT_GT(on, end);
        EXPECT_TRUE(target_isTargetOn());
    }
}

// What the aimer is switched to while an exposure holds it dark decides
// what the capture engine's relight after the exposure does: a switch-off
// (FWHWTO 0 or target_disable) keeps it dark, a later switch-on lights it.
TEST_F(Light, ASwitchOffDuringTheExposureOutlastsIt) {
    struct Case {
        const char *name;
        // The rows' lambdas capture nothing, so they convert to this plain function pointer. They
        // return void, which the ASSERT macro in one of them requires.
        void (*duringExposure)();
        bool litAfter;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"disable", [] { target_disable(); }, false},
        {"leave-on 0", [] { ASSERT_EQ(target_setParam(targetParam_leaveOn, 0), 0); }, false},
        {"disable, then enable",
         [] {
             target_disable();
             target_enable();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row may end with the aimer switched off, so each one starts again from the reset state
        // and lights the aimer itself.
        target_testReset();
        target_enable();
        // As the capture engine does around an exposure.
        ASSERT_TRUE(target_isTargetOn());
        // This call opens the simulated exposure and the one with the arguments swapped closes it.
        // The row's action must run between the two, while the aimer is held dark.
        target_capturingImage(false, true);
        c.duringExposure();
        target_capturingImage(true, false);
        EXPECT_EQ(target_isTargetOn(), c.litAfter);
        const std::vector<std::string> &log = captest::log();
        ASSERT_FALSE(log.empty());
        // The log is not cleared between rows, so only its last entry counts: it must begin with
        // the off text exactly when the aimer is to stay dark. rfind with position 0 is a prefix
        // test.
        EXPECT_EQ(log.back().rfind("pwm aimer off", 0) == 0, !c.litAfter) << log.back();
    }
    // The next exposure darkens and relights it as usual.
    target_enable();
    target_capturingImage(false, true);
    target_capturingImage(true, false);
    EXPECT_TRUE(target_isTargetOn());
}

// The indices show that nothing else is logged: lighting is entry 0, the ignored disable adds no
// entry, and clearing leave-on gives entry 1.
TEST_F(Light, LeaveOnSwitchesTheAimerAtOnce) {
    ASSERT_EQ(target_setParam(targetParam_leaveOn, 1), 0);
    EXPECT_EQ(find("pwm aimer 250000 Hz 100 %"), 0);
    target_disable(); // leave-on keeps it lit
    EXPECT_EQ(find("pwm aimer off"), -1);
    ASSERT_EQ(target_setParam(targetParam_leaveOn, 0), 0);
    EXPECT_EQ(find("pwm aimer off"), 1);
    // An index that is no known parameter gives ERR_NOTSUPP, not the ERR_INVAL used for bad
    // values.
    EXPECT_EQ(target_setParam(3, 0), ERR_NOTSUPP);
}

// The limit itself still belongs to the aim: the aimer is lit at 100 ms and dark by 102 ms, with
// the switch-off in the log as well as in the reported state.
TEST_F(Light, ATimedAimEndsAfter100Ms) {
    target_target(1);
    EXPECT_TRUE(target_isTargetOn());
    captest::run(100);
    EXPECT_TRUE(target_isTargetOn());
    EXPECT_EQ(find("pwm aimer off"), -1);
    captest::run(2);
    EXPECT_FALSE(target_isTargetOn());
    EXPECT_GE(find("pwm aimer off"), 0);
}

TEST_F(Light, ChannelsAndTheirLimits) {
    // Channel 9 is the first number refused; 8, requested next, is still valid.
    EXPECT_EQ(illum_requestChannel(9), nullptr);
    ILLUM_Channel *all = illum_requestChannel(8);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->activeResources, 55);
    EXPECT_EQ(illum_getChannelNumFromIllum(all), 8);

    // The cap is set before the channel is programmed. The request for 80 % is accepted without an
    // error, but the outputs run at the cap, min(80, 40) = 40 %.
    ASSERT_EQ(illum_setParam(illumParam_maxBrightness, 40), 0);
    ILLUM_Channel *sides = illum_requestChannel(5);
    ASSERT_EQ(illum_setChannelFrequency_Hz(sides, 250000), 0);
    ASSERT_EQ(illum_setChannelBrightness_percent(sides, 80), 0);
    ASSERT_EQ(illum_enableChannel(sides), 0);
    // Channel 5 drives outputs 2 and 3 together, and output 1 must stay untouched by it.
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(2)), "250000 Hz 40 %");
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(3)), "250000 Hz 40 %");
    EXPECT_EQ(sim_pwmOutput(1).mode, SimPwmOutput::off);
    ASSERT_EQ(illum_disableChannel(sides), 0);
    EXPECT_EQ(sim_pwmOutput(2).mode, SimPwmOutput::off);
    // The detect group has no output: enabling its channel changes nothing.
    captest::clearLog();
    EXPECT_EQ(illum_enableChannel(illum_requestChannel(3)), 0);
    EXPECT_TRUE(captest::log().empty());
}

// The value is held signed so that a row can say -1. The cast to uintptr_t turns it into a huge
// number, which the range check must refuse just as it refuses 9.
TEST_F(Light, SettingsOutOfRangeAreRefused) {
    struct Case {
        int index;
        intptr_t value;
        int result;
    } cases[] = {
        {illumParam_activeChannel, 9, ERR_INVAL}, {illumParam_activeChannel, -1, ERR_INVAL},
        {illumParam_activeChannel, 6, 0},         {illumParam_maxBrightness, 101, ERR_INVAL},
        {illumParam_maxBrightness, 0, 0},         {3, 0, ERR_NOTSUPP},
    };
    // The rows run in order on the same settings. The accepted active channel 6 follows the
    // refused 9 and -1 and no later row changes it, which is why 6 is read back below.
    for (const Case &c : cases)
        EXPECT_EQ(illum_setParam(c.index, uintptr_t(c.value)), c.result)
            << c.index << " = " << c.value;
    uintptr_t v = 0;
    illum_getParam(illumParam_activeChannel, &v);
    EXPECT_EQ(v, 6u);
    // Per-channel percentages exist for the twelve PWM channels only.
    EXPECT_EQ(illum_setPercent(11, 30), 0);
    // The getter returns either a percentage or an error code in the same int, so index 12 gives
    // ERR_INVAL where index 11 gives the stored 30.
    EXPECT_EQ(illum_getPercent(11), 30);
    EXPECT_EQ(illum_setPercent(12, 30), ERR_INVAL);
    EXPECT_EQ(illum_getPercent(12), ERR_INVAL);
}

// No test code touches the illumination here; the scene used by grab has to switch it. The search
// for the off entry starts at the beginning of the log, so an output going dark before the start
// would fail the last check.
TEST_F(Light, TheBootsSceneLightsTheSidesForTheCapture) {
    CaptureImage_ *img = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
    ASSERT_NE(img, nullptr);
    capture_freeRequestFromImg(img);
    int on = find("pwm 2 250000 Hz 100 %");
    int start = find("capture start");
    int off = find("pwm 2 off");
    ASSERT_GE(on, 0);
    EXPECT_LT(on, start);
    EXPECT_GT(off, start);
}

} // namespace

namespace {

// Of 300, 100, 300 and 2000, the duplicate 300 is dropped and 2000 lies below the last sensor row,
// which leaves 100 and 300 in rising order.
TEST_F(Light, LineMatchLinesAreSortedUniqueAndInsideTheSensor) {
    PWM_Instance *pwm = pwm_request(4);
    ASSERT_NE(pwm, nullptr);
    // The instance is given only a pointer to this local source, so it must be closed and released
    // before the test returns.
    ILLUM_PwmSource src{pwm, 0x104, nullptr, nullptr};
    ILLUM_Instance *lm = illum_request(0x104);
    ASSERT_NE(lm, nullptr);
    lm->pwmSource = &src;
    lm->illumCtrl = ILLUMCtrl_LineMatch;
    const uint32_t lines[] = {300, 100, 300, 2000};
    for (int i = 0; i < 4; ++i) {
        lm->lineMatch[i].lineNumber = lines[i];
        lm->lineMatch[i].config = 0x10 + uint32_t(i);
        lm->lineMatch[i].dutyCycle = 20;
    }
    ASSERT_EQ(illum_open(lm), 0);
    EXPECT_EQ(illum_lineMatchCount(), 2);
    EXPECT_EQ(illum_lineMatchLine(0), 100u);
    EXPECT_EQ(illum_lineMatchLine(1), 300u);
    // An index past the last line reads as 0 and does not fail.
    EXPECT_EQ(illum_lineMatchLine(2), 0u);
    EXPECT_EQ(illum_release(lm), ERR_INVAL); // still open
    ASSERT_EQ(illum_close(lm), 0);
    EXPECT_EQ(illum_lineMatchCount(), 0);
    EXPECT_EQ(illum_release(lm), 0);
}

// One instance carries both a PWM and a GPIO source and is moved from none to PWM to GPIO.
// illum_update compares the requested control with the present one and does the switch.
TEST_F(Light, ControlChangesOfAnInstance) {
    PWM_Instance *pwm = pwm_request(5);
    GPIO_Pin *pin = gpio_request(20);
    ASSERT_TRUE(pwm && pin);
    // The pin is configured before the instance uses it. Active high is what makes enabled read as
    // level 1 and disabled as level 0 further down.
    pin->dir = GPIO_Direction(gpio_dirOutput);
    pin->activeState = gpio_activeHigh;
    ILLUM_PwmSource ps{pwm, 0x105, nullptr, nullptr};
    ILLUM_GpioSource gs{pin, 20, nullptr, nullptr};
    ILLUM_Instance *in = illum_request(0x105);
    ASSERT_NE(in, nullptr);
    in->pwmSource = &ps;
    in->gpioSource = &gs;
    // From none to none is refused with a message.
    sim_clearDebugOutput();
    // A newly requested instance has no control type and none has been asked for yet. The expected
    // text must match the message letter for letter, its spelling included.
    EXPECT_EQ(illum_update(in), ERR_INVAL);
    EXPECT_NE(sim_debugOutput().find("Unsupported ILLUMCtrl swtich from ILLUMCtrl_None, "
                                     "requested: 0"),
              std::string::npos);
    in->illumCtrl = ILLUMCtrl_PWM;
    EXPECT_EQ(illum_update(in), 0);
    in->illumCtrl = ILLUMCtrl_GPIO;
    EXPECT_EQ(illum_update(in), 0); // the PWM channel closes, the pin opens
    EXPECT_TRUE(sim_gpioIsOutput(20));
    // The PWM source is still attached, but the control type now decides which calls are allowed.
    EXPECT_EQ(illum_setBrightness_percent(in, 50), ERR_INVAL); // not a PWM instance now
    ASSERT_EQ(illum_open(in), 0);
    EXPECT_EQ(illum_enable(in), 0);
    EXPECT_TRUE(sim_gpioLevel(20));
    EXPECT_EQ(illum_disable(in), 0);
    EXPECT_FALSE(sim_gpioLevel(20));
    illum_close(in);
    illum_release(in);
}

} // namespace
