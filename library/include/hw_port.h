// The small platform interface under the firmware: what the boot code, the
// kernel and the CPU layer do with instructions on the chip (status register
// moves, coprocessor access, context switches, the vector table) and the few
// facts the linker gives them. On this host the simulated chip supplies it.
#pragma once
#include <cstddef>
#include <cstdint>

// Task stacks on this host need more room than on the chip (wider words,
// bigger frames, sanitizer red zones): every stack size in words is
// multiplied by this factor when it is carved from the supervisor stack.
#ifndef KX_STACK_SCALE
#define KX_STACK_SCALE 1
#endif

// Processor status bits.
enum : uint32_t {
    HW_MODE_MASK = 0x1F,
    HW_MODE_USR = 0x10,
    HW_MODE_FIQ = 0x11,
    HW_MODE_IRQ = 0x12,
    HW_MODE_SVC = 0x13,
    HW_MODE_ABT = 0x17,
    HW_MODE_UND = 0x1B,
    HW_MODE_SYS = 0x1F,
    HW_PSR_T = 0x20,
    HW_PSR_F = 0x40,
    HW_PSR_I = 0x80,
};

// Current and saved program status (MRS/MSR). Writing a status that opens
// IRQ while an interrupt is pending takes the interrupt at once.
uint32_t hw_getCpsr();
void hw_setCpsr(uint32_t value);
uint32_t hw_getSpsr();
void hw_setSpsr(uint32_t value);
// Banked stack pointer and saved status of a mode (set up by the boot code).
void hw_setModeStack(uint32_t mode, uint32_t sp, uint32_t spsr);
uint32_t hw_getModeStack(uint32_t mode);

// System control coprocessor (MRC/MCR p15, op1, crn, crm, op2).
uint32_t hw_cp15Read(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2);
void hw_cp15Write(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t value);

// Exception vectors as the core takes them.
struct HwVectors {
    void (*reset)();
    void (*undef)();
    void (*swi)();
    void (*prefetchAbort)();
    void (*dataAbort)();
    void (*reserved)();
    void (*irq)();
    void (*fiq)();
};
void hw_installVectors(const HwVectors *vectors);

// What the software-interrupt vector finds: the calling instruction, its
// state and the caller's saved registers r0 to r12 (r0 is the result).
struct HwSwiFrame {
    uint32_t instruction;
    bool thumb;
    uint32_t regs[13];
};
HwSwiFrame *hw_swiFrame();

// Time: a busy wait or status poll spends `cycles` bus cycles (66 MHz);
// the idle loop lets time run on to the next device event.
void hw_burn(uint32_t cycles);
// Time spent computing (`cycles` bus cycles of work done in C++): the
// simulated chip charges it to virtual time, which otherwise stands still
// while code runs; on the chip the work itself took the time.
void hw_chargeCompute(uint32_t cycles);
void hw_idle();
// A counted busy loop of the chip (176 iterations per microsecond).
inline void hw_spin(uint32_t iterations) {
    hw_burn(uint32_t(uint64_t(iterations) * 3 / 8));
}
// Wait for interrupt: time runs until an interrupt is taken or pending.
void hw_waitForInterrupt();
// Power-down: the core stops until a wake source (the wake timer or an
// interrupt) and then starts in a reset-like state; on-chip RAM is lost.
void hw_powerDown();

// Memory facts: `end` of the image (first byte after the zero-initialised
// data), a pointer to simulated RAM, and the area that stands for the
// supervisor stack out of which the kernel carves the task stacks.
uint32_t hw_imageEnd();
void *hw_ramPtr(uint32_t addr, uint32_t bytes);
// The reverse: the chip address of memory the firmware reaches by pointer
// (what a DMA controller is given); 0 for memory outside the chip's RAM.
uint32_t hw_chipAddr(const void *p);
void *hw_taskStackArea(size_t *bytes);

// Mark [p, p + bytes) as a guard between two task stacks: a task that runs
// over its stack into it is caught on this host (nothing on the chip).
// Guards are whole pages here, and task stacks start on page boundaries.
void hw_stackGuard(void *p, size_t bytes);
#ifndef KX_STACK_GUARD_BYTES
#define KX_STACK_GUARD_BYTES 4096
#endif

// Execution contexts of the kernel's tasks.
struct alignas(16) HwContext {
    unsigned char space[1536];
};
// Prepare `ctx` to run entry(arg) on the stack [stackLow, stackLow + bytes).
void hw_contextMake(HwContext *ctx, void *stackLow, size_t bytes, void (*entry)(void *), void *arg);
// Save the running context in `from` and resume `to`.
void hw_contextSwitch(HwContext *from, HwContext *to);
// Leave the running context for good and resume `to`.
[[noreturn]] void hw_contextExit(HwContext *to);

// Jump to an address with the machine as it is (a restart of the firmware
// or of the boot ROM): on this host the run ends with the restart recorded.
[[noreturn]] void hw_restartAt(uint32_t addr);

// The processor meets an undefined instruction; a branch to an address
// (one where nothing is mapped aborts the prefetch). Both enter the
// exception vectors with the status as it is (Thumb state included).
[[noreturn]] void hw_undefinedInstruction();
[[noreturn]] void hw_branchTo(uint32_t addr);

// The standard library's assertion routine: reports and stops.
[[noreturn]] void hw_assertFail(const char *expr, const char *file, int line, const char *func);

// Raw debug output for code that runs before the console exists.
void hw_debugWrite(const char *text, size_t len);

// One line for the record of happenings that a simulator keeps (module
// stand-ins note what they were asked to do); nothing on the chip.
void hw_traceLine(const char *text);
