// CPU layer, system control, eFuse and the semihosting service.
#include <gtest/gtest.h>

#include <cstring>

#include "../sim/simtest.h"
#include "drivers/eFuse/efuse_hv3310.h"
#include "hw_access.h"

namespace {

// Checks the CPU layer, clock and power control, eFuse, system parameters and the semihosting
// service through the registers and memory they leave behind. Each test boots the simulated chip
// afresh, calls the driver and compares the outcome with expected values. Translation table checks
// go through descriptor, which reads the 4-byte entry for one megabyte, so index 0x500 covers
// 0x50000000. The Semihosting tests enter through a simulated SWI, pass larger arguments in a heap
// block and read the collected debug output.
uint32_t descriptor(uint32_t mb) {
    return sim_readRam32(cpu_ttbBase + 4 * mb);
}

class MmuLayout : public ::testing::TestWithParam<uint8_t> {};

TEST_P(MmuLayout, FlatSectionMapCoversTheRam) {
    SimConfig cfg;
    cfg.chipVersion = GetParam();
    simtest::boot(cfg);
    cpu_enableAllCache();
    // The fused version decides the RAM size: 0x21 maps 16 MB, with 0x50F00000 as the last
    // section, and 0x22 maps 32 MB, up to the section at 0x51F00000.
    uint32_t mb = GetParam() >= 0x22 ? 32 : 16;
    // 0xC12 is the section entry without caching; adding 0xC sets the cacheable and bufferable
    // bits, giving the 0xC1E expected for RAM.
    EXPECT_EQ(descriptor(0x500), 0x50000000u | 0xC12u | 0xCu);
    EXPECT_EQ(descriptor(0x500 + mb - 1), (0x50000000u + ((mb - 1) << 20)) | 0xC1Eu);
    EXPECT_EQ(descriptor(0x500 + mb), 0u);
    EXPECT_EQ(descriptor(0x300), 0x30000C12u); // peripherals: not cached
    EXPECT_EQ(descriptor(0x22A), 0x22A00C12u);
    EXPECT_EQ(descriptor(0x200), 0x20000C1Eu);
    EXPECT_EQ(descriptor(0x001), 0u);
    EXPECT_EQ(sim_cpu().cp15[2][0], cpu_ttbBase);
    // Domain 0 set to 3 is manager access, in which the MMU does not check the permission bits of
    // a section.
    EXPECT_EQ(sim_cpu().cp15[3][0] & 3u, 3u);
    EXPECT_EQ(sim_cpu().cp15[1][0] & 0x1805u, 0x1805u);
    EXPECT_EQ(cache_state, 1);
    cpu_disableAllCache();
    EXPECT_EQ(sim_cpu().cp15[1][0] & 0x1005u, 0u);
    EXPECT_EQ(mmu_state, 0);
}

INSTANTIATE_TEST_SUITE_P(Fuse, MmuLayout, ::testing::Values(0x21, 0x22));

TEST(Cpu, CacheRangesAndMasks) {
    simtest::boot();
    uint32_t ops = sim_cpu().cacheOps;
    cpu_flushDCacheRange(0x1010, 0x1041); // lines 0x1000, 0x1020, 0x1040
    EXPECT_EQ(sim_cpu().cacheOps - ops, 3u + 1u);
    ops = sim_cpu().cacheOps;
    cpu_invalidateDCacheRange(0x2000, 0x2021); // the end's line included
    EXPECT_EQ(sim_cpu().cacheOps - ops, 2u);
    EXPECT_TRUE(cpu_disableInterrupts()); // masked since reset
    cpu_enableInterrupts();
    // The result tells whether interrupts were already masked, which lets nested callers restore
    // the earlier state.
    EXPECT_FALSE(cpu_disableInterrupts());
    EXPECT_EQ(cp15_readIdCode(), 0x41069265u);
    EXPECT_EQ(cpu_cycleCount(), 1u);
    EXPECT_EQ(cpu_readCycleCount(), 0u);
    // An invalidate throws away whole 32-byte lines, so a start in the middle of one would lose
    // unwritten data in front of it. The flush above accepts such a start because writing back
    // loses nothing.
    EXPECT_EXIT(cpu_invalidateDCacheRange(0x2004, 0x2040),
                ::testing::ExitedWithCode(simHaltWatchdog),
                "assert \\( \\(\\(uintptr_t\\)start % \\(32\\)\\) == 0 \\) failed");
}

TEST(Cpu, PowerDownSleepsUntilTheWakeTimerAndRestoresOnChipRam) {
    simtest::boot();
    cpu_enableAllCache();
    uint32_t vector0 = sim_readRam32(0x20000000);
    uint32_t desc = descriptor(0x500);
    uint64_t before = sim_now();
    // The wake timer has to be programmed before cpu_suspend, as it is what ends the sleep; the
    // upper bound of 6 ms below confirms that.
    EXPECT_EQ(scu_suspend(nullptr, false, false, 5), 0u);
    cpu_suspend();
    EXPECT_GE(sim_now() - before, 5 * SIM_CYCLES_PER_MS);
    EXPECT_LT(sim_now() - before, 6 * SIM_CYCLES_PER_MS);
    EXPECT_EQ(sim_readRam32(0x20000000), vector0);
    EXPECT_EQ(descriptor(0x500), desc);
    EXPECT_EQ(sim_cpu().cp15[1][0] & 0x1805u, 0x1805u);
    EXPECT_EQ(sim_cpu().sp[HW_MODE_IRQ], TopOfIrqStack); // stacks rebuilt
    scu_resume();
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_SCRATCH), 0u);
}

