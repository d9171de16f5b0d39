/*
 * Carries a byte stream over the interrupt endpoints of a HID class. Outgoing bytes enter the ring
 * cTxBuf in hidStream_write; sendNext cuts them into reports, and each writeComplete calls it
 * again until the ring is empty. Incoming reports use a fixed set of requests queued by
 * hidStream_configure; outComplete hands their data to rxHandler or parks them for hidStream_read,
 * and requeueOut returns them to the endpoint. hidStream_init must come first, then
 * hidStream_opened, then hidStream_configure once the host has configured the device. Open, close,
 * read and write hold off the USB interrupt, because the completions change the same state.
 */
#include "Norvane/usb/usbHidStream.h"
#include "Norvane/usb/usb.h"

#include <cstdio>
#include <cstring>

#include "Norvane/cycle/cycle.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/protocol/protocol.h"
#include "common/os/osCommon.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// A transfer buffer: its size and list node (the 12-byte header), then the
// report.
struct Buffer {
    // Counts the bytes after this header, not the header itself.
    uint32_t size;
    list_head node;
};

uint8_t *dataOf(Buffer *b) {
    return reinterpret_cast<uint8_t *>(b + 1);
}
Buffer *bufferOfData(void *data) {
    // The inverse of dataOf: it works only on the exact pointer dataOf returned, so req->buf must
    // not be moved while the transfer is out.
    return reinterpret_cast<Buffer *>(data) - 1;
}

// The first free buffer that takes a report, or a new one (kept for reuse).
Buffer *takeBuffer(UsbHidStream *s) {
    // Rounds down to a multiple of 4 after adding 15: 64 + 15 = 79 gives 76, a report and 12 spare
    // bytes.
    uint32_t size = (usbHid_InReportSize_bytes + 15) & ~3u;
    for (list_head *n = s->mem.available.next; n != &s->mem.available; n = n->next) {
        Buffer *b = list_entry(n, Buffer, node);
        if (b->size >= size) {
            list_moveTail(&b->node, &s->mem.inUse);
            return b;
        }
    }
    // Buffers return to the available list rather than to the heap, so the pool grows to the
    // largest number in use at once and then stays.
    auto *b = static_cast<Buffer *>(mallocWrap(sizeof(Buffer) + size));
    if (!b)
        return nullptr;
    std::memset(b, 0, sizeof(Buffer) + size);
    b->size = size;
    list_init(&b->node);
    list_addTail(&b->node, &s->mem.inUse);
    return b;
}

// Holds off the USB interrupt for a scope. It is enabled again only if interrupt_disable returned
// true, so a nested mask leaves an outer one in force.
struct UsbMask {
    bool was;
    UsbMask() : was(interrupt_disable(intSrc_USB_IRQ)) {}
    ~UsbMask() {
        if (was)
            interrupt_enable(intSrc_USB_IRQ);
    }
};

void lost(UsbHidStream *s, const char *why, int status) {
    s->lostReports++;
    char line[96];
    std::snprintf(line, sizeof line, "%s: report not sent (%s %d)", s->name, why, status);
    log_writeMessage(line);
    utility_printStr(line);
}

void writeComplete(config_ep *ep, config_request *req);

// One report to the IN endpoint: 0 or ERR_NOMEM.
int queueReport(UsbHidStream *s, const uint8_t *report) {
    config_ep *in = s->currentConfig ? s->currentConfig->in_ep : nullptr;
    if (!in || s->listCount >= hidStream_maxInFlight)
        return ERR_NOMEM;
    // Counted before the request is queued, because writeComplete lowers the count and may run as
    // soon as the endpoint has the request. Each failure below therefore takes it back.
    s->listCount = s->listCount + 1;
    config_request *req = in->ops->alloc_request(in);
    if (!req) {
        s->listCount = s->listCount - 1;
        return ERR_NOMEM;
    }
    Buffer *b = takeBuffer(s);
    if (!b) {
        in->ops->free_request(in, req);
        s->listCount = s->listCount - 1;
        return ERR_NOMEM;
    }
    // The report lives on sendNext's stack and the transfer outlasts that call, so it needs a copy
    // of its own.
    std::memcpy(dataOf(b), report, usbHid_InReportSize_bytes);
    req->buf = dataOf(b);
    req->length = usbHid_InReportSize_bytes;
    req->zero = 0;
    req->context = s;
    req->complete = writeComplete;
    if (in->ops->queue(in, req) != 0) {
        list_moveTail(&b->node, &s->mem.available);
        in->ops->free_request(in, req);
        s->listCount = s->listCount - 1;
        return ERR_NOMEM;
    }
    return 0;
}

