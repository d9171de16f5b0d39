// Timers and the OS layer: the 1 ms tick, the clocks derived from it, the
// one-shot timer, critical sections and the start-up synchronisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "hw_access.h"

namespace {

// Exercises the clocks, hardware timers, critical sections and start-up order on simulated time.
// The Clocks tests move time to exact cycle counts after timer 0 started, where 66,000 cycles make
// one tick and 66 make one microsecond, and compare the clocks with hand-worked values. The OsTask
// tests that run kernel tasks collect their results in the shared log or in static variables,
// which are checked once the run has stopped. A critical section serves to hold a tick back and
// release it later.
class Clocks : public ::testing::Test {
  protected:
    uint64_t t0 = 0;
    void SetUp() override {
        simtest::boot();
        interrupt_init();
        timer_init();
        os_init();
        t0 = sim_now(); // timer 0 started here, counting down from 66,000
        cpu_enableInterrupts();
    }
    // Positions count from t0, not from the current time, so cycles spent in the calls between two
    // steps do not add up.
    void at(uint64_t cycles) { sim_advanceTo(t0 + cycles); }
};

TEST_F(Clocks, Timer0DrivesMillisecondAndMicrosecondClocksExactly) {
    at(3 * 66000);
    EXPECT_EQ(rtc_now_ms(), 3u);
    EXPECT_EQ(jiffies(), 3u);
    EXPECT_EQ(tmrData.now_us, 66000u); // latched right at the reload
    EXPECT_EQ(rtc_now_us(), 3000u);    // elapsed count 0
    at(3 * 66000 + 660);
    EXPECT_EQ(rtc_now_us(), 3010u);
    EXPECT_EQ(rtc_now_ns(), 3010000u);
    rtcTimeStruct_t t;
    rtc_now(&t);
    EXPECT_EQ(t.now_ms, 3u);
    EXPECT_EQ(t.now_us, 3010u);

    // A tick handled 100 cycles late latches 65,900.
    os_enterCriticalSection();
    at(4 * 66000 + 100);
    EXPECT_EQ(rtc_now_ms(), 3u);
    os_exitCriticalSection();
    EXPECT_EQ(rtc_now_ms(), 4u);
    EXPECT_EQ(tmrData.now_us, 65900u);
    // The count still equals the latched 65,900, so nothing has elapsed and the result is 4 *
    // 1000; the 100 cycles of delay are not added.
    EXPECT_EQ(rtc_now_us(), 4000u);

    // The next reload happens while its tick waits: the current count
    // (65,950) is above the latched one; the elapsed counts run across the
    // reload: 65,900 + (66,000 - 65,950).
    os_enterCriticalSection();
    at(5 * 66000 + 50);
    EXPECT_EQ(timer_getCounter(0), 65950u);
    // 65,950 / 66 is 999 in whole microseconds, so the clock reads 4,999 while the waiting tick
    // leaves the millisecond count at 4. The nanosecond form gives 4,999,242.
    EXPECT_EQ(rtc_now_us(), 4000u + 65950u / 66);
    EXPECT_EQ(rtc_now_ns(), 4000000u + uint64_t(65950) * 1000 / 66);
    os_exitCriticalSection();
    EXPECT_EQ(rtc_now_ms(), 5u);
    EXPECT_EQ(rtc_now_sec(), 0u);
}

TEST_F(Clocks, SecondInitOpensTheTimerOnce) {
    at(66000 / 2);
    os_init();
    EXPECT_EQ(timer_getCounter(0), 33000u); // not restarted
    EXPECT_TRUE(os_isReady());
}

TEST_F(Clocks, TimerOpenAndCloseRules) {
    EXPECT_EQ(timer_open(0, 1000, timer_countDown, nullptr, nullptr), -13);
    EXPECT_EQ(timer_open(3, 1000, timer_countDown, nullptr, nullptr), -6);
    // Static because a lambda passed as a plain function pointer cannot capture a local; cleared
    // separately so that a repeated run starts from zero.
    static int fired1;
    fired1 = 0;
    ASSERT_EQ(timer_open(
                  1, 6600, timer_countDown, [](void *) { ++fired1; }, nullptr),
              0);
    at(66000 + 1);
    EXPECT_EQ(fired1, 10);
    EXPECT_EQ(rtc_now_ms(), 1u);
    // Closing timer 1 while timer 0 runs: busy, but timer 1 is stopped and
    // the shared interrupt stays enabled.
    EXPECT_EQ(timer_close(1), -13);
    EXPECT_EQ(timers[1].running, 0);
    EXPECT_EQ(hw_read32(TIMER_BASE + 0x30) & (1u << 3), 0u);
    EXPECT_NE(sim_intcEnabled(0) & (1u << 11), 0u);
    at(2 * 66000 + 1);
    EXPECT_EQ(fired1, 10);
    EXPECT_EQ(rtc_now_ms(), 2u);
    EXPECT_EQ(timer_setDirection(0, 2), -6);
    // The error code comes back through an unsigned result: -6 reads as 4,294,967,290, far above
    // timer 0's period of 66,000.
    EXPECT_EQ(timer_getCounter(5), uint32_t(-6));
}

TEST_F(Clocks, TimerInterruptWithoutStatusDisablesItsSource) {
    // The line stays high until after the check; the handler finds no timer to serve and has to
    // disable the source, or the interrupt would repeat without end.
    sim_intcSetLine(intSrc_TMR_IRQ, true); // the line without any timer status
    EXPECT_EQ(sim_intcEnabled(0) & (1u << 11), 0u);
    sim_intcSetLine(intSrc_TMR_IRQ, false);
}

TEST_F(Clocks, CriticalSectionsNest) {
    os_enterCriticalSection();
    os_enterCriticalSection();
    EXPECT_EQ(rtCriticalSectionFlag_, 2);
    os_exitCriticalSection();
    EXPECT_TRUE(cpu_isIRQDisabled());
    os_exitCriticalSection();
    EXPECT_FALSE(cpu_isIRQDisabled());
    // Inside an interrupt handler the exit never unmasks.
    hw_setCpsr(HW_MODE_IRQ | HW_PSR_I);
    os_enterCriticalSection();
    os_exitCriticalSection();
    EXPECT_TRUE(cpu_isIRQDisabled());
    hw_setCpsr(HW_MODE_SVC);
}

TEST_F(Clocks, BusyWaitsSpendTheirTime) {
    uint64_t a = sim_now();
    os_sleep_usec(10);
    EXPECT_EQ(sim_now() - a, 660u);
    a = sim_now();
    os_sleep_ms(2);
    EXPECT_EQ(sim_now() - a, 132000u);
    uint32_t ms = rtc_now_ms();
    os_delay_ms(0);
    EXPECT_EQ(rtc_now_ms(), ms);
    os_delay_ms(5);
    EXPECT_EQ(rtc_now_ms(), ms + 5);
}

// ---- one-shot timer and the os task ----------------------------------------

std::vector<std::string> log;

void note(const char *what) {
    log.push_back(std::string(what) + "@" + std::to_string(rtc_now_ms()));
}

void *helperTask(void *) {
    os_syncInit(0x172);
    note("init done");
    os_syncOpen(0x5E80);
    note("open done");
    uint32_t start = rtc_now_ms();
    os_setOneshotTimer([] { note("A"); }, 5);
    rtSleep_(1);
    // A was set at 0 ms with 5 to go, so B runs at 5 ms, not at 1 + 20 = 21.
    os_setOneshotTimer([] { note("B"); }, 20); // replaces A, keeps the countdown
    while (rtc_now_ms() < start + 10)
        rtSleep_(1);
    // At 10 ms B has already run and the countdown is 0, so C has nothing to ride on; the 20 ticks
    // of sleep that follow would show it in the log if it ran.
    os_setOneshotTimer([] { note("C"); }, 0); // only replaces: nothing starts
    rtSleep_(20);
    rtTest_stop();
    return nullptr;
}

TEST(OsTask, SynchronisesStartUpAndServesTheOneShotTimer) {
    log.clear();
    simtest::bootWithOsTick();
    rtTaskCreate(taskFunc_os, os_osTaskPriority, 1024, nullptr, "os");
    rtTaskCreate(helperTask, 1, 1024, nullptr, "helper");
    simtest::run();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "init done@0");
    EXPECT_EQ(log[1], "open done@0");
    EXPECT_EQ(log[2], "B@5");
    EXPECT_EQ(oneshotTimer.countdown, 0u);
}

