// Stand-ins for the JavaScript and debug tasks until the
// reader control lands: each registers its event queue (the debug task has
// none), reports the end of its init and open phases like the real task,
// then drains its queue whenever events are posted. The JavaScript task
// sends each user event back to the main task as the real task does
// (event_jseUserEvent becomes event_userCommand with the same item). The
// debug task runs
// the "Debug Menu" on the console with the restart, reboot, in-system
// programming and forced-exception commands.
#include "Norvane/capture/capture.h"
#include "Norvane/event/event.h"
#include "common/illum/illum.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"
#include "common/start.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "sys/sys_hv3310.h"
#include "utils/exceptionThumb.h"
#include "utils/utility.h"

namespace {

struct TaskPlan {
    const char *name;
    RTPriority priority;
    uint32_t group;
    RTSignals initFinished, openFinished;
};

// The debug task's console-input signal.
constexpr RTSignals sig_debugConsole = 0x10000;

uint32_t initDelay[rtMaxTasks];
uint32_t eventsTaken[rtMaxTasks];
struct Spin {
    uint32_t atMs, forMs;
} spin[rtMaxTasks];

// ---- the debug menu ----------------------------------------------------------------

void debugExit() {
    scu_enterISP(); // no boot ROM service table on this reader
}
void debugReboot() {
    wdt_reset();
}
void debugRestartApp() {
    sys_restart(start_codeStart);
}
void debugRestartBoot() {
    sys_restart(0);
}

void undefinedArm() {
    hw_undefinedInstruction();
}
void prefetchAbortArm() {
    hw_branchTo(exceptionThumb_unmappedAddress);
}
void dataAbortArm() {
    hw_write8(exceptionThumb_unmappedAddress, 1);
}
void undefinedThumb() {
    exceptionThumb_undefinedInstruction();
}
void prefetchAbortThumb() {
    exceptionThumb_prefetchAbort();
}
void dataAbortThumb() {
    exceptionThumb_dataAbort();
}

const Cmds exceptionCmds[] = {
    {"Undefined instruction - ARM", undefinedArm, nullptr},
    {"Undefined instruction - Thumb", undefinedThumb, nullptr},
    {"Prefetch abort - ARM", prefetchAbortArm, nullptr},
    {"Prefetch abort - Thumb", prefetchAbortThumb, nullptr},
    {"Data abort - ARM", dataAbortArm, nullptr},
    {"Data abort - Thumb", dataAbortThumb, nullptr},
    {nullptr, nullptr, nullptr},
};

void debugForceException() {
    ManualTesting("Force Exception Test Menu", exceptionCmds, true);
}

// The first entries of the reader's debug menu, and the exception tests.
const Cmds debugCmds[] = {
    {"Exit to ISP          ", debugExit, nullptr},
    {"** scu    test N/A **", cmdListedOnly, nullptr},
    {"Reboot               ", debugReboot, nullptr},
    {"** timer  test N/A **", cmdListedOnly, nullptr},
    {"Restart App          ", debugRestartApp, nullptr},
    {"** usb    test N/A **", cmdListedOnly, nullptr},
    {"Restart Boot         ", debugRestartBoot, nullptr},
    {"Force Exception      ", debugForceException, nullptr},
    {nullptr, nullptr, nullptr},
};

[[noreturn]] void runDebugTask() {
    utility_printStr("Starting Debug Task");
    if (initDelay[prio_debug])
        rtSleep_(initDelay[prio_debug]);
    pending_recordArg("os_syncInit", "debug");
    os_syncInit(sig_debugInitFinished);
    pending_recordArg("os_syncOpen", "debug");
    os_syncOpen(sig_debugOpenFinished);
    pending_recordArg("task running", "debug");
    for (;;)
        ManualTesting_ex("Debug Menu", debugCmds, false, int(sig_debugConsole));
}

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
            else if (e.type == event_jseUserEvent)
                event_post(event_userCommand, e.wParam, 0);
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

void *taskFunc_debug(void *) {
    runDebugTask();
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
