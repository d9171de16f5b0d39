/*
 * Drives the chip's USB device controller: endpoint 0 answers control transfers and endpoints 1 to
 * 8 move packets by DMA through shared FIFOs. Classes queue requests through the endpoint
 * operations; each request sits on its endpoint's queue until interrupts have moved its data, then
 * completeRequest hands it back. udcIRQHandler splits events into device, endpoint 0 and FIFO
 * work, and the FIFO mask bits decide which queues are served. The single udc record, its queues
 * and ep0state are shared by callers and the interrupt handler. The order of use is udc_init,
 * udc_autoConfigEp for each endpoint during binding, then enabling after the host has assigned an
 * address.
 */
#include "drivers/udc/udc_hv3310.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/scu/scu_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/drivers/udc/udc_hv3310";

// One look at the DMA while waiting for it; the wait gives up (and says
// so) after dmaPollLimit looks, far beyond the longest packet.
constexpr uint32_t dmaPollCycles = 16;
// The bound is 100000 looks of 16 cycles each, 1,600,000 cycles of waiting in all.
constexpr uint32_t dmaPollLimit = 100000;
// fifo_flush: looks every 10 ms, gives up after 500 ms without progress.
constexpr uint32_t flushStep_ms = 10;
// With 10 ms steps this is 50 looks in a row that find the same number of queued requests.
constexpr uint32_t flushGiveUp_ms = 500;
// SOF timer values of a configured device.
constexpr uint32_t sofTimerHigh = 1100;
constexpr uint32_t sofTimerFull = 10000;

// Indexed by endpoint number. Odd numbers send to the host and even ones receive, the same rule
// setupEp uses to derive the direction.
const char *const epNames[udc_numEps] = {"ep0",   "ep1in",  "ep2out", "ep3in", "ep4out",
                                         "ep5in", "ep6out", "ep7in",  "ep8out"};

// Set as the last step of udc_init, so it stays false when power-up or an allocation failed and a
// later call tries again.
bool init = false;
hv3310_udc udc;
// Least time between udc_open and the moment the pull-up may show the device to the host; 0
// connects at once when VBUS is there.
uint32_t presenceDelay_ms = 0;
// Time of the last udc_open, from which presenceDelay_ms is counted.
uint32_t attachTime_ms = 0;
uint8_t *bounce = nullptr; // DMA-reachable room for one packet
// A setup's class answer: whether it queued anything on endpoint 0.
bool ep0Queued = false;

// ---- registers ----------------------------------------------------------------

uint32_t rd(uint32_t offset) {
    return hw_read32(UDC_BASE + offset);
}
void wr(uint32_t offset, uint32_t value) {
    hw_write32(UDC_BASE + offset, value);
}
void setBits(uint32_t offset, uint32_t bits) {
    hw_set32(UDC_BASE + offset, bits);
}
void clearBits(uint32_t offset, uint32_t bits) {
    hw_clear32(UDC_BASE + offset, bits);
}

bool vbusPresent() {
    return (rd(UDC_OTG_CSR) & udcOtg_vbus) != 0;
}

// One 32-bit register per endpoint number in each direction's bank: endpoint 3 IN is at UDC_EP_IN
// + 12. Endpoint 0 has its controls in UDC_CX instead, so callers deal with it separately.
uint32_t epReg(const hv3310_udcEp *ep) {
    return (ep->dir == usbDir_in ? UDC_EP_IN : UDC_EP_OUT) + 4u * ep->epNum;
}

// FIFO interrupt bits: two receive events per FIFO, one transmit-empty.
uint32_t rxBits(int fifo) {
    // FIFO 1 gives 0x0C here, and txBit gives 0x20000 for it. Status and mask registers share this
    // layout, which is why the same helpers serve both.
    return 3u << (2 * fifo);
}
uint32_t txBit(int fifo) {
    return 1u << (16 + fifo);
}

// Tells the controller that the firmware has finished with the current control transfer, so that
// its status stage can go ahead.
void markDone() {
    setBits(UDC_CX, udcCx_done);
}

void stallEp0() {
    setBits(UDC_CX, udcCx_stall);
}

// ---- the request pool -----------------------------------------------------------

// A freed block is reused for any later request that fits; blocks are never
// returned to the heap.
struct PoolBlock {
    // Bytes usable behind the header, as first requested; poolAlloc compares against it when it
    // looks for a block to reuse.
    uint32_t size;
    PoolBlock *next;
};
PoolBlock *freeBlocks = nullptr;

// First fit: the whole block is handed out even if it is larger than needed. The caller gets the
// address just behind the header, which poolFree steps back over, so a pointer from elsewhere must
// not be passed to poolFree.
void *poolAlloc(uint32_t size) {
    for (PoolBlock **p = &freeBlocks; *p; p = &(*p)->next) {
        if ((*p)->size >= size) {
            PoolBlock *b = *p;
            *p = b->next;
            return b + 1;
        }
    }
    // Rounds header and payload up to a multiple of 4: 101 bytes with an 8-byte header make 112.
    size_t bytes = (size + sizeof(PoolBlock) + 3) & ~size_t(3);
    PoolBlock *b = static_cast<PoolBlock *>(mallocWrap(bytes));
    if (!b)
        return nullptr;
    b->size = size;
    b->next = nullptr;
    return b + 1;
}

void poolFree(void *p) {
    if (!p)
        return;
    PoolBlock *b = static_cast<PoolBlock *>(p) - 1;
    b->next = freeBlocks;
    freeBlocks = b;
}

// ---- endpoints and requests -----------------------------------------------------------

hv3310_udcEp *epOf(config_ep *ep) {
    // Steps from the embedded public part back to the driver's record. The pointer must be the ep
    // member of an hv3310_udcEp, and a null must be caught before the call because the result
    // would not be null.
    return list_entry(ep, hv3310_udcEp, ep);
}
hv3310_udcReq *reqOf(config_request *req) {
    return list_entry(req, hv3310_udcReq, configReq);
}
hv3310_udcReq *headOf(hv3310_udcEp *ep) {
    return list_empty(&ep->queue) ? nullptr : list_entry(ep->queue.next, hv3310_udcReq, entry);
}
bool isControl(const hv3310_udcEp *ep) {
    return ep->epNum == 0;
}

// The endpoints that send and receive through FIFO n.
hv3310_udcEp *inEpOfFifo(int fifo) {
    // Two neighbouring endpoints share a FIFO: FIFO 1 serves endpoint 3 IN and endpoint 4 OUT.
    // This is the inverse of (epNum - 1) / 2.
    return &udc.ep[2 * fifo + 1];
}
hv3310_udcEp *outEpOfFifo(int fifo) {
    return &udc.ep[2 * fifo + 2];
}

// Receive interrupts of a FIFO follow its OUT endpoint's queue; its
// transmit interrupt is unmasked only while an IN packet waits for room.
void maskRx(int fifo) {
    setBits(UDC_FIFO_MASK, rxBits(fifo));
}
void unmaskRx(int fifo) {
    clearBits(UDC_FIFO_MASK, rxBits(fifo));
}
void maskTx(int fifo) {
    setBits(UDC_FIFO_MASK, txBit(fifo));
}
void unmaskTx(int fifo) {
    clearBits(UDC_FIFO_MASK, txBit(fifo));
}

