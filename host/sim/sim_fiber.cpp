// Task contexts of the kernel as ucontext fibers on one OS thread. Under
// AddressSanitizer every switch is announced so that the sanitizer knows
// which stack is live.
#include "sim.h"
#include "sim_internal.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define SIM_ASAN 1
#else
#define SIM_ASAN 0
#endif

namespace {

struct Fiber {
    ucontext_t uc;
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

// makecontext passes int-sized arguments: the fiber's address travels in two
// 32-bit halves (the high half is 0 where pointers are 32 bits wide).
void trampoline(unsigned hi, unsigned lo) {
    Fiber *f = reinterpret_cast<Fiber *>(uintptr_t((uint64_t(hi) << 32) | lo));
    finishSwitch(nullptr);
    f->entry(f->arg);
    // A fiber entry ends by leaving with hw_contextExit; falling off would
    // end the whole thread.
    std::fputs("kxsim: task context returned\n", stderr);
    std::abort();
}

} // namespace

void sim_fiberReset() {
    switchedFrom = nullptr;
}

void hw_contextMake(HwContext *ctx, void *stackLow, size_t bytes, void (*entry)(void *),
                    void *arg) {
    Fiber *f = new (ctx->space) Fiber{};
    getcontext(&f->uc);
    f->uc.uc_stack.ss_sp = stackLow;
    f->uc.uc_stack.ss_size = bytes;
    f->uc.uc_link = nullptr;
    f->stackBottom = stackLow;
    f->stackSize = bytes;
    f->entry = entry;
    f->arg = arg;
    uint64_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->uc, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p >> 32),
                unsigned(p & 0xFFFFFFFFu));
}

void hw_contextSwitch(HwContext *from, HwContext *to) {
    Fiber *src = fiberOf(from);
    Fiber *dst = fiberOf(to);
    if (src == dst)
        return;
    void *fake = nullptr;
    startSwitch(&fake, dst);
    switchedFrom = src;
    swapcontext(&src->uc, &dst->uc);
    finishSwitch(fake);
}

void hw_contextExit(HwContext *to) {
    Fiber *dst = fiberOf(to);
    startSwitch(nullptr, dst);
    switchedFrom = nullptr;
    setcontext(&dst->uc);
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
