/*
 * Keeps one handler record per source in isrItems and routes each IRQ to it. interrupt_init hooks
 * isrDispatch into pIrqHandler and closes all sources, so handlers must be installed after it or
 * they are lost. Install the handler first and enable the source second, because the dispatcher
 * masks a source that fires without one. Masking, acknowledging and finding the pending source go
 * through the intc driver, while trigger setup and a few acknowledgements write the controller
 * registers directly.
 */
#include "interrupt/interrupt.h"

#include "Norvane/log/log.h"
#include "common/start.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/intc/intc_hv3310.h"
#include "hw_access.h"

InterruptItem isrItems[intSrc_maxIntr];

namespace {

bool init = false;
bool isAwake = false;

const char kFile[] = "library/interrupt/interrupt";

#define INT_ASSERT(cond, text)                                                                     \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

// The lower bound matters because the type is signed: intSrc_unused (-1) would otherwise become
// 4294967295 when cast to uint32_t and index in front of the table.
bool inRange(InterruptChannel src) {
    return src >= 0 && src < intSrc_maxIntr;
}

#define ASSERT_RANGE(src) INT_ASSERT(inRange(src), "src < intSrc_maxIntr")
#define ASSERT_INIT() INT_ASSERT(init, "invariants()")

// Sources 0 to 29 all give s / 32 = 0, so for them this is the enable register of the first bank.
uint32_t enableReg(uint32_t s) {
    return INTC_BASE + (s / 32) * INTC_BANK1 + INTC_ENABLE;
}

} // namespace

void interrupt_init() {
    // A repeated call must not reach the reset below, which would drop every handler installed
    // since the first one.
    if (init)
        return;
    intc_platformInit();
    pIrqHandler = isrDispatch;
    init = true;
    // Zeroed table entries carry source 0, so this also gives each entry its closed state: 255 and
    // no handler.
    interrupt_resetIRQ();
    isAwake = true;
    ASSERT_INIT();
    INT_ASSERT(isAwake, "isAwake");
}

// Does not unmask the source. The three fields are stored one after another, so keep the source
// masked while replacing a handler, or the dispatcher could pair the new function with the old
// pData.
int interrupt_setIsr(InterruptChannel src, InterruptFunction pIntFunction, void *pData) {
    ASSERT_RANGE(src);
    INT_ASSERT(pIntFunction != nullptr, "pIntFunction != ((void *)0)");
    isrItems[src].intFunction = pIntFunction;
    isrItems[src].pData = pData;
    isrItems[src].intSrc = uint8_t(src);
    return 0;
}

void interrupt_removeIsr(InterruptChannel src) {
    ASSERT_INIT();
    ASSERT_RANGE(src);
    intc_maskIRQ(uint32_t(src));
    isrItems[src].intSrc = 255;
}

void interrupt_closeIRQ(InterruptChannel src) {
    ASSERT_RANGE(src);
    // Masked before the entry is wiped, so that the source is already off when its handler
    // disappears.
    intc_maskIRQ(uint32_t(src));
    isrItems[src] = InterruptItem{255, nullptr, nullptr};
}

void interrupt_resetIRQ() {
    for (int s = 0; s < intSrc_maxIntr; ++s)
        interrupt_closeIRQ(InterruptChannel(s));
}

bool interrupt_isRegistered(InterruptChannel src) {
    ASSERT_RANGE(src);
    return isrItems[src].intFunction != nullptr;
}

void interrupt_enable(InterruptChannel src) {
    ASSERT_INIT();
    ASSERT_RANGE(src);
    intc_unmaskIRQ(uint32_t(src));
}

bool interrupt_disable(InterruptChannel src) {
    ASSERT_INIT();
    ASSERT_RANGE(src);
    // Must be read before masking, which would clear the bit. Source 18 tests bit 18; the caller
    // can use the result to re-enable the source only if it was on.
    bool was = (hw_read32(enableReg(uint32_t(src))) >> (src % 32)) & 1;
    intc_maskIRQ(uint32_t(src));
    return was;
}

void interrupt_clearPending(InterruptChannel src) {
    ASSERT_RANGE(src);
    intc_clearIRQ(uint32_t(src));
}

// Source 18 changes bit 18 (0x40000) and leaves its neighbours alone. The update is a read
// followed by a write, so a change made to the register by an interrupt in between would be lost.
void interrupt_setTriggerMode(InterruptChannel src, int mode) {
    ASSERT_RANGE(src);
    uint32_t r = INTC_BASE + (uint32_t(src) / 32) * INTC_BANK1 + INTC_MODE;
    if (mode)
        hw_set32(r, 1u << (src % 32));
    else
        hw_clear32(r, 1u << (src % 32));
}

void interrupt_setTriggerLevel(InterruptChannel src, int mode) {
    ASSERT_RANGE(src);
    uint32_t r = INTC_BASE + (uint32_t(src) / 32) * INTC_BANK1 + INTC_LEVEL;
    if (mode)
        hw_set32(r, 1u << (src % 32));
    else
        hw_clear32(r, 1u << (src % 32));
}

void interrupt_writeReg(uint32_t offset, uint32_t val) {
    hw_write32(INTC_BASE + offset, val);
}
void interrupt_disableAll() {
    intc_disableAll();
}
void interrupt_setTriggerModeAll(int mode) {
    intc_setTriggerModeAll(mode);
}
void interrupt_setTriggerLevelAll(int mode) {
    intc_setTriggerLevelAll(mode);
}
void interrupt_saveState() {
    ASSERT_INIT();
}
void interrupt_restoreState() {
    ASSERT_INIT();
}
void interrupt_sleep() {}
void interrupt_wake() {}
void interrupt_disableCPU() {
    cpu_disableInterrupts();
}
void interrupt_enableCPU() {
    cpu_enableInterrupts();
}
void interrupt_suspend() {
    intc_suspend();
}
void interrupt_resume() {
    intc_resume();
}

// Drains the controller in one IRQ entry: it asks for the next source after every handler and
// returns once none is reported.
void isrDispatch() {
    for (;;) {
        uint32_t i = intc_getIRQnumber();
        if (i >= INTC_NONE)
            return;
        // 29 is the last index of isrItems; larger numbers must not reach the table lookup.
        if (i <= 29) {
            intc_clearIRQ(i); // acknowledge before serving
            InterruptItem &item = isrItems[i];
            if (item.intFunction)
                item.intFunction(InterruptChannel(item.intSrc), item.pData);
            else
                intc_maskIRQ(i); // no handler: masked the first time it fires
            hw_write32(INTC_BASE + INTC_BANK1 + INTC_CLEAR, 1u << i);
        } else {
            // A bank-1 source (never enabled in this system): acknowledge it
            // in both banks and mask it so that the loop ends.
            intc_clearIRQ(i);
            // The remainder keeps the shift below 32: a source number of 35 would select bit 3.
            hw_write32(INTC_BASE + INTC_BANK1 + INTC_CLEAR, 1u << (i % 32));
            hw_clear32(INTC_BASE + INTC_BANK1 + INTC_ENABLE, 1u << (i % 32));
        }
    }
}

// Leaves the controller and pIrqHandler as they are; clearing init lets the next interrupt_init
// run in full.
void interrupt_testReset() {
    init = false;
    isAwake = false;
    for (auto &item : isrItems)
        item = InterruptItem{};
}
