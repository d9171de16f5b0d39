// Stand-ins for the scene, decode, JavaScript and debug tasks until the
// reader control lands: each registers its event queue (the debug task has
// none), reports the end of its init and open phases like the real task,
// then drains its queue whenever events are posted (the debug task waits
// for console input that never comes).
#include "Norvane/event/event.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"

namespace {

struct TaskPlan {
    const char *name;
    RTPriority priority;
    uint32_t group; // 0: no queue
    RTSignals initFinished, openFinished;
};

// The debug task's console-input signal.
constexpr RTSignals sig_debugConsole = 0x10000;

uint32_t initDelay[rtMaxTasks];
uint32_t eventsTaken[rtMaxTasks];

[[noreturn]] void runTask(const TaskPlan &plan, RTCircBuf *queue, Event *storage) {
    if (plan.group) {
        rtCircBufInit(queue, storage, eventQueueBytes);
        event_addQueue(plan.group, queue);
    }
    if (initDelay[plan.priority])
        rtSleep_(initDelay[plan.priority]);
    pending_recordArg("os_syncInit", plan.name);
    os_syncInit(plan.initFinished);
    pending_recordArg("os_syncOpen", plan.name);
    os_syncOpen(plan.openFinished);
    pending_recordArg("task running", plan.name);
    RTSignals waitFor = plan.group ? sig_event : sig_debugConsole;
    for (;;) {
        rtSigWait_(waitFor);
        rtSigReset_(waitFor);
        while (plan.group && event_getGroup(plan.group).type != event_none)
            ++eventsTaken[plan.priority];
    }
}

template <uint32_t Group> struct Queue {
    static inline RTCircBuf ring;
    static inline Event storage[maxQueuedEvents];
};

} // namespace

void *taskFunc_sceneMgr(void *) {
    runTask({"sceneMgr", prio_sceneMgr, 2, sig_sceneInitFinished, sig_sceneOpenFinished},
            &Queue<2>::ring, Queue<2>::storage);
}

void *taskFunc_decode(void *) {
    runTask({"decode", prio_decode, 3, sig_decodeTaskInitFinished, sig_decodeTaskOpenFinished},
            &Queue<3>::ring, Queue<3>::storage);
}

void *taskFunc_jse(void *) {
    runTask({"jse", prio_jse, 5, sig_jseTaskInitFinished, sig_jseTaskOpenFinished}, &Queue<5>::ring,
            Queue<5>::storage);
}

void *taskFunc_debug(void *) {
    runTask({"debug", prio_debug, 0, sig_debugInitFinished, sig_debugOpenFinished}, nullptr,
            nullptr);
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
