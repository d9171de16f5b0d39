/*
 * Sends keyboard reports to a USB host in order, from a queue of recycled records.
 * usbKb_sendHidReport copies a report into a record and starts queueHidReport if the queue was
 * empty; after that each completed transfer frees its record and sends the next one. Reports
 * flagged for a lock key are sent or discarded by the host's last LED byte, and timers hold the
 * queue back for that byte or for a report's delay. The queue and lock state are shared by tasks,
 * timers and USB callbacks, so entry points mask the USB interrupt. usbKb_init comes first, then
 * usbKb_open; reports queued before the host configures the device wait for setConfiguration.
 */
#include "Norvane/usb/usbKb.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/cycle/cycle.h"
#include "Norvane/event/event.h"
#include "Norvane/keyboard/norvaneXML.h"
#include "Norvane/log/log.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbHid.h"
#include "common/os/osCommon.h"
#include "rt/rt.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usbKb";

// The class's queued copy of a report.
struct KbInputReport {
    // A record is linked through entry into exactly one of the two lists. reqBuf is the transfer's
    // own buffer, with one byte more than data for a report ID; it lives in the record because it
    // must last until the transfer completes.
    uint32_t size;
    uint8_t reportId;
    uint8_t data[hidKb_inReportSize_bytes];
    uint16_t delay_ms;
    int status;
    uint8_t flags;
    uint8_t reqBuf[hidKb_inReportSize_bytes + 1];
    list_head entry;
};

// The state tells kbWriteComplete whether a record is still its to free: dropQueue may already
// have returned it while the transfer was under way.
enum { reportFree = 0, reportTaken = 1, reportQueued = 2 };

struct KbInputReports {
    // Counts records ever allocated, up to maxKbInputReports. Records go back to the pending list
    // and not to the heap, so the count does not fall.
    uint32_t reportCount;
    uint32_t pendingAvailableCount;
    // Despite its name this holds the free records; reports waiting to be sent, or being sent, are
    // in queue.
    list_head pending;
    list_head queue;
} reports;

struct UsbKbDevice {
    bool inUse;
    uint8_t enabled;
} kbDev;

bool init = false;
// The host's last LED byte. Bit 0x01 is Num Lock and bit 0x02 is Caps Lock, as
// processFlaggedReport tests them.
volatile uint8_t keyboardStatus = 0;
volatile int waitForOutputReport = 0;
// Set to 1 once the press that changes the lock has been let through. The release and the
// restoring pair look at it, so they go out just when that press did.
volatile int queuedCapslockReport = 0;
volatile int queuedNumlockReport = 0;
volatile int outReportDelay_ms = 0;
// When the lock key's press was let through, or -1 when nothing waits on it.
volatile long lastCapslockSentTime_ms = -1;
volatile long lastNumlockSentTime_ms = -1;
volatile unsigned long lastSendCompleteTime_ms = 0;
volatile int listCount = 0;
volatile long lastOutReportTime_ms = -1; // when the last LED report arrived
uint32_t outReports[usbKb_outReportRequests];
uint32_t lostReports = 0;

uint32_t useSerialNum = 1;
// With more than one endpoint the host has an OUT endpoint for LED reports; with one, they come
// through reportReceived.
uint32_t numKbEndpoints = 2;
uint32_t enableMode = enableMode_reportDescAndOut;
uint32_t interval_us = 1000;
uint32_t productId = 0x8201;
uint32_t moduleNumber = 0;

// A constant template: usbKb_getConfig copies it to configDev and puts the current productId
// there.
const usb_device_descriptor deviceDesc = {18,           usbDesc_device, 0x0200, 0, 0, 0, 64,
                                          usb_vendorId, 0x8201,         0x0000, 1, 2, 3, 1};
const usb_qualifier_descriptor qualifierDesc = {10, usbDesc_qualifier, 0x0200, 0, 0, 0, 64, 0, 0};
usb_device_descriptor configDev;
usb_config_descriptor configDesc = {9, usbDesc_config, 0, 1, 1, 4, usbConfigAtt_one, 0xAF};
usb_interface_descriptor interfaceDesc = {9, usbDesc_interface, 0, 0, 2, 3, 1, 1, 5};
const uint8_t hidDesc[usbHid_hidDescBytes] = {
    9, usbHid_descHid, 0x11, 0x01, 33, 1, usbHid_descReport, usbKb_reportDescBytes, 0};
