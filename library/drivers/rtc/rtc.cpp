#include "drivers/rtc/rtc.h"

#include <cstdio>

#include "common/os/osCommon.h"

namespace {
char stampBuf[] = "ddhhmmss:";
char stampSecBuf[] = "yyyy-mm-dd hh:mm:ss ";

// UTC broken-down time of an unsigned 32-bit count of seconds since 1970,
// worked out here rather than through the C library's gmtime: where time_t
// is a signed 32-bit value, counts from 2038 on would come out as 1901-1969.
void brokenDown(uint32_t sec, struct tm *tm) {
    *tm = {};
    const uint32_t days = sec / 86400u;
    const uint32_t rest = sec % 86400u;
    tm->tm_hour = int(rest / 3600u);
    tm->tm_min = int(rest / 60u % 60u);
    tm->tm_sec = int(rest % 60u);
    tm->tm_wday = int((days + 4u) % 7u); // 1 January 1970 was a Thursday
    // Civil date of a day count, in eras of 400 years starting 1 March 0000
    // (1970-01-01 is day 719468 of that count).
    const uint32_t z = days + 719468u;
    const uint32_t era = z / 146097u;
    const uint32_t doe = z - era * 146097u;
    const uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
    const uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);
    const uint32_t mp = (5u * doy + 2u) / 153u;
    const uint32_t mday = doy - (153u * mp + 2u) / 5u + 1u;
    const uint32_t month = mp < 10u ? mp + 3u : mp - 9u;
    const uint32_t year = yoe + era * 400u + (month <= 2u ? 1u : 0u);
    tm->tm_year = int(year) - 1900;
    tm->tm_mon = int(month) - 1;
    tm->tm_mday = int(mday);
    const bool leap = (year % 4u == 0u && year % 100u != 0u) || year % 400u == 0u;
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    tm->tm_yday = kDaysBefore[month - 1u] + int(mday) - 1 + (leap && month > 2u ? 1 : 0);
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
