/*
 * Keeps a countdown in seconds on top of a hardware counter that expires once a second. wdt_open
 * loads and starts the counter, the expiry interrupt lowers the countdown, and petting or asking
 * for a longer time raises it again. When the countdown is nearly spent, the interrupt sets the
 * reset bit, and a pet before the next expiry clears it. The fail-safe timer and wdt_reset bypass
 * the countdown and arm the reset directly.
 */
#include "drivers/wdt/wdt_hv3310.h"

#include "Norvane/configMgr/configMgr.h"
#include "hw_access.h"
#include "hw_port.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"

namespace {

// Volatile because the interrupt changes it while task code reads it.
volatile int timeout = 0; // the countdown in seconds
// The minimum countdown; 5 s from the start, before the configuration
// applies its own default.
uint32_t minWatchDogTimeout_sec = wdt_defaultMinTimeout_sec;
WdtHandler drvHandler = nullptr;
void *pData = nullptr;
bool failSafeEnabled = false;
WdtSuspend wdtSuspend;
uint32_t moduleID = 0;

uint32_t reg(uint32_t offset) {
    return WDT_BASE + offset;
}

void restart() {
    hw_set32(reg(WDT_RESTART), wdt_restartKey);
}

// Seconds as counts of the bus clock, held to what the 32-bit load takes.
uint32_t loadFor(uint32_t seconds) {
    // The limit is applied before multiplying: 65 s gives 4290000000 counts, which fit in 32 bits,
    // while 66 s would give 4356000000 and wrap.
    return (seconds > wdt_maxLoad_sec ? wdt_maxLoad_sec : seconds) * wdt_1_sec;
}

// The expiry interrupt: one second less; at 1 or less the reset is armed
// for the next expiry and the handler warned.
void wdtHandler(InterruptChannel, void *) {
    // From 5, the fourth expiry brings the count to 1 and arms the reset; the fifth resets the
    // chip. The handler runs in interrupt context.
    timeout = timeout - 1;
    if (timeout <= 1) {
        hw_set32(reg(WDT_CONTROL), wdt_ctrlReset);
        if (drvHandler)
            drvHandler(nullptr, 0, pData);
    }
    hw_write32(reg(WDT_INTCLEAR), 1);
}

} // namespace

void wdt_open(WdtHandler handler, void *data) {
    hw_clear32(reg(WDT_CONTROL), wdt_ctrlExtClock | wdt_ctrlEnable | wdt_ctrlReset);
    hw_write32(reg(WDT_LOAD), wdt_1_sec);
    timeout = int(minWatchDogTimeout_sec);
    // Stored before the interrupt is enabled, so the first expiry already finds the handler and
    // its data.
    drvHandler = handler;
    pData = data;
    interrupt_setIsr(intSrc_WDT_IRQ, wdtHandler, nullptr);
    interrupt_enable(intSrc_WDT_IRQ);
    hw_set32(reg(WDT_CONTROL), wdt_ctrlInterrupt);
    restart();
    hw_set32(reg(WDT_CONTROL), wdt_ctrlEnable);
}

void wdt_close() {
    hw_clear32(reg(WDT_CONTROL), wdt_ctrlInterrupt | wdt_ctrlEnable);
    drvHandler = nullptr;
    pData = nullptr;
    interrupt_closeIRQ(intSrc_WDT_IRQ);
}

void wdt_pet() {
    restart();
    hw_clear32(reg(WDT_CONTROL), wdt_ctrlReset);
    // A pet does not shorten a longer time-out: with a minimum of 5, a count of 3 returns to 5 but
    // 20 stays 20.
    int minimum = int(minWatchDogTimeout_sec);
    if (minimum == 0 || minimum >= timeout)
        timeout = minimum;
}

void wdt_log(const char *funcName, uint32_t lineNumber, uint32_t) {
    if (drvHandler)
        drvHandler(funcName, lineNumber, pData);
}

void wdt_setTimeout_sec(int timeoutSeconds) {
    restart();
    hw_clear32(reg(WDT_CONTROL), wdt_ctrlReset);
    int minimum = int(minWatchDogTimeout_sec);
    // With 10 s left and a minimum of 5, a request for 8 changes nothing and 30 gives 30; with 2
    // left, a request for 3 is raised to 5.
    if (timeoutSeconds == 0)
        timeout = minimum;
    else if (timeoutSeconds >= timeout)
        timeout = timeoutSeconds > minimum ? timeoutSeconds : minimum;
}

int wdt_getTimeout_sec() {
    return timeout;
}

void wdt_reload(uint32_t timeSeconds) {
    hw_write32(reg(WDT_LOAD), loadFor(timeSeconds));
    restart();
}

void wdt_reset() {
    drvHandler = nullptr;
    hw_write32(reg(WDT_INTLENGTH), 1);
    hw_write32(reg(WDT_LOAD), 1);
    hw_set32(reg(WDT_CONTROL), wdt_ctrlReset);
    restart();
    hw_set32(reg(WDT_CONTROL), wdt_ctrlEnable);
    for (;;)
        hw_burn(64);
}

void wdt_enableFailSafeTimer(uint32_t extendedTimeout) {
    failSafeEnabled = true;
    hw_set32(reg(WDT_CONTROL), wdt_ctrlReset);
    hw_write32(reg(WDT_LOAD), loadFor(extendedTimeout));
    restart();
}

void wdt_restoreFailSafeTimer() {
    // Without a preceding wdt_enableFailSafeTimer the running countdown is left as it is.
    if (!failSafeEnabled)
        return;
    hw_clear32(reg(WDT_CONTROL), wdt_ctrlReset);
    hw_write32(reg(WDT_LOAD), wdt_1_sec);
    timeout = int(minWatchDogTimeout_sec);
    restart();
    failSafeEnabled = false;
}

void wdt_suspend() {
    wdtSuspend.intCnt = hw_read32(reg(WDT_INTLENGTH));
    wdtSuspend.ctrl = hw_read32(reg(WDT_CONTROL));
}

void wdt_resume() {
    hw_write32(reg(WDT_LOAD), wdt_1_sec);
    restart();
    hw_write32(reg(WDT_INTLENGTH), wdtSuspend.intCnt);
    // Control comes last because it carries the enable bit; the load and interrupt length must be
    // in place before counting resumes.
    hw_write32(reg(WDT_CONTROL), wdtSuspend.ctrl);
}

uint32_t wdt_getRevision() {
    return hw_read32(reg(WDT_REVISION));
}

int wdt_getParam(int index, intptr_t *out) {
    if (index != wdtParam_minWatchDogTimeout)
        return ERR_NOTSUPP;
    *out = intptr_t(minWatchDogTimeout_sec);
    return 0;
}

int wdt_setParam(int index, intptr_t value) {
    if (index != wdtParam_minWatchDogTimeout)
        return ERR_NOTSUPP;
    if (value < 0 || value > intptr_t(wdt_maxMinTimeout_sec))
        return ERR_INVAL;
    // The running countdown is not touched; the new minimum counts from the next pet, time-out
    // request or open.
    minWatchDogTimeout_sec = uint32_t(value);
    return 0;
}

uint32_t wdt_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

void wdt_testReset() {
    timeout = 0;
    minWatchDogTimeout_sec = wdt_defaultMinTimeout_sec;
    drvHandler = nullptr;
    pData = nullptr;
    failSafeEnabled = false;
    wdtSuspend = WdtSuspend{};
}
