// Simulator commands of kxreader's control pipe.
#include "reader.h"

#include <cstdio>

#include "utils/heapArena.h"

namespace {

void powerCycle(const std::string &) {
    sim_halt(simHaltPowerCycle, "control");
}

void off(const std::string &) {
    sim_halt(simHaltPowerOff, "control");
}

void help(const std::string &) {
    for (const ReaderControlCommand *c = reader_controlCommands; c->name; ++c)
        std::fprintf(stderr, "kxreader: %-12s %s\n", c->name, c->help);
}

// The firmware's heap in use, into the trace.
void heap(const std::string &) {
    reader_trace("heap %d bytes in use", heapArena_mallinfo().uordblks);
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

} // namespace

const ReaderControlCommand reader_controlCommands[] = {
    {"power-cycle", "switch the reader off and on again", powerCycle},
    {"off", "switch the reader off (kxreader ends)", off},
    {"help", "list the commands on stderr", help},
    {"heap", "write the firmware's heap in use to the trace", heap},
    {nullptr, nullptr, nullptr},
};

void reader_runControlLine(const std::string &raw) {
    std::string line = trim(raw);
    if (line.empty())
        return;
    size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    std::string args = space == std::string::npos ? "" : trim(line.substr(space));
    for (const ReaderControlCommand *c = reader_controlCommands; c->name; ++c) {
        if (name == c->name) {
            reader_trace("control %s", line.c_str());
            c->run(args);
            return;
        }
    }
    reader_trace("control unknown \"%s\"", line.c_str());
    std::fprintf(stderr, "kxreader: unknown control command \"%s\" (try \"help\")\n", name.c_str());
}
