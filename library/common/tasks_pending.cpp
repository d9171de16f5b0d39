// Stand-in for the JavaScript task until the reader control's script
// engine lands: it registers its event queue, reports the end of its init
// and open phases like the real task, then drains its queue whenever
// events are posted.
#include "Norvane/event/event.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"

namespace {

struct TaskPlan {
    const char *name;
    RTPriority priority;
    uint32_t group;
    RTSignals initFinished, openFinished;
};

uint32_t initDelay[rtMaxTasks];
uint32_t eventsTaken[rtMaxTasks];
struct Spin {
    uint32_t atMs, forMs;
} spin[rtMaxTasks];

[[noreturn]] void runTask(const TaskPlan &plan, RTCircBuf *queue, Event *storage) {
    rtCircBufInit(queue, storage, eventQueueBytes);
    event_addQueue(plan.group, queue);
    if (initDelay[plan.priority])
        rtSleep_(initDelay[plan.priority]);
    pending_recordArg("os_syncInit", plan.name);
    os_syncInit(plan.initFinished);
    pending_recordArg("os_syncOpen", plan.name);
    os_syncOpen(plan.openFinished);
    pending_recordArg("task running", plan.name);
    if (const Spin &s = spin[plan.priority]; s.forMs) {
        uint32_t now = rtc_now_ms();
        if (s.atMs > now)
            rtSleep_(s.atMs - now);
        os_delay_ms(s.forMs); // busy: no task below this one runs
    }
    for (;;) {
        rtSigWait_(sig_event);
        rtSigReset_(sig_event);
        for (Event e = event_getGroup(plan.group); e.type != event_none;
             e = event_getGroup(plan.group)) {
            ++eventsTaken[plan.priority];
            if (e.type == event_cimceNextCapture)
                cimce_doNextCapture();
        }
    }
}

template <uint32_t Group> struct Queue {
    static inline RTCircBuf ring;
    static inline Event storage[maxQueuedEvents];
};

} // namespace

void *taskFunc_jse(void *) {
    runTask({"jse", prio_jse, 5, sig_jseTaskInitFinished, sig_jseTaskOpenFinished}, &Queue<5>::ring,
            Queue<5>::storage);
}

void tasksPending_spinAt(uint8_t priority, uint32_t atMs, uint32_t forMs) {
    if (priority < rtMaxTasks)
        spin[priority] = Spin{atMs, forMs};
}

void tasksPending_setInitDelay(uint8_t priority, uint32_t ms) {
    if (priority < rtMaxTasks)
        initDelay[priority] = ms;
}
uint32_t tasksPending_initDelay(uint8_t priority) {
    return priority < rtMaxTasks ? initDelay[priority] : 0;
}
uint32_t tasksPending_eventsTaken(uint8_t priority) {
    return priority < rtMaxTasks ? eventsTaken[priority] : 0;
}
void tasksPending_countEvent(uint8_t priority) {
    if (priority < rtMaxTasks)
        ++eventsTaken[priority];
}
