/*
 * Drives LEDs, motor, beeper, power and control lines through one table of outputs. Bits 8 to 11
 * of an entry's port select how it is driven: GPIO, PWM, SCU pin or a printed debug line.
 * output_init calls io_setupOutput for each table id, and the output_initialize functions bind an
 * entry only when the port is of their own kind. output_setOutput and output_isActive then
 * dispatch on the stored port, while output_setIndicators turns a colour into calls for the three
 * LED channels. The output table and the settings are shared by these functions without a lock
 * here.
 */
#include "Norvane/output/output.h"

#include <array>
#include <cstdio>

#include "Norvane/configMgr/configMgr.h"
#include "common/init/neighbours_pending.h"
#include "common/io/ioCommon.h"
#include "common/os/osCommon.h"
#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "drivers/scu/scu_hv3310.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Runs before a PWM is switched on or off. The references let a hook change the values it then
// programs.
typedef void (*PwmPreFunc)(PWM_Instance *pwm, uint32_t &freq, uint32_t &dutyCycle);

// One output and its binding. GPIO and PWM set-up each fill their own handle and null the other
// one.
struct Output {
    OutputID id;
    GPIO_Pin *gpio;
    PWM_Instance *pwm;
    uint32_t port; // 0 until set up, 0x400 after it was released
    PwmPreFunc pwmPreFunc;
    SCUACtiveState scuActive;
    // The last requested state; output_isActive answers from it and does not read the SCU pin.
    bool scuEnabled;
    void (*scuCallback)(int);
    // The last state, kept so that the debug output prints changes only.
    bool debugCurrentlyActive;
};

struct Settings {
    bool beepAsIo;
    bool beepEnable;
    // Percent; output_setParam keeps it at 100 or below.
    uint32_t globalVolume;
    bool beepInverted;
    bool vibrateEnable;
    // Shown by output_setIndicators when a colour goes off.
    OutputIndicator defaultColor;
};

void setFreqAndDuty(PWM_Instance *pwm, uint32_t &freq, uint32_t &duty);
void adjustVol(PWM_Instance *pwm, uint32_t &freq, uint32_t &duty);

// Must match the list in outputTable: a longer list does not compile, while a shorter one leaves
// zeroed entries at the end.
constexpr int outputCount = 38;

// Port 0 has the GPIO kind but no pin yet, so output_setOutput answers ERR_NODATA until the entry
// is bound.
constexpr Output entry(OutputID id, PwmPreFunc pre = nullptr) {
    return Output{id, nullptr, nullptr, 0, pre, scuActiveHigh, false, nullptr, false};
}

// The table in its order, before set-up (computed by the compiler).
constexpr std::array<Output, outputCount> outputTable() {
    return {entry(outputRedLed, setFreqAndDuty),
            entry(outputGreenLed, setFreqAndDuty),
            entry(outputBlueLed, setFreqAndDuty),
            entry(outputMotor, setFreqAndDuty),
            entry(outputDbgGpio0),
            entry(outputDbgGpio1),
            entry(outputDbgGpio2),
            entry(outputDbgGpio3),
            entry(outputUartForceOn),
            entry(outputPower5v0),
            entry(outputPower2v8),
            entry(outputPower1v8),
            entry(outputCameraReset),
            entry(outputCameraStandby),
            entry(outputCameraFlash),
            entry(outputTargeting, setFreqAndDuty),
            entry(outputBeep, adjustVol),
            entry(outputDisp),
            entry(outputSysPwrLatch),
            entry(outputRadioDfu),
            entry(outputRadioWake),
            entry(outputMcuReset),
            entry(outputQiEn),
            entry(outputCommMuxEn),
            entry(outputCommMuxCtrl),
            entry(outputGoodReadPin),
            entry(outputPowerDown),
            entry(output5VEnable),
            entry(outputLcdCs),
            entry(outputLcdReset),
            entry(outputLcdLedGpio),
            entry(outputLcdLedPwm, setFreqAndDuty),
            entry(outputTaskLight),
            entry(outputBattLED),
            entry(outputBattLED1),
            entry(outputBattLED2),
            entry(outputBattLED3),
            entry(outputBattLED4)};
}