usb_endpoint_descriptor inDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_interrupt, 0, 1};
usb_endpoint_descriptor outDesc = {7, usbDesc_endpoint, usbDir_out, usbXfer_interrupt, 0, 1};
const uint8_t reportDesc[usbKb_reportDescBytes] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x03, 0x75, 0x01, 0x95, 0x05,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x75, 0x03, 0x95, 0x01, 0x91, 0x03, 0x75, 0x08,
    0x95, 0x06, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00,
    0x06, 0x00, 0xFF, 0x09, 0x01, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xC0};
static_assert(sizeof reportDesc == usbKb_reportDescBytes, "report descriptor");

UsbClassStrings classStrings;

usb_config kbConfig;
usb_config *currentConfig = nullptr;
config_ep *inEp = nullptr;
config_ep *outEp = nullptr;

int setConfiguration(usb_config *cfg, uint16_t value);
void reportDescRead();
void reportReceived(uint8_t type, const uint8_t *data, uint32_t len);
void keyboardCompleteSetupRequest(config_ep *ep, config_request *req);

// Filled by position, so the entries must follow the member order of UsbHidClass. usbKb_getConfig
// overwrites interval_us from the parameter.
UsbHidClass hidClass = {&configDesc,
                        &qualifierDesc,
                        &interfaceDesc,
                        hidDesc,
                        &inDesc,
                        &outDesc,
                        reportDesc,
                        setConfiguration,
                        reportDescRead,
                        reportReceived,
                        keyboardCompleteSetupRequest,
                        1000,
                        0,
                        0,
                        0,
                        nullptr,
                        false,
                        false,
                        false,
                        false};

// Masks the USB interrupt for a scope. The destructor enables it again only if it was enabled on
// entry, so a mask taken inside another does not lift the outer one.
struct UsbMask {
    bool was;
    UsbMask() : was(interrupt_disable(intSrc_USB_IRQ)) {}
    ~UsbMask() {
        if (was)
            interrupt_enable(intSrc_USB_IRQ);
    }
};

// The member is constructed before the constructor's body runs, so the USB interrupt is masked
// first and the critical section entered second; leaving goes in the reverse order.
struct Critical {
    UsbMask usb;
    Critical() { os_enterCriticalSection(); }
    ~Critical() { os_exitCriticalSection(); }
};

long now_ms() {
    return long(rtc_now_ms());
}

bool configured() {
    return kbDev.inUse && currentConfig && currentConfig->state == udcState_configured;
}

// The first record stays in the queue while its transfer runs, so a nonempty queue can mean a
// report on its way and not just waiting ones.
KbInputReport *head() {
    return list_empty(&reports.queue) ? nullptr
                                      : list_entry(reports.queue.next, KbInputReport, entry);
}

// list_moveTail unlinks the record from the queue and links it as free in one step. Freeing a
// record twice would put pendingAvailableCount wrong, hence the status check in kbWriteComplete.
void freeRecord(KbInputReport *r) {
    r->status = reportFree;
    list_moveTail(&r->entry, &reports.pending);
    reports.pendingAvailableCount++;
}

// Every queued report goes back unsent; they count as lost.
void dropQueue(const char *why) {
    uint32_t n = 0;
    while (KbInputReport *r = head()) {
        freeRecord(r);
        ++n;
    }
    if (n) {
        lostReports += n;
        char line[96];
        std::snprintf(line, sizeof line, "HidKb: %lu keyboard reports dropped (%s)",
                      static_cast<unsigned long>(n), why);
        log_writeMessage(line);
        utility_printStr(line);
    }
    // Ends a wait for the LED report too, as the reports it held back are gone.
    waitForOutputReport = 0;
}

void kbWriteComplete(config_ep *ep, config_request *req);
void capslockDelayHandler();
void numlockDelayHandler();
void timerHandler();

