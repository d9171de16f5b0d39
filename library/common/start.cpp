#include "common/start.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "drivers/uart/uart_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "sys/sys_hv3310.h"
#include "utils/heapArena.h"

volatile uint32_t TopOfStack = start_ram16Top;
volatile uint32_t TopOfIrqStack;
volatile uint32_t BaseOfStack;
volatile uint32_t TopOfHeap;
volatile uint32_t BaseOfHeap;
volatile uint32_t ScuTimerCount;
const uint32_t fillPatternS = 0x53535353;
void (*volatile pIrqHandler)();

namespace {

StartEntry entryInitLowlevel;
StartEntry entryMain;

constexpr uint32_t EFUSE_VERSION = 0x31100000;
constexpr uint32_t SCU_BASE = 0x30000000;

void resetVectorEntry() {
    reset();
}
void reservedVectorEntry() {
    for (;;) // a reserved-vector exception spins for ever
        hw_burn(1000);
}

const HwVectors startVectors = {
    resetVectorEntry, UndefHandler,        sys_handlerSWI, PreAbtHandler,
    DataAbtHandler,   reservedVectorEntry, IRQHandler,     FIQHandler,
};

// The image's first 17 words as the chip sees them: eight vector
// instructions (each but the reset branch loads pc from the address table
// that follows), the eight handler addresses and functionArray.
void copyVectors() {
    constexpr uint32_t ldrPc = 0xE59FF018; // ldr pc, [pc, #24]
    constexpr uint32_t branchSelf = 0xEAFFFFFE;
    uint32_t words[start_vectorWords] = {
        0xEA000010, ldrPc, ldrPc, ldrPc, ldrPc, branchSelf, ldrPc, ldrPc,
    };
    for (uint32_t i = 0; i < 8; ++i)
        words[8 + i] = start_codeStart + 0x44 + 4 * i;
    words[16] = start_functionArray;
    for (uint32_t i = 0; i < start_vectorWords; ++i)
        hw_write32(start_onChipVectors + 4 * i, words[i]);
    // The copied reset vector loads its address word like the others and
    // enters the image at its load address.
    hw_write32(start_onChipVectors + 0x20, start_codeStart);
    hw_write32(start_onChipVectors, hw_read32(start_onChipVectors + 4));
    hw_installVectors(&startVectors);
}

void setCp15Control() {
    uint32_t c1 = hw_cp15Read(1, 0, 0, 0);
    c1 &= ~((1u << 0) | (1u << 2) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 13));
    c1 |= (1u << 1) | (1u << 12);
    hw_cp15Write(1, 0, 0, 0, c1);
    hw_cp15Write(7, 0, 14, 0, 0); // clean and invalidate the data cache
}

void measureScu() {
    hw_write32(SCU_BASE + 0x324, 0x00060010);
    hw_write32(SCU_BASE + 0x320, 1);
    while (hw_read32(SCU_BASE + 0x320) & 1)
        hw_burn(4);
    ScuTimerCount = hw_read32(SCU_BASE + 0x328);
}

void fillWords(uint32_t *p, size_t words) {
    for (size_t i = 0; i < words; ++i)
        p[i] = fillPatternS;
}

} // namespace

void start_setEntries(StartEntry initLowlevel, StartEntry mainEntry) {
    entryInitLowlevel = initLowlevel;
    entryMain = mainEntry;
}

void InitStacks(uint32_t top) {
    struct ModeStack {
        uint32_t mode;
        uint32_t size;
    };
    static const ModeStack stacks[] = {
        {HW_MODE_UND, start_smallStackSize}, {HW_MODE_ABT, start_smallStackSize},
        {HW_MODE_FIQ, start_smallStackSize}, {HW_MODE_IRQ, start_irqStackSize},
        {HW_MODE_SYS, start_smallStackSize}, {HW_MODE_SVC, start_svcStackSize},
    };
    uint32_t sp = top;
    TopOfStack = top;
    for (const ModeStack &s : stacks) {
        sp &= ~3u;
        hw_setModeStack(s.mode, sp, s.mode == HW_MODE_SYS ? 0u : uint32_t(HW_MODE_USR));
        if (s.mode == HW_MODE_IRQ)
            TopOfIrqStack = sp;
        sp -= s.size;
    }
    BaseOfStack = sp;
    TopOfHeap = sp - 4;
    BaseOfHeap = hw_imageEnd();
    hw_setCpsr(HW_MODE_SVC | HW_PSR_I | HW_PSR_F);
}

void FillStack() {
    uint32_t bytes = TopOfStack - BaseOfStack;
    if (void *p = hw_ramPtr(BaseOfStack, bytes))
        fillWords(static_cast<uint32_t *>(p), bytes / 4);
    // The area the tasks' stacks are carved from stands for the supervisor
    // stack: it carries the pattern too, so stack use can be measured.
    size_t areaBytes = 0;
    void *area = hw_taskStackArea(&areaBytes);
    fillWords(static_cast<uint32_t *>(area), areaBytes / 4);
}

void reset() {
    hw_setCpsr((hw_getCpsr() & ~HW_MODE_MASK) | HW_MODE_SVC | HW_PSR_I | HW_PSR_F);
    setCp15Control();
    copyVectors();
    // The initialised data runs in place and the zero-initialised data is
    // cleared by the loader on this host: nothing to copy or clear here.
    uint32_t version = hw_read32(EFUSE_VERSION) & 0xFF;
    uint32_t top = version >= 0x22 ? start_ram32Top : start_ram16Top;
    InitStacks(top);
    FillStack();
    measureScu();
    // The standard allocator draws from the region between the data and the
    // supervisor stack.
    uint32_t heapBytes = TopOfHeap - BaseOfHeap;
    heapArena_init(hw_ramPtr(BaseOfHeap, heapBytes), heapBytes);
    if (entryInitLowlevel)
        entryInitLowlevel();
    if (entryMain)
        entryMain();
}

void IRQHandler() {
    if (pIrqHandler) {
        pIrqHandler();
    } else {
        // No dispatcher yet: return with interrupts masked.
        hw_setSpsr(hw_getSpsr() | HW_PSR_I);
    }
}

void UndefHandler() {
    doExceptionHandler(4);
}
void PreAbtHandler() {
    doExceptionHandler(12);
}
void DataAbtHandler() {
    doExceptionHandler(16);
}
void FIQHandler() {
    doExceptionHandler(28);
}
void exceptionHandler() {
    doExceptionHandler(0);
}

void doExceptionHandler(uint32_t vectorOffset) {
    uint32_t *dump = static_cast<uint32_t *>(hw_ramPtr(start_dumpArea, start_dumpWords * 4));
    uint32_t local[start_dumpWords];
    if (!dump)
        dump = local;
    std::memset(dump, 0, start_dumpWords * 4);
    uint32_t mode = hw_getCpsr() & HW_MODE_MASK;
    dump[0] = start_dumpArea;
    dump[1] = vectorOffset;
    dump[13] = hw_getModeStack(mode);
    dump[15] = start_codeStart;
    dump[16] = hw_getSpsr();
    hw_setCpsr((hw_getCpsr() & ~HW_MODE_MASK) | HW_MODE_SVC | HW_PSR_I | HW_PSR_F);
    dump[17] = hw_getModeStack(HW_MODE_SVC);
    dump[19] = hw_getCpsr();

    log_sendException(dump);
    log_uploadMessages(uart_Write1_SWI);
    // Let the UART drain: 0x03070000 loop iterations.
    hw_burn(0x03070000);

    wdt_reset(); // immediate reset
}
