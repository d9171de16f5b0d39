// Interrupt layer and controller on the simulated chip.
#include <gtest/gtest.h>

#include <string>

#include "../sim/simtest.h"
#include "drivers/intc/intc_hv3310.h"
#include "hw_access.h"

namespace {

// Checks the interrupt layer against the simulated controller. The fixture boots the chip and
// initialises the layer before each test; a test then installs recordAndLower, enables sources and
// moves their input lines. What the dispatcher delivers shows up as a comma-separated list of
// source numbers in the shared string served, while the controller registers and isrItems show the
// state behind it.
std::string served;

void recordAndLower(InterruptChannel src, void *) {
    served += std::to_string(int(src)) + ",";
    // Dropping the line from inside the handler ends the request, so a level source is not pending
    // again when the dispatcher looks for more work.
    sim_intcSetLine(src, false);
}

class Interrupts : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::boot();
        served.clear();
        interrupt_init();
    }
};

TEST_F(Interrupts, InitProgramsTheControllerAndInstallsTheDispatcher) {
    EXPECT_EQ(pIrqHandler, isrDispatch);
    // Bit 5 of the mode is the WDT source, which is why the edge test further down sees a short
    // pulse latched.
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_MODE), 0x00FF0020u);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_ENABLE), 0u);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_PLATFORM) & (1u << 19), 0u);
    EXPECT_FALSE(interrupt_isRegistered(intSrc_GPIO_IRQ));
    EXPECT_EQ(isrItems[5].intSrc, 255);
    // A second init changes nothing.
    interrupt_setIsr(intSrc_GPIO_IRQ, recordAndLower, nullptr);
    interrupt_enable(intSrc_GPIO_IRQ);
    interrupt_init();
    EXPECT_TRUE(interrupt_isRegistered(intSrc_GPIO_IRQ));
    EXPECT_EQ(sim_intcEnabled(0), 1u << 12);
}

TEST_F(Interrupts, PendingSourcesAreServedInPriorityOrderInOneEntry) {
    for (InterruptChannel s : {intSrc_GPIO_IRQ, intSrc_TMR_IRQ, intSrc_UART_IRQ0, intSrc_I2C_IRQ}) {
        interrupt_setIsr(s, recordAndLower, nullptr);
        interrupt_enable(s);
    }
    // With the CPU masked, all four lines are pending before the first entry. Unmasked, each could
    // be taken as it rose, and the single entry and the priority order would not be tested.
    cpu_disableInterrupts();
    for (int s : {12, 3, 11, 13})
        sim_intcSetLine(s, true);
    uint32_t entries = sim_cpu().irqCount;
    cpu_enableInterrupts();
    EXPECT_EQ(sim_cpu().irqCount, entries + 1);
    // UART 0 and the timer first, then the rest from the lowest number.
    EXPECT_EQ(served, "13,11,3,12,");
}

TEST_F(Interrupts, SourceWithoutHandlerIsMaskedTheFirstTimeItFires) {
    interrupt_enable(intSrc_SYS_IRQ);
    cpu_enableInterrupts();
    sim_intcSetLine(intSrc_SYS_IRQ, true);
    EXPECT_EQ(sim_intcEnabled(0) & (1u << 7), 0u);
    EXPECT_EQ(sim_cpu().irqCount, 1u);
    // The line is still high here, so a source left enabled would interrupt again during these
    // cycles.
    hw_burn(1000);
    EXPECT_EQ(sim_cpu().irqCount, 1u); // stays disabled
    EXPECT_FALSE(interrupt_disable(intSrc_SYS_IRQ));
    sim_intcSetLine(intSrc_SYS_IRQ, false);
}