// Whether a lock-key report is sent (0) or not needed (ERR_INVAL).
int processFlaggedReport(KbInputReport *r) {
    uint8_t f = r->flags;
    if (f & inReportFlag_capslockPress) {
        // The press is meant to switch Caps Lock off for the text, so it is needed only while the
        // host shows it on. Num Lock below is the opposite: its press goes out when the light is
        // off.
        if (!(keyboardStatus & 0x02))
            return ERR_INVAL;
        lastCapslockSentTime_ms = now_ms();
        queuedCapslockReport = 1;
        return 0;
    }
    if (f & inReportFlag_capslockRelease) {
        if (queuedCapslockReport != 1)
            return ERR_INVAL;
        // The release's delay is not a pause before the release itself. It becomes the longest
        // time, counted from the press, that later reports wait for the host's LED report, and is
        // cleared so that queueHidReport sends the release without delay.
        outReportDelay_ms = r->delay_ms;
        r->delay_ms = 0;
        return 0;
    }
    if (f & inReportFlag_restoreCapslockPress)
        return queuedCapslockReport ? 0 : ERR_INVAL;
    if (f & inReportFlag_restoreCapslockRelease) {
        if (queuedCapslockReport != 1)
            return ERR_INVAL;
        // Cleared at the last of the four reports, which closes the sequence for the next text.
        queuedCapslockReport = 0;
        return 0;
    }
    if (f & inReportFlag_numlockPress) {
        if (keyboardStatus & 0x01)
            return ERR_INVAL;
        lastNumlockSentTime_ms = now_ms();
        queuedNumlockReport = 1;
        return 0;
    }
    if (f & inReportFlag_numlockRelease) {
        if (queuedNumlockReport != 1)
            return ERR_INVAL;
        outReportDelay_ms = r->delay_ms;
        r->delay_ms = 0;
        return 0;
    }
    if (f & inReportFlag_restoreNumlockPress)
        return queuedNumlockReport ? 0 : ERR_INVAL;
    if (f & inReportFlag_restoreNumlockRelease) {
        if (queuedNumlockReport != 1)
            return ERR_INVAL;
        queuedNumlockReport = 0;
        return 0;
    }
    return 0;
}

// Whether the queue must wait for the host's LED report after a lock key.
bool lockGate(uint8_t mask, volatile long &sentTime, void (*handler)()) {
    // The caller must have checked that the queue is not empty. Reports belonging to the same lock
    // key pass at once, since they are what the host will answer.
    KbInputReport *r = head();
    if (r->flags & mask)
        return false;
    // No press to wait for, or the time is up. With a press at 1000 ms and a delay of 100, reports
    // are held until 1100 ms at the latest.
    if (sentTime < 0 || now_ms() - sentTime >= outReportDelay_ms)
        return false;
    // The host may answer before the release has gone: an LED report since
    // the press ends the wait as well.
    if (lastOutReportTime_ms >= sentTime) {
        sentTime = -1;
        return false;
    }
    // The flag also shows that the 10 ms timer is already running, so repeated calls do not start
    // another.
    if (!waitForOutputReport) {
        waitForOutputReport = 1;
        os_setOneshotTimer(handler, 10);
    }
    return true;
}

