/*
 * Moves bytes between the UART interrupt and callers through a receive and a transmit ring per
 * port. On receive, isrUartHandler fills the ring, then hands the bytes to the registered handler
 * or wakes a task that reads them. On transmit, it serves the queue of whole write requests first
 * and turns to the ring when no request is active. serial_earlyInit builds the port records,
 * serial_init adds the comm registration and the pools, and serial_open applies the stored line
 * settings and starts the port. Ring access shared with the interrupt is mostly guarded by the
 * port's critical section, the request queue and its pool by the OS one.
 */
#include "Norvane/serial/serial.h"

#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "common/os/osCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// Linked to itself from the start, so serial_find can walk it and return null even before
// serial_earlyInit has run.
list_head serialDrivers = {&serialDrivers, &serialDrivers};

namespace {

const char kFile[] = "library/Norvane/serial/serial";

#define SERIAL_ASSERT(cond, text)                                                                  \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

// A pooled block of a write request.
struct RequestBlock {
    list_head node; // in serialMem's available or inUse list
    // Size of this record, not of the payload, whose length is in request.req.length.
    uint32_t size;
    SerialReq request;
};

// A pooled buffer of a chunk handed to a receive handler.
struct RxChunk {
    uint8_t *data;
    uint32_t size; // capacity of data
    // Linked in serialBuffers while free; unlinked while a receive handler works on the data.
    list_head entry;
};

// Blocks move between the two lists and are kept for reuse; releaseRequest frees just the payload
// buffer of a block.
struct {
    list_head available;
    list_head inUse;
} serialMem;
list_head serialBuffers; // available RxChunks

SerialDriver serialDriverData[uart_numPorts];
bool init = false;
bool earlyInit = false;
bool forceOn = false;
// One bit per parameter index, so a new stop-bit count for port 0 (index 3) sets bit value 8.
// serial_ioctl reports whether any bit is set, and serial_open of either port clears them all.
uint32_t settingChanged = 0;
uint32_t moduleID = 0;

// Budget of the transmit wait: polls 10 ms apart.
constexpr uint32_t flushBudget = 131072;
// With 131072 polls this bounds the wait of serial_flushSendBuf at about 1311 seconds, close to 22
// minutes.
constexpr uint32_t flushPauseMs = 10;

// Works back from the inner request to the pooled block around it. The cast holds because req is
// the first member of SerialReq; the request must be one embedded in a RequestBlock, as those of
// serial_writeRequest are.
RequestBlock *blockOf(serial_config_req *req) {
    SerialReq *r = reinterpret_cast<SerialReq *>(req);
    return list_entry(&r->req, RequestBlock, request.req);
}

// The usual checks: ERR_NODEV for none, ERR_NOTSUPP for a kind other than
// a UART, ERR_INVAL for a driver that is not open.
int checkDriver(const SerialDriver *drv) {
    if (!drv)
        return ERR_NODEV;
    if (drv->devType != serialDevType_uart)
        return ERR_NOTSUPP;
    if (!drv->inUse)
        return ERR_INVAL;
    return 0;
}

// Counts inside the port's critical section so that the transmit interrupt cannot take bytes out
// halfway through the count.
uint32_t txCount(SerialDriver *drv) {
    uart_enterCriticalSection(drv->port);
    uint32_t n = rtCircBufCount(&drv->cTxBuf);
    uart_exitCriticalSection(drv->port);
    return n;
}

// A 10 ms pause of the transmit wait: on the tick once the OS layer runs,
// else counted.
void pause10ms() {
    if (os_isReady())
        os_delay_ms(flushPauseMs);
    else
        os_sleep_ms(flushPauseMs);
}

// Overwrites the buffer pointers without freeing the old ones, so a caller that replaces rings has
// to free them first and keep the interrupt out, as setMTU does.
void setupRings(SerialDriver *drv, uint8_t *rx, uint8_t *tx, int size) {
    drv->rxData = rx;
    drv->txData = tx;
    drv->mtuSize = size;
    rtCircBufInit(&drv->cRxBuf, rx, uint32_t(size));
    rtCircBufInit(&drv->cTxBuf, tx, uint32_t(size));
}

// Reached from task code when a request fails and from the transmit interrupt when one completes,
// hence the critical section around the pool lists.
void releaseRequest(RequestBlock *block) {
    os_enterCriticalSection();
    freeWrap(block->request.req.buf);
    // serial_writeRequest may take this block again and release it before a new payload is stored;
    // without the null the old payload would be freed a second time.
    block->request.req.buf = nullptr;
    list_moveTail(&block->node, &serialMem.available);
    os_exitCriticalSection();
}

void serialWriteComplete(serial_config_req *req) {
    releaseRequest(blockOf(req));
}

// Sends what the FIFO takes of a request; preSend before the first byte.
int sendRequest(SerialDriver *drv, SerialReq *r) {
    serial_config_req &req = r->req;
    if (req.preSend) {
        // Cleared before the call so that the callback runs once, although a long request passes
        // through here several times. It runs before buf and length are read below, so changes it
        // makes to them take effect.
        SerialPreSend pre = req.preSend;
        req.preSend = nullptr;
        pre(drv, &req);
    }
    // Resumes where the last call stopped: if the UART takes 16 bytes of a 100-byte request,
    // actual becomes 16 and the next call offers the remaining 84 from buf + 16.
    int n = serial_write(drv, req.buf + req.actual, int(req.length - req.actual));
    if (n > 0)
        req.actual += uint32_t(n);
    return n;
}

// Hands the receive ring to the receive handler in pooled chunks.
void deliverChunks(SerialDriver *drv) {
    // Repeats until the ring is empty: 1100 waiting bytes go out as chunks of 512, 512 and 76. The
    // handler runs at interrupt time and may use the data during its call only, because the buffer
    // then returns to the pool for the next chunk.
    for (;;) {
        uint32_t n = rtCircBufCount(&drv->cRxBuf);
        if (n == 0)
            return;
        uint32_t chunk = n < uint32_t(serial_handlerChunk) ? n : uint32_t(serial_handlerChunk);
        RxChunk *buffer = nullptr;
        for (list_head *p = serialBuffers.next; p != &serialBuffers; p = p->next) {
            RxChunk *c = list_entry(p, RxChunk, entry);
            // First fit. Buffers are allocated at the size of the chunk that needed them, so the
            // pool can hold a 76-byte buffer that is passed over for a 512-byte chunk.
            if (c->size >= chunk) {
                buffer = c;
                break;
            }
        }
        if (buffer) {
            list_del(&buffer->entry);
        } else {
            buffer = static_cast<RxChunk *>(mallocWrap(sizeof(RxChunk)));
            uint8_t *data = buffer ? static_cast<uint8_t *>(mallocWrap(chunk)) : nullptr;
            // One test covers both allocations, since data is also null when the record itself
            // could not be had.
            if (!data) {
                freeWrap(buffer);
                return; // the chunk waits in the ring for the next interrupt
            }
            buffer->data = data;
            buffer->size = chunk;
            list_init(&buffer->entry);
        }
        // The bytes leave the ring before the handler sees them and its return value is ignored,
        // so a chunk is not offered twice.
        rtCircBufGet(&drv->cRxBuf, buffer->data, chunk);
        drv->rxHandler(buffer->data, chunk);
        list_addTail(&buffer->entry, &serialBuffers);
    }
}

void receive(int port, SerialDriver *drv, bool timeout) {
    uint8_t bytes[serial_rxChunk];
    int n = uart_readBytes(port, bytes, serial_rxChunk, timeout);
    // A short put means the ring had no room for all of the bytes, and the rest are lost. The flag
    // stays up until a successful read, a close or an open resets it.
    if (n > 0 && rtCircBufPut(&drv->cRxBuf, bytes, uint32_t(n)) < uint32_t(n))
        drv->rxOverflow = 1;
    if (drv->rxHandler) {
        deliverChunks(drv);
    } else if (port == 1) {
        if (task_debug)
            rtSigSend_(task_debug, serial_sigConsoleRx);
    } else {
        event_post_priority(event_rxData, 0, 0, eventPriority_notPresent);
    }
    // Reported by the busy request of serial_ioctl. serial_readByte clears it on finding the ring
    // empty, serial_readBytes also when it takes the last byte.
    drv->busyRx = 1;
}

void transmit(int port, SerialDriver *drv) {
    // Requests come before the ring: while one is active, this function leaves the ring's bytes
    // where they are. A request whose last bytes have gone to the UART is completed on the
    // following transmit interrupt, not at once.
    if (SerialReq *r = drv->activeReq) {
        // Past this point length minus actual is computed unsigned and would wrap to a huge count.
        if (r->req.actual > r->req.length) {
            uart_Write0_SWI("U:EISR");
            return;
        }
        if (r->req.actual == r->req.length) {
            // Unlinked before the callback, because serialWriteComplete puts the block back into
            // the pool, where it may be reused; the request must not be touched after that.
            list_del(&r->entry);
            r->req.status = 0;
            if (r->req.complete)
                r->req.complete(&r->req);
            if (list_empty(&drv->reqQueue)) {
                drv->activeReq = nullptr;
                drv->busyTx = 0;
                return;
            }
            drv->activeReq = list_entry(drv->reqQueue.next, SerialReq, entry);
        }
        drv->busyTx = 1;
        sendRequest(drv, drv->activeReq);
        return;
    }
    if (rtCircBufIsEmpty(&drv->cTxBuf) || !uart_canSend(port)) {
        drv->busyTx = 0;
        if (uarts[port].flowctrl == uart_flowCode_manual)
            uart_flushTx(port); // lowers RTS once the line is idle
        return;
    }
    drv->busyTx = 1;
    uint8_t b;
    // The room check comes first: taking a byte from the ring and then finding the FIFO full would
    // lose it.
    while (uart_canSend(port) && rtCircBufGet(&drv->cTxBuf, &b, 1) == 1)
        uart_writeByte(port, b);
}

// The UART's handler (interrupt time).
void isrUartHandler(int port, void *data, int status) {
    SerialDriver *drv = static_cast<SerialDriver *>(data);
    if (!drv)
        return;
    if (status == uart_dataStatus_rxReady || status == uart_dataStatus_recepTimeout)
        receive(port, drv, status == uart_dataStatus_recepTimeout);
    else if (status == uart_dataStatus_txEmpty)
        transmit(port, drv);
}

SerialDriver *contextOf(CommDriver *driver) {
    SERIAL_ASSERT(driver, "driver");
    return static_cast<SerialDriver *>(driver->context);
}

int serialCommOpen(CommDriver *driver, RxHandler rx, void *pData) {
    SerialDriver *drv = contextOf(driver);
    // Zero says that the name led back to this driver. Whether the UART itself opened shows in
    // serialCommConnected.
    return serial_open(driver->name, rx, pData) == drv ? 0 : ERR_NODEV;
}
int serialCommClose(CommDriver *driver) {
    serial_close(contextOf(driver));
    return 0;
}
int serialCommFlush(CommDriver *driver) {
    return serial_flush(contextOf(driver));
}
int serialCommRead(CommDriver *driver, void *buf, size_t len) {
    return serial_readBytes(contextOf(driver), static_cast<uint8_t *>(buf), int(len), nullptr);
}
int serialCommWrite(CommDriver *driver, const void *buf, size_t len) {
    SerialDriver *drv = contextOf(driver);
    if (len == 0)
        return 0;
    return serial_writeBytes(drv, static_cast<const uint8_t *>(buf), int(len));
}
int serialCommConnected(CommDriver *driver) {
    return serial_connected(contextOf(driver));
}
int serialCommIoctl(CommDriver *driver, int request, void *pData) {
    return serial_ioctl(contextOf(driver), request, pData);
}
int serialCommSetup(CommDriver *driver, const char *, const char *) {
    contextOf(driver);
    return ERR_NOTSUPP;
}

// Maps 1 to 4, the remainder of a parameter index divided by 5, to a field. Remainder 0 is the
// baud rate, which callers handle themselves because it is not an int; any other value ends at
// flow control.
int *configField(SerialDevConfigs &c, int which) {
    switch (which) {
    case 1:
        return &c.databits;
    case 2:
        return &c.parity;
    case 3:
        return &c.stopbits;
    default:
        return &c.flowControl;
    }
}

} // namespace

