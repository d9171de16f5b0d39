// Stand-in for the message log until the log module lands: assertions are
// written straight to the debug port and a fatal one resets through the
// watchdog; the exception report is a single line; the RAM log is empty.
#include "Norvane/log/log_pending.h"

#include <cstdio>
#include <cstring>

#include "hw_access.h"
#include "hw_port.h"

namespace {
void debugLine(const char *text) {
    hw_debugWrite(text, std::strlen(text));
    hw_debugWrite("\r\n", 2);
}

[[noreturn]] void watchdogResetNow() {
    const uint32_t wdt = 0x30600000;
    hw_write32(wdt + 0x18, 1);
    hw_write32(wdt + 0x04, 1);
    hw_set32(wdt + 0x0C, 2);
    hw_set32(wdt + 0x08, 0x5AB9);
    hw_set32(wdt + 0x0C, 1);
    for (;;)
        hw_burn(64);
}
} // namespace

void log_assertionFailure(const char *condition, const char *file, int line, bool fatal) {
    char text[256];
    std::snprintf(text, sizeof text, "%s:%d: %s ( %s ) failed", file, line,
                  fatal ? "assert" : "expect", condition);
    hw_debugWrite("\r\n", 2);
    debugLine(text);
    if (fatal)
        watchdogResetNow();
}

void log_sendException(const uint32_t *dumpArea) {
    char text[96];
    std::snprintf(text, sizeof text, "EXCEPTION vector offset %u", unsigned(dumpArea[1]));
    debugLine(text);
}

void log_uploadMessages(LogWriteFunc) {}
