/*
 * Runs I2C transfers as bus master, either polled to the end or driven by interrupts. After
 * i2c_init, i2c_open stores a copy of the device and returns a pointer to it, which the other
 * calls then take. i2c_read and i2c_write block when the request has no completion function; with
 * one they queue it, and i2cIsr moves the first request through the states until its stop, then
 * starts the next. Both ways share the controller and the driver record, which holds the queue,
 * the position in the transfer and the clock rate last set.
 */
#include "drivers/i2c/i2c_hv3310.h"

#include <cstring>

#include "hw_access.h"
#include "hw_port.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

enum : uint32_t {
    ST_NACK = 0x02,
    ST_TX = 0x10,
    ST_RX = 0x20,
    ST_STOP = 0x80,
    ST_ARB = 0x400,
    CTRL_RESET = 0x01,
    CTRL_START = 0x96,
    CTRL_BYTE = 0x86,
    CTRL_LAST_READ = 0xE6,
    CTRL_LAST_WRITE = 0xA6,
    CTRL_STOP = 0x26,
    // Added to a control value by the asynchronous path, so that the step ends in an interrupt;
    // the polled path leaves these bits out.
    CTRL_INTS = 0x7F00,
};

// Bus cycles one status poll takes: poll limits are time-outs.
constexpr uint32_t pollCycles = 16;
// At 16 cycles a poll the three limits come to at least 1,600,000, 16,000 and 160,000 cycles.
constexpr uint32_t pollLimit = 100000;
constexpr uint32_t stopPollLimit = 1000;
constexpr uint32_t probePollLimit = 10000;

// A write goes from start through reg_write and data_write to stop; a read goes from reg_write
// through restart and data_read instead. A request without data goes from start straight to stop.
enum I2c_State {
    state_idle = 0,
    state_start,
    state_restart,
    state_reg_write,
    state_data_read,
    state_data_write,
    state_stop
};
// Tells which register address byte went out last; byte_none means that none has yet.
enum ByteStatus { byte_high = 0, byte_low, byte_none };

// One entry per write address, shared by everyone who opened it. Users hold a pointer to the dev
// member, so it becomes invalid when the last opener closes and the entry is freed.
struct I2C_DevQueue {
    list_head node;
    I2C_Dev dev;
    int openers;
};

// The queue's record of one asynchronous transfer. It points to the caller's request and device
// without copying them, so both must live until the request has ended.
struct I2C_HV3310Request {
    list_head node;
    I2C_Request *req;
    I2C_Dev *dev;
    I2C_Ops op;
};

// state, msg_ptr and msg_byte follow the running asynchronous request, while status collects bits
// for the polled path.
struct I2C_driver {
    list_head dev_queue;
    list_head queue;
    I2C_HV3310Request *currentRequest;
    I2c_State state;
    uint32_t msg_ptr;
    ByteStatus msg_byte;
    uint32_t status;
    bool isOpen;
    bool interruptsEnabled;
    int irq;
    uint32_t currentFreq;
};

struct I2cSuspend {
    uint32_t ctrl, clkDiv, addr, timing, smbusCtrl, maxTimeout, minTimeout, mExtTime, sExtTime;
};

bool init = false;
I2C_driver driver;
I2cSuspend i2cSuspend;

