// The legacy protocol mode: command frames translated through the fixed
// table and answered wrapped, bare or inside envelopes; HVv1 frames beside
// them; the packet-number check; reads longer than one envelope.
#include "hostlink_support.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Decoder/decoderParams.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/crc/crc.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "common/init/initCommon.h"
#include "kxerrors.h"

namespace hostlinktest {
namespace {

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// 01 'X' 1E 'a' 'p' '/', the type character, the text, 04.
Bytes wrapped(char type, const std::string &body) {
    Bytes b = {0x01, 'X', 0x1E, 'a', 'p', '/', uint8_t(type)};
    b.insert(b.end(), body.begin(), body.end());
    if (type == 'i')
        b.push_back(0x00);
    b.push_back(0x04);
    return b;
}

// The bitwise CRC-16 with polynomial 0x1021 from 0, most significant bit
// first: the framing's checksum worked out without its table.
uint16_t crcByBits(const uint8_t *p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = uint16_t(crc ^ (p[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A legacy command frame built here from the frame's layout.
Bytes command(uint8_t type, const Bytes &body, bool maskCrc = true) {
    Bytes f = {0xEE, 0xEE, 0xEE, type, uint8_t(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0x00); // reserved
    uint16_t crc = crcByBits(f.data() + 3, f.size() - 3);
    if (maskCrc)
        crc &= 0x7F7F;
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

struct Envelope {
    uint32_t readerId;
    uint8_t number;
    uint32_t time;
    Bytes inner;
    bool crcOk;
};

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One envelope as sent in one write: header, answer and CRC.
Envelope envelope(const Bytes &b) {
    Envelope e{};
    EXPECT_GE(b.size(), 17u);
    if (b.size() < 17)
        return e;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x01, 'X', 'R', '1'}));
    e.readerId = be32(&b[4]);
    e.number = b[8];
    e.time = be32(&b[9]);
    size_t m = size_t(b[13]) << 8 | b[14];
    EXPECT_EQ(b.size(), m + 17);
    e.inner.assign(b.begin() + 15, b.end() - 2);
    e.crcOk = crcByBits(b.data(), b.size() - 2) == (uint16_t(b[b.size() - 2]) << 8 | b.back());
    return e;
}

class Legacy : public Link {
  protected:
    void SetUp() override {
        configMgr_testReset(); // frees its texts before the heap starts again
        Link::SetUp();
        cmd_testReset();
        simtest::openSettingsStore();
        readerEmitter_init();
        configMgr_init();
        indicate_init();
        feedback_init();
        feedback_open();
        decodeMgr_testReset();
        decodeMgr_init();
        decoder_open();
        configMgr_open(configMgr_normal);
        ASSERT_EQ(protocol_open(protocolType_KX6x, link, sender), 0);
        pmHost = link; // reads and messages leave on the host link
        ASSERT_EQ(protocol_setParam(protocolParam_protocolMode, protocolMode_legacy), 0);
        sent.clear();
        rawData.clear();
        sim_clearDebugOutput();
    }
    void TearDown() override {
        pmHost = nullptr;
        Link::TearDown();
        configMgr_testReset();
        decodeMgr_testReset();
    }
    // What the reader wrote for one command frame (each write one answer).
    std::vector<Bytes> ask(uint8_t type, const std::string &body) {
        sent.clear();
        feed(command(type, text(body)));
        std::vector<Bytes> out = sent;
        sent.clear();
        return out;
    }
    static intptr_t decoderValue(int index) {
        intptr_t v = -1;
        EXPECT_EQ(decoder_getParam(index, &v), 0);
        return v;
    }
};

TEST_F(Legacy, CommandsAreTranslatedThroughTheTableAndAnsweredWrapped) {
    const char *ident = nullptr;
    uintptr_t p = 0;
    ASSERT_EQ(readerInfo_getParam(readerInfoParam_legacyIStr, &p), 0);
    ident = reinterpret_cast<const char *>(p);
    struct Case {
        uint8_t type;
        const char *body;
        Bytes answer; // empty: nothing is answered
    } cases[] = {
        {'P', "P1", {0x01, 'X', 0x1E, 'a', 'p', '/', 'd', 0x04}},
        {'P', "(C4)F0", wrapped('d', "")},
        {'P', "(C4)F1", {}},
        {'P', "E#500", wrapped('d', "")},
        {'G', "(08)", wrapped('d', "00000001")},
        {'G', "08", {}},   // register '0'
        {'G', "(#8)", {}}, // the register is hexadecimal only
        {'G', "(8)", wrapped('d', "00000001")},
        {'G', "B", wrapped('d', "00000000")},
        {'I', "", wrapped('i', ident)},
        {'#', "", wrapped('d', "")},
        {'Y', "\x05", {}},  // checked, never answered
        {'Z', "P1", {}},    // no such type
        {'P', "(C4F0", {}}, // no ')'
        {'P', "", {}},      // register 0, value 0
        {'P', "Q1", {}},    // no such register
        {'P', "P2", {}},    // no such value
    };
    for (const Case &c : cases) {
        std::vector<Bytes> out = ask(c.type, c.body);
        if (c.answer.empty()) {
            EXPECT_TRUE(out.empty()) << c.type << " " << c.body;
        } else {
            ASSERT_EQ(out.size(), 1u) << c.type << " " << c.body;
            EXPECT_EQ(out[0], c.answer) << c.type << " " << c.body;
        }
    }
    EXPECT_TRUE(rawData.empty());
    // '#' played the good-read feedback.
    bool played = false;
    for (const std::string &line : trace)
        played |= line.find("goodRead") != std::string::npos;
    EXPECT_TRUE(played);
}

TEST_F(Legacy, SettingsChangeAsTheRowSays) {
    struct Case {
        const char *body;
        int index;
        intptr_t before, after;
    } cases[] = {
        {"P1", decoderParam_AZTCenable, 0, 1},
        {"P0", decoderParam_AZTCenable, 1, 0},
        {")0", decoderParam_P417enable, 1, 0},
        {")1", decoderParam_P417enable, 0, 1},
        {"+0", decoderParam_QRCOenable, 1, 0},
        {"+1", decoderParam_QRCOenable, 0, 1},
        {"L0", decoderParam_GS1Denable, 1, 0},
        {"L1", decoderParam_GS1Denable, 0, 1},
        {"E#500", decoderParam_attemptTime, 300, 500},
        {"E1F4", decoderParam_attemptTime, 300, 500},
        {"E#1200x", decoderParam_attemptTime, 300, 1200},
        {"E4b0", decoderParam_attemptTime, 300, 1200},
    };
    for (const Case &c : cases) {
        // (a new attempt time finds no reading to restart: ERR_INVAL, kept)
        decoder_setParam(c.index, c.before);
        ASSERT_EQ(decoderValue(c.index), c.before) << c.body;
        EXPECT_EQ(ask('P', c.body).size(), 1u) << c.body;
        EXPECT_EQ(decoderValue(c.index), c.after) << c.body;
    }
    // The envelope switch, read back in the legacy way.
    EXPECT_EQ(ask('P', "(08)2").size(), 1u);
    EXPECT_TRUE(packet_getLegacyPacketMode());
    EXPECT_EQ(envelope(ask('G', "(08)").at(0)).inner, wrapped('d', "00000002"));
    // Switched off before its answer leaves: that answer goes unwrapped.
    EXPECT_EQ(ask('P', "(08)1").at(0), wrapped('d', ""));
    EXPECT_FALSE(packet_getLegacyPacketMode());
}

TEST_F(Legacy, EnvelopesCountOnAndCarryTheReaderAndTheirCrc) {
    ASSERT_EQ(ask('P', "(08)2").size(), 1u);
    uint32_t before = rtc_now_ms();
    std::vector<Bytes> a = ask('G', "(08)");
    runMs(40);
    std::vector<Bytes> b = ask('P', "P1");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    Envelope ea = envelope(a[0]), eb = envelope(b[0]);
    EXPECT_TRUE(ea.crcOk);
    EXPECT_TRUE(eb.crcOk);
    EXPECT_EQ(uint8_t(ea.number + 1), eb.number);
    EXPECT_EQ(ea.number, 1); // the answer that switched the envelope on was 0
    EXPECT_EQ(ea.readerId, readerInfo_getID());
    EXPECT_EQ(ea.inner, wrapped('d', "00000002"));
    EXPECT_EQ(eb.inner, wrapped('d', ""));
    EXPECT_GE(ea.time, before);
    EXPECT_GE(eb.time, ea.time + 40);
    // One changed byte anywhere is seen by the CRC.
    Bytes broken = b[0];
    broken[9] ^= 0x01;
    EXPECT_FALSE(envelope(broken).crcOk);
}

// Decoded data and messages go bare; with the envelope on, inside
// envelopes of at most 239 bytes each, numbered on.
TEST_F(Legacy, ReadsGoBareOrInConsecutiveEnvelopes) {
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t('A' + i % 26);
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
    } cases[] = {{1, {1}}, {239, {239}}, {240, {239, 1}}, {600, {239, 239, 122}}};
    ASSERT_EQ(protocolConn_sendData(data.data(), 600), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], data);
    sent.clear();
    packet_setLegacyPacketMode(true);
    uint8_t next = 0;
    for (const Case &c : cases) {
        ASSERT_EQ(protocolConn_sendData(data.data(), uint32_t(c.length)), 0) << c.length;
        ASSERT_EQ(sent.size(), c.pieces.size()) << c.length;
        Bytes joined;
        for (size_t k = 0; k < sent.size(); ++k) {
            Envelope e = envelope(sent[k]);
            EXPECT_TRUE(e.crcOk);
            EXPECT_EQ(e.number, next++) << c.length << " " << k;
            EXPECT_EQ(e.inner.size(), c.pieces[k]) << c.length << " " << k;
            joined.insert(joined.end(), e.inner.begin(), e.inner.end());
        }
        EXPECT_EQ(joined, Bytes(data.begin(), data.begin() + long(c.length))) << c.length;
        sent.clear();
    }
}

// 'Y' confirms the number of the last envelope the reader sent; another
// number is told on the console, and nothing is answered either way.
TEST_F(Legacy, TheYCommandChecksTheLastEnvelopeNumber) {
    ASSERT_EQ(ask('P', "(08)2").size(), 1u); // envelope 0
    ASSERT_EQ(ask('G', "B").size(), 1u);     // envelope 1
    EXPECT_TRUE(ask('Y', std::string(1, '\x01')).empty());
    EXPECT_EQ(sim_debugOutput().find("Wrong Y Pkt"), std::string::npos) << sim_debugOutput();
    EXPECT_TRUE(ask('Y', std::string(1, '\x00')).empty());
    EXPECT_NE(sim_debugOutput().find("Wrong Y Pkt, Expctd: 1 Rcvd: 0\r\n"), std::string::npos)
        << sim_debugOutput();
    // A read moves the number on.
    sim_clearDebugOutput();
    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(protocolConn_sendData(abc, 3), 0);
    sent.clear();
    EXPECT_TRUE(ask('Y', std::string(1, '\x02')).empty());
    EXPECT_TRUE(ask('Y', std::string(1, '\x01')).empty());
    EXPECT_NE(sim_debugOutput().find("Wrong Y Pkt, Expctd: 2 Rcvd: 1\r\n"), std::string::npos);
    EXPECT_EQ(sim_debugOutput().find("Rcvd: 2"), std::string::npos);
    // With the envelope off nothing is checked.
    packet_setLegacyPacketMode(false);
    sim_clearDebugOutput();
    EXPECT_TRUE(ask('Y', std::string(1, '\x07')).empty());
    EXPECT_EQ(sim_debugOutput().find("Wrong Y Pkt"), std::string::npos);
}

// An HVv1 frame beside the legacy frames keeps its whole CRC: taken (and
// dropped, having no legacy type) with it, refused as raw bytes with the
// CRC masked as the legacy frames carry it. A legacy frame's CRC is masked.
TEST_F(Legacy, OnlyLegacyFramesCarryAMaskedCrc) {
    // A payload whose CRC has bit 7 or bit 15 set.
    Bytes hv;
    for (uint8_t k = 0; k < 50; ++k) {
        hv = Link::toReader(1, hvframe::connection(0, 2, 0, k, 0, text("RDFWGMJ")));
        uint16_t crc = uint16_t(hv[hv.size() - 2] << 8 | hv.back());
        if (crc & 0x8080)
            break;
    }
    uint16_t crc = uint16_t(hv[hv.size() - 2] << 8 | hv.back());
    ASSERT_NE(crc & 0x8080, 0);
    Bytes hvMasked = hv;
    hvMasked[hv.size() - 2] &= 0x7F;
    hvMasked.back() &= 0x7F;

    Bytes ee;
    std::string body;
    for (char c = 'A'; c <= 'Z'; ++c) {
        body = std::string("(08)") + c;
        ee = command('G', text(body), false);
        uint16_t eeCrc = uint16_t(ee[ee.size() - 2] << 8 | ee.back());
        if (eeCrc & 0x8080)
            break;
    }
    ASSERT_NE((ee[ee.size() - 2] << 8 | ee.back()) & 0x8080, 0);

    struct Case {
        const char *name;
        Bytes stream;
        bool raw; // its bytes become raw data
        size_t answers;
    } cases[] = {
        {"HVv1, whole CRC", hv, false, 0},
        {"HVv1, masked CRC", hvMasked, true, 0},
        {"legacy, masked CRC", command('G', text(body)), false, 1},
        {"legacy, whole CRC", ee, true, 0},
    };
    for (const Case &c : cases) {
        rawData.clear();
        sent.clear();
        sim_clearDebugOutput();
        feed(c.stream);
        EXPECT_EQ(!rawData.empty(), c.raw) << c.name;
        EXPECT_EQ(sent.size(), c.answers) << c.name;
        EXPECT_EQ(sim_debugOutput().find("CRC didn't match") != std::string::npos, c.raw) << c.name;
        EXPECT_EQ(link->parser.bufferIndex, 0u) << c.name;
    }
}

// Frames among other bytes, split over calls, and the parser ready after
// every kind of broken frame; the pool gets every packet back.
TEST_F(Legacy, BrokenFramesAreRawDataAndTheNextFrameIsAnswered) {
    Bytes good = command('G', text("(08)"));
    Bytes cut(good.begin(), good.begin() + 6);
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    Bytes twoEE = {0xEE, 0xEE, 'x'};
    for (const Bytes &broken : {cut, badCrc, twoEE}) {
        rawData.clear();
        sent.clear();
        feed(broken);
        runMs(800); // a half frame is given up after PKOPRT
        EXPECT_EQ(link->parser.bufferIndex, 0u);
        feed(good);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], wrapped('d', "00000001"));
    }
    // One frame in three calls.
    sent.clear();
    feed(Bytes(good.begin(), good.begin() + 2));
    feed(Bytes(good.begin() + 2, good.begin() + 7));
    feed(Bytes(good.begin() + 7, good.end()));
    ASSERT_EQ(sent.size(), 1u);
    // Text around frames is raw data.
    rawData.clear();
    Bytes mixed = text("ab");
    mixed.insert(mixed.end(), good.begin(), good.end());
    mixed.push_back('c');
    sent.clear();
    feed(mixed);
    EXPECT_EQ(sent.size(), 1u);
    std::string raw;
    for (const std::string &r : rawData)
        raw += r;
    EXPECT_EQ(raw, "abc");
    EXPECT_TRUE(list_empty(&link->inUsePkts));
}

// The host's reader of the reader's stream (kxhost's): answers and
// envelopes taken apart whole even when they come in pieces, a changed
// byte seen by the envelope's CRC, bare bytes left as raw.
TEST(LegacyHostSide, AnswersAndEnvelopesAreTakenApartAndChecked) {
    Bytes env = {0x01, 'X', 'R', '1', 0x01, 0x33, 0x22, 0x11, 7, 0, 0, 0x01, 0x02, 0, 8};
    Bytes inner = wrapped('d', "");
    env.insert(env.end(), inner.begin(), inner.end());
    uint16_t crc = crcByBits(env.data(), env.size());
    env.push_back(uint8_t(crc >> 8));
    env.push_back(uint8_t(crc));
    Bytes bad = env;
    bad[8] = 9;
    Bytes stream = text("ABC");
    for (const Bytes &part : {wrapped('i', "KX\t1"), env, bad, text("123")})
        stream.insert(stream.end(), part.begin(), part.end());
    for (size_t piece : {stream.size(), size_t(1), size_t(5)}) {
        hvframe::Reader r;
        std::vector<std::string> lines;
        for (size_t at = 0; at < stream.size(); at += piece) {
            size_t n = std::min(piece, stream.size() - at);
            r.feed(stream.data() + at, n);
            for (const hvframe::Item &it : r.take())
                lines.push_back(hvframe::describe(it));
        }
        std::string raw;
        std::vector<std::string> answers;
        for (const std::string &l : lines) {
            if (l.rfind("raw \"", 0) == 0)
                raw += l.substr(5, l.size() - 6);
            else
                answers.push_back(l);
        }
        EXPECT_EQ(raw, "ABC123") << piece;
        EXPECT_EQ(answers, (std::vector<std::string>{
                               "legacy i text \"KX\\x091\"",
                               "xr1 id 0x01332211 num 7 time 258 crc ok legacy d text \"\"",
                               "xr1 id 0x01332211 num 9 time 258 crc BAD legacy d text \"\""}))
            << piece;
    }
}

} // namespace
} // namespace hostlinktest
