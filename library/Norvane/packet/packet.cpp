/*
 * Frames outgoing messages, resends them on a timer and cuts incoming byte streams back into
 * packets. On the way in, packet_parseBuffer drives a state machine kept in the link's parser. A
 * frame with a matching CRC goes to the protocol layer, and bytes that fit no frame go to the raw
 * data ring. On the way out, a packet moves from the link's in-use list to its resend list and
 * back to the shared pool. packet_init must run before packet_open, which registers the timer that
 * handles resends and receive timeouts.
 */
#include "Norvane/packet/packet.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/crc/crc.h"
#include "Norvane/log/log.h"
#include "Norvane/notify/notify.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "common/os/osCommon.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/packet/packet";

list_head availablePkts = {&availablePkts, &availablePkts};
list_head packetModules = {&packetModules, &packetModules};
// Sum of the buffer sizes in the pool, without the Packet headers. Retiring a packet does not
// lower it, since the memory stays allocated.
uint32_t packetMemAllocation = 0;
bool memAllocationLimit = false;
// Milliseconds, used for two things: the wait after a send before a packet is resent or retired,
// and the silence after which a partial incoming frame is dropped.
int32_t rxTimeout = 750;
// Copied into each packet at allocation, so a change does not reach packets already handed out.
int32_t retryCount = 0;
Periodic packetPeriodic;
// Estimated time at which the last byte sent leaves the wire. It is one value for all links, so a
// send on one link pushes back the estimate for the next send on another.
uint32_t lastSendFinish_ms = 0;
bool init = false;
bool failOpen = false;
uint32_t packetModuleNumber = 0;

