// The protocol dispatcher, the protocol settings, the packet-control layer
// and the connection layer.
#include "Norvane/protocol/protocol.h"
#include "Norvane/protocol/image.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/crc/crc.h"
#include "Norvane/event/event.h"
#include "Norvane/indicate/indicate.h"
#include "common/os/osCommon.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// ---- settings -----------------------------------------------------------------

ProtocolMode protocolMode = protocolMode_raw;
// While this is false, protocol_getCropParams answers null, whatever cropParams holds.
bool cropEnable = false;
Rectangle cropParams = {0, 0, -1, -1};
ImageDestination imageDest = imageDestination_host;
// Null until attachIndication has succeeded once. It is kept so that a later protocol_open can
// tell that the blink is already in place.
IndicateAction *protocolBlink = nullptr;
uint32_t protocolModuleNumber = 0;
const char protocolIndication[] = "protocol";
const char errorIndication[] = "error";

// ---- packet-control layer -------------------------------------------------------

PacketModule *packetLink = nullptr;
// Copied into each control packet by protocol_allocPacketProto, which refuses to allocate while it
// is null.
ProtocolSender packetSender = nullptr;
// Linked to itself from the start, so the list is valid and empty before any init has run.
list_head packetFreeRecords = {&packetFreeRecords, &packetFreeRecords};

// ---- connection layer ---------------------------------------------------------

// One sent (or received) packet of the layer.
struct ConnectionData {
    // Links the record into one list at a time: available, inUse or needAck. Moving it to another
    // list takes it out of the one before.
    list_head node;
    ConnectionProtocolInfo txProtoInfo; // transactionID, fragmentInfo, pktInfo
};

// A received range [currOffset, nextOffset) of the message being put
// together; kept sorted and apart (touching ranges are joined).
struct FragmentData {
    // Byte offsets into the whole message, not into a fragment. The end is exclusive, so [0, 100)
    // and [100, 200) touch and are kept as [0, 200).
    uint32_t currOffset;
    uint32_t nextOffset;
};
// Limits the separate ranges, not the fragments: a fragment that touches a kept range extends it
// and takes no new slot.
enum { maxFragmentRanges = 64 };

// The one incoming fragmented message. There is a single instance, so the first fragment of
// another message displaces whatever is unfinished here.
struct Reassembly {
    // Marks the reassembly as active. Later fragments are refused without it, and the periodic
    // time-out check does nothing.
    bool firstFragmentReceived;
    // Taken from the first fragment. The type byte of later fragments is not compared with it, and
    // the message is delivered under this one.
    uint8_t payloadType;
    uint16_t transactionID;
    uint32_t totalDataLen;
    uint32_t amountReceived; // bytes covered by the ranges
    // Points either at connectionPktAssembleBuffer or at a heap block; isMallocd tells which, and
    // resetReassembly frees only the heap block.
    uint8_t *buffer;
    bool isMallocd;
    // Refreshed by every packet that reaches the connection layer, not just by fragments, so other
    // traffic also holds off the time-out.
    uint32_t lastProtoPktRxTime_ms;
    FragmentData ranges[maxFragmentRanges];
    int rangeCount;
};

// All state of the connection layer. A zeroed instance has list heads with null links, so
// protocol_connectionInit must run before the lists are used.
struct ConnectionProtocol {
    uint16_t transactionID;
    Reassembly rx;
    ConnectionProtocolInfo tx; // the one outgoing message being built
    list_head available;
    list_head inUse;
    list_head needAck;
    // Must equal the length of needAck. retireRecord does not touch it, so whoever retires a
    // record from that list also lowers the count.
    uint32_t needAckCount;
    PacketModule *packetModule;
    ProtocolSender sender;
};
ConnectionProtocol connectionProto;
// Stands in as the packet of the message being built. The send functions read just the destination
// address from it; the real packets come from the pool.
PacketInfo outgoingPktInfo;
uint32_t connTimeout_sec = 60;
// The largest message payload sent in one packet, and the fragment size for longer messages. The
// peer's reported buffer size can lower it.
uint32_t connection_maxDestBufferLength = protocol_connectionMaxFragPayloadLength;
uint8_t connectionPktAssembleBuffer[connection_maxStaticFragmentBuffer];

// Multi-byte fields are big-endian: the bytes 0x12 0x34 give 0x1234.
uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
// Each of the upper bytes is widened to unsigned before its shift, so a first byte of 0x80 or more
// does not run into the sign bit of an int.
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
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

// Hands a packet back through its own completion callback. Null, or a packet without a callback,
// is passed over.
void releasePacket(PacketInfo *packet) {
    if (packet && packet->complete)
        packet->complete(connectionProto.packetModule, packet);
}

// Steps the counter and skips 0: after 0xFFFF the sum is cut to 0 and becomes 1. The fragments of
// one message share one number.
uint16_t nextTransaction() {
    connectionProto.transactionID = uint16_t(connectionProto.transactionID + 1);
    if (connectionProto.transactionID == 0)
        connectionProto.transactionID = 1;
    return connectionProto.transactionID;
}

// Ends the reassembly and gives up its buffer, so a completed message must be delivered before
// this is called.
void resetReassembly() {
    Reassembly &rx = connectionProto.rx;
    if (rx.isMallocd)
        freeWrap(rx.buffer);
    // The receive time outlives the reset. protocol_handleConnectionPacket stores it before
    // takeFragment resets for a new message; if it were cleared, the periodic check would measure
    // from time 0 and could cancel the message at once.
    uint32_t lastRx = rx.lastProtoPktRxTime_ms;
    rx = Reassembly{};
    rx.lastProtoPktRxTime_ms = lastRx;
}

