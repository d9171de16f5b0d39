// Time of day: the reader has no calendar clock, so "now" is the seconds
// clock of the OS layer or the uptime. Broken-down time for file dates
// and text stamps.
#pragma once
#include <cstdint>
#include <ctime>

// The standard library's time: rtc_now_sec, also stored through p.
time_t rtc_time(time_t *p);
// UTC broken-down time of the uptime in whole seconds (ms / 1000).
void rtc_getTime(struct tm *tm);
void rtc_setTime(const struct tm *tm);
// "%02d%02d%02d%02d:" (day of month, hour, minute, second) of rtc_now_sec.
const char *rtc_timestamp();
// "%04d-%02d-%02d %02d:%02d:%02d" of sec (UTC).
const char *rtc_timestampSec(uint32_t sec);
