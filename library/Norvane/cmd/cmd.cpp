#include "Norvane/cmd/cmd.h"

#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/protocol/protocol.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"

namespace {

constexpr uint32_t optionEcho = 1, optionRawEn = 2;

uint32_t moduleID = 0;
uint32_t cmdOptions = 0;
uint32_t rawCommandTimeout_ms = cmd_defaultRawTimeout_ms;
uint32_t lastRawDataReceived_ms = 0;
bool rawNoted = false;
int rawCommandIdx = 0;
bool collectingRaw = false;
char rawCommandBuf[cmd_rawCommandBufSize + 1];
Periodic cmdPeriodic;
ConfigList *configMgr = nullptr;
bool initDone = false;

uint8_t rawSeen[4096];
uint32_t rawSeenCount = 0;
uint32_t rawCalls = 0;
void (*rawHook)(const uint8_t *, uint32_t) = nullptr;

void nullEmitter(const char *, int) {}

void echo(const char *bytes, uint32_t n) {
    if ((cmdOptions & optionEcho) && commHost)
        comm_write(commHost, bytes, n);
}

void dropLine() {
    collectingRaw = false;
    rawCommandIdx = 0;
}

void cmdPeriodicFunc(Periodic *, uint32_t now, uint32_t) {
    if (rawNoted && now - lastRawDataReceived_ms > rawCommandTimeout_ms) {
        rawNoted = false;
        dropLine();
    }
}

void lineEnded() {
    uint32_t n = uint32_t(rawCommandIdx) + 1; // the index of the last character stored
    collectingRaw = false;
    rawCommandIdx = 0;
    if (n >= 4 && std::memcmp(rawCommandBuf, "++++", 4) == 0)
        protocol_handleRawCommand(rawCommandBuf + 4, n - 4);
    else if (cmdOptions & optionRawEn)
        protocol_handleRawCommand(rawCommandBuf, n);
}

} // namespace

void cmd_init() {
    if (initDone)
        return;
    cmdPeriodic.func = cmdPeriodicFunc;
    cmdPeriodic.period_ms = 0;
    list_init(&cmdPeriodic.node);
    initDone = true;
}

void cmd_open() {
    configMgr = configMgr_getConfigMgr();
    periodic_register(&cmdPeriodic, false);
}

int cmd_processCommand(char *buf, int len, int responseLevel, Emitter emitter) {
    ConfigList *root = configMgr_getConfigMgr();
    if (!root->cmdHandler || !root->responder)
        return ERR_NOINIT;
    Emitter previous = root->responder->emitter;
    root->responder->emitter = emitter ? emitter : nullEmitter;
    int r = root->cmdHandler(nullptr, root, reinterpret_cast<uint8_t *>(buf), len, responseLevel);
    root->responder->emitter = previous;
    return r;
}

void cmd_processRawData(const uint8_t *bytes, uint32_t count) {
    ++rawCalls;
    if (rawHook)
        rawHook(bytes, count);
    uint32_t room = sizeof rawSeen - rawSeenCount;
    uint32_t keep = count < room ? count : room;
    if (bytes && keep)
        std::memcpy(rawSeen + rawSeenCount, bytes, keep);
    rawSeenCount += keep;
    if (!bytes)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        char ch = char(bytes[i]);
        lastRawDataReceived_ms = rtc_now_ms();
        rawNoted = true;
        if (!collectingRaw) {
            bool upper = ch >= 'A' && ch <= 'Z';
            if (ch == '[' || ch == '+' || (upper && (cmdOptions & optionRawEn))) {
                rawCommandBuf[0] = ch;
                rawCommandIdx = 0;
                collectingRaw = true;
                echo(&ch, 1);
            }
            continue;
        }
        if (ch == '\r') {
            echo("\r\n", 2);
            lineEnded();
            continue;
        }
        echo(&ch, 1);
        if (rawCommandIdx + 1 >= cmd_rawCommandBufSize) {
            dropLine(); // the 513th character
            continue;
        }
        rawCommandBuf[++rawCommandIdx] = ch;
    }
}

bool cmd_isBusy() {
    return collectingRaw;
}

uint32_t cmd_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

int cmd_setParam(int index, uintptr_t value) {
    switch (index) {
    case cmdParam_cmdOptionEcho:
        cmdOptions = (cmdOptions & ~optionEcho) | ((value & 1) ? optionEcho : 0);
        return 0;
    case cmdParam_cmdOptionRawEn:
        cmdOptions = (cmdOptions & ~optionRawEn) | ((value & 1) ? optionRawEn : 0);
        return 0;
    case cmdParam_rawCommandTimeout:
        rawCommandTimeout_ms = uint32_t(value);
        return 0;
    default:
        return index >= cmdParam_commandId && index <= cmdParam_param4 ? 0 : ERR_NOTSUPP;
    }
}

int cmd_getParam(int index, uintptr_t *out) {
    switch (index) {
    case cmdParam_cmdOptionEcho:
        *out = (cmdOptions & optionEcho) ? 1 : 0;
        return 0;
    case cmdParam_cmdOptionRawEn:
        *out = (cmdOptions & optionRawEn) ? 1 : 0;
        return 0;
    case cmdParam_rawCommandTimeout:
        *out = rawCommandTimeout_ms;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void cmd_testSetRawDataHook(void (*hook)(const uint8_t *bytes, uint32_t count)) {
    rawHook = hook;
}

const uint8_t *cmd_testRawData(uint32_t *count, uint32_t *calls) {
    *count = rawSeenCount;
    if (calls)
        *calls = rawCalls;
    return rawSeen;
}

void cmd_testReset() {
    cmdOptions = 0;
    rawCommandTimeout_ms = cmd_defaultRawTimeout_ms;
    rawNoted = false;
    dropLine();
    rawSeenCount = 0;
    rawCalls = 0;
    rawHook = nullptr;
    initDone = false;
    configMgr = nullptr;
}
