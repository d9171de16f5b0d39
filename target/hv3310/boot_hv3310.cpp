// The C++ side of the chip's boot code (library/common/start_arm.S): the
// published boundaries, the heap and run-time set-up before init_lowlevel,
// the call of init_lowlevel, the exception report, and the standard
// allocator over the boot code's heap region.
#include <cstddef>
#include <cstdint>
#include <malloc.h>

#include "Norvane/log/log.h"
#include "common/init/initCommon.h"
#include "common/start.h"
#include "hw_port.h"
#include "utils/heapArena.h"

volatile uint32_t TopOfStack = start_ram16Top;
volatile uint32_t TopOfIrqStack;
volatile uint32_t BaseOfStack;
volatile uint32_t TopOfHeap;
volatile uint32_t BaseOfHeap;
volatile uint32_t ScuTimerCount;
const uint32_t fillPatternS = 0x53535353;
void (*volatile pIrqHandler)();

extern "C" {
// From the linker script: the static constructors of the image.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
void start_initRuntime();
void start_initLowlevel();
void start_reportException(uint32_t *dump);
}

namespace {
int debugPortWrite(const uint8_t *bytes, uint32_t length) {
    hw_debugWrite(reinterpret_cast<const char *>(bytes), length);
    return int(length);
}
} // namespace

// Between the stacks and init_lowlevel: the standard allocator gets the
// region from the end of the data to the supervisor stack, then the static
// constructors run (they may allocate).
void start_initRuntime() {
    uint32_t heapBytes = TopOfHeap - BaseOfHeap;
    heapArena_init(hw_ramPtr(BaseOfHeap, heapBytes), heapBytes);
    for (void (**ctor)() = __init_array_start; ctor != __init_array_end; ++ctor)
        (*ctor)();
}

// The low-level driver set-up, reached from the reset code.
void start_initLowlevel() {
    init_lowlevel();
}

// The dump area is filled; report it and send the message log out on the
// debug port. The boot code then waits and resets through the watchdog.
void start_reportException(uint32_t *dump) {
    log_sendException(dump);
    log_uploadMessages(debugPortWrite);
}

// The standard allocator of the image is the heap arena; the C library's
// reentrant entry points lead to the same blocks.
extern "C" {
void *malloc(size_t size) {
    return heapArena_malloc(size);
}
void *calloc(size_t count, size_t size) {
    return heapArena_calloc(count, size);
}
void *realloc(void *p, size_t size) {
    return heapArena_realloc(p, size);
}
void free(void *p) {
    heapArena_free(p);
}
struct _reent;
void *_malloc_r(struct _reent *, size_t size) {
    return heapArena_malloc(size);
}
void *_calloc_r(struct _reent *, size_t count, size_t size) {
    return heapArena_calloc(count, size);
}
void *_realloc_r(struct _reent *, void *p, size_t size) {
    return heapArena_realloc(p, size);
}
void _free_r(struct _reent *, void *p) {
    heapArena_free(p);
}
}
