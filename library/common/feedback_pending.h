// Stand-ins for the reader's feedback (good-read, error and configuration
// patterns, one-off beeps, blinks and vibrations) and the power countdown
// until those modules land: each call writes a trace line
// ("feedback goodRead", "power pet") and plays nothing.
#pragma once
#include <cstdint>

void feedback_goodRead();
void feedback_error();
void feedback_configCode();
bool feedback_isQuiet();
void feedback_beep(int32_t freq, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                   int32_t numBeeps, int32_t dutyCycle);
void feedback_blink(int32_t color, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                    int32_t numBlinks);
void feedback_vibrate(int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms, int32_t numVibs,
                      int32_t dutyCycle);
void feedback_setVibrate(bool enable);

void power_pet();
void power_resume();

// Test controls: the quiet scan mode; how many times each pattern played
// since the last reset.
void feedbackPending_setQuiet(bool quiet);
struct FeedbackPendingCounts {
    uint32_t goodRead, error, config, powerPet, powerResume;
};
FeedbackPendingCounts feedbackPending_counts();
void feedbackPending_reset();