// Works only for records set up by allocPacket, which stores the enclosing Packet in context.
Packet *packetOf(PacketInfo *info) {
    return static_cast<Packet *>(info->context);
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

// The `complete` of every packet: back to the pool, its buffer cleared.
// A record holding the packet forgets it.
void retirePacket(PacketModule *, PacketInfo *info) {
    Packet *pkt = packetOf(info);
    if (pkt->holder) {
        *pkt->holder = nullptr;
        pkt->holder = nullptr;
    }
    // Clearing the whole buffer means a reused packet starts with a zeroed payload, as a newly
    // allocated one does.
    std::memset(pkt->buffer, 0, pkt->size);
    list_moveTail(&pkt->node, &availablePkts);
}

// Takes the first pool packet that is large enough, not the best fit, and allocates a new one only
// when none is. The packet ends up on the link's in-use list with a fresh record. Returns null
// when the budget or the heap is exhausted.
Packet *allocPacket(PacketModule *link, uint32_t bufferSize) {
    Packet *pkt = nullptr;
    for (list_head *n = availablePkts.next; n != &availablePkts; n = n->next) {
        Packet *p = list_entry(n, Packet, node);
        if (p->size >= bufferSize) {
            pkt = p;
            break;
        }
    }
    if (!pkt) {
        uint32_t size = bufferSize;
        // Small requests are rounded up so that the buffer can serve more later ones. With the
        // default minimum of 512, a frame of 27 bytes gets a 512-byte buffer, while one of 617
        // gets exactly 617.
        if (link->minBufferSize > 0 && uint32_t(link->minBufferSize) > size)
            size = uint32_t(link->minBufferSize);
        // The budget holds for every request, not only until the first
        // refusal.
        if (size > packet_maxAllocSize || packetMemAllocation + size > packet_maxAllocSize) {
            // The flag only keeps the message from being printed again; the refusal itself is
            // decided anew for each request.
            if (!memAllocationLimit) {
                char text[80];
                std::snprintf(text, sizeof text,
                              "Failed to allocate, Exceeds Allocation Limit = %lu\r\n",
                              static_cast<unsigned long>(packetMemAllocation));
                utility_printStrNoCR(text);
            }
            memAllocationLimit = true;
            return nullptr;
        }
        // Header and buffer share one allocation, so a single free of the Packet releases both.
        pkt = static_cast<Packet *>(mallocWrap(sizeof(Packet) + size));
        if (!pkt)
            return nullptr;
        std::memset(pkt, 0, sizeof(Packet) + size);
        pkt->buffer = reinterpret_cast<uint8_t *>(pkt + 1);
        pkt->size = size;
        list_init(&pkt->node);
        packetMemAllocation += size;
    }
    list_moveTail(&pkt->node, &link->inUsePkts);
    PacketInfo &info = pkt->packet;
    info = PacketInfo{};
    info.protocolType = -1;
    info.srcAdr = link->readerAddr;
    info.payload = pkt->buffer + packet_payloadOffset;
    info.resendCount = retryCount;
    info.complete = retirePacket;
    info.context = pkt;
    pkt->holder = nullptr;
    return pkt;
}

// Builds the frame around the payload already in place at offset 15, sends it and sets its resend
// time. The buffer size is not checked here: payloadLength must fit what the packet was allocated
// for.
void sendHVv1(PacketModule *link, PacketInfo *info, bool isResend, int *result) {
    Packet *pkt = packetOf(info);
    uint32_t length = uint32_t(info->payloadLength) + packet_lenOverhead;
    uint8_t *f = pkt->buffer;
    f[0] = 0x01;
    f[1] = 'H';
    f[2] = 'V';
    f[3] = '1';
    put16(f + 4, length);
    put32(f + 6, info->dstAdr.value);
    put32(f + 10, info->srcAdr.value);
    f[14] = uint8_t(info->protocolType);
    // With 5 payload bytes, length is 16, the CRC covers 14 bytes from offset 6 and is stored at
    // offset 20, and 22 bytes are sent.
    uint16_t crc = crc_crc16(0, f + 6, length - 2);
    put16(f + packet_payloadOffset + info->payloadLength, crc);
    uint32_t frameLength = uint32_t(info->payloadLength) + packet_overhead;
    *result = info->sender ? info->sender(f, frameLength) : ERR_NODEV;
    uint32_t now = rtc_now_ms();
    // A frame starts only when the one before it is out, so the later of the two times counts. The
    // signed difference keeps the comparison right when the millisecond counter wraps.
    uint32_t from = int32_t(lastSendFinish_ms - now) > 0 ? lastSendFinish_ms : now;
    // At 1000 us per byte a 22-byte frame takes 22 ms. Two of them sent at 5000 finish at 5022 and
    // 5044, and with a timeout of 750 fall due at 5772 and 5794.
    uint32_t finish = from + uint32_t(uint64_t(frameLength) * uint32_t(link->byteRate_us) / 1000);
    lastSendFinish_ms = finish;
    info->resendTime = finish + uint32_t(rxTimeout);
    if (!isResend)
        list_moveTail(&pkt->node, &link->resendPkts);
    else if (info->resendCount > 0)
        --info->resendCount;
}

uint32_t readerAddress() {
    return readerInfo_getID() & 0x0FFFFFFFu;
}

// Must run before packet_resetParser, which clears the parser's packet pointer without retiring
// the packet; it would otherwise stay on the in-use list.
void releaseHalfBuilt(PacketModule *link) {
    Parser &ps = link->parser;
    if (ps.pkt) {
        retirePacket(link, &ps.pkt->packet);
        ps.pkt = nullptr;
    }
}

int32_t protocolIsLegacy() {
    return protocol_getMode() == protocolMode_legacy;
}

// A finished frame whose CRC matched.
void frameReceived(PacketModule *link, bool legacy) {
    Parser &ps = link->parser;
    Packet *pkt = ps.pkt;
    // The parser gives up the packet before any handler runs, so a later reset or timeout cannot
    // retire it a second time.
    ps.pkt = nullptr;
    if (legacy) {
        // The packet is retired as soon as the handler returns, so the handler must not keep a
        // pointer to it.
        protocol_handleLegacyPacket(&pkt->packet);
        retirePacket(link, &pkt->packet);
        return;
    }
    uint32_t dst = pkt->packet.dstAdr.value;
    if (dst != link->readerAddr.value && dst != broadcastReader) {
        retirePacket(link, &pkt->packet);
        return;
    }
    // A result of 0 passes ownership to the protocol layer, which then has to call the packet's
    // complete; on any other result it is retired here.
    if (protocol_handlePacket(&pkt->packet) != 0)
        retirePacket(link, &pkt->packet);
}

// One byte of a frame attempt (already stored at buffer[bufferIndex - 1]):
// ERR_INPROGRESS, 0 when a frame is finished, ERR_INVAL when not a frame.
int parseProcessByte(PacketModule *link, uint8_t byte, bool legacy) {
    Parser &ps = link->parser;
    // The current byte is already counted, so n is its position in the frame starting from 1: the
    // version byte '1' at offset 3 arrives with n == 4.
    uint32_t n = ps.bufferIndex;
    switch (ps.state) {
    case parseState_sof:
        if (legacy && byte == 0xEE) {
            ps.state = parseState_sofEE_phase2;
            return ERR_INPROGRESS;
        }
        if (byte == 0x01) {
            ps.state = parseState_sof_phase2;
            return ERR_INPROGRESS;
        }
        return ERR_INVAL;
    case parseState_sof_phase2:
    case parseState_ver:
        if ((n == 2 && byte == 'H') || (n == 3 && byte == 'V'))
            return ERR_INPROGRESS;
        if (n == 4 && byte == '1') {
            ps.state = parseState_len;
            return ERR_INPROGRESS;
        }
        return ERR_INVAL;
    case parseState_sofEE_phase2: {
        // Bytes 2 and 3 must be 0xEE like the first. The fourth is already part of the body, so
        // after the packet is set up it falls through to the legacy parser.
        if (n < 4)
            return byte == 0xEE ? ERR_INPROGRESS : ERR_INVAL;
        // The body goes into a packet of 255 payload bytes (its size byte
        // says at most that).
        Packet *pkt = allocPacket(link, 255 + packet_overhead);
        if (!pkt)
            return ERR_INVAL;
        ps.pkt = pkt;
        ps.state = parseState_legacyParse;
        ps.legacyState = legacyState_commandType;
    }
        [[fallthrough]];
    case parseState_legacyParse: {
        int r = packet_parseLegacy(link, byte);
        if (r == 0) {
            ps.state = parseState_crc;
            return ERR_INPROGRESS;
        }
        return r == ERR_INPROGRESS ? ERR_INPROGRESS : ERR_INVAL;
    }
    case parseState_len:
        ps.len = uint16_t(ps.len << 8 | byte);
        if (n < 6)
            return ERR_INPROGRESS;
        // The length includes 11 bytes besides the payload, so 11 is the smallest valid value and
        // means an empty payload. Letting less through would make the payload length below wrap
        // around.
        if (ps.len <= 10)
            return ERR_INVAL;
        ps.state = parseState_dst;
        return ERR_INPROGRESS;
    case parseState_dst:
        ps.dst = ps.dst << 8 | byte;
        if (n == 10) {
            ps.crcStartIndex = 6;
            ps.state = parseState_src;
        }
        return ERR_INPROGRESS;
    case parseState_src:
        ps.src = ps.src << 8 | byte;
        if (n == 14)
            ps.state = parseState_proto;
        return ERR_INPROGRESS;
    case parseState_proto: {
        if (byte > 2)
            return ERR_INVAL;
        ps.protocol = byte;
        // Length plus 6 is the whole frame: a length of 16 gives 22 bytes, of which 5 are payload.
        // The packet is allocated only now, so a false start that fails earlier costs no pool
        // memory.
        Packet *pkt = allocPacket(link, uint32_t(ps.len) + 6);
        if (!pkt)
            return ERR_INVAL;
        ps.pkt = pkt;
        pkt->packet.dstAdr.value = ps.dst;
        pkt->packet.srcAdr.value = ps.src;
        pkt->packet.protocolType = byte;
        pkt->packet.payloadLength = size_t(ps.len) - packet_lenOverhead;
        ps.payload = ps.buffer + packet_payloadOffset;
        link->pktData_len = 0;
        // An empty payload has to skip the data state, which ends only after a payload byte has
        // been stored.
        ps.state = pkt->packet.payloadLength ? parseState_data : parseState_crc;
        return ERR_INPROGRESS;
    }
    case parseState_data:
        ps.pkt->packet.payload[link->pktData_len++] = byte;
        if (link->pktData_len == ps.pkt->packet.payloadLength)
            ps.state = parseState_crc;
        return ERR_INPROGRESS;
    case parseState_crc: {
        ps.crc = uint16_t(ps.crc << 8 | byte);
        if (++link->pktCrc_len < 2)
            return ERR_INPROGRESS;
        // The CRC is taken over the parser's own copy of the frame, because the packet's buffer
        // receives only the payload of an HVv1 frame, not its header.
        uint16_t computed = crc_crc16(0, ps.buffer + ps.crcStartIndex, uint32_t(ps.len) - 2);
        // Only the legacy frames carry their CRC with bit 7 of each byte
        // cleared; an HVv1 frame keeps its whole CRC in every mode.
        if (ps.buffer[0] == 0xEE)
            computed &= 0x7F7F;
        if (computed != ps.crc) {
            char text[96];
            std::snprintf(text, sizeof text, "%s:%d CRC didn't match, Calculated:%x  Packet:%x\r\n",
                          "parseProcessByte", __LINE__, unsigned(computed), unsigned(ps.crc));
            utility_printStrNoCR(text);
            // The caller then retires the packet and searches the frame's bytes again for a start
            // byte, so a real frame hidden behind a false start can still be found.
            return ERR_INVAL;
        }
        frameReceived(link, legacy);
        packet_resetParser(link);
        return 0;
    }
    default:
        ps.state = parseState_sof;
        return ERR_INVAL;
    }
}

// Goes through each open link: first packets due for resend or retirement, then a stalled receive.
// It finally gives the protocol layer its own periodic call.
void packetPeriodicFunc(Periodic *, uint32_t now, uint32_t) {
    for (list_head *l = packetModules.next; l != &packetModules; l = l->next) {
        PacketModule *link = list_entry(l, PacketModule, entry);
        list_head *n = link->resendPkts.next;
        while (n != &link->resendPkts) {
            Packet *pkt = list_entry(n, Packet, node);
            list_head *next = n->next;
            // sendHVv1 hands out resend times in rising order and appends to the tail, so with an
            // unchanged timeout nothing behind a packet that is not due can be due either.
            if (int32_t(now - pkt->packet.resendTime) < 0)
                break;
            // With a retry count of 2 a packet is sent three times in all and retired when the
            // third wait runs out; with 0 it is retired after the first.
            if (pkt->packet.resendCount > 0) {
                char line[64];
                std::snprintf(line, sizeof line, "packet resend, %ld left",
                              long(pkt->packet.resendCount - 1));
                hw_traceLine(line);
                int r;
                sendHVv1(link, &pkt->packet, true, &r);
                // Waits behind the packets sent since.
                list_moveTail(&pkt->node, &link->resendPkts);
                // At most one resend per link and pass, which spreads a backlog over several
                // passes.
                break;
            }
            retirePacket(link, &pkt->packet);
            n = next;
        }
        Parser &ps = link->parser;
        if (int32_t(now - ps.lastRxTime) >= rxTimeout) {
            if (ps.bufferIndex || ps.pkt) {
                char line[96];
                std::snprintf(line, sizeof line,
                              "packet rx timeout, partial frame of %lu bytes dropped",
                              static_cast<unsigned long>(ps.bufferIndex));
                hw_traceLine(line);
                // The bytes of the dropped frame are discarded and do not reach the raw data ring.
                releaseHalfBuilt(link);
                packet_resetParser(link);
            }
            // Announced again on each pass while the link stays quiet, until somebody empties the
            // ring.
            if (!rtCircBufIsEmpty(&ps.oobData))
                notify_onRawData(link);
        }
    }
    protocol_periodic();
}

} // namespace

