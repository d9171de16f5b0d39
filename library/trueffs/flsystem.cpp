// The kit's operating-system services on the platform: no timers, a
// mutex that is a flag (a second task is refused, not made to wait),
// sleeps, time stamps and random bytes.
#include <ctime>

#include "Norvane/crypt/prng.h"
#include "common/os/osCommon.h"
#include "drivers/rtc/rtc.h"
#include "trueffs/flcustom.h"

namespace {
// The one mutex the kit creates, for the test hook.
FLMutex *kitMutex = nullptr;
} // namespace

void flSysfunInit() {
    prng_seedPrng(rtc_now_ms());
}

uint8_t flRandByte() {
    return prng_prng8();
}

int flInstallTimer(void (*)(), uint32_t) {
    return 0;
}

void flRemoveTimer() {}

FLStatus flCreateMutex(FLMutex *mutex) {
    *mutex = 0;
    kitMutex = mutex;
    return flOK;
}

int flTakeMutex(FLMutex *mutex) {
    if (*mutex)
        return 0;
    *mutex = 1;
    return 1;
}

void flFreeMutex(FLMutex *mutex) {
    *mutex = 0;
}

void flDeleteMutex(FLMutex *) {}

void flsleep(uint32_t ms) {
    os_sleep_ms(ms);
}

void flDelayMsecs(uint32_t ms) {
    os_sleep_ms(ms);
}

// The reader has no calendar: its uptime counts from 1 January 1970, which
// directory stamps cannot show; years before 1980 are shown as 1980.
uint16_t flCurrentTime() {
    struct tm tm {};
    rtc_getTime(&tm);
    return uint16_t(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
}

uint16_t flCurrentDate() {
    struct tm tm {};
    rtc_getTime(&tm);
    int year = tm.tm_year + 1900;
    if (year < 1980)
        year = 1980;
    if (year > 2107)
        year = 2107;
    return uint16_t(tm.tm_mday + (tm.tm_mon + 1) * 32 + (year - 1980) * 512);
}

void flSwapBytes(uint8_t *buf, uint32_t len) {
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

void *flAddLongToFarPointer(void *pointer, uint32_t offset) {
    return static_cast<uint8_t *>(pointer) + offset;
}

int flRWWInit() {
    return 1;
}

void flRWWEnableInt() {}

void flRWWDisableInt() {}

int flRWWPending() {
    return 0;
}

void flGlue_testReset() {
    flBaseAddress = 0xFFFFFFFFu;
    flFlashSize = 0;
    mtdVars = MtdVars{};
    kitMutex = nullptr;
}

bool flGlue_mutexHeld() {
    return kitMutex && *kitMutex;
}
