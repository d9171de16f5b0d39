// Payloads besides images: decoded data, configuration commands with their
// collected responses, and text messages, each sent as plain bytes, as a
// connection message or through the legacy sender depending on the
// protocol mode. Every connection payload begins with a 16-bit big-endian
// ID: 1 to 32,767, bit 15 set in a request and clear in a reply.
#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/lock.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/log/log.h"
#include "Norvane/notify/notify.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/storage/fileSystem.h"
#include "common/init/initCommon.h"
#include "common/os/osCommon.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// The main task's settings: index 0 is the current comm mode.
int main_getParam(int index, uintptr_t *out);

namespace {

// Response text collected for one reply: appended whole or not at all,
// taken whole by the reply that reads it.
struct Collector {
    char response[command_circBuffSize];
    uint32_t length;
    bool started; // emptied for the current raw command / since start
    bool full;    // a piece did not fit: only the end of the answer goes in
};

// Room the command emitter keeps for the end of an answer that did not
// fit: its closing tags and the result element.
constexpr uint32_t answerReserve = 256;

void emptyCollector(Collector &c) {
    c.length = 0;
    c.full = false;
}

Collector commandResp;
Collector messageResp;
uint16_t dataCounter = 0;
uint16_t commandCounter = 0;
uint16_t messageCounter = 0;
uint32_t hostAddress = broadcastHost;
uint32_t pktId = 0;
uint32_t rawRetryLimit_ms = 0; // 0: the comm switch's connection-retry time

uint16_t nextId(uint16_t &counter) {
    uint32_t next = uint32_t(counter) + 1;
    if (next < protocol_requestID_min || next > protocol_requestID_max)
        next = protocol_requestID_min;
    counter = uint16_t(next);
    return counter;
}

uint16_t seededCounter() {
    return uint16_t(rtc_now_us() & protocol_requestID_max);
}

// Appends whole or not at all; false when the text does not fit.
bool collect(Collector &c, const char *text, int length) {
    if (length <= 0 || !text)
        return true;
    if (uint32_t(length) > sizeof c.response - c.length)
        return false;
    std::memcpy(c.response + c.length, text, size_t(length));
    c.length += uint32_t(length);
    return true;
}

int sendPayload(uint8_t type, uint16_t id, uint32_t destination, const void *bytes, size_t length) {
    SendObj object{};
    object.mode = protocolMode_packet;
    object.protocol = protocolType_connection;
    object.connPayloadType = type;
    object.reqId = id;
    object.dstAddr = destination;
    object.buf = static_cast<const uint8_t *>(bytes);
    object.len = length;
    return protocol_connectionSendObj(&object);
}

// Bytes that leave bare through the legacy sender, in a pool packet of the
// host link.
int sendLegacy(const void *bytes, size_t length) {
    if (!pmHost)
        return ERR_NOMEM;
    PacketInfo *pkt = packet_allocPacketInfo(pmHost, uint32_t(length));
    if (!pkt)
        return ERR_NOMEM;
    if (length)
        std::memcpy(pkt->payload, bytes, length);
    pkt->payloadLength = length;
    pkt->legacyResponseType = legacyResponse_noPacket;
    int r = packet_sendLegacyPacket(pmHost, pkt);
    if (pkt->complete)
        pkt->complete(pmHost, pkt);
    return r;
}

uint32_t rawRetryLimit() {
    if (rawRetryLimit_ms)
        return rawRetryLimit_ms;
    uintptr_t ms = 0;
    comm_getParam(commParam_connectionRetry, &ms);
    return ms ? uint32_t(ms) : 1;
}

// One piece of a file sent in raw mode, by the current comm mode.
int rawSend(const uint8_t *bytes, uint32_t length) {
    uintptr_t mode = commMode_notSet;
    main_getParam(0, &mode);
    switch (CommMode(mode)) {
    case commMode_uart: {
        if (!commHost)
            return ERR_NODEV;
        int r = comm_write(commHost, bytes, length);
        os_sleep_ms(55);
        return r;
    }
    case commMode_usbHidKb:
    case commMode_usbHidVendor: {
        // A keyboard or vendor report pipe refuses while it is full: retry
        // every 5 ms, but give up once the connection-retry time has gone
        // by without the piece being taken.
        if (!commHost)
            return ERR_NODEV;
        uint32_t limit = rawRetryLimit();
        for (uint32_t waited = 0;; waited += 5) {
            int r = comm_write(commHost, bytes, length);
            if (r == 0)
                return 0;
            if (waited >= limit)
                return r;
            os_sleep_ms(5);
        }
    }
    case commMode_usbCdc:
        return usbCdc_sendDirect(bytes, length);
    case commMode_usbVcom:
        return usbVcom_sendDirect(bytes, length);
    default:
        return 0;
    }
}

// The whole file into a fresh heap copy after `prefixLength` free bytes.
uint8_t *readWholeFile(const char *name, uint32_t size, uint32_t prefixLength, int *error) {
    auto *copy = static_cast<uint8_t *>(mallocWrap(size_t(size) + prefixLength + 1));
    if (!copy) {
        *error = ERR_NOMEM;
        return nullptr;
    }
    uint32_t got = size;
    if (size && (fileSystem_readFile(name, copy + prefixLength, &got, 0) != 0 || got != size)) {
        freeWrap(copy);
        *error = ERR_NODATA;
        return nullptr;
    }
    return copy;
}

} // namespace