void packet_init() {
    list_init(&packetModules);
    list_init(&availablePkts);
    // Unregistered before the record is overwritten, so that a repeated call does not wipe a timer
    // that is still registered.
    periodic_unregister(&packetPeriodic);
    packetPeriodic = Periodic{};
    list_init(&packetPeriodic.node);
    packetPeriodic.func = packetPeriodicFunc;
    init = true;
}

PacketModule *packet_open() {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    if (failOpen)
        return nullptr;
    PacketModule *link = static_cast<PacketModule *>(callocWrap(1, sizeof(PacketModule)));
    if (!link)
        return nullptr;
    // Read once: a link keeps the address it was opened with, and frameReceived compares
    // destinations against that copy.
    link->readerAddr.value = readerAddress();
    link->packetVersion = packetMode_HVV1;
    link->minBufferSize = packet_defaultMinBuffer;
    link->mtu = 512;
    link->byteRate_us = 1000;
    list_init(&link->inUsePkts);
    list_init(&link->resendPkts);
    rtCircBufInit(&link->parser.oobData, link->parser.oobBuffer, sizeof link->parser.oobBuffer);
    packet_resetParser(link);
    // Counts the silence from the opening; the zero left by callocWrap would make the link look
    // long idle at once.
    link->parser.lastRxTime = rtc_now_ms();
    link->isOpen = true;
    list_addTail(&link->entry, &packetModules);
    periodic_register(&packetPeriodic, false);
    return link;
}

