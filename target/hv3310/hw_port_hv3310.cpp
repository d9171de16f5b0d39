// The platform interface (hw_port.h) on the HV3310 itself: status register
// moves, coprocessor access, mode stacks, task contexts and the memory facts
// of the linked image. The ARM-state pieces that cannot be written in C++
// live in context_arm.S; the boot code is library/common/start_arm.S.
#include "hw_port.h"

#include "Norvane/log/log.h"
#include "common/start.h"
#include "hw_access.h"
#include "sys/sys_hv3310.h"

extern "C" {
// From the linker script: the first byte after the zero-initialised data.
extern uint8_t end[];
// context_arm.S
void chip_contextSwitch(HwContext *from, HwContext *to);
[[noreturn]] void chip_contextExit(HwContext *to);
void chip_contextStart();
void chip_setModeStack(uint32_t mode, uint32_t sp, uint32_t spsr);
uint32_t chip_getModeStack(uint32_t mode);
[[noreturn]] void chip_jump(uint32_t addr);
[[noreturn]] void chip_undefined();
}

namespace {

// Stack of the start-up code (reset, init_lowlevel, main before the kernel
// runs): the top of the supervisor stack, kept out of the task stacks.
constexpr size_t startupStackBytes = 8 * 1024;

// Stack pointer of a suspended context: the first word of its record.
uint32_t *&savedSp(HwContext *ctx) {
    return *reinterpret_cast<uint32_t **>(ctx->space);
}

HwSwiFrame swiFrame;

} // namespace

uint32_t hw_getCpsr() {
    uint32_t v;
    asm volatile("mrs %0, cpsr" : "=r"(v));
    return v;
}
void hw_setCpsr(uint32_t value) {
    asm volatile("msr cpsr_cxsf, %0" : : "r"(value) : "memory", "cc");
}
uint32_t hw_getSpsr() {
    uint32_t v;
    asm volatile("mrs %0, spsr" : "=r"(v));
    return v;
}
void hw_setSpsr(uint32_t value) {
    asm volatile("msr spsr_cxsf, %0" : : "r"(value) : "memory");
}

void hw_setModeStack(uint32_t mode, uint32_t sp, uint32_t spsr) {
    chip_setModeStack(mode, sp, spsr);
}
uint32_t hw_getModeStack(uint32_t mode) {
    return chip_getModeStack(mode);
}

