// I2C master model (0x30400000, interrupt source 3) and the bus behind it.
// A control write with the transfer bit clocks one byte (start and address
// byte, a byte written, or a byte read with or without acknowledge), done
// after 9 SCL periods of the clock divider; a stop follows in one more
// period. Status bits (no acknowledge 0x02, byte transmitted 0x10, byte
// received 0x20, stop detected 0x80, arbitration lost 0x400) accumulate
// until the status register is read. The interrupt line is up while any
// interrupt enable (control bits 8-14) is set and a status bit is waiting.
#include "sim.h"
#include "sim_internal.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t I2C_BASE = 0x30400000;
constexpr int I2C_SOURCE = 3;

enum : uint32_t {
    C_RESET = 0x01,
    C_START = 0x10,
    C_STOP = 0x20,
    C_NACK = 0x40,
    C_XFER = 0x80,
    C_INTS = 0x7F00,
    S_NACK = 0x02,
    S_TX = 0x10,
    S_RX = 0x20,
    S_STOP = 0x80,
    S_ARB = 0x400,
};

// Both widths are 1 or 2, as sim_i2cAddDevice turns other values into 1. A register missing from
// regs reads as 0.
struct Device {
    int regBytes = 1;
    int dataBytes = 1;
    SimI2cHooks hooks;
    std::map<uint32_t, uint32_t> regs;
    int nackByte = -2; // -2 none, -1 the address, n the byte after it
};

// Lives from a start to the stop. A repeated start keeps pointer, written and readBytes, so a
// register address written first and the read that follows form one transfer.
struct Transfer {
    bool active = false;
    uint8_t address = 0; // write address of the device addressed
    bool addressNacked = false;
    bool read = false;
    int index = 0; // bytes after the address byte in this segment
    uint32_t pointer = 0;
    int pointerBytes = 0;
    uint32_t word = 0; // data word being assembled or sent
    int wordBytes = 0;
    // For the trace.
    uint32_t reg = 0;
    bool regSeen = false;
    std::vector<uint8_t> written, readBytes;
    bool dataNacked = false;
};

struct I2c {
    uint32_t regs[0x30 / 4];
    uint32_t status;
    uint32_t rx;
    uint32_t pendingCtrl;
    SimEvent byteDone;
    bool line;
    // Faults set from outside: a reset through the control register leaves them in place, power-on
    // clears them.
    bool held, noStop, arbitration;
    bool stalled; // a byte asked for while the bus was held
    Transfer xfer;
};
I2c i2c;
std::map<uint8_t, Device> devices;
std::string busLog;
SimI2cObserver observer = nullptr;
uint64_t transfers = 0;
void *observerCtx = nullptr;

uint32_t &R(uint32_t off) {
    return i2c.regs[off / 4];
}

void log(const char *token) {
    // Past 1 MiB the whole log is dropped and begins again with this token.
    if (busLog.size() > (size_t(1) << 20))
        busLog.clear();
    if (!busLog.empty())
        busLog += ' ';
    busLog += token;
}

void logByte(const char *tag, uint8_t b) {
    char t[8];
    std::snprintf(t, sizeof t, "%s:%02x", tag, b);
    log(t);
}

void updateLine() {
    bool line = (R(0x00) & C_INTS) && (i2c.status & (S_NACK | S_TX | S_RX | S_STOP | S_ARB));
    if (line != i2c.line) {
        // Stored before the call, because the interrupt controller checks for interrupts at once
        // and a handler reading the status would come back here.
        i2c.line = line;
        sim_intcSetLine(I2C_SOURCE, line);
    }
}

uint32_t periodCycles() {
    uint32_t div = R(0x08) & 0xFFFF;
    uint32_t glitch = (R(0x14) >> 10) & 0xF;
    // A divider of 163 with no glitch cycles gives 2 * 165 = 330 cycles, so a byte takes 2970.
    // Zeroed registers still give 4, which keeps the division in sim_i2cSclHz valid.
    return 2 * (div + 2) + glitch;
}

