// Raw host input: command lines collected from the host port's bytes and
// handed to the configure notification, with echo, the raw-command switch,
// the 512-character limit and the time-out of a half-typed line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Norvane/comm/comm.h"
#include "Norvane/notify/notify.h"
#include "Norvane/periodic/periodic.h"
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
    return int(len);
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

} // namespace
