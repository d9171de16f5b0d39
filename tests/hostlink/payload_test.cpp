// Data, command and message payloads: their IDs and destinations in packet
// mode, the plain forms in raw mode, command messages offered to the
// configure notification and answered to their sender, the collecting
// emitters, and file uploads in both modes.
#include "hostlink_support.h"

#include <cstring>
#include <string>

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/log/log.h"
#include "common/main_pending.h"
#include "kxerrors.h"
#include "support/flash_volume.h"

namespace hostlinktest {
namespace {

// A host driver that records what is written and sent, with the virtual
// time of each write; it can refuse writes.
struct Recorder {
    std::vector<std::string> writes;
    std::vector<uint64_t> writeTimes;
    std::string data;
    int refuse = 0; // answer of every write when not 0
    int attempts = 0;
};
Recorder rec;

int recWrite(CommDriver *, const void *buf, size_t len) {
    ++rec.attempts;
    if (rec.refuse)
        return rec.refuse;
    rec.writes.emplace_back(static_cast<const char *>(buf), len);
    rec.writeTimes.push_back(sim_now());
    return 0;
}
int recSendData(CommDriver *, const void *buf, size_t len) {
    rec.data.append(static_cast<const char *>(buf), len);
    return 0;
}
const commOps recOps = {nullptr, nullptr, nullptr, nullptr, recWrite, recSendData,
                        nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr};
CommDriver recDriver = {"rec", 0, &recOps, true, true, {nullptr, nullptr}, nullptr};

// A configure taker standing in for the main task: it emits a response for
// the command and answers a command message with one command message.
std::vector<std::string> configured;
std::vector<uintptr_t> configuredIds;
int32_t answerCommand(NotificationParams p) {
    std::string text(reinterpret_cast<const char *>(p.param1), size_t(p.param2));
    configured.push_back(text);
    configuredIds.push_back(p.param5);
    auto emit = reinterpret_cast<Emitter>(p.param4);
    std::string reply = "<" + text + "/>";
    emit(reply.data(), int(reply.size()));
    if (p.param7 == cmd_protocolType)
        protocol_sendCommandBuffer(uint32_t(p.param5) & 0x7FFFu, uint32_t(p.param6));
    p.handled = true;
    notify_handlingComplete(notify_configure, p, nullptr);
    return 0;
}

// The file the uploads send, in the flash file system.
void putScan(const Bytes &bytes) {
    flashvolume::write("scan.txt", std::string(bytes.begin(), bytes.end()));
}

class Payload : public Link {
  protected:
    void SetUp() override {
        Link::SetUp();
        rec = Recorder{};
        configured.clear();
        configuredIds.clear();
        notifier.notify[notify_configure] = answerCommand;
        commHost = commData = &recDriver;
        flashvolume::mountFresh();
        configResponse_clearSinkFull();
    }
    void TearDown() override {
        commHost = commData = nullptr;
        main_setParam(0, commMode_uart);
        Link::TearDown();
    }
    static void packetMode() { ASSERT_EQ(protocol_setParam(protocolParam_protocolMode, 1), 0); }
    // The connection payloads sent: (type, data after the header).
    std::vector<std::pair<int, Bytes>> payloads(std::vector<uint32_t> *dst = nullptr) {
        std::vector<std::pair<int, Bytes>> out;
        for (const hvframe::Frame &f : takeSent()) {
            EXPECT_EQ(f.protocol, 1);
            if (f.payload.size() < 6 || f.payload[1] == 0)
                continue;
            out.emplace_back(f.payload[1], Bytes(f.payload.begin() + 6, f.payload.end()));
            if (dst)
                dst->push_back(f.dst);
        }
        return out;
    }
    static Bytes withId(uint16_t id, const std::string &text) {
        Bytes b{uint8_t(id >> 8), uint8_t(id)};
        b.insert(b.end(), text.begin(), text.end());
        return b;
    }
};

TEST_F(Payload, DataGoesToEveryHostWithCountingRequestIdsAndPlainInRawMode) {
    packetMode();
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(protocolConn_sendData(abc, 3), 0);
    EXPECT_EQ(protocolConn_sendData(abc, 2), 0);
    EXPECT_EQ(protocolConn_sendData(abc, 0), ERR_NODATA);
    std::vector<uint32_t> dst;
    auto sentPayloads = payloads(&dst);
    ASSERT_EQ(sentPayloads.size(), 2u);
    EXPECT_EQ(sentPayloads[0], std::make_pair(1, withId(0x8001, "abc")));
    EXPECT_EQ(sentPayloads[1], std::make_pair(1, withId(0x8002, "ab")));
    EXPECT_EQ(dst, (std::vector<uint32_t>{broadcastHost, broadcastHost}));

    // Raw mode: the bytes as they are, to the data driver.
    ASSERT_EQ(protocol_setParam(protocolParam_protocolMode, 0), 0);
    EXPECT_EQ(protocolConn_sendData(abc, 3), 0);
    EXPECT_EQ(rec.data, "abc");
    EXPECT_TRUE(takeSent().empty());
    commData = nullptr;
    EXPECT_EQ(protocolConn_sendData(abc, 3), ERR_NODEV);
}

TEST_F(Payload, ACommandMessageIsAnsweredToItsSenderAndRepliesAreIgnored) {
    packetMode();
    feed(toReader(1, hvframe::connection(0, 2, 0, 7, 0, withId(0x8005, "VZOPGPR")), 0x0FFFFFFF));
    EXPECT_EQ(configured, (std::vector<std::string>{"VZOPGPR"}));
    EXPECT_EQ(configuredIds, (std::vector<uintptr_t>{0x8005}));
    EXPECT_EQ(protocol_testHostAddress(), 0x40000001u);
    std::vector<uint32_t> dst;
    auto answers = payloads(&dst);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(2, withId(0x0005, "<VZOPGPR/>")));
    EXPECT_EQ(dst, (std::vector<uint32_t>{0x40000001u}));

