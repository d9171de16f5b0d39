// Configuration codes: the decoded text cut into commands at ETX and EOT,
// each offered to the configure notification, and a leading lock or unlock
// command with its digest: a valid lock unlocks for the commands and
// locks again at the end; a command whose digest fails never runs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Norvane/configMgr/lock.h"
#include "Norvane/log/log.h"
#include "Norvane/notify/notify.h"
#include "Norvane/protocol/protocol.h"
#include "config_support.h"
#include "kxerrors.h"
#include "support/lock_codes.h"

using namespace configtest;

namespace {

std::string offered; // commands offered, each followed by '|'
std::string direct;  // commands the root handler ran directly
bool duringConfig = true;

int32_t takeCommand(NotificationParams p) {
    std::string text(reinterpret_cast<const char *>(p.param1), size_t(p.param2));
    offered += text + "|";
    duringConfig = duringConfig && cmd_fromConfig();
    EXPECT_EQ(p.param7, uintptr_t(cmd_barcodeType));
    p.handled = true;
    notify_handlingComplete(notify_configure, p, nullptr);
    return text == "BAD" ? ERR_DEVIO : 0;
}

Notifier testNotifier = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, takeCommand,
                          nullptr, nullptr, nullptr, nullptr},
                         notify_priorityMain};

int recordDirect(ConfigList *, ConfigList *, uint8_t *cmd, int len, int level) {
    direct += std::string(reinterpret_cast<const char *>(cmd), size_t(len)) + "@" +
              std::to_string(level) + "|";
    return 0;
}

class ConfigCode : public ::testing::Test {
  protected:
    CommandHandler saved = nullptr;
    void SetUp() override {
        freshDatabase();
        notify_registerNotifier(&testNotifier);
        saved = configMgr_getConfigMgr()->cmdHandler;
        configMgr_getConfigMgr()->cmdHandler = recordDirect;
        offered.clear();
        direct.clear();
        duringConfig = true;
    }
    void TearDown() override {
        configMgr_getConfigMgr()->cmdHandler = saved;
        notify_testReset();
        configMgr_testReset();
    }
};

// ETX and EOT as they appear in the cases.
#define X "\x03"
#define T "\x04"
#define LOCK "CFLKXLK1234"
#define UNLOCK "CFLKXUK1234"

struct Case {
    const char *data; // LOCK and UNLOCK stand for codes of PIN 1234
    int verify;       // 0: the code carries the barcode's digest; else a wrong one
    const char *offered;
    const char *direct;
    int result;
};

const Case cases[] = {
    // Plain lists.
    {"AA" X "BB" X "CC" X T, ERR_INVAL, "AA|BB|CC|", "", 0},
    {"AA" X "BB" X "CC" T, ERR_INVAL, "AA|BB|CC|", "", 0}, // EOT after the last runs it
    {"AA" X X "BB" X, ERR_INVAL, "AA|", "", 0},            // an empty command ends the list
    {"AA" T "BB" X, ERR_INVAL, "AA|", "", 0},              // nothing after EOT
    {"AA" T, ERR_INVAL, "AA|", "", 0},
    {"AA" X "BB!", ERR_INVAL, "AA|BB|", "", 0}, // the last byte ends an unended command
    {"AA" X "B", ERR_INVAL, "AA|", "", 0},
    {"AA" X "BAD" X "CC" X, ERR_INVAL, "AA|BAD|CC|", "", ERR_DEVIO},
    // A valid lock: unlocked at once, the commands, then locked again.
    {LOCK X "AA" X "BB" X T, 0, "AA|BB|" LOCK "|", UNLOCK "@0|", 0},
    {LOCK X "AA" T, 0, "AA|" LOCK "|", UNLOCK "@0|", 0},
    {LOCK X T, 0, LOCK "|", "", 0}, // alone it locks the reader
    // A lock or unlock whose signature fails never runs; the rest does.
    {LOCK X "AA" X "BB" X T, ERR_INVAL, "AA|BB|", "", ERR_INVAL},
    {LOCK X "AA" X T, ERR_INVAL, "AA|", "", ERR_INVAL},
    {LOCK X "AA" T, ERR_INVAL, "AA|", "", ERR_INVAL},
    {LOCK X T, ERR_INVAL, "", "", ERR_INVAL},
    {LOCK T "AA" X, ERR_INVAL, "", "", ERR_INVAL},
    {UNLOCK X "AA" X T, ERR_INVAL, "AA|", "", ERR_INVAL},
    // A valid unlock runs with the rest and is not undone.
    {UNLOCK X "AA" X T, 0, UNLOCK "|AA|", "", 0},
};

