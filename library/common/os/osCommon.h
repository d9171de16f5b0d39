// OS layer: the 1 ms time base and its clocks, nested critical sections,
// busy waits, the one-shot timer served by the os task, the two-phase task
// synchronisation of the start-up, and the DDR traffic profile.
#pragma once
#include <cstdint>

#include "rt/rt.h"

typedef struct rtData_ {
    volatile uint64_t jiffiesCount; // ticks since start
    volatile uint32_t now_us;       // timer 0's count latched at the last tick
    volatile uint32_t now_ms;       // milliseconds since start
} rtData;

typedef struct rtcTimeStruct_ {
    uint32_t now_us;
    uint32_t now_ms;
} rtcTimeStruct_t;

typedef struct TrafficMonitor_ {
    uint32_t count, ch0, ch1;
} TrafficMonitor;

enum : RTSignals {
    sig_osInitFinished = 0x80,
    sig_osOpenFinished = 0x2000,
    sig_oneshot = 0x10000,
    sig_profileDone = 0x20000,
    rtSigAny = 0xFFFFFFFF,
};
enum : RTPriority { os_mainTaskPriority = 2, os_osTaskPriority = 4 };
enum : uint32_t {
    os_tickReload = 66000, // 1 ms of the 66 MHz peripheral clock
    os_initFinishedSet = 0x172,
    os_openFinishedSet = 0x5E80,
    profileSize = 6144,
};

extern rtData tmrData;
// Depth of open critical sections (read by the kernel and the ring buffers).
extern volatile int32_t rtCriticalSectionFlag_;
extern RTPeriod oneshotTimer;

void os_init();
bool os_isReady();
void tickIsr(void *data);
extern "C" uint32_t rtc_now_ms(void);
uint32_t rtc_now_sec();
void rtc_now(rtcTimeStruct_t *t);
uint64_t rtc_now_us();
uint64_t rtc_now_ns();
uint64_t jiffies();
void os_enterCriticalSection();
void os_exitCriticalSection();
void os_yield();
void os_forceYield();
void os_sleep_usec(uint32_t usec);
void os_sleep_ms(uint32_t ms);
void os_delay_ms(uint32_t ms);
void os_setOneshotTimer(void (*callback)(), uint32_t ms);
void os_syncInit(RTSignals finishedBit);
void os_syncOpen(RTSignals finishedBit);
void *taskFunc_os(void *arg);
void os_startProfile(uint32_t initial);
void os_stopProfile();
uint32_t os_getProfile(TrafficMonitor **array, uint32_t *initial);

// AGC modes this product does not have: the lookups the AGC-mode table
// asks for its optional modes answer none; the infrared detection light is
// on illumination channel 3.
struct AgcMode_;
struct AgcMode_ *agcMode_getDpmDiffBrightMode();
struct AgcMode_ *agcMode_getDpmDarkFieldMode();
struct AgcMode_ *agcMode_getDpmDirectFieldMode();
struct AgcMode_ *agcMode_getDetectMode();
int agcModeDetect_getIrIllumChannel();

// Test hook: forget the initialisation and the clocks.
void os_testReset();