TEST(OsTask, OneShotBeforeInitIsFatal) {
    simtest::boot();
    EXPECT_EXIT(os_setOneshotTimer(nullptr, 1), ::testing::ExitedWithCode(simHaltWatchdog),
                "library/common/os/osCommon:[0-9]+: assert \\( init \\) failed");
}

TEST(OsTask, KernelSleepFollowsTheHardwareTick) {
    static uint32_t before, after, ticks;
    simtest::bootWithOsTick();
    rtTaskCreate(
        [](void *) -> void * {
            before = rtc_now_ms();
            rtSleep_(10);
            after = rtc_now_ms();
            ticks = rtGetTicks();
            rtTest_stop();
            return nullptr;
        },
        2, 1024, nullptr, "t");
    simtest::run();
    EXPECT_EQ(before, 0u);
    // Sleeping 10 ticks from 0 ends at tick 11, one more than asked, and the millisecond clock and
    // the kernel count agree.
    EXPECT_EQ(after, 11u);
    EXPECT_EQ(ticks, 11u);
}

} // namespace

namespace {

TEST_F(Clocks, TrafficProfileSamplesEveryTickUntilFull) {
    os_startProfile(0x55);
    EXPECT_EQ(hw_read32(0x31000000 + 0x7C), 0x55u); // monitor started
    at(10 * 66000);
    TrafficMonitor *samples = nullptr;
    uint32_t initial = 0;
    EXPECT_EQ(os_getProfile(&samples, &initial), 10u);
    EXPECT_EQ(initial, 0x55u);
    EXPECT_EQ(samples[0].count, 0x55u);
    // Twenty ticks more than the buffer holds: the count has to stop at profileSize, and the main
    // task is signalled.
    at(uint64_t(profileSize + 20) * 66000);
    EXPECT_EQ(os_getProfile(nullptr, nullptr), uint32_t(profileSize));
    EXPECT_EQ(rtTasks[os_mainTaskPriority].sigsReceived & sig_profileDone, sig_profileDone);
}

} // namespace
