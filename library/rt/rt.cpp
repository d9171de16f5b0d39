#include "rt/rt.h"

#include <cstddef>
#include <cstring>

#include "common/os/osCommon.h"
#include "sys/sys_hv3310.h"

void main_rtIdleHook();

#define RT_ASSERT(e) ((e) ? (void)0 : hw_assertFail(#e, __FILE__, __LINE__, __func__))

namespace {

constexpr RTPriority rtNoOwner = 8;
constexpr RTPriority rtNoTask = 0xFF;
// Bus cycles spent per round of a polling signal wait (1 us).
constexpr uint32_t rtPollCycles = 66;

struct PrioMap {
    uint8_t v[256];
    constexpr PrioMap() : v{} {
        for (unsigned b = 1; b < 256; ++b) {
            unsigned i = 0;
            while (!(b & (1u << i)))
                ++i;
            v[b] = uint8_t(i + 1);
        }
    }
};
constexpr PrioMap prioMap;

// Where rtRun was called from: the context a test stop returns to.
HwContext rtHostEnv;
// Gap between two carved stacks, and their alignment (a guard on this host).
constexpr size_t rtStackGap = KX_STACK_GUARD_BYTES;
// Bytes of the supervisor stack area handed out to started tasks.
size_t rtStackReserved;
// Entry and argument of each task, kept aside while its record switches
// from u.init to u.run.
RTTaskFunc rtStartEntry[rtMaxTasks];
void *rtStartArg[rtMaxTasks];

// Kernel section: mask IRQ unless masked; reopen only at task level
// (supervisor mode) with no OS critical section open.
inline void rtEnter() {
    uint32_t cpsr = hw_getCpsr();
    if (!(cpsr & HW_PSR_I))
        hw_setCpsr(cpsr | HW_PSR_I);
}

inline void rtLeave() {
    uint32_t cpsr = hw_getCpsr();
    if (rtCriticalSectionFlag_ == 0 && (cpsr & HW_MODE_MASK) == HW_MODE_SVC && (cpsr & HW_PSR_I))
        hw_setCpsr(cpsr & ~HW_PSR_I);
}

RTTask *rtHighestReady(uint8_t exclude) {
    rtEnter();
    uint8_t p = rtTaskPrioMap[uint8_t(rtReadyList[0] & ~exclude)];
    rtLeave();
    return p ? &rtTasks[p - 1] : nullptr;
}

// The scheduler core: save the running task's context and resume `next`,
// or else the most urgent ready task (leaving the running one out if asked).
void rtSchedule_ex(RTTask *next, bool doMasking) {
    if (sys_getMode() != HW_MODE_SVC)
        return;
    RTTask *cur = rtCurrentTask;
    if (!next) {
        next = rtHighestReady(doMasking && cur ? cur->u.run.mask : 0);
        if (!next)
            return;
    }
    if (next == cur)
        return;
    rtCurrentTask = next;
    hw_contextSwitch(&cur->u.run.context, &next->u.run.context);
}

void rtLink(RTPeriod *t) {
    t->prev = nullptr;
    t->next = rtPeriodsHeader;
    if (rtPeriodsHeader)
        rtPeriodsHeader->prev = t;
    rtPeriodsHeader = t;
}

void rtUnlink(RTPeriod *t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        rtPeriodsHeader = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->next = t->prev = nullptr;
}

// First code of every task, on its own stack. When the entry returns the
// slot becomes free and the kernel leaves the task for good.
void rtTaskEntry_(void *p) {
    RTTask *task = static_cast<RTTask *>(p);
    rtLeave();
    rtStartEntry[task->priority](rtStartArg[task->priority]);

    rtEnter();
    RT_ASSERT(rtReadyList[task->u.run.index] & task->u.run.mask);
    rtReadyList[task->u.run.index] =
        uint8_t(rtReadyList[task->u.run.index] & uint8_t(~task->u.run.mask));
    task->u.run.mask = 0;
    rtLeave();
    RTTask *next = rtHighestReady(0);
    rtCurrentTask = next;
    hw_contextExit(&next->u.run.context);
}

// Start one created task: carve its stack below those of the tasks started
// before it (the last one gets the rest of the area), make it ready.
void rtTaskStart(RTPriority priority, bool last) {
    RTTask *task = &rtTasks[priority];
    uint32_t words = task->u.init.stackSize;
    if (words == 0)
        return;
    rtStartEntry[priority] = task->u.init.entry;
    rtStartArg[priority] = task->u.init.arg;

    size_t areaBytes = 0;
    uint8_t *area = static_cast<uint8_t *>(hw_taskStackArea(&areaBytes));
    size_t bytes = (size_t(words) * 4 * KX_STACK_SCALE + rtStackGap - 1) & ~(rtStackGap - 1);
    RT_ASSERT(rtStackReserved + (last ? size_t(4096) : bytes + rtStackGap) <= areaBytes);
    uintptr_t topAddr = reinterpret_cast<uintptr_t>(area + areaBytes - rtStackReserved);
    uint8_t *top = area + areaBytes - rtStackReserved - (topAddr & (rtStackGap - 1));
    uint8_t *low = last ? area : top - bytes;
    if (!last)
        hw_stackGuard(low - rtStackGap, rtStackGap);
    rtStackReserved = size_t(area + areaBytes - low) + rtStackGap;
    rtTaskInfos[priority].topOfStack = reinterpret_cast<uint32_t *>(top);

    task->u.run.index = uint8_t(priority / 8);
    task->u.run.mask = uint8_t(1u << (priority % 8));
    hw_contextMake(&task->u.run.context, low, size_t(top - low), rtTaskEntry_, task);
    rtEnter();
    rtReadyList[task->u.run.index] = uint8_t(rtReadyList[task->u.run.index] | task->u.run.mask);
    rtLeave();
}

} // namespace

