// The connection layer: acknowledgements, delivery, reassembly of
// fragments in any order, refusal of fragments that do not fit, sending
// with fragments and transaction numbers, the acknowledgement list and the
// packet-control replies.
#include "hostlink_support.h"

#include <cstdio>

#include "Norvane/crc/crc.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

namespace hostlinktest {
namespace {

using Connection = Link;

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + (i >> 8));
    return b;
}

std::string delivered(const char *kind, const Bytes &data) {
    char line[80];
    std::snprintf(line, sizeof line, "protocol %s %zu bytes crc 0x%04X", kind, data.size(),
                  unsigned(crc_crc16(0, data.data(), uint32_t(data.size()))));
    return line;
}

TEST_F(Connection, ACommandOfFourBytesIsAcknowledgedAndDeliveredThreeAreNot) {
    feed(toReader(1, hvframe::connection(0, 2, 0, 0x1234, 0, {1, 2, 3, 4})));
    std::vector<hvframe::Frame> sentFrames = takeSent();
    ASSERT_EQ(sentFrames.size(), 1u);
    EXPECT_TRUE(sentFrames[0].crcOk);
    EXPECT_EQ(sentFrames[0].dst, 0x40000001u);
    EXPECT_EQ(sentFrames[0].protocol, 1);
    EXPECT_EQ(sentFrames[0].payload, (Bytes{0x01, 0x00, 0x12, 0x34}));
    EXPECT_EQ(count(trace, delivered("command", {1, 2, 3, 4})), 1u);
    trace.clear();
    feed(toReader(1, hvframe::connection(0, 2, 0, 0x1235, 0, {1, 2, 3})));
    EXPECT_TRUE(takeSent().empty());
    EXPECT_TRUE(trace.empty());
}

// Packets too short for what their flags and type say: refused without an
// acknowledgement or a delivery. An unfragmented packet of type 0 is an
// acknowledgement of 4 bytes only with the acknowledgement flag; without
// it, it needs its 6-byte header like any message.
TEST_F(Connection, PacketsShorterThanTheirHeaderAreRefusedUnacknowledged) {
    struct Short {
        uint8_t flags, type;
        size_t length; // of the connection payload
    } refused[] = {
        {0x00, 0, 0}, {0x00, 0, 2}, {0x00, 0, 4}, {0x00, 0, 5}, {0x40, 0, 4},
        {0x40, 0, 5}, {0x01, 0, 3}, {0x41, 0, 3}, {0x00, 2, 6}, {0x00, 2, 9},
        {0x01, 2, 9}, {0x00, 4, 5}, {0x80, 1, 9}, {0xC0, 2, 9}, {0x81, 0, 9},
    };
    for (const Short &c : refused) {
        Bytes p(c.length, 0x55);
        const uint8_t head[] = {c.flags, c.type, 0x00, 0x00, 0x00, 0x02};
        for (size_t i = 0; i < c.length && i < sizeof head; ++i)
            p[i] = head[i];
        feed(toReader(1, p));
        EXPECT_TRUE(takeSent().empty()) << int(c.flags) << " " << int(c.type) << " " << c.length;
        EXPECT_TRUE(trace.empty()) << int(c.flags) << " " << int(c.type) << " " << c.length;
        trace.clear();
    }
    // The frame a host sent as a whole: 21 bytes, the payload 00 00 00 00.
    Bytes crash = {0x01, 0x48, 0x56, 0x31, 0x00, 0x0f, 0x0f, 0xff, 0xff, 0xff, 0x40,
                   0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x98, 0x87};
    feed(crash);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_TRUE(trace.empty());
    // Still answering; and type 0 with its whole header and no flag is
    // taken as a message of its own (acknowledged).
    feed(toReader(1, hvframe::connection(0, 2, 0, 0x21, 0, {1, 2, 3, 4})));
    EXPECT_EQ(takeSent().size(), 1u);
    feed(toReader(1, Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x22}));
    std::vector<hvframe::Frame> ack = takeSent();
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].payload, (Bytes{0x01, 0x00, 0x00, 0x22}));
}

struct Piece {
    uint8_t flags;
    uint32_t field;
    uint32_t from, to; // the data [from, to) of the message
};