Device *deviceAt(uint8_t address) {
    auto it = devices.find(uint8_t(address & 0xFE));
    return it == devices.end() ? nullptr : &it->second;
}

void report() {
    Transfer &x = i2c.xfer;
    if (!observer || !x.active)
        return;
    char text[600];
    int n = std::snprintf(text, sizeof text, "i2c 0x%02x", unsigned(x.address));
    if (x.addressNacked) {
        std::snprintf(text + n, sizeof text - size_t(n), " nack");
        observer(observerCtx, text);
        return;
    }
    // One byte read makes the whole transfer a read; the register address sent before it is shown
    // through reg. Device 0x34, register 0x12 and a byte 0x5a give "i2c 0x34 r 12: 5a".
    bool isRead = !x.readBytes.empty();
    n += std::snprintf(text + n, sizeof text - size_t(n), " %c", isRead ? 'r' : 'w');
    Device *d = deviceAt(x.address);
    if (x.regSeen && d) {
        n += std::snprintf(text + n, sizeof text - size_t(n),
                           d->regBytes == 2 ? " %04x:" : " %02x:", unsigned(x.reg));
    }
    const std::vector<uint8_t> &bytes = isRead ? x.readBytes : x.written;
    // Stopping 8 short leaves room for one more item and the terminator, so n stays the true
    // length. The bytes of a longer transfer are cut off.
    for (size_t i = 0; i < bytes.size() && n < int(sizeof text) - 8; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), " %02x", unsigned(bytes[i]));
    if (x.dataNacked && n < int(sizeof text) - 8)
        std::snprintf(text + n, sizeof text - size_t(n), " nack");
    observer(observerCtx, text);
}

void stopCondition() {
    log("P");
    // Must run before xfer is cleared, since the text is built from it.
    report();
    i2c.xfer = Transfer{};
    if (!i2c.noStop)
        i2c.status |= S_STOP;
}