// Ends a request and returns it to its owner. It is unlinked and given its status before the
// callback, so the owner may free or requeue it there; nothing after the callback may touch req.
// The request must be on a queue when this is called.
void completeRequest(hv3310_udcEp *ep, hv3310_udcReq *req, int status) {
    list_del(&req->entry);
    req->configReq.status = status;
    bool stopped = ep->stopped;
    // While the callback runs, an IN request it queues is only appended and not started, which
    // avoids starting a transfer from inside this completion. The previous value comes back
    // afterwards and the queue check below arms the interrupt for it.
    ep->stopped = true;
    if (req->configReq.complete)
        req->configReq.complete(&ep->ep, &req->configReq);
    ep->stopped = stopped;
    if (isControl(ep))
        return;
    // Read after the callback, since the callback may have queued more. An OUT FIFO left without a
    // request stays masked, so a packet that arrives waits there until hv3310EpQueue unmasks it
    // again.
    bool waiting = !list_empty(&ep->queue) && !ep->stopped;
    if (ep->dir == usbDir_in) {
        if (waiting)
            unmaskTx(ep->fifoNum);
        else
            maskTx(ep->fifoNum);
    } else {
        if (waiting)
            unmaskRx(ep->fifoNum);
        else
            maskRx(ep->fifoNum);
    }
}

// Every request of an endpoint completes with `status` (in queue order).
void nuke(hv3310_udcEp *ep, int status) {
    // A null link means the list was never initialised, as in a freshly zeroed record.
    if (!ep->queue.next)
        return;
    while (hv3310_udcReq *req = headOf(ep))
        completeRequest(ep, req, status);
}

void completeControlRequests(int status) {
    // Same order as ep0WithWork: the controller's own requests go before those the class queued on
    // ep0.
    nuke(&udc.setupEp, status);
    nuke(&udc.ep[0], status);
}

// The DMA between memory and a FIFO. Memory the controller cannot reach
// (on this host the program's own static data) goes through the bounce
// buffer, one packet at a time.
void runDma(uint32_t target, void *mem, uint32_t len, bool toFifo) {
    uint32_t addr = len ? hw_chipAddr(mem) : hw_chipAddr(bounce);
    bool bounced = addr == 0;
    if (bounced) {
        if (toFifo)
            std::memcpy(bounce, mem, len);
        addr = hw_chipAddr(bounce);
    }
    uintptr_t start = uintptr_t(bounced ? bounce : static_cast<uint8_t *>(mem));
    // The DMA works on memory behind the cache, so what the CPU has just written, the bounce copy
    // included, must be out of the cache before the start bit is set.
    if (len)
        cpu_flushDCacheRange(start, start + len);
    wr(UDC_DMA_ADDR, addr);
    wr(UDC_DMA_TARGET, target);
    // The length sits above the low 8 control bits: 64 bytes contribute 0x4000. Address and target
    // are written first because this write starts the transfer.
    wr(UDC_DMA_CTRL, (len << 8) | (toFifo ? uint32_t(udcDma_toFifo) : 0u) | udcDma_start);
    uint32_t polls = 0;
    while (rd(UDC_DMA_CTRL) & udcDma_start) {
        if (++polls > dmaPollLimit) {
            utility_printStr("udc: DMA timeout");
            break;
        }
        hw_burn(dmaPollCycles);
    }
    if (bounced && !toFifo && len)
        std::memcpy(mem, bounce, len);
}

uint32_t fifoCount(int fifo) {
    // The register also carries the FIFO's reset bit, hence the mask on reading.
    return rd(UDC_FIFO_COUNT + 4u * uint32_t(fifo)) & udcFifoCount_mask;
}
uint32_t controlFifoCount() {
    // The control FIFO's fill level is in bits 24 to 30 of UDC_CX: 0x12000000 means 18 bytes.
    return (rd(UDC_CX) >> 24) & 0x7F;
}

uint16_t descMaxPacket(const hv3310_udcEp *ep) {
    // The low 11 bits of wMaxPacketSize are the packet size; the bits above them have another
    // meaning in USB and must not enter the length. A missing or zero size falls back to the
    // endpoint's current limit.
    const usb_endpoint_descriptor *d = ep->ep.desc;
    uint16_t mp = d ? uint16_t(d->wMaxPacketSize & 0x7FF) : ep->ep.maxpacket;
    return mp ? mp : ep->ep.maxpacket;
}

// One packet of a transfer on endpoints 1-8.
void performDMA(hv3310_udcEp *ep, hv3310_udcReq *req) {
    config_request &r = req->configReq;
    uint32_t length;
    bool zlpWaiting = false;
    if (ep->dir == usbDir_in) {
        length = r.length - r.actual;
    } else {
        int32_t remaining = int32_t(r.length - r.actual);
        if (remaining < 0) {
            utility_printStr("LEN < 0!");
            completeRequest(ep, req, 0);
            return;
        }
        uint32_t count = fifoCount(ep->fifoNum);
        // A receive event with a count of 0 is an empty packet from the host, which has to be told
        // apart from a FIFO that has nothing in it.
        zlpWaiting = count == 0 && (rd(UDC_FIFO_STATUS) & rxBits(ep->fifoNum)) != 0;
        // Limited to the room left in the request, so the packet cannot run past the owner's
        // buffer.
        length = count < uint32_t(remaining) ? count : uint32_t(remaining);
    }
    if (length == 0) {
        // A zero-length packet waiting in the FIFO is taken by a DMA of
        // no bytes; then the transfer ends with what it has.
        if (zlpWaiting)
            runDma(ep->fifo, bounce, 0, false);
        // Takes the DMA off the FIFO before the owner is called back.
        wr(UDC_DMA_TARGET, 0);
        completeRequest(ep, req, 0);
        return;
    }
    uint16_t mp = descMaxPacket(ep);
    if (length > mp)
        length = mp;
    uint8_t *at = static_cast<uint8_t *>(r.buf) + r.actual;
    r.actual += length;
    if (ep->dir == usbDir_in) {
        // An empty packet requested after the previous transfer must be gone before new data
        // enters the FIFO.
        while (rd(epReg(ep)) & udcEp_sendZlp)
            hw_burn(dmaPollCycles);
    }
    runDma(ep->fifo, at, length, ep->dir == usbDir_in);
    if (ep->dir == usbDir_in) {
        // Asks for a closing empty packet once the last bytes are loaded, which lets the host see
        // the end of a transfer whose length is a multiple of the packet size.
        if (r.onCompleteSendZLP && r.actual >= r.length)
            setBits(epReg(ep), udcEp_sendZlp);
        // The next FIFO-empty event brings the following packet or, with nothing left, the
        // completion.
        unmaskTx(ep->fifoNum);
    } else if (r.actual >= r.length || !r.short_not_ok) {
        completeRequest(ep, req, 0);
    }
}