// The placeholders of a text replaced by the code (with the form letter
// each placeholder names).
std::string withCode(std::string text, const std::string &code) {
    for (const char *form : {LOCK, UNLOCK}) {
        std::string real = code;
        real[5] = form[5];
        for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1))
            text.replace(at, 11, real);
    }
    return text;
}

TEST_F(ConfigCode, CommandsRunInOrderUntilTheListEnds) {
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.data)));
        offered.clear();
        direct.clear();
        std::string data = c.data;
        std::string code;
        if (data.rfind("CFLKX", 0) == 0) {
            std::string rest = data.substr(11);
            code = lockcodes::code(data.substr(4, 3), "1234", rest);
            if (c.verify != 0)
                code[12] = code[12] == '0' ? '1' : '0'; // a digit of the digest
            data = code + rest;
        }
        EXPECT_EQ(cmd_processConfig(data.data(), int(data.size()), 0), c.result);
        EXPECT_EQ(offered, withCode(c.offered, code));
        EXPECT_EQ(direct, withCode(c.direct, code));
        EXPECT_FALSE(cmd_fromConfig());
    }
    EXPECT_TRUE(duringConfig);
}

TEST_F(ConfigCode, AFailedCodeIsLoggedAndTheOtherFormIsRefused) {
    std::string data = "BAD" X;
    EXPECT_EQ(cmd_processConfig(data.data(), int(data.size()), 0), ERR_DEVIO);
    uint32_t used = 0;
    const uint8_t *log = log_messageLog(&used);
    std::string logged(reinterpret_cast<const char *>(log), used);
    EXPECT_NE(logged.find("Invalid config code! -12"), std::string::npos) << logged;
    EXPECT_EQ(cmd_processQCC("AA", 2, 0), ERR_NOTSUPP);
    // No data, or a negative length: one empty command, no crash.
    EXPECT_EQ(cmd_processConfig(nullptr, 5, 0), 0);
    EXPECT_EQ(cmd_processConfig("AA"
                                "\x03",
                                -3, 0),
              0);
    EXPECT_EQ(offered, "BAD|||");
}

// Random codes (terminators, lock prefixes without a valid digest, any
// bytes): every command offered is a piece of the code between
// terminators, in order, and the lock is never run.
TEST_F(ConfigCode, RandomCodesOfferOnlyPiecesOfTheCodeInOrder) {
    static const char *const pieces[] = {X,    T,   X X,    LOCK,       UNLOCK,
                                         "AA", "B", "CCCC", "\x80\xFF", ""};
    std::mt19937 rng(20261215u);
    for (int i = 0; i < 2000; ++i) {
        std::string data;
        int n = int(rng() % 8);
        for (int k = 0; k < n; ++k)
            data += rng() % 4 ? pieces[rng() % 10] : std::string(1, char(rng() % 256));
        offered.clear();
        direct.clear();
        std::vector<char> bytes(data.begin(), data.end()); // exact size for ASan
        cmd_processConfig(bytes.data(), int(bytes.size()), 0);
        // The code's commands: the pieces between terminators.
        std::vector<std::string> segments(1);
        for (char c : data) {
            if (c == '\x03' || c == '\x04')
                segments.emplace_back();
            else
                segments.back() += c;
        }
        bool lockFailed =
            data.size() >= 7 && data.rfind("CFLKX", 0) == 0 && (data[5] == 'L' || data[5] == 'U');
        size_t firstOffered = 0, firstLater = 0;
        for (size_t k = 1; k < segments.size(); ++k)
            firstLater += segments[k] == segments[0];
        size_t at = 0, from = 0;
        while ((at = offered.find('|', from)) != std::string::npos) {
            std::string command = offered.substr(from, at - from);
            from = at + 1;
            ASSERT_EQ(command.find_first_of(X T), std::string::npos) << data;
            ASSERT_NE(data.find(command), std::string::npos) << data;
            firstOffered += command == segments[0];
        }
        if (lockFailed) {
            ASSERT_LE(firstOffered, firstLater) << data;
        }
        ASSERT_FALSE(cmd_fromConfig());
    }
}

#undef X
#undef T
#undef LOCK
#undef UNLOCK

} // namespace