uint32_t rd(uint32_t off) {
    return hw_read32(I2C_BASE + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(I2C_BASE + off, v);
}

// Polls the status, keeping its bits, until one of `bits` shows; false
// after `limit` polls.
bool waitFor(uint32_t bits, uint32_t limit) {
    for (uint32_t i = 0; i < limit; ++i) {
        // Bits are gathered over the polls, so a NACK that showed earlier than the awaited bit is
        // still there for the caller. Callers clear driver.status before they start a step.
        driver.status |= rd(I2C_STATUS);
        if (driver.status & bits)
            return true;
        hw_burn(pollCycles);
    }
    return false;
}

// One byte clocked with `ctrl`, waited for: 0, ERR_TIMEDOUT or ERR_DEVIO.
int clockByte(uint32_t ctrl, uint32_t doneBit) {
    // Without this the done bit of the previous byte would end the wait at once.
    driver.status = 0;
    wr(I2C_CTRL, ctrl);
    if (!waitFor(doneBit, pollLimit))
        return ERR_TIMEDOUT;
    // A missing acknowledge counts as an error for sent bytes; for received ones it is not looked
    // at.
    if (doneBit == ST_TX && (driver.status & ST_NACK))
        return ERR_DEVIO;
    return 0;
}

// Ends a failed transfer with a stop condition; passes the error on.
int stopAfter(int err) {
    driver.status = 0;
    wr(I2C_CTRL, CTRL_STOP);
    // The outcome of this wait is ignored, as the first error is the one worth reporting.
    waitFor(ST_STOP, stopPollLimit);
    return err;
}

bool modesValid(const I2C_Dev *dev) {
    bool addr = dev->addressMode == i2c_addrModeNone || dev->addressMode == i2c_addrMode8bit ||
                dev->addressMode == i2c_addrMode16bit;
    bool data = dev->dataMode == i2c_dataMode8bit || dev->dataMode == i2c_dataMode16bit;
    return addr && data;
}

// Takes 0 as 45 kHz and caps the rate at 400 kHz, writing the result back to the device so that
// later comparisons with currentFreq match.
void setSCLOut(I2C_Dev *dev, uint32_t freq) {
    if (freq == 0)
        freq = 45000;
    if (freq > 400000)
        freq = 400000;
    dev->freq = freq;
    uint32_t glitch = (rd(I2C_TIMING) >> 10) & 0xF;
    // With a 66 MHz clock, 400 kHz and a glitch field of 0 this is 165 / 2 - 2 = 80 in whole
    // numbers, and the low ten bits of the timing register get 40.
    uint32_t div = (sys_getApbClk() / freq - glitch) / 2 - 2;
    wr(I2C_CLKDIV, div);
    wr(I2C_TIMING, (rd(I2C_TIMING) & ~0x3FFu) | ((div / 2) & 0x3FF));
    driver.currentFreq = freq;
}

// The start of a transfer: address byte, then the register address.
int addressPhase(I2C_Dev *dev, uint32_t reg) {
    // All devices share one clock divider, so it is set again when the last transfer ran at
    // another rate.
    if (dev->freq != driver.currentFreq)
        setSCLOut(dev, dev->freq);
    wr(I2C_DATA, dev->devWrAddress);
    int r = clockByte(CTRL_START, ST_TX);
    if (r)
        return stopAfter(r);
    // Register 0x1234 goes out as 0x12, 0x34 in 16-bit mode and as 0x34 alone in 8-bit mode. On an
    // error the stop has already been sent, so callers just return it.
    if (dev->addressMode == i2c_addrMode16bit) {
        wr(I2C_DATA, (reg >> 8) & 0xFF);
        if ((r = clockByte(CTRL_BYTE, ST_TX)) != 0)
            return stopAfter(r);
    }
    if (dev->addressMode != i2c_addrModeNone) {
        wr(I2C_DATA, reg & 0xFF);
        if ((r = clockByte(CTRL_BYTE, ST_TX)) != 0)
            return stopAfter(r);
    }
    return 0;
}

// Refuses a request before the bus is touched. An empty one is invalid here, which is why
// i2c_probe hands its zero-length request to queueRequest directly.
int checkRequest(I2C_Dev *dev, I2C_Request *req, const char *what) {
    if (!dev) {
        utility_printStr(what);
        return ERR_NODEV;
    }
    if (!req || !req->data || req->len == 0)
        return ERR_INVAL;
    if (!modesValid(dev))
        return ERR_INVAL;
    // Data in 16-bit mode moves in whole words, so an odd byte count cannot be served.
    if (dev->dataMode == i2c_dataMode16bit && (req->len & 1))
        return ERR_INVAL;
    return 0;
}

int writeSync(I2C_Dev *dev, I2C_Request *req) {
    int r = addressPhase(dev, req->regAddress);
    if (r)
        return r;
    for (uint32_t i = 0; i < req->len; ++i) {
        uint8_t b;
        if (dev->dataMode == i2c_dataMode16bit) {
            uint16_t word;
            std::memcpy(&word, req->data + (i & ~1u), 2);
            // Words lie in memory in the processor's order but travel high byte first: 0x1234 is
            // sent as 0x12 for even i and 0x34 for odd i. The memcpy allows an unaligned buffer.
            b = (i & 1) ? uint8_t(word) : uint8_t(word >> 8);
        } else {
            b = req->data[i];
        }
        wr(I2C_DATA, b);
        bool last = i + 1 == req->len;
        r = clockByte(last ? CTRL_LAST_READ : CTRL_BYTE, ST_TX);
        // The last byte goes out together with the stop, so a refusal there needs no second one; a
        // time-out still gets it.
        if (r)
            return last && r == ERR_DEVIO ? r : stopAfter(r);
    }
    return 0;
}

int readSync(I2C_Dev *dev, I2C_Request *req) {
    int r = addressPhase(dev, req->regAddress);
    if (r)
        return r;
    // A second start with the read address turns the bus round without a stop in between, so the
    // device keeps the register address just sent.
    wr(I2C_DATA, dev->devRdAddress);
    if ((r = clockByte(CTRL_START, ST_TX)) != 0)
        return stopAfter(r);
    uint8_t high = 0;
    for (uint32_t i = 0; i < req->len; ++i) {
        bool last = i + 1 == req->len;
        if ((r = clockByte(last ? CTRL_LAST_READ : CTRL_BYTE, ST_RX)) != 0)
            return stopAfter(r);
        uint32_t v = rd(I2C_DATA);
        // Bit 31 lies outside the data byte and is taken as a failed read.
        if (v & 0x80000000u)
            return stopAfter(ERR_TIMEDOUT);
        if (dev->dataMode == i2c_dataMode16bit) {
            if (!(i & 1)) {
                high = uint8_t(v);
            } else {
                // The first byte waits in high until its partner arrives: 0x12 then 0x34 store the
                // word 0x1234. A transfer that fails between the two leaves that word of the
                // buffer untouched.
                uint16_t word = uint16_t(high << 8 | (v & 0xFF));
                std::memcpy(req->data + (i - 1), &word, 2);
            }
        } else {
            req->data[i] = uint8_t(v);
        }
    }
    return 0;
}

// ---- asynchronous transfers --------------------------------------------------

void asyncControl(uint32_t ctrl) {
    wr(I2C_CTRL, ctrl | CTRL_INTS);
}

// Sends the address byte and returns; i2cIsr does the rest. The entry stays in the queue until
// finishRequest or dequeue removes it.
void startRequest(I2C_HV3310Request *r) {
    driver.currentRequest = r;
    if (r->dev->freq != driver.currentFreq)
        setSCLOut(r->dev, r->dev->freq);
    driver.msg_ptr = 0;
    driver.state = state_start;
    driver.msg_byte = byte_none;
    wr(I2C_DATA, r->dev->devWrAddress);
    asyncControl(CTRL_START);
}

// Clearing interruptsEnabled makes the next queueRequest install the interrupt routine again.
void closeAsync() {
    driver.currentRequest = nullptr;
    driver.state = state_idle;
    interrupt_closeIRQ(intSrc_I2C_IRQ);
    driver.interruptsEnabled = false;
}

// Runs inside the interrupt once the stop is seen, and so does the caller's completion function.
void finishRequest() {
    I2C_HV3310Request *r = driver.currentRequest;
    wr(I2C_CTRL, rd(I2C_CTRL) & ~CTRL_INTS);
    if (!r) {
        closeAsync();
        return;
    }
    // A status of requestRefused set on the way stays; a request still marked as queued has
    // succeeded.
    if (r->req->reqStatus == requestQueued)
        r->req->reqStatus = requestComplete;
    list_del(&r->node);
    // Both values are taken out before the entry is freed, since the completion call below needs
    // them.
    I2C_Request *req = r->req;
    I2C_Ops op = r->op;
    freeWrap(r);
    driver.currentRequest = nullptr;
    driver.state = state_idle;
    if (req->complete)
        req->complete(req, op);
    if (list_empty(&driver.queue))
        closeAsync();
    else
        startRequest(list_entry(driver.queue.next, I2C_HV3310Request, node));
}

// Does not end the request yet: it marks it refused and sends a stop, and the interrupt for that
// stop leads to finishRequest. A null message prints nothing.
void failRequest(const char *message) {
    if (message)
        utility_printStr(message);
    driver.state = state_stop;
    if (driver.currentRequest)
        driver.currentRequest->req->reqStatus = requestRefused;
    asyncControl(CTRL_STOP);
}

// Uses the same byte order as writeSync, high byte of each word first.
uint8_t nextWriteByte(I2C_HV3310Request *r) {
    uint32_t i = driver.msg_ptr;
    if (r->dev->dataMode == i2c_dataMode16bit) {
        uint16_t word;
        std::memcpy(&word, r->req->data + (i & ~1u), 2);
        return (i & 1) ? uint8_t(word) : uint8_t(word >> 8);
    }
    return r->req->data[i];
}

void dataWrite(I2C_HV3310Request *r) {
    wr(I2C_DATA, nextWriteByte(r));
    ++driver.msg_ptr;
    // The state changes as soon as the last byte is loaded, because that byte carries the stop.
    // With a length of 1 the first call already does this.
    if (driver.msg_ptr >= r->req->len) {
        driver.state = state_stop;
        asyncControl(CTRL_LAST_WRITE);
    } else {
        asyncControl(CTRL_BYTE);
    }
}

void requestByte(I2C_HV3310Request *r) {
    // The last byte has to be announced before it is received: for a length of 2 the first request
    // is an ordinary byte and the second the last.
    bool last = driver.msg_ptr + 1 >= r->req->len;
    asyncControl(last ? CTRL_LAST_READ : CTRL_BYTE);
}

// Called once per interrupt until the register address is out. In 16-bit mode the first call sends
// the high byte, the second the low byte, and the third finds byte_low and goes on to the data. In
// 8-bit mode the second call goes on, and without an address the first does.
void regWrite(I2C_HV3310Request *r) {
    I2C_Modes mode = r->dev->addressMode;
    uint32_t reg = r->req->regAddress;
    bool done = mode == i2c_addrModeNone ||
                (mode == i2c_addrMode8bit && driver.msg_byte != byte_none) ||
                (mode == i2c_addrMode16bit && driver.msg_byte == byte_low);
    if (!done) {
        uint8_t b;
        if (mode == i2c_addrMode16bit && driver.msg_byte == byte_none) {
            b = uint8_t(reg >> 8);
            driver.msg_byte = byte_high;
        } else {
            b = uint8_t(reg);
            driver.msg_byte = byte_low;
        }
        wr(I2C_DATA, b);
        asyncControl(CTRL_BYTE);
        return;
    }
    if (r->op == i2c_opsWrite) {
        driver.msg_ptr = 0;
        driver.state = state_data_write;
        dataWrite(r);
    } else {
        driver.state = state_restart;
        wr(I2C_DATA, r->dev->devRdAddress);
        asyncControl(CTRL_START);
    }
}

void i2cIsr(InterruptChannel, void *) {
    uint32_t status = rd(I2C_STATUS);
    I2C_HV3310Request *r = driver.currentRequest;
    // Tested before the state, since a lost bus ends the transfer in whatever step it is.
    if (status & ST_ARB) {
        // The bus was lost to another master: the request ends refused.
        utility_printStr("Arbitration Loss....");
        failRequest(nullptr);
        return;
    }
    // With no transfer to serve, the controller's interrupts are switched off so that they do not
    // keep coming.
    if (driver.state == state_idle || !r) {
        utility_printStr("IRQ: Error.. I2C State = IDLE");
        wr(I2C_CTRL, rd(I2C_CTRL) & ~CTRL_INTS);
        return;
    }
    if (!(status & (ST_TX | ST_RX | ST_STOP)))
        return;
    switch (driver.state) {
    case state_start:
        if (status & ST_NACK) {
            failRequest("IRQ_START: ACK was not received...");
            return;
        }
        // A probe has no data: the acknowledged address is all it wanted to know.
        if (r->req->len == 0) {
            driver.state = state_stop;
            asyncControl(CTRL_STOP);
            return;
        }
        driver.state = state_reg_write;
        regWrite(r);
        return;
    case state_reg_write:
        if (status & ST_NACK) {
            failRequest("IRQ_REG_WRITE: ACK was not received...");
            return;
        }
        regWrite(r);
        return;
    case state_restart:
        if (status & ST_NACK) {
            failRequest("IRQ_START: ACK was not received...");
            return;
        }
        driver.state = state_data_read;
        driver.msg_ptr = 0;
        requestByte(r);
        return;
    case state_data_read: {
        uint8_t b = uint8_t(rd(I2C_DATA));
        uint32_t i = driver.msg_ptr;
        if (r->dev->dataMode == i2c_dataMode16bit && (i & 1)) {
            // The high byte was parked in data[i - 1] by the previous interrupt; now the pair is
            // rewritten as one word in the processor's order.
            uint16_t word = uint16_t(r->req->data[i - 1] << 8 | b);
            std::memcpy(r->req->data + (i - 1), &word, 2);
        } else {
            r->req->data[i] = b;
        }
        ++driver.msg_ptr;
        if (driver.msg_ptr < r->req->len) {
            requestByte(r);
            return;
        }
        // The last byte went with a stop.
        driver.state = state_stop;
        // The stop may show together with the last byte or in a later interrupt, which the
        // state_stop case then handles.
        if (status & ST_STOP)
            finishRequest();
        return;
    }
    case state_data_write:
        if (status & ST_NACK) {
            failRequest("IRQ_DATA_WRITE: ACK was not received...");
            return;
        }
        dataWrite(r);
        return;
    case state_stop:
        if ((status & ST_NACK) && r->req->reqStatus == requestQueued)
            r->req->reqStatus = requestRefused; // the last byte was refused
        if (status & ST_STOP)
            finishRequest();
        return;
    default:
        return;
    }
}

// A return of 0 means that the request is queued, not done; its outcome arrives in reqStatus and
// through the completion function.
int queueRequest(I2C_Dev *dev, I2C_Request *req, I2C_Ops op) {
    // The interrupt is set up on first use and given back by closeAsync when the queue runs empty.
    if (!driver.interruptsEnabled) {
        if (interrupt_setIsr(intSrc_I2C_IRQ, i2cIsr, &driver) != 0)
            return ERR_NOISR;
        interrupt_setTriggerMode(intSrc_I2C_IRQ, 0);
        interrupt_setTriggerLevel(intSrc_I2C_IRQ, 0);
        interrupt_enable(intSrc_I2C_IRQ);
        driver.interruptsEnabled = true;
        driver.irq = intSrc_I2C_IRQ;
    }
    auto *entry = static_cast<I2C_HV3310Request *>(mallocWrap(sizeof(I2C_HV3310Request)));
    if (!entry)
        return ERR_NOMEM;
    list_init(&entry->node);
    entry->req = req;
    entry->dev = dev;
    entry->op = op;
    req->reqStatus = requestQueued;
    if (driver.currentRequest) {
        uint32_t ctrl = rd(I2C_CTRL);
        // Keeps the interrupt routine from walking the list while the new node is being linked in.
        wr(I2C_CTRL, ctrl & ~CTRL_INTS);
        list_addTail(&entry->node, &driver.queue);
        wr(I2C_CTRL, ctrl);
    } else {
        list_addTail(&entry->node, &driver.queue);
        startRequest(entry);
    }
    return 0;
}

// Takes a request out of the queue before it ended (a probe that never
// finished): a running one is stopped and the next started.
void dequeue(I2C_Request *req) {
    bool was = interrupt_disable(intSrc_I2C_IRQ);
    for (list_head *n = driver.queue.next; n != &driver.queue; n = n->next) {
        I2C_HV3310Request *r = list_entry(n, I2C_HV3310Request, node);
        if (r->req != req)
            continue;
        bool running = r == driver.currentRequest;
        list_del(&r->node);
        freeWrap(r);
        if (running) {
            // Written without the interrupt bits, so the stop of the abandoned request raises no
            // interrupt.
            wr(I2C_CTRL, CTRL_STOP);
            driver.currentRequest = nullptr;
            driver.state = state_idle;
            if (list_empty(&driver.queue)) {
                closeAsync();
                // closeAsync has given the interrupt back, so it must not be enabled again below.
                return;
            }
            startRequest(list_entry(driver.queue.next, I2C_HV3310Request, node));
        }
        // The node has been freed, so the loop must end here rather than follow its next pointer.
        break;
    }
    if (was)
        interrupt_enable(intSrc_I2C_IRQ);
}

// Matches the pointer and not the bus address, so i2c_close acts on what i2c_open returned and
// ignores a caller's own copy.
I2C_DevQueue *queuedDevice(const I2C_Dev *dev) {
    for (list_head *n = driver.dev_queue.next; n != &driver.dev_queue; n = n->next) {
        I2C_DevQueue *q = list_entry(n, I2C_DevQueue, node);
        if (&q->dev == dev)
            return q;
    }
    return nullptr;
}

} // namespace