// A record and a pool packet for `size` payload bytes, on the inUse list.
ConnectionData *allocConnectionData(uint32_t size) {
    // The size counts the connection header as well as the data, and nothing can be allocated
    // before the layer is bound to a module.
    if (size > connection_maxStaticFragmentBuffer || !connectionProto.packetModule)
        return nullptr;
    PacketInfo *pkt = packet_allocPacketInfo(connectionProto.packetModule, size);
    if (!pkt)
        return nullptr;
    // Retired records are used again before the heap is asked for a new one.
    ConnectionData *cd;
    if (!list_empty(&connectionProto.available)) {
        cd = list_entry(connectionProto.available.next, ConnectionData, node);
        list_del(&cd->node);
    } else {
        cd = static_cast<ConnectionData *>(mallocWrap(sizeof(ConnectionData)));
        if (!cd) {
            // The packet was taken first, so it has to go back when there is no record to hold it.
            releasePacket(pkt);
            return nullptr;
        }
    }
    *cd = ConnectionData{};
    list_init(&cd->node);
    pkt->sender = connectionProto.sender;
    pkt->protocolType = protocolType_connection;
    pkt->payloadLength = size;
    cd->txProtoInfo.pktInfo = pkt;
    list_addTail(&cd->node, &connectionProto.inUse);
    return cd;
}

// Completes the record's packet (when it still holds it) and returns the
// record to the free list.
void retireRecord(ConnectionData *cd) {
    // Null when the packet was already taken away through the holder pointer; then just the record
    // is recycled.
    PacketInfo *pkt = cd->txProtoInfo.pktInfo;
    if (pkt) {
        // The link back is cut before the packet is released. Otherwise a later clearing through
        // holder would write into a record that may by then belong to another packet.
        static_cast<Packet *>(pkt->context)->holder = nullptr;
        cd->txProtoInfo.pktInfo = nullptr;
        releasePacket(pkt);
    }
    list_moveTail(&cd->node, &connectionProto.available);
}

void addConnectionPktToNeedAckList(ConnectionData *cd) {
    // A full list gives up its oldest record, which is at the head because records are added at
    // the tail. The count drops by one and rises again below, so it never passes the limit. An
    // acknowledgement that comes later for the dropped packet finds no match.
    if (connectionProto.needAckCount >= connection_needAckListSize) {
        ConnectionData *oldest = list_entry(connectionProto.needAck.next, ConnectionData, node);
        retireRecord(oldest);
        --connectionProto.needAckCount;
    }
    // The packet forgets this record when the resend timer retires it.
    if (PacketInfo *pkt = cd->txProtoInfo.pktInfo)
        static_cast<Packet *>(pkt->context)->holder = &cd->txProtoInfo.pktInfo;
    list_moveTail(&cd->node, &connectionProto.needAck);
    ++connectionProto.needAckCount;
}

// Empties the message's payload list. A buffer is unlinked before it is freed, and one that was
// not allocated is merely unlinked. The message itself is kept, empty and ready for the next
// protocol_allocConnectionProto.
void freePayloadBuffers(ConnectionProtocolInfo *message) {
    os_enterCriticalSection();
    while (!list_empty(&message->payloadList)) {
        list_head *n = message->payloadList.next;
        list_del(n);
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        if (b->isMalloc)
            freeWrap(b);
    }
    os_exitCriticalSection();
    message->payloadLength = 0;
}

// Fills bytes 0 to 5: flags, type, acknowledgement number and transaction. A fragment has four
// more bytes from offset 6, which the caller writes.
void writeHeader(uint8_t *p, uint8_t flags, uint8_t type, uint16_t ack, uint16_t transaction) {
    p[0] = flags;
    p[1] = type;
    put16(p + 2, ack);
    put16(p + 4, transaction);
}

// Sends a filled record and moves it from inUse to needAck whatever packet_send answers; the
// caller gets that answer. From here on the record belongs to the needAck list.
int sendRecord(ConnectionData *cd, uint32_t dst) {
    PacketInfo *pkt = cd->txProtoInfo.pktInfo;
    pkt->dstAdr.value = dst;
    int r = packet_send(connectionProto.packetModule, pkt);
    addConnectionPktToNeedAckList(cd);
    return r;
}

// Gathers all payload buffers behind one header. The packet is sized from payloadLength while the
// copy follows the buffers' own sizes, so payloadLength must equal their sum.
int sendUnfragmented(ConnectionProtocolInfo *m) {
    uint32_t size = uint32_t(m->payloadLength) + protocol_connectionHeaderLen;
    ConnectionData *cd = allocConnectionData(size);
    if (!cd)
        return ERR_NOMEM;
    // Drawn after the allocation, so a failed allocation uses up no number.
    uint16_t transaction = nextTransaction();
    uint8_t *p = cd->txProtoInfo.pktInfo->payload;
    writeHeader(p, 0, m->protocol, m->ackNumber, transaction);
    size_t at = protocol_connectionHeaderLen;
    for (list_head *n = m->payloadList.next; n != &m->payloadList; n = n->next) {
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        if (b->size)
            std::memcpy(p + at, b->payload, b->size);
        at += b->size;
    }
    cd->txProtoInfo.transactionID = transaction;
    return sendRecord(cd, m->pktInfo ? m->pktInfo->dstAdr.value : 0);
}