// Sends the head of the queue, or waits for its time.
int queueHidReport() {
    // Callers keep the USB interrupt masked or run in a USB callback. A result of 0 also covers an
    // empty queue and a report held back by a timer, so it does not prove that anything was sent.
    if (!head())
        return 0;
    if (lockGate(inReportFlag_capslockMask, lastCapslockSentTime_ms, capslockDelayHandler))
        return 0;
    if (lockGate(inReportFlag_numlockMask, lastNumlockSentTime_ms, numlockDelayHandler))
        return 0;
    KbInputReport *r = head();
    // Discards lock-key reports that the host's state makes unnecessary, until one is to be sent
    // or has no flags. If that empties the queue the result is ERR_NODATA.
    while (r && r->flags && processFlaggedReport(r) != 0) {
        freeRecord(r);
        r = head();
        if (!r)
            return ERR_NODATA;
    }
    if (r->delay_ms) {
        // The delay runs from the end of the previous transfer. With delay_ms 20 and the last
        // completion 5 ms ago, the timer is set for the remaining 15 ms and the report stays at
        // the head.
        long since = now_ms() - long(lastSendCompleteTime_ms);
        if (since < long(r->delay_ms)) {
            os_setOneshotTimer(timerHandler, uint32_t(long(r->delay_ms) - since));
            return 0;
        }
    }
    // Without a configured host the report remains queued, and setConfiguration tries again when
    // the host is ready.
    config_ep *in = configured() ? currentConfig->in_ep : nullptr;
    if (!in || listCount >= usbKb_maxInFlight)
        return ERR_NOMEM;
    config_request *req = in->ops->alloc_request(in);
    if (!req)
        return ERR_NOMEM;
    uint32_t n = 0;
    // A report ID of 0 means no ID byte is sent, so the data then starts at the first byte of
    // reqBuf.
    if (r->reportId)
        r->reqBuf[n++] = r->reportId;
    std::memcpy(r->reqBuf + n, r->data, hidKb_inReportSize_bytes);
    req->buf = r->reqBuf;
    req->length = n + hidKb_inReportSize_bytes;
    req->zero = 0;
    req->context = r;
    req->complete = kbWriteComplete;
    // Counted before the request is handed over, so the completion, which counts it down, finds it
    // included whenever it comes. A refused request takes the count back.
    listCount = listCount + 1;
    if (in->ops->queue(in, req) != 0) {
        in->ops->free_request(in, req);
        listCount = listCount - 1;
        return ERR_NOMEM;
    }
    return 0;
}

// Looks again every 10 ms until the time is up or waitForOutputReport has been cleared by an LED
// report or a dropped queue. An LED report does not restart the queue itself; this timer does, so
// text resumes up to 10 ms later.
void lockDelay(volatile long &sentTime, void (*self)()) {
    UsbMask masked;
    if (sentTime >= 0 && now_ms() - sentTime < outReportDelay_ms && waitForOutputReport) {
        os_setOneshotTimer(self, 10);
        return;
    }
    waitForOutputReport = 0;
    // Resetting the time is what lets the next lockGate call pass; without it the queue could be
    // held again for the same press.
    sentTime = -1;
    outReportDelay_ms = 0;
    queueHidReport();
}

void capslockDelayHandler() {
    lockDelay(lastCapslockSentTime_ms, capslockDelayHandler);
}

void numlockDelayHandler() {
    lockDelay(lastNumlockSentTime_ms, numlockDelayHandler);
}

void timerHandler() {
    UsbMask masked;
    queueHidReport();
}

// A report's transfer ended. A report that did not go out (a bus reset,
// an abort) is logged and the rest of the text dropped, as a suspend
// drops it; only reports that reached the host count as sent.
void kbWriteComplete(config_ep *ep, config_request *req) {
    lastSendCompleteTime_ms = static_cast<unsigned long>(now_ms());
    auto *r = static_cast<KbInputReport *>(req->context);
    // The status and the record are read before the request is freed, as neither may be taken from
    // it afterwards.
    int status = req->status;
    ep->ops->free_request(ep, req);
    if (listCount > 0)
        listCount = listCount - 1;
    // A suspend, reset or close may have returned the record while its transfer was pending, and
    // it may even be in use again. It is freed here only if it is still queued.
    if (r && r->status == reportQueued && list_contains(&reports.queue, &r->entry))
        freeRecord(r);
    if (status != 0) {
        lostReports++;
        char line[64];
        std::snprintf(line, sizeof line, "HidKb: keyboard report not sent (%d)", status);
        log_writeMessage(line);
        utility_printStr(line);
        dropQueue("not sent");
        return;
    }
    cycle_resultsSent();
    queueHidReport();
}