// Filled by position, so the order must follow commOps. Three slots share one write function, and
// the null slots have no function here.
const commOps serialCommOps = {
    serialCommOpen,  serialCommClose, serialCommFlush, serialCommRead,
    serialCommWrite, serialCommWrite, serialCommWrite, serialCommConnected,
    nullptr,         serialCommIoctl, nullptr,         serialCommSetup,
};

// ---- initialisation and lookup ------------------------------------------------------

void serial_earlyInit() {
    // A second run would wipe the records of ports that may be open and replace their rings.
    if (earlyInit)
        return;
    const char *names[uart_numPorts] = {"Uart0", "Uart1"};
    for (int port = 0; port < uart_numPorts; ++port) {
        SerialDriver *drv = &serialDriverData[port];
        *drv = SerialDriver{};
        drv->name = names[port];
        drv->devType = serialDevType_uart;
        drv->port = port;
        SerialDevConfigs &c = drv->devConfigs;
        // The UART fills a UartParity while the settings keep an int, so the value goes through a
        // local.
        UartParity parity = uartParity_none;
        uart_getBaudrate(port, &c.baud);
        uart_getDatabits(port, &c.databits);
        uart_getParity(port, &parity);
        uart_getStopbits(port, &c.stopbits);
        c.parity = parity;
        if (uart_getFlowControl(port, &c.flowControl) != 0)
            c.flowControl = uart_fc_none;
        if (c.baud == 0) {
            // A port whose UART is set up later starts with the UART's
            // own defaults.
            c = SerialDevConfigs{115200, 8, uartParity_none, 1, uart_fc_none};
        }
        drv->commDriver = CommDriver{
            drv->name, commMode_uart, &serialCommOps, false, false, {nullptr, nullptr}, drv};
        list_init(&drv->reqQueue);
        uint8_t *rx = static_cast<uint8_t *>(mallocWrap(serial_defaultMtu));
        uint8_t *tx = static_cast<uint8_t *>(mallocWrap(serial_defaultMtu));
        SERIAL_ASSERT(rx && tx, "rxData && txData");
        setupRings(drv, rx, tx, serial_defaultMtu);
        if (!serial_find(drv->name))
            list_addTail(&drv->entry, &serialDrivers);
    }
    earlyInit = true;
}