// One packet of the control transfer's data stage.
void performDMA0(hv3310_udcEp *ep, hv3310_udcReq *req) {
    config_request &r = req->configReq;
    uint8_t *at = static_cast<uint8_t *>(r.buf) + r.actual;
    if (udc.ep0state == udcEp0_dataIn) {
        uint32_t n = r.length - r.actual;
        if (n > udc_ep0MaxPacket)
            n = udc_ep0MaxPacket;
        if (n)
            runDma(udcDma_controlFifo, at, n, true);
        r.actual += n;
        if (r.actual >= r.length) {
            udc.ep0state = udcEp0_idle;
            setBits(UDC_EP0_MASK, udcEp0_in);
            markDone();
            completeRequest(ep, req, 0);
        } else {
            clearBits(UDC_EP0_MASK, udcEp0_in);
        }
        return;
    }
    uint32_t count = controlFifoCount();
    uint32_t n = r.length - r.actual;
    if (count < n)
        n = count;
    if (n)
        runDma(udcDma_controlFifo, at, n, false);
    r.actual += n;
    bool shortPacket = count < udc_ep0MaxPacket;
    if (r.actual >= r.length || (shortPacket && !r.short_not_ok)) {
        // The host sent more than the request can hold; the rest is dropped so that it is not
        // taken for the next transfer's data.
        if (count > n)
            setBits(UDC_CX, udcCx_clearFifo);
        udc.ep0state = udcEp0_idle;
        setBits(UDC_EP0_MASK, udcEp0_out);
        markDone();
        completeRequest(ep, req, 0);
    }
}

// The head request of endpoint 0 (the setup endpoint's before ep0's).
hv3310_udcEp *ep0WithWork() {
    if (!list_empty(&udc.setupEp.queue))
        return &udc.setupEp;
    if (!list_empty(&udc.ep[0].queue))
        return &udc.ep[0];
    return nullptr;
}

// Start of a request (epQueue).
void epStart(hv3310_udcEp *ep, hv3310_udcReq *req) {
    if (req->configReq.length == 0) {
        completeRequest(ep, req, 0);
        return;
    }
    if (isControl(ep)) {
        if (udc.ep0state == udcEp0_dataIn)
            performDMA0(ep, req);
        else
            clearBits(UDC_EP0_MASK, udcEp0_out);
        return;
    }
    // An IN request starts at once when its FIFO is free; a packet still
    // there (from a request that ended without it) goes first.
    if (ep->dir == usbDir_in && (rd(UDC_FIFO_STATUS) & txBit(ep->fifoNum)))
        performDMA(ep, req);
    else if (ep->dir == usbDir_in)
        unmaskTx(ep->fifoNum);
    else
        unmaskRx(ep->fifoNum);
}

// ---- endpoint operations --------------------------------------------------------------

int hv3310EpEnable(config_ep *_ep, const usb_endpoint_descriptor *desc) {
    if (!_ep || !desc)
        return ERR_INVAL;
    hv3310_udcEp *ep = epOf(_ep);
    if (isControl(ep))
        return ERR_INVAL;
    const usb_endpoint_descriptor *own = _ep->desc;
    if (!own || own->bDescriptorType != usbDesc_endpoint ||
        own->bEndpointAddress != desc->bEndpointAddress ||
        own->wMaxPacketSize < desc->wMaxPacketSize)
        return ERR_INVAL;
    if (!udc.cfg || udc.cfg->speed == usbSpeed_unknown)
        return ERR_SHUTDOWN;
    ep->epNum = desc->bEndpointAddress & usbEndpoint_numberMask;
    ep->dir = desc->bEndpointAddress & usbEndpoint_dirMask;
    ep->type = desc->bmAttributes & usbXfer_mask;
    ep->fifoNum = uint8_t((ep->epNum - 1) / 2);
    ep->fifo = 1u << ep->fifoNum;
    uint32_t mapAt = UDC_FIFO_MAP + ep->fifoNum;
    // Endpoint number plus 0x10 for IN: endpoint 3 IN gives 0x13, endpoint 4 OUT gives 0x04. There
    // is one map byte per FIFO, so of two endpoints sharing a FIFO the one enabled last is the one
    // mapped.
    uint8_t map = uint8_t(ep->epNum | (ep->dir == usbDir_in ? 0x10 : 0));
    if (hw_read8(UDC_BASE + mapAt) != map) {
        hw_write8(UDC_BASE + mapAt, map);
        char line[40];
        std::snprintf(line, sizeof line, "ep 0x%02X - FIFO Map 0x%02X\r\n",
                      unsigned(desc->bEndpointAddress), unsigned(map));
        utility_printStrNoCR(line);
    }
    uint32_t cfgAt = UDC_BASE + UDC_FIFO_CFG + ep->fifoNum;
    hw_write8(cfgAt, uint8_t((hw_read8(cfgAt) & ~3u) | ep->type));
    uint16_t mp = desc->wMaxPacketSize & 0x7FF;
    // A bulk endpoint must use exactly the packet size setAddress chose for the current speed. A
    // refused size returns before the enable bit is set, though map and type have been written by
    // then.
    if ((ep->type == usbXfer_bulk && mp != _ep->maxpacket) || mp == 0) {
        utility_printStr("ep invalid range");
        return ERR_RANGE;
    }
    hw_write8(cfgAt, uint8_t(hw_read8(cfgAt) | udcFifoCfg_enable));
    if (ep->dir == usbDir_in)
        maskTx(ep->fifoNum);
    else
        maskRx(ep->fifoNum);
    uint32_t reg = epReg(ep);
    // Removes an old halt and replaces the packet size in one write, leaving the register's other
    // bits alone.
    wr(reg, (rd(reg) & ~(udcEp_stall | udcEp_maxPacketMask)) | mp);
    ep->stopped = false;
    // Requests may have been queued while the endpoint was stopped; they start moving through
    // these interrupts.
    if (ep->dir == usbDir_out && !list_empty(&ep->queue))
        unmaskRx(ep->fifoNum);
    if (ep->dir == usbDir_in && !list_empty(&ep->queue))
        unmaskTx(ep->fifoNum);
    return 0;
}

// Stops service by masking the interrupt. Queued requests stay where they are and are not
// completed; a later enable resumes them.
int hv3310EpDisable(config_ep *_ep) {
    if (!_ep)
        return ERR_INVAL;
    hv3310_udcEp *ep = epOf(_ep);
    ep->stopped = true;
    if (!isControl(ep)) {
        if (ep->dir == usbDir_in)
            maskTx(ep->fifoNum);
        else
            maskRx(ep->fifoNum);
    }
    return 0;
}

config_request *hv3310EpAllocRequest(config_ep *) {
    auto *req = static_cast<hv3310_udcReq *>(poolAlloc(sizeof(hv3310_udcReq)));
    if (!req)
        return nullptr;
    // A pool block may still hold the previous request's contents, so everything is cleared before
    // the lists are set up.
    std::memset(req, 0, sizeof *req);
    list_init(&req->entry);
    list_init(&req->configReq.list);
    return &req->configReq;
}

void hv3310EpFreeRequest(config_ep *, config_request *req) {
    if (req)
        poolFree(reqOf(req));
}

