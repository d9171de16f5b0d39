/*
 * Sets up the board for the AGC tests and gives them the host's and the tasks' side of it.
 * Commands go through the command processor, which hands the answer in pieces to a callback that
 * gathers them in one shared string. Events wait in a ring until they are drained as type codes,
 * and the trace lines are filtered from the capture log. The boot has to come first, as it
 * registers the ring and opens the modules; each command then replaces the answer of the one
 * before.
 */
#include "agc_support.h"

#include <cstdlib>

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/event/event.h"
#include "Norvane/notify/notify.h"
#include "Norvane/userEvent/userEvent.h"
#include "rt/rtCircBuf.h"
#include "../sim/simtest.h"

namespace agctest {
namespace {

RTCircBuf mainRing;
Event mainStorage[maxQueuedEvents];
std::string answer;

void collect(const char *text, int len) {
    answer.append(text, size_t(len));
}

} // namespace

void boot(bool keepLog) {
    configMgr_testReset();
    captest::boot(simSensorAr0130);
    rtCircBufInit(&mainRing, mainStorage, eventQueueBytes);
    event_addQueue(1, &mainRing);
    notify_testReset();
    notify_init();
    userEvent_init();
    cmd_testReset();
    simtest::openSettingsStore();
    readerEmitter_init();
    configMgr_init();
    decoder_open();
    configMgr_open(configMgr_normal);
    capture_open(nullptr, nullptr);
    // Throws away the events of the start-up, so a test's first call sees just its own.
    takeEvents();
    if (!keepLog)
        captest::clearLog();
}

int run(const std::string &command) {
    answer.clear();
    // The processor takes a writable buffer, so it gets a copy.
    std::string copy = command;
    return cmd_processCommand(copy.data(), int(copy.size()), 1, collect);
}

int32_t getNumber(const std::string &command) {
    run(command);
    size_t at = answer.find('"');
    if (at == std::string::npos)
        return INT32_MIN;
    return int32_t(std::strtol(answer.c_str() + at + 1, nullptr, 10));
}

std::vector<uint32_t> takeEvents() {
    std::vector<uint32_t> types;
    for (int group : {1, 3})
        for (Event e = event_getGroup(group); e.type != event_none; e = event_getGroup(group))
            types.push_back(e.type);
    return types;
}

Frame::Frame(int width, int height, uint8_t grey) {
    pixels.assign(size_t(width) * size_t(height), grey);
    // Points into this frame's own vector: a moved frame stays valid, but a copied one would still
    // refer to the pixels of its source.
    field.pixels = pixels.data();
    field.fullImageWidth = uint32_t(width);
    field.width = uint16_t(width);
    field.height = uint16_t(height);
    field.size = uint32_t(width) * uint32_t(height);
}

std::vector<std::string> agcLines(int from) {
    std::vector<std::string> out;
    const std::vector<std::string> &log = captest::log();
    // Searching backwards from position 0 can match only at the start of the line.
    for (size_t i = size_t(from < 0 ? 0 : from); i < log.size(); ++i)
        if (log[i].rfind("agc ", 0) == 0)
            out.push_back(log[i]);
    return out;
}

} // namespace agctest