    // A reply (bit 15 clear) is not a command.
    feed(toReader(1, hvframe::connection(0, 2, 0, 8, 0, withId(0x0005, "VZOPGPR"))));
    EXPECT_EQ(configured.size(), 1u);
    EXPECT_TRUE(payloads().empty());
}

// A command longer than its answer could be (8,192 characters) is neither
// copied for the notifiers nor run: its sender gets the error answer.
TEST_F(Payload, ACommandLongerThanItsAnswerCouldBeIsAnsweredWithSizeUnrun) {
    packetMode();
    const uint32_t ok = protocol_maxCommandLength;
    ASSERT_EQ(ok, 8192u);
    for (uint32_t length : {ok, ok + 1, 9007u}) {
        configured.clear();
        std::string text = "RDFWGMJ" + std::string(length - 7, 'x');
        Bytes msg = withId(0x8011, text);
        // Sent in fragments as a host would.
        for (const Bytes &piece : hvframe::fragments(2, uint16_t(length), msg, 4000))
            feed(toReader(1, piece));
        auto answers = payloads();
        if (length == ok) {
            EXPECT_EQ(configured, std::vector<std::string>{text});
        } else {
            EXPECT_TRUE(configured.empty()) << length;
            ASSERT_EQ(answers.size(), 1u) << length;
            EXPECT_EQ(
                answers[0],
                std::make_pair(2, withId(0x0011, "<Response Val=\"-2\" Description=\"SIZE\" />")))
                << length;
        }
    }
}

TEST_F(Payload, CommandMessagesShorterThanTheirIdAreIgnored) {
    for (size_t size : {0u, 1u}) {
        uint8_t bytes[1] = {0x80};
        ConnectionPayloadBuffer b{};
        b.payload = bytes;
        b.size = size;
        ConnectionProtocolInfo m{};
        list_init(&m.payloadList);
        list_init(&b.node);
        list_addTail(&b.node, &m.payloadList);
        m.protocol = connection_payloadTypeCommand;
        m.payloadLength = size;
        EXPECT_EQ(protocol_handleCommand(&m), 0) << size;
    }
    EXPECT_TRUE(configured.empty());
}

TEST_F(Payload, TheCommandBufferTakesTheGivenIdOrTheCounterAndSendsNothingWhenEmpty) {
    packetMode();
    // Empty: nothing is sent (the counter still advances, to 1).
    EXPECT_EQ(protocol_sendCommandBuffer(0x0009, 0x40000001), 0);
    EXPECT_TRUE(payloads().empty());
    struct Case {
        uint32_t given;
        uint16_t id;
    } cases[] = {
        {0x0009, 0x0009}, {0, 0x0003}, {0xFFFF, 0x0004}, {0x8123, 0x0123}, {0x10005, 0x0006}};
    for (const Case &c : cases) {
        protocol_commandEmitter("ok", 2);
        EXPECT_EQ(protocol_sendCommandBuffer(c.given, 0x40000001), 0);
        auto answers = payloads();
        ASSERT_EQ(answers.size(), 1u) << c.given;
        EXPECT_EQ(answers[0], std::make_pair(2, withId(c.id, "ok"))) << c.given;
    }
}

TEST_F(Payload, TheEmitterKeepsWholeTextsAndEmptiesForEachRawCommand) {
    // A raw command with its reply ID; a later one without keeps it.
    protocol_handleRawCommand("[42]RDFWGMJ", 11);
    ASSERT_EQ(configured, (std::vector<std::string>{"RDFWGMJ"}));
    protocol_prependPacketID(42);
    protocol_writeToComm(ERR_INVAL, "RDFWGMJ", 7);
    protocol_handleRawCommand("RDFWGMN", 7);
    EXPECT_EQ(configuredIds, (std::vector<uintptr_t>{42, 42}));
    protocol_prependPacketID(42);
    protocol_writeToComm(0, "RDFWGMN", 7);
    std::string out;
    for (const std::string &w : rec.writes)
        out += w;
    EXPECT_EQ(out, "[42]Cmd err (-6) - RDFWGMJ\r\n<RDFWGMJ/>[42]<RDFWGMN/>");

    // Texts are kept whole while 256 bytes stay free for the end of the
    // answer. The first text beyond that is dropped with one console line
    // and marks the answer full (the command stops at its next item);
    // what comes after it fills only the room kept, whole or not at all.
    rec.writes.clear();
    sim_clearDebugOutput();
    protocol_handleRawCommand("X", 1); // taker emits "<X/>"
    std::string big(command_circBuffSize - 4 - 256, 'b');
    protocol_commandEmitter(big.data(), int(big.size()));
    EXPECT_FALSE(configResponse_sinkFull());
    protocol_commandEmitter("c", 1);
    EXPECT_TRUE(configResponse_sinkFull());
    std::string end(250, 'e');
    protocol_commandEmitter(end.data(), int(end.size()));
    protocol_commandEmitter("ffffff", 6);
    protocol_commandEmitter("g", 1);
    protocol_commandEmitter("hhhhhh", 6);
    protocol_writeToComm(0, "X", 1);
    out.clear();
    for (const std::string &w : rec.writes)
        out += w;
    EXPECT_EQ(out, "<X/>" + big + end + "ffffff");
    EXPECT_EQ(out.size(), size_t(command_circBuffSize));
    std::string console = sim_debugOutput();
    size_t line = console.find("Command Emitter buffer too small!");
    EXPECT_NE(line, std::string::npos);
    EXPECT_EQ(console.find("Command Emitter buffer too small!", line + 1), std::string::npos);
    // The next command starts with all of the room again.
    configResponse_clearSinkFull();
    rec.writes.clear();
    protocol_handleRawCommand("Y", 1);
    protocol_commandEmitter(big.data(), int(big.size()));
    protocol_writeToComm(0, "Y", 1);
    EXPECT_FALSE(configResponse_sinkFull());
    out.clear();
    for (const std::string &w : rec.writes)
        out += w;
    EXPECT_EQ(out, "<Y/>" + big);
}

TEST_F(Payload, MessagesByModeAndTheMessageBufferByCommMode) {
    packetMode();
    EXPECT_EQ(protocol_sendMessage("hi", 2), 0);
    auto sentPayloads = payloads();
    ASSERT_EQ(sentPayloads.size(), 1u);
    EXPECT_EQ(sentPayloads[0].first, 4);
    uint16_t id = uint16_t(sentPayloads[0].second[0] << 8 | sentPayloads[0].second[1]);
    EXPECT_EQ(id, 1u); // a message, bit 15 clear
    // The buffer: HID vendor as a message with bit 15 set; the serial port
    // as plain data after "Unknown protocol".
    Emitter emit = protocol_getMessageEmitter();
    emit("one ", 4);
    emit("two", 3);
    ASSERT_EQ(main_setParam(0, commMode_usbHidVendor), 0);
    EXPECT_EQ(protocol_sendMessageBuffer(), 0);
    sentPayloads = payloads();
    ASSERT_EQ(sentPayloads.size(), 1u);
    EXPECT_EQ(sentPayloads[0], std::make_pair(4, withId(0x8002, "one two")));
    EXPECT_EQ(protocol_sendMessageBuffer(), 0); // emptied: nothing more
    EXPECT_TRUE(payloads().empty());
    emit("three", 5);
    ASSERT_EQ(main_setParam(0, commMode_uart), 0);
    sim_clearDebugOutput();
    EXPECT_EQ(protocol_sendMessageBuffer(), 0);
    EXPECT_EQ(rec.data, "three");
    EXPECT_NE(sim_debugOutput().find("Unknown protocol"), std::string::npos);
    // Text that does not fit is dropped whole, with a log message.
    std::string big(command_circBuffSize, 'm');
    emit(big.data(), int(big.size()));
    emit("!", 1);
    uint32_t used = 0;
    const uint8_t *log = log_messageLog(&used);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(log), used).find("Buffer too small!"),
              std::string::npos);
    rec.data.clear();
    EXPECT_EQ(protocol_sendMessageBuffer(), 0);
    EXPECT_EQ(rec.data, big);
    // Raw mode: the text to the data driver as it is.
    ASSERT_EQ(protocol_setParam(protocolParam_protocolMode, 0), 0);
    EXPECT_EQ(protocol_sendMessage("raw", 3), 0);
    ASSERT_FALSE(rec.writes.empty());
    EXPECT_EQ(rec.writes.back(), "raw");
}

