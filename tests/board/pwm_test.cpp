// The PWM driver over the PWM model: channel hand-out, periods and duty
// cycles, static levels, the timer prescale search, the enable bit of the
// timer channels, inverted general-purpose channels, and refusals.
#include "board_support.h"

#include "hw_access.h"
#include "kxerrors.h"

namespace {

// The tests request the channels themselves, and pwm_request refuses one already handed out, so
// the start-up chosen here must leave them free.
class Pwm : public boardtest::Board {
  protected:
    void SetUp() override { boot(SimConfig{}, false); }
    // Requests a channel and then opens it. EXPECT is used because the ASSERT macros do not
    // compile in a function that returns a value; a failure is recorded and the test goes on.
    static PWM_Instance *openChannel(uint32_t c) {
        PWM_Instance *p = pwm_request(c);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(pwm_open(p, nullptr, nullptr), 0);
        return p;
    }
};

TEST_F(Pwm, ChannelsAreHandedOutOnceAndAnOpenOneStaysReserved) {
    EXPECT_EQ(pwm_request(12), nullptr);
    PWM_Instance *p = pwm_request(9);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pwm_request(9), nullptr);
    ASSERT_EQ(pwm_open(p, nullptr, nullptr), 0);
    // An open channel keeps its reservation after the refusal: it must be closed first and then
    // released.
    EXPECT_EQ(pwm_release(p), ERR_INVAL);
    EXPECT_NE(console().find("Cannot release PWM, the device is open."), std::string::npos);
    EXPECT_EQ(pwm_request(9), nullptr);
    EXPECT_EQ(pwm_close(p), 0);
    EXPECT_EQ(pwm_release(p), 0);
    EXPECT_EQ(pwm_release(nullptr), ERR_NODEV);
    PWM_Instance stranger{};
    EXPECT_EQ(pwm_open(&stranger, nullptr, nullptr), ERR_NODEV);
    EXPECT_EQ(pwm_enable(nullptr), ERR_NODEV);
    EXPECT_EQ(pwm_disable(nullptr), ERR_NODEV);
}

TEST_F(Pwm, FrequencyDutyAndTheWaveform) {
    PWM_Instance *led = openChannel(10);
    EXPECT_EQ(pwm_setFrequency_Hz(led, 250000), 0);
    // 132 MHz / 250000 Hz = 528 counts; 30 % of that is 158.4, cut to 158 below.
    EXPECT_EQ(pwm_getPeriod(led), 528u);
    EXPECT_EQ(pwm_getFrequency_Hz(led), 250000u);
    EXPECT_EQ(pwm_setDutycycle_percent(led, 30), 0);
    EXPECT_EQ(pwm_getDutyCycle(led), 158u);
    // Setting frequency and duty alone does not start the output; pwm_enable does.
    EXPECT_EQ(sim_pwmOutput(10).mode, SimPwmOutput::off);
    EXPECT_EQ(pwm_enable(led), 0);
    SimPwmOutput out = sim_pwmOutput(10);
    EXPECT_EQ(out.mode, SimPwmOutput::waveform);
    EXPECT_EQ(out.freqHz, 250000u);
    EXPECT_EQ(out.dutyPct, 30u);
    EXPECT_TRUE(pwm_isEnabled(led));
    // 100 % keeps one count low; 0 % switches the output off.
    led->period = 1000;
    pwm_setPeriod(led);
    EXPECT_EQ(pwm_setDutycycle_percent(led, 100), 0);
    EXPECT_EQ(pwm_getDutyCycle(led), 999u);
    // Zero duty disables the channel by itself, without a pwm_disable call.
    EXPECT_EQ(pwm_setDutycycle_percent(led, 0), 0);
    EXPECT_EQ(sim_pwmOutput(10).mode, SimPwmOutput::off);
    EXPECT_FALSE(pwm_isEnabled(led));
    // Above the timer's own frequency: refused.
    EXPECT_EQ(pwm_setFrequency_Hz(led, 132000001), ERR_INVAL);
}

TEST_F(Pwm, FrequencyZeroHoldsTheInactiveLevel) {
    PWM_Instance *beep = openChannel(8);
    // Frequency 0 means no waveform: pwm_enable then holds a fixed level that depends on
    // dutyCycle, high for 10 and low for 0.
    EXPECT_EQ(pwm_setFrequency_Hz(beep, 0), 0);
    EXPECT_EQ(sim_pwmOutput(8).mode, SimPwmOutput::off);
    beep->dutyCycle = 10;
    EXPECT_EQ(pwm_enable(beep), 0); // a plain line, switched on
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(8)), "static high");
    beep->dutyCycle = 0;
    EXPECT_EQ(pwm_enable(beep), 0); // no duty: on, at its inactive level
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(8)), "static low");
}

