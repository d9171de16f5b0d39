// Stand-in for the message log until the log module lands: assertions are
// written straight to the debug port and a fatal one resets through the
// watchdog; the exception report is a single line; the RAM log is empty.
#include "Norvane/log/log_pending.h"

#include <cstdio>
#include <cstring>

#include "drivers/drivers_pending.h"
#include "hw_port.h"

namespace {
void debugLine(const char *text) {
    hw_debugWrite(text, std::strlen(text));
    hw_debugWrite("\r\n", 2);
}
} // namespace

void log_assertionFailure(const char *condition, const char *file, int line, bool fatal) {
    char text[256];
    std::snprintf(text, sizeof text, "%s:%d: %s ( %s ) failed", file, line,
                  fatal ? "assert" : "expect", condition);
    hw_debugWrite("\r\n", 2);
    debugLine(text);
    if (fatal)
        wdt_reset();
}

void log_sendException(const uint32_t *dumpArea) {
    char text[96];
    std::snprintf(text, sizeof text, "EXCEPTION vector offset %u", unsigned(dumpArea[1]));
    debugLine(text);
}

void log_uploadMessages(LogWriteFunc) {}
