/*
 * Carries a byte stream over one IN and one OUT endpoint for a record the class owns. Written
 * bytes enter a ring; usbSerial_handler copies one packet at a time into a reusable block and
 * queues it, and completeSend calls the handler again when the transfer ends, so the ring drains
 * itself. Received transfers go to rxHandler or, without one, wait on pendingOutReports until
 * usbSerial_read copies and requeues them. Callers and completions share the ring, the lists and
 * listCount, which is why callers mask the USB interrupt around them. The order is init, opened,
 * configure, startTransmit, closing.
 */
#include "Norvane/usb/usbSerial.h"

#include <cstdio>
#include <cstring>

#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// The flush and the direct sender wait for the ring to drain while it
// moves; they give up after this long without progress.
constexpr uint32_t drainGiveUp_ms = 500;

// Sits directly before the bytes of a transfer, so dataOf and blockOfData convert by stepping over
// one Block. size is the capacity behind it, not the length of the present data.
struct Block {
    uint32_t size;
    list_head entry;
};

uint8_t *dataOf(Block *b) {
    return reinterpret_cast<uint8_t *>(b + 1);
}
Block *blockOfData(void *data) {
    return reinterpret_cast<Block *>(data) - 1;
}

// The first free block that takes `length` bytes, or a new one.
Block *takeBlock(UsbSerialClass *c, uint32_t length) {
    // Rounds to a multiple of 4 with 12 to 15 spare bytes: 64 becomes 79 & ~3 = 76, and 1 becomes
    // 16.
    uint32_t size = (length + 15) & ~3u;
    for (list_head *n = c->mem.available.next; n != &c->mem.available; n = n->next) {
        Block *b = list_entry(n, Block, entry);
        if (b->size >= size) {
            list_moveTail(&b->entry, &c->mem.inUse);
            return b;
        }
    }
    Block *b = static_cast<Block *>(mallocWrap(sizeof(Block) + size));
    if (!b)
        return nullptr;
    b->size = size;
    list_init(&b->entry);
    list_addTail(&b->entry, &c->mem.inUse);
    return b;
}

// Masks the USB interrupt for a scope, early returns included. The destructor enables it again
// only when interrupt_disable returned true.
struct UsbMask {
    bool was;
    UsbMask() : was(interrupt_disable(intSrc_USB_IRQ)) {}
    ~UsbMask() {
        if (was)
            interrupt_enable(intSrc_USB_IRQ);
    }
};

void printResult(const char *text, int r) {
    char line[96];
    std::snprintf(line, sizeof line, "%s%d", text, r);
    utility_printStr(line);
}

void completeSend(config_ep *ep, config_request *req);

// Copies `bytes` into a block and queues one IN transfer; returns the length, or ERR_NOMEM
// whichever step failed. Because of the copy the caller's buffer is free on return, which
// usbSerial_handler needs for its packet on the stack.
int queueData(UsbSerialClass *c, const uint8_t *bytes, uint32_t len, bool lastOfRing) {
    config_ep *in = c->currentConfig ? c->currentConfig->in_ep : nullptr;
    if (!in)
        return ERR_NOMEM;
    if (c->listCount >= usbSerial_maxInFlight)
        return ERR_NOMEM;
    config_request *req = in->ops->alloc_request(in);
    if (!req)
        return ERR_NOMEM;
    Block *b = takeBlock(c, len);
    if (!b) {
        in->ops->free_request(in, req);
        return ERR_NOMEM;
    }
    std::memcpy(dataOf(b), bytes, len);
    uint32_t mp = in->maxpacket ? uint32_t(in->maxpacket) : uint32_t(udc_epMaxPacket);
    // A transfer that fills its last packet does not show the host where the data ends, so a
    // zero-length packet follows. With packets of 64, a final 128 bytes get one; 150 do not, as
    // their last packet has 22.
    bool zlp = lastOfRing && len % mp == 0;
    req->buf = dataOf(b);
    req->length = len;
    req->zero = zlp;
    req->onCompleteSendZLP = zlp;
    req->context = c;
    req->complete = completeSend;
    // Counted before queue, so that a completion arriving before queue returns finds its transfer
    // in listCount. A refusal takes the count, the block and the request back.
    c->listCount = c->listCount + 1;
    if (in->ops->queue(in, req) != 0) {
        list_moveTail(&b->entry, &c->mem.available);
        in->ops->free_request(in, req);
        c->listCount = c->listCount - 1;
        return ERR_NOMEM;
    }
    return int(len);
}