void processOutReport(config_ep *ep, config_request *req) {
    // Once the device is no longer configured the request is freed and not queued again, which
    // ends its cycle.
    if (!configured()) {
        ep->ops->free_request(ep, req);
        return;
    }
    if (req->status == 0 && req->actual >= 1) {
        kbDev.enabled |= kbEnabled_outReport;
        waitForOutputReport = 0;
        // The time is kept as well as the flag, because the host can answer before lockGate has
        // begun to wait; lockGate compares it with the time of the press.
        lastOutReportTime_ms = now_ms();
        keyboardStatus = *static_cast<uint8_t *>(req->buf);
    }
    // The same request and buffer go back to the endpoint, so the host can send its next LED
    // report at any time.
    req->length = hidKb_outReportSize_bytes;
    if (ep->ops->queue(ep, req) != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%s: epQueue FAILED!\r\n", "processOutReport");
        utility_printStrNoCR(line);
        ep->ops->free_request(ep, req);
    }
}

void queueOutReports(config_ep *out) {
    for (uint32_t i = 0; i < usbKb_outReportRequests; ++i) {
        config_request *req = out->ops->alloc_request(out);
        if (!req)
            return;
        // Each request has a buffer of its own, since several are queued at once. If one cannot be
        // allocated or queued, the earlier ones go on serving.
        req->buf = &outReports[i];
        req->length = hidKb_outReportSize_bytes;
        req->short_not_ok = 1;
        req->context = nullptr;
        req->complete = processOutReport;
        if (out->ops->queue(out, req) != 0) {
            out->ops->free_request(out, req);
            return;
        }
    }
}

// The IN endpoint is required and the OUT endpoint optional. The state is set to configured before
// the queue is started, because queueHidReport checks it through configured().
int setConfiguration(usb_config *cfg, uint16_t value) {
    if (value == 0) {
        if (inEp)
            inEp->ops->disable(inEp);
        if (outEp && interfaceDesc.bNumEndpoints > 1)
            outEp->ops->disable(outEp);
        cfg->state = udcState_addressed;
        return 0;
    }
    if (!inEp || inEp->ops->enable(inEp, &inDesc) != 0)
        return ERR_INVAL;
    cfg->in_ep = inEp;
    if (interfaceDesc.bNumEndpoints > 1 && outEp) {
        if (outEp->ops->enable(outEp, &outDesc) != 0)
            return ERR_INVAL;
        cfg->out_ep = outEp;
    }
    cfg->state = udcState_configured;
    if (cfg->out_ep)
        queueOutReports(cfg->out_ep);
    // Reports that waited for the host go now.
    if (listCount == 0)
        queueHidReport();
    return 0;
}

void reportDescRead() {
    kbDev.enabled |= kbEnabled_reportDesc;
}

// LED state by SET_REPORT on endpoint 0 (a host without the OUT endpoint
// sends it there) counts as an LED report.
void reportReceived(uint8_t type, const uint8_t *data, uint32_t len) {
    if (type == usbHid_reportTypeOutput && len >= 1) {
        kbDev.enabled |= kbEnabled_outReport;
        waitForOutputReport = 0;
        lastOutReportTime_ms = now_ms();
        keyboardStatus = data[0];
    }
}

void keyboardCompleteSetupRequest(config_ep *, config_request *req) {
    usbHid_completeSetup(&hidClass, req);
}

// ---- bus callbacks --------------------------------------------------------------------

int kbBind(usb_config *cfg, hv3310_udc *udc) {
    cfg->max_speed = usbSpeed_high;
    cfg->state = udcState_notBound;
    cfg->speed = usbSpeed_unknown;
    cfg->udc = udc;
    cfg->ep0 = &udc->ep[0].ep;
    cfg->setupEp = &udc->setupEp.ep;
    cfg->setupEp->driver_data = cfg;
    udc->driver = &cfg->config_driver;
    return 0;
}

void unbind_null(usb_config *) {
    utility_printStr("unbind_null");
}

int kbSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    if (!cfg || !c)
        log_assertionFailure("cfg && ctrl", kFile, __LINE__, true);
    return usbHid_setup(&hidClass, cfg, c);
}

void disconnect_null(usb_config *) {
    utility_printStr("disconnect_null");
}