// ---- decoded data -----------------------------------------------------------

int protocolConn_sendData(const uint8_t *bytes, uint32_t length) {
    switch (protocol_getMode()) {
    case protocolMode_raw:
        if (!commData)
            return ERR_NODEV;
        return comm_sendData(commData, bytes, length);
    case protocolMode_packet:
        if (length == 0)
            return ERR_NODATA;
        return sendPayload(connection_payloadTypeData,
                           uint16_t(nextId(dataCounter) | protocol_requestID_originatorBit),
                           broadcastHost, bytes, length);
    case protocolMode_legacy:
        return sendLegacy(bytes, length);
    default:
        return ERR_INVAL;
    }
}

int protocolConn_handleData(ConnectionProtocolInfo *message) {
    if (!commHost)
        return 0;
    for (list_head *n = message->payloadList.next; n != &message->payloadList; n = n->next) {
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        if (b->size)
            comm_write(commHost, b->payload, b->size);
    }
    return 0;
}

// ---- commands ---------------------------------------------------------------

void protocol_commandInit() {
    emptyCollector(commandResp);
    commandResp.started = false;
    hostAddress = broadcastHost;
    pktId = 0;
    commandCounter = seededCounter();
}

void protocol_commandEmitter(const char *text, int length) {
    if (!commandResp.started) {
        emptyCollector(commandResp);
        commandResp.started = true;
    }
    if (length <= 0 || !text)
        return;
    uint32_t room = uint32_t(sizeof commandResp.response) - commandResp.length;
    if (!commandResp.full) {
        if (uint32_t(length) + answerReserve <= room) {
            collect(commandResp, text, length);
            return;
        }
        // The first piece that does not fit ends the answer: one line on
        // the console, and the command stops at its next item.
        commandResp.full = true;
        utility_printStr("Command Emitter buffer too small!");
        configResponse_setSinkFull();
        return;
    }
    // Full: what still comes closes the answer, in the room kept for it.
    configResponse_setSinkFull();
    collect(commandResp, text, length);
}

int protocol_handleCommand(ConnectionProtocolInfo *message) {
    if (list_empty(&message->payloadList))
        return 0;
    ConnectionPayloadBuffer *b =
        list_entry(message->payloadList.next, ConnectionPayloadBuffer, node);
    // Shorter than its ID: nothing to run.
    if (b->size < 2)
        return 0;
    uint16_t id = uint16_t(b->payload[0] << 8 | b->payload[1]);
    if (!(id & protocol_requestID_originatorBit))
        return 0; // a reply
    hostAddress = message->pktInfo ? message->pktInfo->srcAdr.value : broadcastHost;
    char *text = reinterpret_cast<char *>(b->payload + 2);
    uint32_t length = uint32_t(b->size - 2);
    uint32_t reply = id & ~uint32_t(protocol_requestID_originatorBit);
    if (length >= 4 && std::memcmp(text, "RDFD", 4) == 0) {
        // File data may hold any bytes: run it at once.
        cmd_processCommand(text, int(length), 1, protocol_commandEmitter);
        return protocol_sendCommandBuffer(reply, hostAddress);
    }
    // A command longer than its answer could ever be is not copied nor
    // run: the host gets the error answer.
    if (length > protocol_maxCommandLength) {
        cmd_refuseCommand(ERR_SIZE, 1, protocol_commandEmitter);
        protocol_sendCommandBuffer(reply, hostAddress);
        return ERR_SIZE;
    }
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(text);
    p.param2 = length;
    p.param3 = 1;
    p.param4 = reinterpret_cast<uintptr_t>(protocol_commandEmitter);
    p.param5 = id;
    p.param6 = hostAddress;
    p.param7 = cmd_protocolType;
    return notify_onConfigure(p);
}

int protocol_commandHandleBarcode(const char *text, uint32_t length, int responseLevel) {
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(text);
    p.param2 = length;
    p.param3 = uintptr_t(intptr_t(responseLevel));
    p.param4 = reinterpret_cast<uintptr_t>(protocol_commandEmitter);
    p.param5 = 0;
    p.param6 = 0;
    p.param7 = cmd_barcodeType;
    return notify_onConfigure(p);
}

void protocol_handleRawCommand(const char *text, uint32_t length) {
    commandResp.started = false;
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
        // A lock code or a secret setting is echoed by its name only.
        length = lock_echoLength(command, length);
        if (length)
            comm_write(commHost, command, length);
        comm_write(commHost, "\r\n", 2);
    }
    if (commandResp.length)
        comm_write(commHost, commandResp.response, commandResp.length);
    emptyCollector(commandResp);
    return 0;
}

