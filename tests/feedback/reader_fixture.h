// The reader's user outputs on the simulated board with the parameter
// database built as at start-up (indications, feedback and power states
// initialised and opened in their start-up order), time run in 1 ms steps
// with the main task's periodic pass, and what the board shows sampled at
// each step: the beeper (PWM 8), the green and red LEDs (PWM 9 and 10) and
// the vibration motor (GPIO 15).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../config/config_support.h"
#include "Decoder/decoder.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/power/power.h"
#include "Norvane/userEvent/userEvent.h"
#include "common/decodeTask/decodeTask.h"
#include "common/io/ioCommon.h"
#include "rt/rtCircBuf.h"

namespace fbtest {

// One millisecond of the board.
struct Sample {
    bool beep, green, red, motor;
    uint32_t beepHz, beepDuty;
};

inline std::vector<std::string> trace;
inline std::vector<SimTone> tones;
inline std::vector<Sample> samples;
inline RTCircBuf mainRing, jseRing;
inline Event mainStore[maxQueuedEvents], jseStore[maxQueuedEvents];

inline void collectTrace(void *, const char *text) {
    trace.emplace_back(text);
}
inline void collectTone(void *, const SimTone &t) {
    tones.push_back(t);
}

inline bool lit(int channel) {
    SimPwmOutput o = sim_pwmOutput(channel);
    return (o.mode == SimPwmOutput::waveform && o.dutyPct > 0) ||
           (o.mode == SimPwmOutput::staticLevel && o.level);
}

inline Sample sample() {
    SimPwmOutput b = sim_pwmOutput(8);
    Sample s{};
    s.beep = b.mode == SimPwmOutput::waveform && b.dutyPct > 0;
    s.beepHz = s.beep ? b.freqHz : 0;
    s.beepDuty = s.beep ? b.dutyPct : 0;
    s.green = lit(9);
    s.red = lit(10);
    s.motor = sim_gpioLevel(15);
    return s;
}

// Time runs `ms` milliseconds; the board is sampled after each.
inline void runMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
        periodic_execute();
        samples.push_back(sample());
    }
}

// Milliseconds (since the last clear) an output was on, and the first one.
template <class F> int countOn(F on) {
    int n = 0;
    for (const Sample &s : samples)
        n += on(s) ? 1 : 0;
    return n;
}
template <class F> int firstOn(F on) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (on(samples[i]))
            return int(i);
    }
    return -1;
}
inline bool beep(const Sample &s) {
    return s.beep;
}
inline bool green(const Sample &s) {
    return s.green;
}
inline bool red(const Sample &s) {
    return s.red;
}
inline bool motor(const Sample &s) {
    return s.motor;
}

inline std::string console() {
    return sim_debugOutput();
}

inline uint32_t traceCount(const std::string &line) {
    uint32_t n = 0;
    for (const std::string &l : trace)
        n += l == line ? 1 : 0;
    return n;
}

// The message log as plain text.
inline std::string messageLog() {
    static std::string text;
    text.clear();
    log_uploadMessagesRaw([](const uint8_t *bytes, uint32_t n) {
        text.append(reinterpret_cast<const char *>(bytes), n);
        return 0;
    });
    return text;
}

// Power on and build the reader as the start-up does, then clear what the
// start left behind (the samples, the trace, the tones).
inline void boot() {
    configMgr_testReset(); // frees its texts before the heap starts again
    decodeTask_testReset();
    SimConfig cfg;
    cfg.echoConsole = false;
    simtest::boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    event_testReset();
    event_init();
    rtCircBufInit(&mainRing, mainStore, sizeof mainStore);
    event_addQueue(1, &mainRing);
    rtCircBufInit(&jseRing, jseStore, sizeof jseStore);
    event_addQueue(5, &jseRing);
    periodic_init();
    gpio_init();
    pwm_init();
    i2c_init();
    io_init();
    output_init();
    input_init();
    input_open();
    notify_testReset();
    notify_init();
    cmd_testReset();
    simtest::openSettingsStore();
    userEvent_init();
    readerEmitter_init();
    configMgr_init();
    indicate_init();
    feedback_init();
    power_init();
    feedback_open();
    decoder_open();
    indicate_open();
    configMgr_open(configMgr_normal);
    // What the start posted (the comm change) is not the tests'.
    while (event_getGroup(1).type != event_none || event_getGroup(5).type != event_none) {
    }
    trace.clear();
    tones.clear();
    samples.clear();
    sim_setTraceSink(collectTrace, nullptr);
    sim_beeperObserve(collectTone, nullptr);
    sim_clearDebugOutput();
    log_eraseMessages();
}

inline void clear() {
    trace.clear();
    tones.clear();
    samples.clear();
}

// The events waiting in a group's queue, taken.
inline std::vector<Event> events(uint32_t group) {
    std::vector<Event> v;
    for (Event e = event_getGroup(group); e.type != event_none; e = event_getGroup(group))
        v.push_back(e);
    return v;
}

class Reader : public ::testing::Test {
  protected:
    void SetUp() override { boot(); }
    void TearDown() override {
        sim_setTraceSink(nullptr, nullptr);
        configMgr_testReset();
        decodeTask_testReset();
    }
};

} // namespace fbtest
