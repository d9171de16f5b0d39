// Stand-in until the watchdog driver lands: opening records the call and
// does not start the watchdog, so a pet only counts; a reset is immediate.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"
#include "hw_access.h"
#include "hw_port.h"

namespace {
uint32_t petCount = 0;
constexpr uint32_t WDT_BASE = 0x30600000;
} // namespace

void wdt_suspend() {}
void wdt_resume() {}

void wdt_open(WdtHandler, void *) {
    pending_record("wdt_open");
}

void wdt_pet() {
    ++petCount;
}

void wdt_reset() {
    // Load 1, reset on expiry, restart with the key, enable.
    hw_write32(WDT_BASE + 0x18, 1);
    hw_write32(WDT_BASE + 0x04, 1);
    hw_set32(WDT_BASE + 0x0C, 2);
    hw_set32(WDT_BASE + 0x08, 0x5AB9);
    hw_set32(WDT_BASE + 0x0C, 1);
    for (;;)
        hw_burn(64);
}

void wdt_log(const char *, uint32_t, uint32_t) {}

uint32_t wdtPending_petCount() {
    return petCount;
}
