// UART models (0x30100000 port 0 on the host line, 0x30200000 port 1 on
// the console line): 16550-style registers, 16-byte FIFOs, the divisor
// latch, one character time per byte on the line, a receive time-out after
// four character times, interrupt identification by priority (line status,
// received data or time-out, transmitter empty, modem status), line-status
// errors and CTS/RTS. Registers are 32-bit words 4 bytes apart.
#include "sim.h"
#include "sim_internal.h"

#include <cstring>
#include <deque>

namespace {

constexpr int fifoSize = 16;
constexpr size_t maxWire = size_t(64) << 10; // bytes on the way in at most

enum : uint32_t {
    R_DATA = 0x00,
    R_IER = 0x04,
    R_IIR = 0x08,
    R_LCR = 0x0C,
    R_MCR = 0x10,
    R_LSR = 0x14,
    R_MSR = 0x18,
};

enum : uint8_t {
    IIR_NONE = 0x01,
    IIR_MODEM = 0x00,
    IIR_THRE = 0x02,
    IIR_RXDATA = 0x04,
    IIR_LINE = 0x06,
    IIR_TIMEOUT = 0x0C,
    IIR_TXFULL = 0x10,
    LCR_DLAB = 0x80,
    IER_RX = 0x01,
    IER_THRE = 0x02,
    IER_LINE = 0x04,
    IER_MODEM = 0x08,
    IER_FLOW = 0x30,
    ERRORS = simUartParityError | simUartFramingError | simUartBreak,
};

struct RxItem {
    uint8_t byte;
    uint8_t errors;
};

// Received bytes go from wire through rxArrive into rxFifo; sent bytes go from txFifo through
// txShift and txDone to the serial line. Code that changes what cause() looks at must end in
// update(), or the interrupt line goes stale.
struct Uart {
    int port = 0;
    int source = 0;
    uint8_t ier = 0, lcr = 0x03, mcr = 0, fcr = 0x01, dll = 36, dlm = 0;
    // Transmitter.
    uint8_t txFifo[fifoSize] = {};
    int txHead = 0, txCount = 0;
    bool txBusy = false;
    uint8_t txShift = 0;
    bool thre = false; // the transmitter-empty interrupt, until IIR read or THR write
    SimEvent txDone;
    // Receiver.
    RxItem rxFifo[fifoSize] = {};
    int rxHead = 0, rxCount = 0;
    bool overrun = false;
    // Hides the top byte's errors once LSR has shown them, so they do not raise the line-status
    // interrupt again. It must be cleared when another byte becomes the top.
    bool topReported = false; // the top byte's errors were shown in LSR
    bool timeoutPending = false;
    uint8_t lastRbr = 0;
    std::deque<RxItem> wire;
    SimEvent rxArrive;
    SimEvent rxTimeout;
    // Modem lines.
    bool cts = true;
    bool ctsDelta = false;
    // Interrupt line as last driven.
    bool line = false;
    // Settings report.
    SimEvent settle;
    SimUartSettings reported{};
};

Uart uarts[2];
SimUartSettingsObserver observer = nullptr;
void *observerCtx = nullptr;

uint32_t divisorOf(const Uart &u) {
    return uint32_t(u.dll) | uint32_t(u.dlm) << 8;
}

int dataBitsOf(const Uart &u) {
    return 5 + (u.lcr & 3);
}

uint64_t charCycles(const Uart &u) {
    uint32_t d = divisorOf(u);
    if (d == 0)
        return 0; // no clock: the line stands still
    // Start bit, data, optional parity and stop bits. With the power-on settings that is 1 + 8 + 0
    // + 1 = 10 bits, and divisor 36 gives 16 * 36 * 10 = 5760 cycles.
    int bits = 1 + dataBitsOf(u) + ((u.lcr & 0x08) ? 1 : 0) + ((u.lcr & 0x04) ? 2 : 1);
    return uint64_t(16) * d * uint64_t(bits);
}

SimUartSettings settingsOf(const Uart &u) {
    SimUartSettings s{};
    s.divisor = divisorOf(u);
    s.baud = s.divisor ? uint32_t(SIM_APB_HZ / (16 * uint64_t(s.divisor))) : 0;
    s.dataBits = dataBitsOf(u);
    // Bit 3 enables parity, bit 4 picks even, and bit 5 makes the parity bit constant. Without bit
    // 3 the other two do not matter.
    switch (u.lcr & 0x38) {
    case 0x08:
        s.parity = 'O';
        break;
    case 0x18:
        s.parity = 'E';
        break;
    case 0x28:
        s.parity = '1';
        break;
    case 0x38:
        s.parity = '0';
        break;
    default:
        s.parity = 'N';
        break;
    }
    s.stopBits = (u.lcr & 0x04) ? 2 : 1;
    s.flowControl = (u.ier & IER_FLOW) != 0;
    return s;
}

// The baud rate is left out because it follows from the divisor.
bool sameSettings(const SimUartSettings &a, const SimUartSettings &b) {
    return a.divisor == b.divisor && a.dataBits == b.dataBits && a.parity == b.parity &&
           a.stopBits == b.stopBits && a.flowControl == b.flowControl;
}

int triggerLevel(const Uart &u) {
    static const int levels[] = {1, 4, 8, 14};
    return levels[(u.fcr >> 6) & 3];
}

bool topHasErrors(const Uart &u) {
    return u.rxCount > 0 && !u.topReported && (u.rxFifo[u.rxHead].errors & ERRORS);
}

// The order of the tests is the interrupt priority. It changes nothing, so update() and the IIR
// read can both call it.
uint8_t cause(const Uart &u) {
    if ((u.ier & IER_LINE) && (u.overrun || topHasErrors(u)))
        return IIR_LINE;
    if (u.ier & IER_RX) {
        if (u.rxCount > 0 && u.rxCount >= triggerLevel(u))
            return IIR_RXDATA;
        if (u.rxCount > 0 && u.timeoutPending)
            return IIR_TIMEOUT;
    }
    if ((u.ier & IER_THRE) && u.thre)
        return IIR_THRE;
    if ((u.ier & IER_MODEM) && u.ctsDelta)
        return IIR_MODEM;
    return IIR_NONE;
}

void update(Uart &u) {
    // Compare with IIR_NONE, not with zero: IIR_MODEM is 0 and is a real cause.
    bool pending = cause(u) != IIR_NONE;
    if (pending != u.line) {
        u.line = pending;
        sim_intcSetLine(u.source, pending);
    }
}

// Safe to call at any time: it does nothing while a byte is moving, the FIFO is empty, the clock
// stands or CTS holds. Whatever lifts one of these conditions has to call it again, or sending
// stalls.
void startTx(Uart &u) {
    if (u.txBusy || u.txCount == 0)
        return;
    uint64_t cycles = charCycles(u);
    if (cycles == 0)
        return;
    if ((u.ier & IER_FLOW) && !u.cts)
        return; // held by the other side
    u.txShift = u.txFifo[u.txHead];
    u.txHead = (u.txHead + 1) % fifoSize;
    --u.txCount;
    // The FIFO counts as empty as soon as its last byte enters the shifter, one character time
    // before that byte is out.
    if (u.txCount == 0)
        u.thre = true;
    u.txBusy = true;
    sim_eventSchedule(&u.txDone, sim_now() + cycles);
}

void txDoneFire(void *ctx) {
    Uart &u = *static_cast<Uart *>(ctx);
    // Busy is cleared and the byte copied before delivery, because the receiver runs inside this
    // call and may start the next byte, for instance through sim_uartSetCts.
    u.txBusy = false;
    uint8_t b = u.txShift;
    sim_serialFromDevice(u.port, &b, 1);
    startTx(u);
    update(u);
}

void armTimeout(Uart &u) {
    uint64_t cycles = charCycles(u);
    // Runs from the latest arrival or read, so the time-out means four quiet character times:
    // 23040 cycles at the power-on settings. An empty FIFO has none.
    if (u.rxCount > 0 && cycles)
        sim_eventSchedule(&u.rxTimeout, sim_now() + 4 * cycles);
    else
        sim_eventCancel(&u.rxTimeout);
}

void scheduleArrival(Uart &u) {
    uint64_t cycles = charCycles(u);
    // One character is on the line at a time. The queued check keeps bytes added meanwhile from
    // pushing back the one under way.
    if (!u.rxArrive.queued && !u.wire.empty() && cycles)
        sim_eventSchedule(&u.rxArrive, sim_now() + cycles);
}

void rxArriveFire(void *ctx) {
    Uart &u = *static_cast<Uart *>(ctx);
    if (u.wire.empty())
        return;
    RxItem item = u.wire.front();
    u.wire.pop_front();
    if (u.rxCount == fifoSize) {
        // The FIFO keeps its 16 older bytes; the arriving one is dropped.
        u.overrun = true; // the byte is lost
    } else {
        // Needed because an LSR read sets topReported even with an empty FIFO, which would hide
        // this byte's errors.
        if (u.rxCount == 0)
            u.topReported = false;
        u.rxFifo[(u.rxHead + u.rxCount) % fifoSize] = item;
        ++u.rxCount;
    }
    u.timeoutPending = false;
    armTimeout(u);
    scheduleArrival(u);
    update(u);
}

void rxTimeoutFire(void *ctx) {
    Uart &u = *static_cast<Uart *>(ctx);
    if (u.rxCount > 0)
        u.timeoutPending = true;
    update(u);
}

void settleFire(void *ctx) {
    Uart &u = *static_cast<Uart *>(ctx);
    if (u.lcr & LCR_DLAB)
        return; // the divisor is being changed: the last write reports
    SimUartSettings now = settingsOf(u);
    if (sameSettings(now, u.reported))
        return;
    u.reported = now;
    if (observer)
        observer(observerCtx, u.port, now);
}

// The event comes one cycle later, so several register writes at the same virtual time lead to one
// report.
void settingsWritten(Uart &u) {
    // Reported once the firmware is done writing (time moves on).
    sim_eventSchedule(&u.settle, sim_now() + 1);
}

void fromLine(void *ctx, const uint8_t *bytes, size_t n) {
    Uart &u = *static_cast<Uart *>(ctx);
    size_t i = 0;
    for (; i < n && u.wire.size() < maxWire; ++i)
        u.wire.push_back(RxItem{bytes[i], 0});
    // A sender that does not wait for the line (sim_uartRxRoom) loses the
    // rest; never silently.
    if (i < n)
        sim_trace("uart%d line full: %zu bytes lost", u.port, n - i);
    scheduleArrival(u);
}

uint8_t readLsr(Uart &u) {
    uint8_t v = 0;
    if (u.rxCount > 0)
        v |= 0x01;
    if (u.overrun)
        v |= 0x02;
    if (topHasErrors(u))
        v |= u.rxFifo[u.rxHead].errors & ERRORS;
    if (u.txCount == 0)
        v |= 0x20;
    if (u.txCount == 0 && !u.txBusy)
        v |= 0x40;
    // Bit 7 covers the whole FIFO, including a top byte whose errors were already reported.
    for (int i = 0; i < u.rxCount; ++i) {
        if (u.rxFifo[(u.rxHead + i) % fifoSize].errors & ERRORS)
            v |= 0x80;
    }
    // Reading clears the overrun and the top byte's errors, so v must be complete before this
    // point.
    u.overrun = false;
    u.topReported = true;
    update(u);
    return v;
}

uint8_t readRbr(Uart &u) {
    // An empty FIFO gives the last byte again and leaves the time-out and interrupt state alone.
    if (u.rxCount == 0)
        return u.lastRbr;
    uint8_t b = u.rxFifo[u.rxHead].byte;
    u.lastRbr = b;
    u.rxHead = (u.rxHead + 1) % fifoSize;
    --u.rxCount;
    u.topReported = false;
    u.timeoutPending = false;
    armTimeout(u);
    update(u); // (may take an interrupt: the byte is kept above)
    return b;
}

uint32_t uartRead(void *self, uint32_t offset, int) {
    Uart &u = *static_cast<Uart *>(self);
    switch (offset & ~3u) {
    case R_DATA:
        return (u.lcr & LCR_DLAB) ? u.dll : readRbr(u);
    case R_IER:
        return (u.lcr & LCR_DLAB) ? u.dlm : u.ier;
    case R_IIR: {
        uint8_t c = cause(u);
        // The read acknowledges the transmitter-empty interrupt only when that is the cause
        // returned. If a higher one hides it, it stays pending.
        if (c == IIR_THRE) {
            u.thre = false;
            update(u);
        }
        return c | (u.txCount == fifoSize ? IIR_TXFULL : 0);
    }
    case R_LCR:
        return u.lcr;
    case R_MCR:
        return u.mcr;
    case R_LSR:
        return readLsr(u);
    case R_MSR: {
        // Bit 4 is the level of CTS, bit 0 says that it changed since the last read. The value is
        // built before the change flag is cleared.
        uint8_t v = uint8_t((u.ctsDelta ? 0x01 : 0) | (u.cts ? 0x10 : 0));
        u.ctsDelta = false;
        update(u);
        return v;
    }
    default:
        return 0;
    }
}

void uartWrite(void *self, uint32_t offset, uint32_t value, int) {
    Uart &u = *static_cast<Uart *>(self);
    uint8_t v = uint8_t(value);
    switch (offset & ~3u) {
    case R_DATA:
        if (u.lcr & LCR_DLAB) {
            u.dll = v;
            settingsWritten(u);
            return;
        }
        // A byte written while 16 are waiting is dropped.
        if (u.txCount < fifoSize) {
            u.txFifo[(u.txHead + u.txCount) % fifoSize] = v;
            ++u.txCount;
            // Console text is captured when written, so it is seen even if the line is held or has
            // no clock.
            if (u.port == simLineConsole) {
                char c = char(v);
                sim_debugCapture(&c, 1);
            }
        }
        // Must come before startTx: with an idle transmitter the byte goes straight to the
        // shifter, the FIFO is empty again and startTx raises the interrupt anew.
        u.thre = false;
        startTx(u);
        break;
    case R_IER:
        if (u.lcr & LCR_DLAB) {
            u.dlm = v;
            settingsWritten(u);
            return;
        }
        // Enabling the transmitter-empty interrupt with nothing to send
        // raises it at once.
        if ((v & IER_THRE) && !(u.ier & IER_THRE) && u.txCount == 0)
            u.thre = true;
        if ((v ^ u.ier) & IER_FLOW)
            settingsWritten(u);
        // Stored after the tests above, which compare the new value with the old. startTx follows
        // because switching flow control off releases a byte held by CTS.
        u.ier = v & 0x3F;
        startTx(u);
        break;
    case R_IIR: // FIFO control
        u.fcr = v;
        // Empties the FIFO only; bytes still on the wire arrive later as usual.
        if (v & 0x02) {
            u.rxCount = 0;
            u.rxHead = 0;
            u.overrun = false;
            u.timeoutPending = false;
            sim_eventCancel(&u.rxTimeout);
        }
        // A byte already in the shifter still goes out.
        if (v & 0x04) {
            u.txCount = 0;
            u.txHead = 0;
            u.thre = true;
        }
        break;
    case R_LCR:
        u.lcr = v;
        settingsWritten(u);
        // Divisor writes do not restart a line that stood still at divisor 0. The LCR write that
        // closes the latch does, for both directions.
        scheduleArrival(u);
        startTx(u);
        break;
    case R_MCR:
        u.mcr = v;
        break;
    default:
        return;
    }
    update(u);
}

bool validPort(int port) {
    return port == 0 || port == 1;
}

} // namespace

