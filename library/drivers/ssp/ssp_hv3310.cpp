/*
 * Moves bytes over an SPI controller by polling its FIFOs on the caller's thread. Settings first
 * go into one static driver record through ssp_setup and reach the control registers when ssp_open
 * or ssp_resume runs. After that a caller takes a request, links actions into it and hands it to
 * ssp_queueRequest, which calls each action's handler in list order. ssp_init has to come before
 * requests are allocated or queued, because it gives the record its list heads. The lists and the
 * record are used without a lock, so calls must not overlap.
 */
#include "drivers/ssp/ssp_hv3310.h"

#include "common/os/osCommon.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

enum : uint32_t {
    C0_PHASE = 1u << 0,
    C0_POLARITY = 1u << 1,
    C0_MASTER = 1u << 3,
    C0_LSB_FIRST = 1u << 6,
    C0_FLASH = 1u << 11,
    C0_FORMAT_SPI = 1u << 12,
    C0_FS_POLARITY = 1u << 15,
    C2_ENABLE = 1u << 0,
    C2_RXCLEAR = 1u << 2,
    C2_TXCLEAR = 1u << 3,
    C2_RECEIVE = 1u << 7,
    C2_TRANSMIT = 1u << 8,
    C2_FRAMEEND = 1u << 9,
    ST_BUSY = 1u << 2,
};

constexpr uint32_t cyclesPerMs = 66000;
// 100 ms at 66000 cycles each is 6,600,000 cycles. The type is 64 bits wide to match Wait::idle,
// with which it is compared.
constexpr uint64_t waitLimitCycles = uint64_t(ssp_waitLimit_ms) * cyclesPerMs;

SSPDriver driver;
bool initialised = false;
// Grows on a fresh allocation and does not shrink when a request is freed, since freed requests
// are kept on availableReq and not given back to the heap.
uint32_t requestBytes = 0;    // allocated so far
bool requestLimitHit = false; // remembered: no more allocations

uint32_t rd(uint32_t offset) {
    return hw_read32(SSP_BASE + offset);
}
void wr(uint32_t offset, uint32_t value) {
    hw_write32(SSP_BASE + offset, value);
}
// Words waiting in the receive FIFO, from bits 4 to 9 of the status: 0x50 gives 5.
uint32_t rxCount(uint32_t status) {
    return (status >> 4) & 0x3F;
}
// Words still in the transmit FIFO, from bits 12 to 17 of the status: 0x3000 gives 3.
uint32_t txCount(uint32_t status) {
    return (status >> 12) & 0x3F;
}

// Bus cycles one word takes on the line at the configured clock.
uint32_t wordCycles() {
    // A length of 0 counts as 8 bits, the same default ssp_resume programs. With divider 10 and 8
    // bits a word takes 2 * 11 * 8 = 176 cycles.
    uint32_t bits = driver.cfg.dataLength ? driver.cfg.dataLength : 8;
    return 2u * (uint32_t(driver.cfg.clockDivider) + 1u) * bits;
}

// A wait on the controller: each pause lets `words` words' time pass;
// false once 100 ms have gone by without progress.
struct Wait {
    uint64_t idle = 0;
    bool pause(uint32_t words) {
        if (idle >= waitLimitCycles)
            return false;
        // Zero words is raised to one, so that every pause adds to idle and a stuck wait comes to
        // an end.
        uint32_t cycles = wordCycles() * (words ? words : 1);
        hw_burn(cycles);
        idle += cycles;
        return true;
    }
    void progress() { idle = 0; }
};

void clearFifos() {
    wr(SSP_CONTROL2, rd(SSP_CONTROL2) | C2_RXCLEAR | C2_TXCLEAR);
}

// Drops the frame-end bit that endFrame left set, in the same write that turns the controller and
// its transmitter on.
void startTransmitFrame() {
    wr(SSP_CONTROL2, (rd(SSP_CONTROL2) | C2_ENABLE | C2_TRANSMIT) & ~C2_FRAMEEND);
}

// Also runs after a time-out, so that a failed transfer does not leave its frame open for the next
// one.
void endFrame() {
    wr(SSP_CONTROL2, (rd(SSP_CONTROL2) & ~(C2_ENABLE | C2_TRANSMIT | C2_RECEIVE)) | C2_FRAMEEND);
}