// Builds the next report from the ring and queues it. Nothing is taken
// while the host has not configured the device; a report the endpoint
// refuses is dropped with its bytes.
int sendNext(UsbHidStream *s) {
    if (!hidStream_configured(s) || !s->currentConfig->in_ep)
        return 0;
    uint32_t stored = rtCircBufCount(&s->cTxBuf);
    if (stored == 0)
        return 0;
    uint8_t report[usbHid_InReportSize_bytes] = {};
    // Decided anew for each report, so a change of protocol mode applies from the next one. With
    // 100 bytes stored, counted reports carry 63 and 37 bytes behind their count; uncounted ones
    // carry 64 and 36, the second padded with 28 zeros.
    bool counted = s->countByte && protocol_getMode() != protocolMode_legacy;
    uint32_t room =
        counted ? uint32_t(usbHid_InReportPayloadSize_bytes) : uint32_t(usbHid_InReportSize_bytes);
    uint32_t n = stored < room ? stored : room;
    if (counted) {
        rtCircBufGet(&s->cTxBuf, report + 1, n);
        report[0] = uint8_t(n);
    } else {
        rtCircBufGet(&s->cTxBuf, report, n);
    }
    // The bytes have already left the ring. After a failure with nothing else in flight the
    // sending stops, until the next hidStream_write or hidStream_configure finds listCount at 0
    // and starts it again.
    int r = queueReport(s, report);
    if (r != 0)
        lost(s, "not queued", r);
    return r;
}

// A report's transfer ended: its buffer and request go back; one that did
// not reach the host (a bus reset, an abort) is logged, not counted as
// sent; then the next report goes.
void writeComplete(config_ep *ep, config_request *req) {
    auto *s = static_cast<UsbHidStream *>(req->context);
    // The buffer is found through req->buf and the status is read from req, so both steps must
    // come before free_request.
    list_moveTail(&bufferOfData(req->buf)->node, &s->mem.available);
    int status = req->status;
    ep->ops->free_request(ep, req);
    if (s->listCount > 0)
        s->listCount = s->listCount - 1;
    if (status != 0)
        lost(s, "transfer", status);
    else if (s->cycleOnSent)
        cycle_resultsSent();
    // Also after a failed transfer; if that came from a reset, sendNext sees the device
    // unconfigured and leaves the ring alone.
    sendNext(s);
}

// The index of the outReports row that holds buf, or -1 for a pointer outside the array: 128 bytes
// from the start is slot 2.
int bufferSlot(UsbHidStream *s, const void *buf) {
    const uint8_t *b = static_cast<const uint8_t *>(buf);
    const uint8_t *first = &s->outReports[0][0];
    if (b < first || b >= first + sizeof s->outReports)
        return -1;
    return int((b - first) / usbHid_OutReportSize_bytes);
}

void dropOut(UsbHidStream *s, config_ep *ep, config_request *req) {
    int slot = bufferSlot(s, req->buf);
    // The cleared bit lets the next hidStream_configure give this slot a new request.
    if (slot >= 0)
        s->outUsed &= ~(1u << slot);
    ep->ops->free_request(ep, req);
}

void outComplete(config_ep *ep, config_request *req);

// Back to the OUT endpoint; a refusal is printed and the request lost.
void requeueOut(UsbHidStream *s, config_ep *ep, config_request *req) {
    req->length = s->outLength;
    req->complete = outComplete;
    // While unconfigured the request is dropped without a message, since that is expected after a
    // reset or close; only a refusal in the configured state is printed.
    if (!hidStream_configured(s) || ep->ops->queue(ep, req) != 0) {
        if (hidStream_configured(s)) {
            char line[64];
            std::snprintf(line, sizeof line, "%s: epQueue FAILED!\r\n", "processOutReport");
            utility_printStrNoCR(line);
        }
        dropOut(s, ep, req);
    }
}

