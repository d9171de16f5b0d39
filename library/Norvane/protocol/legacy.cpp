// The legacy protocol of the older reader family: binary command frames
//
//   EE EE EE | type (1) | size n (1) | text (n) | reserved (1) | CRC-16 (2)
//
// (the CRC covers type to reserved; each of its bytes has bit 7 cleared).
// The text names a register and a value ("P1", "(C4)F0", "E#500"); a fixed
// table maps type, register and value to one module's set or get function,
// which runs through the command intake. The answer goes back wrapped
//
//   01 'X' 1E 'a' 'p' '/' | type character | text | (00 for 'i') | 04
//
// or bare, and, with the envelope on, inside an "XR1" envelope carrying the
// reader ID, a counting packet number, the time and its own CRC-16.
#include <cstdio>
#include <cstring>

#include "Decoder/decoderParams.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/crc/crc.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/packet/packet.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Table functions with the command intake's signatures.
int decoderSet(int index, uintptr_t value) {
    // The table carries values as uintptr_t; going back through intptr_t lets the decoder see a
    // signed number.
    return decoder_setParam(index, intptr_t(value));
}
// The intake's untyped out pointer is cast without a check, so it must point at storage for a
// uintptr_t. The same holds for readerInfoGet, even though its row asks for the string format.
int packetGet(int index, void *out) {
    return packet_getParam(index, static_cast<uintptr_t *>(out));
}
int readerInfoGet(int index, void *out) {
    return readerInfo_getParam(index, static_cast<uintptr_t *>(out));
}

// Wildcard for the register column. The 0xFF in the (C4)FF row is in the value column, where the
// wildcard is the 32-bit anyValue, so that row still matches exactly.
constexpr uint8_t anyRegister = 0xFF;
constexpr uint32_t anyValue = 0xFFFFFFFFu; // also: use the value read
// Placeholder in a row's command, replaced by the received value in protocol_handleLegacyPacket
// before the command runs. A row therefore cannot use all ones as a fixed value.
constexpr uintptr_t valueRead = ~uintptr_t(0);

typedef struct LegacyCommand_ {
    uint8_t oldCommand;
    uint8_t oldRegister;
    uint32_t oldValue;
    KX66xCommand newCommand;
} LegacyCommand;

constexpr KX66xCommand setCmd(int (*set)(int, uintptr_t), int index, uintptr_t value,
                              LegacyPacketType response) {
    return KX66xCommand{set, nullptr, uint32_t(index), value, response, legacyInt};
}
constexpr KX66xCommand getCmd(int (*get)(int, void *), int index, LegacyDataFormat format,
                              LegacyPacketType response) {
    return KX66xCommand{nullptr, get, uint32_t(index), 0, response, format};
}

