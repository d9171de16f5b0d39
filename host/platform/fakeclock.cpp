/*
 * Keeps one 32-bit millisecond count that wraps; setting it clears the read count but keeps the
 * auto-advance step, and fakeclock_peek neither advances nor counts.
 */
#include "fakeclock.h"

#include "kxd.h"

namespace {
uint32_t nowMs = 0;
uint32_t autoStep = 0;
uint64_t readCount = 0;
} // namespace

void fakeclock_set(uint32_t ms) {
    nowMs = ms;
    readCount = 0;
}
void fakeclock_advance(uint32_t ms) { nowMs += ms; }
void fakeclock_setAutoAdvance(uint32_t step) { autoStep = step; }
uint32_t fakeclock_peek() { return nowMs; }
uint64_t fakeclock_reads() { return readCount; }

extern "C" uint32_t rtc_now_ms(void) {
    uint32_t v = nowMs;
    nowMs += autoStep;
    ++readCount;
    return v;
}
