// Stand-in for the command intake until the configuration commands land:
// the parameter database does not exist yet, so every command is answered
// "not supported"; raw host input is kept for tests and otherwise dropped.
#include "Norvane/cmd/cmd.h"

#include <cstring>

#include "Norvane/cmd/cmd_pending.h"
#include "common/pending_calls.h"
#include "kxerrors.h"

namespace {
uint8_t rawSeen[4096];
uint32_t rawSeenCount = 0;
uint32_t rawCalls = 0;
void (*rawHook)(const uint8_t *, uint32_t) = nullptr;
} // namespace

void cmd_init() {
    pending_record("cmd_init");
}
void cmd_open() {
    pending_record("cmd_open");
}

int cmd_processCommand(char *, int, int, Emitter) {
    return ERR_NOTSUPP;
}

void cmd_processRawData(const uint8_t *bytes, uint32_t count) {
    ++rawCalls;
    if (rawHook)
        rawHook(bytes, count);
    uint32_t room = sizeof rawSeen - rawSeenCount;
    uint32_t n = count < room ? count : room;
    if (bytes && n)
        std::memcpy(rawSeen + rawSeenCount, bytes, n);
    rawSeenCount += n;
}

const uint8_t *cmdPending_rawData(uint32_t *count, uint32_t *calls) {
    *count = rawSeenCount;
    if (calls)
        *calls = rawCalls;
    return rawSeen;
}

void cmdPending_setRawDataHook(void (*hook)(const uint8_t *bytes, uint32_t count)) {
    rawHook = hook;
}

void cmdPending_clear() {
    rawSeenCount = 0;
    rawCalls = 0;
}
