// Boot code: vector table, reset sequence, memory layout, interrupt entry
// and the common exception handler.
#pragma once
#include <cstdint>

// The boot code's symbols have C names: on the chip, start_arm.S defines or
// reaches them.
extern "C" {

// Boundaries published by the reset code (values in the chip's address space).
extern volatile uint32_t TopOfStack;
extern volatile uint32_t TopOfIrqStack;
extern volatile uint32_t BaseOfStack;
extern volatile uint32_t TopOfHeap;
extern volatile uint32_t BaseOfHeap;
extern volatile uint32_t ScuTimerCount;
extern const uint32_t fillPatternS; // 0x53535353, "SSSS"

// The interrupt layer's dispatcher, called by the interrupt entry; 0 until
// interrupt_init sets it.
extern void (*volatile pIrqHandler)();

enum : uint32_t {
    start_codeStart = 0x50000000, // image load address and entry point
    start_onChipVectors = 0x20000000,
    start_vectorWords = 17, // 8 vectors, 8 handler addresses, functionArray
    start_functionArray = 0x10002000,
    start_dumpArea = 0x50FFFC00, // exception dump, 20 words
    start_dumpWords = 20,
    start_ram16Top = 0x51000000,
    start_ram32Top = 0x52000000,
    start_svcStackSize = 0x80000,
    start_irqStackSize = 0x1000,
    start_smallStackSize = 64,
};

// The two entries the reset code hands over to. On the chip they are the
// linked `init_lowlevel` and `main`; on this host the simulator's start
// routine names them before it calls `reset`.
typedef void (*StartEntry)();
void start_setEntries(StartEntry initLowlevel, StartEntry mainEntry);

// Reset sequence: CPU state, vectors, data, RAM size, stacks, measurement,
// then init_lowlevel and main. (Returns only on this host when main returns.)
void reset();
void InitStacks(uint32_t topOfRam);
void FillStack();

// Vector targets.
void IRQHandler();
void UndefHandler();
void PreAbtHandler();
void DataAbtHandler();
void FIQHandler();
// The entry of cpu_assert: a report and a reset like any exception.
[[noreturn]] void exceptionHandler();
[[noreturn]] void doExceptionHandler(uint32_t vectorOffset);

} // extern "C"