// One byte on the bus, as the control value asked; returns the status bits.
uint32_t clockByte(uint32_t ctrl) {
    Transfer &x = i2c.xfer;
    uint8_t out = uint8_t(R(0x0C));
    if (ctrl & C_START) {
        bool repeated = x.active;
        log(repeated ? "Sr" : "S");
        if (!repeated) {
            // This zeroes the pointer too, so a read without a register address before it begins
            // at register 0.
            x = Transfer{};
            x.active = true;
            ++transfers;
        }
        x.address = uint8_t(out & 0xFE);
        x.read = out & 1;
        // Forced refusals count bytes from here, so the count begins again after a repeated start.
        x.index = 0;
        x.wordBytes = 0;
        Device *d = deviceAt(out);
        bool ack = d && d->nackByte != -1 && (!d->hooks.acks || d->hooks.acks(d->hooks.ctx));
        x.addressNacked = !ack;
        logByte(ack ? "A" : "N", out);
        // The next bytes written are taken as a register address. A read segment leaves the
        // pointer alone and continues from it.
        if (!x.read)
            x.pointerBytes = 0;
        // A refused address byte still counts as transmitted, giving 0x12 in all.
        return ack ? uint32_t(S_TX) : uint32_t(S_TX | S_NACK);
    }
    // Without a device that acknowledged its address, reads below return 0xFF and writes are
    // refused.
    Device *d = x.active && !x.addressNacked ? deviceAt(x.address) : nullptr;
    if (x.read) {
        uint8_t value = 0xFF;
        if (d) {
            // The word is fetched once, at its first byte, so both halves of a 16-bit value belong
            // together and the read hook runs once per word. A hook returning false falls back to
            // the stored register.
            if (x.wordBytes == 0) {
                uint32_t v = 0;
                if (!(d->hooks.read && d->hooks.read(d->hooks.ctx, x.pointer, &v)))
                    v = d->regs.count(x.pointer) ? d->regs[x.pointer] : 0;
                x.word = v;
            }
            // High byte first: a 16-bit word 0x1234 is shifted by 8 to send 0x12, then by 0 to
            // send 0x34.
            int shift = 8 * (d->dataBytes - 1 - x.wordBytes);
            value = uint8_t(x.word >> shift);
            if (++x.wordBytes == d->dataBytes) {
                x.wordBytes = 0;
                x.pointer += d->hooks.addressStep;
            }
        }
        ++x.index;
        i2c.rx = value;
        x.readBytes.push_back(value);
        // In the bus log a lower-case r or w marks a byte that was not acknowledged.
        logByte((ctrl & C_NACK) ? "r" : "R", value);
        return S_RX;
    }
    bool ack = d && d->nackByte != x.index;
    ++x.index;
    logByte(ack ? "W" : "w", out);
    if (!ack) {
        x.dataNacked = true;
        return S_TX | S_NACK;
    }
    if (x.pointerBytes < d->regBytes) {
        // Bytes 0x12 and 0x34 build 0x1234; the mask pushes out what an earlier segment left in
        // the pointer.
        x.pointer = (x.pointer << 8 | out) & (d->regBytes == 2 ? 0xFFFFu : 0xFFu);
        if (++x.pointerBytes == d->regBytes) {
            x.reg = x.pointer;
            x.regSeen = true;
        }
        return S_TX;
    }
    x.written.push_back(out);
    x.word = x.word << 8 | out;
    if (++x.wordBytes == d->dataBytes) {
        uint32_t value = x.word & (d->dataBytes == 2 ? 0xFFFFu : 0xFFu);
        // Stored before the hook runs, so the hook can already read the new value back. It must
        // not remove the device, as d is used again below.
        d->regs[x.pointer] = value;
        if (d->hooks.written)
            d->hooks.written(d->hooks.ctx, x.pointer, value);
        x.pointer += d->hooks.addressStep;
        x.word = 0;
        x.wordBytes = 0;
    }
    return S_TX;
}

void byteDone(void *) {
    uint32_t ctrl = i2c.pendingCtrl;
    // The loss takes the place of the pending byte or stop: nothing is clocked, logged or
    // reported, and the flag works once.
    if (i2c.arbitration) {
        i2c.arbitration = false;
        i2c.status |= S_ARB;
        i2c.xfer = Transfer{};
        updateLine();
        return;
    }
    // The byte goes before its stop, and the line is updated after both, so a final write shows
    // 0x90 in a single status read.
    if (ctrl & C_XFER)
        i2c.status |= clockByte(ctrl);
    if (ctrl & C_STOP)
        stopCondition();
    updateLine();
}

uint32_t i2cRead(void *, uint32_t offset, int) {
    offset &= ~3u;
    if (offset == 0x04) {
        uint32_t s = i2c.status;
        i2c.status = 0;
        updateLine();
        return s;
    }
    // The offset is shared: writes set the byte to send, reads return the last byte received.
    if (offset == 0x0C)
        return i2c.rx;
    return offset < sizeof i2c.regs ? R(offset) : 0;
}

void i2cWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= ~3u;
    if (offset >= sizeof i2c.regs || offset == 0x04)
        return;
    if (offset != 0x00) {
        R(offset) = value;
        return;
    }
    if (value & C_RESET) {
        // Reset drops the byte in progress without a stop or a report. The divider and the other
        // registers keep their values.
        sim_eventCancel(&i2c.byteDone);
        i2c.stalled = false;
        i2c.status = 0;
        i2c.xfer = Transfer{};
        R(0x00) = value & ~C_RESET;
        updateLine();
        return;
    }
    R(0x00) = value;
    // Nothing is scheduled while the bus is held; sim_i2cHold starts the remembered request on
    // release.
    if ((value & (C_XFER | C_STOP)) && i2c.held) {
        i2c.pendingCtrl = value;
        i2c.stalled = true;
    } else if (value & (C_XFER | C_STOP)) {
        i2c.pendingCtrl = value;
        uint64_t periods = ((value & C_XFER) ? 9 : 0) + ((value & C_STOP) ? 1 : 0);
        sim_eventSchedule(&i2c.byteDone, sim_now() + periods * periodCycles());
    }
    // The enable bits may have changed while a status bit was already waiting.
    updateLine();
}

} // namespace