void serial_init() {
    if (init)
        return;
    if (!earlyInit)
        serial_earlyInit();
    for (SerialDriver &drv : serialDriverData)
        comm_registerDriver(&drv.commDriver);
    // Until here these lists have null links, so write requests and chunk delivery to a receive
    // handler need serial_init first. Finding a port needs serial_earlyInit alone.
    list_init(&serialMem.available);
    list_init(&serialMem.inUse);
    list_init(&serialBuffers);
    init = true;
}

SerialDriver *serial_find(const char *name) {
    if (!name)
        return nullptr;
    for (list_head *p = serialDrivers.next; p != &serialDrivers; p = p->next) {
        SerialDriver *drv = list_entry(p, SerialDriver, entry);
        if (std::strcmp(drv->name, name) == 0)
            return drv;
    }
    return nullptr;
}

// Returns null for an unknown name only; if uart_open fails, the driver still comes back but its
// state is not set to connected. Line settings stored by serial_setParam reach the UART here.
SerialDriver *serial_open(const char *name, SerialRxHandler rxHandler, void *pData) {
    SerialDriver *drv = serial_find(name);
    if (!drv)
        return nullptr;
    output_setOutput(outputCommMuxCtrl, 0, 0, 0);
    // Set before uart_open, since interrupts may arrive from then on and receive looks at the
    // handler.
    drv->rxHandler = rxHandler;
    drv->rxContext = pData;
    drv->inUse = true;
    const SerialDevConfigs &c = drv->devConfigs;
    uart_setup(drv->port, c.baud, c.databits, UartParity(c.parity), c.stopbits, c.flowControl);
    settingChanged = 0;
    int opened = uart_open(drv->port, isrUartHandler, drv);
    // Starts with empty rings: bytes left from before, and any still held since uart_open, are
    // dropped while the interrupt is kept out.
    uart_enterCriticalSection(drv->port);
    drv->rxOverflow = 0;
    rtCircBufClear(&drv->cRxBuf);
    rtCircBufClear(&drv->cTxBuf);
    uart_exitCriticalSection(drv->port);
    if (opened == 0)
        drv->devState = serialDevState_connected;
    return drv;
}