void sim_uartPowerOn() {
    const uint32_t bases[2] = {0x30100000, 0x30200000};
    const int sources[2] = {13, 14};
    for (int p = 0; p < 2; ++p) {
        Uart &u = uarts[p];
        // Wipes the events as well, so their callbacks are set again below. reported starts as the
        // power-on settings, so the observer hears of changes only.
        u = Uart{};
        u.port = p;
        u.source = sources[p];
        u.txDone.fire = txDoneFire;
        u.txDone.ctx = &u;
        u.rxArrive.fire = rxArriveFire;
        u.rxArrive.ctx = &u;
        u.rxTimeout.fire = rxTimeoutFire;
        u.rxTimeout.ctx = &u;
        u.settle.fire = settleFire;
        u.settle.ctx = &u;
        u.reported = settingsOf(u);
        sim_busMap(SimDevice{p ? "uart1" : "uart0", bases[p], 0x1000, uartRead, uartWrite, &u});
        // sim_serialPowerOn clears the lines' receivers, so it has to run before this function.
        sim_serialAttachDevice(p, fromLine, &u);
    }
    // An observer must be set after power-on, since it is dropped here.
    observer = nullptr;
    observerCtx = nullptr;
}

void sim_uartInject(int port, uint8_t byte, uint8_t errors) {
    if (!validPort(port))
        return;
    Uart &u = uarts[port];
    // Joins the same queue as the host's bytes, so it arrives in order and takes its character
    // time.
    u.wire.push_back(RxItem{byte, uint8_t(errors & ERRORS)});
    scheduleArrival(u);
}