// Puts words into the transmit FIFO as room appears, never more than the
// room the count shows.
bool putWords(const uint8_t *data, uint32_t size, bool ninth) {
    Wait wait;
    uint32_t done = 0;
    // A size of 0 succeeds at once without touching data; performReadAction relies on this when
    // the whole command fitted in its first call.
    while (done < size) {
        uint32_t count = txCount(rd(SSP_STATUS));
        // The six-bit count can read as high as 63, and subtracting that from 32 would wrap round
        // to a huge room.
        uint32_t room = count < ssp_fifoEntries ? ssp_fifoEntries - count : 0;
        if (room == 0) {
            if (!wait.pause(ssp_fifoEntries / 2))
                return false;
            continue;
        }
        wait.progress();
        for (; room > 0 && done < size; --room, ++done)
            wr(SSP_DATA, uint32_t(data[done]) | (ninth ? 0x100u : 0u));
    }
    return true;
}

// Waits until the transmit FIFO is empty and then until the controller is
// not busy (or received words appear).
bool drain() {
    Wait wait;
    for (;;) {
        uint32_t count = txCount(rd(SSP_STATUS));
        if (count == 0)
            break;
        if (!wait.pause(count))
            return false;
    }
    // Gives the wait for the controller to finish its own 100 ms, not what emptying the FIFO has
    // left over.
    wait.progress();
    for (;;) {
        uint32_t status = rd(SSP_STATUS);
        if (!(status & ST_BUSY) || rxCount(status) > 0)
            return true;
        if (!wait.pause(1))
            return false;
    }
}

// Takes `size` bytes from the receive FIFO as they arrive.
bool takeWords(uint8_t *data, uint32_t size) {
    Wait wait;
    uint32_t done = 0;
    while (done < size) {
        uint32_t count = rxCount(rd(SSP_STATUS));
        if (count == 0) {
            uint32_t left = size - done;
            // Sleeps for the words still missing but for 16 at most, so that the FIFO is looked at
            // again before 32 words could pile up. With 3 bytes left it waits 3 words' time, with
            // 200 left 16.
            if (!wait.pause(left < ssp_fifoEntries / 2 ? left : ssp_fifoEntries / 2))
                return false;
            continue;
        }
        wait.progress();
        // Stops at size even when the FIFO holds more, which keeps the caller's buffer from being
        // overrun.
        for (; count > 0 && done < size; --count, ++done)
            data[done] = uint8_t(rd(SSP_DATA));
    }
    return true;
}

// A whole transmit frame of `data`.
int writeFrame(const uint8_t *data, uint32_t size, bool ninth) {
    startTransmitFrame();
    bool ok = putWords(data, size, ninth) && drain();
    endFrame();
    return ok ? 0 : ERR_TIMEDOUT;
}

// Opens no frame and leaves the sending to a later action. A read action would clear the FIFOs
// first and so drop these words.
int performTxQueueDataAction(SPI_Action *a) {
    return putWords(a->wrData, a->wrSize, false) ? 0 : ERR_TIMEDOUT;
}

int performWriteAction(SPI_Action *a) {
    return writeFrame(a->wrData, a->wrSize, false);
}

// Sends the command in wrData, then turns the line round and collects rdSize bytes in the same
// frame. The FIFOs are cleared first because a stale received word would be taken for the start of
// the answer.
int performReadAction(SPI_Action *a) {
    clearFifos();
    // What the FIFO takes goes in before the frame starts, the rest as it
    // drains.
    uint32_t first = a->wrSize < ssp_fifoEntries ? a->wrSize : ssp_fifoEntries;
    // A command of 40 bytes puts 32 in here and 8 after the frame has started; one of 4 bytes goes
    // in whole and leaves 0 for the second call.
    bool ok = putWords(a->wrData, first, false);
    startTransmitFrame();
    ok = ok && putWords(a->wrData + first, a->wrSize - first, false) && drain();
    if (ok) {
        // Comes after drain, so the command has left before the direction changes. The enable bit
        // is not touched, which keeps the frame open between command and answer.
        wr(SSP_CONTROL2, (rd(SSP_CONTROL2) | C2_RECEIVE) & ~C2_TRANSMIT);
        ok = takeWords(a->rdData, a->rdSize);
    }
    endFrame();
    return ok ? 0 : ERR_TIMEDOUT;
}

