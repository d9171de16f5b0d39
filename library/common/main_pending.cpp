// Stand-in for the main task until the reader control lands. It runs the
// main side of the two start-up phases (init_init, init_openModules), a
// 1 ms timer that runs the periodic step and pets the watchdog, and of its
// event handling only the host link: whatever comm mode is requested it
// keeps the serial link (as auto-detection does with the serial cable
// present) and opens "Uart0" as host and data driver; host bytes read on
// event_rxData go to the command intake; a settings change reopens the
// port; event_reboot resets through the watchdog. Its notifier takes raw
// data, configuration commands and decodes.
#include "common/main_pending.h"

#include "Norvane/cmd/cmd.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/periodic/periodic.h"
#include "common/decodes_pending.h"
#include "common/init/initCommon.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

CommDriver *commHost = nullptr;
CommDriver *commData = nullptr;

namespace {

RTCircBuf mainQueue;
Event mainQueueBuf[maxQueuedEvents];
RTPeriod intervalTimer;
CommMode activeCommMode = commMode_notSet;
const char hostPortName[] = "Uart0";
void (*idleHook)() = nullptr;

int32_t onRawData(NotificationParams p) {
    cmd_processRawData(reinterpret_cast<const uint8_t *>(p.param1), uint32_t(p.param2));
    notify_handlingComplete(notify_rawData, p, &mainNotifier);
    return 0;
}

int32_t onConfigure(NotificationParams p) {
    int r = cmd_processCommand(reinterpret_cast<char *>(p.param1), int(p.param2), int(p.param3),
                               reinterpret_cast<Emitter>(p.param4));
    p.handled = true;
    notify_handlingComplete(notify_configure, p, &mainNotifier);
    return r;
}

int32_t onDecode(NotificationParams p) {
    p.handled = true;
    notify_handlingComplete(notify_decode, p, &mainNotifier);
    return 0;
}

int32_t onTrigger(NotificationParams) {
    return 0;
}

void closeHostDriver() {
    if (!commHost)
        return;
    if (commData == commHost)
        commData = nullptr;
    comm_flush(commHost);
    comm_close(commHost);
    commHost = nullptr;
}

void openHostDriver() {
    commHost = comm_open(hostPortName, nullptr, nullptr);
    activeCommMode = commHost ? commMode_uart : commMode_notSet;
    commData = commHost;
}

void handleCommChange(CommMode requested) {
    pending_recordNum("handleCommChange", intptr_t(requested));
    closeHostDriver();
    openHostDriver();
    // A serial link may wake the reader, USB may not.
    sys_setParam(sysPMSE, 1);
    sys_setParam(sysPMUE, 0);
}

void readHostPort() {
    if (!commHost)
        return;
    uint8_t bytes[512];
    int n;
    while ((n = comm_read(commHost, bytes, sizeof bytes)) > 0)
        cmd_processRawData(bytes, uint32_t(n));
}

void handleEvent(const Event &e) {
    switch (e.type) {
    case event_rxData:
        readHostPort();
        break;
    case event_commChange:
    case event_commReconnect:
        handleCommChange(CommMode(e.wParam));
        if (!pmHost)
            init_pmHost();
        break;
    case event_commSettingChange: {
        bool changed = false;
        if (commHost && comm_ioctl(commHost, commIoctl_settingsChanged, &changed) == 0 && changed) {
            closeHostDriver();
            openHostDriver();
        }
        break;
    }
    case event_reboot:
        wdt_reset();
    default:
        break;
    }
}

// The watchdog's handler: a call with a function name only traces who
// petted; one without (the countdown ran out) warns before the reset.
void wdtHandler(const char *function, uint32_t, void *) {
    if (!function)
        log_writeCriticalError("!WDT!");
}

} // namespace

Notifier mainNotifier = {{nullptr, onTrigger, onDecode, nullptr, nullptr, nullptr, onConfigure,
                          onRawData, nullptr, nullptr, nullptr},
                         notify_priorityMain};

void main_rtIdleHook() {
    if (idleHook)
        idleHook();
}

void mainPending_setIdleHook(void (*hook)()) {
    idleHook = hook;
}

void main_wdtOpen() {
    wdt_open(wdtHandler, nullptr);
}

CommMode main_getCurrentCommMode() {
    return activeCommMode;
}

void *taskFunc_main(void *) {
    utility_printStr("Starting App Main Task");
    mallocWrap_checkHeapSize();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    init_init();
    notify_registerNotifier(&mainNotifier);
    if (uint32_t ms = tasksPending_initDelay(prio_main))
        rtSleep_(ms);
    pending_recordArg("os_syncInit", "main");
    os_syncInit(sig_mainInitFinished);
    init_openModules();
    rtPeriodInit(&intervalTimer, 1, rtGetCurrentTask(), sig_periodic);
    rtPeriodStart_(&intervalTimer, 1);
    pending_recordArg("os_syncOpen", "main");
    os_syncOpen(sig_mainOpenFinished);
    pending_recordArg("task running", "main");
    for (;;) {
        rtSigWait_(rtSigAll);
        RTSignals sigs = rtSigReset_(rtSigAll);
        if (sigs & sig_event) {
            for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1)) {
                tasksPending_countEvent(prio_main);
                handleEvent(e);
            }
        }
        if (sigs & sig_periodic) {
            periodic_execute();
            wdt_pet();
        }
    }
}