std::array<Output, outputCount> outputs = outputTable();

// Until the settings' defaults are applied.
constexpr Settings initialSettings = {false, false, 100, false, false, ioLedBlack};
Settings settings = initialSettings;

bool init = false;
uint32_t moduleID;

// For example 0x105 gives 1, a PWM, whose channel 5 is in the low byte; 0x400 gives 4, which no
// switch here handles.
uint32_t kindOf(uint32_t port) {
    return (port >> 8) & 0xF;
}

// Searches by id, so the table order need not follow the id values.
Output *find(OutputID id) {
    for (Output &o : outputs) {
        if (o.id == id)
            return &o;
    }
    return nullptr;
}

Output *findFor(OutputID id, const char *what) {
    Output *o = find(id);
    if (!o)
        utility_printStr(what);
    return o;
}

void printWithId(const char *text, unsigned id) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%u", text, id);
    utility_printStr(line);
}

void setFreqAndDuty(PWM_Instance *pwm, uint32_t &freq, uint32_t &duty) {
    pwm_setFrequency_Hz(pwm, freq);
    pwm_setBrightness_percent(pwm, duty);
}

// The beeper: duty scaled by the volume and kept at most 50 %; silent
// while disabled; a plain line (frequency 0) when driven as one.
void adjustVol(PWM_Instance *pwm, uint32_t &freq, uint32_t &duty) {
    if (settings.beepEnable) {
        // Duty 50 at volume 60 gives 30, then 30 * 49 / 100 + 1 = 15; duty 100 at full volume
        // gives 50. The added 1 keeps a small duty from rounding down to silence.
        duty = duty * settings.globalVolume / 100;
        if (duty)
            duty = duty * 49 / 100 + 1;
        if (settings.beepAsIo)
            freq = 0;
    } else {
        // The caller may still enable the PWM after this, so silence comes from the zero duty.
        duty = 0;
    }
    setFreqAndDuty(pwm, freq, duty);
}

void setLed(OutputID id, int active, uint32_t freq, uint32_t duty) {
    output_setOutput(id, active, freq, duty);
}

void setIndicator(int active, OutputIndicator indicator, uint32_t freq, uint32_t duty) {
    const OutputID R = outputRedLed, G = outputGreenLed, B = outputBlueLed;
    // Each colour case writes all three LED channels, the unused ones as off, because the previous
    // colour may have lit any of them.
    switch (indicator) {
    case ioLedRed:
        setLed(G, 0, freq, duty);
        setLed(R, active, freq, duty);
        setLed(B, 0, freq, duty);
        break;
    case ioLedGreen:
        setLed(G, active, freq, duty);
        setLed(R, 0, freq, duty);
        setLed(B, 0, freq, duty);
        break;
    case ioLedAmber:
        // Green gets a fixed level here, while red follows the caller's duty.
        setLed(G, active, freq, LED_level_amb);
        setLed(R, active, freq, duty);
        setLed(B, 0, freq, duty);
        break;
    case ioLedBlack:
        setLed(R, 0, freq, duty);
        setLed(G, 0, freq, duty);
        setLed(B, 0, freq, duty);
        break;
    case ioLedLtRed:
        // The light colours ignore the caller's duty and use the dim level.
        setLed(R, active, freq, LED_level_dim);
        setLed(G, 0, freq, duty);
        setLed(B, 0, freq, duty);
        break;
    case ioLedLtGrn:
        setLed(R, 0, freq, duty);
        setLed(G, active, freq, LED_level_dim);
        setLed(B, 0, freq, duty);
        break;
    case ioLedBlue:
        setLed(G, 0, freq, duty);
        setLed(R, 0, freq, duty);
        setLed(B, active, freq, duty);
        break;
    case ioLedPurple:
        setLed(G, 0, freq, duty);
        setLed(R, active, freq, duty);
        setLed(B, active, freq, duty);
        break;
    case ioLedWhite:
        // Green is held to four fifths of the duty, so 100 gives 80. Duties 0 and 1 pass
        // unchanged, as 1 * 4 / 5 would be 0.
        setLed(G, active, freq, duty <= 1 ? duty : duty * 4 / 5);
        setLed(R, active, freq, duty);
        setLed(B, active, freq, duty);
        break;
    case ioVibrateMotor:
        // With vibration disabled the call is still made, as off, so a motor that is already
        // running stops.
        output_setOutput(outputMotor, settings.vibrateEnable ? active : 0, freq, duty);
        break;
    case ioBeep:
        output_setOutput(outputBeep, active, freq, duty);
        break;
    case ioBattery1:
    case ioBattery2:
    case ioBattery3:
    case ioBattery4: {
        bool any = active != 0;
        for (OutputID b = outputBattLED1; b <= outputBattLED4; ++b)
            any = any || output_isActive(b);
        output_setOutput(outputBattLED, any ? 1 : 0, freq, duty);
        // Relies on both enums numbering the four batteries in step: ioBattery3 selects
        // outputBattLED1 + 2.
        output_setOutput(OutputID(outputBattLED1 + (indicator - ioBattery1)), active, freq, duty);
        break;
    }
    default:
        break;
    }
}

} // namespace

