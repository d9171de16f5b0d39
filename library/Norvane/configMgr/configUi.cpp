// The interactive collector, legacy commands and FW IS.
#include "Norvane/configMgr/configUi.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configInternal.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"

namespace {

// Gathers one command out of several "UI" messages and answers legacy commands. registerUICallBack
// seeds uiBuffer with the opening text and makes configMgrProcessUICmd the root handler, so later
// commands reach it instead of processCmd. Pieces are appended until a closing command runs the
// saved handler on the whole text, a cancel drops it, or the time runs out. The state is shared by
// the whole file, so one collection exists at a time.
uint8_t uiBuffer[configUi_bufferSize + 1];
uint32_t uiLength = 0;
uint8_t openedBy[configUi_bufferSize + 1];
uint32_t openedByLength = 0;
// Doubles as the open flag: non-null while a collection is open, which is what configUi_collecting
// reports.
CommandHandler savedCmdHandler = nullptr;
uint32_t openedAt_ms = 0;
char legacyStrBuf[legacyIntStrWidth];

void closeCollection() {
    configManager.cmdHandler = processCmd;
    savedCmdHandler = nullptr;
    uiLength = 0;
    openedByLength = 0;
    uiBuffer[0] = 0;
}

bool isPiece(const uint8_t *name) {
    static const char *const pieces[] = {"VA", "VU", "CH", "DN", "HN", "TU"};
    for (const char *p : pieces) {
        if (name[0] == p[0] && name[1] == p[1])
            return true;
    }
    return false;
}

} // namespace

int registerUICallBack(CommandHandler callBack, const uint8_t *head, uint32_t headLen,
                       const uint8_t *command, uint32_t commandLen) {
    if (!callBack || !head)
        log_assertionFailure("callBack && head", "configMgr", __LINE__, true);
    // Both lengths are checked before any state changes, so a refused call leaves a running
    // collection as it was.
    if (headLen > configUi_bufferSize || commandLen > configUi_bufferSize)
        return ERR_SIZE;
    savedCmdHandler = callBack;
    std::memcpy(uiBuffer, head, headLen);
    uiLength = headLen;
    uiBuffer[uiLength] = 0;
    openedByLength = command ? commandLen : 0;
    if (openedByLength)
        std::memcpy(openedBy, command, openedByLength);
    openedAt_ms = rtc_now_ms();
    configManager.cmdHandler = configMgrProcessUICmd;
    return 0;
}

int configMgrProcessUICmd(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len,
                          int responseLevel) {
    if (!cmd || len < 0 || !savedCmdHandler)
        log_assertionFailure("cmd && len", "configMgr", __LINE__, true);
    // A collection left open ends after 30 s; the command is an ordinary
    // one again.
    if (rtc_now_ms() - openedAt_ms >= configUi_timeout_ms) {
        // The time counts from the opening, since pieces do not renew openedAt_ms. The unsigned
        // difference stays right when the millisecond clock wraps.
        closeCollection();
        return processCmd(parent, self, cmd, len, responseLevel);
    }
    // Five bytes are the minimum: the tests below read cmd[4], and a piece needs a character after
    // its name.
    if (len <= 4 || cmd[0] != 'U' || cmd[1] != 'I')
        return ERR_INVAL;
    if (isPiece(cmd + 2)) {
        // The piece keeps its name and loses "UI": "UIVA5" has len 5 and appends the 3 bytes
        // "VA5".
        uint32_t n = uint32_t(len - 2);
        if (uiLength + n > configUi_bufferSize)
            return ERR_SIZE;
        std::memcpy(uiBuffer + uiLength, cmd + 2, n);
        uiLength += n;
        uiBuffer[uiLength] = 0;
        return 0;
    }
    if (cmd[2] == 'C' && cmd[3] == 'N' && cmd[4] == 'D') {
        // Handler and text are copied out first, because closeCollection clears both and a handler
        // that opened a new collection would overwrite uiBuffer.
        CommandHandler handler = savedCmdHandler;
        uint8_t text[configUi_bufferSize + 1];
        uint32_t n = uiLength;
        std::memcpy(text, uiBuffer, n + 1);
        bool allowed =
            !configMgr_checkConfigLock() || configMgr_lockAllows(openedBy, int(openedByLength));
        closeCollection();
        if (!allowed)
            return ERR_LOCKED;
        return handler(parent, self, text, int(n), responseLevel);
    }
    if (cmd[2] == 'C' && cmd[3] == 'N' && cmd[4] == 'X') {
        closeCollection();
        return 0;
    }
    return ERR_INVAL;
}

int parseUIstring(uint8_t *uiStr, uintptr_t *pVal) {
    if (!uiStr || !pVal)
        return ERR_INVAL;
    size_t len = std::strlen(reinterpret_cast<char *>(uiStr));
    if (len % 3 != 0)
        return ERR_INVAL;
    bool text = false, hex = false;
    size_t out = 0;
    for (size_t i = 0; i < len; i += 3) {
        // A single CH group makes the whole list text, even beside HN groups.
        if (uiStr[i] == 'C' && uiStr[i + 1] == 'H')
            text = true;
        else if (uiStr[i] == 'H' && uiStr[i + 1] == 'N')
            hex = true;
        // out never passes i, so the list can shrink in place: "HN1HNF" becomes "1F", which gives
        // 31.
        uiStr[out++] = uiStr[i + 2];
    }
    uiStr[out] = 0;
    if (text) {
        *pVal = reinterpret_cast<uintptr_t>(uiStr);
        return 0;
    }
    uint64_t v = 0;
    int base = hex ? 16 : 10;
    for (size_t i = 0; i < out; ++i) {
        uint8_t c = uiStr[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
        if (d >= base)
            return ERR_INVAL;
        // Keeps the low 32 bits, so decimal 4294967296 gives 0. An empty list also gives 0.
        v = (v * uint64_t(base) + uint64_t(d)) & 0xFFFFFFFFu;
    }
    *pVal = uintptr_t(uint32_t(v));
    return 0;
}

int processLegacyCmd(ConfigList *self, KX66xCommand command) {
    // The setter runs before the getter, so the answer shows the value after the change.
    if (command.setParam)
        command.setParam(int(command.param), command.value);
    const char *answer = "";
    if (command.getParam) {
        command.getParam(int(command.param), &command.value);
        if (command.format == legacyInt) {
            // Eight is a minimum width: 42 gives "00000042", while 4294967295 takes ten digits and
            // with its terminator fills the buffer.
            std::snprintf(legacyStrBuf, sizeof legacyStrBuf, "%08lu",
                          static_cast<unsigned long>(uint32_t(command.value)));
            answer = legacyStrBuf;
        } else {
            answer = command.value ? reinterpret_cast<const char *>(command.value) : "";
        }
    }
    if (self && self->responder && self->responder->emitter)
        self->responder->emitter(answer, int(std::strlen(answer)));
    return 0;
}

int processCmdIS(ConfigList *, ConfigList *, uint8_t *, int, int) {
    event_post(event_enterISP, 0, 0);
    return 0;
}

bool configUi_collecting() {
    return savedCmdHandler != nullptr;
}

void configUi_testReset() {
    savedCmdHandler = nullptr;
    uiLength = 0;
    openedByLength = 0;
}