void i2c_init() {
    if (init)
        return;
    list_init(&driver.dev_queue);
    list_init(&driver.queue);
    driver.currentRequest = nullptr;
    driver.state = state_idle;
    driver.isOpen = false;
    driver.interruptsEnabled = false;
    driver.irq = intSrc_I2C_IRQ;
    // Just a starting value for the record; the controller's clock is written when a device is
    // opened.
    driver.currentFreq = 45000;
    init = true;
}

I2C_Dev *i2c_open(I2C_Dev *dev) {
    if (!dev)
        return nullptr;
    // An interrupt set-up with no request running is dropped, so that the probe below takes the
    // polled path.
    if (driver.interruptsEnabled && !driver.currentRequest) {
        interrupt_closeIRQ(intSrc_I2C_IRQ);
        driver.interruptsEnabled = false;
        utility_printStr("no interrupts...");
    }
    driver.isOpen = true;
    I2C_DevQueue *found = nullptr;
    for (list_head *n = driver.dev_queue.next; n != &driver.dev_queue; n = n->next) {
        I2C_DevQueue *q = list_entry(n, I2C_DevQueue, node);
        // A second opener of the same write address gets the existing entry, and the rate and
        // modes of the first opener stay in force.
        if (q->dev.devWrAddress == dev->devWrAddress) {
            found = q;
            break;
        }
    }
    if (!found) {
        found = static_cast<I2C_DevQueue *>(mallocWrap(sizeof(I2C_DevQueue)));
        if (!found)
            return nullptr;
        list_init(&found->node);
        found->dev = *dev;
        found->openers = 0;
        list_addTail(&found->node, &driver.dev_queue);
    }
    ++found->openers;
    wr(I2C_CTRL, CTRL_RESET);
    wr(I2C_TIMING, rd(I2C_TIMING) & ~(0xFu << 10));
    setSCLOut(&found->dev, found->dev.freq);
    // A device that does not answer is still opened; the caller learns of it from status, which is
    // 0 when the probe succeeded.
    found->dev.status = uint32_t(i2c_probe(&found->dev));
    return &found->dev;
}