void sim_uartInjectBreak(int port) {
    sim_uartInject(port, 0, simUartBreak | simUartFramingError);
}

size_t sim_uartRxRoom(int port) {
    return validPort(port) ? maxWire - uarts[port].wire.size() : 0;
}

void sim_uartSetCts(int port, bool asserted) {
    if (!validPort(port))
        return;
    Uart &u = uarts[port];
    if (u.cts == asserted)
        return;
    // Asserting CTS lets a waiting byte go; dropping it does not cut the character being sent, as
    // startTx checks CTS only before a new one.
    u.cts = asserted;
    u.ctsDelta = true;
    startTx(u);
    update(u);
}

bool sim_uartRts(int port) {
    return validPort(port) && (uarts[port].mcr & 0x02);
}

SimUartSettings sim_uartSettings(int port) {
    return validPort(port) ? settingsOf(uarts[port]) : SimUartSettings{};
}

uint64_t sim_uartCharCycles(int port) {
    return validPort(port) ? charCycles(uarts[port]) : 0;
}

uint32_t sim_uartInterruptEnable(int port) {
    return validPort(port) ? uarts[port].ier : 0;
}

void sim_uartObserveSettings(SimUartSettingsObserver o, void *ctx) {
    observer = o;
    observerCtx = ctx;
}

// Counts bytes in the FIFO, not those still on the wire.
bool sim_uartRxWaiting(int port) {
    return validPort(port) && uarts[port].rxCount > 0;
}