// MRC and MCR carry the register numbers in the instruction: one case for
// every system control register the firmware reaches.
#define KX_CP15_KEY(crn, op1, crm, op2) (((crn) << 12) | ((op1) << 8) | ((crm) << 4) | (op2))
#define KX_CP15_READ(crn, op1, crm, op2)                                                           \
    case KX_CP15_KEY(crn, op1, crm, op2):                                                          \
        asm volatile("mrc p15, " #op1 ", %0, c" #crn ", c" #crm ", " #op2 : "=r"(v));              \
        return v;
#define KX_CP15_WRITE(crn, op1, crm, op2)                                                          \
    case KX_CP15_KEY(crn, op1, crm, op2):                                                          \
        asm volatile("mcr p15, " #op1 ", %0, c" #crn ", c" #crm ", " #op2                          \
                     :                                                                             \
                     : "r"(value)                                                                  \
                     : "memory");                                                                  \
        return;

uint32_t hw_cp15Read(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2) {
    uint32_t v;
    switch (KX_CP15_KEY(crn, op1, crm, op2)) {
        KX_CP15_READ(0, 0, 0, 0) // main identification
        KX_CP15_READ(0, 0, 0, 1) // cache type
        KX_CP15_READ(0, 0, 0, 3) // TLB type
        KX_CP15_READ(1, 0, 0, 0) // control
        KX_CP15_READ(1, 0, 0, 1) // auxiliary control
        KX_CP15_READ(2, 0, 0, 0) // translation table base
        KX_CP15_READ(3, 0, 0, 0) // domain access control
    default:
        hw_assertFail("coprocessor register not reached by this build", __FILE__, __LINE__,
                      __func__);
    }
}

void hw_cp15Write(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t value) {
    switch (KX_CP15_KEY(crn, op1, crm, op2)) {
        KX_CP15_WRITE(1, 0, 0, 0)  // control
        KX_CP15_WRITE(1, 0, 0, 1)  // auxiliary control
        KX_CP15_WRITE(2, 0, 0, 0)  // translation table base
        KX_CP15_WRITE(3, 0, 0, 0)  // domain access control
        KX_CP15_WRITE(7, 0, 5, 0)  // invalidate the instruction cache
        KX_CP15_WRITE(7, 0, 5, 4)  // flush the prefetch buffer
        KX_CP15_WRITE(7, 0, 6, 1)  // invalidate a data cache line
        KX_CP15_WRITE(7, 0, 7, 0)  // invalidate both caches
        KX_CP15_WRITE(7, 0, 10, 4) // drain the write buffer
        KX_CP15_WRITE(7, 0, 14, 1) // clean and invalidate a data cache line
        KX_CP15_WRITE(8, 0, 7, 0)  // invalidate the TLBs
    case KX_CP15_KEY(7, 0, 14, 0):
        // Clean and invalidate the whole data cache: test, clean and
        // invalidate until the core reports it clean.
        asm volatile("1: mrc p15, 0, APSR_nzcv, c7, c14, 3\n\tbne 1b" : : : "memory", "cc");
        return;
    default:
        hw_assertFail("coprocessor register not reached by this build", __FILE__, __LINE__,
                      __func__);
    }
}

// The vector table is the image's first words (start_arm.S); nothing to install.
void hw_installVectors(const HwVectors *) {}

HwSwiFrame *hw_swiFrame() {
    return &swiFrame;
}

// The software-interrupt entry of start_arm.S: the caller's r0 to r12 on the
// supervisor stack, its status and the address after the SWI instruction.
extern "C" void start_swiEntry(uint32_t *regs, uint32_t spsr, uint32_t returnAddress) {
    swiFrame.thumb = (spsr & HW_PSR_T) != 0;
    swiFrame.instruction = swiFrame.thumb ? *reinterpret_cast<const uint16_t *>(returnAddress - 2)
                                          : *reinterpret_cast<const uint32_t *>(returnAddress - 4);
    for (int i = 0; i < 13; ++i)
        swiFrame.regs[i] = regs[i];
    sys_handlerSWI();
    regs[0] = swiFrame.regs[0];
}

// On the chip the time a busy wait or poll takes is spent by the loop
// itself; a wait asked for explicitly spins at least that many cycles.
void hw_burn(uint32_t cycles) {
    for (uint32_t i = 0; i < cycles; ++i)
        asm volatile("nop");
}
// The computation has already taken its time.
void hw_chargeCompute(uint32_t) {}
void hw_idle() {}
void hw_waitForInterrupt() {
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
}
// The system control unit has stopped the clocks: wait for the wake source.
void hw_powerDown() {
    hw_waitForInterrupt();
}

uint32_t hw_imageEnd() {
    return uint32_t(reinterpret_cast<uintptr_t>(end));
}
void *hw_ramPtr(uint32_t addr, uint32_t) {
    return reinterpret_cast<void *>(uintptr_t(addr));
}
uint32_t hw_chipAddr(const void *p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// The tasks' stacks are carved from the supervisor stack below the start-up
// code's own.
void *hw_taskStackArea(size_t *bytes) {
    *bytes = start_svcStackSize - startupStackBytes;
    return reinterpret_cast<void *>(uintptr_t(BaseOfStack));
}
void hw_stackGuard(void *, size_t) {}

// A new context starts in chip_contextStart with the entry in r4 and its
// argument in r5: its first switch pops r4 to r11 and the program counter.
void hw_contextMake(HwContext *ctx, void *stackLow, size_t bytes, void (*entry)(void *),
                    void *arg) {
    uintptr_t top = (reinterpret_cast<uintptr_t>(stackLow) + bytes) & ~uintptr_t(7);
    uint32_t *sp = reinterpret_cast<uint32_t *>(top) - 9;
    for (int i = 0; i < 9; ++i)
        sp[i] = 0;
    sp[0] = uint32_t(reinterpret_cast<uintptr_t>(entry));
    sp[1] = uint32_t(reinterpret_cast<uintptr_t>(arg));
    sp[8] = uint32_t(reinterpret_cast<uintptr_t>(&chip_contextStart));
    savedSp(ctx) = sp;
}
void hw_contextSwitch(HwContext *from, HwContext *to) {
    chip_contextSwitch(from, to);
}
void hw_contextExit(HwContext *to) {
    chip_contextExit(to);
}
// A task entry that returns: nothing to resume it to.
extern "C" void chip_contextReturned() {
    hw_assertFail("task context returned", __FILE__, __LINE__, __func__);
}

void hw_restartAt(uint32_t addr) {
    hw_setCpsr(hw_getCpsr() | HW_PSR_I | HW_PSR_F);
    chip_jump(addr);
}

void hw_undefinedInstruction() {
    chip_undefined();
}

void hw_branchTo(uint32_t addr) {
    chip_jump(addr);
}

void hw_assertFail(const char *expr, const char *file, int line, const char *) {
    log_assertionFailure(expr, file, line, true);
    exceptionHandler();
}

// Raw debug output before the console exists: polled, straight into the
// transmit FIFO of the debug console's UART (port 1).
void hw_debugWrite(const char *text, size_t len) {
    constexpr uint32_t uart1 = 0x30200000;
    constexpr uint32_t data = 0x00, iir = 0x08, iirTxFull = 1u << 4;
    for (size_t i = 0; i < len; ++i) {
        while (hw_read32(uart1 + iir) & iirTxFull) {
        }
        hw_write32(uart1 + data, uint8_t(text[i]));
    }
}

// The chip keeps no record of happenings.
void hw_traceLine(const char *) {}
