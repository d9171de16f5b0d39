// Task contexts of the kernel as fibers on one OS thread. On x86-64 a
// switch saves the callee-saved registers and the floating-point control
// words on the running stack and loads the other stack pointer (no system
// call: a busy serial line switches tasks tens of thousands of times per
// simulated second); elsewhere ucontext does it. Under AddressSanitizer
// every switch is announced so that the sanitizer knows which stack is live.
#include "sim.h"
#include "sim_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__x86_64__)
#define SIM_FAST_SWITCH 1
#else
#define SIM_FAST_SWITCH 0
#include <ucontext.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define SIM_ASAN 1
#else
#define SIM_ASAN 0
#endif

#if SIM_FAST_SWITCH
// sim_fiberSwap(&from->sp, to->sp): pushes rbp, rbx, r12-r15 and the
// MXCSR and x87 control words, keeps the stack pointer in *from, takes
// `to` and pops the same from there. sim_fiberStart is where a new fiber's
// first switch returns to: it calls r13(r12) and never comes back.
extern "C" void sim_fiberSwap(void **fromSp, void *toSp);
extern "C" void sim_fiberStart();
asm(R"(
    .text
    .globl sim_fiberSwap
    .type sim_fiberSwap, @function
sim_fiberSwap:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size sim_fiberSwap, .-sim_fiberSwap

    .globl sim_fiberStart
    .type sim_fiberStart, @function
sim_fiberStart:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size sim_fiberStart, .-sim_fiberStart
    .section .note.GNU-stack,"",@progbits
    .text
)");
#endif

namespace {

struct Fiber {
#if SIM_FAST_SWITCH
    void *sp; // the saved stack pointer while the fiber does not run
#else
    ucontext_t uc;
#endif
    const void *stackBottom;
    size_t stackSize;
    void (*entry)(void *);
    void *arg;
};
static_assert(sizeof(Fiber) <= sizeof(HwContext), "HwContext too small for a fiber");
static_assert(alignof(Fiber) <= alignof(HwContext), "HwContext alignment");

// The context that switched to the one now resuming: it learns its stack
// bounds from the sanitizer (needed for the host thread's own stack).
Fiber *switchedFrom = nullptr;

Fiber *fiberOf(HwContext *ctx) {
    return reinterpret_cast<Fiber *>(ctx->space);
}

void startSwitch(void **fakeStack, Fiber *to) {
#if SIM_ASAN
    __sanitizer_start_switch_fiber(fakeStack, to->stackBottom, to->stackSize);
#else
    (void)fakeStack;
    (void)to;
#endif
}

void finishSwitch(void *fakeStack) {
#if SIM_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
    if (switchedFrom) {
        switchedFrom->stackBottom = bottom;
        switchedFrom->stackSize = size;
    }
#else
    (void)fakeStack;
#endif
    switchedFrom = nullptr;
}

[[noreturn]] void runFiber(Fiber *f) {
    finishSwitch(nullptr);
    f->entry(f->arg);
    // A fiber entry ends by leaving with hw_contextExit; falling off would
    // end the whole thread.
    std::fputs("kxsim: task context returned\n", stderr);
    std::abort();
}

#if SIM_FAST_SWITCH
extern "C" [[noreturn]] void sim_fiberEntry(Fiber *f) {
    runFiber(f);
}
#else
void trampoline(unsigned hi, unsigned lo) {
    runFiber(reinterpret_cast<Fiber *>(uintptr_t((uint64_t(hi) << 32) | lo)));
}
#endif

} // namespace

void sim_fiberReset() {
    switchedFrom = nullptr;
}

void hw_contextMake(HwContext *ctx, void *stackLow, size_t bytes, void (*entry)(void *),
                    void *arg) {
    Fiber *f = new (ctx->space) Fiber{};
    f->stackBottom = stackLow;
    f->stackSize = bytes;
    f->entry = entry;
    f->arg = arg;
#if SIM_FAST_SWITCH
    // The first switch pops the control words, six registers (r12 the
    // fiber, r13 its entry) and returns into sim_fiberStart with the stack
    // 16-byte aligned for its call.
    uintptr_t top = (reinterpret_cast<uintptr_t>(stackLow) + bytes) & ~uintptr_t(15);
    uint64_t *sp = reinterpret_cast<uint64_t *>(top - 80);
    sp[0] = uint64_t(0x1F80) | uint64_t(0x037F) << 32;   // MXCSR, x87 control word
    sp[1] = 0;                                           // r15
    sp[2] = 0;                                           // r14
    sp[3] = reinterpret_cast<uint64_t>(&sim_fiberEntry); // r13
    sp[4] = reinterpret_cast<uint64_t>(f);               // r12
    sp[5] = 0;                                           // rbx
    sp[6] = 0;                                           // rbp
    sp[7] = reinterpret_cast<uint64_t>(&sim_fiberStart); // return address
    f->sp = sp;
#else
    getcontext(&f->uc);
    f->uc.uc_stack.ss_sp = stackLow;
    f->uc.uc_stack.ss_size = bytes;
    f->uc.uc_link = nullptr;
    // makecontext passes int-sized arguments: the fiber's address travels in
    // two 32-bit halves (the high half is 0 where pointers are 32 bits wide).
    uint64_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->uc, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p >> 32),
                unsigned(p & 0xFFFFFFFFu));
#endif
}

void hw_contextSwitch(HwContext *from, HwContext *to) {
    Fiber *src = fiberOf(from);
    Fiber *dst = fiberOf(to);
    if (src == dst)
        return;
    void *fake = nullptr;
    startSwitch(&fake, dst);
    switchedFrom = src;
#if SIM_FAST_SWITCH
    sim_fiberSwap(&src->sp, dst->sp);
#else
    swapcontext(&src->uc, &dst->uc);
#endif
    finishSwitch(fake);
}

void hw_contextExit(HwContext *to) {
    Fiber *dst = fiberOf(to);
    startSwitch(nullptr, dst);
    switchedFrom = nullptr;
#if SIM_FAST_SWITCH
    void *abandoned = nullptr;
    sim_fiberSwap(&abandoned, dst->sp);
#else
    setcontext(&dst->uc);
#endif
    std::abort();
}

void hw_stackGuard(void *p, size_t bytes) {
#if SIM_ASAN
    __asan_poison_memory_region(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}
