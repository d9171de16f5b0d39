// Host packet framing: the CRC, frames found in any byte stream, raw text
// around them, frames split over calls or abandoned, resends, the pool's
// budget and its settings.
#include "hostlink_support.h"

#include "Norvane/crc/crc.h"
#include "kxerrors.h"

namespace hostlinktest {
namespace {

using Framing = Link;

TEST(Crc16, CheckValue) {
    const char text[] = "123456789";
    EXPECT_EQ(crc_crc16(0, reinterpret_cast<const uint8_t *>(text), 9), 0x31C3);
}

// An acknowledgement from the host: the layer takes it, answers nothing.
Bytes hostAck() {
    return hvframe::connection(0x01, 0, 7, 0, 0, {});
}

TEST_F(Framing, FramesAreFoundAndBytesAroundThemAreRawData) {
    struct Case {
        const char *name;
        Bytes stream;
        const char *raw; // what reaches the raw-data notification (null: some)
        size_t acks;     // frames the reader answered
    };
    Bytes cmd = hvframe::connection(0, 2, 0, 5, 0, {'a', 'b', 'c', 'd'});
    Bytes good = Link::toReader(1, cmd);
    Bytes empty = Link::toReader(1, {}); // length 11
    Bytes shortLength = {0x01, 'H', 'V', '1', 0x00, 0x0A, 'x', 'y'};
    Bytes badCrc = good;
    badCrc.back() ^= 1;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes &p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Case cases[] = {
        {"text", {'+', '+', 'R', 'D', '\r'}, "++RD\r", 0},
        {"frame of length 11", empty, "", 0},
        {"frame between text", cat({{'a', 'b'}, good, {'c'}}), "abc", 1},
        {"length 10 up to the next 0x01", cat({shortLength, good}), "\x01HV1\x01", 1},
        {"bad CRC", cat({badCrc, good}), nullptr, 1},
        {"other reader", Link::toReader(1, cmd, 0x01234567), "", 0},
        {"protocol above 2", Link::toReader(3, cmd), nullptr, 0},
    };
    for (const Case &c : cases) {
        rawData.clear();
        feed(c.stream);
        std::string raw;
        for (const std::string &r : rawData)
            raw += r;
        if (!c.raw) {
            // The broken frame's bytes up to a start byte inside it.
            EXPECT_FALSE(raw.empty()) << c.name;
        } else if (std::string(c.name) == "length 10 up to the next 0x01") {
            EXPECT_EQ(raw, std::string("\x01HV1\x00\x0Axy", 8)) << c.name;
        } else {
            EXPECT_EQ(raw, c.raw) << c.name;
        }
        EXPECT_EQ(takeSent().size(), c.acks) << c.name;
        EXPECT_EQ(link->parser.bufferIndex, 0u) << c.name;
    }
}

TEST_F(Framing, AFrameSplitOverTwoCallsIsPutTogetherUnlessTheLineWentQuiet) {
    Bytes f = Link::toReader(1, hvframe::connection(0, 2, 0, 9, 0, {1, 2, 3, 4}));
    Bytes a(f.begin(), f.begin() + 9), b(f.begin() + 9, f.end());
    feed(a);
    runMs(700);
    feed(b);
    EXPECT_EQ(takeSent().size(), 1u);
    EXPECT_TRUE(rawData.empty());
    feed(a);
    runMs(800); // PKOPRT 750 ms: the half frame is dropped
    EXPECT_EQ(link->parser.bufferIndex, 0u);
    feed(b);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_FALSE(rawData.empty());
}

TEST_F(Framing, PacketsAreResentAsTheRetryCountSaysThenRetired) {
    for (int retries : {0, 2}) {
        packet_setParam(packetParam_retryCount, uintptr_t(retries));
        PacketInfo *p = packet_allocPacketInfo(link, 4);
        ASSERT_NE(p, nullptr);
        p->sender = sender;
        p->protocolType = 1;
        p->payloadLength = 4;
        p->dstAdr.value = 0x40000001;
        EXPECT_EQ(packet_send(link, p), 0);
        EXPECT_FALSE(packet_resendListEmpty(link));
        runMs(3000);
        EXPECT_EQ(takeSent().size(), size_t(retries + 1)) << retries;
        EXPECT_TRUE(packet_resendListEmpty(link));
    }
    packet_setParam(packetParam_retryCount, 0);
}

TEST_F(Framing, ThePoolStaysWithinItsBudgetAfterEveryRefusal) {
    // Sent packets of 60 KB waiting for their resend time fill the pool.
    std::vector<PacketInfo *> held;
    int refusals = 0;
    for (int i = 0; i < 60; ++i) {
        PacketInfo *p = packet_allocPacketInfo(link, 60000);
        if (!p) {
            ++refusals;
            continue;
        }
        held.push_back(p);
    }
    EXPECT_GE(refusals, 20);
    EXPECT_LE(packet_poolBytes(), uint32_t(packet_maxAllocSize));
    // Free room is used again; a request beyond the budget is still refused.
    held.back()->complete(link, held.back());
    EXPECT_NE(packet_allocPacketInfo(link, 60000), nullptr);
    EXPECT_EQ(packet_allocPacketInfo(link, 60000), nullptr);
    EXPECT_LE(packet_poolBytes(), uint32_t(packet_maxAllocSize));
}

TEST_F(Framing, SettingsKeepTheirValues) {
    uintptr_t v = 0;
    EXPECT_EQ(packet_getParam(packetParam_rxTimeout, &v), 0);
    EXPECT_EQ(v, 750u);
    EXPECT_EQ(packet_getParam(packetParam_legacyPacketMode, &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(packet_setParam(packetParam_legacyPacketMode, 1), 0);
    EXPECT_EQ(packet_getParam(packetParam_legacyPacketMode, &v), 0);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(packet_getParam(packetParam_legacyExpectResponse, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(packet_setParam(packetParam_legacyExpectResponse, 1), ERR_NOTSUPP);
    EXPECT_EQ(packet_getParam(9, &v), ERR_NOTSUPP);
    (void)hostAck;
}

} // namespace
} // namespace hostlinktest