TEST_F(Connection, FragmentsInAnyOrderAreDeliveredOnceAndRepeatsAreRefused) {
    Bytes msg = pattern(100000);
    auto send = [&](Piece p, uint16_t txn = 77) {
        Bytes d(msg.begin() + p.from, msg.begin() + p.to);
        feed(toReader(1, hvframe::connection(p.flags, 2, 0, txn, p.field, d)));
        return takeSent();
    };
    Piece first{0xC0, 100000, 0, 40000}, second{0x80, 40000, 40000, 80000},
        third{0x80, 80000, 80000, 100000};
    auto acked = [](const std::vector<hvframe::Frame> &f, uint32_t field) {
        return f.size() == 1 && f[0].payload.size() == 10 &&
               f[0].payload[0] == (0x01 | (field == 100000 ? 0xC0 : 0x80)) &&
               f[0].payload[9] == uint8_t(field) && f[0].payload[4] == 0 && f[0].payload[5] == 0;
    };
    EXPECT_TRUE(acked(send(first), 100000));
    EXPECT_TRUE(acked(send(third), 80000));
    EXPECT_TRUE(send(third).empty()); // a repeat: not acknowledged
    EXPECT_TRUE(trace.size() == 1u && trace[0] == "indicate protocol periodic");
    EXPECT_TRUE(acked(send(second), 40000));
    EXPECT_EQ(count(trace, delivered("command", msg)), 1u);
    EXPECT_EQ(count(trace, "indicate-halt protocol"), 1u);
    // After completion a late repeat finds no message: refused.
    EXPECT_TRUE(send(third).empty());
    EXPECT_EQ(count(trace, delivered("command", msg)), 1u);
}

TEST_F(Connection, FragmentsThatDoNotFitAreRefusedAndTheMessageStillCompletes) {
    Bytes msg = pattern(1000);
    auto frag = [&](uint8_t flags, uint16_t txn, uint32_t field, size_t from, size_t n) {
        Bytes d(n);
        for (size_t i = 0; i < n; ++i)
            d[i] = from + i < msg.size() ? msg[from + i] : 0xEE;
        feed(toReader(1, hvframe::connection(flags, 1, 0, txn, field, d)));
        return takeSent().size();
    };
    struct Refused {
        const char *name;
        uint8_t flags;
        uint16_t txn;
        uint32_t field;
        size_t from, n;
    } refused[] = {
        {"first fragment beyond 2,097,168 bytes", 0xC0, 9, 3000000, 0, 100},
        {"first fragment longer than its total", 0xC0, 9, 50, 0, 100},
        {"past the total", 0x80, 5, 900, 900, 200},
        {"offset past the total", 0x80, 5, 5000, 0, 10},
        {"overlapping", 0x80, 5, 250, 250, 100},
        {"overlapping the start", 0x80, 5, 150, 150, 100},
        {"another transaction", 0x80, 6, 600, 600, 100},
    };
    EXPECT_EQ(frag(0xC0, 5, 1000, 0, 200), 1u);
    EXPECT_EQ(frag(0x80, 5, 300, 300, 100), 1u);
    for (const Refused &r : refused) {
        EXPECT_EQ(frag(r.flags, r.txn, r.field, r.from, r.n), 0u) << r.name;
    }
    EXPECT_TRUE(trace.size() == 1u) << "no message delivered, nothing cancelled";
    EXPECT_TRUE(mainEvents().empty());
    // The holes filled: [200, 300) and [400, 1000).
    EXPECT_EQ(frag(0x80, 5, 200, 200, 100), 1u);
    EXPECT_EQ(frag(0x80, 5, 400, 400, 600), 1u);
    EXPECT_EQ(count(trace, delivered("data", msg)), 1u);
}

TEST_F(Connection, AnUnfragmentedMessageDuringAReassemblyIsDelivered) {
    Bytes msg = pattern(3000);
    feed(toReader(
        1, hvframe::connection(0xC0, 2, 0, 3, 3000, Bytes(msg.begin(), msg.begin() + 1000))));
    feed(toReader(1, hvframe::connection(0, 4, 0, 4, 0, {9, 9, 9, 9})));
    EXPECT_EQ(count(trace, delivered("message", {9, 9, 9, 9})), 1u);
    feed(toReader(1,
                  hvframe::connection(0x80, 2, 0, 3, 1000, Bytes(msg.begin() + 1000, msg.end()))));
    EXPECT_EQ(count(trace, delivered("command", msg)), 1u);
    EXPECT_EQ(takeSent().size(), 3u);
}