// A transfer ended: its block and request go back; a transfer that did
// not go out is a loss and is logged; then the next one starts.
void completeSend(config_ep *ep, config_request *req) {
    UsbSerialClass *c = static_cast<UsbSerialClass *>(req->context);
    list_moveTail(&blockOfData(req->buf)->entry, &c->mem.available);
    int status = req->status;
    uint32_t length = req->length;
    ep->ops->free_request(ep, req);
    if (c->listCount > 0)
        c->listCount = c->listCount - 1;
    // The bytes left the ring when they were queued, so a failed transfer is counted as lost and
    // not sent again; the next packet still goes out.
    if (status != 0) {
        c->lostBytes += length;
        char line[96];
        std::snprintf(line, sizeof line, "%s: %lu bytes not sent (%d)", c->name,
                      static_cast<unsigned long>(length), status);
        log_writeMessage(line);
        utility_printStr(line);
    }
    int r = usbSerial_handler(c, 0);
    if (r < 0)
        printResult(c->handlerMsg, r);
}

int bufferSlot(UsbSerialClass *c, const void *buf) {
    const uint8_t *b = static_cast<const uint8_t *>(buf);
    const uint8_t *first = &c->rxBuffers[0][0];
    if (b < first || b >= first + sizeof c->rxBuffers)
        return -1;
    return int((b - first) / usbSerial_rxBufferBytes);
}

// Clears the buffer's bit (0x0008 for slot 3), which lets the next usbSerial_configure use that
// slot again.
void dropReceive(UsbSerialClass *c, config_ep *ep, config_request *req) {
    int slot = bufferSlot(c, req->buf);
    if (slot >= 0)
        c->rxBufferUsed = uint16_t(c->rxBufferUsed & ~(1u << slot));
    ep->ops->free_request(ep, req);
}

// Back to the OUT endpoint; a refusal is printed and the transfer lost.
void requeueReceive(UsbSerialClass *c, config_ep *ep, config_request *req) {
    req->length = usbSerial_rxLength;
    if (!usbSerial_configured(c) || ep->ops->queue(ep, req) != 0) {
        if (usbSerial_configured(c)) {
            char line[64];
            std::snprintf(line, sizeof line, "%s: epQueue FAILED!\r\n", c->outRequestsName);
            utility_printStrNoCR(line);
        }
        dropReceive(c, ep, req);
    }
}

// rxHandler must finish with the bytes before it returns, because the same buffer then goes back
// to the endpoint. Without a handler the transfer is parked together with its buffer; once all 16
// are parked, none is queued until usbSerial_read gives one back.
void handleOutRequests(config_ep *ep, config_request *req) {
    UsbSerialClass *c = static_cast<UsbSerialClass *>(req->context);
    if (!usbSerial_configured(c)) {
        dropReceive(c, ep, req);
        return;
    }
    if (req->status != 0 || req->actual == 0) {
        requeueReceive(c, ep, req);
        return;
    }
    if (c->rxHandler) {
        c->rxHandler(req->buf, req->actual);
        requeueReceive(c, ep, req);
        return;
    }
    list_addTail(&req->list, &c->pendingOutReports);
    usbSerial_handler(c, 1);
}

// Waits while the ring drains; false when it stopped moving (or the host
// went) before it was empty.
bool waitForRing(UsbSerialClass *c) {
    uint32_t still_ms = 0;
    uint32_t before = rtCircBufCount(&c->cTxBuf);
    while (before) {
        if (!usbSerial_configured(c))
            return false;
        os_sleep_ms(1);
        uint32_t now = rtCircBufCount(&c->cTxBuf);
        // A count that grew also resets the timer; only 500 polls in a row without a change mean a
        // stall.
        if (now != before) {
            before = now;
            still_ms = 0;
        } else if (++still_ms >= drainGiveUp_ms) {
            return false;
        }
    }
    // Empty means the last packet has been handed to the endpoint; it can still be in flight.
    return true;
}

} // namespace

