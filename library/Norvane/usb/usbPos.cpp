/*
 * Sends scan results to a USB host as fixed 64-byte HID reports and turns the host's two-byte
 * control reports into scanner actions. usbPos_init registers the operations table, usbPos_open
 * builds the configuration and opens the controller, and setConfiguration enables the endpoints
 * when the host selects a configuration. Outgoing data runs from usbPos_sendData through
 * queueReport to writeComplete, which puts the buffer back in a pool. Incoming reports run from
 * processOutReport through an event to controlAction. Sender and completion share the pool lists
 * and the in-flight count, so usbPos_sendData works with the USB interrupt masked.
 */
#include "Norvane/usb/usbPos.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/log/log.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbHid.h"
#include "Norvane/usb/usbHidStream.h"
#include "common/decodeTask/decodeTask.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usbPos";

struct UsbPosDevice {
    bool inUse;
    int rxOverflow;
    RxHandler rxHandler;
    void *pData;
    usb_config *currentConfig;
} vDev;

// Header placed directly in front of the report bytes in one allocation. dataOf steps forward over
// it and writeComplete steps back, so both depend on this layout.
struct PosBuffer {
    uint32_t size;
    list_head node;
};

// A buffer is on one of these two lists at a time. Nothing here frees a buffer; it moves between
// the lists and is used again.
struct PosMemory {
    list_head available;
    list_head inUse;
} posMem;

bool init = false;
// Send requests in flight. queueReport raises it before allocating and lowers it on each failure
// path; otherwise writeComplete lowers it. A path that missed its decrement would use up the
// usbPos_maxInFlight limit for good.
volatile int listCount = 0;
uint32_t lostReports = 0;
uint8_t outReports[usbPos_OutReportMaxRequests][usbPos_OutReportSize_bytes];
// Bit i is set while outReports[i] belongs to a receive request, so buffer 2 is mask 0x4.
uint32_t outUsed = 0;
uint32_t useSerialNum = 1;
uint32_t productId = 0x8203;
uint32_t moduleNumber = 0;

const usb_device_descriptor deviceDesc = {18,           usbDesc_device, 0x0200, 0, 0, 0, 64,
                                          usb_vendorId, 0x8203,         0x0100, 1, 2, 3, 1};
// The class has no qualifier of its own; a high-speed host asks for one.
const usb_qualifier_descriptor qualifierDesc = {10, usbDesc_qualifier, 0x0200, 0, 0, 0, 64, 0, 0};
usb_device_descriptor configDev;
usb_config_descriptor configDesc = {
    9, usbDesc_config, 0, 1, 1, 4, usbConfigAtt_one | usbConfigAtt_wakeup, 0xAF};
usb_interface_descriptor interfaceDesc = {9, usbDesc_interface, 0, 0, 2, 3, 0, 0, 5};
const uint8_t hidDesc[usbHid_hidDescBytes] = {
    9, usbHid_descHid, 0x11, 0x01, 0, 1, usbHid_descReport, usbPos_reportDescBytes, 0};
usb_endpoint_descriptor inDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_interrupt, 64, 8};
usb_endpoint_descriptor outDesc = {7, usbDesc_endpoint, usbDir_out, usbXfer_interrupt, 64, 8};
// hidDesc announces usbPos_reportDescBytes as the length of this table, so the constant has to
// change with it. Missing entries would silently become zero bytes.
const uint8_t reportDesc[usbPos_reportDescBytes] = {
    0x05, 0x8C, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x12, 0xA1, 0x02, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF,
    0x00, 0x75, 0x08, 0x95, 0x01, 0x05, 0x01, 0x09, 0x3B, 0x81, 0x02, 0x05, 0x8C, 0x95, 0x03, 0x09,
    0xFB, 0x09, 0xFC, 0x09, 0xFD, 0x81, 0x02, 0x95, 0x3A, 0x09, 0xFE, 0x82, 0x02, 0x01, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x09, 0xFF, 0x81, 0x02, 0xC0, 0x09, 0x14, 0xA1, 0x02, 0x85, 0x04, 0x15,
    0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x09, 0x00, 0x09, 0x5F, 0x09, 0x60, 0x09, 0x00, 0x09,
    0x00, 0x09, 0x85, 0x09, 0x86, 0x09, 0x87, 0x91, 0x06, 0xC0, 0xC0};