// Searched in order; the first matching row wins.
const LegacyCommand legacyCommandList[protocol_legacyCmdListSize] = {
    {'#', anyRegister, anyValue,
     setCmd(feedback_setParam, feedbackParam_goodReadBeep, 0, legacyResponse_dPacket)},
    {'P', 0x08, 1,
     setCmd(packet_setParam, packetParam_legacyPacketMode, 0, legacyResponse_dPacket)},
    {'P', 0x08, 2,
     setCmd(packet_setParam, packetParam_legacyPacketMode, 1, legacyResponse_dPacket)},
    {'P', 'P', 1, setCmd(decoderSet, decoderParam_AZTCenable, 1, legacyResponse_dPacket)},
    {'P', 'P', 0, setCmd(decoderSet, decoderParam_AZTCenable, 0, legacyResponse_dPacket)},
    {'P', ')', 1, setCmd(decoderSet, decoderParam_P417enable, 1, legacyResponse_dPacket)},
    {'P', ')', 0, setCmd(decoderSet, decoderParam_P417enable, 0, legacyResponse_dPacket)},
    {'P', '+', 1, setCmd(decoderSet, decoderParam_QRCOenable, 1, legacyResponse_dPacket)},
    {'P', '+', 0, setCmd(decoderSet, decoderParam_QRCOenable, 0, legacyResponse_dPacket)},
    {'P', 'L', 1, setCmd(decoderSet, decoderParam_GS1Denable, 1, legacyResponse_dPacket)},
    {'P', 'L', 0, setCmd(decoderSet, decoderParam_GS1Denable, 0, legacyResponse_dPacket)},
    {'P', 'E', anyValue,
     setCmd(decoderSet, decoderParam_attemptTime, valueRead, legacyResponse_dPacket)},
    {'P', 0xC4, 0xF0, setCmd(decoderSet, decoderParam_decodeMode, 1, legacyResponse_dPacket)},
    {'P', 0xC4, 0xFF, setCmd(decoderSet, decoderParam_decodeMode, 0, legacyResponse_dPacket)},
    {'Y', anyRegister, anyValue,
     setCmd(packet_setParam, packetParam_legacyPacketVerify, valueRead, legacyResponse_noResponse)},
    {'I', anyRegister, anyValue,
     getCmd(readerInfoGet, readerInfoParam_legacyIStr, legacyStr, legacyResponse_iPacket)},
    {'G', 0x08, anyValue,
     getCmd(packetGet, packetParam_legacyPacketMode, legacyInt, legacyResponse_dPacket)},
    {'G', 'B', anyValue,
     getCmd(packetGet, packetParam_legacyExpectResponse, legacyInt, legacyResponse_dPacket)},
};

// Response type -> the wrapped answer's type character.
typedef struct LegacyPacketTuple_ {
    int type;
    char mapping;
} LegacyPacketTuple;
const LegacyPacketTuple legacyPacketTypes[] = {
    {legacyResponse_noResponse, 0x00}, {legacyResponse_noPacket, ' '},
    {legacyResponse_dPacket, 'd'},     {legacyResponse_gPacket, 'g'},
    {legacyResponse_mPacket, 'm'},     {legacyResponse_iPacket, 'i'},
};

// Also marks the protocol as open: while it is set, protocol_legacyOpen refuses another link.
PacketModule *packetModule = nullptr;
ProtocolSender legacySender = nullptr;
bool legacyPacketMode = false;
uint8_t packetNum = 0;
// Shared by all wrapped answers, so a second call of packet_sendLegacyPacket overwrites the bytes
// of the one before.
uint8_t packetBuf[protocol_maxLegacyPacketSize];
// Not terminated; responseLen alone says how much of it is valid.
char response[protocol_maxLegacyPacketSize];
uint32_t responseLen = 0;
// The number of the last envelope sent, which a 'Y' command confirms.
bool envelopeSent = false;
// Means something only once envelopeSent is true, since 0 is also a real envelope number.
uint8_t lastEnvelopeNum = 0;

char typeCharacter(uint32_t type) {
    for (const LegacyPacketTuple &t : legacyPacketTypes)
        if (uint32_t(t.type) == type)
            return t.mapping;
    return 0x00;
}

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One envelope around `length` (at most 239) bytes of an answer.
int sendEnvelope(PacketSender send, const uint8_t *inner, uint32_t length) {
    // The length is not checked here, so the caller has to cut the answer: 15 header bytes, 239 of
    // answer and 2 of CRC fill the 256 exactly.
    uint8_t frame[protocol_maxLegacyPacketSize];
    frame[0] = 0x01;
    frame[1] = 'X';
    frame[2] = 'R';
    frame[3] = '1';
    put32(frame + 4, readerInfo_getID());
    frame[8] = packetNum;
    // Noted before the counter moves on, because a 'Y' command confirms the number that was sent
    // and not the next one. The number is used up even when the send fails.
    lastEnvelopeNum = packetNum;
    envelopeSent = true;
    packetNum = uint8_t(packetNum + 1);
    put32(frame + 9, rtc_now_ms());
    put16(frame + 13, length);
    std::memcpy(frame + protocol_legacyHeaderLen, inner, length);
    uint32_t end = protocol_legacyHeaderLen + length;
    // The CRC covers everything from the leading 0x01 to the last answer byte and follows high
    // byte first. Unlike in the command frames, bit 7 of its bytes is kept.
    put16(frame + end, crc_crc16(0, frame, end));
    return send(frame, end + 2);
}