void kbSuspend(usb_config *) {
    // While this flag is set usbKb_sendData refuses new text and usbKb_flush stops waiting, since
    // a suspended host does not poll.
    kbDev.enabled |= kbEnabled_suspended;
    dropQueue("suspend");
    if (inEp && configured())
        inEp->ops->fifo_flush(inEp);
}

void kbResume(usb_config *) {
    kbDev.enabled &= uint8_t(~kbEnabled_suspended);
    if (usb_resetAfterSuspend())
        event_post(event_reboot, 0, 0);
}

void releaseEp(config_ep *ep) {
    if (!ep)
        return;
    ep->driver_data = nullptr;
    ep->desc = nullptr;
}

// Clearing the configuration's endpoints and state makes configured() false until the host
// configures the device again. inEp and outEp keep their values, because setConfiguration enables
// them anew.
void kbReset(usb_config *cfg) {
    dropQueue("reset");
    releaseEp(inEp);
    releaseEp(outEp);
    cfg->in_ep = nullptr;
    cfg->out_ep = nullptr;
    cfg->state = udcState_notBound;
}

// ---- registry slots ---------------------------------------------------------------------

int opsSend(const void *bytes, size_t len) {
    return usbKb_sendData(bytes, len);
}

// usbKb_sendHidReport fills the last slot, so prepared reports can be sent without going through
// the text parser.
const UsbOps usbKbOps = {
    usbKb_open, usbKb_close, usbKb_flush,     usbKb_read,  opsSend,
    opsSend,    opsSend,     usbKb_connected, usbKb_ioctl, usbKb_sendHidReport};

UsbDriver kbDriver;

} // namespace

// The lists and counts are set up before the class is registered and so can be opened. Repeated
// calls return at once; running again would forget records still linked in the lists.
void usbKb_init() {
    if (init)
        return;
    reports.reportCount = 0;
    reports.pendingAvailableCount = 0;
    list_init(&reports.pending);
    list_init(&reports.queue);
    kbDev = UsbKbDevice{};
    init = true;
    usb_registerClass(&kbDriver, "HidKb", usbDevType_hidKb, commMode_usbHidKb, &usbKbOps, &kbDev);
    hidKb_init();
}

// Rebuilds the configuration from the current parameters, so changes made by usbUK_setParam show
// at the next open. Null means that an endpoint could not be claimed; if it was the OUT endpoint,
// the IN endpoint is given back first.
usb_config *usbKb_getConfig() {
    configDev = deviceDesc;
    configDev.idProduct = uint16_t(productId);
    kbConfig = usb_config{};
    kbConfig.dev = &configDev;
    kbConfig.config = &configDesc;
    kbConfig.config_driver = usb_config_driver{kbBind,    unbind_null, kbSetup, disconnect_null,
                                               kbSuspend, kbResume,    kbReset};
    kbConfig.need_vbus = 0;
    kbConfig.state = udcState_notBound;
    kbConfig.forceFS = usb_useFullSpeed();
    interfaceDesc.bNumEndpoints = uint8_t(numKbEndpoints);
    // One boot report a packet, at either speed.
    inDesc.wMaxPacketSize = hidKb_inReportSize_bytes;
    inDesc.bEndpointAddress = usbDir_in;
    inEp = udc_autoConfigEp(&kbConfig, &inDesc);
    if (!inEp) {
        utility_printStr("EP0 setup failed!");
        return nullptr;
    }
    inDesc.bInterval = usb_getIntervalValue(interval_us);
    hidClass.interval_us = interval_us;
    inEp->driver_data = &kbConfig;
    outEp = nullptr;
    if (interfaceDesc.bNumEndpoints > 1) {
        outDesc.wMaxPacketSize = hidKb_inReportSize_bytes;
        outDesc.bEndpointAddress = usbDir_out;
        outEp = udc_autoConfigEp(&kbConfig, &outDesc);
        if (!outEp) {
            utility_printStr("EP1 setup failed!");
            releaseEp(inEp);
            inEp = nullptr;
            return nullptr;
        }
        outEp->driver_data = &kbConfig;
    }
    usb_setClassStrings(&kbConfig, &classStrings, useSerialNum != 0, "keyboard", "keyboard",
                        "keyboard");
    return &kbConfig;
}