UsbClassStrings classStrings;

usb_config posConfig;
config_ep *inEp = nullptr;
config_ep *outEp = nullptr;

// Keeps the USB interrupt off for the life of the object. It is turned on again only if
// interrupt_disable returned true, so otherwise the destructor leaves the interrupt state alone.
struct UsbMask {
    bool was;
    UsbMask() : was(interrupt_disable(intSrc_USB_IRQ)) {}
    ~UsbMask() {
        if (was)
            interrupt_enable(intSrc_USB_IRQ);
    }
};

bool configured() {
    return vDev.inUse && vDev.currentConfig && vDev.currentConfig->state == udcState_configured;
}

uint8_t *dataOf(PosBuffer *b) {
    return reinterpret_cast<uint8_t *>(b + 1);
}

// Reuses a finished buffer if there is one and allocates only when the available list is empty, so
// the pool grows to the largest number of reports ever in flight at once. The caller gets a buffer
// already on the inUse list, or null when memory runs out.
PosBuffer *takeBuffer() {
    if (!list_empty(&posMem.available)) {
        PosBuffer *b = list_entry(posMem.available.next, PosBuffer, node);
        list_moveTail(&b->node, &posMem.inUse);
        return b;
    }
    auto *b = static_cast<PosBuffer *>(mallocWrap(sizeof(PosBuffer) + usbPos_InReportSize_bytes));
    if (!b)
        return nullptr;
    std::memset(b, 0, sizeof(PosBuffer) + usbPos_InReportSize_bytes);
    b->size = usbPos_InReportSize_bytes;
    list_init(&b->node);
    list_addTail(&b->node, &posMem.inUse);
    return b;
}

// A report's transfer ended; one that did not reach the host is logged.
void writeComplete(config_ep *ep, config_request *req) {
    // The buffer is found through req->buf, and the status is copied, before free_request, because
    // the request must not be read after that.
    list_moveTail(&(reinterpret_cast<PosBuffer *>(req->buf) - 1)->node, &posMem.available);
    int status = req->status;
    ep->ops->free_request(ep, req);
    if (listCount > 0)
        listCount = listCount - 1;
    if (status != 0) {
        ++lostReports;
        char line[64];
        std::snprintf(line, sizeof line, "HidPos: report not sent (%d)", status);
        log_writeMessage(line);
        utility_printStr(line);
    }
}

// Takes a request and a pool buffer, copies the report and hands both to the controller. Each
// failure undoes what was done so far and returns ERR_NOMEM, which also stands for a host that has
// not configured the device and for a full queue.
int queueReport(const uint8_t *report) {
    config_ep *in = configured() ? vDev.currentConfig->in_ep : nullptr;
    if (!in || listCount >= usbPos_maxInFlight)
        return ERR_NOMEM;
    listCount = listCount + 1;
    config_request *req = in->ops->alloc_request(in);
    if (!req) {
        listCount = listCount - 1;
        return ERR_NOMEM;
    }
    PosBuffer *b = takeBuffer();
    if (!b) {
        in->ops->free_request(in, req);
        listCount = listCount - 1;
        return ERR_NOMEM;
    }
    // The whole 64 bytes are overwritten, so a reused buffer carries nothing over from its
    // previous report.
    std::memcpy(dataOf(b), report, usbPos_InReportSize_bytes);
    req->buf = dataOf(b);
    req->length = usbPos_InReportSize_bytes;
    req->zero = 0;
    req->context = nullptr;
    req->complete = writeComplete;
    if (in->ops->queue(in, req) != 0) {
        list_moveTail(&b->node, &posMem.available);
        in->ops->free_request(in, req);
        listCount = listCount - 1;
        return ERR_NOMEM;
    }
    return 0;
}