// Hands a request to the driver, which owns it until complete() is called; that can happen before
// this function returns. The critical section keeps the interrupt handler off the queue while the
// request is linked and started.
int hv3310EpQueue(config_ep *_ep, config_request *_req) {
    if (!_ep || !_req)
        return ERR_INVAL;
    hv3310_udcEp *ep = epOf(_ep);
    hv3310_udcReq *req = reqOf(_req);
    os_enterCriticalSection();
    _req->status = ERR_INPROGRESS;
    _req->actual = 0;
    if (isControl(ep)) {
        // Tells udcEp0Setup, which cleared this before calling the class, that a data stage has
        // been provided.
        ep0Queued = true;
        // The host must not get more than it asked for: a 32-byte answer to a request with wLength
        // 9 is cut to 9.
        if (udc.cfg && udc.ep0state == udcEp0_dataIn && _req->length > udc.cfg->control.wLength)
            _req->length = udc.cfg->control.wLength;
        // No data stage: the transfer is acknowledged and the request completed here. It goes on
        // the queue first because completeRequest unlinks it.
        if (_req->length == 0) {
            udc.ep0state = udcEp0_idle;
            list_addTail(&req->entry, &ep->queue);
            markDone();
            completeRequest(ep, req, 0);
            os_exitCriticalSection();
            return 0;
        }
    }
    bool wasEmpty = list_empty(&ep->queue);
    list_addTail(&req->entry, &ep->queue);
    // A receiving endpoint has its interrupt unmasked with every queued request. The others start
    // only when this request is alone in the queue and the endpoint runs; otherwise earlier
    // completions or hv3310EpEnable bring it forward.
    if ((!isControl(ep) && ep->dir == usbDir_out) || (wasEmpty && !ep->stopped))
        epStart(ep, req);
    os_exitCriticalSection();
    return 0;
}

int hv3310EpDequeue(config_ep *, config_request *) {
    return 0;
}

// Sets or clears the stall bit, which for endpoint 0 is in UDC_CX. The data toggle is left as it
// is; the host's own clear request goes through feature, which resets it too.
int hv3310EpSetHalt(config_ep *_ep, int value) {
    if (!_ep)
        return ERR_INVAL;
    hv3310_udcEp *ep = epOf(_ep);
    uint32_t reg = isControl(ep) ? UDC_CX : epReg(ep);
    uint32_t bit = isControl(ep) ? udcCx_stall : udcEp_stall;
    if (value)
        setBits(reg, bit);
    else
        clearBits(reg, bit);
    return 0;
}

int hv3310EpFifoStatus(config_ep *) {
    return 0;
}

// Waits for the endpoint's queue to empty; requests still queued when it
// has not moved for 500 ms end with ERR_TIMEDOUT (they were not sent).
void hv3310EpFifoFlush(config_ep *_ep) {
    if (!_ep)
        return;
    hv3310_udcEp *ep = epOf(_ep);
    uint32_t still_ms = 0;
    uint32_t before = 0;
    for (list_head *n = ep->queue.next; n && n != &ep->queue; n = n->next)
        ++before;
    while (!list_empty(&ep->queue)) {
        os_sleep_ms(flushStep_ms);
        uint32_t count = 0;
        for (list_head *n = ep->queue.next; n != &ep->queue; n = n->next)
            ++count;
        if (count != before) {
            before = count;
            still_ms = 0;
            continue;
        }
        still_ms += flushStep_ms;
        if (still_ms >= flushGiveUp_ms) {
            // The interrupt handler works on the same queue, so it is kept out while the requests
            // are ended, and switched back on only if it was on before.
            bool was = interrupt_disable(intSrc_USB_IRQ);
            nuke(ep, ERR_TIMEDOUT);
            if (was)
                interrupt_enable(intSrc_USB_IRQ);
        }
    }
}

const config_epOps hv3310_udcEpOps = {
    hv3310EpEnable,  hv3310EpDisable, hv3310EpAllocRequest, hv3310EpFreeRequest, hv3310EpQueue,
    hv3310EpDequeue, hv3310EpSetHalt, hv3310EpFifoStatus,   hv3310EpFifoFlush,
};

// ---- configuration operations -------------------------------------------------------------

int udcGetFrame(usb_config *) {
    // USB frame numbers have 11 bits and wrap from 2047 to 0.
    return int(rd(UDC_FRAME) & 0x7FF);
}
int udcStart(usb_config *) {
    return 0;
}
int udcStop(usb_config *) {
    return 0;
}

const usb_config_ops udcConfigOps = {udcGetFrame, nullptr, nullptr,  nullptr, nullptr,
                                     nullptr,     nullptr, udcStart, udcStop};

// ---- set-up -------------------------------------------------------------------------------------

void setupEp(hv3310_udcEp *ep, const char *name, uint8_t num, uint16_t limit) {
    ep->ep.name = name;
    ep->ep.ops = &hv3310_udcEpOps;
    ep->ep.maxpacket = limit;
    ep->ep.maxpacket_limit = limit;
    ep->dev = &udc;
    ep->epNum = num;
    ep->dir = num == 0 ? usbDir_out : (num & 1 ? usbDir_in : usbDir_out);
    ep->fifoNum = num == 0 ? 0 : uint8_t((num - 1) / 2);
    ep->fifo = num == 0 ? uint32_t(udcDma_controlFifo) : 1u << ep->fifoNum;
    ep->stopped = num != 0;
    ep->wedge = false;
    list_init(&ep->queue);
    list_init(&ep->ep.entry);
}

// Names, operations and packet sizes of every endpoint; the binding of an
// endpoint to a class (owner, descriptor, address, type) stays.
void udcSetupAllEps() {
    setupEp(&udc.setupEp, "ep0setup", 0, udc_ep0MaxPacket);
    setupEp(&udc.ep[0], epNames[0], 0, udc_ep0MaxPacket);
    for (uint8_t n = 1; n < udc_numEps; ++n)
        setupEp(&udc.ep[n], epNames[n], n, udc_epMaxPacket);
}

// Makes the endpoints free again for udc_autoConfigEp, which skips those with a descriptor or
// driver data.
void clearEpRecords() {
    for (hv3310_udcEp &ep : udc.ep) {
        ep.ep.driver_data = nullptr;
        ep.ep.desc = nullptr;
        ep.ep.address = 0;
        ep.type = 0;
    }
    udc.setupEp.ep.driver_data = nullptr;
}

void resetFifos() {
    for (uint32_t n = 0; n < udc_numFifos; ++n)
        wr(UDC_FIFO_COUNT + 4 * n, udcFifoCount_reset);
    setBits(UDC_CX, udcCx_clearFifo);
}

void ackAllEvents() {
    // Events are acknowledged by writing ones to their bits, so this drops whatever is pending.
    wr(UDC_OTG_ISR, 0xFFFFFFFF);
    wr(UDC_EP0_STATUS, 0xFFFFFFFF);
    wr(UDC_DEV_STATUS, 0xFFFFFFFF);
}