// Repeats the read until the first byte read, masked, matches. Between
// two reads it lets a 64th of the time limit pass (at most 1 ms), so that
// a long erase costs few polls. The time since the start is the
// millisecond clock's, or the time the pauses took when that is more (the
// clock stands still while interrupts are masked).
int performMatchValAction(SPI_Action *a) {
    uint32_t start = rtc_now_ms();
    uint64_t paused = 0;
    // A time limit of 20 ms gives a pause of 20625 cycles; 1000 ms would give 1,031,250 and is cut
    // to 66000. A negative limit counts as 0.
    uint64_t pause = uint64_t(a->timeout_ms > 0 ? a->timeout_ms : 0) * cyclesPerMs / 64;
    if (pause < wordCycles())
        pause = wordCycles();
    if (pause > cyclesPerMs)
        pause = cyclesPerMs;
    for (;;) {
        int r = performReadAction(a);
        if (r)
            return r;
        // matchVal is compared as it stands, so a bit set in it outside matchValMask can never
        // match. With rdSize 0 the action can end only by failing.
        if (a->rdSize > 0 && (a->rdData[0] & a->matchValMask) == a->matchVal)
            return 0;
        wdt_log("performMatchValAction", __LINE__, 0);
        wdt_pet();
        hw_burn(uint32_t(pause));
        paused += pause;
        uint64_t limit = uint64_t(a->timeout_ms > 0 ? a->timeout_ms : 0);
        // The 32-bit subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // The test follows the read, so even a limit of 0 reads once.
        if (uint32_t(rtc_now_ms() - start) > limit || paused > limit * cyclesPerMs)
            return ERR_TIMEDOUT;
    }
}

// Builds control 0 from scratch, so an option that is off in the configuration is cleared in the
// register. It is reached through driver.ops.setup, which ssp_setup fills in.
void spiSetup() {
    const SSP_Config &c = driver.cfg;
    uint32_t v = C0_FORMAT_SPI;
    if (c.operationMode == ssp_opMode_master || c.operationMode == ssp_opMode_masterMono ||
        c.operationMode == ssp_opMode_masterStereo)
        v |= C0_MASTER;
    if (c.spi.clkPhase)
        v |= C0_PHASE;
    if (c.spi.clkPolarity)
        v |= C0_POLARITY;
    if (c.spi.bitSequence)
        v |= C0_LSB_FIRST;
    if (c.spi.flash)
        v |= C0_FLASH;
    if (c.spi.spiFsPolarity)
        v |= C0_FS_POLARITY;
    wr(SSP_CONTROL0, v);
}

void spiIRQHandler(InterruptChannel, void *) {
    utility_printStr("IRQ HANDLER..");
}

} // namespace

void ssp_init() {
    // A second call must leave the lists alone, or the requests linked in them would be lost.
    if (initialised)
        return;
    scu_pinMuxSelectSPI();
    list_init(&driver.queue);
    list_init(&driver.activeReq);
    list_init(&driver.availableReq);
    initialised = true;
}

int ssp_setup(SSP_FrameFormat frameFormat, SSP_OpMode opMode, uint16_t clockDiv, uint8_t dataLength,
              bool enableTxInt, uint16_t txFifoThreshold, bool enSpiFlash) {
    if (frameFormat != ssp_frameFormat_SPI)
        return ERR_NOTSUPP;
    SSP_Config &c = driver.cfg;
    c.frameFormat = frameFormat;
    c.operationMode = opMode;
    c.clockDivider = clockDiv;
    c.dataLength = dataLength;
    c.tfthiEn = enableTxInt;
    c.txFifoThreshold = txFifoThreshold;
    c.spi.flash = enSpiFlash;
    driver.ops.setup = spiSetup;
    return 0;
}

void ssp_resume() {
    if (driver.ops.setup)
        driver.ops.setup();
    uint32_t bits = driver.cfg.dataLength ? driver.cfg.dataLength : 8;
    // The divider takes the low 16 bits and the word length less one starts at bit 16: divider 2
    // with 8 bits gives 0x00070002.
    wr(SSP_CONTROL1, uint32_t(driver.cfg.clockDivider) | ((bits - 1) & 0x1F) << 16);
}

int ssp_open(SSPHandler handler, void *data) {
    if (driver.active)
        return ERR_BUSY;
    ssp_resume();
    driver.handler = handler;
    driver.data = data;
    interrupt_clearPending(intSrc_SPI_IRQ);
    if (interrupt_setIsr(intSrc_SPI_IRQ, spiIRQHandler, nullptr) != 0)
        return ERR_NOISR;
    // Set last, so that a handler that could not be installed leaves the driver closed and
    // ssp_open can be tried again.
    driver.active = true;
    return 0;
}

