/*
 * Keeps time from timer 0: each tick advances the millisecond and jiffy counts and latches the
 * down-counter, and the finer clocks add the counts elapsed since that latch. Start-up has two
 * rendezvous, in which tasks broadcast a finished bit and wait while the os task collects the
 * whole set before releasing them. Afterwards the os task runs the one-shot callback. os_init must
 * come before anything that needs ticks, such as os_delay_ms; the os_sleep functions spin without
 * them.
 */
#include "common/os/osCommon.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "drivers/ddr/ddr_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "hw_port.h"
#include "sys/sys_hv3310.h"

rtData tmrData;
volatile int32_t rtCriticalSectionFlag_ = 0;
RTPeriod oneshotTimer;

namespace {

bool init = false;
void (*volatile callMe)() = nullptr;

TrafficMonitor profileArray[profileSize];
volatile uint32_t profileIdx = 0;
uint32_t profileInitialVal = 0;
volatile bool doProfile = false;

// Counts of timer 0 elapsed since the tick latched `latched`: the timer
// counts down from its reload and reloads at each tick, so a current count
// above the latched one means the reload happened and its tick is pending.
uint32_t elapsedCounts(uint32_t latched, uint32_t current) {
    if (latched > current)
        return latched - current;
    if (latched == current)
        return 0;
    // With latched 65990 and current 65995 the timer has reloaded: 65990 + (66000 - 65995) = 65995
    // counts, just short of a full tick.
    return latched + (os_tickReload - current);
}

void readClock(uint32_t &ms, uint32_t &elapsed) {
    // The three values must belong together; a tick between the reads would pair the old
    // millisecond with a new latch.
    os_enterCriticalSection();
    ms = tmrData.now_ms;
    uint32_t latched = tmrData.now_us;
    uint32_t current = timer_getCounter(0);
    os_exitCriticalSection();
    elapsed = elapsedCounts(latched, current);
}

void collect(RTSignals set) {
    // Bits that came before the call count too: with set 0x172 and 0x30 already in, missing starts
    // as 0x142. A repeated bit changes nothing.
    RTSignals missing = set & ~rtSigReset_(set);
    while (missing) {
        rtSigWait_(set);
        missing &= ~rtSigReset_(set);
        rtForceYield_();
    }
}

} // namespace

void os_init() {
    if (init)
        return;
    timer_open(0, os_tickReload, timer_countDown, tickIsr, &tmrData);
    init = true;
    rtPeriodInit(&oneshotTimer, 0, &rtTasks[os_osTaskPriority], sig_oneshot);
}

bool os_isReady() {
    return init;
}

void tickIsr(void *data) {
    rtData *d = static_cast<rtData *>(data);
    if (!d)
        return;
    rtIntNesting_ = int8_t(rtIntNesting_ + 1);
    d->jiffiesCount = d->jiffiesCount + 1;
    d->now_ms = d->now_ms + 1;
    d->now_us = timer_getCounter(0);
    rtTick();
    if (doProfile) {
        TrafficMonitor &s = profileArray[profileIdx];
        s.count = ddr_readMonitor();
        s.ch0 = ddr_readMonitorCh0();
        s.ch1 = ddr_readMonitorCh1();
        profileIdx = profileIdx + 1;
        // A full buffer ends the profile from within the interrupt, leaving the index at 6144 as
        // the sample count.
        if (profileIdx >= profileSize)
            os_stopProfile();
    }
    rtIntNesting_ = int8_t(rtIntNesting_ - 1);
}

extern "C" uint32_t rtc_now_ms(void) {
    return tmrData.now_ms;
}
uint32_t rtc_now_sec() {
    return 0;
}

void rtc_now(rtcTimeStruct_t *t) {
    uint32_t ms, elapsed;
    readClock(ms, elapsed);
    t->now_ms = ms;
    uint32_t perUs = sys_getApbClk() / 1000000;
    // At 66 MHz perUs is 66, so 12 ms and 990 counts give 12015. The 32-bit result wraps after
    // about 71 minutes; a clock below 1 MHz drops the fraction instead of dividing by zero.
    t->now_us = uint32_t(uint64_t(ms) * 1000 + (perUs ? elapsed / perUs : 0));
}

uint64_t rtc_now_us() {
    uint32_t ms, elapsed;
    readClock(ms, elapsed);
    uint32_t perUs = sys_getApbClk() / 1000000;
    return uint64_t(perUs ? elapsed / perUs : 0) + uint64_t(ms) * 1000;
}

uint64_t rtc_now_ns() {
    uint32_t ms, elapsed;
    readClock(ms, elapsed);
    uint32_t perUs = sys_getApbClk() / 1000000;
    // Multiplying before dividing keeps fractions of a microsecond: 100 counts at 66 MHz give 1515
    // ns.
    return (perUs ? uint64_t(elapsed) * 1000 / perUs : 0) + uint64_t(ms) * 1000000;
}

