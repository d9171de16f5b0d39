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

void output_init();
// Switches an output on (1) or off (0), with frequency and duty cycle for
// the outputs driven by PWM: 0, or ERR_NOTSUPP for an unknown id.
int output_setOutput(OutputID id, int active, uint32_t freq, uint32_t dutyCycle);

// What an indication drives: LED colours, the vibration motor, the beeper
// and the battery LEDs.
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