// ---- control reports, carried out on the main task --------------------------------------

void runConfig(const char *command) {
    // Room for six letters, the 0x04 byte and the terminator; "CFS" gives n = 4. A longer command
    // would be cut, yet n would still be the uncut length and reach past the array.
    char text[8];
    int n = std::snprintf(text, sizeof text, "%s\x04", command);
    cmd_processConfig(text, n, 0);
}

// Bit 0x04 decides between starting and stopping, and then at most one further action runs, the
// first match in the chain. For example, 0x44 starts decoding and plays the good-read signal,
// while 0x40 alone stops decoding and plays it. With 0x60 only the error signal follows the stop.
void controlAction(uint64_t arg) {
    uint8_t bits = uint8_t(arg);
    if (bits & 0x04) {
        decoder_resumeVidazeRazu();
        decodeMgr_startDecoding("usb", true);
    } else {
        decodeMgr_stopDecoding("usb", decodeMgr_stopOnTrig);
    }
    if (bits & 0x01)
        event_post(event_reboot, 0, 0);
    else if (bits & 0x02)
        decoder_pauseVidazeRazu();
    else if (bits & 0x08)
        runConfig("CFS");
    else if (bits & 0x10)
        runConfig("CFR");
    else if (bits & 0x20)
        feedback_error();
    else if (bits & 0x40)
        feedback_goodRead();
    else if (bits & 0x80)
        feedback_error();
}

// Gives up a receive request. The slot is identified by comparing buffer addresses, and clearing
// its bit lets queueOutReports fill it again at the next configuration.
void dropOut(config_ep *ep, config_request *req) {
    const uint8_t *b = static_cast<const uint8_t *>(req->buf);
    for (int i = 0; i < usbPos_OutReportMaxRequests; ++i)
        if (b == outReports[i])
            outUsed &= ~(1u << i);
    ep->ops->free_request(ep, req);
}

// Handles a finished receive and queues the same request again, so the slots keep listening. A
// failed or short transfer, or one with another report ID, causes no action but is still queued
// again. When the device is not configured, the request is released instead.
void processOutReport(config_ep *ep, config_request *req) {
    if (!configured()) {
        dropOut(ep, req);
        return;
    }
    const uint8_t *b = static_cast<const uint8_t *>(req->buf);
    if (req->status == 0 && req->actual >= usbPos_OutReportSize_bytes && b[0] == 0x04) {
        // The actions start decodes, run configuration commands and play
        // feedback: not in the interrupt.
        event_post(event_usbAction, reinterpret_cast<uintptr_t>(&controlAction), b[1]);
    }
    req->length = usbPos_OutReportSize_bytes;
    if (ep->ops->queue(ep, req) != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%s: epQueue FAILED!\r\n", "processOutReport");
        utility_printStrNoCR(line);
        dropOut(ep, req);
    }
}

void queueOutReports(config_ep *out) {
    for (int i = 0; i < usbPos_OutReportMaxRequests; ++i) {
        // Slots still in use are skipped, so a repeated configuration request does not queue the
        // same buffer twice.
        if (outUsed & (1u << i))
            continue;
        config_request *req = out->ops->alloc_request(out);
        if (!req)
            return;
        req->buf = outReports[i];
        req->length = usbPos_OutReportSize_bytes;
        req->short_not_ok = 0;
        req->context = nullptr;
        req->complete = processOutReport;
        outUsed |= 1u << i;
        if (out->ops->queue(out, req) != 0) {
            dropOut(out, req);
            return;
        }
    }
}