TEST_F(Connection, AReassemblyTimesOutOrIsCancelledByANewMessage) {
    Bytes d(100, 1);
    feed(toReader(1, hvframe::connection(0xC0, 2, 0, 3, 3000, d)));
    feed(toReader(1, hvframe::connection(0xC0, 2, 0, 4, 3000, d)));
    std::vector<Event> events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, uint32_t(event_protocol));
    EXPECT_EQ(events[0].wParam, uint32_t(protocol_connectionTxCancelled));
    protocol_setParam(protocolParam_connectionTimeout, 2);
    runMs(2100);
    events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].wParam, uint32_t(protocol_connectionTimeout));
    protocol_setParam(protocolParam_connectionTimeout, 60);
}

// The protocol mode takes raw, packet and legacy; the time-out 1 to 65,535
// s. A refused value leaves the setting as it was.
TEST_F(Connection, ProtocolModesAndTimeOutsTheLayersCannotKeepAreRefused) {
    struct Setting {
        int index;
        intptr_t value;
        int result;
        uintptr_t after;
    } cases[] = {
        {protocolParam_protocolMode, 1, 0, 1},
        {protocolParam_protocolMode, 2, 0, 2},
        {protocolParam_protocolMode, 9, ERR_INVAL, 2},
        {protocolParam_protocolMode, 257, ERR_INVAL, 2},
        {protocolParam_protocolMode, -1, ERR_INVAL, 2},
        {protocolParam_protocolMode, 0, 0, 0},
        {protocolParam_connectionTimeout, 0, ERR_INVAL, 60},
        {protocolParam_connectionTimeout, 65536, ERR_INVAL, 60},
        {protocolParam_connectionTimeout, 4294968, ERR_INVAL, 60},
        {protocolParam_connectionTimeout, -1, ERR_INVAL, 60},
        {protocolParam_connectionTimeout, 1, 0, 1},
        {protocolParam_connectionTimeout, 65535, 0, 65535},
    };
    for (const Setting &c : cases) {
        EXPECT_EQ(protocol_setParam(c.index, uintptr_t(c.value)), c.result)
            << c.index << " " << c.value;
        uintptr_t now = 12345;
        ASSERT_EQ(protocol_getParam(c.index, &now), 0);
        EXPECT_EQ(now, c.after) << c.index << " " << c.value;
    }
    EXPECT_EQ(protocol_getMode(), protocolMode_raw);
    // The longest time-out keeps a half-received message (no cancel).
    feed(toReader(1, hvframe::connection(0xC0, 2, 0, 3, 3000, Bytes(100, 1))));
    runMs(1500);
    EXPECT_TRUE(mainEvents().empty());
    ASSERT_EQ(protocol_setParam(protocolParam_connectionTimeout, 60), 0);
}

TEST_F(Connection, AMessageTooLargeForTheHeapIsRefusedWithoutARestart) {
    // Warm up: the pool holds a packet for the acknowledgements.
    feed(toReader(1, hvframe::connection(0, 2, 0, 1, 0, {1, 2, 3, 4})));
    ASSERT_EQ(takeSent().size(), 1u);
    // Fill the heap but for a 256 KB hole.
    std::vector<void *> blocks;
    while (void *b = mallocWrap(256 * 1024))
        blocks.push_back(b);
    ASSERT_FALSE(blocks.empty());
    freeWrap(blocks.back());
    blocks.pop_back();
    trace.clear();
    feed(toReader(1, hvframe::connection(0xC0, 2, 0, 2, 2000000, Bytes(100, 7))));
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(count(trace, "indicate error"), 1u);
    EXPECT_NE(sim_debugOutput().find("Requested packet is larger than available memory."),
              std::string::npos);
    for (const Event &e : mainEvents())
        EXPECT_NE(e.type, uint32_t(event_reboot));
    for (void *b : blocks)
        freeWrap(b);
    // The link goes on: the next message is answered.
    feed(toReader(1, hvframe::connection(0, 2, 0, 3, 0, {1, 2, 3, 4})));
    EXPECT_EQ(takeSent().size(), 1u);
}