TEST_F(Pwm, TheTimerPrescaleSearch) {
    struct Case {
        uint32_t freq, prescale, divider;
    };
    // The frequency is 132 MHz / prescale / 2^divider, and the prescale holds at most 255. For
    // 250000 Hz the total is 528; its half, 264, is still too large, so the divider becomes 2 and
    // the prescale 528 / 4 = 132. For 33 MHz the prescale alone is enough, so the divider stays 0.
    for (Case c : {Case{1000000, 132, 0}, Case{250000, 132, 2}, Case{66000000, 2, 0},
                   Case{33000000, 4, 0}}) {
        uint32_t p = 0, d = 0;
        pwm_getTmrPrescaleValues(c.freq, &p, &d);
        EXPECT_EQ(p, c.prescale) << c.freq;
        EXPECT_EQ(d, c.divider) << c.freq;
    }
    EXPECT_EQ(pwm_setTmrFrequency_Hz(1000000), 0);
    // The prescale sits in bits 0 to 7 and the divider in bits 8 to 11, so the mask takes in both.
    EXPECT_EQ(hw_read32(PWM_BASE + PWM_TIMER_CTRL) & 0xFFFu, 132u);
    EXPECT_EQ(pwm_getTmrFrequency_Hz(), 1000000u);
    EXPECT_EQ(pwm_setGpTmrFrequency_Hz(250000), 0);
    EXPECT_EQ(hw_read32(PWM_BASE + PWM_GP_PRESCALE) & 0xFFFu, 132u | 2u << 8);
    EXPECT_EQ(pwm_getGpTmrFrequency_Hz(), 250000u);
    EXPECT_EQ(pwm_setTmrFrequency_Hz(132000000), ERR_INVAL);
    // The channels' own bits of the timer control stay as they were.
    EXPECT_EQ(hw_read32(PWM_BASE + PWM_TIMER_CTRL) & 0xFF000u, 0xFF000u);
    // Prescale 0 would divide by zero.
    EXPECT_EQ(pwm_setPrescale(0, 0), ERR_INVAL);
    EXPECT_EQ(pwm_setGpPrescale(0, 3), ERR_INVAL);
    // The refused calls left the last accepted setting in place.
    EXPECT_EQ(pwm_getTmrFrequency_Hz(), 1000000u);
    EXPECT_EQ(pwm_setPrescale(300, 20), 0); // clipped to 255 and 15
    EXPECT_EQ(hw_read32(PWM_BASE + PWM_TIMER_CTRL) & 0xFFFu, 0xFFFu);
}

TEST_F(Pwm, TimerChannelsReportTheirEnableBitAndHandOverToLineMatch) {
    PWM_Instance *aimer = openChannel(0);
    pwm_setFrequency_Hz(aimer, 250000);
    pwm_setBrightness_percent(aimer, 100);
    // A period with the low bits clear would read as off through the
    // period register: the enable bit is what counts.
    EXPECT_EQ(pwm_getPeriod(aimer), 528u);
    EXPECT_FALSE(pwm_isEnabled(aimer));
    pwm_enable(aimer);
    EXPECT_TRUE(pwm_isEnabled(aimer));
    EXPECT_EQ(sim_pwmOutput(0).mode, SimPwmOutput::waveform);
    // From here line matching controls the output instead of the plain waveform. It is handed back
    // before pwm_disable, after which the channel reads off.
    EXPECT_EQ(pwm_enableLineMatchCtrl(aimer), 0);
    EXPECT_EQ(sim_pwmOutput(0).mode, SimPwmOutput::lineMatch);
    EXPECT_EQ(pwm_disableLineMatchCtrl(aimer), 0);
    pwm_disable(aimer);
    EXPECT_FALSE(pwm_isEnabled(aimer));
    EXPECT_EQ(sim_pwmOutput(0).mode, SimPwmOutput::off);
    PWM_Instance *gp = openChannel(9);
    EXPECT_EQ(pwm_enableLineMatchCtrl(gp), ERR_INVAL);
    EXPECT_EQ(pwm_enableLineMatchCtrl(nullptr), ERR_NODEV);
}

TEST_F(Pwm, AnInvertedGeneralPurposeChannelIdlesHigh) {
    PWM_Instance *timer = openChannel(1);
    // Three refusals with codes of their own: ERR_INVAL for a timer channel, ERR_NODEV for null,
    // ERR_ABORT for a channel requested but not yet opened.
    EXPECT_EQ(pwm_setInvert(timer, 1), ERR_INVAL);
    EXPECT_EQ(pwm_setInvert(nullptr, 1), ERR_NODEV);
    PWM_Instance *beep = pwm_request(8);
    EXPECT_EQ(pwm_setInvert(beep, 1), ERR_ABORT); // not open
    pwm_open(beep, nullptr, nullptr);
    EXPECT_EQ(pwm_setInvert(beep, 1), 0);
    // The inverted idle level shows on the line although the channel does not count as enabled.
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(8)), "static high");
    EXPECT_FALSE(pwm_isEnabled(beep));
    pwm_setFrequency_Hz(beep, 2730);
    pwm_setDutycycle_percent(beep, 18);
    pwm_enable(beep);
    EXPECT_TRUE(pwm_isEnabled(beep));
    // Inversion does not change the duty as reported: 18 %, not 82 %.
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(8)), "2730 Hz 18 %");
    EXPECT_EQ(pwm_setInvert(beep, 0), 0); // still running
    EXPECT_TRUE(pwm_isEnabled(beep));
    pwm_disable(beep);
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(8)), "off low");
}

TEST_F(Pwm, SuspendAndResumeKeepTheChannels) {
    PWM_Instance *led = openChannel(9);
    pwm_setFrequency_Hz(led, 250000);
    pwm_setDutycycle_percent(led, 40);
    pwm_enable(led);
    pwm_suspend();
    // Wipes the registers between suspend and resume, so the last check passes only if pwm_resume
    // writes back the frequency, duty and enable state.
    for (uint32_t off = 0x04; off <= 0x9C; off += 4)
        hw_write32(PWM_BASE + off, 0);
    EXPECT_EQ(sim_pwmOutput(9).mode, SimPwmOutput::off);
    pwm_resume();
    EXPECT_EQ(sim_pwmOutputText(sim_pwmOutput(9)), "250000 Hz 40 %");
}

} // namespace
