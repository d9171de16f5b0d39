// The configuration lock: PINs set and removed by lock codes and by the
// script calls, the stored digest, barcodes whose digest covers the whole
// code (plain SHA-1, or HMAC-SHA-1 under a lock-code key), the unlock
// window, the wait after wrong PINs, and secrets that never show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Norvane/configMgr/configUi.h"
#include "Norvane/configMgr/lock.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/storage/flashMgr.h"
#include "config_support.h"
#include "kxerrors.h"
#include "support/lock_codes.h"

using namespace configtest;

namespace {

// Configuration codes reach the command processor as the main task's
// configure handler hands them on.
int32_t applyCode(NotificationParams p) {
    std::string text(reinterpret_cast<const char *>(p.param1), size_t(p.param2));
    p.handled = true;
    int r = cmd_processCommand(text.data(), int(text.size()), 0, nullptr);
    notify_handlingComplete(notify_configure, p, nullptr);
    return r;
}

Notifier codeNotifier = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, applyCode, nullptr,
                          nullptr, nullptr, nullptr},
                         notify_priorityMain};

class Lock : public ::testing::Test {
  protected:
    void SetUp() override { restart(false); }
    void TearDown() override {
        notify_testReset();
        configMgr_testReset();
    }
    void restart(bool keepStore = true) {
        freshDatabase(keepStore);
        notify_registerNotifier(&codeNotifier);
    }
    static std::string storedPin() {
        uint8_t entry[32] = {};
        int n = flashMgr_read(flashType_pin, entry, sizeof entry);
        return n > 0 ? std::string(reinterpret_cast<char *>(entry), size_t(n)) : "";
    }
    static int barcode(const std::string &data) {
        std::vector<char> bytes(data.begin(), data.end());
        return cmd_processConfig(bytes.data(), int(bytes.size()), 0);
    }
    static std::string mdValue() {
        run("RDTCGMD");
        return answer;
    }
    static void advance_ms(uint32_t ms) {
        sim_advanceTo(sim_now() + uint64_t(ms) * SIM_CYCLES_PER_MS);
    }
};

TEST_F(Lock, ALockCodeStoresTheDigestAndItsUnlockCodeRemovesIt) {
    EXPECT_FALSE(configMgr_checkConfigLock());
    EXPECT_EQ(run(lockcodes::code("XLK", "1234"), 2), 0);
    EXPECT_EQ(answer, "<Response Val=\"0\" Description=\"none\" />");
    EXPECT_TRUE(configMgr_checkConfigLock());
    EXPECT_EQ(storedPin(), lockcodes::storedPinDigest("1234"));
    // Locked: changes refused without an answer, reads answered.
    EXPECT_EQ(run("RDTCSMD0", 2), ERR_LOCKED);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(mdValue(), "<RD><TC MD=\"1\" /></RD>");
    // Lock again while locked; the same digits with a leading zero.
    EXPECT_EQ(run(lockcodes::code("XLK", "5678"), 0), ERR_LOCKED);
    EXPECT_EQ(run(lockcodes::code("XUK", "01234"), 0), ERR_INVAL);
    EXPECT_TRUE(configMgr_checkConfigLock());
    // Still locked after a restart; the unlock code of the lock code
    // unlocks.
    restart();
    EXPECT_TRUE(configMgr_checkConfigLock());
    std::string unlock = lockcodes::code("XLK", "1234");
    unlock[5] = 'U';
    EXPECT_EQ(run(unlock, 0), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    EXPECT_EQ(storedPin(), "");
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
}

TEST_F(Lock, PinsOutsideFourToEightDigitsAndMalformedCodesAreRefused) {
    struct Case {
        const char *pin;
        int lock;
    };
    const Case cases[] = {
        {"123", ERR_INVAL},  {"123456789", ERR_INVAL}, {"12a4", ERR_INVAL},
        {"12 4", ERR_INVAL}, {"", ERR_INVAL},          {"00000000", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(configMgr_handleLockPin(c.pin, uint32_t(std::strlen(c.pin))), c.lock) << c.pin;
        if (c.lock == 0) {
            EXPECT_EQ(configMgr_handleUnlockPin(c.pin, uint32_t(std::strlen(c.pin))), 0);
        }
        EXPECT_FALSE(configMgr_checkConfigLock()) << c.pin;
    }
    // Lock codes of 50 and 56 characters carry no PIN.
    std::string code = lockcodes::code("XLK", "1234");
    ASSERT_EQ(code.size(), 51u);
    uint8_t pin[8];
    EXPECT_EQ(parseConfigLockPIN(reinterpret_cast<const uint8_t *>(code.data()), 51, pin, nullptr),
              4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pin), 4), "1234");
    EXPECT_EQ(parseConfigLockPIN(reinterpret_cast<const uint8_t *>(code.data()), 50, pin, nullptr),
              0u);
    std::string longest = lockcodes::code("XLK", "12345678") + "9";
    EXPECT_EQ(
        parseConfigLockPIN(reinterpret_cast<const uint8_t *>(longest.data()), 56, pin, nullptr),
        0u);
    // A digest that is not hexadecimal; the lock form of a short code
    // reaches the PIN check as no PIN; the unlock form is -23.
    std::string bad = code;
    bad[9] = 'g';
    EXPECT_EQ(run(bad, 0), ERR_INVAL);
    EXPECT_EQ(run("CFLKXLK", 0), ERR_INVAL);
    EXPECT_EQ(run("CFLKXUK12", 0), ERR_LOCKED);
    EXPECT_EQ(run("CFLKABC" + code.substr(7), 0), ERR_NOTSUPP);
    EXPECT_FALSE(configMgr_checkConfigLock());
}

