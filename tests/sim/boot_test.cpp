// Boot code on the simulated chip: memory layout from the version fuse,
// stack fill, vector copy, CPU state and the interrupt entry.
#include <gtest/gtest.h>

#include "simtest.h"
#include "hw_access.h"

namespace {

// Runs the boot code through reset() and checks what it leaves in the stack and heap globals,
// simulated RAM and the CPU model. Each row of this type pairs a fuse value with the addresses
// expected from it. Most tests start from simtest::boot, which clears the firmware's records and
// both entries before reset(). The interrupt tests then raise the IRQ line with or without a
// dispatcher, and the exception tests end in a watchdog halt, seen as a child's exit code or
// caught through a throwing halt handler.
struct Layout {
    uint8_t fuse;
    uint32_t top, irqTop, base, heapTop;
};

class BootLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(BootLayout, FuseSizesRamAndStacks) {
    const Layout &l = GetParam();
    SimConfig cfg;
    cfg.chipVersion = l.fuse;
    simtest::boot(cfg);
    EXPECT_EQ(TopOfStack, l.top);
    EXPECT_EQ(TopOfIrqStack, l.irqTop);
    EXPECT_EQ(BaseOfStack, l.base);
    EXPECT_EQ(TopOfHeap, l.heapTop);
    EXPECT_EQ(BaseOfHeap, cfg.imageEnd);
    // Mode stacks: undefined at the top, then abort, FIQ, IRQ, system, supervisor.
    SimCpu &cpu = sim_cpu();
    // With fuse 0x21 the pointers run down from 0x51000000: abort 0x50FFFFC0, FIQ 0x50FFFF80, IRQ
    // 0x50FFFF40, system 0x50FFEF40, supervisor 0x50FFEF00. That leaves 0x80000 bytes down to
    // BaseOfStack at 0x50F7EF00.
    EXPECT_EQ(cpu.sp[HW_MODE_UND], l.top);
    EXPECT_EQ(cpu.sp[HW_MODE_ABT], l.top - 64);
    EXPECT_EQ(cpu.sp[HW_MODE_FIQ], l.top - 128);
    EXPECT_EQ(cpu.sp[HW_MODE_IRQ], l.irqTop);
    EXPECT_EQ(cpu.sp[HW_MODE_SYS], l.irqTop - 0x1000);
    EXPECT_EQ(cpu.sp[HW_MODE_SVC], l.irqTop - 0x1000 - 64);
    EXPECT_EQ(cpu.spsr[HW_MODE_IRQ], 0x10u);
    EXPECT_EQ(cpu.cpsr & (HW_MODE_MASK | HW_PSR_I | HW_PSR_F), 0xD3u);
}

// Fuse 0x00 must give the same layout as 0x21, and 0xFF the same as 0x22, so both ends of the byte
// range are covered. In each row the heap top is the word just below the stack base.
INSTANTIATE_TEST_SUITE_P(
    Fuse, BootLayout,
    ::testing::Values(Layout{0x21, 0x51000000, 0x50FFFF40, 0x50F7EF00, 0x50F7EEFC},
                      Layout{0x22, 0x52000000, 0x51FFFF40, 0x51F7EF00, 0x51F7EEFC},
                      Layout{0x00, 0x51000000, 0x50FFFF40, 0x50F7EF00, 0x50F7EEFC},
                      Layout{0xFF, 0x52000000, 0x51FFFF40, 0x51F7EF00, 0x51F7EEFC}));

TEST(Boot, StacksCarryTheFillPattern) {
    simtest::boot();
    for (uint32_t a = BaseOfStack; a < TopOfStack; a += 4)
        ASSERT_EQ(sim_readRam32(a), 0x53535353u) << std::hex << a;
    size_t bytes = 0;
    const uint32_t *area = static_cast<const uint32_t *>(hw_taskStackArea(&bytes));
    ASSERT_GE(bytes, size_t(0x80000));
    EXPECT_EQ(area[0], fillPatternS);
    EXPECT_EQ(area[bytes / 4 - 1], fillPatternS);
    // Below the stacks lies the heap, untouched.
    EXPECT_NE(sim_readRam32(BaseOfStack - 4), 0x53535353u);
}

TEST(Boot, VectorsAreCopiedToOnChipRam) {
    simtest::boot();
    EXPECT_EQ(sim_readRam32(0x20000000), sim_readRam32(0x20000004));
    EXPECT_EQ(sim_readRam32(0x20000000), 0xE59FF018u);
    EXPECT_EQ(sim_readRam32(0x20000014), 0xEAFFFFFEu); // reserved: spins
    EXPECT_EQ(sim_readRam32(0x20000020), 0x50000000u);
    EXPECT_EQ(sim_readRam32(0x20000040), 0x10002000u); // functionArray
    EXPECT_NE(sim_cpu().vectors, nullptr);
}

TEST(Boot, CacheControlAndMeasurement) {
    simtest::boot();
    uint32_t c1 = sim_cpu().cp15[1][0];
    EXPECT_EQ(c1 & 0x1000u, 0x1000u); // instruction cache on
    EXPECT_EQ(c1 & 0x2u, 0x2u);       // alignment checks on
    EXPECT_EQ(c1 & (0x1u | 0x4u | 0x80u | 0x100u | 0x200u | 0x2000u), 0u);
    EXPECT_GE(sim_cpu().cacheOps, 1u);
    // 16 * 66 / 12 is 88. The multiplication has to come first, as 66 / 12 alone would be cut to 5
    // and give 80.
    EXPECT_EQ(ScuTimerCount, 0x10u * 66 / 12);
    EXPECT_GT(sim_now(), 0u); // the poll spent bus time
}

std::string order;

TEST(Boot, HandsOverToLowLevelInitThenMain) {
    order.clear();
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    rtTest_reset();
    start_setEntries([] { order += "lowlevel,"; }, [] { order += "main"; });
    reset();
    EXPECT_EQ(order, "lowlevel,main");
    start_setEntries(nullptr, nullptr);
}

TEST(Boot, InterruptBeforeDispatcherReturnsMasked) {
    simtest::boot();
    hw_setCpsr(HW_MODE_SVC); // interrupts open, no dispatcher yet
    sim_setIrqLine(true);
    // The line stays high throughout, so a return with interrupts open could take the interrupt
    // again; a count of exactly 1 goes with the masked return checked below.
    hw_burn(10);
    EXPECT_EQ(sim_cpu().irqCount, 1u);
    EXPECT_EQ(hw_getCpsr() & HW_PSR_I, HW_PSR_I);
    EXPECT_EQ(hw_getCpsr() & HW_MODE_MASK, HW_MODE_SVC);
    sim_setIrqLine(false);
}

TEST(Boot, InterruptRunsTheDispatcherInIrqModeWithIrqMasked) {
    static uint32_t modeSeen, irqs;
    simtest::boot();
    pIrqHandler = [] {
        modeSeen = hw_getCpsr();
        ++irqs;
        // The line must go down here, or the interrupt would be pending again as soon as the old
        // status is restored.
        sim_setIrqLine(false);
    };
    irqs = 0;
    hw_setCpsr(HW_MODE_SVC);
    sim_setIrqLine(true);
    sim_checkInterrupts();
    EXPECT_EQ(irqs, 1u);
    EXPECT_EQ(modeSeen & (HW_MODE_MASK | HW_PSR_I), HW_MODE_IRQ | HW_PSR_I);
    EXPECT_EQ(hw_getCpsr(), uint32_t(HW_MODE_SVC)); // status restored
    // Masked: pending but not taken until the mask opens.
    hw_setCpsr(HW_MODE_SVC | HW_PSR_I);
    sim_setIrqLine(true);
    hw_burn(100);
    EXPECT_EQ(irqs, 1u);
    // Opening the mask is enough to deliver the waiting interrupt: the count goes from 1 to 2
    // without another hw_burn.
    hw_setCpsr(HW_MODE_SVC);
    EXPECT_EQ(irqs, 2u);
    pIrqHandler = nullptr;
}

TEST(BootDeathTest, ExceptionReportsAndResetsThroughTheWatchdog) {
    EXPECT_EXIT(
        {
            SimConfig cfg;
            simtest::boot(cfg);
            sim_powerOn(cfg); // echo the debug port to stderr
            reset();
            exceptionHandler();
        },
        ::testing::ExitedWithCode(simHaltWatchdog),
        "<READER><ERROR MSG=\"RESET EXCEPTION\"/></READER><READER><ERROR><CONTEXT><EXCEPTION "
        "R0=\"0x50fffc00\" R1=\"0x00000000\".*<READER><MSGLOG></MSGLOG></READER>");
}

TEST(BootDeathTest, BusErrorTakesTheDataAbortPath) {
    EXPECT_EXIT(
        {
            SimConfig cfg;
            sim_powerOn(cfg);
            reset();
            hw_read32(0x60000000);
        },
        ::testing::ExitedWithCode(simHaltWatchdog), "bus error: read at 0x60000000");
}

TEST(Boot, ExceptionDumpAreaHoldsRegistersAndVectorOffset) {
    static bool halted;
    halted = false;
    simtest::boot();
    // Stop at the reset: the dump stays in RAM.
    sim_setHaltHandler([](SimHaltCause cause, const char *) {
        halted = cause == simHaltWatchdog;
        // Throwing leaves the firmware at the point of reset but keeps this process alive, so the
        // RAM can be read below; a child process would take the dump with it.
        throw 1; // back to the test (no fiber in between)
    });
    try {
        hw_write32(0x60000000, 1); // nothing there: data abort
    } catch (int) {
    }
    sim_setHaltHandler(nullptr);
    EXPECT_TRUE(halted);
    // The dump is read as words: word 0 holds its own address, word 1 the data abort's vector
    // offset 16, and word 19, at 0x50FFFC4C, a status whose low byte 0xD3 is supervisor mode with
    // both interrupt masks set, as boot left it.
    EXPECT_EQ(sim_readRam32(0x50FFFC00), 0x50FFFC00u);
    EXPECT_EQ(sim_readRam32(0x50FFFC04), 16u);
    EXPECT_EQ(sim_readRam32(0x50FFFC00 + 13 * 4), TopOfStack - 64); // abort mode sp
    EXPECT_EQ(sim_readRam32(0x50FFFC00 + 17 * 4), sim_cpu().sp[HW_MODE_SVC]);
    EXPECT_EQ(sim_readRam32(0x50FFFC00 + 19 * 4) & 0xFFu, 0xD3u);
}

} // namespace