// A message from the reader, with its payload type.
int sendMessage(const Bytes &data, uint8_t type = 1) {
    ConnectionProtocolInfo *m = protocol_allocConnectionProto(data.size());
    if (!m)
        return ERR_NOMEM;
    ConnectionPayloadBuffer *b = list_entry(m->payloadList.next, ConnectionPayloadBuffer, node);
    std::copy(data.begin(), data.end(), b->payload);
    m->protocol = type;
    m->payloadLength = data.size();
    m->pktInfo->dstAdr.value = 0x40000001;
    return protocol_sendConnectionPacket(m);
}

TEST_F(Connection, ALargeMessageLeavesInFragmentsOfTheHostsBufferSize) {
    ASSERT_EQ(protocol_open(protocolType_packet, link, sender), 0);
    Bytes msg = pattern(100000);
    // A buffer reply of 0 is ignored; above 65,514 counts as 65,514.
    for (uint32_t reply : {0u, 70000u}) {
        feed(toReader(0, hvframe::control(1, 2, reply)));
        EXPECT_EQ(protocol_getConnectionDestMaxBufLen(), 65514u);
        ASSERT_EQ(sendMessage(msg), 0);
        std::vector<hvframe::Frame> f = takeSent();
        ASSERT_EQ(f.size(), 2u);
        const Bytes &a = f[0].payload, &b = f[1].payload;
        EXPECT_EQ(a[0], 0xC0);
        EXPECT_EQ(b[0], 0x80);
        EXPECT_EQ(Bytes(a.begin() + 6, a.begin() + 10), (Bytes{0, 1, 0x86, 0xA0})); // 100,000
        EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 10), (Bytes{0, 0, 0xFF, 0xEA})); // 65,514
        EXPECT_EQ(a.size() - 10, 65514u);
        EXPECT_EQ(b.size() - 10, 34486u);
        EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 6), Bytes(b.begin() + 4, b.begin() + 6));
        Bytes joined(a.begin() + 10, a.end());
        joined.insert(joined.end(), b.begin() + 10, b.end());
        EXPECT_EQ(joined, msg);
    }
    // A smaller buffer reply makes smaller fragments.
    feed(toReader(0, hvframe::control(1, 2, 40000)));
    ASSERT_EQ(sendMessage(msg), 0);
    EXPECT_EQ(takeSent().size(), 3u);
}

TEST_F(Connection, ControlRepliesChangeNothingWhileTheLayerIsUnbound) {
    int32_t mtu = link->mtu;
    feed(toReader(0, hvframe::control(1, 0, 1024)));
    feed(toReader(0, hvframe::control(1, 2, 1000)));
    EXPECT_EQ(link->mtu, mtu);
    EXPECT_EQ(protocol_getConnectionDestMaxBufLen(), 65514u);
    ASSERT_EQ(protocol_open(protocolType_packet, link, sender), 0);
    EXPECT_EQ(protocol_open(protocolType_packet, link, sender), ERR_BUSY);
    feed(toReader(0, hvframe::control(1, 0, 1024)));
    EXPECT_EQ(link->mtu, 1024);
    EXPECT_TRUE(takeSent().empty());
}

