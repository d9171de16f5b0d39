/*
 * Controls the processor through its status register and coprocessor 15: interrupt masks, MMU,
 * caches and power-down. cpu_enableAllCache builds a flat section table from board_mmtbl and
 * switches MMU and caches on together; cpu_disableAllCache undoes this, and two state flags make
 * repeated calls harmless. cpu_suspend and cpu_resume are two halves of one sequence that share
 * sramBackupMemory and cpuSavedRegs.
 */
#include "cpu/cpu_hv3310.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "common/start.h"
#include "drivers/eFuse/efuse_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"

volatile int cache_state = 0;
volatile int mmu_state = 0;
uint8_t sramBackupMemory[131072];
uint32_t cpuSavedRegs[16];

// Virtual and physical addresses are equal, so code goes on running at the same address when the
// MMU is switched. A row with size 0 ends the table. It is not const because buildTable writes the
// RAM size into it.
mmap_t board_mmtbl[] = {
    {0x00000000, 0x00000000, 1, 3, 0}, // boot ROM
    {0x10000000, 0x10000000, 1, 3, 0},
    {0x20000000, 0x20000000, 1, 3, 0}, // on-chip RAM
    {0x21000000, 0x21000000, 1, 0, 0},
    {0x21800000, 0x21800000, 1, 0, 0}, // USB device controller
    {0x21900000, 0x21900000, 1, 0, 0},
    {0x22200000, 0x22200000, 1, 0, 0}, // camera interface and DMA
    {0x22400000, 0x22400000, 1, 0, 0},
    {0x22A00000, 0x22A00000, 1, 0, 0}, // interrupt controller
    {0x23300000, 0x23300000, 1, 0, 0}, // bus monitor
    {0x30000000, 0x30000000, 1, 0, 0}, // system control unit
    {0x30100000, 0x30100000, 1, 0, 0}, // UART 0
    {0x30200000, 0x30200000, 1, 0, 0}, // UART 1
    {0x30300000, 0x30300000, 1, 0, 0}, // SSP
    {0x30400000, 0x30400000, 1, 0, 0}, // I2C
    {0x30500000, 0x30500000, 1, 0, 0}, // timers
    {0x30600000, 0x30600000, 1, 0, 0}, // watchdog
    {0x30700000, 0x30700000, 1, 0, 0}, // GPIO
    {0x31000000, 0x31000000, 1, 0, 0}, // DDR controller
    {0x31100000, 0x31100000, 1, 0, 0}, // eFuse
    {0x40000000, 0x40000000, 1, 0, 0},
    {0x50000000, 0x50000000, 32, 3, 0}, // DDR RAM: size set from the fuse
    {0, 0, 0, 0, 0},
};

namespace {

uint32_t softCycles = 0;

// Coprocessor operations (MCR p15, 0, rd, crn, crm, op2).
void cp15(uint32_t crn, uint32_t crm, uint32_t op2, uint32_t v = 0) {
    hw_cp15Write(crn, 0, crm, op2, v);
}
void cleanInvalidateDCache() {
    cp15(7, 14, 0);
}
void drainWriteBuffer() {
    cp15(7, 10, 4);
}
void flushPrefetch() {
    cp15(7, 5, 4);
}

uint32_t control() {
    return hw_cp15Read(1, 0, 0, 0);
}

// One 4-byte entry maps 1 MB, so 0x4000 bytes span the 4 GB address space, and an address without
// a row keeps a zero entry, which faults. For 0x50000000 the index is 0x500, the entry lies at
// 0x2001D400 and, with cb 3, holds 0x50000C1E.
void buildTable() {
    for (uint32_t a = cpu_ttbBase; a < cpu_ttbBase + 0x4000; a += 4)
        hw_write32(a, 0);
    for (uint32_t a = cpu_ttb2Base; a < cpu_ttb2Base + 0x400; a += 4)
        hw_write32(a, 0);
    for (mmap_t *m = board_mmtbl; m->sz != 0; ++m) {
        if (m->va == 0x50000000)
            m->sz = eFuse_getVersion() <= 0x21 ? 16 : 32;
        for (uint32_t i = 0; i < m->sz; ++i) {
            uint32_t desc = ((m->pa + (i << 20)) & 0xFFF00000u) | 0xC12u | (uint32_t(m->cb) << 2);
            hw_write32(cpu_ttbBase + 4 * ((m->va >> 20) + i), desc);
        }
    }
}

} // namespace

void cpu_enableAllCache() {
    if (cache_state)
        return;
    if (!mmu_state)
        buildTable();
    hw_cp15Write(2, 0, 0, 0, cpu_ttbBase);
    // Sets domain 0 to manager, so the sections' access permissions are not checked.
    hw_cp15Write(3, 0, 0, 0, hw_cp15Read(3, 0, 0, 0) | 3);
    cp15(7, 7, 0); // invalidate both caches
    cp15(8, 7, 0); // invalidate the TLBs
    // 0x1805 sets the MMU, data cache, branch prediction and instruction cache bits. It comes
    // after the table base and the invalidations, since stale lines or translations would
    // otherwise be used at once.
    hw_cp15Write(1, 0, 0, 0, control() | 0x1805);
    flushPrefetch();
    cache_state = 1;
    mmu_state = 1;
}