void serial_close(SerialDriver *drv) {
    if (!drv || drv->devType != serialDevType_uart)
        return;
    uart_close(drv->port);
    rtCircBufClear(&drv->cRxBuf);
    rtCircBufClear(&drv->cTxBuf);
    drv->devState = serialDevState_default;
    drv->rxOverflow = 0;
    drv->rxHandler = nullptr;
    // From now on checkDriver refuses reads and writes with ERR_INVAL until the next open. The
    // ring memory is kept for that open.
    drv->inUse = false;
}

int serial_connected(SerialDriver *drv) {
    if (!drv)
        return ERR_NODEV;
    if (drv->devType != serialDevType_uart)
        return ERR_NOTSUPP;
    return drv->devState == serialDevState_connected ? 1 : 0;
}

// ---- reading -------------------------------------------------------------------------

int serial_readByte(SerialDriver *drv, uint8_t *out) {
    if (int e = checkDriver(drv))
        return e;
    uart_enterCriticalSection(drv->port);
    int result = 0;
    if (rtCircBufGet(&drv->cRxBuf, out, 1) == 1) {
        drv->rxOverflow = 0;
    } else {
        drv->busyRx = 0;
        result = ERR_NOMEM;
    }
    uart_exitCriticalSection(drv->port);
    return result;
}