// Cuts each buffer into pieces of at most fragMax bytes; a piece never spans two buffers. With
// fragMax 100 and one buffer of 250 bytes the pieces are 100, 100 and 50 bytes. Their fragment
// fields are 250 (the total, with the first flag), 100 and 200 (offsets), all under one
// transaction number.
int sendFragments(ConnectionProtocolInfo *m) {
    uint32_t fragMax = connection_maxDestBufferLength;
    uint16_t transaction = 0;
    uint32_t offset = 0;
    int r = 0;
    for (list_head *n = m->payloadList.next; n != &m->payloadList; n = n->next) {
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        size_t done = 0;
        while (done < b->size) {
            uint32_t f = uint32_t(b->size - done < fragMax ? b->size - done : fragMax);
            ConnectionData *cd = allocConnectionData(f + protocol_connectionHeaderLenFragment);
            if (!cd)
                return ERR_NOMEM;
            // Offset 0 marks the first piece. Empty buffers ahead of it send nothing and leave the
            // offset at 0, so the flag still goes on the first real piece.
            bool first = offset == 0;
            if (first)
                transaction = nextTransaction();
            uint32_t field = first ? uint32_t(m->payloadLength) : offset;
            uint8_t *p = cd->txProtoInfo.pktInfo->payload;
            writeHeader(p, first ? connection_FlagFrag | connection_FlagFirst : connection_FlagFrag,
                        m->protocol, m->ackNumber, transaction);
            put32(p + 6, field);
            std::memcpy(p + protocol_connectionHeaderLenFragment, b->payload + done, f);
            cd->txProtoInfo.transactionID = transaction;
            // The transaction number is the same for the whole message, so this field is what
            // tells the acknowledgement of one fragment from that of another.
            cd->txProtoInfo.fragmentInfo = field;
            r = sendRecord(cd, m->pktInfo ? m->pktInfo->dstAdr.value : 0);
            done += f;
            offset += f;
            if (r != 0) {
                // The rest of this buffer is not sent; later buffers are.
                offset += uint32_t(b->size - done);
                break;
            }
        }
    }
    return r;
}

// The acknowledgement of a received packet (never resent).
int sendAck(PacketInfo *received, uint8_t flags, uint16_t transaction, uint32_t fragmentField) {
    bool fragment = flags & connection_FlagFrag;
    // Four bytes hold flags, type and the acknowledged number. A fragment's answer needs the
    // longer header to carry the fragment field back.
    uint32_t size = fragment ? protocol_connectionHeaderLenFragment : 4;
    PacketInfo *pkt = packet_allocPacketInfo(connectionProto.packetModule, size);
    if (!pkt)
        return ERR_NOMEM;
    pkt->sender = connectionProto.sender;
    pkt->protocolType = protocolType_connection;
    pkt->payloadLength = size;
    pkt->resendCount = 0;
    pkt->dstAdr = received->srcAdr;
    uint8_t *p = pkt->payload;
    // The received flags are echoed, so the fragment and first marks come back with the
    // acknowledgement mark added.
    p[0] = uint8_t(flags | connection_FlagAck);
    p[1] = connection_payloadTypeAck;
    // The sender's transaction number goes where the receiving side reads its acknowledgement
    // number, at offset 2.
    put16(p + 2, transaction);
    if (fragment) {
        put16(p + 4, 0);
        put32(p + 6, fragmentField);
    }
    int r = packet_send(connectionProto.packetModule, pkt);
    // No ConnectionData record is made for an acknowledgement, so the packet is handed back here
    // and not by retireRecord.
    releasePacket(pkt);
    return r;
}

// Drops the unfinished message and posts the reason as an event. It serves both a message
// displaced by a new one and one that timed out.
void cancelReassembly(int reason) {
    resetReassembly();
    event_post(event_protocol, uint32_t(reason), 0);
    indicate_haltIndication(protocolIndication);
}

// The range [offset, end) joins the received ranges: ERR_PKT_INVALID when
// it overlaps one (a repeated or overlapping fragment) or when too many
// separate ranges would be kept.
int addRange(uint32_t offset, uint32_t end) {
    Reassembly &rx = connectionProto.rx;
    int at = 0;
    // Stops at the first range that ends beyond offset. With [0, 100) and [200, 300) kept, adding
    // [100, 200) stops at index 1; it touches both neighbours, so they merge into [0, 300).
    while (at < rx.rangeCount && rx.ranges[at].nextOffset <= offset)
        ++at;
    // One comparison is enough because the ranges are sorted: those before this one end at or
    // before offset, and those after it start later still.
    if (at < rx.rangeCount && rx.ranges[at].currOffset < end)
        return ERR_PKT_INVALID;
    bool joinsLeft = at > 0 && rx.ranges[at - 1].nextOffset == offset;
    bool joinsRight = at < rx.rangeCount && rx.ranges[at].currOffset == end;
    if (joinsLeft && joinsRight) {
        rx.ranges[at - 1].nextOffset = rx.ranges[at].nextOffset;
        // Closes the gap left by the right-hand range, which has been absorbed into the left one.
        std::memmove(&rx.ranges[at], &rx.ranges[at + 1],
                     sizeof(FragmentData) * size_t(rx.rangeCount - at - 1));
        --rx.rangeCount;
    } else if (joinsLeft) {
        rx.ranges[at - 1].nextOffset = end;
    } else if (joinsRight) {
        rx.ranges[at].currOffset = offset;
    } else {
        // The array is full. The test sits in this branch because the joining cases need no extra
        // slot.
        if (rx.rangeCount == maxFragmentRanges)
            return ERR_PKT_INVALID;
        std::memmove(&rx.ranges[at + 1], &rx.ranges[at],
                     sizeof(FragmentData) * size_t(rx.rangeCount - at));
        rx.ranges[at] = FragmentData{offset, end};
        ++rx.rangeCount;
    }
    // Reached for accepted ranges alone, and they never overlap, so the sum equals totalDataLen
    // exactly when no byte is missing.
    rx.amountReceived += end - offset;
    return 0;
}