void output_init() {
    if (init)
        return;
    init = true;
    // Takes the ids from a fresh table, so bindings written to outputs during set-up do not affect
    // the loop.
    for (const Output &o : outputTable())
        io_setupOutput(o.id);
}

void output_initializeGPIO(OutputID id, uint32_t port, int defValue, int active) {
    // A port of another kind is left alone without a message; the other initialisers follow the
    // same rule with their own kind.
    if (kindOf(port) != 0)
        return;
    Output *o = findFor(id, "Cannot find Output ID to initialize as GPIO");
    if (!o)
        return;
    GPIO_Pin *pin = gpio_request(port & 0xFF);
    if (!pin) {
        utility_printStr("Output GPIO Request Failed");
        return;
    }
    // For defValue and active, -1 means keep what the requested pin already holds.
    if (defValue != -1)
        pin->defValue = defValue;
    if (active != -1)
        pin->activeState = active;
    pin->dir = gpio_dirOutput;
    pin->pull = gpio_pullNone;
    pin->interrupt = gpio_intrNone;
    pin->filterTime_ms = 0;
    if (gpio_open(pin, nullptr, nullptr) != 0) {
        utility_printStr("Output GPIO Open Failed");
        // A pin that cannot be opened is given back, and the table entry keeps its previous
        // content.
        gpio_release(pin);
        return;
    }
    // The entry is written only once the pin is open, so output_setOutput does not meet a
    // half-prepared one.
    o->port = port;
    o->gpio = pin;
    o->pwm = nullptr;
}

void output_initializePWM(OutputID id, uint32_t port, int src, int32_t freq, int32_t percent) {
    if (kindOf(port) != 1)
        return;
    Output *o = findFor(id, "Cannot find Output ID to initialize as PWM");
    if (!o)
        return;
    PWM_Instance *pwm = pwm_request((port & 0xFF));
    if (!pwm) {
        utility_printStr("Output PWM Request Failed");
        return;
    }
    // Only the difference from -1 counts: any other src selects the source with 1, and its value
    // is not used further.
    if (src != -1)
        pwm->selectGpPwmSource = 1;
    if (pwm_open(pwm, nullptr, nullptr) != 0) {
        utility_printStr("Output PWM Open Failed");
        pwm_release(pwm);
        return;
    }
    // The channel is kept off while its start values are programmed; the first active
    // output_setOutput call switches it on. A freq or percent of -1 leaves that value alone.
    pwm_disable(pwm);
    if (freq != -1)
        pwm_setFrequency_Hz(pwm, uint32_t(freq));
    if (percent != -1)
        pwm_setBrightness_percent(pwm, uint32_t(percent));
    o->port = port;
    o->pwm = pwm;
    o->gpio = nullptr;
}