void packet_close(PacketModule *link) {
    if (!init || !link)
        log_assertionFailure("init && link", kFile, __LINE__, true);
    if (!link->isOpen)
        return;
    // Off the list before the memory is freed, because packetPeriodicFunc walks this list.
    list_del(&link->entry);
    rtCircBufClear(&link->parser.oobData);
    link->isOpen = false;
    freeWrap(link);
}

PacketInfo *packet_allocPacketInfo(PacketModule *link, uint32_t payloadSize) {
    // 65524 plus 11 is 65535, the largest value the 16-bit length field can hold.
    if (!link || payloadSize > 65524)
        return nullptr;
    Packet *pkt = allocPacket(link, payloadSize + packet_overhead);
    return pkt ? &pkt->packet : nullptr;
}

int packet_sendHVv1(PacketModule *link, PacketInfo *packet) {
    int r;
    sendHVv1(link, packet, false, &r);
    return r;
}

int packet_send(PacketModule *link, PacketInfo *packet) {
    switch (link->packetVersion) {
    case packetMode_HVV1:
        return packet_sendHVv1(link, packet);
    case packetMode_legacy:
    case packetMode_XR0:
    case packetMode_XR1:
        return packet_sendLegacyPacket(link, packet);
    default:
        return 0;
    }
}