// Step 3 of reception: one fragment into the reassembly. Answers 0 when
// taken (and sets *complete when the message is whole).
int takeFragment(uint8_t flags, uint8_t type, uint16_t transaction, uint32_t field,
                 const uint8_t *data, uint32_t length, bool *complete) {
    Reassembly &rx = connectionProto.rx;
    // An empty fragment covers no bytes, yet addRange could spend a slot on it.
    if (length == 0)
        return ERR_PKT_INVALID;
    uint32_t offset = 0;
    if (flags & connection_FlagFirst) {
        // Refused before anything changes: a total beyond what the reader
        // advertises, an empty one, or a first fragment longer than it.
        if (field > connection_maxAllocFragmentBuffer)
            return ERR_PKT_BUFFER;
        if (field == 0 || length > field)
            return ERR_PKT_INVALID;
        if (rx.firstFragmentReceived && rx.totalDataLen != 0)
            cancelReassembly(protocol_connectionTxCancelled);
        else
            indicate_indicate(protocolIndication, true);
        // After a cancel this changes nothing more. Otherwise it makes sure that the new message
        // starts with no ranges and no old buffer.
        resetReassembly();
        rx.payloadType = type;
        rx.transactionID = transaction;
        rx.totalDataLen = field;
        // Strictly less: a message of exactly connection_maxStaticFragmentBuffer bytes goes to the
        // heap.
        if (field < connection_maxStaticFragmentBuffer) {
            rx.buffer = connectionPktAssembleBuffer;
        } else {
            rx.buffer = static_cast<uint8_t *>(mallocWrap(field));
            // The reset below leaves firstFragmentReceived false, so the remaining fragments of
            // this message are refused with ERR_NOMEM as well.
            if (!rx.buffer) {
                utility_printStr("Requested packet is larger than available memory.");
                indicate_haltIndication(protocolIndication);
                indicate_indicate(errorIndication, false);
                resetReassembly();
                return ERR_NOMEM;
            }
            // Set after the allocation has succeeded, so that a reset does not try to free the
            // static buffer or a null pointer.
            rx.isMallocd = true;
        }
        rx.firstFragmentReceived = true;
    } else {
        if (!rx.firstFragmentReceived)
            return ERR_NOMEM;
        // A fragment of another message, or one that reaches past the
        // announced total, is refused; the reassembly goes on.
        if (transaction != rx.transactionID || field > rx.totalDataLen ||
            length > rx.totalDataLen - field)
            return ERR_PKT_INVALID;
        offset = field;
    }
    // The sum cannot wrap, and the copy below stays inside the buffer: a first fragment is no
    // longer than the total, and a later one was checked against what remains after its offset.
    // The range is claimed before the copy, so a repeated fragment does not overwrite bytes
    // already taken.
    int r = addRange(offset, offset + length);
    if (r != 0)
        return r;
    std::memcpy(rx.buffer + offset, data, length);
    // The reassembly is left standing because its buffer holds the message;
    // protocol_handleConnectionPacket resets it after delivery.
    if (rx.amountReceived == rx.totalDataLen) {
        *complete = true;
        indicate_haltIndication(protocolIndication);
    }
    return 0;
}

// The trace notes every complete message: kind, length and CRC-16.
void traceDelivery(const ConnectionProtocolInfo *message) {
    // Indexed by message->protocol, so the order must follow the payload type numbers. The bound
    // of 5 below must change together with the number of entries.
    static const char *const kinds[] = {"ack", "data", "command", "image", "message"};
    uint32_t length = 0;
    uint16_t crc = 0;
    for (list_head *n = message->payloadList.next; n != &message->payloadList; n = n->next) {
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        // The CRC is carried from buffer to buffer, so the result does not depend on how the
        // message is split.
        crc = crc_crc16(crc, b->payload, uint32_t(b->size));
        length += uint32_t(b->size);
    }
    char line[80];
    std::snprintf(line, sizeof line, "protocol %s %lu bytes crc 0x%04X",
                  message->protocol < 5 ? kinds[message->protocol] : "other",
                  static_cast<unsigned long>(length), unsigned(crc));
    hw_traceLine(line);
}

int deliver(ConnectionProtocolInfo *message) {
    // Traced before the type is examined, so a message of an unknown type also leaves a line.
    traceDelivery(message);
    // The message and its data are on loan: they live on the caller's stack, in the received
    // packet or in the reassembly buffer, and are given up once the handler returns. A handler
    // that needs the bytes later has to copy them.
    switch (message->protocol) {
    case connection_payloadTypeData:
        return protocolConn_handleData(message);
    case connection_payloadTypeCommand:
        return protocol_handleCommand(message);
    case connection_payloadTypeMessage:
        return protocol_handleMessage(message);
    case connection_payloadTypeImage:
        return protocol_handleImage(message);
    default:
        return ERR_INVAL;
    }
}