// Connects to the bus once VBUS is present and the delay has run out. With a delay of 200 ms and
// udc_open at 1000, a call at 1199 does nothing and one at 1200 releases the pull-up. No timer
// does this; it happens when udc_getState is called.
void releasePullupIfDue() {
    if (!udc.cfg || udc.cfg->state < udcState_powered || !(rd(UDC_PHY) & udcPhy_softDisconnect))
        return;
    if (!vbusPresent() || rtc_now_ms() - attachTime_ms < presenceDelay_ms)
        return;
    clearBits(UDC_PHY, udcPhy_softDisconnect);
    // The cable is known to be in, so its event is not needed until a suspend without VBUS unmasks
    // it again.
    setBits(UDC_DEV_MASK, udcDev_vbus);
}

// ---- control requests ---------------------------------------------------------------------------

void noAction(config_ep *, config_request *) {}

// Two status bytes from the setup buffer.
void answerStatus(uint16_t status) {
    udc.setupBuffer[0] = uint8_t(status);
    udc.setupBuffer[1] = uint8_t(status >> 8);
    config_request &r = udc.udcReq.configReq;
    r.buf = udc.setupBuffer;
    r.length = 2;
    r.zero = 0;
    r.complete = noAction;
    r.context = udc.cfg;
    hv3310EpQueue(&udc.setupEp.ep, &r);
}

// The endpoint a request's wIndex names, when it is one of this
// configuration's (its direction counts); none otherwise.
hv3310_udcEp *endpointOfIndex(uint16_t wIndex) {
    // Only the direction bit and the low four number bits may be set. 0x0081 finds endpoint 1 if
    // it is bound as IN; 0x0001 has the same number but fails the address comparison below.
    if (wIndex & 0xFF70)
        return nullptr;
    uint8_t num = wIndex & usbEndpoint_numberMask;
    if (num == 0 || num >= udc_numEps)
        return nullptr;
    hv3310_udcEp *ep = &udc.ep[num];
    if (!ep->ep.desc || ep->ep.desc->bEndpointAddress != uint8_t(wIndex))
        return nullptr;
    return ep;
}

enum SetupResult { setup_done, setup_stall, setup_class };

SetupResult getStatus(const usb_ctrlrequest &c) {
    usb_config *cfg = udc.cfg;
    // Before configuration a status can be asked only with index 0. The mask leaves out the
    // direction bit, so 0x80, endpoint 0 IN, passes as well.
    if (cfg->state <= udcState_default || (cfg->state == udcState_addressed && (c.wIndex & 0x7F)))
        return setup_stall;
    if (c.wValue != 0 || c.wLength != 2)
        return setup_stall;
    switch (c.bmRequestType & usbRecip_mask) {
    case usbRecip_device: {
        uint16_t s = 0;
        // USB's device status: bit 0 is self-powered, bit 1 remote wakeup enabled. Both together
        // give 3.
        if (cfg->config && (cfg->config->bmAttributes & usbConfigAtt_selfPowered))
            s |= 1;
        if (rd(UDC_DEV_CTRL) & udcCtrl_remoteWakeup)
            s |= 2;
        answerStatus(s);
        return setup_done;
    }
    case usbRecip_interface:
        if (!cfg->config || c.wIndex >= cfg->config->bNumInterfaces)
            return setup_stall;
        answerStatus(0);
        return setup_done;
    case usbRecip_endpoint: {
        // Matches 0x00 and 0x80, the two directions of endpoint 0.
        if ((c.wIndex & 0xFF7F) == 0) {
            answerStatus(0); // the control endpoint is never halted
            return setup_done;
        }
        hv3310_udcEp *ep = endpointOfIndex(c.wIndex);
        if (!ep)
            return setup_stall;
        answerStatus((rd(epReg(ep)) & udcEp_stall) ? 1 : 0);
        return setup_done;
    }
    default:
        return setup_stall;
    }
}

// Handles both setting and clearing for the two features known here, remote wakeup and endpoint
// halt. Other combinations stall instead of going on to the class.
SetupResult feature(const usb_ctrlrequest &c, bool set) {
    if (c.wLength != 0)
        return setup_stall;
    uint8_t recip = c.bmRequestType & usbRecip_mask;
    if (recip == usbRecip_device && c.wValue == usbFeature_remoteWakeup) {
        if (set)
            setBits(UDC_DEV_CTRL, udcCtrl_remoteWakeup);
        else
            clearBits(UDC_DEV_CTRL, udcCtrl_remoteWakeup);
        return setup_done;
    }
    if (recip != usbRecip_endpoint || c.wValue != usbFeature_endpointHalt)
        return setup_stall;
    if ((c.wIndex & 0xFF7F) == 0)
        return setup_done; // the control endpoint: nothing to halt or clear
    hv3310_udcEp *ep = endpointOfIndex(c.wIndex);
    if (!ep)
        return setup_stall;
    uint32_t reg = epReg(ep);
    if (set) {
        setBits(reg, udcEp_stall);
    } else {
        // Clearing a halt also restarts the data toggle, as USB requires; the reset bit is pulsed
        // and the stall removed in the second write.
        setBits(reg, udcEp_toggleReset);
        clearBits(reg, udcEp_toggleReset | udcEp_stall);
    }
    return setup_done;
}

// Besides the address, this fixes the bus speed and with it the packet sizes, which hv3310EpEnable
// depends on. Address 0 takes the device back to the default state.
SetupResult setAddress(const usb_ctrlrequest &c) {
    usb_config *cfg = udc.cfg;
    if (cfg->state == udcState_notBound || c.wValue > 127 || c.wIndex != 0 || c.wLength != 0)
        return setup_stall;
    wr(UDC_DEV_ADDR, c.wValue);
    if (c.wValue == 0) {
        cfg->state = udcState_default;
        return setup_done;
    }
    cfg->state = udcState_addressed;
    bool high = (rd(UDC_DEV_CTRL) & udcCtrl_highSpeed) != 0;
    cfg->speed = high ? usbSpeed_high : usbSpeed_full;
    udc.setupEp.ep.maxpacket = udc_ep0MaxPacket;
    udc.ep[0].ep.maxpacket = udc_ep0MaxPacket;
    for (int n = 1; n < udc_numEps; ++n) {
        hv3310_udcEp &ep = udc.ep[n];
        // Bulk endpoints get the large packet at high speed; other types, and bulk at full speed,
        // get the endpoint 0 size. The descriptor changed here is the class's own object bound by
        // udc_autoConfigEp, so the class sees the new size as well.
        bool bulk = ep.ep.desc && (ep.ep.desc->bmAttributes & usbXfer_mask) == usbXfer_bulk;
        ep.ep.maxpacket = uint16_t(bulk && high ? udc_epMaxPacket : udc_ep0MaxPacket);
        // A bulk endpoint's descriptor takes this speed's packet size.
        if (bulk)
            ep.ep.desc->wMaxPacketSize = ep.ep.maxpacket;
    }
    return setup_done;
}