TEST_F(Interrupts, RemoveKeepsTheHandlerRecordedAndCloseForgetsIt) {
    // A non-null argument makes the later check of pData meaningful: closing has to clear it.
    interrupt_setIsr(intSrc_I2C_IRQ, recordAndLower, &served);
    interrupt_enable(intSrc_I2C_IRQ);
    interrupt_removeIsr(intSrc_I2C_IRQ);
    EXPECT_TRUE(interrupt_isRegistered(intSrc_I2C_IRQ));
    EXPECT_EQ(isrItems[3].intSrc, 255);
    EXPECT_EQ(sim_intcEnabled(0), 0u);
    interrupt_closeIRQ(intSrc_I2C_IRQ);
    EXPECT_FALSE(interrupt_isRegistered(intSrc_I2C_IRQ));
    EXPECT_EQ(isrItems[3].pData, nullptr);
}

TEST_F(Interrupts, EdgeSourceLatchesAndClearPendingDropsIt) {
    interrupt_setIsr(intSrc_WDT_IRQ, recordAndLower, nullptr);
    sim_intcSetLine(intSrc_WDT_IRQ, true);
    sim_intcSetLine(intSrc_WDT_IRQ, false); // a pulse on an edge source
    // The pulse ended before the source was enabled, so the status bit read below can only come
    // from the latch.
    interrupt_enable(intSrc_WDT_IRQ);
    cpu_disableInterrupts();
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_STATUS), 1u << 5);
    interrupt_clearPending(intSrc_WDT_IRQ);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_STATUS), 0u);
    cpu_enableInterrupts();
    EXPECT_EQ(served, "");
}

TEST_F(Interrupts, SuspendAndResumeRestoreEnablesModesAndLevelsOnly) {
    interrupt_setIsr(intSrc_GPIO_IRQ, recordAndLower, nullptr);
    interrupt_enable(intSrc_GPIO_IRQ);
    interrupt_enable(intSrc_WDT_IRQ);
    // Mode 1 makes GPIO an edge source, so the short pulse below is latched instead of vanishing
    // with the line.
    interrupt_setTriggerMode(intSrc_GPIO_IRQ, 1);
    interrupt_setTriggerLevel(intSrc_UART_IRQ1, 1);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_MODE, 0x5);
    uint32_t ier = hw_read32(INTC_BASE + INTC_ENABLE);
    uint32_t mode = hw_read32(INTC_BASE + INTC_MODE);
    uint32_t lvl = hw_read32(INTC_BASE + INTC_LEVEL);
    // An edge that arrives while interrupts are off stays pending ...
    sim_intcSetLine(intSrc_GPIO_IRQ, true);
    sim_intcSetLine(intSrc_GPIO_IRQ, false);
    interrupt_suspend();
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_ENABLE), 0u);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_BANK1 + INTC_ENABLE), 0u);
    interrupt_resume();
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_ENABLE), ier);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_MODE), mode);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_LEVEL), lvl);
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_BANK1 + INTC_MODE), 0x5u);
    // ... but the suspend cleared it, and the resume does not bring it back.
    EXPECT_EQ(hw_read32(INTC_BASE + INTC_STATUS), 0u);
    cpu_enableInterrupts();
    EXPECT_EQ(served, "");
}

TEST_F(Interrupts, MisuseIsFatal) {
    EXPECT_EXIT(interrupt_setIsr(InterruptChannel(30), recordAndLower, nullptr),
                ::testing::ExitedWithCode(simHaltWatchdog), "src < intSrc_maxIntr");
    EXPECT_EXIT(interrupt_setIsr(intSrc_3, nullptr, nullptr),
                ::testing::ExitedWithCode(simHaltWatchdog),
                "pIntFunction != \\(\\(void \\*\\)0\\)");
    // Death tests run in a child process, so the two exits above leave this state intact; the
    // reset has to happen in the parent to make the invariants fail for the next call.
    interrupt_testReset();
    EXPECT_EXIT(interrupt_enable(intSrc_3), ::testing::ExitedWithCode(simHaltWatchdog),
                "library/interrupt/interrupt:[0-9]+: assert \\( invariants\\(\\) \\) failed");
}

} // namespace