int i2c_close(I2C_Dev *dev) {
    I2C_DevQueue *q = dev ? queuedDevice(dev) : nullptr;
    if (!q)
        return 0;
    // The entry stays as long as another opener uses it.
    if (--q->openers > 0)
        return 0;
    list_del(&q->node);
    freeWrap(q);
    if (list_empty(&driver.dev_queue)) {
        driver.isOpen = false;
        if (!driver.currentRequest) {
            interrupt_closeIRQ(intSrc_I2C_IRQ);
            driver.interruptsEnabled = false;
        }
        driver.irq = -1;
    }
    return 0;
}

// Asks whether the device acknowledges its address. While interrupts are in use it goes through
// the queue, otherwise it polls. An unacknowledged address gives ERR_DEVIO in the first case and
// ERR_TIMEDOUT in the second.
int i2c_probe(I2C_Dev *dev) {
    if (!dev)
        return ERR_NODEV;
    if (driver.interruptsEnabled) {
        I2C_Request probe{};
        uint8_t none = 0;
        probe.data = &none;
        probe.len = 0;
        probe.complete = [](I2C_Request *, I2C_Ops) {};
        int r = queueRequest(dev, &probe, i2c_opsWrite);
        if (r)
            return r;
        for (uint32_t i = 0; i < probePollLimit; ++i) {
            if (probe.reqStatus != requestQueued)
                break;
            hw_burn(pollCycles);
        }
        if (probe.reqStatus == requestComplete)
            return 0;
        // The probe request lives on this function's stack, so it must leave the queue before the
        // return.
        if (probe.reqStatus == requestQueued)
            dequeue(&probe);
        return ERR_DEVIO;
    }
    if (dev->freq != driver.currentFreq)
        setSCLOut(dev, dev->freq);
    wr(I2C_DATA, dev->devWrAddress);
    driver.status = 0;
    wr(I2C_CTRL, CTRL_START);
    int result = waitFor(ST_TX, pollLimit) ? 0 : ERR_TIMEDOUT;
    // Kept aside because the status is cleared for the wait on the stop, and the verdict on the
    // address is needed after it.
    uint32_t seen = driver.status;
    driver.status = 0;
    wr(I2C_CTRL, CTRL_STOP);
    if (!waitFor(ST_STOP, probePollLimit))
        return ERR_DEVIO;
    return (seen & ST_NACK) ? ERR_TIMEDOUT : result;
}