// Returns the number of bytes read, or ERR_NODATA for none. With 10 bytes waiting, a read of 4
// returns 4 and sets remaining to 6; a read of 8 then returns 6, sets remaining to 0 and clears
// busyRx. A failed driver check leaves remaining untouched.
int serial_readBytes(SerialDriver *drv, uint8_t *out, int len, int *remaining) {
    if (int e = checkDriver(drv))
        return e;
    uart_enterCriticalSection(drv->port);
    uint32_t n = len > 0 ? rtCircBufGet(&drv->cRxBuf, out, uint32_t(len)) : 0;
    uint32_t left = rtCircBufCount(&drv->cRxBuf);
    if (n == 0) {
        drv->busyRx = 0;
    } else {
        drv->rxOverflow = 0;
        if (left == 0)
            drv->busyRx = 0;
    }
    uart_exitCriticalSection(drv->port);
    if (remaining)
        *remaining = int(left);
    return n == 0 ? ERR_NODATA : int(n);
}

// A snapshot taken without the critical section; the interrupt can add bytes right after it.
bool serial_rxDataAvailable(SerialDriver *drv) {
    SERIAL_ASSERT(drv, "drv");
    return !rtCircBufIsEmpty(&drv->cRxBuf);
}

bool serial_txDataAvailable(SerialDriver *drv) {
    SERIAL_ASSERT(drv, "drv");
    return !rtCircBufIsEmpty(&drv->cTxBuf);
}

// Swaps the handler alone and keeps rxContext. A null handler brings back the event or signal that
// receive gives when there is none.
void serial_hijackRxHandler(SerialDriver *drv, SerialRxHandler handler) {
    SERIAL_ASSERT(drv, "drv");
    drv->rxHandler = handler;
}

// ---- writing -------------------------------------------------------------------------

int serial_writeBytes(SerialDriver *drv, const uint8_t *buf, int cnt) {
    if (int e = checkDriver(drv))
        return e;
    if (cnt <= 0)
        return 0;
    if (!rtCircBufPutAll(&drv->cTxBuf, buf, uint32_t(cnt)))
        return ERR_NOMEM;
    // A one-byte kick-start: the transmit interrupt sends the rest.
    uart_enterCriticalSection(drv->port);
    // The byte sent is the oldest in the ring, perhaps from an earlier write, so the order is
    // kept.
    uint8_t b;
    if (uart_canSend(drv->port) && rtCircBufGet(&drv->cTxBuf, &b, 1) == 1) {
        drv->busyTx = 1;
        uart_writeByte(drv->port, b);
    }
    uart_exitCriticalSection(drv->port);
    return 0;
}

