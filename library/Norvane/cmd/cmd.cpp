/*
 * Takes in configuration commands by several routes and passes them to the protocol and
 * configuration layers. Bytes typed on the host port gather into a line that is handed on at CR, a
 * barcode is cut into single commands run in turn, and a ready command text runs with the caller's
 * emitter swapped in for the responder's own, which is put back afterwards. The half-typed line
 * and the option bits are file-level state shared by the intake, the periodic timeout and the
 * parameter calls. cmd_init must come before cmd_open, which registers the periodic record that
 * cmd_init fills in.
 */
#include "Norvane/cmd/cmd.h"

#include <cstdio>
#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/configMgr/configUi.h"
#include "Norvane/configMgr/lock.h"
#include "Norvane/log/log.h"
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
// Index of the last stored character, not a count: 0 means one character while collectingRaw is
// true and nothing otherwise.
int rawCommandIdx = 0;
bool collectingRaw = false;
char rawCommandBuf[cmd_rawCommandBufSize + 1];
Periodic cmdPeriodic;
ConfigList *configMgr = nullptr;
bool initDone = false;
bool processingConfig = false;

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
    // Unsigned subtraction stays right when the clock wraps: a last byte at 0xFFFFFF00 and now at
    // 0x100 give 0x200, or 512 ms. The test is strict, so with the default of 5000 a line is
    // dropped from 5001 ms of silence on.
    if (rawNoted && now - lastRawDataReceived_ms > rawCommandTimeout_ms) {
        rawNoted = false;
        dropLine();
    }
}

void lineEnded() {
    uint32_t n = uint32_t(rawCommandIdx) + 1; // the index of the last character stored
    // Collection ends before the handler runs, so cmd_isBusy is already false while the command
    // works; its text stays in rawCommandBuf.
    collectingRaw = false;
    rawCommandIdx = 0;
    // "++++AB" leaves index 5, so n is 6 and the handler gets the 2 bytes after the prefix. A line
    // without the prefix, even one begun with '[', is discarded unless raw commands are on.
    if (n >= 4 && std::memcmp(rawCommandBuf, "++++", 4) == 0)
        protocol_handleRawCommand(rawCommandBuf + 4, n - 4);
    else if (cmdOptions & optionRawEn)
        protocol_handleRawCommand(rawCommandBuf, n);
}

} // namespace

void cmd_init() {
    // A repeated call must not reset the list node, which cmd_open may have linked already.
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
    // The previous emitter is kept in a local, so a nested call puts back the one its caller had
    // set.
    root->responder->emitter = emitter ? emitter : nullEmitter;
    configResponse_clearSinkFull();
    int r = root->cmdHandler(nullptr, root, reinterpret_cast<uint8_t *>(buf), len, responseLevel);
    configResponse_clearSinkFull();
    root->responder->emitter = previous;
    return r;
}

void cmd_refuseCommand(int error, int responseLevel, Emitter emitter) {
    ConfigList *root = configMgr_getConfigMgr();
    // With no responder on the root, a refusal borrows the reader emitter's, where
    // cmd_processCommand would return ERR_NOINIT.
    Responder *responder = root->responder ? root->responder : readerEmitter_getResponder();
    Emitter previous = responder->emitter;
    responder->emitter = emitter ? emitter : nullEmitter;
    configMgr_emitRefusal(error, responseLevel);
    responder->emitter = previous;
}

void cmd_processRawData(const uint8_t *bytes, uint32_t count) {
    ++rawCalls;
    if (rawHook)
        rawHook(bytes, count);
    // Only the first 4096 bytes are kept for the tests; after that room is 0 and the copy is
    // skipped, while the intake below still handles every byte.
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
        // Characters fill indexes 0 to 511. At index 511 the next one is echoed but drops the
        // whole line, and what follows is ignored until a start character comes.
        if (rawCommandIdx + 1 >= cmd_rawCommandBufSize) {
            dropLine(); // the 513th character
            continue;
        }
        rawCommandBuf[++rawCommandIdx] = ch;
    }
}

namespace {

constexpr uint8_t ETX = 0x03, EOT = 0x04;

// The end of the command that starts at p: the first ETX or EOT at or
// after p, else the last byte (dropped as the terminator); p itself when p
// lies past the data.
uint32_t commandEnd(const uint8_t *data, uint32_t length, uint32_t p) {
    if (p >= length)
        return p;
    for (uint32_t i = p; i < length; ++i)
        if (data[i] == ETX || data[i] == EOT)
            return i;
    return length - 1;
}

} // namespace

