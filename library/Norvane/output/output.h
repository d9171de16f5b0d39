// Named outputs: every switchable thing on the board (indicator LEDs,
// beeper, vibration motor, aimer, supply switches, camera control lines,
// the serial transceiver's force-on) by one name and one operation.
#pragma once
#include <cstdint>

typedef uint8_t OutputID;
enum OutputID_ : OutputID {
    outputNone = 0,
    outputRedLed = 1,
    outputGreenLed = 2,
    outputBlueLed = 3,
    outputMotor = 4,
    outputDbgGpio0 = 5,
    outputDbgGpio1 = 6,
    outputDbgGpio2 = 7,
    outputDbgGpio3 = 8,
    outputUartForceOn = 9,
    outputPower5v0 = 10,
    outputPower1v8 = 11,
    outputPower2v8 = 12,
    outputCameraReset = 13,
    outputCameraStandby = 14,
    outputCameraFlash = 15,
    outputHwID0 = 16,
    outputHwID1 = 17,
    outputHwID2 = 18,
    outputHwID3 = 19,
    outputTargeting = 20,
    outputBeep = 21,
    outputDisp = 22,
    outputSysPwrLatch = 23,
    outputRadioDfu = 24,
    outputRadioWake = 25,
    outputMcuReset = 26,
    outputQiEn = 27,
    outputQiChgEnd = 28,
    output5VEnable = 29,
    outputCommMuxEn = 30,
    outputCommMuxCtrl = 31,
    outputPowerDown = 32,
    outputGoodReadPin = 33,
    outputLcdCs = 34,
    outputLcdReset = 35,
    outputLcdLedGpio = 36,
    outputLcdLedPwm = 37,
    outputTaskLight = 38,
    outputBattLED = 39,
    outputBattLED1 = 40,
    outputBattLED2 = 41,
    outputBattLED3 = 42,
    outputBattLED4 = 43,
    outputMax = 44,
};

typedef uint8_t OutputIndicator;
enum OutputIndicator_ : OutputIndicator {
    ioLedRed = 0,
    ioLedGreen = 1,
    ioLedAmber = 2,
    ioLedBlack = 3,
    ioLedLtRed = 4,
    ioLedLtGrn = 5,
    ioLedBlue = 6,
    ioLedPurple = 7,
    ioLedWhite = 8,
    ioNumColors = 9,
    ioVibrateMotor = 10,
    ioBeep = 11,
    ioBattery1 = 12,
    ioBattery2 = 13,
    ioBattery3 = 14,
    ioBattery4 = 15,
    ioNumActions = 16,
};

enum : uint32_t {
    io_defaultFreq = 2730,
    io_defaultDutyCycle = 35,
    io_defaultDelay_ms = 0,
    io_defaultOnTime_ms = 100,
    io_defaultOffTime_ms = 20,
    io_defaultNumIndications = 1,
};
enum : uint32_t {
    LED_freq_hz = 250000,
    LED_level_on = 100,
    LED_level_dim = 40,
    LED_level_amb = 30,
    LED_level_off = 0,
};

enum {
    outputParam_beepAsIo = 0,
    outputParam_beepEnable = 1,
    outputParam_globalVolume = 2,
    outputParam_beepPolarity = 3,
    outputParam_vibrateEnable = 4,
    outputParam_defaultColor = 5,
};

void output_init();
// Set-up of one output by the board map; each ignores a port of another
// kind than its own. -1 for a level, source, frequency or brightness
// leaves it as it is.
void output_initializeGPIO(OutputID id, uint32_t port, int defValue, int active);
void output_initializePWM(OutputID id, uint32_t port, int src, int32_t freq, int32_t percent);
void output_initializeSCU(OutputID id, uint32_t port, int active, void (*func)(int));
void output_initializeDEBUG(OutputID id, uint32_t port, int active);
// Switches an output on (1) or off (0), with frequency and duty cycle for
// the outputs driven by PWM: 0; ERR_NODATA for an output not fitted on
// this board; ERR_NOTSUPP for an unknown id; ERR_INVAL for one released.
int output_setOutput(OutputID id, int active, uint32_t freq, uint32_t dutyCycle);
bool output_isActive(OutputID id);
void output_uninitializeOutput(OutputID id);
// Switches an indication (a colour, the motor, the beeper, a battery
// LED); switching a colour off lights the default colour.
void output_setIndicators(int active, OutputIndicator indicator, uint32_t freq, uint32_t dutyCycle);
int output_getParam(int index, intptr_t *out);
int output_setParam(int index, intptr_t value);
uint32_t output_moduleID();

// Test hook: forget the table, the settings and the initialisation.
void output_testReset();
