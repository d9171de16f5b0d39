// The main task: start-up phases, the main event queue, the host link and
// the end of the notifier chain.
#include "common/main/main.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/capture/capture.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "Norvane/packet/packet.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/power/power.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/usb/usbIbmPos.h"
#include "Norvane/storage/fileType.h"
#include "common/controls/controls.h"
#include "common/init/initCommon.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "Norvane/protocol/image.h"
#include "common/decodeTask/decodeTask.h"
#include "common/pending_calls.h"
#include "common/rtTasks/rtTasks.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// Factory value of the validation-override key (see
// main_setValidationOverrideKey).
#ifndef KX_VALIDATION_OVERRIDE_KEY
#define KX_VALIDATION_OVERRIDE_KEY 0x5A3C96E1u
#endif

namespace {

constexpr uint32_t defaultFreq = 2730, defaultDuty = 35;

// Holds the wanted mode until handleCommChange has run, then the mode that was really opened,
// which may differ after auto-detection or a fallback.
CommMode commMode = commMode_usbHidKb;
uint32_t autoDetect = 1;
uint32_t sendMessages = 0;
bool s_forwardMode = false;
bool s_overrideValidation = false;
uint32_t s_validationOverrideKey = KX_VALIDATION_OVERRIDE_KEY;
// The mode of the open host driver, or commMode_notSet when none could be opened. sendResults
// relies on this to refuse data.
CommMode activeCommMode = commMode_notSet;
// Ring over mainQueueBuf, registered as event group 1 and drained by the task loop.
RTCircBuf mainQueue;
Event mainQueueBuf[maxQueuedEvents];
RTPeriod intervalTimer;
// One-shot request: armed by event_outputTraffic with wParam 1 and cleared when the next profile
// signal prints the figures.
bool showTrafficStats = false;
uint32_t mainModuleID = 0;

// The Bluetooth modes count as UART types here, so they get the same system settings as the cable
// UART.
bool isUartType(CommMode m) {
    return m == commMode_uart || m == commMode_bt || m == commMode_btKb ||
           m == commMode_bluetoothApp;
}

bool isUsbType(CommMode m) {
    // A range test: it holds as long as the USB modes stay contiguous in the enumeration, with
    // commMode_usbHidKb first and commMode_usbIbmPos last.
    return m >= commMode_usbHidKb && m <= commMode_usbIbmPos;
}

bool isBluetooth(CommMode m) {
    return m == commMode_bt || m == commMode_btKb || m == commMode_bluetoothApp;
}

// Returns null for a mode without a driver, commMode_notSet included; getDevName turns that into
// the default mode.
const char *driverName(CommMode m) {
    switch (m) {
    case commMode_uart:
        return "Uart0";
    case commMode_bt:
        return "Blt";
    case commMode_btKb:
        return "BltKb";
    case commMode_bluetoothApp:
        return "bluetoothApp";
    case commMode_usbHidKb:
        return "HidKb";
    case commMode_usbCdc:
        return "Cdc0";
    case commMode_usbVcom:
        return "Vcom0";
    case commMode_usbHidVendor:
        return "HidVendor";
    case commMode_usbHidPos:
        return "HidPos";
    case commMode_usbIbmPos:
        return "IbmPos";
    default:
        return nullptr;
    }
}

CommDriver *openDriver(const char *name) {
    pending_recordArg("comm_open", name);
    return comm_open(name, nullptr, nullptr);
}

// ---- the traffic profile ------------------------------------------------------

void outputTraffic(bool toHost) {
    // Samples are stored as running values, so each output line is the difference from the sample
    // before. The host gets them as XML elements, the debug port as comma-separated numbers.
    TrafficMonitor *samples = nullptr;
    uint32_t start = 0;
    uint32_t n = os_getProfile(&samples, &start);
    if (toHost && commHost)
        comm_writeString(commHost, "<OS>\r\n<Profile>\r\n");
    uint32_t prevTime = start, prev0 = 0, prev1 = 0;
    // A sample with count 0 ends the list early, before n is reached.
    for (uint32_t i = 0; samples && i < n && samples[i].count != 0; ++i) {
        char line[128];
        // The time count runs downwards, so the elapsed time is previous minus current: a start of
        // 1000 and samples of 900 and 750 give 100 and 150. The channel counters run upwards and
        // are subtracted the other way round.
        uint32_t t = prevTime - samples[i].count;
        uint32_t c0 = samples[i].ch0 - prev0, c1 = samples[i].ch1 - prev1;
        if (toHost) {
            std::snprintf(line, sizeof line,
                          "<Entry Time=\"%10lu\" Count[0]=\"%10lu\" Count[1]=\"%10lu\" />\r\n",
                          static_cast<unsigned long>(t), static_cast<unsigned long>(c0),
                          static_cast<unsigned long>(c1));
            if (commHost)
                comm_writeString(commHost, line);
        } else {
            std::snprintf(line, sizeof line, "%10ld,%10ld,%10ld", long(int32_t(t)),
                          long(int32_t(c0)), long(int32_t(c1)));
            utility_printStr(line);
        }
        prevTime = samples[i].count;
        prev0 = samples[i].ch0;
        prev1 = samples[i].ch1;
    }
    if (toHost && commHost)
        comm_writeString(commHost, "</Profile>\r\n</OS>\r\n");
}

// ---- the main switch ----------------------------------------------------------

int mainSwitch(const Event &e) {
    // ERR_INVAL means "not mine": main_handleEvent then prints the event and sounds the error
    // signal, unless the product hook changes the result. Events that need no action are therefore
    // listed with a return of 0.
    switch (e.type) {
    case event_buttonPress:
    case event_buttonHold:
    case event_buttonRelease:
        // The cable-detect input changed: choose the comm side again.
        if (e.wParam == input_getPort(inputUartInvalid)) {
            // Posted instead of called, so the change of driver takes its turn in the main queue.
            event_post(event_commChange, commMode, 0);
            return 0;
        }
        return ERR_INVAL;
    case event_decodeResults:
        // wParam carries a pointer. The results go round the notifier chain and reach this module
        // again through onDecode.
        return notify_onDecodes(reinterpret_cast<Decoder_Decodes *>(e.wParam));
    case event_outputTraffic:
        showTrafficStats = false;
        if (e.wParam == 1)
            showTrafficStats = true;
        else
            outputTraffic(true);
        return 0;
    case event_commChange:
    case event_commReconnect:
        handleCommChange(CommMode(e.wParam));
        // Reports the mode that was opened, not the one requested, so it must follow
        // handleCommChange.
        event_post(event_decodeCommMode, activeCommMode, 0);
        // Retries the packet manager when it could not be opened at start-up or has been closed
        // since.
        if (!pmHost || !pmHost->isOpen)
            init_pmHost();
        return 0;
    case event_commSettingChange: {
        bool changed = false;
        // The flag starts false and counts only when the ioctl succeeds, so a driver that does not
        // know the request causes no reconnect.
        if (commHost && comm_ioctl(commHost, commIoctl_settingsChanged, &changed) == 0 && changed)
            event_post(event_commChange, commMode, 0);
        return 0;
    }
    case event_pwrModeChange:
    case event_standChange:
    case event_upgrade:
    case event_clearRadioConnHist:
        return 0;
    case event_connectionStatus: {
        uint32_t word = 0;
        if (commHost)
            comm_ioctl(commHost, commIoctl_connectionStatus, &word);
        return 0;
    }
    case event_sendDecodeImage:
        protocol_sendImage(reinterpret_cast<CaptureImage_ *>(e.wParam), nullptr, e.lParam != 0);
        // Called after the send and whatever its result, so the decoder learns in either case that
        // the main task has finished with the image.
        decoder_imageDumped(reinterpret_cast<CaptureImage_ *>(e.wParam));
        return 0;
    case event_ioSetColor:
        output_setIndicators(1, OutputIndicator(e.wParam), defaultFreq, defaultDuty);
        return 0;
    case event_powerLatch:
        // The off state: the power latch is released where the board has
        // one (the supply goes); without one the reader sleeps instead.
        if (output_setOutput(outputSysPwrLatch, 0, defaultFreq, defaultDuty) != 0)
            power_sleep();
        return 0;
    default:
        return ERR_INVAL;
    }
}

// ---- the notifier ---------------------------------------------------------------

int32_t onDecode(NotificationParams p) {
    int r = main_handleResults(reinterpret_cast<Decoder_Decodes *>(p.param1));
    // p is a copy, so the handled mark reaches the others only through the notify_handlingComplete
    // call below.
    p.handled = true;
    notify_handlingComplete(notify_decode, p, &mainNotifier);
    return r;
}

int32_t onConfigure(NotificationParams p) {
    // Unpacks the command: param1 the text, param2 its length, param3 the level, param4 the
    // emitter, param5 the packet id, param7 where the command came from. That origin decides how
    // the answer travels back.
    char *text = reinterpret_cast<char *>(p.param1);
    int length = int(p.param2);
    int level = int(intptr_t(p.param3));
    Emitter emitter = reinterpret_cast<Emitter>(p.param4);
    int r;
    switch (p.param7) {
    case cmd_protocolType:
        r = cmd_processCommand(text, length, level, emitter);
        // Only the low 15 bits of the packet id are passed on: 0x8005 becomes 5.
        protocol_sendCommandBuffer(uint32_t(p.param5) & 0x7FFFu, uint32_t(p.param6));
        break;
    case cmd_rawType:
        protocol_prependPacketID(uint32_t(p.param5));
        r = cmd_processCommand(text, length, level, emitter);
        protocol_writeToComm(r, text, uint32_t(length));
        break;
    case cmd_barcodeType:
        // A scanned command has no packet to answer. The configuration signal sounds first; then a
        // failure adds the error signal, while success writes the text to the host.
        feedback_configCode();
        r = cmd_processCommand(text, length, level, emitter);
        if (r != 0)
            feedback_error();
        else
            protocol_writeToComm(0, text, uint32_t(length));
        break;
    default:
        utility_printStr("Invalid command type for notification");
        r = ERR_INVAL;
        break;
    }
    p.handled = true;
    notify_handlingComplete(notify_configure, p, &mainNotifier);
    return r;
}

int32_t onRawData(NotificationParams p) {
    char line[48];
    std::snprintf(line, sizeof line, "notify rawData %lu bytes",
                  static_cast<unsigned long>(p.param2));
    hw_traceLine(line);
    // Host text is activity: the power countdown starts again (nothing
    // posts event_rawData, on which the power control would restart it).
    power_pet();
    cmd_processRawData(reinterpret_cast<const uint8_t *>(p.param1), uint32_t(p.param2));
    notify_handlingComplete(notify_rawData, p, &mainNotifier);
    return 0;
}

int32_t onBatchOffload(NotificationParams p) {
    const char *text = reinterpret_cast<const char *>(p.param1);
    // Missing text counts as a failed offload, and strlen is not reached with a null pointer.
    int r = text ? sendResults(text, int(std::strlen(text)), 'X', '0') : ERR_NODATA;
    // The outcome travels in param2, 1 for sent and 0 for failed, while the return value is 0
    // either way.
    p.param2 = r == 0 ? 1 : 0;
    p.handled = true;
    notify_handlingComplete(notify_batchOffload, p, &mainNotifier);
    return 0;
}

int32_t onTrigger(NotificationParams p) {
    triggerCtrl_onTriggerComplete(uint16_t(p.param1), uint32_t(p.param2));
    return 0;
}

// The watchdog's handler: a call with a function name only traces who
// petted; one without (the countdown ran out) warns before the reset.
void wdtHandler(const char *function, uint32_t, void *) {
    // A non-null name is an ordinary pet and is deliberately silent; logging those would write on
    // each pass of the task loop.
    if (!function)
        log_writeCriticalError("!WDT!");
}

} // namespace