void ssp_close() {
    driver.active = false;
}

SPI_Request *ssp_allocRequest() {
    SPI_Request *req = nullptr;
    if (!list_empty(&driver.availableReq)) {
        list_head *n = driver.availableReq.next;
        list_del(n);
        req = list_entry(n, SPI_Request, node);
    } else {
        // Once the limit has refused a request, only freed ones are handed out until
        // ssp_testReset.
        if (requestLimitHit || requestBytes + sizeof(SPI_Request) > ssp_requestBytesMax) {
            requestLimitHit = true;
            return nullptr;
        }
        req = static_cast<SPI_Request *>(mallocWrap(sizeof(SPI_Request)));
        if (!req)
            return nullptr;
        requestBytes += sizeof(SPI_Request);
        // Gives the new node valid links, because the queue and free calls move it from list to
        // list and do not simply add it.
        list_init(&req->node);
    }
    list_init(&req->actions);
    req->complete = nullptr;
    req->inUse = true;
    return req;
}

int ssp_freeRequest(SPI_Request *request) {
    if (!request)
        return ERR_INVAL;
    request->inUse = false;
    request->complete = nullptr;
    list_moveTail(&request->node, &driver.availableReq);
    return 0;
}

int ssp_queueRequest(SPI_Request *request) {
    if (!request)
        return ERR_NODATA;
    if (!driver.active)
        return 0;
    // The queue holds a request only while its actions run, so this catches a call made from
    // inside an action handler.
    if (!list_empty(&driver.queue)) {
        list_moveTail(&request->node, &driver.activeReq);
        return ERR_BUSY;
    }
    list_moveTail(&request->node, &driver.queue);
    clearFifos();
    int result = 0;
    // Later actions still run after one has failed. The link is followed after the handler
    // returns, so a handler must leave its own entry in the list.
    for (list_head *n = request->actions.next; n != &request->actions; n = n->next) {
        SPI_Action *a = list_entry(n, SPI_Action, entry);
        int r = a->actionHandler ? a->actionHandler(a) : ERR_INVAL;
        // The first failure stands (an OR of two error codes would make a
        // third); successes are or-ed.
        if (result >= 0)
            result = r < 0 ? r : (result | r);
    }
    // Unlinked before the completion is called, so that complete can queue another request without
    // getting ERR_BUSY. The request is not read again after complete returns.
    list_del(&request->node);
    if (request->complete)
        request->complete(request);
    return result;
}

// Changes no control bits, so the receiver must already be on for new words to arrive.
int ssp_read(uint8_t *buffer, uint32_t length) {
    return takeWords(buffer, length) ? 0 : ERR_TIMEDOUT;
}

int ssp_write(const uint8_t *data, uint32_t size) {
    return writeFrame(data, size, false);
}

int ssp_write_9bit(bool msbit, const uint8_t *data, uint32_t size) {
    uint32_t c1 = rd(SSP_CONTROL1);
    // The length field holds bits less one, hence 8 for nine bits. The configuration is changed
    // along with it because wordCycles paces the waits from there; both are put back after the
    // frame, on a time-out too.
    wr(SSP_CONTROL1, (c1 & ~(0x1Fu << 16)) | 8u << 16);
    uint8_t saved = driver.cfg.dataLength;
    driver.cfg.dataLength = 9;
    int r = writeFrame(data, size, msbit);
    driver.cfg.dataLength = saved;
    wr(SSP_CONTROL1, c1);
    return r;
}

// An unknown type gives a null handler, which ssp_queueRequest reports as ERR_INVAL when the
// action runs.
SPI_ActionHandler ssp_getActionHandler(int type) {
    switch (type) {
    case SPI_ActionType_txQData:
        return performTxQueueDataAction;
    case SPI_ActionType_read:
        return performReadAction;
    case SPI_ActionType_matchVal:
        return performMatchValAction;
    case SPI_ActionType_write:
        return performWriteAction;
    default:
        return nullptr;
    }
}

const SSPDriver *ssp_driver() {
    return &driver;
}

void ssp_testReset() {
    driver = SSPDriver{};
    initialised = false;
    requestBytes = 0;
    requestLimitHit = false;
}