int serial_writeByte(SerialDriver *drv, uint8_t ch) {
    return serial_writeBytes(drv, &ch, 1);
}

// A null string counts as length 0, so on an open driver nothing is written and the result is 0.
int serial_writeString(SerialDriver *drv, const char *s) {
    return serial_writeBytes(drv, reinterpret_cast<const uint8_t *>(s),
                             s ? int(std::strlen(s)) : 0);
}

int serial_sendData(SerialDriver *drv, const uint8_t *data, int cnt) {
    return serial_writeBytes(drv, data, cnt);
}

// Bypasses the transmit ring and gives the bytes straight to the UART. The result may be less than
// cnt, which is why sendRequest keeps its own progress count.
int serial_write(SerialDriver *drv, const uint8_t *buf, int cnt) {
    if (int e = checkDriver(drv))
        return e;
    if (cnt <= 0)
        return 0;
    return uart_writeBytes(drv->port, buf, cnt);
}

int serial_writeRequest(SerialDriver *drv, const uint8_t *buffer, uint32_t cnt,
                        SerialPreSend preSend, int frameType) {
    SERIAL_ASSERT(drv, "drv");
    SERIAL_ASSERT(init, "init");
    // Everything that can refuse the request is checked before a block or
    // a data buffer is taken, so that nothing is left behind.
    if (int e = checkDriver(drv))
        return e;
    if (frameType != cobsType_noEncoding)
        return ERR_NOTSUPP;
    if (cnt == 0)
        return 0;
    os_enterCriticalSection();
    RequestBlock *block = nullptr;
    if (!list_empty(&serialMem.available)) {
        block = list_entry(serialMem.available.next, RequestBlock, node);
        list_del(&block->node);
    } else if ((block = static_cast<RequestBlock *>(callocWrap(1, sizeof(RequestBlock))))) {
        block->size = sizeof(RequestBlock);
        list_init(&block->node);
    }
    if (block)
        list_addTail(&block->node, &serialMem.inUse);
    os_exitCriticalSection();
    if (!block)
        return ERR_NOMEM;
    uint8_t *data = static_cast<uint8_t *>(mallocWrap(cnt));
    if (!data) {
        releaseRequest(block);
        utility_printStr("failed to allocate buffer for serial request");
        return ERR_NOMEM;
    }
    std::memcpy(data, buffer, cnt);
    SerialReq &r = block->request;
    // A reused block still carries the progress and status of its last request; actual has to
    // start at 0 again.
    r.req = serial_config_req{};
    r.req.buf = data;
    r.req.length = cnt;
    r.req.complete = serialWriteComplete;
    r.req.preSend = preSend;
    r.req.status = ERR_INPROGRESS;
    list_init(&r.req.list);
    list_init(&r.entry);

    int result = 0;
    os_enterCriticalSection();
    // Only a request that finds the queue empty is started here. Later ones wait until transmit
    // has completed those ahead of them, so a result of 0 means accepted, not sent.
    bool wasEmpty = list_empty(&drv->reqQueue);
    list_addTail(&r.entry, &drv->reqQueue);
    if (wasEmpty) {
        drv->activeReq = &r;
        drv->busyTx = 1;
        int sent = sendRequest(drv, &r);
        // The queue was empty before, so this request is the sole entry and clearing activeReq
        // leaves no other one stranded. Its completion callback is not called; the block is
        // released below, after the critical section, as releaseRequest enters its own.
        if (sent < 0) {
            list_del(&r.entry);
            drv->activeReq = nullptr;
            drv->busyTx = 0;
            result = sent;
        }
    }
    os_exitCriticalSection();
    if (result < 0) {
        utility_printDecimal(result, "serial write failed, err: ");
        releaseRequest(block);
    }
    return result;
}

// ---- flushing ------------------------------------------------------------------------

int serial_flushReceiveBuf(SerialDriver *drv) {
    if (int e = checkDriver(drv))
        return e;
    uart_enterCriticalSection(drv->port);
    uint8_t b;
    while (uart_rxDataAvailable(drv->port)) {
        uart_readByte(drv->port, &b, false);
        if (rtCircBufPut(&drv->cRxBuf, &b, 1) != 1)
            drv->rxOverflow = 1;
    }
    uart_exitCriticalSection(drv->port);
    return 0;
}