// Runs after the class has accepted a non-zero configuration.
void configured() {
    usb_config *cfg = udc.cfg;
    cfg->state = udcState_configured;
    wr(UDC_SOF_TIMER, cfg->speed == usbSpeed_high ? sofTimerHigh : sofTimerFull);
    setBits(UDC_DEV_ADDR, udcAddr_configured);
    for (int n = 1; n < udc_numEps; ++n) {
        for (uint32_t base : {UDC_EP_IN, UDC_EP_OUT}) {
            // Both directions' registers are pulsed for each number, whatever direction the
            // endpoint uses, so that data toggles start afresh in the new configuration.
            setBits(base + 4u * uint32_t(n), udcEp_toggleReset);
            clearBits(base + 4u * uint32_t(n), udcEp_toggleReset);
        }
    }
}

// Decodes a setup packet and chooses one of three ends: finished, stalled, or left pending until
// the data stage completes. Status, feature and address requests are answered here; descriptors,
// configurations and non-standard requests go to the class driver, some after a check of the
// device state.
void udcEp0Setup() {
    usb_config *cfg = udc.cfg;
    if (rd(UDC_CX) & udcCx_stall) {
        utility_printStr("Stall");
        clearBits(UDC_CX, udcCx_stall);
    }
    // The eight bytes come as two little-endian words. For 80 06 00 01 00 00 40 00 they read
    // 0x01000680 and 0x00400000, which gives request 6, wValue 0x0100 and wLength 64.
    uint32_t w0 = rd(UDC_SETUP), w1 = rd(UDC_SETUP + 4);
    uint8_t raw[8];
    std::memcpy(raw, &w0, 4);
    std::memcpy(raw + 4, &w1, 4);
    usb_ctrlrequest c;
    std::memcpy(&c, raw, sizeof c);
    if (!cfg) {
        stallEp0();
        return;
    }
    // Kept because hv3310EpQueue cuts IN answers to this wLength; it must be stored before the
    // class is called.
    cfg->control = c;
    bool in = (c.bmRequestType & usbDir_in) != 0;
    // Must be set before the class runs, since a request it queues is started according to this
    // state.
    udc.ep0state = in ? udcEp0_dataIn : udcEp0_dataOut;
    setBits(UDC_EP0_MASK, udcEp0_in | udcEp0_out);
    ep0Queued = false;

    SetupResult result = setup_class;
    bool standard = (c.bmRequestType & usbType_mask) == usbType_standard;
    if (standard) {
        switch (c.bRequest) {
        case usbReq_getStatus:
            result = getStatus(c);
            break;
        case usbReq_clearFeature:
            result = feature(c, false);
            break;
        case usbReq_setFeature:
            result = feature(c, true);
            break;
        case usbReq_setAddress:
            result = setAddress(c);
            break;
        case usbReq_getDescriptor:
            if ((c.wValue >> 8) == usbDesc_config && cfg->state <= udcState_powered)
                result = setup_stall;
            break;
        case usbReq_getConfiguration:
        case usbReq_setConfiguration:
            if (cfg->state <= udcState_default)
                result = setup_stall;
            break;
        default:
            break;
        }
    }
    if (result == setup_class) {
        // Without a driver or a setup callback the request counts as unsupported and is stalled.
        int r = udc.driver && udc.driver->setup ? udc.driver->setup(cfg, &c) : ERR_NOTSUPP;
        if (r < 0) {
            result = setup_stall;
        } else if (standard && c.bRequest == usbReq_setConfiguration) {
            if (c.wValue != 0)
                configured();
            else
                clearBits(UDC_DEV_ADDR, udcAddr_configured);
            result = setup_done;
        } else if (c.wLength == 0) {
            result = setup_done;
        } else if (ep0Queued) {
            // The class runs the data stage with its own request. An OUT
            // stage must fit that request whole.
            hv3310_udcEp *ep = ep0WithWork();
            hv3310_udcReq *req = ep ? headOf(ep) : nullptr;
            // Nothing has been received yet at this point, so a request that is too small can be
            // refused cleanly: its owner gets ERR_ABORT and the host a stall. An IN request may
            // already have completed, which leaves req null and needs no check.
            if (!in && req && req->configReq.length < c.wLength) {
                completeRequest(ep, req, ERR_ABORT);
                result = setup_stall;
            } else {
                return; // data stage pending
            }
        } else {
            // The controller runs the data stage with its own request and
            // buffer: an IN stage sends what the class put there, an OUT
            // stage must fit the length the class set (at most 512 bytes).
            config_request &r = udc.udcReq.configReq;
            r.buf = udc.setupBuffer;
            uint32_t room =
                r.length < uint32_t(udc_setupBufferSize) ? r.length : uint32_t(udc_setupBufferSize);
            if (in) {
                // With 18 bytes provided and a wLength of 64, 18 are sent; with a wLength of 8,
                // hv3310EpQueue cuts it to 8.
                r.length = room;
                hv3310EpQueue(&udc.setupEp.ep, &r);
                return;
            }
            if (c.wLength > room) {
                result = setup_stall;
            } else {
                r.length = c.wLength;
                hv3310EpQueue(&udc.setupEp.ep, &r);
                return;
            }
        }
    }
    if (result == setup_stall) {
        udc.ep0state = udcEp0_idle;
        stallEp0();
    } else if (result == setup_done && udc.ep0state != udcEp0_idle && !ep0WithWork()) {
        udc.ep0state = udcEp0_idle;
        markDone();
    }
}

// ---- interrupt
// ------------------------------------------------------------------------------------

void busReset() {
    usb_config *cfg = udc.cfg;
    if (cfg)
        cfg->state = udcState_default;
    // Stopped first, so that the completions that follow leave the FIFO interrupts masked.
    for (int n = 1; n < udc_numEps; ++n)
        udc.ep[n].stopped = true;
    for (hv3310_udcEp &ep : udc.ep)
        nuke(&ep, ERR_CONNRESET);
    nuke(&udc.setupEp, ERR_CONNRESET);
    wr(UDC_DEV_ADDR, 0);
    wr(UDC_FIFO_MASK, 0xFFFFFFFF);
    for (uint32_t n = 0; n < udc_numFifos; ++n)
        hw_write8(UDC_BASE + UDC_FIFO_CFG + n, 0);
    resetFifos();
    udcSetupAllEps();
    udc.ep0state = udcEp0_idle;
    udc.setupEp.stopped = false;
    if (cfg)
        cfg->speed = usbSpeed_unknown;
}

