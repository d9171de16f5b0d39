// The watchdog over its model: the one-second expiries counting down the
// minimum time, pets, the warning and the reset, longer time-outs, the
// fail-safe timer and the setting; the time of day; module numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/configMgr/configMgr.h"
#include "drivers/rtc/rtc.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "kxerrors.h"

namespace {

// Simulated clock cycles in one second, the unit of sim_now(), so the expected times below are
// exact and don't depend on the host's speed.
constexpr uint64_t second = 1000 * SIM_CYCLES_PER_MS;
std::vector<uint64_t> warnings; // times of the handler's calls without a name
std::vector<std::string> traced;
// Stays 0 until the halt handler runs.
uint64_t resetAt = 0;

// Serves both kinds of call: wdt_log() arrives with a name and the warning without one. The data
// check shows that the pointer given to wdt_open() comes back unchanged.
void handler(const char *function, uint32_t, void *data) {
    EXPECT_EQ(data, &warnings);
    if (function)
        traced.push_back(function);
    else
        warnings.push_back(sim_now());
}

// Boots the model afresh for each test but leaves open() to the test, so that a setting can be
// changed before the watchdog starts.
class Watchdog : public ::testing::Test {
  protected:
    uint64_t t0 = 0;
    void SetUp() override {
        SimConfig cfg;
        cfg.echoConsole = false;
        simtest::boot(cfg);
        interrupt_init();
        cpu_enableInterrupts();
        // These are globals and outlast a test, so the results of the one before must go.
        warnings.clear();
        traced.clear();
        resetAt = 0;
        // The throw unwinds out of whichever call caused the halt, so a test that expects a reset
        // must catch an int, as runTo() does.
        sim_setHaltHandler([](SimHaltCause cause, const char *) {
            EXPECT_EQ(cause, simHaltWatchdog);
            resetAt = sim_now();
            throw 1; // back to the test
        });
    }
    void TearDown() override { sim_setHaltHandler(nullptr); }
    void open() {
        wdt_open(handler, &warnings);
        t0 = sim_now();
    }
    // Lets time run to t0 + `at`; false when the reader was reset on the way.
    bool runTo(uint64_t at) {
        try {
            // `at` counts from open(), not from the previous call, so later calls in a test need
            // larger values.
            sim_advanceTo(t0 + at);
        } catch (int) {
            return false;
        }
        return true;
    }
    static uint32_t control() { return hw_read32(WDT_BASE + WDT_CONTROL); }
};

TEST_F(Watchdog, PetsEveryTwoSecondsKeepItQuiet) {
    open();
    for (int i = 1; i <= 15; ++i) {
        ASSERT_TRUE(runTo(uint64_t(i) * 2 * second));
        // Each pet comes after 2 s, well short of the warning at 4 s, and starts the countdown at
        // 5 again.
        wdt_pet();
        wdt_log("petter", 7, 0);
    }
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(traced.size(), 15u);
    EXPECT_EQ(wdt_getTimeout_sec(), 5);
}

TEST_F(Watchdog, WithoutPetsItWarnsAfterFourSecondsAndResetsAtFive) {
    open();
    EXPECT_FALSE(runTo(10 * second));
    ASSERT_EQ(warnings.size(), 1u);
    // With a minimum of 5 the fourth one-second expiry warns and the fifth resets.
    EXPECT_EQ(warnings[0] - t0, 4 * second);
    EXPECT_EQ(resetAt - t0, 5 * second);
}

TEST_F(Watchdog, MinimumZeroResetsTwoSecondsAfterTheLastPet) {
    EXPECT_EQ(wdt_setParam(wdtParam_minWatchDogTimeout, 0), 0);
    open();
    ASSERT_TRUE(runTo(second / 2));
    wdt_pet();
    EXPECT_EQ(wdt_getTimeout_sec(), 0);
    EXPECT_FALSE(runTo(10 * second));
    ASSERT_EQ(warnings.size(), 1u);
    // The pet at 0.5 s also restarts the running second: the expiries fall at 1.5 s and 2.5 s, not
    // at 1 s and 2 s.
    EXPECT_EQ(warnings[0] - t0, second / 2 + second);
    EXPECT_EQ(resetAt - t0, second / 2 + 2 * second);
}

TEST_F(Watchdog, LongerTimeOutsOnRequest) {
    open();
    wdt_setTimeout_sec(30);
    wdt_pet();
    EXPECT_EQ(wdt_getTimeout_sec(), 30); // a pet keeps the longer countdown
    wdt_setTimeout_sec(20);
    EXPECT_EQ(wdt_getTimeout_sec(), 30); // below the countdown: no change
    // Stops short of 29 s, where a warning one second before the end of 30 would be due.
    ASSERT_TRUE(runTo(28 * second));
    EXPECT_TRUE(warnings.empty());
    wdt_setTimeout_sec(0);
    EXPECT_EQ(wdt_getTimeout_sec(), 5);
    wdt_setParam(wdtParam_minWatchDogTimeout, 8);
    wdt_setTimeout_sec(6); // at least the minimum
    EXPECT_EQ(wdt_getTimeout_sec(), 8);
}

TEST_F(Watchdog, TheFailSafeTimer) {
    open();
    uint32_t ctrl = control(), load = hw_read32(WDT_BASE + WDT_LOAD);
    wdt_restoreFailSafeTimer(); // without an enable: nothing changes
    EXPECT_EQ(control(), ctrl);
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), load);
    EXPECT_EQ(wdt_getTimeout_sec(), 5);
    // Armed: a reset after its time, whatever the countdown.
    ASSERT_TRUE(runTo(second / 2));
    // Armed at 0.5 s, and its 45 s run from here, not from open().
    wdt_enableFailSafeTimer(45);
    EXPECT_TRUE(control() & wdt_ctrlReset);
    // 2,970,000,000 fits the 32-bit register but not a signed int, hence the unsigned factors.
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 45u * 66000000u);
    wdt_restoreFailSafeTimer();
    EXPECT_FALSE(control() & wdt_ctrlReset);
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 66000000u);
    EXPECT_EQ(wdt_getTimeout_sec(), 5);
    wdt_enableFailSafeTimer(45);
    // Nobody pets during these 45 s, yet the five-second countdown must not cut them short.
    EXPECT_FALSE(runTo(60 * second));
    EXPECT_EQ(resetAt - t0, second / 2 + 45 * second);
}

