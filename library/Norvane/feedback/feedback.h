// Feedback: the reader's standard patterns on top of the indications (the
// good read: beep, green blink, vibration; the error: beep and red blinks;
// the configuration-code beep; the boot-loader and recovery tones),
// one-off beeps, blinks and vibrations, a quiet scan mode, the settings
// that reshape those patterns in place (FB GR, CB, ER, NM, VB, IN), and
// playing any registered indication by name.
#pragma once
#include <cstdint>

#include "Norvane/output/output.h"

enum FeedbackParam_ {
    feedbackParam_goodReadEnable = 0,        // FBGREN
    feedbackParam_goodReadBeepEnable = 1,    // FBGRBE
    feedbackParam_goodReadBeepHoldTime = 2,  // FBGRHT
    feedbackParam_goodReadBeepFreq = 3,      // FBGRFQ
    feedbackParam_goodReadBeepVolume = 4,    // FBGRVO
    feedbackParam_goodReadBeepOnTime = 5,    // FBGRNT
    feedbackParam_goodReadBeepOffTime = 6,   // FBGRFT
    feedbackParam_goodReadBeepNum = 7,       // FBGRNB
    feedbackParam_goodReadBeep = 8,          // FBGRGR (execute)
    feedbackParam_goodReadBlinkDelay = 9,    // FBGRKD
    feedbackParam_goodReadBlinkOnTime = 10,  // FBGRKN
    feedbackParam_goodReadBlinkOffTime = 11, // FBGRKF
    feedbackParam_goodReadBlinkNum = 12,     // FBGRKM
    feedbackParam_configBeepFreq = 13,       // FBCBFQ
    feedbackParam_configBeepVolume = 14,     // FBCBVO
    feedbackParam_configBeepOnTime = 15,     // FBCBNT
    feedbackParam_configBeepOffTime = 16,    // FBCBFT
    feedbackParam_configBeepNum = 17,        // FBCBNB
    feedbackParam_errorBeepFreq = 18,        // FBERFQ
    feedbackParam_errorBeepVolume = 19,      // FBERVO
    feedbackParam_errorBeepOnTime = 20,      // FBERNT
    feedbackParam_errorBeepOffTime = 21,     // FBERFT
    feedbackParam_errorBeepNum = 22,         // FBERNB
    feedbackParam_commBeepFreq = 23,         // (the comm switch's)
    feedbackParam_commBeepNum = 27,
    feedbackParam_vibrateEnable = 28,        // FBGRVB, FBVBEN
    feedbackParam_vibrateOnTime = 29,        // FBGRNV, FBVBNT
    feedbackParam_vibrateOffTime = 30,       // FBGRFV, FBVBFT
    feedbackParam_vibrateNum = 31,           // FBGRVN, FBVBNB
    feedbackParam_vibrateStrength = 32,      // no code
    feedbackParam_nightModeEnable = 33,      // FBNMEN
    feedbackParam_nightModeHoldTime = 34,    // FBNMHT
    feedbackParam_genericConfiguration = 35, // FBINGC (text)
    feedbackParam_activateIndication = 36,   // FBINAI (text, execute)
    feedbackParam_param1 = 37,               // FBINP1 (execute)
    feedbackParam_quietScanMode = 38,        // FBINQM
};

enum FeedbackRecoveryLevels_ {
    feedbackRecover_level0 = 0,
    feedbackRecover_level1 = 1,
    feedbackRecover_level2 = 2,
};

// Registers the patterns (never freed); open attaches their actions.
void feedback_init();
void feedback_open();

// Queue "goodRead", "error", "config" once.
void feedback_goodRead();
void feedback_error();
void feedback_configCode();
// Quiet scan mode: decodes play no good-read or error feedback.
bool feedback_isQuiet();
// One-off patterns (a self-freeing indication of one action, queued at
// once); a negative argument takes the default: 2730 Hz, delay 0, on 100,
// off 20, once; the beep's duty is the good-read volume, the vibration's
// the vibrate strength; a blink is green by default, at duty 100.
void feedback_beep(int32_t freq, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                   int32_t numBeeps, int32_t dutyCycle);
void feedback_blink(int32_t color, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                    int32_t numBlinks);
void feedback_vibrate(int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms, int32_t numVibs,
                      int32_t dutyCycle);
// Recovery tones: level 1 one long beep; level 2 `count` short beeps
// alternating 2100 and 2800 Hz; any other level three beeps.
void feedback_recover(int32_t level, int32_t count);
// The good-read vibration attached when `enable` and the vibrate setting
// allow it (the stand control: no vibration in the stand).
void feedback_setVibrate(bool enable);
void feedback_indicateBootloaderBlink();
void feedback_bootloaderBlinkColor(OutputIndicator color);

uint32_t feedback_moduleID();
int feedback_setParam(int index, uintptr_t value);
int feedback_getParam(int index, uintptr_t *out);

// Test hook: the module as at power-on (its indications are the indicate
// module's, reset there).
void feedback_testReset();
