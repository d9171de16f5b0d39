// The firmware with its script task on the simulated board, for the
// engine's tests and benchmarks: a boot with script files on the serial
// flash's volume, a timeline of steps (each waits, checked every millisecond of
// virtual time, until its condition holds, then acts), and what the reader
// showed: the host line's bytes, the console, the trace and the message
// log. Each boot belongs in a process of its own: the engine and the
// firmware's modules start once per process.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim.h"

namespace jsetest {

struct Step {
    std::function<bool()> until; // null: at once
    std::function<void()> act;   // null: nothing
};

// A change of an output: the virtual time in microseconds, the new level.
struct Edge {
    uint64_t us;
    bool level;
};

// What the reader showed in the last run.
struct Seen {
    std::string host;               // bytes the reader sent on the host line
    std::vector<std::string> trace; // the firmware's trace lines
    std::vector<uint64_t> traceUs;  // each line's virtual time, microseconds
    std::vector<Edge> motor;        // the vibration motor's (GPIO 15) changes
    bool finished = false;          // every step ran
    size_t stuckAt = 0;             // the step waited for at the end
};
extern Seen seen;

// Boots with these files on the volume (`images`: what the sensor sees;
// none: no sensor), runs the steps and stops 100 ms after the last one
// (the serial lines' last bytes arrive) or at `limitMs` of virtual time.
// Whether every step ran.
bool runReader(const std::map<std::string, std::string> &files, const std::vector<Step> &steps,
               uint32_t limitMs, const std::vector<SimImage> &images = {});

// Conditions.
bool consoleHas(const std::string &text, size_t times = 1);
bool hostHas(const std::string &text, size_t times = 1);
bool traceHas(const std::string &text, size_t times = 1);
size_t count(const std::string &in, const std::string &text);
std::string messages(); // the RAM message log's bytes
bool engineRunning();

// Actions (from the timeline, as the board's outside would).
void hostType(const std::string &text);
void trigger(bool pressed);
// One decode set as the decode task posts it: each text a valid Code 128
// result (a text beginning '@' a configuration code).
void postDecodes(const std::vector<std::string> &texts);
// The volume's files now, read through the file system.
std::map<std::string, std::string> volume();
// Creates or replaces a file on the volume.
void putFile(const std::string &name, const std::string &content);

// The standard script library and an application (whose text follows a
// prelude that sends script messages to the console).
std::string library();
std::map<std::string, std::string> withApplication(const std::string &defaultJs);

// Bytes with every unprintable one (but the line feed) shown as '.'.
std::string printable(const std::string &bytes);

} // namespace jsetest