TEST_F(Watchdog, LongLoadsAreHeldToWhatTheRegisterTakes) {
    open();
    wdt_enableFailSafeTimer(100); // 100 s of 66 MHz would wrap the 32-bit load
    // 65 s is 4,290,000,000 cycles, just under 2^32; 66 s would be 4,356,000,000. Unchecked, 100 s
    // would wrap to 2,305,032,704, about 35 s.
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 65u * 66000000u);
    wdt_reload(70);
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 65u * 66000000u);
    wdt_reload(3);
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 3u * 66000000u);
}

TEST_F(Watchdog, TheMinimumSetting) {
    intptr_t v = 0;
    EXPECT_EQ(wdt_getParam(wdtParam_minWatchDogTimeout, &v), 0);
    EXPECT_EQ(v, 5); // from the start, not a cycle count
    struct Case {
        intptr_t value;
        int result;
    };
    // Both ends of 0 to 3600 are accepted. 330000000 is 5 s in 66 MHz cycles, and 2^31 would turn
    // negative if narrowed to a signed 32-bit value.
    for (Case c : {Case{0, 0}, Case{3600, 0}, Case{-1, ERR_INVAL}, Case{3601, ERR_INVAL},
                   Case{330000000, ERR_INVAL}, Case{intptr_t(1) << 31, ERR_INVAL}}) {
        // Puts back a value that no case uses, so a refused one can be seen to leave the setting
        // alone.
        wdt_setParam(wdtParam_minWatchDogTimeout, 7);
        EXPECT_EQ(wdt_setParam(wdtParam_minWatchDogTimeout, c.value), c.result) << c.value;
        wdt_getParam(wdtParam_minWatchDogTimeout, &v);
        EXPECT_EQ(v, c.result == 0 ? c.value : 7) << c.value;
    }
    EXPECT_EQ(wdt_setParam(1, 5), ERR_NOTSUPP);
    EXPECT_EQ(wdt_getParam(1, &v), ERR_NOTSUPP);
}