TEST_F(Lock, AnEntryHoldingThePinItselfLocksAndIsReplacedByItsDigestAtStart) {
    ASSERT_EQ(flashMgr_write(flashType_pin, reinterpret_cast<const uint8_t *>("    4321"), 8), 0);
    // Before a start the entry is taken as it is.
    EXPECT_EQ(configMgr_handleUnlockPin("4321", 4), 0);
    EXPECT_EQ(storedPin(), "");
    ASSERT_EQ(flashMgr_write(flashType_pin, reinterpret_cast<const uint8_t *>("    4321"), 8), 0);
    restart();
    EXPECT_TRUE(configMgr_checkConfigLock());
    EXPECT_EQ(storedPin(), lockcodes::storedPinDigest("4321"));
    EXPECT_EQ(flashMgr_getNumEntires(flashType_pin), 1);
    EXPECT_EQ(configMgr_handleUnlockPin("4321", 4), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
}

TEST_F(Lock, OnlyLockExceptionsAndReadsPassEveryItemOfALockedCommand) {
    ASSERT_EQ(configMgr_handleLockPin("1234", 4), 0);
    EXPECT_EQ(run("STFSXLSx,RA1", 2), ERR_LOCKED);
    EXPECT_NE(run("STFSXLSx", 2), ERR_LOCKED);
    EXPECT_EQ(run("RDFWGMJ,MN,VS", 0), 0);
    EXPECT_EQ(answer, "<RD><FW MJ=\"1\" MN=\"11\" VS=\"1.11.7\" /></RD>");
    // The lock's own hidden settings are changes like any other.
    EXPECT_EQ(run("RDCMXLS66", 0), ERR_LOCKED);
    EXPECT_EQ(run("RDCMXLK\"secret\"", 0), ERR_LOCKED);
}

TEST_F(Lock, ABarcodeWithALockCodeRunsItsCommandsAndLeavesTheReaderLocked) {
    const std::string rest = "\x03RDTCSMD0\x03\x04";
    // A digest that does not match the barcode: the lock code is not
    // applied (the rest runs as plain commands would).
    std::string forged = lockcodes::barcode("XLK", "2468", "\x03RDTCSMD2\x03\x04");
    forged.replace(forged.find("RDTCSMD2"), 8, "RDTCSMD5");
    EXPECT_NE(barcode(forged), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    EXPECT_EQ(mdValue(), "<RD><TC MD=\"5\" /></RD>");
    // The real one.
    EXPECT_EQ(barcode(lockcodes::barcode("XLK", "2468", rest)), 0);
    EXPECT_TRUE(configMgr_checkConfigLock());
    EXPECT_EQ(mdValue(), "<RD><TC MD=\"0\" /></RD>");
    // A locked reader takes the same code again (unlock, commands, lock).
    EXPECT_EQ(barcode(lockcodes::barcode("XLK", "2468", "\x03RDTCSMD2\x03\x04")), 0);
    EXPECT_EQ(mdValue(), "<RD><TC MD=\"2\" /></RD>");
    EXPECT_TRUE(configMgr_checkConfigLock());
    // Other commands of a barcode are checked one by one, and a forged
    // lock code changes nothing on a locked reader.
    EXPECT_NE(barcode("RDTCGMD\x03RDTCSMD1\x03\x04"), 0);
    EXPECT_NE(barcode(forged), 0);
    EXPECT_EQ(mdValue(), "<RD><TC MD=\"2\" /></RD>");
    // A valid unlock code runs with the rest.
    EXPECT_EQ(barcode(lockcodes::barcode("XUK", "2468", "\x03RDTCSMD3\x03\x04")), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    EXPECT_EQ(mdValue(), "<RD><TC MD=\"3\" /></RD>");
}

TEST_F(Lock, ALockCodeKeyMakesCodesWithoutItWorthless) {
    // Set while unlocked through the hidden write-only settings; never read.
    EXPECT_EQ(run("RDCMXLK\"factory key\"", 0), 0);
    EXPECT_EQ(run("RDCMGLK", 2), ERR_NOTSUPP);
    EXPECT_EQ(answer.find("factory"), std::string::npos);
    run("CFX");
    EXPECT_EQ(answer.find("factory"), std::string::npos);
    EXPECT_EQ(barcode(lockcodes::barcode("XLK", "1357", "\x03\x04")), ERR_INVAL);
    EXPECT_FALSE(configMgr_checkConfigLock());
    EXPECT_EQ(barcode(lockcodes::barcode("XLK", "1357", "\x03\x04", "factory key")), 0);
    EXPECT_TRUE(configMgr_checkConfigLock());
    // The key outlives a restart (a settings-store entry of its own).
    restart();
    std::string unlock = lockcodes::barcode("XUK", "1357", "\x03\x04", "factory key");
    EXPECT_EQ(barcode(unlock), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    // Back to no key: plain digests again. A seed of its own scrambles.
    EXPECT_EQ(run("RDCMXLK", 0), 0);
    EXPECT_EQ(run("RDCMXLS256", 0), ERR_INVAL);
    EXPECT_EQ(run("RDCMXLS66", 0), 0);
    EXPECT_EQ(run(lockcodes::code("XLK", "1357", "", "", 66), 0), 0);
    EXPECT_EQ(storedPin(), lockcodes::storedPinDigest("1357"));
    EXPECT_EQ(barcode(lockcodes::barcode("XUK", "1357", "\x03\x04", "", 66)), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
}

TEST_F(Lock, TheUnlockWindowNeedsThePinKeepsTheEntryAndEndsAtARestart) {
    ASSERT_EQ(configMgr_handleLockPin("1234", 4), 0);
    const std::string entry = storedPin();
    EXPECT_EQ(run(lockcodes::code("XRK", "9999"), 0), ERR_INVAL);
    EXPECT_TRUE(configMgr_checkConfigLock());
    EXPECT_EQ(run(lockcodes::code("XRK", "1234"), 0), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    EXPECT_EQ(storedPin(), entry);
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    // No new PIN meanwhile.
    EXPECT_EQ(configMgr_handleLockPin("5555", 4), ERR_LOCKED);
    // The window closes on the call after the 3000th of its periodic work.
    for (int i = 0; i < lock_resetCalls; ++i)
        pinPeriodic(nullptr, 0, 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    pinPeriodic(nullptr, 0, 0);
    EXPECT_TRUE(configMgr_checkConfigLock());
    EXPECT_EQ(storedPin(), entry);
    // A restart within the window leaves the reader locked.
    EXPECT_EQ(run(lockcodes::code("XRK", "1234"), 0), 0);
    EXPECT_FALSE(configMgr_checkConfigLock());
    restart();
    EXPECT_TRUE(configMgr_checkConfigLock());
    // Without a PIN stored the form is refused.
    EXPECT_EQ(configMgr_handleUnlockPin("1234", 4), 0);
    EXPECT_EQ(run(lockcodes::code("XRK", "1234"), 0), ERR_INVAL);
}

TEST_F(Lock, WrongPinsShutTheLockForAMinuteThenTwiceAsLong) {
    ASSERT_EQ(configMgr_handleLockPin("1234", 4), 0);
    for (int i = 0; i < lock_maxWrongPins; ++i)
        EXPECT_EQ(configMgr_handleUnlockPin("1111", 4), ERR_INVAL) << i;
    // Even the right PIN waits, by every path.
    EXPECT_EQ(configMgr_handleUnlockPin("1234", 4), ERR_LOCKED);
    EXPECT_EQ(run(lockcodes::code("XUK", "1234"), 0), ERR_LOCKED);
    EXPECT_EQ(run(lockcodes::code("XRK", "1234"), 0), ERR_LOCKED);
    advance_ms(59990);
    EXPECT_EQ(configMgr_handleUnlockPin("1234", 4), ERR_LOCKED);
    advance_ms(20);
    // One more wrong PIN: two minutes.
    EXPECT_EQ(configMgr_handleUnlockPin("1111", 4), ERR_INVAL);
    advance_ms(119990);
    EXPECT_EQ(configMgr_handleUnlockPin("1234", 4), ERR_LOCKED);
    advance_ms(20);
    EXPECT_EQ(configMgr_handleUnlockPin("1234", 4), 0);
    // A right PIN starts the count again.
    ASSERT_EQ(configMgr_handleLockPin("1234", 4), 0);
    for (int i = 0; i < lock_maxWrongPins - 1; ++i)
        EXPECT_EQ(configMgr_handleUnlockPin("1111", 4), ERR_INVAL);
    EXPECT_EQ(configMgr_handleUnlockPin("1234", 4), 0);
}

TEST_F(Lock, AFailedLockCodeIsEchoedByItsNameOnly) {
    struct Case {
        std::string command;
        uint32_t shown;
    };
    const Case cases[] = {
        {lockcodes::code("XUK", "87654321"), 7},
        {"CFLKX", 5},
        {"RDCMXLK\"secret\"", 7},
        {"RDCMXRC1,LS7", 7},
        {"RDTCSMD0", 8},
        {"RDCMXLA1", 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lock_echoLength(c.command.data(), uint32_t(c.command.size())), c.shown)
            << c.command;
}

} // namespace