void sim_i2cPowerOn() {
    // Cancelled before the assignment below overwrites the event. Devices and the observer are
    // dropped as well, so they have to be added after power-on.
    sim_eventCancel(&i2c.byteDone);
    i2c = I2c{};
    i2c.byteDone.fire = byteDone;
    devices.clear();
    busLog.clear();
    transfers = 0;
    observer = nullptr;
    observerCtx = nullptr;
    sim_busMap(SimDevice{"i2c", I2C_BASE, 0x1000, i2cRead, i2cWrite, nullptr});
}

void sim_i2cAddDevice(uint8_t writeAddress, int regBytes, int dataBytes, const SimI2cHooks &hooks) {
    Device d;
    d.regBytes = regBytes == 2 ? 2 : 1;
    d.dataBytes = dataBytes == 2 ? 2 : 1;
    d.hooks = hooks;
    // Adding an address again replaces the device, with its registers and any forced refusal.
    devices[uint8_t(writeAddress & 0xFE)] = d;
}

void sim_i2cRemoveDevice(uint8_t writeAddress) {
    devices.erase(uint8_t(writeAddress & 0xFE));
}

uint32_t sim_i2cRegister(uint8_t writeAddress, uint32_t reg) {
    Device *d = deviceAt(writeAddress);
    // Gives the stored value without asking the read hook.
    return d && d->regs.count(reg) ? d->regs[reg] : 0;
}

void sim_i2cSetRegister(uint8_t writeAddress, uint32_t reg, uint32_t value) {
    // The written hook is not called for values set this way.
    if (Device *d = deviceAt(writeAddress))
        d->regs[reg] = value;
}

void sim_i2cNack(uint8_t writeAddress, int byteIndex) {
    if (Device *d = deviceAt(writeAddress))
        d->nackByte = byteIndex < 0 ? -1 : byteIndex;
}

void sim_i2cHold(bool held) {
    i2c.held = held;
    // A byte cut short is not resumed: on release it is clocked again for its full time.
    if (held && i2c.byteDone.queued) {
        sim_eventCancel(&i2c.byteDone);
        i2c.stalled = true;
    } else if (!held && i2c.stalled) {
        // The bus is let go: the byte asked for goes ahead.
        i2c.stalled = false;
        uint32_t ctrl = i2c.pendingCtrl;
        uint64_t periods = ((ctrl & C_XFER) ? 9 : 0) + ((ctrl & C_STOP) ? 1 : 0);
        sim_eventSchedule(&i2c.byteDone, sim_now() + periods * periodCycles());
    }
}

void sim_i2cNoStop(bool on) {
    i2c.noStop = on;
}

void sim_i2cArbitrationLoss() {
    i2c.arbitration = true;
}

void sim_i2cClearFaults() {
    // The released byte completes in a later event, after the other faults are cleared, so it runs
    // normally.
    sim_i2cHold(false);
    i2c.noStop = i2c.arbitration = false;
    for (auto &d : devices)
        d.second.nackByte = -2;
}

const std::string &sim_i2cBusLog() {
    return busLog;
}

void sim_i2cClearBusLog() {
    busLog.clear();
}

uint32_t sim_i2cSclHz() {
    return uint32_t(SIM_APB_HZ / periodCycles());
}

void sim_i2cObserve(SimI2cObserver o, void *ctx) {
    observer = o;
    observerCtx = ctx;
}

uint64_t sim_i2cTransfers() {
    // Counts fresh starts, including those whose address was refused; repeated starts add nothing.
    return transfers;
}
