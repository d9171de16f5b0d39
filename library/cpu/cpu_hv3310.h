// CPU layer: interrupt masks, the MMU with its flat section map, cache
// maintenance, idle wait and the power-down save and restore.
#pragma once
#include <cstddef>
#include <cstdint>

typedef struct _mmap {
    uint32_t va;
    uint32_t pa;
    uint32_t sz : 16; // MB
    uint32_t cb : 2;  // cacheable and bufferable bits of the section descriptor
    uint32_t rsvd : 14;
} mmap_t;

extern mmap_t board_mmtbl[];
extern volatile int cache_state;
extern volatile int mmu_state;
extern uint8_t sramBackupMemory[131072];
extern uint32_t cpuSavedRegs[16];

enum : uint32_t {
    cpu_ttbBase = 0x2001C000,  // first-level translation table (16 KB)
    cpu_ttb2Base = 0x2001BC00, // 1 KB cleared with it
    cpu_cacheLine = 32,
    cpu_onChipRam = 0x20000000,
};

void cpu_enableAllCache();
void cpu_disableAllCache();
void cpu_flushDCacheRange(uintptr_t start, uintptr_t end);
void cpu_invalidateDCacheRange(uintptr_t start, uintptr_t end);
void cpu_flushDCache();
void cpu_sync();
void cpu_dsb();
void cpu_idle();
void cpu_enableInterrupts();
bool cpu_disableInterrupts();
int cpu_isIRQDisabled();
void cpu_disableFIQ();
uint32_t cpu_readCycleCount();
uint32_t cpu_cycleCount();
[[noreturn]] void cpu_assert();
uint32_t cp15_readIdCode();
uint32_t cp15_readCacheType();
uint32_t cp15_readTLBType();
void cp15_write_c1(uint32_t value);
// Power down until a wake source, then restore and return.
void cpu_suspend();
void cpu_resume();

// Test hook: caches and MMU off, table forgotten.
void cpu_testReset();
