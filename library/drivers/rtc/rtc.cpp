#include "drivers/rtc/rtc.h"

#include <cstdio>

#include "common/os/osCommon.h"

namespace {
char stampBuf[] = "ddhhmmss:";
char stampSecBuf[] = "yyyy-mm-dd hh:mm:ss ";

void brokenDown(uint32_t sec, struct tm *tm) {
    time_t t = time_t(sec);
    gmtime_r(&t, tm);
}
} // namespace

time_t rtc_time(time_t *p) {
    time_t now = time_t(rtc_now_sec());
    if (p)
        *p = now;
    return now;
}

void rtc_getTime(struct tm *tm) {
    if (tm)
        brokenDown(rtc_now_ms() / 1000, tm);
}

void rtc_setTime(const struct tm *) {}

const char *rtc_timestamp() {
    struct tm tm {};
    brokenDown(rtc_now_sec(), &tm);
    std::snprintf(stampBuf, sizeof stampBuf, "%02u%02u%02u%02u:", unsigned(tm.tm_mday) % 100,
                  unsigned(tm.tm_hour) % 100, unsigned(tm.tm_min) % 100, unsigned(tm.tm_sec) % 100);
    return stampBuf;
}

const char *rtc_timestampSec(uint32_t sec) {
    struct tm tm {};
    brokenDown(sec, &tm);
    std::snprintf(stampSecBuf, sizeof stampSecBuf, "%04u-%02u-%02u %02u:%02u:%02u",
                  unsigned(tm.tm_year + 1900) % 10000, unsigned(tm.tm_mon + 1) % 100,
                  unsigned(tm.tm_mday) % 100, unsigned(tm.tm_hour) % 100, unsigned(tm.tm_min) % 100,
                  unsigned(tm.tm_sec) % 100);
    return stampSecBuf;
}