int i2c_write(I2C_Dev *dev, I2C_Request *req) {
    int r = checkRequest(dev, req, "Invalid I2C Device Write");
    if (r)
        return r;
    // The completion function chooses the path: without one the call returns when the transfer is
    // over, with one it returns once the request is queued, and request, data and device must stay
    // alive until it is called.
    if (req->complete)
        return queueRequest(dev, req, i2c_opsWrite);
    return writeSync(dev, req);
}

int i2c_read(I2C_Dev *dev, I2C_Request *req) {
    int r = checkRequest(dev, req, "Invalid I2C Device Read");
    if (r)
        return r;
    if (req->complete)
        return queueRequest(dev, req, i2c_opsRead);
    return readSync(dev, req);
}

// Saves the registers but not a transfer under way.
void i2c_suspend() {
    i2cSuspend.ctrl = rd(I2C_CTRL);
    i2cSuspend.clkDiv = rd(I2C_CLKDIV);
    i2cSuspend.addr = rd(I2C_ADDR);
    i2cSuspend.timing = rd(I2C_TIMING);
    i2cSuspend.smbusCtrl = rd(I2C_SMBUS);
    i2cSuspend.maxTimeout = rd(I2C_MAXTIMEOUT);
    i2cSuspend.minTimeout = rd(I2C_MINTIMEOUT);
    i2cSuspend.mExtTime = rd(I2C_MEXTTIME);
    i2cSuspend.sExtTime = rd(I2C_SEXTTIME);
}