void deviceEvents() {
    // Masked events are left out, although their status bits may be set. All branches work from
    // this one snapshot.
    uint32_t ev = rd(UDC_DEV_STATUS) & ~rd(UDC_DEV_MASK);
    usb_config *cfg = udc.cfg;
    if (ev & udcDev_vbus) {
        wr(UDC_DEV_STATUS, udcDev_vbus);
        setBits(UDC_DEV_MASK, udcDev_vbus);
        // If the delay still runs, the pull-up stays off here and a later udc_getState releases
        // it.
        if (rtc_now_ms() - attachTime_ms >= presenceDelay_ms)
            clearBits(UDC_PHY, udcPhy_softDisconnect);
    }
    if (ev & udcDev_busReset) {
        wr(UDC_DEV_STATUS, udcDev_busReset);
        busReset();
    }
    if (ev & udcDev_suspend) {
        wr(UDC_DEV_STATUS, udcDev_suspend);
        // Losing the cable also shows as a suspend, since the bus goes quiet; VBUS tells the two
        // apart.
        if (!vbusPresent()) {
            // The cable is out: off the bus until it comes back, and no
            // longer configured (what is queued waits for the next reset).
            setBits(UDC_PHY, udcPhy_softDisconnect);
            // Acknowledged before it is unmasked, so that an old VBUS event is not taken for the
            // cable coming back.
            wr(UDC_DEV_STATUS, udcDev_vbus);
            clearBits(UDC_DEV_MASK, udcDev_vbus);
            if (cfg && cfg->state > udcState_powered)
                cfg->state = udcState_powered;
        }
        // The speed is known only after setAddress, so the class hears of a suspend just for a
        // device the host has addressed.
        if (cfg && cfg->speed && udc.driver && udc.driver->suspend)
            udc.driver->suspend(cfg);
    }
    if (ev & udcDev_resume) {
        wr(UDC_DEV_STATUS, udcDev_resume);
        if (cfg && cfg->speed && udc.driver && udc.driver->resume)
            udc.driver->resume(cfg);
    }
    if (ev & udcDev_others)
        wr(UDC_DEV_STATUS, ev & udcDev_others);
}

// Abort and setup come first because they end the transfer before them; data events are served
// after that. The data events are not acknowledged by a write: their packet is moved, or they are
// masked when no request matches.
void ep0Events() {
    uint32_t ev = rd(UDC_EP0_STATUS) & ~rd(UDC_EP0_MASK);
    if (ev & udcEp0_abort) {
        wr(UDC_EP0_STATUS, udcEp0_abort);
        completeControlRequests(ERR_ABORT);
    }
    if (ev & udcEp0_setup) {
        wr(UDC_EP0_STATUS, udcEp0_setup);
        // A new setup packet means the host is done with the previous transfer, so what is left of
        // it completes with status 0 before the new one reuses the state.
        completeControlRequests(0);
        udcEp0Setup();
        return; // the rest of this transfer comes with later events
    }
    if (ev & udcEp0_in) {
        hv3310_udcEp *ep = ep0WithWork();
        if (ep && udc.ep0state == udcEp0_dataIn)
            performDMA0(ep, headOf(ep));
        else
            setBits(UDC_EP0_MASK, udcEp0_in);
    }
    if (ev & udcEp0_out) {
        hv3310_udcEp *ep = ep0WithWork();
        if (ep && udc.ep0state == udcEp0_dataOut) {
            performDMA0(ep, headOf(ep));
        } else {
            // Data nobody asked for.
            setBits(UDC_CX, udcCx_clearFifo | udcCx_stall);
            setBits(UDC_EP0_MASK, udcEp0_out);
        }
    }
    if (ev & udcEp0_end) {
        wr(UDC_EP0_STATUS, udcEp0_end);
        markDone();
    }
    if (ev & udcEp0_fail) {
        wr(UDC_EP0_STATUS, udcEp0_fail);
        utility_printStr("Ep0Fail");
        stallEp0();
    }
}

// Receive events come before transmit events, and each FIFO moves at most one packet per direction
// per call. Further packets bring their own interrupts.
void fifoEvents() {
    uint32_t ev = rd(UDC_FIFO_STATUS) & ~rd(UDC_FIFO_MASK);
    for (int f = 0; f < udc_numFifos; ++f) {
        if (!(ev & rxBits(f)))
            continue;
        hv3310_udcEp *ep = outEpOfFifo(f);
        if (hv3310_udcReq *req = headOf(ep)) {
            performDMA(ep, req);
        } else {
            char line[24];
            std::snprintf(line, sizeof line, "-%ld-", long(fifoCount(f)));
            utility_printStr(line);
            // No request to take the data: the FIFO is emptied and masked, or the interrupt would
            // come again at once.
            wr(UDC_FIFO_COUNT + 4u * uint32_t(f), udcFifoCount_reset);
            maskRx(f);
        }
    }
    for (int f = 0; f < udc_numFifos; ++f) {
        if (!(ev & txBit(f)))
            continue;
        // An empty FIFO keeps its event up, so it is masked first. performDMA unmasks it after
        // loading a packet, or completeRequest does if more requests wait.
        maskTx(f);
        hv3310_udcEp *ep = inEpOfFifo(f);
        if (hv3310_udcReq *req = headOf(ep))
            performDMA(ep, req);
    }
}

// The interrupt is level-triggered, so each cause has to be acknowledged or masked before
// returning. OTG events are only acknowledged.
void udcIRQHandler(InterruptChannel, void *) {
    if (uint32_t otg = rd(UDC_OTG_ISR))
        wr(UDC_OTG_ISR, otg);
    uint32_t groups = rd(UDC_GROUP_STATUS) & ~rd(UDC_GROUP_MASK);
    if (groups & udcGroup_device)
        deviceEvents();
    if (groups & udcGroup_ep0)
        ep0Events();
    if (groups & udcGroup_fifo)
        fifoEvents();
}

} // namespace

// ---- interface
// ------------------------------------------------------------------------------------

void udc_init() {
    if (init)
        return;
    if (scu_powerUsb(1) != 0)
        return;
    std::memset(&udc, 0, sizeof udc);
    udc.irq = intSrc_USB_IRQ;
    if (!bounce)
        bounce = static_cast<uint8_t *>(aligned_malloc(udc_epMaxPacket, cpu_cacheLine));
    udc.setupBuffer = static_cast<uint8_t *>(aligned_malloc(udc_setupBufferSize, cpu_cacheLine));
    if (!bounce || !udc.setupBuffer)
        return;
    std::memset(udc.setupBuffer, 0, udc_setupBufferSize);
    list_init(&udc.udcReq.entry);
    list_init(&udc.udcReq.configReq.list);
    udc.udcReq.configReq.buf = udc.setupBuffer;
    wr(UDC_DEV_ADDR, 0);
    wr(UDC_GROUP_MASK, 0xFFFFFFFF);
    wr(UDC_EP0_MASK, 0xFFFFFFFF);
    wr(UDC_FIFO_MASK, 0xFFFFFFFF);
    wr(UDC_DEV_MASK, 0xFFFFFFFF);
    resetFifos();
    // These two maps have to agree with the pairing (n - 1) / 2 that setupEp and udc_autoConfigEp
    // compute.
    wr(UDC_EP_MAP_1_4, 0x11110000);
    wr(UDC_EP_MAP_5_8, 0x33332222);
    udcSetupAllEps();
    clearEpRecords();
    interrupt_setTriggerMode(intSrc_USB_IRQ, 0);  // level
    interrupt_setTriggerLevel(intSrc_USB_IRQ, 0); // active high
    interrupt_setIsr(intSrc_USB_IRQ, udcIRQHandler, &udc);
    interrupt_disable(intSrc_USB_IRQ);
    ackAllEvents();
    setBits(UDC_PHY, udcPhy_softDisconnect);
    init = true;
}

bool udc_isInitialised() {
    return init;
}