RTTask rtTasks[rtMaxTasks];
RTTaskInfo rtTaskInfos[rtMaxTasks];
RTTask *volatile rtCurrentTask;
volatile uint8_t rtReadyList[1];
volatile int8_t rtSchedLocked;
volatile int8_t rtIntNesting_;
volatile uint32_t rtTicks;
volatile uint32_t rtIdleCount;
RTPeriod *rtPeriodsHeader;
RTPriority rtLastCreatedTaskPriority = rtNoTask;
const uint8_t rtTaskPrioMap[256] = {
#define RT_P4(b) prioMap.v[b], prioMap.v[b + 1], prioMap.v[b + 2], prioMap.v[b + 3]
#define RT_P16(b) RT_P4(b), RT_P4(b + 4), RT_P4(b + 8), RT_P4(b + 12)
#define RT_P64(b) RT_P16(b), RT_P16(b + 16), RT_P16(b + 32), RT_P16(b + 48)
    RT_P64(0), RT_P64(64), RT_P64(128), RT_P64(192)};

// ---- tasks ------------------------------------------------------------------

RTTask *rtTaskCreate(RTTaskFunc entry, RTPriority priority, uint32_t stackSize, void *arg,
                     const char *name) {
    RT_ASSERT(sys_getMode() == 0x13);
    RT_ASSERT(entry);
    RT_ASSERT(priority < rtMaxTasks);
    // For a created but not started slot this reads the second byte of the
    // requested stack size, which is non-zero for 256 to 65535 words.
    RT_ASSERT(!((rtTasks + priority)->u.run.mask != 0));
    if (stackSize < rtMinTaskStackSize)
        stackSize = rtMinTaskStackSize;
    RTTask *task = &rtTasks[priority];
    task->sigsExpected = 0;
    task->sigsReceived = 0;
    task->priority = priority;
    task->u.init.stackSize = stackSize;
    task->u.init.entry = entry;
    task->u.init.arg = arg;
    rtTaskInfos[priority] = RTTaskInfo{nullptr, stackSize, name, true, false};
    rtLastCreatedTaskPriority = priority;
    return task;
}

void rtRun() {
    RT_ASSERT(sys_getMode() == 0x13);
    RTPriority last = rtLastCreatedTaskPriority;
    rtCurrentTask = &rtTasks[rtIdlePriority];
    rtTaskCreate(rtIdle, rtIdlePriority, 256, nullptr, "idle");
    rtStackReserved = 0;
    for (int p = rtMaxTasks - 1; p >= 0; --p) {
        if (p != last)
            rtTaskStart(RTPriority(p), false);
    }
    if (last < rtMaxTasks && rtTasks[last].u.init.stackSize != 0) {
        rtTaskStart(last, true);
        rtTaskInfos[last].lastCreated = true;
    }
    // Leave the starting frame for the most urgent ready task; on this host
    // the frame is kept so that a test can come back to it.
    RTTask *first = rtHighestReady(0);
    rtCurrentTask = first;
    hw_contextSwitch(&rtHostEnv, &first->u.run.context);
}

void *rtIdle(void *) {
    for (;;) {
        rtIdleCount = rtIdleCount + 1;
        rtYield_();
        main_rtIdleHook();
        // Let time run on to the next device event.
        hw_idle();
    }
}

// ---- scheduling ---------------------------------------------------------------

static bool rtMaySwitch() {
    return sys_getMode() == HW_MODE_SVC && !inSWI && !rtIntNesting_ && !rtSchedLocked;
}