// Hexadecimal digits up to the first other character (none read as 0);
// 32 bits with wrap.
uint32_t readHex(const char *text) {
    uint32_t v = 0;
    for (;; ++text) {
        char c = *text;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return v;
        // "C4)F0" gives 12 * 16 + 4 = 196 and stops at the parenthesis. A ninth digit pushes the
        // first one out at the top.
        v = v * 16u + d;
    }
}

// A value: decimal after '#', else hexadecimal.
uint32_t readValue(const char *text) {
    // "#500" is 500, while "500" without the mark is 0x500, or 1280.
    if (*text != '#')
        return readHex(text);
    uint32_t v = 0;
    for (++text; *text >= '0' && *text <= '9'; ++text)
        v = v * 10u + uint32_t(*text - '0');
    return v;
}

// Register and value of a command text; false when it cannot be read.
bool readRegister(const char *text, uint8_t *reg, uint32_t *value) {
    // An empty text still counts as readable, so a command without arguments, such as 'I', can
    // reach its any-register row.
    if (*text == '\0') {
        *reg = 0;
        *value = 0;
        return true;
    }
    if (*text == '(') {
        // "(C4)F0" gives register 0xC4 and value 0xF0. The parentheses let a register be named by
        // its code, so "(8)1" means the same as the raw byte 0x08 followed by "1". The register
        // keeps just the low eight bits of the number. The search relies on the text being
        // terminated.
        const char *close = std::strchr(text + 1, ')');
        if (!close)
            return false;
        *reg = uint8_t(readHex(text + 1));
        *value = readValue(close + 1);
        return true;
    }
    *reg = uint8_t(*text);
    *value = readValue(text + 1);
    return true;
}

// Type, register and value must all fit one row. Type 'P' with text "P1" finds the row for
// register 'P' and value 1, but "P2" finds none and the command is refused. The pointer leads into
// the constant table and stays valid.
const LegacyCommand *findRow(uint8_t type, uint8_t reg, uint32_t value) {
    for (const LegacyCommand &row : legacyCommandList) {
        if (row.oldCommand != type)
            continue;
        if (row.oldRegister != anyRegister && row.oldRegister != reg)
            continue;
        if (row.oldValue != anyValue && row.oldValue != value)
            continue;
        return &row;
    }
    return nullptr;
}

// Each call replaces the text of the call before instead of adding to it, so the answer is what
// was emitted last, cut at the size of the buffer. An empty emission clears it.
void legacyEmitter(const char *text, int length) {
    uint32_t n = length > 0 ? uint32_t(length) : 0;
    if (n > sizeof response)
        n = sizeof response;
    if (n)
        std::memcpy(response, text, n);
    responseLen = n;
}

} // namespace

// Besides setting the start values this is what releases the link, so it has to run before
// protocol_legacyOpen can take another one.
void protocol_legacyInit() {
    packetModule = nullptr;
    legacySender = nullptr;
    legacyPacketMode = false;
    packetNum = 0;
    responseLen = 0;
    envelopeSent = false;
    lastEnvelopeNum = 0;
}

// When a link is already open, it and its sender stay as they were.
int protocol_legacyOpen(PacketModule *link, ProtocolSender send) {
    if (packetModule)
        return ERR_BUSY;
    packetModule = link;
    legacySender = send;
    return 0;
}

ProtocolSender protocol_getLegacySender() {
    return legacySender;
}

int protocol_legacySendPacket(PacketInfo *packet) {
    return packet_sendLegacyPacket(packetModule, packet);
}

bool packet_getLegacyPacketMode() {
    return legacyPacketMode;
}

// Switches the envelope only; the packet number runs on from where it was.
void packet_setLegacyPacketMode(bool on) {
    legacyPacketMode = on;
}

