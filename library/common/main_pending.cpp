// Stand-in for the main task until the reader control lands. It runs the
// main side of the two start-up phases (init_init, init_openModules), a
// 1 ms timer that runs the periodic step and pets the watchdog, and of its
// event handling only the host link: whatever comm mode is requested it
// keeps the serial link (as auto-detection does with the serial cable
// present) and opens "Uart0" as host and data driver; host bytes read on
// event_rxData go to the host packet manager (raw text reaches the command
// intake through the raw-data notification); a settings change reopens the
// port; event_reboot resets through the watchdog; a posted read is freed.
// Its notifier takes raw data, configuration commands (a raw command is
// answered on the host port, a command message by a command message) and
// decodes. Of its settings: the comm mode and its automatic detection,
// the message switch, the validation override, the text sent to the host
// (RD CM BD) and the reboot command.
#include "common/main_pending.h"

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/packet/packet.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/protocol/protocol.h"
#include "Decoder/decoder.h"
#include "common/init/initCommon.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

#include <cstdio>
#include <cstring>

#include "hw_port.h"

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
    char line[48];
    std::snprintf(line, sizeof line, "notify rawData %lu bytes",
                  static_cast<unsigned long>(p.param2));
    hw_traceLine(line);
    cmd_processRawData(reinterpret_cast<const uint8_t *>(p.param1), uint32_t(p.param2));
    notify_handlingComplete(notify_rawData, p, &mainNotifier);
    return 0;
}

int32_t onConfigure(NotificationParams p) {
    char *text = reinterpret_cast<char *>(p.param1);
    bool raw = p.param7 == cmd_rawType;
    if (raw)
        protocol_prependPacketID(uint32_t(p.param5));
    int r =
        cmd_processCommand(text, int(p.param2), int(p.param3), reinterpret_cast<Emitter>(p.param4));
    if (raw)
        protocol_writeToComm(r, text, uint32_t(p.param2));
    else if (p.param7 == cmd_protocolType)
        protocol_sendCommandBuffer(uint32_t(p.param5) & 0x7FFFu, uint32_t(p.param6));
    else if (p.param7 == cmd_barcodeType && r == 0)
        protocol_writeToComm(0, text, uint32_t(p.param2));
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
    pending_recordArg("comm_close", commHost->name);
    comm_close(commHost);
    commHost = nullptr;
}

void openHostDriver() {
    pending_recordArg("comm_open", hostPortName);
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
    while ((n = comm_read(commHost, bytes, sizeof bytes)) > 0) {
        if (pmHost)
            packet_parseBuffer(pmHost, bytes, uint32_t(n));
        else
            cmd_processRawData(bytes, uint32_t(n));
    }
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
        break;
    case event_decodeResults: {
        // A read of the decode task: its heap copy is the main task's to free.
        auto *decodes = reinterpret_cast<Decoder_Decodes *>(e.wParam);
        if (decodes && decodes->isMalloced)
            freeWrap(decodes);
        break;
    }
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

// ---- settings ---------------------------------------------------------------

namespace {
uint32_t mainModuleID = 0;
uintptr_t requestedCommMode = 0;
bool commModeRequested = false;
uintptr_t autoDetect = 0;
uintptr_t sendMsg = 0;
uintptr_t overrideValidation = 0;
} // namespace

uint32_t main_moduleID() {
    return configMgr_handleModuleID(&mainModuleID);
}

int main_setParam(int index, uintptr_t value) {
    switch (index) {
    case 0:
        requestedCommMode = uint32_t(value);
        commModeRequested = true;
        return event_post(event_commChange, uint32_t(value), 0) < 0 ? ERR_NOMEM : 0;
    case 1:
        autoDetect = value;
        return 0;
    case 2:
        sendMsg = value;
        return 0;
    case 4:
        return 0;
    case 5:
        overrideValidation = value;
        return 0;
    case 6: {
        // The text goes to the host as data.
        if (value == 0 || value == configMgr_noValue || configMgr_isOpening())
            return 0;
        const char *text = reinterpret_cast<const char *>(value);
        if (!commData)
            return ERR_NODEV;
        return comm_sendData(commData, text, std::strlen(text)) < 0 ? ERR_DEVIO : 0;
    }
    case 7:
        if (configMgr_isOpening())
            return 0;
        return event_post(event_reboot, 0, 0) < 0 ? ERR_NOMEM : 0;
    default:
        return ERR_NOTSUPP;
    }
}

int main_getParam(int index, uintptr_t *out) {
    switch (index) {
    case 0:
        // The applied mode once the main task has applied a change.
        *out = activeCommMode != commMode_notSet || !commModeRequested ? activeCommMode
                                                                       : requestedCommMode;
        return 0;
    case 1:
        *out = autoDetect;
        return 0;
    case 2:
        *out = sendMsg;
        return 0;
    case 5:
        *out = overrideValidation;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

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

// The serial link is the only comm mode until the main task lands.
CommMode main_getCurrentCommMode() {
    return commMode_uart;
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