void rtYield_() {
    if (rtMaySwitch())
        rtSchedule_ex(nullptr, false);
}

void rtForceYield_() {
    if (rtMaySwitch())
        rtSchedule_ex(nullptr, true);
}

// The lock nests: a section that locks the scheduler and sends signals
// (a broadcast locks and unlocks it too) keeps it locked to its own end.
void rtSchedLock() {
    rtYield_();
    rtSchedLocked = int8_t(rtSchedLocked + 1);
}

void rtSchedUnlock() {
    if (rtSchedLocked > 0)
        rtSchedLocked = int8_t(rtSchedLocked - 1);
    if (rtSchedLocked == 0 && !rtIntNesting_)
        rtYield_();
}

// ---- signals ------------------------------------------------------------------

void rtSigSend_(RTTask *task, RTSignals mask) {
    RT_ASSERT(task);
    rtEnter();
    task->sigsReceived |= mask;
    if (task->sigsReceived & task->sigsExpected) {
        rtReadyList[task->u.run.index] = uint8_t(rtReadyList[task->u.run.index] | task->u.run.mask);
        task->sigsExpected = 0;
    }
    rtLeave();
    rtYield_();
}

void rtSigBroadcast_(RTSignals mask) {
    rtSchedLock();
    for (auto &t : rtTasks) {
        if (t.u.run.mask != 0)
            rtSigSend_(&t, mask);
    }
    rtSchedUnlock();
    rtYield_();
}

RTSignals rtSigWait_(RTSignals mask) {
    RT_ASSERT(sys_getMode() == 0x13);
    RTTask *cur = rtCurrentTask;
    rtEnter();
    RTSignals got = cur->sigsReceived;
    if (got & mask) {
        rtLeave();
        return got;
    }
    if (rtSchedLocked || rtIntNesting_) {
        rtLeave();
        for (;;) {
            rtEnter();
            got = cur->sigsReceived;
            rtLeave();
            if (got & mask)
                return got;
            hw_burn(rtPollCycles);
        }
    }
    cur->sigsExpected = mask;
    RT_ASSERT(rtReadyList[rtCurrentTask->u.run.index] & rtCurrentTask->u.run.mask);
    rtReadyList[cur->u.run.index] =
        uint8_t(rtReadyList[cur->u.run.index] & uint8_t(~cur->u.run.mask));
    rtLeave();
    rtSchedule_ex(nullptr, false);
    return cur->sigsReceived;
}

RTSignals rtSigReset_(RTSignals mask) {
    RTTask *cur = rtCurrentTask;
    rtEnter();
    RTSignals before = cur->sigsReceived;
    cur->sigsReceived = before & ~mask;
    rtLeave();
    rtYield_();
    return before;
}

void rtSigUnsignal_(RTTask *task, RTSignals mask) {
    RT_ASSERT(task);
    rtYield_();
    rtEnter();
    task->sigsReceived &= ~mask;
    rtLeave();
}

RTSignals rtSigPeek() {
    rtYield_();
    return rtCurrentTask->sigsReceived;
}

RTSignals rtTaskStatus(RTTask *task) {
    RT_ASSERT(task);
    rtYield_();
    return task->sigsExpected;
}

void rtSleep_(uint32_t ticks) {
    RT_ASSERT(sys_getMode() == 0x13);
    RTPeriod timer;
    rtPeriodInit(&timer, 0, rtCurrentTask, rtWakeSignal);
    rtPeriodStart_(&timer, ticks + 1);
    rtSigWait_(rtWakeSignal);
    // The timer lives in this frame: never leave it linked (a stale wake
    // bit would otherwise end the wait early with the timer still running).
    rtPeriodStop(&timer);
    rtSigReset_(rtWakeSignal);
}

// ---- mutexes --------------------------------------------------------------------

void rtMutexInit(RTMutex *m) {
    RT_ASSERT(m);
    m->count = 0;
    m->waitList[0] = 0;
    m->owner = rtNoOwner;
}

void rtMutexLock(RTMutex *m) {
    RT_ASSERT(sys_getMode() == 0x13);
    RT_ASSERT(m);
    RTTask *cur = rtCurrentTask;
    rtEnter();
    if (m->count != 0 && m->owner != cur->priority) {
        RT_ASSERT(rtReadyList[rtCurrentTask->u.run.index] & rtCurrentTask->u.run.mask);
        rtReadyList[cur->u.run.index] =
            uint8_t(rtReadyList[cur->u.run.index] & uint8_t(~cur->u.run.mask));
        m->waitList[cur->u.run.index] |= cur->u.run.mask;
        rtLeave();
        rtSchedule_ex(nullptr, false);
        rtEnter();
    }
    m->count = uint8_t(m->count + 1);
    if (m->count == 1)
        m->owner = cur->priority;
    rtLeave();
}