void usbSerial_init(UsbSerialClass *c) {
    list_init(&c->mem.available);
    list_init(&c->mem.inUse);
    list_init(&c->pendingOutReports);
    rtCircBufInit(&c->cTxBuf, c->txData, sizeof c->txData);
    c->inUse = false;
    c->rxOverflow = 0;
    c->rxHandler = nullptr;
    c->pData = nullptr;
    c->currentConfig = nullptr;
    c->listCount = 0;
    c->rxBufferUsed = 0;
    c->lostBytes = 0;
}

void usbSerial_opened(UsbSerialClass *c, usb_config *cfg, RxHandler rx, void *pData) {
    c->rxHandler = rx;
    c->pData = pData;
    c->rxOverflow = 0;
    c->inUse = true;
    rtCircBufClear(&c->cTxBuf);
    c->currentConfig = cfg;
}

// Call while inUse is still set and the controller is open: requeueReceive tests
// usbSerial_configured and would otherwise drop the transfers instead of queueing them.
void usbSerial_closing(UsbSerialClass *c) {
    UsbMask masked;
    config_ep *out = c->currentConfig ? c->currentConfig->out_ep : nullptr;
    while (!list_empty(&c->pendingOutReports)) {
        config_request *req = list_entry(c->pendingOutReports.next, config_request, list);
        list_del(&req->list);
        if (out)
            requeueReceive(c, out, req);
    }
    rtCircBufClear(&c->cTxBuf);
}

bool usbSerial_configured(const UsbSerialClass *c) {
    return c->inUse && c->currentConfig && c->currentConfig->state == udcState_configured;
}

int usbSerial_connected(UsbSerialClass *c) {
    return c->inUse && udc_getState() > udcState_addressed ? 1 : 0;
}

// Sends at most one packet per call and returns the length queued, 0 when there is nothing to send
// or no configuration, or a negative error. 150 bytes with packets of 64 take three calls: 64, 64
// and 22.
int usbSerial_handler(UsbSerialClass *c, int status) {
    if (status == 1)
        return event_post_priority(event_rxUsbData, 0, 0, eventPriority_notPresent);
    // Nothing goes out while the host has not configured the device: the
    // ring keeps it until SET_CONFIGURATION.
    if (!usbSerial_configured(c) || !c->currentConfig->in_ep)
        return 0;
    config_ep *in = c->currentConfig->in_ep;
    uint8_t packet[udc_epMaxPacket];
    uint32_t mp = in->maxpacket ? uint32_t(in->maxpacket) : uint32_t(udc_epMaxPacket);
    if (mp > sizeof packet)
        mp = sizeof packet;
    uint32_t stored = rtCircBufCount(&c->cTxBuf);
    uint32_t n = stored < mp ? stored : mp;
    // Only peeked here: the bytes leave the ring after queueData took them, so a refusal keeps
    // them for the next try.
    if (n == 0 || rtCircBufPeek(&c->cTxBuf, packet, n, 0) != n)
        return 0;
    bool last = stored == n;
    int r = queueData(c, packet, n, last);
    if (r >= 0)
        rtCircBufGet(&c->cTxBuf, packet, n);
    return r;
}

// The mask spans the test, the put and the start, so no completion drains the ring in between.
// Once the bytes are stored the result is 0 even if the start fails; a later write tries again
// when nothing is in flight.
int usbSerial_write(UsbSerialClass *c, const void *bytes, size_t len) {
    UsbMask masked;
    bool wasEmpty = rtCircBufIsEmpty(&c->cTxBuf);
    if (len > 0xFFFFFFFFu || !rtCircBufPutAll(&c->cTxBuf, bytes, uint32_t(len)))
        return ERR_NOMEM;
    // An empty ring had no transfer running; nor has a ring whose last
    // start failed with nothing in flight.
    if (wasEmpty || c->listCount == 0) {
        int r = usbSerial_handler(c, 0);
        if (r < 0)
            printResult(c->sendDataMsg, r);
    }
    return 0;
}