TEST(Scu, ClockRatesFromThePll) {
    simtest::boot();
    EXPECT_EQ(scu_getCpuClockFrequency(), 528000000u);
    EXPECT_EQ(sys_getApbClk(), 66000000u);
    EXPECT_EQ(sys_getAhbClk(), 132000000u);
    EXPECT_EQ(sys_getCpuCyclesPerUsec(), 528u);
    hw_set32(SCU_BASE + SCU_CLKCTRL, (1u << 16) | (1u << 20));
    EXPECT_EQ(scu_getCpuClockFrequency(), 264000000u);
    EXPECT_EQ(sys_getApbClk(), 33000000u);
    hw_write32(SCU_BASE + SCU_PLL, 0x21020000); // M 33, N 2
    EXPECT_EQ(sys_getSysClk(), 99000000u);
    scu_setExtClk_freq(8250000); // AHB 24.75 MHz / 3
    // The register holds the divider minus one: 24.75 MHz / 8.25 MHz = 3 is stored as 2.
    EXPECT_EQ(scu_getExtClk(), 2u);
    EXPECT_EQ(scu_getExtClkFreq(), 8250000u);
}

TEST(Scu, SuspendProgramsTheWakeTimer) {
    simtest::boot();
    scu_suspend(nullptr, true, false, 1);
    // The period counts tenths of a millisecond: the 1 ms asked for is raised to 3 ms, or 30,
    // while 50 ms below gives 500.
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_WAKEPERIOD), 30u); // at least 3 ms
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_WAKETIMER) & 0x80000001u, 0x80000001u);
    uint32_t aon = hw_read32(SCU_BASE + SCU_AON);
    EXPECT_NE(aon & (1u << 26), 0u); // UART may wake
    EXPECT_EQ(aon & (1u << 27), 0u);
    EXPECT_EQ(aon & 0xEu, 0u);
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_POWER) & 0x7u, 0x2u);
    EXPECT_NE(hw_read32(SCU_BASE + SCU_CLKCTRL) & 2u, 0u);
    scu_suspend(nullptr, false, false, 0);
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_WAKETIMER) & 0x80000000u, 0u);
    scu_suspend(nullptr, false, false, 50);
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_WAKEPERIOD), 500u);
}