void rtMutexUnlock(RTMutex *m) {
    RT_ASSERT(m);
    RT_ASSERT(m->count > 0);
    RT_ASSERT(m->owner == rtCurrentTask->priority);
    rtEnter();
    m->count = uint8_t(m->count - 1);
    if (m->count > 0) {
        rtLeave();
        return;
    }
    m->owner = rtNoOwner;
    RTTask *next = nullptr;
    uint8_t p = rtTaskPrioMap[m->waitList[0]];
    if (p) {
        next = &rtTasks[p - 1];
        RT_ASSERT(m->waitList[next->u.run.index] & next->u.run.mask);
        m->waitList[next->u.run.index] &= uint8_t(~next->u.run.mask);
        rtReadyList[next->u.run.index] = uint8_t(rtReadyList[next->u.run.index] | next->u.run.mask);
    }
    rtLeave();
    rtSchedule_ex(next, false);
}

RTBool rtMutexTryLock(RTMutex *m) {
    RT_ASSERT(m);
    RTBool ok = rtFalse;
    rtEnter();
    RTPriority me = rtCurrentTask->priority;
    if (m->count == 0) {
        m->count = 1;
        m->owner = me;
        ok = rtTrue;
    } else if (m->owner == me) {
        m->count = uint8_t(m->count + 1);
        ok = rtTrue;
    }
    rtLeave();
    return ok;
}

// ---- timers ----------------------------------------------------------------------

void rtPeriodInit(RTPeriod *timer, uint32_t period, RTTask *task, RTSignals sigs) {
    timer->next = timer->prev = nullptr;
    timer->task = task;
    timer->sigs = sigs;
    timer->period = period;
    timer->countdown = 0;
}

void rtPeriodStart_(RTPeriod *timer, uint32_t ticks) {
    RT_ASSERT(ticks > 0);
    RT_ASSERT(timer->task);
    RT_ASSERT(timer->countdown == 0);
    rtEnter();
    timer->countdown = ticks;
    rtLink(timer);
    rtLeave();
}

void rtPeriodSet(RTPeriod *timer, uint32_t ticks) {
    RT_ASSERT(ticks > 0);
    rtEnter();
    timer->period = ticks;
    if (timer->countdown > ticks)
        timer->countdown = ticks;
    rtLeave();
}

void rtPeriodStop(RTPeriod *timer) {
    rtEnter();
    if (timer->countdown != 0) {
        rtUnlink(timer);
        timer->countdown = 0;
    }
    rtLeave();
}

void rtTick() {
    RT_ASSERT(sys_getMode() == 0x12);
    rtEnter();
    rtTicks = rtTicks + 1;
    RTPeriod *t = rtPeriodsHeader;
    while (t) {
        RTPeriod *next = t->next;
        if (--t->countdown == 0) {
            rtSigSend_(t->task, t->sigs);
            if (t->period != 0)
                t->countdown = t->period;
            else
                rtUnlink(t);
        }
        t = next;
    }
    rtLeave();
}

// ---- getters -----------------------------------------------------------------------

uint32_t rtGetTicks() {
    rtYield_();
    return rtTicks;
}

uint32_t rtGetIdleCount() {
    rtYield_();
    return rtIdleCount;
}

RTPriority rtGetTaskPriority(RTTask *task) {
    RT_ASSERT(task);
    rtYield_();
    return task->priority;
}

RTTask *rtGetCurrentTask() {
    RT_ASSERT(rtCurrentTask);
    return rtCurrentTask;
}

RTPriority rtGetCurrentPriority() {
    if (rtIntNesting_)
        return rtInterruptPriority;
    return rtCurrentTask->priority;
}

RTTaskInfo rtGetTaskInfo(RTPriority priority) {
    RT_ASSERT(priority < rtMaxTasks);
    return rtTaskInfos[priority];
}

// ---- test hooks ----------------------------------------------------------------------

void rtTest_reset() {
    std::memset(static_cast<void *>(rtTasks), 0, sizeof rtTasks);
    for (auto &i : rtTaskInfos)
        i = RTTaskInfo{};
    rtCurrentTask = nullptr;
    rtReadyList[0] = 0;
    rtSchedLocked = 0;
    rtIntNesting_ = 0;
    rtTicks = 0;
    rtIdleCount = 0;
    rtPeriodsHeader = nullptr;
    rtLastCreatedTaskPriority = rtNoTask;
    rtStackReserved = 0;
}

void rtTest_stop() {
    RTTask *cur = rtCurrentTask;
    rtCurrentTask = nullptr;
    hw_contextSwitch(&cur->u.run.context, &rtHostEnv);
}