// Takes a stream in pieces of any size; an unfinished frame stays in the parser for the next call.
// Raw data is announced once after the whole buffer, not per byte.
int packet_parseBuffer(PacketModule *link, const uint8_t *bytes, uint32_t count) {
    if (!link || !bytes || count == 0)
        return 0;
    Parser &ps = link->parser;
    // Read once per call, so a mode change made by a frame's handler takes effect with the next
    // buffer.
    bool legacy = protocolIsLegacy();
    // Where the current attempt began in this buffer; an attempt carried
    // over from an earlier call counts from the first byte.
    uint32_t start = 0;
    bool startedHere = ps.bufferIndex == 0;
    uint32_t i = 0;
    while (i < count) {
        // Payload bytes go over in one piece.
        if (ps.state == parseState_data && ps.pkt) {
            // Copies what is left of the payload or of the input, whichever is shorter. The
            // parser's buffer cannot overflow here, since the 16-bit length limits a frame to
            // packet_maxFrame bytes.
            uint32_t want = uint32_t(ps.pkt->packet.payloadLength) - link->pktData_len;
            uint32_t run = count - i < want ? count - i : want;
            std::memcpy(ps.buffer + ps.bufferIndex, bytes + i, run);
            std::memcpy(ps.pkt->packet.payload + link->pktData_len, bytes + i, run);
            ps.bufferIndex += run;
            link->pktData_len = uint16_t(link->pktData_len + run);
            i += run;
            if (link->pktData_len == ps.pkt->packet.payloadLength)
                ps.state = parseState_crc;
            continue;
        }
        uint8_t b = bytes[i];
        int r = ERR_INVAL;
        // With the buffer full, r stays ERR_INVAL and the attempt is given up instead of writing
        // past the end.
        if (ps.bufferIndex < sizeof ps.buffer) {
            ps.buffer[ps.bufferIndex++] = b;
            r = parseProcessByte(link, b, legacy);
        }
        ++i;
        if (r == 0) {
            start = i;
            startedHere = true;
        } else if (r == ERR_INVAL) {
            // Not a frame: its bytes up to the next start byte are raw
            // data, and parsing resumes at that start byte (which may lie
            // among the bytes already taken). In the legacy mode 0xEE
            // starts a frame too. Bytes of an attempt begun in an earlier
            // call are not looked at again.
            uint32_t j = startedHere ? start + 1 : start;
            // For 01 'H' 'X' 01 the attempt fails at 'X'; the search starts at index 1 and stops
            // at 3, so three bytes become raw data and parsing resumes at the second 01. Starting
            // at index 0 would find the same 01 again and never advance.
            while (j < count && bytes[j] != 0x01 && !(legacy && bytes[j] == 0xEE))
                ++j;
            rtCircBufPut(&ps.oobData, bytes + start, j - start);
            releaseHalfBuilt(link);
            packet_resetParser(link);
            i = j;
            start = j;
            startedHere = true;
        }
    }
    if (!rtCircBufIsEmpty(&ps.oobData))
        notify_onRawData(link);
    ps.lastRxTime = rtc_now_ms();
    return 0;
}