// Value 0 disables the endpoints and falls back to the addressed state; other values are all
// treated as the one configuration.
int setConfiguration(usb_config *cfg, uint16_t value) {
    if (value == 0) {
        if (inEp)
            inEp->ops->disable(inEp);
        if (outEp)
            outEp->ops->disable(outEp);
        cfg->state = udcState_addressed;
        return 0;
    }
    if (!inEp || inEp->ops->enable(inEp, &inDesc) != 0)
        return ERR_INVAL;
    cfg->in_ep = inEp;
    if (!outEp || outEp->ops->enable(outEp, &outDesc) != 0)
        return ERR_INVAL;
    cfg->out_ep = outEp;
    // The state is set before the receives are queued, because processOutReport drops its request
    // when it finds the device not configured.
    cfg->state = udcState_configured;
    queueOutReports(outEp);
    return 0;
}

// Reports, idle, protocol: accepted, nothing done; the rest refused.
int classRequest(usb_config *cfg, const usb_ctrlrequest *c) {
    switch (c->bRequest) {
    case usbHidReq_getReport:
    case usbHidReq_getIdle:
    case usbHidReq_getProtocol:
        return usb_ep0Reply(cfg, nullptr, 0);
    case usbHidReq_setReport:
    case usbHidReq_setIdle:
    case usbHidReq_setProtocol:
        // A data stage larger than the setup buffer is refused, since it would not fit.
        if (c->wLength > udc_setupBufferSize)
            return ERR_INVAL;
        cfg->udc->udcReq.configReq.length = c->wLength;
        return 0;
    default:
        return ERR_INVAL;
    }
}

void completeRequest(config_ep *, config_request *) {}

UsbHidClass hidClass = {&configDesc,
                        &qualifierDesc,
                        &interfaceDesc,
                        hidDesc,
                        &inDesc,
                        &outDesc,
                        reportDesc,
                        setConfiguration,
                        nullptr,
                        nullptr,
                        completeRequest,
                        0,
                        0,
                        0,
                        0,
                        classRequest,
                        true,
                        false,
                        false,
                        true};

int posSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    if (!cfg || !c)
        log_assertionFailure("cfg && ctrl", kFile, __LINE__, true);
    return usbHid_setup(&hidClass, cfg, c);
}

void posReset(usb_config *cfg) {
    hidStream_resetEps(cfg, &inEp, &outEp);
}

// Runs on each open, and this is where useSerialNum and productId are read, so a changed parameter
// takes effect at the next open.
usb_config *getConfig() {
    if (!hidStream_buildConfig(&posConfig, &configDev, &deviceDesc, uint16_t(productId),
                               &configDesc, posSetup, posReset, &inDesc, usbPos_InReportSize_bytes,
                               &outDesc, usbPos_InReportSize_bytes, &inEp, &outEp))
        return nullptr;
    // Set after the build, so the interval is 8 whatever hidStream_buildConfig leaves in the
    // descriptors.
    inDesc.bInterval = 8;
    outDesc.bInterval = 8;
    inEp->driver_data = &posConfig;
    outEp->driver_data = &posConfig;
    usb_setClassStrings(&posConfig, &classStrings, useSerialNum != 0, "HID POS", "HID POS",
                        "HID POS");
    return &posConfig;
}

int opsWrite(const void *bytes, size_t len) {
    return usbPos_sendData(bytes, len);
}

const UsbOps usbPosOps = {usbPos_open, usbPos_close, usbPos_flush,     usbPos_read, opsWrite,
                          opsWrite,    opsWrite,     usbPos_connected, nullptr,     nullptr};

UsbDriver posDriver;

} // namespace

// Later calls return at once, which keeps the pool lists and counters of a running class intact.
// The lists must be initialised before the first takeBuffer.
void usbPos_init() {
    if (init)
        return;
    list_init(&posMem.available);
    list_init(&posMem.inUse);
    vDev = UsbPosDevice{};
    listCount = 0;
    outUsed = 0;
    lostReports = 0;
    init = true;
    usb_registerClass(&posDriver, "HidPos", usbDevType_hidPos, commMode_usbHidPos, &usbPosOps,
                      &vDev);
}

