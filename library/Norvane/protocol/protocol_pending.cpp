// Stand-in for the host protocols until the host link lands: the calls are
// recorded, the connection and legacy types accepted. Of the command
// payloads only what raw host commands need: the configure notification,
// the collecting emitter and the plain-text answer.
#include "Norvane/protocol/protocol.h"

#include <cstdio>
#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/notify/notify.h"
#include "common/pending_calls.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {
char response[command_circBuffSize];
uint32_t responseLen = 0;
bool started = false;
uint32_t pktId = 0;
} // namespace

void protocol_init() {
    pending_record("protocol_init");
}
void protocol_commandInit() {
    pending_record("protocol_commandInit");
    responseLen = 0;
    started = false;
    pktId = 0;
}
void protocol_messageInit() {
    pending_record("protocol_messageInit");
}

int protocol_open(int type, PacketModule *, ProtocolSender) {
    pending_recordNum("protocol_open", type);
    return type == protocolType_connection || type == protocolType_KX6x ? 0 : ERR_NOTSUPP;
}

void protocol_commandEmitter(const char *text, int length) {
    if (!started) {
        responseLen = 0;
        started = true;
    }
    if (length <= 0)
        return;
    if (uint32_t(length) > sizeof response - responseLen) {
        utility_printStr("Command Emitter buffer too small!");
        return;
    }
    std::memcpy(response + responseLen, text, size_t(length));
    responseLen += uint32_t(length);
}

void protocol_handleRawCommand(const char *text, uint32_t length) {
    started = false;
    if (length && text[0] == '[') {
        uint32_t i = 1, id = 0;
        while (i < length && text[i] != ']') {
            if (text[i] >= '0' && text[i] <= '9')
                id = id * 10 + uint32_t(text[i] - '0');
            ++i;
        }
        pktId = id;
        text = i < length ? text + i + 1 : text + length;
        length = i < length ? length - i - 1 : 0;
    }
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(text);
    p.param2 = length;
    p.param3 = 0;
    p.param4 = reinterpret_cast<uintptr_t>(protocol_commandEmitter);
    p.param5 = pktId;
    p.param6 = 0;
    p.param7 = cmd_rawType;
    notify_onConfigure(p);
}

int protocol_prependPacketID(uint32_t id) {
    if (pktId && commHost) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "[%lu]", static_cast<unsigned long>(id));
        comm_write(commHost, text, size_t(n));
    }
    return 0;
}

int protocol_writeToComm(int error, const char *command, uint32_t length) {
    if (!commHost)
        return 0;
    if (error) {
        char text[32];
        int n = std::snprintf(text, sizeof text, "Cmd err (%ld) - ", long(error));
        comm_write(commHost, text, size_t(n));
        comm_write(commHost, command, length);
        comm_write(commHost, "\r\n", 2);
    }
    if (started && responseLen)
        comm_write(commHost, response, responseLen);
    responseLen = 0;
    return 0;
}
