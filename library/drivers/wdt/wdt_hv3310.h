// Watchdog (0x30600000): the hardware counter expires once per second into
// a software countdown of seconds; tasks pet it; when the countdown runs
// out the handler is warned and the next expiry resets the chip. Also an
// immediate reset, a fail-safe timer for firmware upgrades and longer
// time-outs on request.
#pragma once
#include <cstdint>

enum : uint32_t {
    WDT_BASE = 0x30600000,
    WDT_COUNTER = 0x00,
    WDT_LOAD = 0x04,     // counts of the 66 MHz APB clock
    WDT_RESTART = 0x08,  // 0x5AB9 reloads the counter
    WDT_CONTROL = 0x0C,  // bit 0 enable, 1 reset on expiry, 2 interrupt, 4 external clock
    WDT_INTCLEAR = 0x14, // write 1 to acknowledge the interrupt
    WDT_INTLENGTH = 0x18,
    WDT_REVISION = 0x1C,
    wdt_restartKey = 0x5AB9,
    wdt_ctrlEnable = 0x01,
    wdt_ctrlReset = 0x02,
    wdt_ctrlInterrupt = 0x04,
    wdt_ctrlExtClock = 0x10,
};

enum : uint32_t {
    wdt_500_ms = 33000000,
    wdt_1_sec = 66000000,
    wdt_5_sec = 330000000,
    wdt_defaultTimeout = 330000000,
    max_wdt_log_entries = 15,
    wdt_defaultMinTimeout_sec = 5,
    wdt_maxMinTimeout_sec = 3600,
    wdt_maxLoad_sec = 65, // the most whole seconds the 32-bit load holds
};

// The handler: (function name, line, user data); a null name means the
// countdown has run out and the next expiry resets the chip.
typedef void (*WdtHandler)(const char *function, uint32_t line, void *userData);

typedef struct WdtSuspend_ {
    uint32_t load;
    uint32_t intCnt;
    uint32_t ctrl;
} WdtSuspend;

enum WdtParam_ { wdtParam_minWatchDogTimeout = 0 };

void wdt_open(WdtHandler handler, void *pData);
void wdt_close();
void wdt_pet();
void wdt_log(const char *funcName, uint32_t lineNumber, uint32_t duration_sec);
void wdt_setTimeout_sec(int timeoutSeconds);
int wdt_getTimeout_sec();
void wdt_reload(uint32_t timeSeconds);
[[noreturn]] void wdt_reset();
void wdt_enableFailSafeTimer(uint32_t extendedTimeout);
void wdt_restoreFailSafeTimer();
void wdt_suspend();
void wdt_resume();
uint32_t wdt_getRevision();
int wdt_getParam(int index, intptr_t *out);
// The minimum countdown: 0 to 3600 s, else ERR_INVAL (-6) and kept.
int wdt_setParam(int index, intptr_t value);
uint32_t wdt_moduleID();

// Test hook: back to the start values (minimum 5 s, no handler).
void wdt_testReset();