void attachIndication() {
    // Registered once: an init after the first finds its blink in place.
    if (protocolBlink && indicate_isAttached(protocolIndication, protocolBlink))
        return;
    // A failure here or in the attach below is not reported. protocolBlink stays null, so the next
    // protocol_open tries again.
    const char *name = indicate_allocIndication(protocolIndication, false);
    if (!name)
        return;
    protocolBlink = indicate_attachIndicateAction(name, ioLedAmber);
    if (protocolBlink) {
        protocolBlink->onTime_ms = 500;
        protocolBlink->offTime_ms = 500;
        protocolBlink->delay_ms = 1;
        protocolBlink->dutyCycle = 100;
    }
}

} // namespace

// ---- dispatcher ------------------------------------------------------------------

void protocol_init() {
    protocol_imageInit();
    protocol_connectionInit();
    protocol_packetInit();
    protocol_legacyInit();
}

int protocol_open(int type, PacketModule *pm, ProtocolSender send) {
    // Done for each type, even one that is refused below.
    attachIndication();
    switch (type) {
    case protocolType_packet:
        return protocol_packetOpen(pm, send);
    case protocolType_connection:
        return protocol_connectionOpen(pm, send);
    // The radio type has nothing to bind; protocol_handlePacket releases its packets unread.
    case protocolType_radio:
        return 0;
    case protocolType_KX6x:
        return protocol_legacyOpen(pm, send);
    default:
        return ERR_NOTSUPP;
    }
}

// Routes a received packet by its type. An answer of 0 means that the packet has been completed;
// on an error it has not, and it is still the caller's.
int protocol_handlePacket(PacketInfo *packet) {
    switch (packet->protocolType) {
    case protocolType_packet:
        return protocol_handlePacketPacket(packet);
    case protocolType_connection:
        // The result is dropped on purpose of that rule: the connection handler releases the
        // packet on every path, even when it reports an error.
        protocol_handleConnectionPacket(packet);
        return 0;
    case protocolType_radio:
        releasePacket(packet);
        return 0;
    default:
        if (packet->protocolType >= protocolType_KX6x_rxPacket &&
            packet->protocolType <= protocolType_KX6x) {
            protocol_handleLegacyPacket(packet);
            releasePacket(packet);
            return 0;
        }
        return ERR_NOTSUPP;
    }
}

// Has to be called regularly, or a reassembly whose remaining fragments never arrive would keep
// its buffer until another message displaces it.
void protocol_periodic() {
    protocol_connectionPeriodic();
}

uint32_t protocol_moduleID() {
    return configMgr_handleModuleID(&protocolModuleNumber);
}