// Binds a configuration and connects to the bus. The controller takes one at a time: a
// configuration already powered or beyond gets ERR_BUSY. Endpoint records are set up before bind
// because the class picks its endpoints there, and interrupts come on last.
int udc_open(usb_config *cfg) {
    if (!init)
        log_assertionFailure("invariants()", kFile, __LINE__, true);
    if (!cfg)
        return ERR_INVAL;
    if (cfg->state >= udcState_powered)
        return ERR_BUSY;
    if (cfg->need_vbus && !vbusPresent())
        return ERR_NOTCONNECTED;
    udcSetupAllEps();
    list_init(&cfg->ep_list);
    for (hv3310_udcEp &ep : udc.ep)
        list_addTail(&ep.ep.entry, &cfg->ep_list);
    cfg->ops = &udcConfigOps;
    udc.cfg = cfg;
    // Cleared before bind, so that a driver from an earlier configuration is not called for this
    // one.
    udc.driver = nullptr;
    udc.ep0state = udcEp0_idle;
    udc.setupEp.stopped = false;
    if (cfg->config_driver.bind)
        cfg->config_driver.bind(cfg, &udc);
    wr(UDC_GROUP_MASK, 0);
    // The data events of endpoint 0 stay masked until a data stage needs them; setup, abort, end
    // and fail are let through.
    wr(UDC_EP0_MASK, udcEp0_in | udcEp0_out);
    wr(UDC_FIFO_MASK, 0xFFFFFFFF);
    wr(UDC_DEV_MASK, 0);
    setBits(UDC_DEV_CTRL, udcCtrl_interrupts);
    cfg->state = udcState_opened;
    if (cfg->forceFS)
        setBits(UDC_DEV_CTRL, udcCtrl_forceFullSpeed);
    else
        clearBits(UDC_DEV_CTRL, udcCtrl_forceFullSpeed);
    attachTime_ms = rtc_now_ms();
    setBits(UDC_PHY, udcPhy_softDisconnect);
    if (vbusPresent()) {
        // With VBUS there already, its event would tell nothing new. A delay leaves the pull-up
        // off until udc_getState finds it over.
        setBits(UDC_DEV_MASK, udcDev_vbus);
        if (presenceDelay_ms == 0)
            clearBits(UDC_PHY, udcPhy_softDisconnect);
    } else {
        wr(UDC_DEV_STATUS, udcDev_vbus);
        clearBits(UDC_DEV_MASK, udcDev_vbus);
    }
    cfg->state = udcState_powered;
    interrupt_enable(intSrc_USB_IRQ);
    return 0;
}

// The class is told first, while its requests are still queued; then the interrupt goes off so the
// queues can be emptied undisturbed. The configuration stays recorded in the opened state, which
// lets udc_open accept it again.
void udc_close() {
    if (!init)
        return;
    usb_config *cfg = udc.cfg;
    if (cfg && udc.driver && udc.driver->reset)
        udc.driver->reset(cfg);
    interrupt_disable(intSrc_USB_IRQ);
    // Requests still queued end here, so that their owners get them back.
    for (hv3310_udcEp &ep : udc.ep)
        nuke(&ep, ERR_SHUTDOWN);
    nuke(&udc.setupEp, ERR_SHUTDOWN);
    clearEpRecords();
    udc.ep0state = udcEp0_idle;
    // Disconnecting and acknowledging are left out when the controller is not available.
    if (scu_usbControllerAvailable()) {
        setBits(UDC_PHY, udcPhy_softDisconnect);
        clearBits(UDC_DEV_CTRL, udcCtrl_interrupts);
        ackAllEvents();
    }
    if (cfg)
        cfg->state = udcState_opened;
}

void udc_reset() {
    udc_close();
    if (!init)
        return;
    resetFifos();
    wr(UDC_DEV_ADDR, 0);
}

// Binds the first free endpoint of the wanted direction and writes the chosen address and packet
// size into the caller's descriptor. The driver keeps that pointer, so the descriptor must live as
// long as the binding. If endpoint 1 is taken, an IN request gets endpoint 3: address 0x83, FIFO
// 1, map byte 0x13. Control endpoints and a lack of free ones give null.
config_ep *udc_autoConfigEp(usb_config *, usb_endpoint_descriptor *desc) {
    if (!init || !desc || (desc->bmAttributes & usbXfer_mask) == usbXfer_control)
        return nullptr;
    uint8_t dir = desc->bEndpointAddress & usbEndpoint_dirMask;
    for (uint8_t n = 1; n < udc_numEps; ++n) {
        hv3310_udcEp &ep = udc.ep[n];
        if (ep.dir != dir || ep.ep.driver_data || ep.ep.desc)
            continue;
        uint16_t mp = desc->wMaxPacketSize;
        // 0 asks for the largest size; a larger wish is cut to the endpoint's current limit.
        if (mp == 0)
            mp = ep.ep.maxpacket_limit;
        else if (mp > ep.ep.maxpacket)
            mp = ep.ep.maxpacket;
        desc->wMaxPacketSize = mp;
        desc->bEndpointAddress = uint8_t(dir | n);
        ep.ep.desc = desc;
        ep.ep.address = desc->bEndpointAddress;
        ep.type = desc->bmAttributes & usbXfer_mask;
        ep.fifoNum = uint8_t((n - 1) / 2);
        ep.fifo = 1u << ep.fifoNum;
        hw_write8(UDC_BASE + UDC_FIFO_MAP + ep.fifoNum, uint8_t(n | (dir ? 0x10u : 0u)));
        return &ep.ep;
    }
    return nullptr;
}

int udc_getState() {
    if (!init || !udc.cfg)
        return 0;
    // Asking for the state also moves a delayed connection forward, so a caller using a presence
    // delay has to keep polling.
    releasePullupIfDue();
    return udc.cfg->state;
}

bool udc_isConnected() {
    return init && udc.cfg && udc.cfg->state > udcState_addressed;
}

int udc_getParam(int type, uintptr_t *value) {
    if (type != udcParam_presenceDelay)
        return ERR_NOTSUPP;
    if (value)
        *value = presenceDelay_ms;
    return 0;
}

// Takes effect at the next check of the delay, which counts from the last udc_open and not from
// this call.
int udc_setParam(int type, uintptr_t value) {
    if (type != udcParam_presenceDelay)
        return ERR_NOTSUPP;
    presenceDelay_ms = uint32_t(value);
    return 0;
}

uint32_t udc_getRevision() {
    return rd(UDC_REVISION);
}
uint32_t udc_getFeature() {
    return rd(UDC_FEATURE);
}
void udc_sleep() {}
void udc_wake() {}

hv3310_udc *udc_controller() {
    return &udc;
}

// Clears the records in memory and leaves the controller's registers alone. Pool blocks and
// buffers are forgotten, not freed, so pointers obtained earlier must not be used with the driver
// afterwards.
void udc_testReset() {
    init = false;
    freeBlocks = nullptr;
    bounce = nullptr;
    presenceDelay_ms = 0;
    attachTime_ms = 0;
    ep0Queued = false;
    std::memset(&udc, 0, sizeof udc);
}
