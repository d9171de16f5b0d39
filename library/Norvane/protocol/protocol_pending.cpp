// Stand-ins for the payload modules and the legacy layer until they land.
// The payload modules take every complete message and drop it, writing a
// trace line ("protocol command 100000 bytes crc 0x1D0F"); of the command
// payloads only what raw host commands need is built: the configure
// notification, the collecting emitter and the plain-text answer. The
// legacy layer can be bound but takes no frame.
#include "Norvane/protocol/protocol.h"

#include <cstdio>
#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/crc/crc.h"
#include "Norvane/notify/notify.h"
#include "hw_port.h"
#include "common/pending_calls.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {
char response[command_circBuffSize];
uint32_t responseLen = 0;
bool started = false;
uint32_t pktId = 0;
} // namespace

void protocol_commandInit() {
    pending_record("protocol_commandInit");
    responseLen = 0;
    started = false;
    pktId = 0;
}
void protocol_messageInit() {
    pending_record("protocol_messageInit");
}

namespace {

int dropMessage(const char *kind, ConnectionProtocolInfo *message) {
    uint32_t length = 0;
    uint16_t crc = 0;
    for (list_head *n = message->payloadList.next; n != &message->payloadList; n = n->next) {
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        crc = crc_crc16(crc, b->payload, uint32_t(b->size));
        length += uint32_t(b->size);
    }
    char line[80];
    std::snprintf(line, sizeof line, "protocol %s %lu bytes crc 0x%04X", kind,
                  static_cast<unsigned long>(length), unsigned(crc));
    hw_traceLine(line);
    return 0;
}

PacketModule *legacyLink = nullptr;
bool legacyPacketMode = false;

} // namespace

int protocolConn_handleData(ConnectionProtocolInfo *message) {
    return dropMessage("data", message);
}
int protocol_handleCommand(ConnectionProtocolInfo *message) {
    return dropMessage("command", message);
}
int protocol_handleMessage(ConnectionProtocolInfo *message) {
    return dropMessage("message", message);
}
int protocol_handleImage(ConnectionProtocolInfo *message) {
    return dropMessage("image", message);
}

void protocol_legacyInit() {
    legacyLink = nullptr;
    legacyPacketMode = false;
}
int protocol_legacyOpen(PacketModule *link, ProtocolSender) {
    pending_record("protocol_legacyOpen");
    if (legacyLink)
        return ERR_BUSY;
    legacyLink = link;
    return 0;
}
int protocol_handleLegacyPacket(PacketInfo *) {
    return ERR_NOTSUPP;
}
int packet_sendLegacyPacket(PacketModule *, PacketInfo *) {
    return 0;
}
int packet_parseLegacy(PacketModule *, uint8_t) {
    return ERR_INVAL;
}
bool packet_getLegacyPacketMode() {
    return legacyPacketMode;
}
void packet_setLegacyPacketMode(bool on) {
    legacyPacketMode = on;
}
int packet_legacyVerify(uint32_t) {
    return 0;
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
