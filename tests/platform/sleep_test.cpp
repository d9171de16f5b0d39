// System sleep: drivers suspended, the power-down until the wake timer, and
// the drivers resumed; restart.
#include <gtest/gtest.h>

#include "../sim/simtest.h"
#include "drivers/intc/intc_hv3310.h"
#include "hw_access.h"

namespace {

// Walks the system through suspend, a timed power-down and resume with the 1 ms tick already
// running, and checks that registers and clocks return. The order is fixed: sys_suspend stops the
// drivers and permits sys_sleep, which returns after the wake timer, and sys_resume restores the
// drivers and withdraws the permission.
class Sleep : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::boot();
        interrupt_init();
        timer_init();
        os_init();
        cpu_enableAllCache();
        cpu_enableInterrupts();
        hw_burn(3 * 66000 + 10);
    }
};

TEST_F(Sleep, SleepNeedsASuspendFirst) {
    EXPECT_EQ(sys_sleep(5), -6);
}

TEST_F(Sleep, PowerDownUntilTheWakeTimerThenEverythingRuns) {
    uint32_t ier = hw_read32(INTC_BASE + INTC_ENABLE);
    ASSERT_NE(ier & (1u << 11), 0u);
    uint32_t ms = rtc_now_ms();
    sys_suspend();
    EXPECT_TRUE(suspended);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_ENABLE), 0u);
    uint64_t before = sim_now();
    EXPECT_EQ(sys_sleep(5), 0);
    EXPECT_GE(sim_now() - before, 5 * SIM_CYCLES_PER_MS);
    EXPECT_EQ(rtc_now_ms(), ms); // no tick while powered down
    sys_resume();
    EXPECT_FALSE(suspended);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_ENABLE), ier);
    EXPECT_FALSE(cpu_isIRQDisabled());
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_PINSTATUS) & 0xFu, 0xFu); // SPI pins back
    // Bits 0, 2 and 12 are the enables of the MMU, data cache and instruction cache, all on again
    // here.
    EXPECT_EQ(sim_cpu().cp15[1][0] & 0x1805u, 0x1805u);
    // The tick runs again.
    uint32_t after = rtc_now_ms();
    hw_burn(2 * 66000);
    EXPECT_EQ(rtc_now_ms(), after + 2);
    EXPECT_EQ(sys_sleep(5), -6);
}

TEST_F(Sleep, WithoutMaintainedConnectionNothingMayWake) {
    sys_setParam(sysParam_maintainConnection, 0);
    // Both wake sources are requested, yet the parameter set before outweighs them: bits 26 and 27
    // stay clear and the timer ends the sleep.
    sys_configureSuspend(true, true);
    sys_suspend();
    EXPECT_EQ(sys_sleep(3), 0);
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_AON) & ((1u << 26) | (1u << 27)), 0u);
    sys_resume();
}

TEST_F(Sleep, RestartEndsTheRun) {
    EXPECT_EXIT(sys_restart(0x50000000), ::testing::ExitedWithCode(simHaltRestart),
                "restart at 0x50000000");
}

} // namespace
