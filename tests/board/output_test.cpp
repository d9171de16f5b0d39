// The named outputs over the GPIO and PWM models: start-up levels, LED
// colours, the beeper's volume and polarity, the default colour, unknown
// and unfitted outputs, debug outputs, the aimer.
#include "board_support.h"

#include "common/init/neighbours_pending.h"
#include "kxerrors.h"

namespace {

using Outputs = boardtest::Board;

// Gives a channel's state as one string, such as "250000 Hz 30 %" or "off low", so a single
// comparison checks mode, frequency, duty and idle level together.
std::string pwmText(int channel) {
    return sim_pwmOutputText(sim_pwmOutput(channel));
}

// The settings as the start-up push leaves them (FBIN defaults).
void applyDefaults() {
    output_setParam(outputParam_beepAsIo, 0);
    output_setParam(outputParam_beepEnable, 1);
    output_setParam(outputParam_beepPolarity, 1);
    output_setParam(outputParam_vibrateEnable, 1);
    // With this default both LED channels stay dark once a colour goes off, which LedColours
    // relies on after each case. A default of ioLedGreen would light channel 9 again.
    output_setParam(outputParam_defaultColor, 3);
    output_setParam(outputParam_globalVolume, 100);
}

TEST_F(Outputs, StartUpLevels) {
    EXPECT_TRUE(sim_gpioLevel(7)); // 1.8 V on
    // Pin 15 drives the motor and pin 10 the camera reset; a low level is the idle state for the
    // motor but the active one for the reset.
    for (int pin : {8, 9, 10, 15, 17, 18}) {
        EXPECT_TRUE(sim_gpioIsOutput(pin)) << pin;
        EXPECT_FALSE(sim_gpioLevel(pin)) << pin;
    }
    for (int channel : {0, 8, 9, 10})
        EXPECT_EQ(pwmText(channel), "off low") << channel;
    EXPECT_TRUE(output_isActive(outputCameraReset)); // held in reset (active low)
    EXPECT_FALSE(output_isActive(outputTargeting));
    EXPECT_TRUE(output_isActive(outputPower1v8));
}

TEST_F(Outputs, LedColours) {
    applyDefaults();
    struct Case {
        OutputIndicator colour;
        uint32_t duty;
        const char *green, *red;
    };
    // Each colour has its own share of green and red, and the duty argument scales it: ioLedGreen
    // at 50 gives 50 %, while ioLedLtGrn at the full 100 gives 40 %. A colour without a share of
    // one channel leaves that channel "off low".
    for (Case c : {Case{ioLedAmber, 100, "250000 Hz 30 %", "250000 Hz 100 %"},
                   Case{ioLedWhite, 100, "250000 Hz 80 %", "250000 Hz 100 %"},
                   Case{ioLedRed, 100, "off low", "250000 Hz 100 %"},
                   Case{ioLedGreen, 50, "250000 Hz 50 %", "off low"},
                   Case{ioLedLtGrn, 100, "250000 Hz 40 %", "off low"},
                   Case{ioLedLtRed, 100, "off low", "250000 Hz 40 %"}}) {
        output_setIndicators(1, c.colour, LED_freq_hz, c.duty);
        EXPECT_EQ(pwmText(9), c.green) << int(c.colour);
        EXPECT_EQ(pwmText(10), c.red) << int(c.colour);
        output_setIndicators(0, c.colour, LED_freq_hz, c.duty);
        EXPECT_EQ(pwmText(9), "off low");
        EXPECT_EQ(pwmText(10), "off low");
    }
    // The blue LED is not fitted on this board.
    EXPECT_EQ(output_setOutput(outputBlueLed, 1, LED_freq_hz, 100), ERR_NODATA);
}

TEST_F(Outputs, TheDefaultColourComesBackWhenAColourGoesOff) {
    applyDefaults();
    EXPECT_EQ(output_setParam(outputParam_defaultColor, ioLedGreen), 0);
    output_setIndicators(1, ioLedGreen, LED_freq_hz, 100);
    // Switching green off restores the default colour, here green again, so channel 9 must still
    // run at full duty.
    output_setIndicators(0, ioLedGreen, LED_freq_hz, 100);
    EXPECT_EQ(pwmText(9), "250000 Hz 100 %");
    // While the upgrade flag is set the default colour is not restored, and the same call leaves
    // the channel dark.
    upgradeCtrl_testSetUpgrading(true);
    output_setIndicators(0, ioLedGreen, LED_freq_hz, 100);
    EXPECT_EQ(pwmText(9), "off low");
    upgradeCtrl_testSetUpgrading(false);
    // The lowest byte names the colour; above white it is black.
    struct Case {
        intptr_t value, colour;
    };
    // 0x107 keeps its low byte 0x07 and reads back as ioLedPurple; 12 lies above white and becomes
    // black; 9 is kept as it is. The setter returns 0 in each case, also when it changes the
    // value.
    for (Case c : {Case{12, ioLedBlack}, Case{0x107, ioLedPurple}, Case{9, 9}, Case{0, ioLedRed}}) {
        EXPECT_EQ(output_setParam(outputParam_defaultColor, c.value), 0);
        intptr_t v = -1;
        output_getParam(outputParam_defaultColor, &v);
        EXPECT_EQ(v, c.colour) << c.value;
    }
}

TEST_F(Outputs, TheBeeperFollowsVolumeEnableAndPolarity) {
    applyDefaults();
    struct Case {
        intptr_t volume;
        uint32_t duty;
        const char *text;
    };
    // The results fit half of duty x volume / 100, with the volume capped at 100: 35 at 100 gives
    // 17.5, shown as 18; 40 at 50 gives 10; 100 at 150 gives 50. Volume 0 leaves the channel on at
    // its inactive level, hence "static low" rather than "off low".
    for (Case c : {Case{100, 35, "2730 Hz 18 %"}, Case{50, 40, "2730 Hz 10 %"},
                   Case{0, 40, "static low"}, Case{150, 100, "2730 Hz 50 %"}}) {
        output_setParam(outputParam_globalVolume, c.volume);
        output_setIndicators(1, ioBeep, io_defaultFreq, c.duty);
        EXPECT_EQ(pwmText(8), c.text) << c.volume;
        output_setIndicators(0, ioBeep, io_defaultFreq, c.duty);
        EXPECT_EQ(pwmText(8), "off low");
    }
    output_setParam(outputParam_globalVolume, 100);
    // Disabled: on, but silent.
    output_setParam(outputParam_beepEnable, 0);
    // Switching on a disabled beeper is not an error: the caller still gets 0.
    EXPECT_EQ(output_setOutput(outputBeep, 1, io_defaultFreq, io_defaultDutyCycle), 0);
    EXPECT_EQ(pwmText(8), "static low");
    output_setParam(outputParam_beepEnable, 1);
    // A plain on/off line.
    output_setParam(outputParam_beepAsIo, 1);
    // As a plain line the beeper ignores the frequency and duty passed here and just goes high.
    output_setOutput(outputBeep, 1, io_defaultFreq, io_defaultDutyCycle);
    EXPECT_EQ(pwmText(8), "static high");
    output_setOutput(outputBeep, 0, io_defaultFreq, io_defaultDutyCycle);
    output_setParam(outputParam_beepAsIo, 0);
    // Polarity 0: the beeper idles high; it reads back as set.
    EXPECT_EQ(output_setParam(outputParam_beepPolarity, 0), 0);
    // The new polarity reaches the line at once, without another output_setOutput call.
    EXPECT_EQ(pwmText(8), "static high");
    intptr_t v = -1;
    output_getParam(outputParam_beepPolarity, &v);
    EXPECT_EQ(v, 0);
    output_setParam(outputParam_beepPolarity, 5); // above 1 acts as 1
    output_getParam(outputParam_beepPolarity, &v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(pwmText(8), "off low");
}

TEST_F(Outputs, TheMotorTheAimerAndTheSupplies) {
    applyDefaults();
    // The motor is a GPIO line, so frequency and duty do not matter and are passed as 0.
    output_setIndicators(1, ioVibrateMotor, 0, 0);
    EXPECT_TRUE(sim_gpioLevel(15));
    output_setIndicators(0, ioVibrateMotor, 0, 0);
    output_setParam(outputParam_vibrateEnable, 0);
    output_setIndicators(1, ioVibrateMotor, 0, 0);
    EXPECT_FALSE(sim_gpioLevel(15));
    EXPECT_EQ(output_setOutput(outputTargeting, 1, 250000, 100), 0);
    EXPECT_EQ(pwmText(0), "250000 Hz 100 %");
    EXPECT_TRUE(output_isActive(outputTargeting));
    output_setOutput(outputTargeting, 0, 250000, 100);
    EXPECT_FALSE(output_isActive(outputTargeting));
    output_setOutput(outputCameraReset, 0, 0, 0); // out of reset: high
    EXPECT_TRUE(sim_gpioLevel(10));
    output_setOutput(outputPower1v8, 0, 0, 0);
    EXPECT_FALSE(sim_gpioLevel(7));
}

TEST_F(Outputs, UnknownReleasedAndDebugOutputs) {
    sim_clearDebugOutput();
    // An id that is not known gives ERR_NOTSUPP, while a known output that has been released gives
    // ERR_INVAL further down.
    EXPECT_EQ(output_setOutput(99, 1, 0, 0), ERR_NOTSUPP);
    EXPECT_NE(console().find("Trying to set an output using an unknown id: 99"), std::string::npos);
    // The result here is a plain yes or no, so an unknown id reads as inactive and the console
    // message tells the difference.
    EXPECT_FALSE(output_isActive(99));
    EXPECT_NE(console().find("Trying to get an output using an unknown id"), std::string::npos);
    output_uninitializeOutput(outputMotor);
    EXPECT_EQ(output_setOutput(outputMotor, 1, 0, 0), ERR_INVAL);
    EXPECT_FALSE(sim_gpioIsOutput(15));
    // A debug output prints its changes only.
    output_initializeDEBUG(outputTaskLight, 0x561, 0);
    sim_clearDebugOutput();
    EXPECT_EQ(output_setOutput(outputTaskLight, 1, 2730, 35), 0);
    // Same state a second time: this call must print nothing, which the second search checks.
    EXPECT_EQ(output_setOutput(outputTaskLight, 1, 2730, 35), 0);
    const std::string text = console();
    size_t first = text.find("Setting Debug Output: 38, Port: 0x561, Freq: 2730, Duty: 35");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Setting Debug Output", first + 1), std::string::npos);
    EXPECT_TRUE(output_isActive(outputTaskLight));
    // Battery LEDs: the common LED follows any of the four.
    output_initializeDEBUG(outputBattLED, 0x562, 0);
    output_initializeDEBUG(outputBattLED2, 0x564, 0);
    output_setIndicators(1, ioBattery2, 0, 0);
    EXPECT_TRUE(output_isActive(outputBattLED));
    EXPECT_TRUE(output_isActive(outputBattLED2));
    output_setIndicators(0, ioBattery1, 0, 0);
    EXPECT_TRUE(output_isActive(outputBattLED)); // LED 2 is still on
}

} // namespace