void announce() {
    event_post_priority(event_rxUsbData, 0, 0, eventPriority_notPresent);
}

void outComplete(config_ep *ep, config_request *req) {
    auto *s = static_cast<UsbHidStream *>(req->context);
    // Without a configuration there is no endpoint to go back to, so the request and its slot are
    // given up.
    if (!hidStream_configured(s)) {
        dropOut(s, ep, req);
        return;
    }
    if (req->status != 0 || req->actual == 0) {
        requeueOut(s, ep, req);
        return;
    }
    auto *buf = static_cast<uint8_t *>(req->buf);
    // A row of outReports has 64 bytes; the class hook and hidStream_recordBytes both work from
    // this clamped length.
    if (req->actual > usbHid_OutReportSize_bytes)
        req->actual = usbHid_OutReportSize_bytes;
    if (s->outReport) {
        req->actual = s->outReport(buf, req->actual);
        // Returning 0 means the class has dealt with the report itself, and nothing is passed on.
        if (req->actual == 0) {
            requeueOut(s, ep, req);
            return;
        }
    }
    // The handler runs inside the completion and gets the bytes after the count byte. They are
    // valid only during the call, since the buffer then goes straight back to the endpoint.
    if (s->rxHandler) {
        uint32_t n = hidStream_recordBytes(buf, req->actual);
        if (n)
            s->rxHandler(buf + 1, n);
        requeueOut(s, ep, req);
        return;
    }
    // A parked request keeps its buffer. When all 20 are parked the endpoint has none left to
    // receive into, until hidStream_read gives one back.
    list_addTail(&req->list, &s->pendingOutReports);
    announce();
}

} // namespace

uint32_t hidStream_recordBytes(const uint8_t *record, uint32_t received) {
    if (received <= 1)
        return 0;
    uint32_t n = record[0];
    // The count byte comes from the host, so what was received limits it: a count of 200 in an
    // 11-byte report gives 10.
    if (n > received - 1)
        n = received - 1;
    if (n > usbHid_InReportPayloadSize_bytes)
        n = usbHid_InReportPayloadSize_bytes;
    return n;
}

// Sets up the running state only; the name, flags, outLength and outReport belong to the class and
// are left alone. Transfer buffers already on the lists would be forgotten, not freed.
void hidStream_init(UsbHidStream *s) {
    list_init(&s->mem.available);
    list_init(&s->mem.inUse);
    list_init(&s->pendingOutReports);
    rtCircBufInit(&s->cTxBuf, s->txData, sizeof s->txData);
    s->inUse = false;
    s->rxOverflow = 0;
    s->rxHandler = nullptr;
    s->pData = nullptr;
    s->currentConfig = nullptr;
    s->listCount = 0;
    s->outUsed = 0;
    s->lostReports = 0;
}

void hidStream_opened(UsbHidStream *s, usb_config *cfg, RxHandler rx, void *pData) {
    UsbMask masked;
    // Chooses the receive path: a handler gets the data within the completion, while null leaves
    // the reports parked for hidStream_read.
    s->rxHandler = rx;
    s->pData = pData;
    s->rxOverflow = 0;
    s->inUse = true;
    rtCircBufClear(&s->cTxBuf);
    s->currentConfig = cfg;
}

void hidStream_closing(UsbHidStream *s) {
    UsbMask masked;
    config_ep *out = s->currentConfig ? s->currentConfig->out_ep : nullptr;
    while (!list_empty(&s->pendingOutReports)) {
        config_request *req = list_entry(s->pendingOutReports.next, config_request, list);
        // Unlinked before requeueOut, which may free the request or pass it to the controller.
        list_del(&req->list);
        if (out)
            requeueOut(s, out, req);
    }
    rtCircBufClear(&s->cTxBuf);
}

bool hidStream_configured(const UsbHidStream *s) {
    // The order matters: callers such as sendNext use currentConfig without a further test once
    // this has returned true.
    return s->inUse && s->currentConfig && s->currentConfig->state == udcState_configured;
}

int hidStream_connected(const UsbHidStream *s) {
    return hidStream_configured(s) ? 1 : 0;
}

