// Stand-in declarations for the message log and assertion handler until the
// log module lands (delete together with log_pending.cpp).
#pragma once
#include <cstdint>

typedef int (*LogWriteFunc)(const uint8_t *bytes, uint32_t length);

void log_assertionFailure(const char *condition, const char *file, int line, bool fatal);
void log_sendException(const uint32_t *dumpArea);
void log_uploadMessages(LogWriteFunc write);
