// SSP controller model (0x30300000, interrupt source 4) as an SPI master
// with one device on its chip select. Words move in virtual time: the
// model catches up with the clock at each register access, so a transfer
// costs nothing while nobody looks at it.
#include "sim.h"
#include "sim_internal.h"

namespace {

constexpr uint32_t SSP_BASE = 0x30300000;
constexpr int fifoDepth = 32;

enum : uint32_t {
    R_CTRL0 = 0x00,
    R_CTRL1 = 0x04,
    R_CTRL2 = 0x08,
    R_STATUS = 0x0C,
    R_DATA = 0x18,
    C2_ENABLE = 1u << 0,
    C2_RXCLEAR = 1u << 2,
    C2_TXCLEAR = 1u << 3,
    C2_RECEIVE = 1u << 7,
    C2_TRANSMIT = 1u << 8,
    C2_FRAMEEND = 1u << 9,
    ST_BUSY = 1u << 2,
};

struct Fifo {
    uint16_t words[fifoDepth];
    int head = 0;
    int count = 0;
    void clear() { head = count = 0; }
    bool full() const { return count == fifoDepth; }
    void push(uint16_t w) {
        if (full())
            return; // overrun: the word is lost
        words[(head + count) % fifoDepth] = w;
        ++count;
    }
    uint16_t pop() {
        if (count == 0)
            return 0;
        uint16_t w = words[head];
        head = (head + 1) % fifoDepth;
        --count;
        return w;
    }
};

struct Ssp {
    uint32_t regs[0x40 / 4];
    Fifo tx, rx;
    bool selected = false;
    bool shifting = false;
    bool shiftReceiving = false;
    uint16_t shiftWord = 0;
    uint64_t shiftDone = 0;
    bool held = false;
    SimSpiDevice device;
};
Ssp ssp;

uint32_t &R(uint32_t off) {
    return ssp.regs[off / 4];
}

uint32_t wordBits() {
    return ((R(R_CTRL1) >> 16) & 0x1F) + 1;
}

uint64_t wordCycles() {
    return uint64_t(2) * ((R(R_CTRL1) & 0xFFFF) + 1) * wordBits();
}

bool transmitting() {
    return ssp.selected && (R(R_CTRL2) & C2_TRANSMIT);
}
bool receiving() {
    return ssp.selected && (R(R_CTRL2) & C2_RECEIVE) && !(R(R_CTRL2) & C2_TRANSMIT);
}

// Starts the next word at time t when the mode has one to move.
void startNext(uint64_t t) {
    if (ssp.shifting || ssp.held)
        return;
    if (transmitting() && ssp.tx.count > 0) {
        ssp.shiftWord = ssp.tx.pop();
        ssp.shiftReceiving = false;
    } else if (receiving() && !ssp.rx.full()) {
        ssp.shiftWord = 0xFF;
        ssp.shiftReceiving = true;
    } else {
        return;
    }
    ssp.shifting = true;
    ssp.shiftDone = t + wordCycles();
}

uint8_t exchange(uint8_t out, bool in) {
    if (ssp.device.exchange)
        return ssp.device.exchange(ssp.device.ctx, out, in);
    return 0xFF; // nothing on the line: MISO pulled up
}

// Completes every word due by now, starting the next ones as it goes.
void catchUp() {
    uint64_t now = sim_now();
    while (ssp.shifting && !ssp.held && ssp.shiftDone <= now) {
        ssp.shifting = false;
        uint8_t in = exchange(uint8_t(ssp.shiftWord), ssp.shiftReceiving);
        if (ssp.shiftReceiving)
            ssp.rx.push(in);
        startNext(ssp.shiftDone);
    }
}

void setSelected(bool selected) {
    if (selected == ssp.selected)
        return;
    // A word cut by the frame's end never reaches the device.
    ssp.shifting = false;
    ssp.selected = selected;
    if (selected) {
        if (ssp.device.select)
            ssp.device.select(ssp.device.ctx);
    } else if (ssp.device.deselect) {
        ssp.device.deselect(ssp.device.ctx);
    }
}

uint32_t sspRead(void *, uint32_t offset, int) {
    offset &= ~3u;
    catchUp();
    switch (offset) {
    case R_STATUS: {
        uint32_t s = uint32_t(ssp.rx.count) << 4 | uint32_t(ssp.tx.count) << 12;
        if (ssp.shifting || (transmitting() && ssp.tx.count > 0))
            s |= ST_BUSY;
        return s;
    }
    case R_DATA:
        return ssp.rx.pop();
    default:
        return offset < sizeof ssp.regs ? R(offset) : 0;
    }
}

void sspWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= ~3u;
    catchUp();
    uint64_t now = sim_now();
    switch (offset) {
    case R_STATUS:
        return;
    case R_DATA:
        ssp.tx.push(uint16_t(value & 0xFFFF));
        startNext(now);
        return;
    case R_CTRL2:
        if (value & C2_RXCLEAR)
            ssp.rx.clear();
        if (value & C2_TXCLEAR)
            ssp.tx.clear();
        R(R_CTRL2) = value & ~(C2_RXCLEAR | C2_TXCLEAR);
        setSelected((value & C2_ENABLE) && !(value & C2_FRAMEEND));
        // A word being sent finishes; one being received stops when
        // receiving does.
        if (ssp.shifting && ssp.shiftReceiving && !receiving())
            ssp.shifting = false;
        startNext(now);
        return;
    default:
        if (offset < sizeof ssp.regs)
            R(offset) = value;
        return;
    }
}

} // namespace

void sim_sspPowerOn() {
    SimSpiDevice keep = ssp.device;
    ssp = Ssp{};
    ssp.device = keep;
    R(R_CTRL2) = C2_FRAMEEND;
    sim_busMap(SimDevice{"ssp", SSP_BASE, 0x1000, sspRead, sspWrite, nullptr});
}

void sim_sspAttach(const SimSpiDevice &device) {
    ssp.device = device;
}

uint32_t sim_sspSckHz() {
    return uint32_t(SIM_APB_HZ / (2 * ((R(R_CTRL1) & 0xFFFF) + 1)));
}

void sim_sspHold(bool held) {
    catchUp();
    if (ssp.held && !held && ssp.shifting) {
        // The word under way starts again from now.
        ssp.shiftDone = sim_now() + wordCycles();
    }
    ssp.held = held;
    if (!held)
        startNext(sim_now());
}
