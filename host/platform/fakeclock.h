// A settable millisecond clock for tests: rtc_now_ms answers the value set
// here, optionally advancing by a fixed step after every read, so deadlines
// and progress callbacks are deterministic.
#pragma once
#include <cstdint>

void fakeclock_set(uint32_t ms);
void fakeclock_advance(uint32_t ms);
// Each rtc_now_ms call returns the current value and then adds `step`.
void fakeclock_setAutoAdvance(uint32_t step);
uint32_t fakeclock_peek();
// Number of rtc_now_ms calls since the last fakeclock_set.
uint64_t fakeclock_reads();