int protocol_sendCommandBuffer(uint32_t commandID, uint32_t destination) {
    uint16_t advanced = nextId(commandCounter);
    if (commandResp.length == 0)
        return 0;
    uint32_t given = commandID >= 1 && commandID <= 0xFFFE ? commandID : advanced;
    uint16_t id = uint16_t(given & ~uint32_t(protocol_requestID_originatorBit));
    int r = sendPayload(connection_payloadTypeCommand, id, destination, commandResp.response,
                        commandResp.length);
    if (r != ERR_NOMEM)
        emptyCollector(commandResp);
    return r;
}

int protocol_sendCommand(const uint8_t *text, uint32_t length) {
    return sendPayload(connection_payloadTypeCommand,
                       uint16_t(nextId(commandCounter) | protocol_requestID_originatorBit),
                       broadcastHost, text, length);
}

int protocol_sendFileToHost(const char *fileName) {
    size_t nameLength = fileName ? std::strlen(fileName) : 0;
    if (nameLength < 1 || nameLength > 255)
        return ERR_SIZE;
    uint32_t size = 0;
    if (fileSystem_readFile(fileName, nullptr, &size, 0) != 0)
        return ERR_NODATA;
    int error = 0;
    switch (protocol_getMode()) {
    case protocolMode_packet: {
        char announce[300];
        int n = std::snprintf(announce, sizeof announce, "RDFSXFM%d,SZ%lu,FN\"%s\"", 2,
                              static_cast<unsigned long>(size), fileName);
        int r = protocol_sendCommand(reinterpret_cast<const uint8_t *>(announce), uint32_t(n));
        if (r != 0)
            return r;
        uint8_t *copy = readWholeFile(fileName, size, 4, &error);
        if (!copy)
            return error;
        std::memcpy(copy, "RDFD", 4);
        r = protocol_sendCommand(copy, size + 4);
        freeWrap(copy);
        return r;
    }
    case protocolMode_raw: {
        uint8_t *copy = readWholeFile(fileName, size, 0, &error);
        if (!copy)
            return error;
        int r = 0;
        for (uint32_t at = 0; at < size && r == 0; at += 512) {
            uint32_t piece = size - at < 512 ? size - at : 512;
            r = rawSend(copy + at, piece);
            if (piece == 512) {
                wdt_log("dumpFileBuf", __LINE__, 1);
                wdt_pet();
            }
        }
        freeWrap(copy);
        return r;
    }
    default:
        return 0;
    }
}

// ---- messages ---------------------------------------------------------------

namespace {
void messageEmitter(const char *text, int length) {
    if (!messageResp.started) {
        messageResp.length = 0;
        messageResp.started = true;
    }
    if (!collect(messageResp, text, length))
        log_writeMessage("Buffer too small!");
}
} // namespace

void protocol_messageInit() {
    messageResp.length = 0;
    messageResp.started = false;
    messageCounter = seededCounter();
}

Emitter protocol_getMessageEmitter() {
    return messageEmitter;
}

int protocol_sendMessage(const char *text, uint32_t length) {
    switch (protocol_getMode()) {
    case protocolMode_raw:
        if (!commData)
            return ERR_NODEV;
        return comm_write(commData, text, length);
    case protocolMode_packet:
        return sendPayload(connection_payloadTypeMessage, nextId(messageCounter), broadcastHost,
                           text, length);
    case protocolMode_legacy:
        return sendLegacy(text, length);
    default:
        return 0;
    }
}

int protocol_sendMessageBuffer() {
    if (messageResp.length == 0)
        return 0;
    uintptr_t mode = commMode_notSet;
    main_getParam(0, &mode);
    int r;
    switch (CommMode(mode)) {
    case commMode_bt:
    case commMode_btKb:
    case commMode_usbHidVendor:
        r = sendPayload(connection_payloadTypeMessage,
                        uint16_t(nextId(messageCounter) | protocol_requestID_originatorBit),
                        broadcastHost, messageResp.response, messageResp.length);
        break;
    default:
        if (CommMode(mode) != commMode_usbHidKb)
            utility_printStr("Unknown protocol");
        r = commData ? comm_sendData(commData, messageResp.response, messageResp.length)
                     : ERR_NODEV;
        break;
    }
    if (r != ERR_NOMEM)
        messageResp.length = 0;
    return r;
}

int protocol_handleMessage(ConnectionProtocolInfo *) {
    return 0;
}

// ---- test hooks -------------------------------------------------------------

void protocol_testSetRawRetryLimit(uint32_t ms) {
    rawRetryLimit_ms = ms;
}

uint32_t protocol_testHostAddress() {
    return hostAddress;
}

void protocol_testResetPayloads() {
    emptyCollector(commandResp);
    commandResp.started = false;
    messageResp.length = 0;
    messageResp.started = false;
    dataCounter = commandCounter = messageCounter = 0;
    hostAddress = broadcastHost;
    pktId = 0;
    rawRetryLimit_ms = 0;
}