int serial_flushSendBuf(SerialDriver *drv) {
    SERIAL_ASSERT(drv, "drv");
    if (drv->devType != serialDevType_uart)
        return ERR_NOTSUPP;
    if (hw_getCpsr() & HW_PSR_I) {
        // Nothing can drain while interrupts are masked.
        log_writeMessage("Serial IRQ Disabled");
        return list_empty(&drv->reqQueue) && txCount(drv) == 0 ? 0 : ERR_TIMEDOUT;
    }
    uint32_t budget = flushBudget;
    // Requests are waited for first, because transmit does not empty the ring while one is active.
    // Both loops draw on the same budget.
    while (!list_empty(&drv->reqQueue) && budget > 0) {
        pause10ms();
        --budget;
    }
    // Each pause must shrink the count: 300 bytes falling to 180 go on waiting, but 180 still at
    // 180 after the next pause ends the loop with budget left, and the bytes are kept.
    uint32_t before = txCount(drv);
    while (before > 0 && budget > 0) {
        pause10ms();
        --budget;
        uint32_t now = txCount(drv);
        if (now >= before)
            break; // no progress over 10 ms: the bytes stay
        before = now;
    }
    // Only a used-up budget throws the ring's bytes away. Queued requests are not removed; if they
    // alone remain, the last line reports the timeout.
    if (budget == 0 && txCount(drv) > 0) {
        uart_enterCriticalSection(drv->port);
        rtCircBufClear(&drv->cTxBuf);
        uart_exitCriticalSection(drv->port);
        uart_flushTx(drv->port);
        return ERR_TIMEDOUT;
    }
    uart_flushTx(drv->port);
    return txCount(drv) == 0 && list_empty(&drv->reqQueue) ? 0 : ERR_TIMEDOUT;
}

// The single | runs both halves even if one fails. Two different errors can merge into a value
// that is neither, so compare the result with 0 only.
int serial_flush(SerialDriver *drv) {
    return serial_flushReceiveBuf(drv) | serial_flushSendBuf(drv);
}

// ---- control -------------------------------------------------------------------------

int serial_ioctl(SerialDriver *drv, int request, void *pData) {
    SERIAL_ASSERT(drv, "drv");
    if (!drv->inUse)
        return ERR_INVAL;
    switch (request) {
    case commIoctl_mtu:
        *static_cast<int32_t *>(pData) = drv->mtuSize;
        return 0;
    case commIoctl_settingsChanged:
        *static_cast<bool *>(pData) = settingChanged != 0;
        return 0;
    // The time of ten bits, rounded down: 115200 baud gives 86 and 9600 gives 1041. The rate the
    // UART runs at is preferred, because a newly stored setting waits for the next open.
    case commIoctl_byteTime_us: {
        uint32_t baud =
            uarts[drv->port].baudrate ? uarts[drv->port].baudrate : drv->devConfigs.baud;
        *static_cast<int32_t *>(pData) = baud ? int32_t(10000000u / baud) : 0;
        return 0;
    }
    case commIoctl_busy:
        uart_enterCriticalSection(drv->port);
        *static_cast<bool *>(pData) = drv->busyRx || drv->busyTx;
        uart_exitCriticalSection(drv->port);
        return 0;
    case commIoctl_setMtu:
        return setMTU(drv, *static_cast<int *>(pData));
    case commIoctl_cts:
        *static_cast<bool *>(pData) = uart_getCts(drv->port);
        return 0;
    case commIoctl_crlf:
        serial_writeBytes(drv, reinterpret_cast<const uint8_t *>("\r\n"), 2);
        return 0;
    // Unknown requests count as success and leave pData untouched.
    default:
        return 0;
    }
}