void output_initializeSCU(OutputID id, uint32_t port, int active, void (*func)(int)) {
    if (kindOf(port) != 2)
        return;
    Output *o = findFor(id, "Cannot find Output ID to initialize as SCU");
    if (!o)
        return;
    // No driver handle is requested: the low byte of the port is enough for output_setOutput to
    // drive the pin.
    o->port = port;
    o->scuActive = active;
    o->scuCallback = func;
    o->scuEnabled = active != 0;
}

void output_initializeDEBUG(OutputID id, uint32_t port, int active) {
    if (kindOf(port) != 5)
        return;
    Output *o = findFor(id, "Cannot find Output ID to initialize as DEBUG");
    if (!o)
        return;
    // This kind has no hardware behind it; the port is kept for dispatch and for the printed line.
    o->port = port;
    o->debugCurrentlyActive = active != 0;
}

// Returns 0 when done, ERR_NOTSUPP for an unknown id, ERR_NODATA for a GPIO or PWM entry without a
// handle, and ERR_INVAL for a port kind not handled here, such as a released output.
int output_setOutput(OutputID id, int active, uint32_t freq, uint32_t dutyCycle) {
    Output *o = find(id);
    if (!o) {
        printWithId("Trying to set an output using an unknown id: ", id);
        return ERR_NOTSUPP;
    }
    switch (kindOf(o->port)) {
    case 0:
        if (!o->gpio)
            return ERR_NODATA;
        // activeState is the level that means on: with activeState 0, switching on writes 0 and
        // switching off writes 1.
        gpio_setValue(o->gpio, active ? o->gpio->activeState : !o->gpio->activeState);
        return 0;
    case 1:
        if (!o->pwm)
            return ERR_NODATA;
        // Runs before the enable, so the channel starts with the new values. Without a hook, freq
        // and dutyCycle have no effect and the PWM keeps its earlier settings.
        if (o->pwmPreFunc)
            o->pwmPreFunc(o->pwm, freq, dutyCycle);
        if (active)
            pwm_enable(o->pwm);
        else
            pwm_disable(o->pwm);
        return 0;
    case 2: {
        o->scuEnabled = active != 0;
        // High when polarity and request agree: active-high and on, or active-low and off.
        // Active-low and on compares false with true and drives the pin low.
        bool high = (o->scuActive == scuActiveHigh) == (active != 0);
        if (high)
            scu_gpioSetHigh(o->port & 0xFF);
        else
            scu_gpioSetLow(o->port & 0xFF);
        // Called after the pin has been driven, when switching off as well as on.
        if (o->scuCallback)
            o->scuCallback(0);
        return 0;
    }
    case 5: {
        bool on = active != 0;
        // Asking for the same state again prints nothing, even if freq or dutyCycle differ.
        if (on == o->debugCurrentlyActive)
            return 0;
        o->debugCurrentlyActive = on;
        char line[128];
        std::snprintf(line, sizeof line,
                      "Setting Debug Output: %d, Port: 0x%lX, Freq: %lu, Duty: %lu, Time: %lu, "
                      "Active: %d\r\n",
                      int(id), (unsigned long)o->port, (unsigned long)freq,
                      (unsigned long)dutyCycle, (unsigned long)rtc_now_ms(), active);
        utility_put_SWI(line);
        return 0;
    }
    default:
        return ERR_INVAL;
    }
}

// GPIO and PWM ask the driver, while SCU and debug outputs report the last stored state. An entry
// without a handle counts as inactive.
bool output_isActive(OutputID id) {
    Output *o = find(id);
    if (!o) {
        utility_printStr("Trying to get an output using an unknown id");
        return false;
    }
    switch (kindOf(o->port)) {
    case 0:
        return o->gpio && gpio_getLevel(o->gpio) == (o->gpio->activeState ? 1 : 0);
    case 1:
        return o->pwm && pwm_isEnabled(o->pwm);
    case 2:
        return o->scuEnabled;
    case 5:
        return o->debugCurrentlyActive;
    default:
        printWithId("Unknown output type, ID: ", id);
        return false;
    }
}