// The receive handler is ignored: the host sends LED bytes alone, and these are kept in
// keyboardStatus.
usb_config *usbKb_open(RxHandler, void *) {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    usb_config *cfg = usbKb_getConfig();
    if (!cfg) {
        utility_printStr("*** Invalid KB Configuration ***");
        return nullptr;
    }
    if (usb_openController(cfg) != 0) {
        releaseEp(inEp);
        releaseEp(outEp);
        return nullptr;
    }
    // Set after the controller has opened, as configured() and with it all sending depend on these
    // two. The lock-key state is then cleared, so a wait left from an earlier connection cannot
    // hold back new text.
    currentConfig = cfg;
    kbDev.inUse = true;
    kbDev.enabled = 0;
    {
        Critical cs;
        dropQueue("open");
        waitForOutputReport = 0;
        queuedCapslockReport = 0;
        queuedNumlockReport = 0;
        lastCapslockSentTime_ms = -1;
        lastNumlockSentTime_ms = -1;
        lastOutReportTime_ms = -1;
        outReportDelay_ms = 0;
    }
    return cfg;
}

// The controller is stopped first and the queue dropped next. A timer still running then finds the
// queue empty and does nothing.
int usbKb_close() {
    if (!kbDev.inUse)
        return 0;
    udc_close();
    {
        Critical cs;
        dropQueue("close");
    }
    kbDev.enabled = 0;
    kbDev.inUse = false;
    currentConfig = nullptr;
    return 0;
}

// Waits for the queue to drain while the host polls; a host that stopped
// polling is given the connection-retry time (CMGECR), then what is left
// is dropped.
int usbKb_flush() {
    if (usbKb_connected()) {
        // The time used unless comm_getParam replaces it.
        uintptr_t retry = 5000;
        comm_getParam(commParam_connectionRetry, &retry);
        uint32_t start = rtc_now_ms();
        while (head() && !(kbDev.enabled & kbEnabled_suspended) &&
               rtc_now_ms() - start < uint32_t(retry))
            rtSleep_(10); // the os task's pacing and lock-key timers go on
    }
    {
        Critical cs;
        // Empties what the wait above left, and the whole queue when the host was not connected.
        dropQueue("flush");
    }
    if (inEp && configured())
        inEp->ops->fifo_flush(inEp);
    return 0;
}

// Puts the LED byte in the buffer but returns 0, so the byte is not reported as received data.
int usbKb_read(void *buf, size_t len) {
    if (buf && len)
        *static_cast<uint8_t *>(buf) = keyboardStatus;
    return 0;
}

// The text is turned into key reports by the parser, which hands each one to usbKb_sendHidReport;
// this returns when they are queued, not when the host has them.
int usbKb_sendData(const void *data, size_t len) {
    if (kbDev.enabled & kbEnabled_suspended)
        return ERR_DEVIO;
    if (hidKb_validateConfig() != 0)
        return ERR_INVAL;
    return norvaneXML_parseSequences(static_cast<const uint8_t *>(data), uint32_t(len),
                                     usbKb_sendHidReport);
}

int usbKb_connected() {
    if (!kbDev.inUse)
        return 0;
    if (udc_getState() > udcState_addressed)
        kbDev.enabled |= kbEnabled_addressed;
    else
        kbDev.enabled = 0;
    if (!(kbDev.enabled & kbEnabled_addressed))
        return 0;
    switch (enableMode) {
    case enableMode_addressed:
        return 1;
    case enableMode_outReport:
        return (kbDev.enabled & kbEnabled_outReport) ? 1 : 0;
    case enableMode_reportDesc:
        return (kbDev.enabled & kbEnabled_reportDesc) ? 1 : 0;
    case enableMode_reportDescAndOut:
        // Compared with the whole mask, since a plain test would accept either of the two bits.
        return (kbDev.enabled & kbEnabled_reportDescAndOut) == kbEnabled_reportDescAndOut ? 1 : 0;
    default:
        return 0;
    }
}