int hidStream_write(UsbHidStream *s, const void *bytes, size_t len) {
    UsbMask masked;
    // Read before the put changes it. A ring already emptied into a report still in flight counts
    // as empty too, so two short writes in a row can have two reports queued at once.
    bool wasEmpty = rtCircBufIsEmpty(&s->cTxBuf);
    // The length is compared as size_t before the cast, so one too large for 32 bits is refused
    // rather than cut.
    if (len > rtCircBufFreeCount(&s->cTxBuf) || !rtCircBufPutAll(&s->cTxBuf, bytes, uint32_t(len)))
        return ERR_NOMEM;
    // An empty ring had no report in flight; nor has a ring whose last
    // report could not be queued.
    if (wasEmpty || s->listCount == 0)
        sendNext(s);
    // Success means the bytes are in the ring; a report lost later shows up in lostReports, not
    // here.
    return 0;
}

int hidStream_read(UsbHidStream *s, void *buf, size_t len) {
    UsbMask masked;
    size_t copied = 0;
    config_ep *out = s->currentConfig ? s->currentConfig->out_ep : nullptr;
    while (!list_empty(&s->pendingOutReports)) {
        config_request *req = list_entry(s->pendingOutReports.next, config_request, list);
        const uint8_t *record = static_cast<const uint8_t *>(req->buf);
        uint32_t n = hidStream_recordBytes(record, req->actual);
        // Records are delivered whole. With room for 60 bytes and two records of 40, the first is
        // copied and the second stays parked, announced again so that another read follows. If
        // even the first does not fit, the result is 0.
        if (copied + n > len) {
            announce();
            break;
        }
        std::memcpy(static_cast<uint8_t *>(buf) + copied, record + 1, n);
        copied += n;
        list_del(&req->list);
        if (out)
            requeueOut(s, out, req);
    }
    return int(copied);
}

int hidStream_flush(UsbHidStream *s) {
    // The wait in milliseconds, used if comm_getParam leaves it unchanged.
    uintptr_t retry = 5000;
    comm_getParam(commParam_connectionRetry, &retry);
    uint32_t start = rtc_now_ms();
    // The ring can be empty while its last report is still in flight, hence both tests. No UsbMask
    // is held here: the wait ends only through completions in the USB interrupt, or by losing the
    // configuration or running out of time.
    while ((!rtCircBufIsEmpty(&s->cTxBuf) || s->listCount > 0) && hidStream_configured(s)) {
        // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (rtc_now_ms() - start >= uint32_t(retry)) {
            char line[96];
            std::snprintf(line, sizeof line, "%s: flush gave up, %lu bytes left", s->name,
                          static_cast<unsigned long>(rtCircBufCount(&s->cTxBuf)));
            log_writeMessage(line);
            utility_printStr(line);
            break;
        }
        os_sleep_ms(1);
    }
    config_ep *in = s->currentConfig ? s->currentConfig->in_ep : nullptr;
    if (in && hidStream_configured(s))
        in->ops->fifo_flush(in);
    if (!list_empty(&s->pendingOutReports))
        announce();
    // 0 is also the answer after giving up, so a caller cannot tell from it that everything was
    // sent.
    return 0;
}

int hidStream_ioctl(int request, void *data) {
    int32_t value;
    switch (request) {
    case commIoctl_mtu:
        value = hidStream_txBytes;
        break;
    case commIoctl_byteTime_us:
        value = hidStream_byteTime_us;
        break;
    default:
        return ERR_INVAL;
    }
    // A null pointer is accepted and only asks whether the request is known; otherwise four bytes
    // are written, with no alignment needed.
    if (data)
        std::memcpy(data, &value, sizeof value);
    return 0;
}

