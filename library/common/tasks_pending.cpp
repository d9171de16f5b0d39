// Stand-in for the debug task until the reader control lands: it reports
// the end of its init and open phases like the real task, then runs the
// "Debug Menu" on the console with the restart, reboot, in-system
// programming and forced-exception commands. Also the test controls of
// the tasks' start-up (an init delay, events counted).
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

// The debug task's console-input signal.
constexpr RTSignals sig_debugConsole = 0x10000;

uint32_t initDelay[rtMaxTasks];
uint32_t eventsTaken[rtMaxTasks];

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

} // namespace

void *taskFunc_debug(void *) {
    runDebugTask();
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