int usbKb_ioctl(int request, void *pData) {
    if (request == commIoctl_keyboardReport) {
        if (!pData)
            return ERR_INVAL;
        // The caller passes bare report bytes, hidKb_inReportSize_bytes of them. The zeroed rest
        // means no ID, no delay and no lock-key flags, so the report is sent unconditionally.
        InputReport r{};
        std::memcpy(r.data, pData, hidKb_inReportSize_bytes);
        return usbKb_sendHidReport(&r);
    }
    if (request == 14)
        hidKb_sendNorvaneXml(NorvaneXML_enter, usbKb_sendHidReport);
    return ERR_NOTSUPP;
}

// A failure does not prove that the report was discarded. ERR_NOMEM comes back when no record is
// free, but also when the report was queued and could not be started, for instance before the host
// has configured the device.
int usbKb_sendHidReport(InputReport *report) {
    if (!report)
        return ERR_INVAL;
    Critical cs;
    KbInputReport *r = nullptr;
    if (!list_empty(&reports.pending)) {
        r = list_entry(reports.pending.next, KbInputReport, entry);
        reports.pendingAvailableCount--;
    } else if (reports.reportCount < maxKbInputReports) {
        r = static_cast<KbInputReport *>(mallocWrap(sizeof(KbInputReport)));
        if (!r)
            return ERR_NOMEM;
        std::memset(r, 0, sizeof *r);
        list_init(&r->entry);
        // A new record is put on the free list without being counted there, so the move to the
        // queue below works the same for new and recycled records and the count stays right.
        list_addTail(&r->entry, &reports.pending);
        reports.reportCount++;
    } else {
        return ERR_NOMEM;
    }
    r->status = reportTaken;
    r->size = hidKb_inReportSize_bytes;
    r->delay_ms = report->delay_ms;
    r->reportId = report->reportId;
    r->flags = report->flags;
    std::memcpy(r->data, report->data, hidKb_inReportSize_bytes);
    r->status = reportQueued;
    // Taken before the record is added. If others were already queued, their completions or timers
    // will reach this one, and starting here would send the head twice.
    bool wasEmpty = list_empty(&reports.queue);
    list_moveTail(&r->entry, &reports.queue);
    if (wasEmpty)
        return queueHidReport();
    return 0;
}

uint8_t usbKb_getKeyboardStatus() {
    return keyboardStatus;
}

// Counts by walking the list, and includes a report whose transfer is still running.
uint32_t usbKb_queuedReports() {
    uint32_t n = 0;
    for (list_head *p = reports.queue.next; p != &reports.queue; p = p->next)
        ++n;
    return n;
}

uint32_t usbKb_lostReports() {
    return lostReports;
}

uint32_t usbUK_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// Values are stored unchecked. enableMode is read at each usbKb_connected call and so acts at
// once; the others wait for the next usbKb_getConfig.
int usbUK_setParam(int index, uintptr_t value) {
    uint32_t v = uint32_t(value);
    switch (index) {
    case usbUKParam_useSerialNum:
        useSerialNum = v;
        return 0;
    case usbUKParam_numKbEndpoints:
        numKbEndpoints = v;
        return 0;
    case usbUKParam_enableMode:
        enableMode = v;
        return 0;
    case usbUKParam_interval_us:
        interval_us = v;
        return 0;
    case usbUKParam_productId:
        productId = v;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int usbUK_getParam(int index, uintptr_t *out) {
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case usbUKParam_useSerialNum:
        *out = useSerialNum;
        return 0;
    case usbUKParam_numKbEndpoints:
        *out = numKbEndpoints;
        return 0;
    case usbUKParam_enableMode:
        *out = enableMode;
        return 0;
    case usbUKParam_interval_us:
        *out = interval_us;
        return 0;
    case usbUKParam_productId:
        *out = productId;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void usbKb_testReset() {
    init = false; // the records' heap starts again with the test
    useSerialNum = 1;
    numKbEndpoints = 2;
    enableMode = enableMode_reportDescAndOut;
    interval_us = 1000;
    productId = 0x8201;
    inEp = outEp = nullptr;
    currentConfig = nullptr;
    keyboardStatus = 0;
    lostReports = 0;
    hidClass.protocol = 0;
}