// Wraps the payload by its response type, then sends it as it is or in envelopes. The module
// argument is not used: the sender comes from the packet or, failing that, from
// protocol_legacyOpen.
int packet_sendLegacyPacket(PacketModule *, PacketInfo *packet) {
    if (!packet)
        return ERR_INVAL;
    // Stamped before anything is sent, so for an answer split over several envelopes this is the
    // number of the first.
    packet->legacyPacketNum = packetNum;
    uint32_t type = packet->legacyResponseType;
    // Leaves before any envelope is built, so a 'Y' command does not use up a packet number
    // itself.
    if (type == legacyResponse_noResponse)
        return 0;
    PacketSender send = packet->sender ? packet->sender : legacySender;
    if (!send)
        return ERR_NODEV;
    const uint8_t *inner = packet->payload;
    uint32_t length = uint32_t(packet->payloadLength);
    if (type != legacyResponse_noPacket) {
        // The wrapped answer fills at most the 256-byte buffer.
        bool ident = type == legacyResponse_iPacket;
        // The head takes seven bytes and the closing 0x04 one, so the overhead constant must be at
        // least 8 for the writes below to stay inside packetBuf. A longer answer is cut here,
        // whereas a bare one passes at full length.
        uint32_t room = protocol_maxLegacyPacketSize - protocol_legacyPktOverhead - (ident ? 1 : 0);
        uint32_t n = length < room ? length : room;
        uint8_t *b = packetBuf;
        const uint8_t head[] = {0x01, 'X', 0x1E, 'a', 'p', '/', uint8_t(typeCharacter(type))};
        std::memcpy(b, head, sizeof head);
        if (n)
            std::memcpy(b + sizeof head, packet->payload, n);
        uint32_t at = uint32_t(sizeof head) + n;
        if (ident)
            b[at++] = 0x00;
        b[at++] = 0x04;
        inner = b;
        length = at;
    }
    if (!legacyPacketMode)
        return send(inner, length);
    // An answer longer than one envelope holds goes in consecutive ones.
    constexpr uint32_t most = protocol_maxLegacyPacketSize - protocol_legacyHeaderLen - 2;
    int result = 0;
    uint32_t at = 0;
    // The body runs at least once, so an empty bare answer still gets an envelope. 240 bytes go
    // out as 239 and 1, under two consecutive numbers.
    do {
        uint32_t n = length - at < most ? length - at : most;
        int r = sendEnvelope(send, inner + at, n);
        // The first error is kept, but the remaining pieces are still sent.
        if (r < 0 && result == 0)
            result = r;
        at += n;
    } while (at < length);
    return result;
}

// Takes one byte per call and keeps its place in legacyState. ERR_INPROGRESS asks for more; 0
// means that the reserved byte has come and type, size and text are complete. The CRC bytes are
// not consumed here.
int packet_parseLegacy(PacketModule *link, uint8_t byte) {
    Parser &ps = link->parser;
    Packet *pkt = ps.pkt;
    if (!pkt)
        return ERR_INVAL;
    PacketInfo &info = pkt->packet;
    switch (ps.legacyState) {
    case legacyState_commandType:
        // This points at the type byte, where the CRC starts, provided the caller has already
        // counted the current byte in bufferIndex.
        ps.crcStartIndex = uint8_t(ps.bufferIndex - 1);
        info.legacyPacketType = byte;
        info.protocolType = protocolType_KX6x;
        info.srcAdr.value = broadcastReader;
        info.dstAdr.value = broadcastReader;
        ps.legacyState = legacyState_dataSize;
        return ERR_INPROGRESS;
    case legacyState_dataSize:
        info.payloadLength = byte;
        // Counts type, size, reserved byte and two CRC bytes besides the text: "P1" has size 2 and
        // gives 7.
        ps.len = uint16_t(byte + 5);
        link->pktData_len = 0;
        // A size of 0 must skip the data state, which compares only after storing a byte and so
        // would never meet a length of 0.
        ps.legacyState = byte ? legacyState_data : legacyState_reserved;
        return ERR_INPROGRESS;
    case legacyState_data:
        // The one-byte size limits this to 255 bytes, which the payload buffer has to be able to
        // hold.
        info.payload[link->pktData_len++] = byte;
        if (link->pktData_len == info.payloadLength)
            ps.legacyState = legacyState_reserved;
        return ERR_INPROGRESS;
    case legacyState_reserved:
        ps.legacyState = legacyState_commandType;
        return 0;
    default:
        // An unexpected state drops the byte and starts over with the next one as a type.
        ps.legacyState = legacyState_commandType;
        return ERR_INPROGRESS;
    }
}

