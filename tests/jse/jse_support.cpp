/*
 * Boots the firmware on the simulated board, drives it along a list of steps and gathers what it
 * shows in one global record. A run clears that record, writes the script files to a newly
 * formatted volume, powers the board on, attaches the observers and enters the firmware through
 * its reset. A simulator event then fires every millisecond of virtual time, runs the steps whose
 * conditions hold and halts the board after a quiet tail. Conditions read the record, console and
 * trace; actions feed pins, serial line, event queue and volume. The state is shared, so runs
 * cannot overlap.
 */
#include "jse_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../sim/simtest.h"
#include "Decoder/decoder.h"
#include "JSApp/jse.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "common/init/initCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"
#include "common/start.h"
#include "support/flash_volume.h"
#include "utils/mallocWrap.h"

namespace jsetest {

Seen seen;

namespace {

constexpr int triggerPin = 11; // pulled up; pressed pulls it low
constexpr int motorPin = 15;
constexpr uint32_t tailMs = 100;
// In cycles, the moment the board is powered off; it moves on while output still arrives.
uint64_t tailEnd = 0;

// Points at the vector given to runReader, so it holds only during that call and is null again
// afterwards.
const std::vector<Step> *plan = nullptr;
size_t nextStep = 0;
std::map<std::string, std::string> startFiles;
SimEvent poll;

void takeHost(void *, const uint8_t *bytes, size_t n) {
    seen.host.append(reinterpret_cast<const char *>(bytes), n);
}

// Multiplying before dividing keeps the part below a millisecond: half of SIM_CYCLES_PER_MS gives
// 500.
uint64_t nowUs() {
    return sim_now() * 1000 / SIM_CYCLES_PER_MS;
}

void takeTrace(void *, const char *text) {
    seen.trace.push_back(text);
    seen.traceUs.push_back(nowUs());
}

void takeGpio(void *, int pin, bool level) {
    if (pin == motorPin)
        seen.motor.push_back(Edge{nowUs(), level});
}

void takePwm(void *, int channel, const SimPwmOutput &out) {
    const char *name = sim_pwmName(channel);
    seen.trace.push_back(std::string("pwm ") + (name ? name : "?") + " " + sim_pwmOutputText(out));
    seen.traceUs.push_back(nowUs());
}

} // namespace

std::string printable(const std::string &bytes) {
    std::string out;
    // Bytes from 0x80 up become '.' whether char is signed or not: as negative values they fail
    // the first comparison, as large ones the second.
    for (char c : bytes)
        out += (c == '\n' || (c >= ' ' && c < 0x7F)) ? c : '.';
    return out;
}

namespace {

// One call runs as many steps as are ready, so a step without a condition acts in the same
// millisecond as the one before it. The first unmet condition ends the round and is asked again at
// the next.
void pollSteps(void *) {
    while (nextStep < plan->size()) {
        const Step &s = (*plan)[nextStep];
        if (s.until && !s.until())
            break;
        ++nextStep;
        if (s.act)
            s.act();
    }
    seen.stuckAt = nextStep;
    if (nextStep >= plan->size()) {
        // A tail for the console's and the host line's last bytes: it ends
        // once both have been quiet for tailMs (the console may still be
        // sending the debug menu).
        static size_t consoleBytes = 0, hostBytes = 0;
        size_t consoleNow = sim_debugOutput().size(), hostNow = seen.host.size();
        // The first round after the last step starts the tail whatever the two counters hold;
        // later rounds restart it only when either length has changed.
        if (!seen.finished || consoleNow != consoleBytes || hostNow != hostBytes)
            tailEnd = sim_now() + uint64_t(tailMs) * SIM_CYCLES_PER_MS;
        consoleBytes = consoleNow;
        hostBytes = hostNow;
        // Set before the tail is over, so a run that meets its time limit during the tail still
        // counts as finished.
        seen.finished = true;
        if (sim_now() >= tailEnd)
            sim_halt(simHaltPowerOff, "steps done");
    }
    sim_eventSchedule(&poll, sim_now() + SIM_CYCLES_PER_MS);
}

void poweredOn() {
    sim_serialAttachHost(simLineHost, takeHost, nullptr);
    sim_setTraceSink(takeTrace, nullptr);
    sim_pwmObserve(takePwm, nullptr);
    sim_gpioObserve(takeGpio, nullptr);
    poll = SimEvent{};
    poll.fire = pollSteps;
    // The time is absolute: the first poll comes at 1 ms of virtual time, and each poll schedules
    // the next.
    sim_eventSchedule(&poll, SIM_CYCLES_PER_MS);
}

} // namespace

bool runReader(const std::map<std::string, std::string> &fileSet, const std::vector<Step> &steps,
               uint32_t limitMs, const std::vector<SimImage> &images) {
    seen = Seen{};
    plan = &steps;
    nextStep = 0;
    startFiles = fileSet;
    // The files on the serial flash's volume, as a reader that has run
    // before keeps them.
    flashvolume::formatModel();
    for (const auto &[name, content] : startFiles)
        flashvolume::write(name, content);
    simtest::resetFirmware();
    event_testReset();
    pending_clear();
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.reportHalt = false;
    cfg.runLimit = uint64_t(limitMs) * SIM_CYCLES_PER_MS;
    cfg.sensor = images.empty() ? simSensorNone : simSensorAr0130;
    if (!images.empty())
        sim_sensorSetImages(images);
    sim_powerOn(cfg);
    poweredOn();
    // The lines after reset() need it to return, and a halt, from the steps or the time limit, is
    // what stops the kernel.
    sim_setHaltHandler([](SimHaltCause, const char *) { rtTest_stop(); });
    start_setEntries(init_lowlevel, rtTasks_main);
    reset();
    sim_setHaltHandler(nullptr);
    sim_eventCancel(&poll);
    plan = nullptr;
    return seen.finished;
}

// Overlapping matches count, as the search moves on by one character: "aa" is found twice in
// "aaa".
size_t count(const std::string &in, const std::string &text) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
        ++n;
    return n;
}