TEST(Scu, UsbPowerUpResumesAtItsStoredStep) {
    simtest::boot();
    sim_scuSetUsbStatus(false, false, true);
    EXPECT_EQ(scu_powerUsb(1), -7); // no PHY: stops after step 0
    EXPECT_TRUE(hw_read32(SCU_BASE + SCU_AON) & 1u);
    hw_clear32(SCU_BASE + SCU_AON, 1); // a restart from step 0 would set it again
    sim_scuSetUsbStatus(true, false, true);
    EXPECT_EQ(scu_powerUsb(1), -7); // controller never comes: times out in step 2
    // Still clear, so the second call went on from the stored step and did not repeat step 0.
    EXPECT_FALSE(hw_read32(SCU_BASE + SCU_AON) & 1u);
    EXPECT_NE(hw_read32(SCU_BASE + SCU_POWER) & (1u << 10), 0u);
    sim_scuSetUsbStatus(true, true, true);
    EXPECT_EQ(scu_powerUsb(1), 0);
    EXPECT_EQ(scu_powerUsb(1), 0);
    EXPECT_EQ(scu_powerUsb(0), 0);
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_POWER), 0x01000004u);
}

TEST(Scu, UartPolarityAndPower) {
    simtest::boot();
    scu_uart0SetPolarity(1);
    uint32_t aon = hw_read32(SCU_BASE + SCU_AON);
    EXPECT_EQ(aon & ((1u << 15) | (1u << 16) | (1u << 17)), (1u << 15) | (1u << 16) | (1u << 17));
    sys_uart0SetPolarity(2); // anything but 1 is inverted
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_AON) & (1u << 17), 0u);
    EXPECT_EQ(sys_uart0GetPolarityState(), 0);
    sys_matchStrapPolarity(); // strap bit 19 set by the board
    EXPECT_EQ(sys_uart0GetPolarityState(), 1);
    sys_powerUart(1);
    EXPECT_NE(hw_read32(SCU_BASE + SCU_POWER) & (1u << 9), 0u);
    EXPECT_EQ(hw_read32(SCU_BASE + SCU_POWER) & (1u << 24), 0u); // applied
    EXPECT_EQ(scu_readStrap(), 8u);
    sys_writeScratchReg(3, 0x1234);
    EXPECT_EQ(sys_readScratchReg(3), 0x1234u);
}

TEST(EFuse, VersionAndIdentifier) {
    SimConfig cfg;
    cfg.chipId = 0x332211;
    cfg.chipIdWord = 0xC0000001;
    simtest::boot(cfg);
    EXPECT_EQ(eFuse_getVersion(), 0x21);
    // The 24 bits of chipId form the low part and the word goes above them without its two top
    // bits: 1 << 24 plus 0x332211.
    EXPECT_EQ(eFuse_getId(), 0x1332211ull);
}