int32_t packet_getRawData(PacketModule *link, uint8_t *buffer, uint32_t length) {
    if (!link || !buffer)
        return 0;
    return int32_t(rtCircBufGet(&link->parser.oobData, buffer, length));
}

// Retires the packets waiting for a resend, whatever their remaining count. Packets allocated but
// not yet sent are on the in-use list and stay untouched.
void packet_flush(PacketModule *link) {
    if (!link)
        return;
    while (!list_empty(&link->resendPkts)) {
        Packet *pkt = list_entry(link->resendPkts.next, Packet, node);
        retirePacket(link, &pkt->packet);
    }
}

bool packet_resendListEmpty(PacketModule *link) {
    return !link || list_empty(&link->resendPkts);
}

// Prepares for a new frame attempt. The raw data ring and lastRxTime are left alone, so raw bytes
// already collected survive. The length, addresses and CRC must be zero because they are built up
// by shifting bytes in.
void packet_resetParser(PacketModule *link) {
    Parser &ps = link->parser;
    ps.len = 0;
    ps.dst = 0;
    ps.src = 0;
    ps.protocol = 0;
    ps.payload = nullptr;
    ps.crc = 0;
    ps.type = 0;
    ps.pkt = nullptr;
    ps.state = parseState_sof;
    ps.legacyState = 0;
    ps.bufferIndex = 0;
    ps.crcStartIndex = 0;
    link->pktLength_len = 2;
    link->pktDest_len = 4;
    link->pktSrc_len = 4;
    link->pktData_len = 0;
    link->pktCrc_len = 0;
}

uint32_t packet_moduleID() {
    return configMgr_handleModuleID(&packetModuleNumber);
}

// The value is cut to 32 bits and taken without a range check. A negative retry count acts like 0,
// because only counts above 0 lead to a resend.
int packet_setParam(int index, uintptr_t value) {
    int32_t v = int32_t(uint32_t(value));
    switch (index) {
    case packetParam_rxTimeout:
        rxTimeout = v;
        return 0;
    case packetParam_retryCount:
        retryCount = v;
        return 0;
    case packetParam_legacyPacketMode:
        packet_setLegacyPacketMode(v != 0);
        return 0;
    case packetParam_legacyPacketVerify:
        return packet_legacyVerify(uint32_t(v));
    default:
        return ERR_NOTSUPP;
    }
}

int packet_getParam(int index, uintptr_t *out) {
    switch (index) {
    case packetParam_rxTimeout:
        *out = uint32_t(rxTimeout);
        return 0;
    case packetParam_retryCount:
        *out = uint32_t(retryCount);
        return 0;
    case packetParam_legacyPacketMode:
        *out = packet_getLegacyPacketMode() ? 2 : 1;
        return 0;
    case packetParam_legacyExpectResponse:
        *out = 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

uint32_t packet_poolBytes() {
    return packetMemAllocation;
}

void packet_testFailOpen(bool fail) {
    failOpen = fail;
}

void packet_testReset() {
    // Every packet is on the pool's list or on a link's lists.
    auto freeAll = [](list_head *head) {
        while (!list_empty(head)) {
            list_head *n = head->next;
            list_del(n);
            freeWrap(list_entry(n, Packet, node));
        }
    };
    // Links go before the pool, because releaseHalfBuilt moves a packet onto the pool's list,
    // which is freed last.
    while (!list_empty(&packetModules)) {
        PacketModule *link = list_entry(packetModules.next, PacketModule, entry);
        releaseHalfBuilt(link);
        freeAll(&link->inUsePkts);
        freeAll(&link->resendPkts);
        list_del(&link->entry);
        freeWrap(link);
    }
    freeAll(&availablePkts);
    periodic_unregister(&packetPeriodic);
    packetMemAllocation = 0;
    memAllocationLimit = false;
    rxTimeout = 750;
    retryCount = 0;
    lastSendFinish_ms = 0;
    failOpen = false;
    // packet_init has to run again before the next packet_open.
    init = false;
}