// Handlers are matched by position, so their order must follow the handler table in Notifier; a
// null leaves that slot without a handler from this module.
Notifier mainNotifier = {{nullptr, onTrigger, onDecode, nullptr, nullptr, onBatchOffload,
                          onConfigure, onRawData, nullptr, nullptr, nullptr},
                         notify_priorityMain};

// ---- settings -------------------------------------------------------------------

uint32_t main_moduleID() {
    return configMgr_handleModuleID(&mainModuleID);
}

int main_setParam(int index, uintptr_t value) {
    switch (index) {
    case mainParam_commMode:
        // Only the wish is stored here. The driver changes when the main task takes the event from
        // its queue, and ERR_NOMEM tells that the event could not be posted.
        commMode = CommMode(value);
        return event_post(event_commChange, commMode, 0) ? 0 : ERR_NOMEM;
    case mainParam_autoDetect:
        autoDetect = uint32_t(value);
        return 0;
    case mainParam_sendMsg:
        sendMessages = uint32_t(value);
        return 0;
    case mainParam_forwardMode:
        s_forwardMode = value != 0;
        return 0;
    case mainParam_overrideValidation:
        // The matching key switches the override on; a different value switches it off again.
        s_overrideValidation = uint32_t(value) == s_validationOverrideKey;
        return 0;
    case mainParam_barcodeData: {
        // For this parameter the value is a pointer to null-terminated text, so zero and the
        // no-value marker are refused before it is used.
        if (value == 0 || value == configMgr_noValue)
            return ERR_NODATA;
        // The configuration's own defaults are not data for the host.
        if (configMgr_isOpening() || !commHost)
            return 0;
        const char *text = reinterpret_cast<const char *>(value);
        comm_sendData(commHost, text, std::strlen(text));
        return 0;
    }
    case mainParam_reboot:
        // The value is judged as a signed 32-bit number: 0 or 1 reboots, 0xFFFFFFFF is -1 and does
        // not. Nothing is posted while the configuration opens, so replaying settings cannot
        // restart the reader.
        if (int32_t(uint32_t(value)) >= 0 && !configMgr_isOpening())
            event_post(event_reboot, 0, 0);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int main_getParam(int index, uintptr_t *out) {
    // Covers the five parameters that hold a state. The action parameters, barcode data and
    // reboot, give ERR_NOTSUPP and leave *out untouched.
    switch (index) {
    case mainParam_commMode:
        *out = commMode;
        return 0;
    case mainParam_autoDetect:
        *out = autoDetect;
        return 0;
    case mainParam_sendMsg:
        *out = sendMessages;
        return 0;
    case mainParam_forwardMode:
        *out = s_forwardMode;
        return 0;
    case mainParam_overrideValidation:
        *out = uint8_t(s_overrideValidation);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// ---- the host link ----------------------------------------------------------------

CommMode getDevName(const char **name, CommMode mode) {
    // The returned mode may differ from the one passed in: a mode without a driver name is
    // replaced by the default, so callers must go on with the result.
    const char *n = driverName(mode);
    if (!n) {
        utility_printStr("App: Invalid comm mode, resetting to default");
        mode = main_getDefaultCommMode();
        n = driverName(mode);
        if (!n)
            log_assertionFailure("name", "library/common/main/main", __LINE__, true);
    }
    *name = n;
    return mode;
}

// Settles on a mode, closes the old driver, opens the new one and sets the system to match. The
// mode passes through auto-detection or the USB check, then the product filter, then getDevName,
// and each may replace it.
void handleCommChange(CommMode mode) {
    pending_recordNum("handleCommChange", intptr_t(mode));
    // The cable input outranks the setting, except for Bluetooth. With the input active,
    // commMode_usbCdc becomes commMode_uart; with it inactive, commMode_usbCdc is kept and
    // commMode_uart becomes commMode_usbHidKb.
    if (!isBluetooth(mode) && autoDetect) {
        if (input_getActive(inputUartInvalid))
            mode = (mode & commMode_typeUartMask) ? mode : CommMode(commMode_uart);
        else
            mode = (mode & commMode_typeUsbMask) ? mode : CommMode(commMode_usbHidKb);
    } else if ((mode & commMode_typeUsbMask) && !scu_usbControllerAvailable()) {
        mode = commMode_uart;
    }
    mode = main_commChangeModeFilter(mode);
    // A USB mode that is already open is left alone. UART and Bluetooth modes are closed and
    // reopened even when unchanged, which lets a settings change take effect on them.
    if (!isBluetooth(mode) && mode != commMode_uart && mode == activeCommMode && commHost)
        return;
    if (commHost) {
        // commData may be the same driver, so the alias is dropped before the close and cannot
        // point at a closed driver.
        if (commData == commHost)
            commData = nullptr;
        // Both flushes come before the close, while the driver still exists.
        comm_flush(commHost);
        packet_flush(pmHost);
        pending_recordArg("comm_close", commHost->name);
        comm_close(commHost);
        // Until a new driver opens, hostSender answers ERR_NODEV.
        commHost = nullptr;
    }
    const char *name = nullptr;
    mode = getDevName(&name, mode);
    activeCommMode = mode;
    commHost = openDriver(name);
    if (!commHost) {
        // One second attempt, with the product's default mode. If that fails as well, commHost
        // stays null and the mode becomes commMode_notSet.
        mode = getDevName(&name, main_getDefaultCommMode());
        activeCommMode = mode;
        commHost = openDriver(name);
        if (!commHost)
            activeCommMode = commMode_notSet;
    }
    comm_checkConnections();
    // From now on the setting reads back as the mode in use, so later change events repeat this
    // one.
    commMode = activeCommMode;
    if (isUartType(activeCommMode)) {
        // The two parameters are set as opposites, 1 and 0 for UART types, 0 and 1 for USB types.
        // With no mode open both keep their values.
        sys_setParam(sysPMSE, 1);
        sys_setParam(sysPMUE, 0);
    } else if (isUsbType(activeCommMode)) {
        sys_setParam(sysPMSE, 0);
        sys_setParam(sysPMUE, 1);
    }
    commData = commHost;
    main_handleCommChangeComplete(commMode);
}

void main_setValidationOverrideKey(uint32_t key) {
    // A new key also drops an override granted under the old one; it has to be requested again.
    s_validationOverrideKey = key;
    s_overrideValidation = false;
}

CommMode main_getCurrentCommMode() {
    return main_getCurrentCommModeComplete(activeCommMode);
}

int main_sendBarcodeDataToHost(const char *data, int length, char, int) {
    // A negative length is sent as 0, because the cast to unsigned would otherwise make it huge.
    return protocolConn_sendData(reinterpret_cast<const uint8_t *>(data),
                                 uint32_t(length < 0 ? 0 : length));
}

int main_upgradeValidation(const uint8_t *buffer, int type, uint32_t size) {
    // The size test must stand before the indexing: it guarantees that the header byte lies inside
    // the buffer. Other file types skip this step and go straight to the product's check.
    if (type == fileType_kxvfw && buffer && size > kxvfwHeader_minHardwareByte &&
        buffer[kxvfwHeader_minHardwareByte] <= 1)
        configMgr_handleQualBitsAsSettings(false);
    return main_upgradeValidationComplete(buffer, type, size, 0);
}

int sendResults(const char *string, int length, char, int) {
    // handleCommChange leaves commMode_notSet when no driver opened, so this test also keeps the
    // ioctls below from running without one.
    if (!isUartType(activeCommMode) && !isUsbType(activeCommMode)) {
        utility_printStr("No active communications mode!");
        return ERR_INVAL;
    }
    // Begin and end bracket the data for the driver. The end is sent even when the send failed, so
    // the pair stays balanced.
    comm_ioctl(commHost, commIoctl_dataBegin, nullptr);
    int r = main_sendBarcodeDataToHost(string, length, 0, 0);
    comm_ioctl(commHost, commIoctl_dataEnd, nullptr);
    if (r != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%s: Error sending decode data %d\r\n", "sendResults", r);
        utility_printStrNoCR(line);
        log_writeError(line);
    }
    return r;
}

// Handles each valid decode in turn: a configuration code goes to the command processor, other
// data to the host. A null pointer skips both loops and still reaches the product hook with result
// 0.
int main_handleResults(Decoder_Decodes *decodes) {
    int last = 0;
    if (decodes) {
        uint32_t valid = 0;
        for (uint32_t i = 0; i < decodes->count && i < decoder_maxDecodes; ++i)
            valid += decodes->decodeBuffer[i].valid ? 1 : 0;
        char line[48];
        std::snprintf(line, sizeof line, "main results %u valid %lu", unsigned(decodes->count),
                      static_cast<unsigned long>(valid));
        hw_traceLine(line);
    }
    // Bounded by decoder_maxDecodes as well as count, so an oversized count does not lead past
    // that many entries.
    for (uint32_t i = 0; decodes && i < decodes->count && i < decoder_maxDecodes; ++i) {
        Decoder_DecodeBuffer &d = decodes->decodeBuffer[i];
        if (!d.valid)
            continue;
        if (!feedback_isQuiet())
            feedback_goodRead();
        int r;
        int length = d.stringLength;
        // Checked before the string is used in either branch; a bad length is reported as an error
        // and sends nothing.
        if (length < 0 || length > decoder_maxResultBufferSize) {
            r = ERR_INVAL;
        } else if (d.isConfig) {
            // A configuration code carries a 4-byte header before its
            // commands; a shorter one holds no command.
            if (length < 4)
                r = ERR_INVAL;
            else if (d.isQCC)
                r = cmd_processQCC(d.string + 4, length - 4, 0);
            else
                r = cmd_processConfig(d.string + 4, length - 4, 0);
        } else {
            if (comm_ibmPosModeEnabled() && commHost) {
                // On a UART type the symbology goes behind the data. The first call, with a null
                // buffer, just measures the suffix: 3 extra bytes on a length of 13 are written
                // only if 16 fits. On other links the whole string is reformatted in place and the
                // length may change.
                if (commHost->mode & commMode_typeUartMask) {
                    // The suffix only when it fits in the result buffer.
                    int extra =
                        usbIbmPos_setIbmPosSymbologySuffix(nullptr, d.decoderSymbol, d.modifier);
                    if (extra > 0 && length + extra <= decoder_maxResultBufferSize)
                        length += usbIbmPos_setIbmPosSymbologySuffix(d.string + length,
                                                                     d.decoderSymbol, d.modifier);
                } else {
                    length = usbIbmPos_format(d.string, d.decoderSymbol, d.modifier, length);
                }
                // Stored back so that the product hook sees the length that belongs to the changed
                // string.
                d.stringLength = length;
            }
            r = sendResults(d.string, length, d.aimSymbology, d.modifier);
        }
        if (r != 0 && !feedback_isQuiet())
            feedback_error();
        // The hook receives the result of the last valid decode, or 0 when there was none.
        last = r;
    }
    return main_handleResultsComplete(decodes, last);
}

// ---- the task ----------------------------------------------------------------------

void main_handleEvent(const Event &e) {
    // The controls see the event first; one they have handled never reaches mainSwitch or the
    // product hook.
    if (controls_eventHandler(e) == event_handled)
        return;
    // The hook gets mainSwitch's result and may replace it, so a product can accept an event that
    // is unknown here.
    int r = main_handleEventComplete(e, mainSwitch(e));
    if (r == ERR_INVAL) {
        char line[64];
        std::snprintf(line, sizeof line, "handleEvent(): MAIN unhandled event: %lx",
                      static_cast<unsigned long>(e.type));
        utility_printStr(line);
        feedback_error();
    }
}

void main_indicateWakeup() {
    // Without an open indicator module there is nothing to signal with, so the call does nothing.
    if (!indicate_isOpen())
        return;
    feedback_beep(-1, -1, -1, -1, -1, -1);
    feedback_blink(-1, -1, -1, -1, -1);
    feedback_vibrate(-1, -1, -1, -1, -1);
}

void main_wdtOpen() {
    wdt_open(wdtHandler, nullptr);
}

void main_rtIdleHook() {
    main_rtIdleHookComplete();
}

void main_testReset() {
    // These repeat the initial values at the top. The queue, the interval timer and the module id
    // are not reset.
    commMode = commMode_usbHidKb;
    autoDetect = 1;
    sendMessages = 0;
    s_forwardMode = false;
    s_overrideValidation = false;
    s_validationOverrideKey = KX_VALIDATION_OVERRIDE_KEY;
    activeCommMode = commMode_notSet;
    showTrafficStats = false;
    commHost = nullptr;
    commData = nullptr;
}

void *taskFunc_main(void *) {
    utility_printStr("Starting App Main Task");
    mallocWrap_checkHeapSize();
    // The queue is registered before init_init, so an event that a module posts to group 1 during
    // its init already has a place to go.
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    init_init();
    notify_registerNotifier(&mainNotifier);
    main_initComplete();
    if (uint32_t ms = tasksPending_initDelay(prio_main))
        rtSleep_(ms);
    pending_recordArg("os_syncInit", "main");
    // Separates the two phases: the init work of this task is done before the sync, and the opens
    // start after it.
    os_syncInit(sig_mainInitFinished);

    // The 5 V supply is switched on before the modules open.
    output_setOutput(output5VEnable, 1, defaultFreq, defaultDuty);
    init_openModules();
    capture_logTestResults();
    readerCtrl_upgradeRadio();
    // Switched off only after the modules are open and the radio upgrade call has returned.
    output_setOutput(outputMcuReset, 0, defaultFreq, defaultDuty);
    // The timer signals this task, so the loop wakes, pets the watchdog and runs the periodic work
    // even when no events arrive.
    rtPeriodInit(&intervalTimer, 1, rtGetCurrentTask(), sig_periodic);
    rtPeriodStart_(&intervalTimer, 1);
    output_setOutput(outputGreenLed, 0, defaultFreq, defaultDuty);
    output_setOutput(outputRedLed, 0, defaultFreq, defaultDuty);
    main_indicateWakeup();
    main_openComplete();
    pending_recordArg("os_syncOpen", "main");
    os_syncOpen(sig_mainOpenFinished);
    pending_recordArg("task running", "main");

    for (;;) {
        rtSigWait_(rtSigAll);
        // The signals are taken before the work starts. An event posted while the queue is being
        // drained raises its signal anew and wakes the next pass.
        RTSignals sigs = rtSigReset_(rtSigAll);
        wdt_log("taskFunc_main", __LINE__, 0);
        // One pet per pass: a handler that blocks for longer than the countdown lets the watchdog
        // run out.
        wdt_pet();
        if (sigs & sig_event) {
            // One signal may stand for several events, so the queue is emptied until event_none
            // comes back.
            for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1)) {
                tasksPending_countEvent(prio_main);
                main_handleEvent(e);
            }
        }
        if (sigs & sig_periodic)
            periodic_execute();
        if ((sigs & sig_trafficProfile) && showTrafficStats) {
            // Cleared before printing, so one request gives one report.
            showTrafficStats = false;
            outputTraffic(false);
        }
        main_runComplete(uint32_t(sigs));
    }
}