void i2c_resume() {
    wr(I2C_CTRL, CTRL_RESET);
    // The reset bit is left out of the saved value, so that restoring it does not reset the
    // controller a second time.
    wr(I2C_CTRL, i2cSuspend.ctrl & ~CTRL_RESET);
    wr(I2C_CLKDIV, i2cSuspend.clkDiv);
    wr(I2C_ADDR, i2cSuspend.addr);
    wr(I2C_TIMING, i2cSuspend.timing);
    wr(I2C_SMBUS, i2cSuspend.smbusCtrl);
    wr(I2C_MAXTIMEOUT, i2cSuspend.maxTimeout);
    wr(I2C_MINTIMEOUT, i2cSuspend.minTimeout);
    wr(I2C_MEXTTIME, i2cSuspend.mExtTime);
    wr(I2C_SEXTTIME, i2cSuspend.sExtTime);
}

// Gives the rate after the limits were applied: a device asking for 1 MHz shows up as 400000.
uint32_t i2c_currentFreq() {
    return driver.currentFreq;
}

// The list heads are null afterwards, so i2c_init must run before a device is opened again.
void i2c_testReset() {
    // The heap the entries came from starts afresh with the test's boot.
    driver = I2C_driver{};
    i2cSuspend = I2cSuspend{};
    init = false;
}
