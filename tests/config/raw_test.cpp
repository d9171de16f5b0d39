// Raw host input: command lines collected from the host port's bytes and
// handed to the configure notification, with echo, the raw-command switch,
// the 512-character limit and the time-out of a half-typed line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Norvane/comm/comm.h"
#include "Norvane/notify/notify.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/protocol/protocol.h"
#include "kxerrors.h"
#include "config_support.h"

using namespace configtest;

namespace {

std::vector<std::string> commands;
std::string echoed;

int32_t takeCommand(NotificationParams p) {
    commands.emplace_back(reinterpret_cast<const char *>(p.param1), size_t(p.param2));
    p.handled = true;
    notify_handlingComplete(notify_configure, p, nullptr);
    return 0;
}

Notifier testNotifier = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, takeCommand,
                          nullptr, nullptr, nullptr, nullptr},
                         notify_priorityMain};

int echoWrite(CommDriver *, const void *buf, size_t len) {
    echoed.append(static_cast<const char *>(buf), len);
    return 0; // all of it taken
}

const commOps echoOps = {nullptr, nullptr, nullptr, nullptr, echoWrite, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr,   nullptr};
CommDriver echoDriver = {"echo", 0, &echoOps, true, true, {nullptr, nullptr}, nullptr};

class Raw : public ::testing::Test {
  protected:
    void SetUp() override {
        freshDatabase();
        notify_registerNotifier(&testNotifier);
        periodic_testReset();
        periodic_init();
        cmd_init();
        cmd_open();
        commands.clear();
        echoed.clear();
        commHost = &echoDriver;
    }
    void TearDown() override {
        commHost = nullptr;
        notify_testReset();
        configMgr_testReset();
    }
    static void type(const std::string &bytes) {
        cmd_processRawData(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()));
    }
};

TEST_F(Raw, LinesStartingWithThePrefixRunWhetherRawCommandsAreOnOrNot) {
    type("noise ++++RDFWGMJ\rRDFWGMN\r[12]x\r");
    EXPECT_EQ(commands, (std::vector<std::string>{"RDFWGMJ"}));
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(run("FWCMPOR1,OE1", 0), 0);
    type("rdfwgmj\rRDFWGMN\r++++[7]RDFWGMJ\r");
    EXPECT_EQ(commands, (std::vector<std::string>{"RDFWGMJ", "RDFWGMN", "RDFWGMJ"}));
    // Echo of every accepted character, CR as CR LF; nothing outside lines.
    EXPECT_EQ(echoed, "RDFWGMN\r\n++++[7]RDFWGMJ\r\n");
}

TEST_F(Raw, ALineOf512CharactersRunsAndOneOf513IsDropped) {
    type("++++" + std::string(508, 'A') + "\r");
    type("++++" + std::string(509, 'B') + "\r");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::string(508, 'A'));
    EXPECT_FALSE(cmd_isBusy());
}

TEST_F(Raw, AHalfTypedLineIsDroppedAfterTheTimeOut) {
    EXPECT_EQ(run("FWCMPCT100", 0), 0);
    type("++++RDFW");
    EXPECT_TRUE(cmd_isBusy());
    sim_advanceTo(sim_now() + 50 * SIM_CYCLES_PER_MS);
    for (int i = 0; i < 20; ++i)
        periodic_execute();
    EXPECT_TRUE(cmd_isBusy());
    sim_advanceTo(sim_now() + 100 * SIM_CYCLES_PER_MS);
    for (int i = 0; i < 20; ++i)
        periodic_execute();
    EXPECT_FALSE(cmd_isBusy());
    type("GMJ\r");
    EXPECT_TRUE(commands.empty());
}

// Runs a command as the main task does for a raw one: the reply ID,
// the command through the command emitter, then the error line and the
// collected answer to the host; the command's result.
int runAsRaw(const std::string &command, int level) {
    echoed.clear();
    std::string copy = command;
    protocol_handleRawCommand(copy.data(), uint32_t(copy.size()));
    int r = cmd_processCommand(copy.data(), int(copy.size()), level, protocol_commandEmitter);
    protocol_writeToComm(r, copy.data(), uint32_t(copy.size()));
    return r;
}

size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// An answer longer than the command emitter's 8 KB stops at the first item
// that does not fit: one console line, the XML closed, the items after it
// not run, and the error BUFFER for the rest (as the result element when
// the level asks for one, and in the error line of a raw command).
TEST_F(Raw, AnAnswerTooLongForTheEmitterStopsAtTheFirstItemThatDoesNotFit) {
    const std::string buffer = "<Response Val=\"-9\" Description=\"BUFFER\" />";
    for (int items : {2000, 3000}) {
        std::string command = "RDFWGMJ";
        for (int i = 0; i < items; ++i)
            command += ",MJ";
        for (int level : {0, 1}) {
            sim_clearDebugOutput();
            ASSERT_EQ(runAsRaw(command, level), ERR_BUFF) << items;
            std::string head = "Cmd err (-9) - " + command + "\r\n";
            ASSERT_EQ(echoed.compare(0, head.size(), head), 0) << items;
            std::string xml = echoed.substr(head.size());
            EXPECT_LE(xml.size(), size_t(command_circBuffSize));
            EXPECT_EQ(xml.rfind("<RD><FW MJ=\"1\" ", 0), 0u);
            std::string end = level ? "MJ=\"1\" /></RD>" + buffer : "MJ=\"1\" /></RD>";
            ASSERT_GE(xml.size(), end.size());
            EXPECT_EQ(xml.substr(xml.size() - end.size()), end) << items << " " << level;
            // Every attribute that fitted in the room left for the end (256
            // bytes) is there: "<RD><FW " and 7 bytes an attribute.
            EXPECT_EQ(countOf(xml, "MJ=\"1\""), size_t(command_circBuffSize - 256 - 8) / 7);
            EXPECT_EQ(countOf(sim_debugOutput(), "Command Emitter buffer too small!"), 1u);
        }
    }
    // A listing of everything stops the same way, its elements closed
    // (long texts make it longer than the emitter holds).
    for (const char *code : {"RDRRPIS", "RDRRPPN", "RDRRPDD", "VZOPPPX", "VZOPPSX", "VZOPPFD"})
        ASSERT_EQ(run(std::string(code) + "\"" + std::string(500, 'x') + "\"", 0), 0) << code;
    ASSERT_EQ(run("CFG", 1), 0);
    ASSERT_GT(answer.size(), size_t(command_circBuffSize));
    EXPECT_EQ(runAsRaw("CFG", 1), ERR_BUFF);
    EXPECT_LE(echoed.size(), size_t(command_circBuffSize) + 32);
    EXPECT_NE(echoed.find("\r\n<CFG><BT></BT><CM><GE "), std::string::npos);
    size_t close = echoed.rfind("/></");
    ASSERT_NE(close, std::string::npos);
    std::string tail = echoed.substr(close);
    EXPECT_EQ(tail.substr(tail.size() - 6 - buffer.size()), "</CFG>" + buffer) << tail;
    // The next command is answered whole.
    EXPECT_EQ(runAsRaw("RDFWGMJ", 0), 0);
    EXPECT_EQ(echoed, "<RD><FW MJ=\"1\" /></RD>");
}

} // namespace