int protocol_setParam(int index, uintptr_t value) {
    // Narrowed to 32 bits before the sign is applied, so 0xFFFFFFFF is read as -1 on 64-bit builds
    // too. protocol_getParam widens the other way and gives 0xFFFFFFFF back.
    int32_t v = int32_t(uint32_t(value));
    switch (index) {
    case protocolParam_protocolMode:
        if (v != protocolMode_raw && v != protocolMode_packet && v != protocolMode_legacy)
            return ERR_INVAL;
        protocolMode = ProtocolMode(v);
        return 0;
    case protocolParam_connectionTimeout:
        // A negative value turns into a very large unsigned one here and fails the upper limit.
        return protocol_setConnectionTimeout(uint32_t(v));
    case protocolParam_cropEnable:
        cropEnable = v != 0;
        return 0;
    case protocolParam_widthStart:
        cropParams.x = v;
        return 0;
    case protocolParam_heightStart:
        cropParams.y = v;
        return 0;
    case protocolParam_widthLen:
        cropParams.width = v;
        return 0;
    case protocolParam_heightLen:
        cropParams.height = v;
        return 0;
    case protocolParam_imageDestination:
        // Only the destinations the image sender serves (host, file or
        // both) may be chosen; anything else would be stored and replayed.
        if (v < imageDestination_host || v > imageDestination_hostAndFile)
            return ERR_INVAL;
        imageDest = ImageDestination(v);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Mirrors protocol_setParam. For an unknown index *out is left untouched.
int protocol_getParam(int index, uintptr_t *out) {
    switch (index) {
    case protocolParam_protocolMode:
        *out = protocolMode;
        return 0;
    case protocolParam_connectionTimeout:
        *out = connTimeout_sec;
        return 0;
    case protocolParam_cropEnable:
        *out = cropEnable ? 1 : 0;
        return 0;
    case protocolParam_widthStart:
        *out = uint32_t(cropParams.x);
        return 0;
    case protocolParam_heightStart:
        *out = uint32_t(cropParams.y);
        return 0;
    case protocolParam_widthLen:
        *out = uint32_t(cropParams.width);
        return 0;
    case protocolParam_heightLen:
        *out = uint32_t(cropParams.height);
        return 0;
    case protocolParam_imageDestination:
        *out = imageDest;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

ProtocolMode protocol_getMode() {
    return protocolMode;
}

ImageDestination protocol_getImageDestination() {
    return imageDest;
}

const Rectangle *protocol_getCropParams() {
    // Null means no cropping. Otherwise the pointer leads to the live settings, so later
    // protocol_setParam calls show through it.
    return cropEnable ? &cropParams : nullptr;
}

// ---- packet-control layer ----------------------------------------------------------

void protocol_packetInit() {
    // Unbinds the layer so that it can be opened again. The free records are left on their list
    // for reuse.
    packetLink = nullptr;
    packetSender = nullptr;
}

int protocol_packetOpen(PacketModule *link, ProtocolSender send) {
    // A bound layer keeps its link; a second open is refused until protocol_packetInit or
    // protocol_testReset clears it.
    if (packetLink)
        return ERR_BUSY;
    packetLink = link;
    packetSender = send;
    return 0;
}

int protocol_handlePacketPacket(PacketInfo *packet) {
    // A reply is one byte of message type, one of subtype and a four-byte value.
    if (packet->payloadLength < 6)
        return ERR_PKT_INVALID;
    const uint8_t *p = packet->payload;
    if (p[0] != packetProtocol_msgTypeReply || p[1] > packetProtocol_connDev)
        return ERR_PKT_INVALID;
    uint32_t value = get32(p + 2);
    // Replies change nothing while the layer is unbound.
    if (packetLink) {
        // The peer's limits take effect here: an MTU goes straight into the module, and a buffer
        // size sets how the connection layer fragments from now on. Other accepted subtypes are
        // completed without effect.
        if (p[1] == packetProtocol_mtu)
            packetLink->mtu = int32_t(value);
        else if (p[1] == packetProtocol_buffer)
            protocol_updateConnectionDestMaxBufLen(value);
    }
    if (packet->complete)
        packet->complete(packetLink, packet);
    return 0;
}

PacketProtocolInfo *protocol_allocPacketProto(PacketModule *link, uint32_t size) {
    // The size limit also keeps size + 2 below from wrapping.
    if (!link || !packetSender || size > connection_maxStaticFragmentBuffer)
        return nullptr;
    // Two bytes are added for message type and subtype. A caller asking for 4 gets a capacity of
    // 6, just enough for an error message with its value.
    PacketInfo *pkt = packet_allocPacketInfo(link, size + 2);
    if (!pkt)
        return nullptr;
    PacketProtocolInfo *record;
    if (!list_empty(&packetFreeRecords)) {
        record = list_entry(packetFreeRecords.next, PacketProtocolInfo, node);
        list_del(&record->node);
    } else {
        record = static_cast<PacketProtocolInfo *>(mallocWrap(sizeof(PacketProtocolInfo)));
        // Without a record nobody could send or release the packet, so it is returned at once.
        if (!record) {
            if (pkt->complete)
                pkt->complete(link, pkt);
            return nullptr;
        }
    }
    *record = PacketProtocolInfo{};
    list_init(&record->node);
    pkt->sender = packetSender;
    pkt->protocolType = protocolType_packet;
    pkt->payloadLength = size + 2;
    // Kept apart from payloadLength, which the send function overwrites with the length actually
    // used.
    record->capacity = size + 2;
    record->pktInfo = pkt;
    return record;
}

// Uses up the record whatever the outcome: except for null, it is on the free list when this
// returns, and the caller must not touch it again.
int protocol_sendPacketPacket(PacketModule *link, PacketProtocolInfo *record) {
    if (!record)
        return ERR_PKT_INVALID;
    PacketInfo *pkt = record->pktInfo;
    // Remains the answer when no branch below applies: an unknown message or error type, or a
    // record too small for its message.
    int r = ERR_PKT_INVALID;
    uint8_t subtype = 0;
    uint32_t value = 0;
    bool known = true;
    // Turns a local error code into the subtype to send and the limit to report. ERR_PKT_BUFFER,
    // for example, becomes the buffer subtype with connection_maxAllocFragmentBuffer as its value.
    if (record->msgType == packetProtocol_msgTypeError) {
        switch (record->subType) {
        case ERR_PKT_MTU:
            subtype = packetProtocol_mtu;
            value = link ? uint32_t(link->mtu) : 0;
            break;
        case ERR_PKT_BUFFER:
            subtype = packetProtocol_buffer;
            value = connection_maxAllocFragmentBuffer;
            break;
        case ERR_PKT_WINDOW:
            subtype = packetProtocol_window;
            value = 0;
            break;
        default:
            known = false;
            break;
        }
    }
    if (!link || !pkt) {
        r = ERR_PKT_INVALID;
    } else if (record->msgType == packetProtocol_msgTypeRequest && record->capacity >= 2) {
        pkt->payload[0] = packetProtocol_msgTypeRequest;
        pkt->payload[1] = uint8_t(record->subType);
        pkt->payloadLength = 2;
        pkt->resendCount = 0;
        r = packet_send(link, pkt);
    } else if (record->msgType == packetProtocol_msgTypeError && known && record->capacity >= 6) {
        pkt->payload[0] = packetProtocol_msgTypeError;
        pkt->payload[1] = subtype;
        put32(pkt->payload + 2, value);
        pkt->payloadLength = 6;
        pkt->resendCount = 0;
        r = packet_send(link, pkt);
    }
    // Sent or not, the packet goes back to the pool and the record to the
    // free list: control messages are never resent.
    if (pkt && pkt->complete)
        pkt->complete(link, pkt);
    // Cleared so that the free record does not keep pointing at a packet that has gone back.
    record->pktInfo = nullptr;
    list_addTail(&record->node, &packetFreeRecords);
    return r;
}

// Walks the list to count it. Records that are out with a caller are not included.
uint32_t protocol_packetFreeRecords() {
    uint32_t n = 0;
    for (list_head *e = packetFreeRecords.next; e != &packetFreeRecords; e = e->next)
        ++n;
    return n;
}

// ---- connection layer ------------------------------------------------------------

void protocol_connectionInit() {
    connectionProto = ConnectionProtocol{};
    // The assignment above zeroed the list heads; each must be linked to itself before list_empty
    // or list_addTail can work on it.
    list_init(&connectionProto.available);
    list_init(&connectionProto.inUse);
    list_init(&connectionProto.needAck);
    list_init(&connectionProto.tx.payloadList);
    connTimeout_sec = 60;
    connection_maxDestBufferLength = protocol_connectionMaxFragPayloadLength;
    // Starts from the low 16 bits of the clock. A start of 0 does no harm, because nextTransaction
    // steps on before it hands out a number.
    connectionProto.transactionID = uint16_t(rtc_now_us());
}

int protocol_connectionOpen(PacketModule *link, ProtocolSender send) {
    if (connectionProto.packetModule)
        return ERR_BUSY;
    connectionProto.packetModule = link;
    connectionProto.sender = send;
    return 0;
}

ConnectionProtocolInfo *protocol_allocConnectionProto(size_t size) {
    // Adds a buffer to the single shared outgoing message and answers that message. Further calls
    // before a send append more buffers but clear the fields again, so the caller sets protocol,
    // payloadLength and destination after the last call.
    if (size > connection_maxAllocFragmentBuffer)
        return nullptr;
    // Buffer header and payload share one block, so one free releases both. An empty payload still
    // gets one byte.
    auto *b = static_cast<ConnectionPayloadBuffer *>(
        mallocWrap(sizeof(ConnectionPayloadBuffer) + (size ? size : 1)));
    if (!b)
        return nullptr;
    b->isMalloc = true;
    list_init(&b->node);
    b->payload = reinterpret_cast<uint8_t *>(b + 1);
    b->size = size;
    ConnectionProtocolInfo &m = connectionProto.tx;
    // A null link means that the list head was never initialised or was zeroed by
    // protocol_testReset.
    if (!m.payloadList.next)
        list_init(&m.payloadList);
    list_addTail(&b->node, &m.payloadList);
    m.flags = 0;
    m.protocol = 0;
    m.ackNumber = 0;
    m.transactionID = 0;
    m.fragmentInfo = 0;
    m.payloadLength = 0;
    outgoingPktInfo = PacketInfo{};
    m.pktInfo = &outgoingPktInfo;
    return &m;
}

// Picks one packet or several by comparing payloadLength with the peer's limit; a payload equal to
// the limit still goes out whole.
int protocol_sendConnectionPacket(ConnectionProtocolInfo *message) {
    if (!message || list_empty(&message->payloadList))
        return ERR_NODATA;
    int r;
    if (!connectionProto.packetModule)
        r = ERR_NOTCONNECTED;
    else if (message->payloadLength <= connection_maxDestBufferLength)
        r = sendUnfragmented(message);
    else
        r = sendFragments(message);
    // Freed after success and failure alike. Each packet carries its own copy of the data, so
    // nothing waiting for an acknowledgement needs these buffers.
    freePayloadBuffers(message);
    return r;
}

int protocol_connectionSendObj(SendObj *object) {
    if (!object)
        return ERR_INVAL;
    // The request number takes two bytes ahead of the data: an object of 10 bytes makes a payload
    // of 12, with the data from offset 2.
    ConnectionProtocolInfo *m = protocol_allocConnectionProto(object->len + 2);
    if (!m)
        return ERR_NOMEM;
    // New buffers go to the tail, so the last entry is the one just allocated.
    ConnectionPayloadBuffer *b = list_entry(m->payloadList.prev, ConnectionPayloadBuffer, node);
    put16(b->payload, object->reqId);
    if (object->len)
        std::memcpy(b->payload + 2, object->buf, object->len);
    m->protocol = object->connPayloadType;
    m->payloadLength = object->len + 2;
    m->pktInfo->dstAdr.value = object->dstAddr;
    int r = protocol_sendConnectionPacket(m);
    // On a failed send, actual keeps its earlier value.
    if (r == 0)
        object->actual = object->len;
    return r;
}

int protocol_handleConnectionPacket(PacketInfo *packet) {
    const uint8_t *p = packet->payload;
    size_t length = packet->payloadLength;
    Reassembly &rx = connectionProto.rx;
    // Stamped before any check, so even a packet that is then refused counts as activity.
    rx.lastProtoPktRxTime_ms = rtc_now_ms();
    // A packet too short to hold these bytes reads as 0 here and is refused by the length check
    // below.
    uint8_t flags = length >= 1 ? p[0] : 0;
    uint8_t type = length >= 2 ? p[1] : 0;
    bool fragment = flags & connection_FlagFrag;
    // An acknowledgement of an unfragmented packet has no transaction
    // field (4 bytes); everything else needs its whole header, and data
    // of at least four bytes unless it is a fragment. A packet of type 0
    // without the acknowledgement flag is no acknowledgement: shorter than
    // its header, it is refused like any other.
    bool isAck = type == connection_payloadTypeAck && (flags & connection_FlagAck);
    size_t least = fragment                            ? protocol_connectionHeaderLenFragment
                   : isAck                             ? 4
                   : type == connection_payloadTypeAck ? protocol_connectionHeaderLen
                                                       : protocol_connectionHeaderLenFragment;
    if (length < least) {
        releasePacket(packet);
        return ERR_PKT_INVALID;
    }
    uint16_t ackNumber = get16(p + 2);
    // The four-byte acknowledgement has no such field and gets 0.
    uint16_t transaction = length >= 6 ? get16(p + 4) : 0;
    uint32_t field = fragment ? get32(p + 6) : 0;
    size_t header = fragment ? protocol_connectionHeaderLenFragment : protocol_connectionHeaderLen;

    // The flag can also come with a data packet, which then first settles a sent record and goes
    // on to be received below.
    if (flags & connection_FlagAck) {
        for (list_head *n = connectionProto.needAck.next; n != &connectionProto.needAck;
             n = n->next) {
            ConnectionData *cd = list_entry(n, ConnectionData, node);
            if (cd->txProtoInfo.transactionID != ackNumber)
                continue;
            // Fragments of one message differ only in this field. If fields 250, 100 and 200 are
            // waiting under one transaction, an answer with field 100 retires just the second.
            if (fragment && cd->txProtoInfo.fragmentInfo != field)
                continue;
            // Moves the record to the available list, so the loop has to stop: its next link now
            // belongs to that list.
            retireRecord(cd);
            --connectionProto.needAckCount;
            break;
        }
        // A pure acknowledgement ends here and is not itself acknowledged, or two ends would
        // answer each other without end.
        if (type == connection_payloadTypeAck) {
            releasePacket(packet);
            return 0;
        }
    }

    // Lives on the stack with isMalloc false, so freePayloadBuffers would unlink it but not free
    // it.
    ConnectionPayloadBuffer data{};
    list_init(&data.node);
    bool complete = false;
    if (fragment) {
        int r = takeFragment(flags, type, transaction, field, p + header, uint32_t(length - header),
                             &complete);
        if (r != 0) {
            releasePacket(packet);
            return r;
        }
        if (complete) {
            data.payload = rx.buffer;
            data.size = rx.totalDataLen;
        }
    } else {
        // Delivered also while a fragmented message is being put together.
        complete = true;
        // Points into the packet itself, with no copy made. The packet therefore has to stay held
        // until delivery is over.
        data.payload = const_cast<uint8_t *>(p) + header;
        data.size = length - header;
    }

    // Sent before delivery, so the sender does not wait for the handler. When a message is
    // delivered, the handler's answer replaces this result.
    int result = sendAck(packet, flags, transaction, field);
    if (complete) {
        ConnectionProtocolInfo message{};
        list_init(&message.payloadList);
        list_addTail(&data.node, &message.payloadList);
        message.flags = fragment ? flags : 0;
        // For a reassembled message the type comes from its first fragment, not from the packet
        // that happened to complete it.
        message.protocol = fragment ? rx.payloadType : type;
        message.ackNumber = ackNumber;
        message.transactionID = fragment ? rx.transactionID : transaction;
        message.payloadLength = data.size;
        message.pktInfo = packet;
        result = deliver(&message);
        // Releases the buffer the message was read from. An unfragmented message leaves a
        // reassembly under way alone.
        if (fragment)
            resetReassembly();
    }
    releasePacket(packet);
    return result;
}

void protocol_connectionPeriodic() {
    Reassembly &rx = connectionProto.rx;
    if (!rx.firstFragmentReceived)
        return;
    // Milliseconds since the last packet, against the time-out in 64 bits.
    uint32_t quiet = rtc_now_ms() - rx.lastProtoPktRxTime_ms;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms. The default of 60 seconds is compared as 60000.
    if (uint64_t(quiet) >= uint64_t(connTimeout_sec) * 1000)
        cancelReassembly(protocol_connectionTimeout);
}

int protocol_setConnectionTimeout(uint32_t seconds) {
    // No time at all would cancel every reassembly at once; the longest
    // is about 18 hours.
    if (seconds < protocol_minConnectionTimeout || seconds > protocol_maxConnectionTimeout)
        return ERR_INVAL;
    connTimeout_sec = seconds;
    return 0;
}

int protocol_getConnectionTimeout(uint32_t *seconds) {
    *seconds = connTimeout_sec;
    return 0;
}

uint32_t protocol_getConnectionMaxBufLen() {
    return connection_maxAllocFragmentBuffer;
}

void protocol_updateConnectionDestMaxBufLen(uint32_t length) {
    // A limit of 0 is ignored, because sendFragments would then cut pieces of no bytes and never
    // finish.
    if (length == 0)
        return;
    // The peer may lower the limit but not raise it above protocol_connectionMaxFragPayloadLength.
    connection_maxDestBufferLength = length > protocol_connectionMaxFragPayloadLength
                                         ? uint32_t(protocol_connectionMaxFragPayloadLength)
                                         : length;
}

uint32_t protocol_getConnectionDestMaxBufLen() {
    return connection_maxDestBufferLength;
}

uint32_t protocol_connectionPendingAcks() {
    return connectionProto.needAckCount;
}

// Stores the destination without the range check that protocol_setParam makes.
void protocol_testSetImageDestination(ImageDestination destination) {
    imageDest = destination;
}

void protocol_testReset() {
    resetReassembly();
    // The link is null if the layer was never initialised, and such a list cannot be walked.
    if (connectionProto.tx.payloadList.next)
        freePayloadBuffers(&connectionProto.tx);
    for (list_head *lists :
         {&connectionProto.available, &connectionProto.inUse, &connectionProto.needAck}) {
        if (!lists->next)
            continue;
        while (!list_empty(lists)) {
            list_head *n = lists->next;
            list_del(n);
            freeWrap(list_entry(n, ConnectionData, node));
        }
    }
    // Leaves the list heads null, so protocol_connectionInit has to run before the layer is used
    // again.
    connectionProto = ConnectionProtocol{};
    packetLink = nullptr;
    packetSender = nullptr;
    // Taking out the last record leaves the head linked to itself, so this list needs no new init.
    while (!list_empty(&packetFreeRecords)) {
        list_head *n = packetFreeRecords.next;
        list_del(n);
        freeWrap(list_entry(n, PacketProtocolInfo, node));
    }
    protocolMode = protocolMode_raw;
    protocol_legacyInit();
    protocol_testResetPayloads();
}

// Takes any value, whereas protocol_setParam accepts just the three known modes.
void protocol_testSetMode(ProtocolMode mode) {
    protocolMode = mode;
}