uint64_t jiffies() {
    os_enterCriticalSection();
    uint64_t j = tmrData.jiffiesCount;
    os_exitCriticalSection();
    return j;
}

void os_enterCriticalSection() {
    uint32_t cpsr = hw_getCpsr();
    if (!(cpsr & HW_PSR_I))
        hw_setCpsr(cpsr | HW_PSR_I);
    // Interrupts are masked before the depth changes, so none can fall between its read and its
    // write.
    rtCriticalSectionFlag_ = rtCriticalSectionFlag_ + 1;
}

void os_exitCriticalSection() {
    rtCriticalSectionFlag_ = rtCriticalSectionFlag_ - 1;
    // Only the outermost exit in supervisor mode unmasks; in an interrupt handler's mode the mask
    // stays.
    if (rtCriticalSectionFlag_ == 0 && sys_getMode() == HW_MODE_SVC)
        hw_setCpsr(hw_getCpsr() & ~HW_PSR_I);
}

void os_yield() {
    rtYield_();
}
void os_forceYield() {
    rtForceYield_();
}

void os_sleep_usec(uint32_t usec) {
    uint64_t iterations = uint64_t(usec) * 1760 / 10;
    while (iterations) {
        uint32_t n = iterations > 0x40000000 ? 0x40000000 : uint32_t(iterations);
        hw_spin(n);
        iterations -= n;
    }
}

void os_sleep_ms(uint32_t ms) {
    uint64_t iterations = uint64_t(ms) * 176000;
    // Long waits are split to fit the 32-bit count: 10000 ms is 1760000000 iterations, spun as
    // 1073741824 and then 686258176.
    while (iterations) {
        uint32_t n = iterations > 0x40000000 ? 0x40000000 : uint32_t(iterations);
        hw_spin(n);
        iterations -= n;
    }
}

void os_delay_ms(uint32_t ms) {
    uint64_t start = jiffies();
    for (;;) {
        uint64_t d = jiffies() - start;
        if (d >= ms || (d >> 32))
            return;
        hw_burn(66); // one poll
    }
}

void os_setOneshotTimer(void (*callback)(), uint32_t ms) {
    if (!init)
        log_assertionFailure("init", "library/common/os/osCommon", __LINE__, true);
    callMe = callback;
    // A running countdown is not restarted: the new callback then fires at the old expiry. With ms
    // 0 only the callback is replaced.
    if (ms != 0 && oneshotTimer.countdown == 0)
        rtPeriodStart_(&oneshotTimer, ms);
}

void os_syncInit(RTSignals finishedBit) {
    rtSigBroadcast_(finishedBit);
    rtSigWait_(sig_osInitFinished);
}

void os_syncOpen(RTSignals finishedBit) {
    rtSigBroadcast_(finishedBit);
    rtSigWait_(sig_osOpenFinished);
}

void *taskFunc_os(void *) {
    collect(os_initFinishedSet);
    rtSigBroadcast_(sig_osInitFinished);
    collect(os_openFinishedSet);
    rtSigBroadcast_(sig_osOpenFinished);
    for (;;) {
        rtSigWait_(rtSigAny);
        RTSignals got = rtSigReset_(rtSigAny);
        // The copy makes the null test and the call use the same pointer, even if another task
        // replaces callMe in between.
        void (*cb)() = callMe;
        if ((got & sig_oneshot) && cb)
            cb();
    }
}

void os_startProfile(uint32_t initial) {
    profileInitialVal = initial;
    // Sampling stays off until the buffer, index and monitor are ready, because the tick writes to
    // them.
    doProfile = false;
    std::memset(profileArray, 0, sizeof profileArray);
    profileIdx = 0;
    ddr_startMonitor(initial);
    doProfile = true;
}

void os_stopProfile() {
    doProfile = false;
    rtSigSend_(&rtTasks[os_mainTaskPriority], sig_profileDone);
}

uint32_t os_getProfile(TrafficMonitor **array, uint32_t *initial) {
    if (array)
        *array = profileArray;
    if (initial)
        *initial = profileInitialVal;
    return profileIdx;
}

struct AgcMode_ *agcMode_getDpmDiffBrightMode() {
    return nullptr;
}
struct AgcMode_ *agcMode_getDpmDarkFieldMode() {
    return nullptr;
}
struct AgcMode_ *agcMode_getDpmDirectFieldMode() {
    return nullptr;
}
struct AgcMode_ *agcMode_getDetectMode() {
    return nullptr;
}
int agcModeDetect_getIrIllumChannel() {
    return 3;
}

void os_testReset() {
    init = false;
    callMe = nullptr;
    tmrData.jiffiesCount = 0;
    tmrData.now_ms = 0;
    tmrData.now_us = 0;
    rtCriticalSectionFlag_ = 0;
    doProfile = false;
    profileIdx = 0;
    oneshotTimer = RTPeriod{};
}