TEST_F(Watchdog, AnImmediateResetAndTheSleepHooks) {
    open();
    wdt_suspend();
    // Loads something other than one second, so the check after wdt_resume() shows that the
    // register was rewritten.
    wdt_enableFailSafeTimer(10);
    wdt_resume();
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 66000000u);
    try {
        wdt_reset();
    } catch (int) {
    }
    // In cycles, so practically at once. Both times are unsigned: had no halt come, 0 minus a
    // nonzero t0 would wrap to a huge number and fail.
    EXPECT_LE(resetAt - t0, 1000u);
    EXPECT_TRUE(warnings.empty()); // the handler is not told
}

// ---- time of day ---------------------------------------------------------------------------

TEST(TimeOfDay, StampsAndBrokenDownTime) {
    SimConfig cfg;
    cfg.echoConsole = false;
    simtest::boot(cfg);
    EXPECT_STREQ(rtc_timestampSec(86400), "1970-01-02 00:00:00");
    EXPECT_STREQ(rtc_timestampSec(0), "1970-01-01 00:00:00");
    // The largest 32-bit count of seconds.
    EXPECT_STREQ(rtc_timestampSec(4294967295u), "2106-02-07 06:28:15");
    // Leap days (2100 has none) and both sides of 2^31 seconds, where a
    // signed 32-bit time_t turns over.
    struct Stamp {
        uint32_t sec;
        const char *text;
    };
    for (Stamp c :
         {Stamp{951782400u, "2000-02-29 00:00:00"}, Stamp{1709164800u, "2024-02-29 00:00:00"},
          Stamp{2147483647u, "2038-01-19 03:14:07"}, Stamp{2147483648u, "2038-01-19 03:14:08"},
          Stamp{4107542399u, "2100-02-28 23:59:59"}, Stamp{4107542400u, "2100-03-01 00:00:00"}})
        EXPECT_STREQ(rtc_timestampSec(c.sec), c.text) << c.sec;
    EXPECT_STREQ(rtc_timestamp(), "01000000:"); // the seconds clock stays 0
    // Starts off nonzero so that the 0 below must have been written by rtc_time().
    time_t t = 5;
    EXPECT_EQ(rtc_time(&t), 0);
    EXPECT_EQ(t, 0);
    struct Case {
        uint32_t ms;
        int min, sec;
    };
    // Milliseconds are divided by 1000 and rounded down. Dividing by 1024 would pass for 10240 but
    // give 9 for 10000.
    for (Case c : {Case{10000, 0, 10}, Case{10239, 0, 10}, Case{9999, 0, 9}, Case{10240, 0, 10},
                   Case{61000, 1, 1}}) {
        // Sets the millisecond count directly, so no simulated time has to pass.
        tmrData.now_ms = c.ms;
        struct tm tm {};
        rtc_getTime(&tm);
        EXPECT_EQ(tm.tm_year, 70);
        EXPECT_EQ(tm.tm_mday, 1);
        EXPECT_EQ(tm.tm_hour, 0);
        EXPECT_EQ(tm.tm_min, c.min) << c.ms;
        EXPECT_EQ(tm.tm_sec, c.sec) << c.ms;
        EXPECT_EQ(tm.tm_wday, 4); // a Thursday
        EXPECT_EQ(tm.tm_yday, 0);
    }
}

TEST(ModuleNumbers, HandedOutInOrderOfFirstRequest) {
    uint32_t a = 0, b = 0, held = 42;
    uint32_t first = configMgr_handleModuleID(&a);
    // Only a lower bound, since other modules may already have taken numbers in this process.
    EXPECT_GE(first, 1u);
    EXPECT_EQ(configMgr_handleModuleID(&b), first + 1);
    // A variable that already holds a number keeps it and 0 asks for a new one, which is why
    // `held` stays 42.
    EXPECT_EQ(configMgr_handleModuleID(&a), first);
    EXPECT_EQ(configMgr_handleModuleID(&held), 42u);
    uint32_t w = wdt_moduleID();
    EXPECT_EQ(wdt_moduleID(), w);
    EXPECT_NE(serial_moduleID(), w);
}

} // namespace
