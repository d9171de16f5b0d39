// Stand-ins for the feedback patterns and the power countdown: trace lines
// and counts only.
#include "common/feedback_pending.h"

#include <cstdio>

#include "hw_port.h"

namespace {
// Each pattern or power call ends in one trace line through hw_traceLine, so a test can follow the
// calls from the trace. The good-read, error, configuration and power calls also raise a counter;
// the others only trace. The quiet flag and the counters are plain statics without a lock.
bool quiet = false;
FeedbackPendingCounts counts{};

void trace(const char *text) {
    hw_traceLine(text);
}
} // namespace

void feedback_goodRead() {
    ++counts.goodRead;
    trace("feedback goodRead");
}

void feedback_error() {
    ++counts.error;
    trace("feedback error");
}

void feedback_configCode() {
    ++counts.config;
    trace("feedback config");
}

// Only reports the flag: the pattern calls here don't look at it, so a caller that wants silence
// has to ask first.
bool feedback_isQuiet() {
    return quiet;
}

void feedback_beep(int32_t freq, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                   int32_t numBeeps, int32_t dutyCycle) {
    char line[96];
    // The longest line is 14 characters of text, six numbers of up to 11 characters and five
    // spaces, 85 in all, so 96 bytes hold it with the terminator.
    std::snprintf(line, sizeof line, "feedback beep %ld %ld %ld %ld %ld %ld", long(freq),
                  long(delay_ms), long(onTime_ms), long(offTime_ms), long(numBeeps),
                  long(dutyCycle));
    trace(line);
}

void feedback_blink(int32_t color, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                    int32_t numBlinks) {
    char line[96];
    std::snprintf(line, sizeof line, "feedback blink %ld %ld %ld %ld %ld", long(color),
                  long(delay_ms), long(onTime_ms), long(offTime_ms), long(numBlinks));
    trace(line);
}

void feedback_vibrate(int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms, int32_t numVibs,
                      int32_t dutyCycle) {
    char line[96];
    std::snprintf(line, sizeof line, "feedback vibrate %ld %ld %ld %ld %ld", long(delay_ms),
                  long(onTime_ms), long(offTime_ms), long(numVibs), long(dutyCycle));
    trace(line);
}

void feedback_setVibrate(bool enable) {
    trace(enable ? "feedback vibrate on" : "feedback vibrate off");
}

void power_pet() {
    ++counts.powerPet;
    trace("power pet");
}

void power_resume() {
    ++counts.powerResume;
    trace("power resume");
}

void feedbackPending_setQuiet(bool q) {
    quiet = q;
}

FeedbackPendingCounts feedbackPending_counts() {
    return counts;
}

void feedbackPending_reset() {
    counts = FeedbackPendingCounts{};
    quiet = false;
}