// Control messages of the reader: requests as their type and subtype,
// errors with the subtype and value their error code chooses; each leaves
// once and its record and packet are taken back.
TEST_F(Connection, ControlRequestsAndErrorsLeaveOnceWithTheValuesTheirCodesChoose) {
    EXPECT_EQ(protocol_allocPacketProto(link, 4), nullptr); // the layer is unbound
    ASSERT_EQ(protocol_open(protocolType_packet, link, sender), 0);
    auto send = [&](uint8_t type, int32_t subType, uint32_t size) -> int {
        PacketProtocolInfo *r = protocol_allocPacketProto(link, size);
        EXPECT_NE(r, nullptr);
        if (!r)
            return ERR_NOMEM;
        EXPECT_EQ(r->msgType, 0);
        EXPECT_EQ(r->subType, 0);
        r->msgType = type;
        r->subType = subType;
        r->pktInfo->dstAdr.value = 0x40000001;
        return protocol_sendPacketPacket(link, r);
    };
    link->mtu = 1500;
    struct Control {
        uint8_t type;
        int32_t subType;
        Bytes payload;
    } sent_[] = {
        {0x00, packetProtocol_buffer, {0x00, 0x02}},
        {0x00, packetProtocol_mtu, {0x00, 0x00}},
        {0x80, ERR_PKT_MTU, {0x80, 0x00, 0x00, 0x00, 0x05, 0xDC}},
        {0x80, ERR_PKT_BUFFER, {0x80, 0x02, 0x00, 0x20, 0x00, 0x10}},
        {0x80, ERR_PKT_WINDOW, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Control &c : sent_) {
        ASSERT_EQ(send(c.type, c.subType, 4), 0) << c.subType;
        std::vector<hvframe::Frame> f = takeSent();
        ASSERT_EQ(f.size(), 1u) << c.subType;
        EXPECT_TRUE(f[0].crcOk);
        EXPECT_EQ(f[0].protocol, 0);
        EXPECT_EQ(f[0].dst, 0x40000001u);
        EXPECT_EQ(f[0].payload, c.payload) << c.subType;
    }
    // Replies, unknown types and error codes, and an error in a packet
    // too small for its value: nothing is sent.
    const Control refused[] = {
        {0x01, packetProtocol_mtu, {}},
        {0x40, 0, {}},
        {0x80, ERR_INVAL, {}},
        {0x80, packetProtocol_buffer, {}},
    };
    for (const Control &c : refused) {
        EXPECT_EQ(send(c.type, c.subType, 4), ERR_PKT_INVALID) << int(c.type) << " " << c.subType;
        EXPECT_TRUE(takeSent().empty());
    }
    EXPECT_EQ(send(0x80, ERR_PKT_BUFFER, 0), ERR_PKT_INVALID);
    // Never resent, and one record served them all.
    EXPECT_TRUE(packet_resendListEmpty(link));
    runMs(2000);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(protocol_packetFreeRecords(), 1u);
}

uint16_t transactionOf(const hvframe::Frame &f) {
    return uint16_t(f.payload[4] << 8 | f.payload[5]);
}

TEST_F(Connection, TransactionNumbersSkipZeroAndTheOldestAcknowledgementMakesRoom) {
    // Bring the counter to 0xFFFF.
    uint16_t last = 0;
    for (int i = 0; i < 70000 && last != 0xFFFF; ++i) {
        ASSERT_EQ(sendMessage({1, 2, 3, 4}), 0);
        last = transactionOf(takeSent().at(0));
        runMs(0);
    }
    ASSERT_EQ(last, 0xFFFF);
    // Every send beyond 100 waiting released the oldest one's packet: the
    // pool never grew past the list.
    EXPECT_LE(packet_poolBytes(), 102u * 512);
    ASSERT_EQ(sendMessage({1}), 0);
    EXPECT_EQ(transactionOf(takeSent().at(0)), 1);
    EXPECT_EQ(protocol_connectionPendingAcks(), 100u);
    // The host acknowledges the newest: one fewer waits.
    feed(toReader(1, hvframe::connection(0x01, 0, 1, 0, 0, {})));
    EXPECT_EQ(protocol_connectionPendingAcks(), 99u);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Connection, AnAcknowledgementAfterTheResendTimerNeverReleasesAReusedPacket) {
    ASSERT_EQ(sendMessage({1, 2, 3, 4}), 0);
    uint16_t txn = transactionOf(takeSent().at(0));
    runMs(1000); // retired by the resend timer (no resends)
    EXPECT_TRUE(packet_resendListEmpty(link));
    // The pool packet serves the next message, still waiting to be sent on.
    ASSERT_EQ(sendMessage({5, 6, 7, 8}), 0);
    takeSent();
    EXPECT_FALSE(packet_resendListEmpty(link));
    feed(toReader(1, hvframe::connection(0x01, 0, txn, 0, 0, {})));
    EXPECT_FALSE(packet_resendListEmpty(link));
    EXPECT_EQ(protocol_connectionPendingAcks(), 1u);
}

} // namespace
} // namespace hostlinktest