TEST_F(Payload, AFileGoesInPiecesOf512OverTheSerialPortOrAsTwoCommands) {
    Bytes fileBytes(1300);
    for (size_t i = 0; i < fileBytes.size(); ++i)
        fileBytes[i] = uint8_t(i * 13);
    putScan(fileBytes);
    ASSERT_EQ(main_setParam(0, commMode_uart), 0);
    EXPECT_EQ(protocol_sendFileToHost("scan.txt"), 0);
    ASSERT_EQ(rec.writes.size(), 3u);
    EXPECT_EQ(rec.writes[0].size(), 512u);
    EXPECT_EQ(rec.writes[1].size(), 512u);
    EXPECT_EQ(rec.writes[2].size(), 276u);
    EXPECT_EQ(rec.writes[0] + rec.writes[1] + rec.writes[2],
              std::string(fileBytes.begin(), fileBytes.end()));
    for (size_t i = 1; i < rec.writeTimes.size(); ++i)
        EXPECT_GE(rec.writeTimes[i] - rec.writeTimes[i - 1], 55 * SIM_CYCLES_PER_MS);

    // Packet mode: the announcement, then "RDFD" and the bytes.
    packetMode();
    EXPECT_EQ(protocol_sendFileToHost("scan.txt"), 0);
    auto sentPayloads = payloads();
    ASSERT_EQ(sentPayloads.size(), 2u);
    EXPECT_EQ(sentPayloads[0], std::make_pair(2, withId(0x8001, "RDFSXFM2,SZ1300,FN\"scan.txt\"")));
    EXPECT_EQ(sentPayloads[1].second.size(), 2u + 4 + 1300);
    EXPECT_EQ(sentPayloads[1].second[0], 0x80);
    EXPECT_EQ(std::string(sentPayloads[1].second.begin() + 2, sentPayloads[1].second.begin() + 6),
              "RDFD");

    // Names out of range and missing files.
    EXPECT_EQ(protocol_sendFileToHost(""), ERR_SIZE);
    EXPECT_EQ(protocol_sendFileToHost(std::string(256, 'n').c_str()), ERR_SIZE);
    EXPECT_EQ(protocol_sendFileToHost("missing.txt"), ERR_NODATA);
}

TEST_F(Payload, AKeyboardPipeThatKeepsRefusingIsGivenUpOn) {
    putScan(Bytes(600, 'k'));
    for (CommMode mode : {commMode_usbHidKb, commMode_usbHidVendor}) {
        ASSERT_EQ(main_setParam(0, mode), 0);
        rec.attempts = 0;
        rec.refuse = ERR_DEVIO;
        protocol_testSetRawRetryLimit(50);
        EXPECT_EQ(protocol_sendFileToHost("scan.txt"), ERR_DEVIO);
        EXPECT_EQ(rec.attempts, 11); // every 5 ms for 50 ms
        // Taken at once when the pipe has room.
        rec.refuse = 0;
        rec.writes.clear();
        EXPECT_EQ(protocol_sendFileToHost("scan.txt"), 0);
        EXPECT_EQ(rec.writes.size(), 2u);
    }
}

} // namespace
} // namespace hostlinktest