// The state must already be configured when this is called: otherwise sendNext takes nothing and a
// finished OUT request is dropped instead of requeued.
void hidStream_configure(UsbHidStream *s) {
    usb_config *cfg = s->currentConfig;
    config_ep *out = cfg ? cfg->out_ep : nullptr;
    if (out) {
        // Requests still held (queued or unread) keep their buffers, so a
        // second SET_CONFIGURATION does not share them.
        for (int slot = 0; slot < hidStream_outRequests; ++slot) {
            if (s->outUsed & (1u << slot))
                continue;
            config_request *req = out->ops->alloc_request(out);
            if (!req)
                break;
            std::memset(s->outReports[slot], 0, usbHid_OutReportSize_bytes);
            req->buf = s->outReports[slot];
            req->length = s->outLength;
            req->short_not_ok = 0;
            req->context = s;
            req->complete = outComplete;
            // Set before queueing, so that dropOut has a bit to clear if the endpoint refuses or
            // the request completes at once. After a refusal the remaining slots wait for the next
            // configuration.
            s->outUsed |= 1u << slot;
            if (out->ops->queue(out, req) != 0) {
                dropOut(s, out, req);
                break;
            }
        }
    }
    // What waited in the ring (for the host, or after a report that could
    // not be queued) goes now.
    if (s->listCount == 0)
        sendNext(s);
}

int hidStream_bind(usb_config *cfg, hv3310_udc *udc) {
    cfg->max_speed = usbSpeed_high;
    cfg->state = udcState_notBound;
    cfg->speed = usbSpeed_unknown;
    cfg->udc = udc;
    cfg->ep0 = &udc->ep[0].ep;
    cfg->setupEp = &udc->setupEp.ep;
    cfg->setupEp->driver_data = cfg;
    // The controller now points into cfg, which must therefore stay in place while it is bound.
    udc->driver = &cfg->config_driver;
    return 0;
}

void hidStream_unbindNull(usb_config *) {
    utility_printStr("unbind_null");
}

void hidStream_disconnectNull(usb_config *) {
    utility_printStr("disconnect_null");
}

void hidStream_suspendNull(usb_config *) {
    utility_printStr("suspend_null");
}

void hidStream_resumeNull(usb_config *) {
    utility_printStr("resume_null");
}

void hidStream_releaseEp(config_ep *ep) {
    // Null is allowed, as hidStream_buildConfig passes an endpoint it may not have obtained.
    if (!ep)
        return;
    ep->driver_data = nullptr;
    ep->desc = nullptr;
}

void hidStream_resetEps(usb_config *cfg, config_ep **inEp, config_ep **outEp) {
    hidStream_releaseEp(*inEp);
    hidStream_releaseEp(*outEp);
    // Only the pointers in cfg are cleared; the class's own, behind inEp and outEp, keep their
    // values. The stream functions look at cfg and so find no endpoint.
    cfg->in_ep = nullptr;
    cfg->out_ep = nullptr;
    cfg->state = udcState_notBound;
}

bool hidStream_buildConfig(usb_config *cfg, usb_device_descriptor *dev,
                           const usb_device_descriptor *tmpl, uint16_t productId,
                           usb_config_descriptor *configDesc,
                           int (*setup)(usb_config *, const usb_ctrlrequest *),
                           void (*reset)(usb_config *), usb_endpoint_descriptor *inDesc,
                           uint16_t inSize, usb_endpoint_descriptor *outDesc, uint16_t outSize,
                           config_ep **inEp, config_ep **outEp) {
    *dev = *tmpl;
    dev->idProduct = productId;
    *cfg = usb_config{};
    // dev and configDesc are kept by pointer, so both must live as long as cfg.
    cfg->dev = dev;
    cfg->config = configDesc;
    cfg->config_driver = usb_config_driver{
        hidStream_bind,        hidStream_unbindNull, setup, hidStream_disconnectNull,
        hidStream_suspendNull, hidStream_resumeNull, reset};
    cfg->need_vbus = 0;
    cfg->state = udcState_notBound;
    cfg->forceFS = usb_useFullSpeed();
    inDesc->wMaxPacketSize = inSize;
    // Only the direction is filled in, with endpoint number 0; size and direction must be set
    // before the descriptor goes to udc_autoConfigEp.
    inDesc->bEndpointAddress = usbDir_in;
    outDesc->wMaxPacketSize = outSize;
    outDesc->bEndpointAddress = usbDir_out;
    *inEp = udc_autoConfigEp(cfg, inDesc);
    *outEp = *inEp ? udc_autoConfigEp(cfg, outDesc) : nullptr;
    if (!*inEp || !*outEp) {
        // Reached with an IN endpoint in hand when only the OUT one was refused; it is released so
        // that a failed open holds nothing.
        hidStream_releaseEp(*inEp);
        *inEp = *outEp = nullptr;
        return false;
    }
    return true;
}