int setMTU(SerialDriver *drv, int size) {
    if (int e = checkDriver(drv))
        return e;
    if (size < 1)
        return ERR_INVAL;
    // Nothing is carried over to the new rings, so pending output gets its chance to leave first.
    // This can wait as long as serial_flushSendBuf does, and its result is not checked.
    serial_flushReceiveBuf(drv);
    serial_flushSendBuf(drv);
    // The new rings first: when they cannot be had, the old ones stay.
    uint8_t *rx = static_cast<uint8_t *>(mallocWrap(size_t(size)));
    uint8_t *tx = rx ? static_cast<uint8_t *>(mallocWrap(size_t(size))) : nullptr;
    if (!tx) {
        freeWrap(rx);
        return ERR_NOMEM;
    }
    // Freeing and replacing happen in one critical section, so the interrupt cannot meet a ring
    // whose memory is gone.
    uart_enterCriticalSection(drv->port);
    freeWrap(drv->rxData);
    freeWrap(drv->txData);
    setupRings(drv, rx, tx, size);
    uart_exitCriticalSection(drv->port);
    return 0;
}

int serial_setup(const char *, const char *) {
    return ERR_NOTSUPP;
}

// ---- parameters ----------------------------------------------------------------------

int serial_getParam(int index, intptr_t *out) {
    // Five settings per port: index / 5 picks the port and index % 5 the field, so index 7 is
    // field 2, the parity, of port 1.
    if (index >= serialParam_S0baudrate && index <= serialParam_S1flowControl) {
        SerialDevConfigs &c = serialDriverData[index / 5].devConfigs;
        *out = index % 5 == 0 ? intptr_t(c.baud) : intptr_t(*configField(c, index % 5));
        return 0;
    }
    if (index == serialParam_S0Polarity)
        return 0;
    if (index == serialParam_S0forceOn) {
        *out = forceOn ? 1 : 0;
        return 0;
    }
    *out = 0;
    return ERR_NOTSUPP;
}

int serial_setParam(int index, intptr_t value) {
    if (index < serialParam_S0baudrate || index > serialParam_S0forceOn)
        return ERR_NOTSUPP;
    if (index <= serialParam_S1flowControl) {
        SerialDevConfigs &c = serialDriverData[index / 5].devConfigs;
        int which = index % 5;
        if (which == 0) {
            // A rate whose divisor cannot be programmed is refused.
            if (value <= 0 || uint64_t(value) > 0xFFFFFFFFull ||
                !uart_baudrateValid(uint32_t(value)))
                return ERR_INVAL;
            c.baud = uint32_t(value);
        } else {
            // Only what the UART runs with is taken: data bits 5 to 8, the
            // UART's parity letters, 1 or 2 stop bits and the flow-control
            // codes; software flow control is not done by the UART.
            if (which == 1 && (value < 5 || value > 8))
                return ERR_INVAL;
            // The range is tested before the cast so that an outsized value cannot be narrowed
            // into a valid letter.
            if (which == 2 && (value < 0 || value > 0xFF || !uart_parityValid(UartParity(value))))
                return ERR_INVAL;
            if (which == 3 && value != 1 && value != 2)
                return ERR_INVAL;
            if (which == 4 && (value < uart_fc_none || value > uart_fc_sw))
                return ERR_INVAL;
            if (which == 4 && value == uart_fc_sw)
                return ERR_NOTSUPP;
            *configField(c, which) = int(value);
        }
    } else if (index == serialParam_S0forceOn) {
        forceOn = value != 0;
        // Force-on is applied at once, unlike the line settings above, which wait for serial_open.
        output_setOutput(outputUartForceOn, forceOn ? 1 : 0, 2730, 35);
    }
    // Refused values have returned by now, so they neither mark a change nor post an event.
    settingChanged |= 1u << index;
    return event_post_priority(event_commSettingChange, 0, 0, eventPriority_notPresent);
}

uint32_t serial_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

void serial_testReset() {
    init = false;
    earlyInit = false;
    forceOn = false;
    settingChanged = 0;
    // The list is emptied before the records are wiped; otherwise it would still lead into entries
    // with cleared links. serial_earlyInit must run again before a port can be found.
    list_init(&serialDrivers);
    for (SerialDriver &drv : serialDriverData)
        drv = SerialDriver{};
    list_init(&serialMem.available);
    list_init(&serialMem.inUse);
    list_init(&serialBuffers);
}