void output_uninitializeOutput(OutputID id) {
    Output *o = find(id);
    if (!o) {
        utility_printStr("Trying to uninit an output using an unknown id");
        return;
    }
    // Switch off first, while the port and handle are still valid. The result is ignored, since an
    // entry that was never bound answers with an error.
    output_setOutput(id, 0, io_defaultFreq, io_defaultDutyCycle);
    switch (kindOf(o->port)) {
    case 0:
        if (o->gpio) {
            gpio_close(o->gpio);
            gpio_release(o->gpio);
        }
        break;
    case 1:
        if (o->pwm) {
            pwm_close(o->pwm);
            pwm_release(o->pwm);
        }
        break;
    case 2:
        o->scuEnabled = false;
        o->scuActive = scuActiveHigh;
        break;
    case 5:
        o->debugCurrentlyActive = false;
        break;
    default:
        break;
    }
    // The handles were released above, so they must not stay in the table.
    o->gpio = nullptr;
    o->pwm = nullptr;
    // Marks the entry as released: output_setOutput now answers ERR_INVAL, until one of the
    // initialisers binds it again.
    o->port = 0x400;
}

void output_setIndicators(int active, OutputIndicator indicator, uint32_t freq,
                          uint32_t dutyCycle) {
    setIndicator(active, indicator, freq, dutyCycle);
    bool colourOff = indicator <= ioNumColors && (!active || indicator == ioLedBlack);
    // The default colour takes the place of darkness, except during an upgrade. Going through
    // setIndicator and not this function matters: a black default would count as off again and
    // could recurse without end.
    if (colourOff && !upgradeCtrl_isUpgrading())
        setIndicator(1, settings.defaultColor, freq, dutyCycle);
}

// For an unknown index, *out is left untouched.
int output_getParam(int index, intptr_t *out) {
    switch (index) {
    case outputParam_beepAsIo:
        *out = settings.beepAsIo;
        return 0;
    case outputParam_beepEnable:
        *out = settings.beepEnable;
        return 0;
    case outputParam_globalVolume:
        *out = intptr_t(settings.globalVolume);
        return 0;
    case outputParam_beepPolarity:
        *out = settings.beepInverted ? 0 : 1;
        return 0;
    case outputParam_vibrateEnable:
        *out = settings.vibrateEnable;
        return 0;
    case outputParam_defaultColor:
        *out = settings.defaultColor;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Apart from the beeper polarity, a new value is only stored and shows at the next call that reads
// it; a beep already sounding keeps its volume.
int output_setParam(int index, intptr_t value) {
    switch (index) {
    case outputParam_beepAsIo:
        settings.beepAsIo = value != 0;
        return 0;
    case outputParam_beepEnable:
        settings.beepEnable = value != 0;
        return 0;
    case outputParam_globalVolume: {
        // A negative value becomes a large unsigned one, so -5 ends up as 100 and not as 0.
        uint32_t v = uint32_t(value);
        settings.globalVolume = v < 100 ? v : 100;
        return 0;
    }
    case outputParam_beepPolarity: {
        // The parameter is 1 for normal and 0 for inverted polarity, the reverse of the stored
        // flag; output_getParam turns it back.
        settings.beepInverted = value == 0;
        if (Output *o = find(outputBeep))
            pwm_setInvert(o->pwm, settings.beepInverted ? 1 : 0);
        return 0;
    }
    case outputParam_vibrateEnable:
        settings.vibrateEnable = value != 0;
        return 0;
    case outputParam_defaultColor: {
        // The lowest byte names the colour; anything above white is black.
        uint32_t colour = uint32_t(value) & 0xFF;
        // For example 0x103 keeps 3, while 0x10C becomes 12 and so black.
        settings.defaultColor =
            colour < 10u ? OutputIndicator(colour) : OutputIndicator(ioLedBlack);
        return 0;
    }
    default:
        return ERR_NOTSUPP;
    }
}

uint32_t output_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

// Resets only the state in memory: pins and PWMs that are open are not closed here. With init
// cleared, output_init runs the set-up again.
void output_testReset() {
    init = false;
    moduleID = 0;
    settings = initialSettings;
    outputs = outputTable();
}