// Sleeps in waitForRing, so call it where completions can still run; the mask is taken only after
// the wait. The data bypasses the ring and may span several packets.
int usbSerial_sendDirect(UsbSerialClass *c, const uint8_t *bytes, uint32_t len) {
    if (!usbSerial_configured(c))
        return ERR_NOTCONNECTED;
    // What the ring holds was written first: it goes first.
    if (!waitForRing(c))
        return ERR_NOMEM;
    UsbMask masked;
    return queueData(c, bytes, len, true);
}

// Returns whole transfers only. With len 600 and parked transfers of 512 and 100 bytes, the second
// would reach 612, so 512 is returned and a new event announces the rest. If the first does not
// fit, the result is 0.
int usbSerial_read(UsbSerialClass *c, void *buf, size_t len) {
    UsbMask masked;
    size_t copied = 0;
    config_ep *out = c->currentConfig ? c->currentConfig->out_ep : nullptr;
    while (!list_empty(&c->pendingOutReports)) {
        config_request *req = list_entry(c->pendingOutReports.next, config_request, list);
        if (copied + req->actual > len) {
            usbSerial_handler(c, 1);
            break;
        }
        std::memcpy(static_cast<uint8_t *>(buf) + copied, req->buf, req->actual);
        copied += req->actual;
        list_del(&req->list);
        if (out)
            requeueReceive(c, out, req);
    }
    return int(copied);
}

// A stalled ring is not reported: the result is 0 and the unsent bytes stay in the ring.
int usbSerial_flush(UsbSerialClass *c) {
    waitForRing(c);
    config_ep *in = c->currentConfig ? c->currentConfig->in_ep : nullptr;
    if (in && usbSerial_configured(c))
        in->ops->fifo_flush(in);
    if (!list_empty(&c->pendingOutReports))
        usbSerial_handler(c, 1);
    return 0;
}

// A null data only tests whether the request is known; otherwise it needs room for an int32_t.
int usbSerial_ioctl(UsbSerialClass *, int request, void *data) {
    int32_t value;
    switch (request) {
    case commIoctl_mtu:
        value = usbSerial_txBytes;
        break;
    case commIoctl_byteTime_us:
        value = usbSerial_byteTime_us;
        break;
    default:
        return ERR_INVAL;
    }
    if (data)
        std::memcpy(data, &value, sizeof value);
    return 0;
}

void usbSerial_configure(UsbSerialClass *c) {
    usb_config *cfg = c->currentConfig;
    config_ep *out = cfg ? cfg->out_ep : nullptr;
    if (!out)
        return;
    // Up to 16 receive transfers: those still held (queued or unread)
    // count, so a second SET_CONFIGURATION does not share buffers.
    for (int slot = 0; slot < usbSerial_rxTransfers; ++slot) {
        if (c->rxBufferUsed & (1u << slot))
            continue;
        config_request *req = out->ops->alloc_request(out);
        if (!req)
            break;
        req->buf = c->rxBuffers[slot];
        req->length = usbSerial_rxLength;
        req->short_not_ok = 0;
        req->context = c;
        req->complete = handleOutRequests;
        // Marked before queue so that dropReceive, called here or from a completion, finds the bit
        // to clear. The transfer is queued directly because requeueReceive would drop it while the
        // state is not yet configured.
        c->rxBufferUsed = uint16_t(c->rxBufferUsed | (1u << slot));
        if (out->ops->queue(out, req) != 0) {
            dropReceive(c, out, req);
            break;
        }
    }
}

// Skipped while a transfer is in flight, since its completion sends on anyway. The state must
// already be configured, or usbSerial_handler returns 0 without sending.
void usbSerial_startTransmit(UsbSerialClass *c) {
    if (c->listCount == 0 && !rtCircBufIsEmpty(&c->cTxBuf)) {
        int r = usbSerial_handler(c, 0);
        if (r < 0)
            printResult(c->handlerMsg, r);
    }
}

void usbSerial_releaseEp(config_ep *ep) {
    if (!ep)
        return;
    ep->driver_data = nullptr;
    ep->desc = nullptr;
}