bool consoleHas(const std::string &text, size_t times) {
    return count(sim_debugOutput(), text) >= times;
}

bool hostHas(const std::string &text, size_t times) {
    return count(seen.host, text) >= times;
}

// Compares whole lines, unlike the console and host conditions, which look for a part.
bool traceHas(const std::string &text, size_t times) {
    size_t n = 0;
    for (const std::string &line : seen.trace)
        n += line == text ? 1 : 0;
    return n >= times;
}

std::string messages() {
    uint32_t used = 0;
    const uint8_t *p = log_messageLog(&used);
    return std::string(reinterpret_cast<const char *>(p), used);
}

bool engineRunning() {
    return jse_engineRunning();
}

void hostType(const std::string &text) {
    sim_serialFromHost(simLineHost, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void trigger(bool pressed) {
    sim_gpioDrive(triggerPin, pressed ? simPinLow : simPinHigh);
}

void postDecodes(const std::vector<std::string> &texts) {
    auto *d = static_cast<Decoder_Decodes *>(mallocWrap(sizeof(Decoder_Decodes)));
    if (!d)
        return;
    // The zeroed count makes the first text land in slot 0.
    std::memset(static_cast<void *>(d), 0, sizeof *d);
    d->isMalloced = true;
    for (const std::string &t : texts) {
        Decoder_DecodeBuffer &b = d->decodeBuffer[d->count++];
        bool config = !t.empty() && t[0] == '@';
        std::string text = config ? t.substr(1) : t;
        b.valid = true;
        b.isConfig = config;
        b.symbology = Symbol_Symbology(0);
        b.aimSymbology = 'C';
        b.modifier = '0';
        b.stringLength = int(text.size());
        std::memcpy(b.string, text.data(), text.size());
        b.rawLength = uint32_t(text.size());
        std::memcpy(b.rawString, text.data(), text.size());
        b.center = Point{100, 50};
    }
    // The set is handed over with the event and is not freed here.
    event_post(event_decodeResults, reinterpret_cast<uintptr_t>(d), 0);
}

std::map<std::string, std::string> volume() {
    return flashvolume::files();
}

void putFile(const std::string &name, const std::string &content) {
    flashvolume::write(name, content);
}

std::string library() {
    return "function alert(text) { print(text); }\n";
}

std::map<std::string, std::string> withApplication(const std::string &defaultJs) {
    return {{".jseLib.js", library()},
            {".startup.js", "include(reader.startupInclude);\n"},
            {".default.js", "reader.debug = 2;\n" + defaultJs + "\nprint('app ready');\n"}};
}

} // namespace jsetest