// Finds the table row for the command, gives the packet back, runs the command and sends what it
// emitted as the answer. ERR_INVAL means that no row fitted and nothing was run. Once the command
// has run the result is 0, even when no answer could be sent.
int protocol_handleLegacyPacket(PacketInfo *packet) {
    if (!packet)
        return ERR_INVAL;
    // The command text, terminated; what the packet says is copied out
    // before it goes back to the pool.
    char text[256];
    uint32_t n = uint32_t(packet->payloadLength);
    if (n > sizeof text - 1)
        n = sizeof text - 1;
    if (n)
        std::memcpy(text, packet->payload, n);
    // readHex, readValue and strchr all stop at this terminator, which is why the text is limited
    // to 255 bytes.
    text[n] = '\0';
    uint8_t type = packet->legacyPacketType;
    uint8_t firstByte = packet->payloadLength ? packet->payload[0] : 0;
    uint8_t reg = 0;
    uint32_t value = 0;
    const LegacyCommand *row = nullptr;
    if (readRegister(text, &reg, &value))
        row = findRow(type, reg, value);
    // Comes before the check of the row, so that a refused command also gives its packet back. The
    // packet must not be touched after this.
    if (packet->complete)
        packet->complete(packetModule, packet);
    if (!row)
        return ERR_INVAL;
    // A copy, because the value may be filled in and the table is constant.
    KX66xCommand command = row->newCommand;
    if (command.value == valueRead)
        command.value = type == 'Y' ? uintptr_t(firstByte) : uintptr_t(value);
    // Without this a command that emits nothing would be answered with the text of the previous
    // one.
    responseLen = 0;
    cmd_processLegacyCommand(command, 0, legacyEmitter);
    if (!packetModule)
        return 0;
    PacketInfo *answer = packet_allocPacketInfo(packetModule, sizeof response);
    if (!answer)
        return 0;
    if (responseLen)
        std::memcpy(answer->payload, response, responseLen);
    answer->payloadLength = responseLen;
    answer->protocolType = protocolType_KX6x;
    answer->legacyResponseType = command.responseType;
    answer->sender = legacySender;
    // The link is switched to the legacy version for this one send and then put back, so that its
    // other traffic keeps its own version.
    int32_t version = packetModule->packetVersion;
    packetModule->packetVersion = packetMode_legacy;
    packet_send(packetModule, answer);
    packetModule->packetVersion = version;
    if (answer->complete)
        answer->complete(packetModule, answer);
    return 0;
}

// Only reports a mismatch on the console; nothing is sent again. After an answer in several
// envelopes just the last number is accepted: if 6 and 7 went out, a confirmation of 6 prints the
// line.
void protocol_receivedPacketVerification(uint32_t number) {
    if (!legacyPacketMode || !envelopeSent || number == lastEnvelopeNum)
        return;
    // The fixed text is 30 characters; with three digits for the expected number, ten for the
    // received one and the terminator, 44 bytes are needed at most.
    char line[64];
    std::snprintf(line, sizeof line, "Wrong Y Pkt, Expctd: %lu Rcvd: %lu\r\n",
                  static_cast<unsigned long>(lastEnvelopeNum), static_cast<unsigned long>(number));
    utility_printStrNoCR(line);
}

// The result is 0 for a wrong number too, so a caller cannot tell a mismatch from it.
int packet_legacyVerify(uint32_t packetNumber) {
    protocol_receivedPacketVerification(packetNumber);
    return 0;
}