usb_config *usbPos_open(RxHandler rx, void *pData) {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    usb_config *cfg = getConfig();
    if (!cfg) {
        utility_printStr("*** Invalid HID(Pos) Configuration ***");
        return nullptr;
    }
    // If the controller does not open, both endpoints claimed by getConfig are given back, and
    // vDev stays unchanged.
    if (usb_openController(cfg) != 0) {
        hidStream_releaseEp(inEp);
        hidStream_releaseEp(outEp);
        return nullptr;
    }
    vDev.currentConfig = cfg;
    vDev.rxHandler = rx;
    vDev.pData = pData;
    vDev.rxOverflow = 0;
    vDev.inUse = true;
    // usbPos_sendData takes the first three bytes of a result as its identifier, so identifiers
    // have to be on while the class is open.
    decoder_setAimId();
    return cfg;
}

int usbPos_close() {
    if (!vDev.inUse)
        return 0;
    udc_close();
    vDev.inUse = false;
    vDev.currentConfig = nullptr;
    decoder_unsetAimId();
    return 0;
}

// Splits a result into reports: ID, count, the three identifier bytes, up to 58 data bytes from
// offset 5, and the more-follows flag in byte 63. A result of 120 bytes has 117 data bytes and
// goes out as 58, 58 and 1, with flags 1, 1 and 0. Null data, or a result with nothing after the
// identifier, returns 0 and sends nothing.
int usbPos_sendData(const void *data, size_t len) {
    const uint8_t *d = static_cast<const uint8_t *>(data);
    if (!d || len <= 3)
        return 0;
    // Held for the whole loop, since writeComplete changes the same lists and count.
    UsbMask masked;
    size_t at = 3;
    do {
        size_t n = len - at;
        if (n > usbPos_dataPerReport)
            n = usbPos_dataPerReport;
        uint8_t report[usbPos_InReportSize_bytes] = {};
        report[0] = 0x02;
        report[1] = uint8_t(n);
        std::memcpy(report + 2, d, 3);
        std::memcpy(report + 5, d + at, n);
        at += n;
        report[63] = at < len ? 1 : 0;
        int r = queueReport(report);
        if (r != 0) {
            ++lostReports;
            char line[80];
            // at has already moved past the failed piece, so n is taken off again. If the second
            // report of a 120-byte result fails, at is 119 and n is 58, which gives 59 bytes not
            // sent.
            std::snprintf(line, sizeof line, "HidPos: %lu bytes of a result not sent",
                          static_cast<unsigned long>(len - (at - n)));
            log_writeMessage(line);
            utility_printStr(line);
            return r;
        }
    } while (at < len);
    return 0;
}

// Returns no data, because host reports are consumed in processOutReport as they arrive.
int usbPos_read(void *, size_t) {
    return 0;
}

int usbPos_flush() {
    if (inEp && configured())
        inEp->ops->fifo_flush(inEp);
    return 0;
}

int usbPos_connected() {
    return configured() ? 1 : 0;
}

uint32_t usbPos_lostReports() {
    return lostReports;
}

uint32_t usbUP_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int usbUP_setParam(int index, uintptr_t value) {
    switch (index) {
    case usbUPParam_useSerialNum:
        useSerialNum = uint32_t(value);
        return 0;
    case usbUPParam_productId:
        productId = uint32_t(value);
        return 0;
    default:
        return ERR_INVAL;
    }
}

int usbUP_getParam(int index, uintptr_t *out) {
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case usbUPParam_useSerialNum:
        *out = useSerialNum;
        return 0;
    case usbUPParam_productId:
        *out = productId;
        return 0;
    default:
        return ERR_INVAL;
    }
}

// Clearing init makes the next usbPos_init rebuild the lists, counters and device state; the
// parameters and endpoint pointers are reset here because usbPos_init leaves them alone.
void usbPos_testReset() {
    init = false;
    useSerialNum = 1;
    productId = 0x8203;
    inEp = outEp = nullptr;
}