int cmd_processConfig(const char *code, int codeLength, int responseLevel) {
    const uint8_t *data = reinterpret_cast<const uint8_t *>(code);
    uint32_t length = code && codeLength > 0 ? uint32_t(codeLength) : 0;
    processingConfig = true;
    const char *text = data ? reinterpret_cast<const char *>(data) : "";
    uint32_t first = commandEnd(data, length, 0); // the end of the first command
    // The lock tests get no length, so the 7-byte minimum is checked first; it also keeps a null
    // text away from them.
    bool lock = length >= 7 && configMgr_isLockCommand(data);
    bool unlock = length >= 7 && configMgr_isUnlockCommand(data);
    int result = 0;
    uint32_t r = 0, q = first;
    bool relock = false;
    bool runList = true;
    if (lock || unlock) {
        result = configMgr_verifyLockOnDecode(data, first, length);
        // A lock command, or an unlock command whose signature failed, is
        // set aside; a valid unlock command runs with the rest.
        if (lock || result != 0) {
            // From here r and q frame the second command, so the loop skips the first. If its
            // signature failed, the commands after it still run and result keeps the error.
            r = first + 1;
            q = commandEnd(data, length, r);
            bool nothingFollows = q == r || (first < length && data[first] == EOT);
            if (nothingFollows && result == 0) {
                // A valid lock command alone locks the reader.
                r = 0;
                q = first;
            } else if (nothingFollows) {
                runList = false; // never run a command whose signature failed
            } else if (lock && result == 0) {
                // Unlock first, so that the commands that follow may change
                // a locked reader; lock again at the end.
                relock = true;
                uint8_t unlockCmd[64];
                uint32_t n = configMgr_convertLockToUnlock(unlockCmd, data, first);
                cmd_processCommand(reinterpret_cast<char *>(unlockCmd), int(n), 0, nullptr);
            }
        }
    }
    // Each command runs; EOT ends the list after the command before it, an
    // empty command ends it too. The first command always runs.
    while (runList) {
        // For "A", ETX, "B", EOT the first pass runs "A" with r 0 and q 1, the second "B" with r 2
        // and q 3, where EOT stops the loop. Results are ored, so 1 and 2 would return 3: nonzero
        // means something failed, not which error.
        result |= protocol_commandHandleBarcode(text + r, q - r, responseLevel);
        if (q >= length || data[q] == EOT)
            break;
        r = q + 1;
        q = commandEnd(data, length, r);
        if (q == r)
            break;
    }
    // The original lock command, bytes 0 up to first, runs last, whatever the commands before it
    // returned.
    if (relock)
        result |= protocol_commandHandleBarcode(text, first, responseLevel);
    if (result != 0) {
        char line[48];
        std::snprintf(line, sizeof line, "Invalid config code! %d\r\n", result);
        log_writeError(line);
    }
    // The flag is cleared only here, so an early return added above would leave cmd_fromConfig
    // true.
    processingConfig = false;
    return result;
}

bool cmd_fromConfig() {
    return processingConfig;
}

int cmd_processQCC(const char *, int, int) {
    return ERR_NOTSUPP;
}

int cmd_processLegacyCommand(KX66xCommand command, int, Emitter emitter) {
    ConfigList *root = configMgr_getConfigMgr();
    if (!root->responder)
        return ERR_NOINIT;
    Emitter previous = root->responder->emitter;
    root->responder->emitter = emitter;
    int r = processLegacyCmd(root, command);
    root->responder->emitter = previous;
    return r;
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
        // Only the lowest bit counts: 3 switches echo on, 2 switches it off.
        cmdOptions = (cmdOptions & ~optionEcho) | ((value & 1) ? optionEcho : 0);
        return 0;
    case cmdParam_cmdOptionRawEn:
        cmdOptions = (cmdOptions & ~optionRawEn) | ((value & 1) ? optionRawEn : 0);
        return 0;
    case cmdParam_rawCommandTimeout:
        rawCommandTimeout_ms = uint32_t(value);
        return 0;
    default:
        // Indexes 4 to 8 are accepted and ignored; cmdParam_processCommands, 3, is refused.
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
    // The bytes stay in rawSeen; only the count says how many are valid.
    rawSeenCount = 0;
    rawCalls = 0;
    rawHook = nullptr;
    initDone = false;
    configMgr = nullptr;
    processingConfig = false;
}