void cpu_disableAllCache() {
    if (!cache_state)
        return;
    // Dirty lines must reach memory while the cache is still on; afterwards reads bypass it and
    // would find old data.
    cleanInvalidateDCache();
    drainWriteBuffer();
    hw_cp15Write(1, 0, 0, 0, control() & ~((1u << 12) | (1u << 2) | 1u));
    flushPrefetch();
    cleanInvalidateDCache();
    cache_state = 0;
    mmu_state = 0;
}

// The start is rounded down to a line and the end is exclusive: 0x1010 to 0x1041 covers the lines
// at 0x1000, 0x1020 and 0x1040.
void cpu_flushDCacheRange(uintptr_t start, uintptr_t end) {
    for (uintptr_t a = start & ~uintptr_t(cpu_cacheLine - 1); a < end; a += cpu_cacheLine)
        cp15(7, 14, 1, uint32_t(a));
    drainWriteBuffer();
}

// Invalidating drops whole lines without writing them back, so a neighbour's data sharing the
// first line would be lost; hence the alignment rule.
void cpu_invalidateDCacheRange(uintptr_t start, uintptr_t end) {
    if ((start % 32) != 0)
        log_assertionFailure("((uintptr_t)start % (32)) == 0", "library/cpu/cpu_hv3310", __LINE__,
                             true);
    for (uintptr_t a = start; a < end; a += cpu_cacheLine)
        cp15(7, 6, 1, uint32_t(a));
}

void cpu_flushDCache() {
    cleanInvalidateDCache();
}
void cpu_sync() {
    drainWriteBuffer();
}
void cpu_dsb() {
    drainWriteBuffer();
}

void cpu_idle() {
    cpu_enableInterrupts();
    hw_waitForInterrupt();
}

void cpu_enableInterrupts() {
    hw_setCpsr(hw_getCpsr() & ~HW_PSR_I);
}

// Returns true if interrupts were already masked, so that nested callers know not to enable them
// again.
bool cpu_disableInterrupts() {
    uint32_t cpsr = hw_getCpsr();
    hw_setCpsr(cpsr | HW_PSR_I);
    return (cpsr & HW_PSR_I) != 0;
}

int cpu_isIRQDisabled() {
    return (hw_getCpsr() & HW_PSR_I) != 0;
}
void cpu_disableFIQ() {
    hw_setCpsr(hw_getCpsr() | HW_PSR_F);
}
uint32_t cpu_readCycleCount() {
    return 0;
}
// Counts calls, not time: each call returns one more than the last.
uint32_t cpu_cycleCount() {
    return ++softCycles;
}
void cpu_assert() {
    exceptionHandler();
}
uint32_t cp15_readIdCode() {
    return hw_cp15Read(0, 0, 0, 0);
}
uint32_t cp15_readCacheType() {
    return hw_cp15Read(0, 0, 0, 1);
}
uint32_t cp15_readTLBType() {
    return hw_cp15Read(0, 0, 0, 3);
}
void cp15_write_c1(uint32_t value) {
    hw_cp15Write(1, 0, 0, 0, value);
}

void cpu_suspend() {
    void *sram = hw_ramPtr(cpu_onChipRam, sizeof sramBackupMemory);
    if (sram)
        std::memcpy(sramBackupMemory, sram, sizeof sramBackupMemory);
    cpuSavedRegs[0] = hw_cp15Read(2, 0, 0, 0);
    cpuSavedRegs[1] = hw_cp15Read(3, 0, 0, 0);
    cpuSavedRegs[2] = control();
    cpuSavedRegs[3] = hw_cp15Read(1, 0, 0, 1);
    // Saved before interrupts are unmasked below, so the caller gets back its own mask.
    cpuSavedRegs[4] = hw_getCpsr();
    cleanInvalidateDCache();
    hw_setCpsr(hw_getCpsr() & ~HW_PSR_I);
    // The chip powers the core down; it starts again at the wake function.
    hw_powerDown();
    cpu_resume();
}

void cpu_resume() {
    InitStacks(TopOfStack);
    void *sram = hw_ramPtr(cpu_onChipRam, sizeof sramBackupMemory);
    // The translation table lies in this RAM, so it must be back before the control register turns
    // the MMU on. That register is therefore written last of the four.
    if (sram)
        std::memcpy(sram, sramBackupMemory, sizeof sramBackupMemory);
    cleanInvalidateDCache();
    cp15(7, 5, 0); // invalidate the instruction cache
    drainWriteBuffer();
    hw_cp15Write(2, 0, 0, 0, cpuSavedRegs[0]);
    hw_cp15Write(3, 0, 0, 0, cpuSavedRegs[1]);
    hw_cp15Write(1, 0, 0, 1, cpuSavedRegs[3]);
    hw_cp15Write(1, 0, 0, 0, cpuSavedRegs[2]);
    // Back in the caller's state (the saved registers include its status).
    hw_setCpsr(cpuSavedRegs[4]);
}

void cpu_testReset() {
    cache_state = 0;
    mmu_state = 0;
    softCycles = 0;
}