TEST(Sys, ParametersAndClock) {
    simtest::boot();
    intptr_t v = -1;
    EXPECT_EQ(sys_getParam(sysParam_maintainConnection, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(sys_setParam(sysPMSE, 5), 0);
    EXPECT_TRUE(sysSuspendEnableUart);
    EXPECT_EQ(sys_setParam(sysPMMC, 1), -19);
    EXPECT_EQ(sys_getParam(7, &v), -19);
    struct timeval tv;
    EXPECT_EQ(gettimeofday__(&tv, nullptr), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EXIT(gettimeofday__(nullptr, nullptr), ::testing::ExitedWithCode(simHaltWatchdog),
                "assert \\( tp \\) failed");
}

class Semihosting : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::boot();
        sim_clearDebugOutput();
    }
    // 0x123456 is the semihosting SWI number in ARM state, 0xAB the one in Thumb state; the second
    // argument selects the state.
    uint32_t arm(uint32_t op, uint32_t arg = 0) { return sim_swi(0x123456, false, op, arg); }
    // Parameter blocks live in the simulated RAM (a heap block).
    uint32_t block() {
        // Allocated on first use and kept for the test, so repeated calls give the same address;
        // TearDown releases it.
        if (!mem)
            mem = mallocWrap(0x1000);
        return mallocWrap_chipAddress(mem);
    }
    void *mem = nullptr;
    void TearDown() override { freeWrap(mem); }
    void poke(uint32_t addr, const char *s) {
        // Running up to and including the length copies the terminating zero, which the string
        // write call needs to stop.
        for (size_t i = 0; i <= std::strlen(s); ++i)
            hw_write8(addr + uint32_t(i), uint8_t(s[i]));
    }
};

TEST_F(Semihosting, UnservedCallsPrintTheirNumber) {
    EXPECT_EQ(arm(0x06), 0x06u);
    EXPECT_EQ(arm(0x18), 0x18u);
    arm(0x21);
    arm(0x20022);
    arm(0x20026);
    EXPECT_EQ(sim_debugOutput(), "0x06\r\n0x18\r\nDefault0x200220x20026");
}

TEST_F(Semihosting, ConsoleWritesAndInformation) {
    uint32_t b = block();
    poke(b + 0x100, "hello");
    hw_write32(b, 2); // handle 2 still goes to the console
    hw_write32(b + 4, b + 0x100);
    hw_write32(b + 8, 5);
    EXPECT_EQ(arm(0x05, b), 0u);
    EXPECT_EQ(arm(0x03, b + 0x100), 0x03u);
    // The single-character call has printed the h, so this one starts one byte on and prints ello
    // up to the zero.
    EXPECT_EQ(arm(0x04, b + 0x101), 0x04u);
    EXPECT_EQ(sim_debugOutput(), "hellohello");
    EXPECT_EQ(arm(0x01), 1u);
    EXPECT_EQ(arm(0x02), 0u);
    EXPECT_EQ(arm(0x11), 0u);
    // Heap and stack information through a pointer to a pointer.
    hw_write32(b + 0x200, b + 0x300);
    arm(0x16, b + 0x200);
    EXPECT_EQ(sim_readRam32(b + 0x300), BaseOfHeap);
    EXPECT_EQ(sim_readRam32(b + 0x304), TopOfHeap);
    EXPECT_EQ(sim_readRam32(b + 0x308), TopOfStack);
    EXPECT_EQ(sim_readRam32(b + 0x30C), BaseOfStack);
    // An empty command line.
    poke(b + 0x400, "garbage!");
    hw_write32(b + 0x500, b + 0x400);
    hw_write32(b + 0x504, 64);
    EXPECT_EQ(arm(0x15, b + 0x500), 0u);
    // The eight characters of the filler cover both words read here, so a zero in each proves they
    // were cleared.
    EXPECT_EQ(sim_readRam32(b + 0x400), 0u);
    EXPECT_EQ(sim_readRam32(b + 0x404), 0u);
}

TEST_F(Semihosting, OnlyTheSemihostingNumbersAreServed) {
    EXPECT_EQ(sim_swi(0xAB, true, 0x06, 0), 0x06u);
    EXPECT_EQ(sim_debugOutput(), "0x06\r\n");
    EXPECT_EQ(sim_swi(0x12, false, 0x01, 0), 0x01u); // another SWI: nothing changes
    // A Thumb SWI has only eight bits for its number, so 0x123456 does not count there.
    EXPECT_EQ(sim_swi(0x123456, true, 0x01, 0), 0x01u);
    EXPECT_EQ(sim_debugOutput(), "0x06\r\n");
    EXPECT_EQ(inSWI, 0);
    EXPECT_EQ(hw_getCpsr() & HW_MODE_MASK, HW_MODE_SVC);
}

} // namespace
