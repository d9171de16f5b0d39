// Timer block model (0x30500000): three 32-bit timers on the bus clock with
// reload, direction and overflow interrupt, one shared interrupt (source 11).
// The counters are computed from virtual time; overflows are device events.
// (The match registers are kept but raise nothing.)
#include "sim.h"
#include "sim_internal.h"

namespace {

constexpr uint32_t TMR_BASE = 0x30500000;
constexpr int TMR_SOURCE = 11;

// The count is not stored while running: it follows from startCount, startCycle and the clock.
// Code that changes one of the two must set both, as rebase does.
struct Timer {
    uint32_t load, match1, match2;
    bool running;
    uint32_t startCount; // counter value at startCycle
    uint64_t startCycle;
    SimEvent overflow;
};

struct Timers {
    Timer t[3];
    uint32_t control, state, mask;
};
Timers tmr;

// Control has three bits per timer from bit 0 and the directions from bit 9. Timer 1 uses bit 3
// (enable), bit 5 (overflow interrupt) and bit 10 (up).
bool countsUp(int n) {
    return (tmr.control >> (9 + n)) & 1;
}
bool enabled(int n) {
    return (tmr.control >> (3 * n)) & 1;
}
bool overflowIrq(int n) {
    return (tmr.control >> (3 * n + 2)) & 1;
}

// Cycles from count c to the next overflow.
uint64_t toOverflow(int n, uint32_t c) {
    if (countsUp(n))
        return (uint64_t(1) << 32) - c;
    // Counting down from 0 takes the load value, or the full 2^32 if that is 0 too. The result is
    // thus never 0, which counterNow needs for its modulo.
    return c ? c : (tmr.t[n].load ? tmr.t[n].load : (uint64_t(1) << 32));
}

uint32_t counterNow(int n) {
    const Timer &t = tmr.t[n];
    if (!t.running)
        return t.startCount;
    uint64_t e = sim_now() - t.startCycle;
    uint64_t first = toOverflow(n, t.startCount);
    if (e < first)
        return countsUp(n) ? uint32_t(t.startCount + e) : uint32_t(t.startCount - e);
    // After the first overflow the timer repeats from load. Counting down from 10 with load 100,
    // 25 cycles later: 15 past the overflow, so the count is 85.
    uint64_t period = toOverflow(n, t.load);
    uint64_t k = (e - first) % period;
    return countsUp(n) ? uint32_t(t.load + k) : uint32_t(t.load - k);
}

void updateLine() {
    sim_intcSetLine(TMR_SOURCE, (tmr.state & ~tmr.mask & 0x1FF) != 0);
}

void schedule(int n) {
    Timer &t = tmr.t[n];
    if (t.running)
        sim_eventSchedule(&t.overflow, t.startCycle + toOverflow(n, t.startCount));
    else
        sim_eventCancel(&t.overflow);
}

void overflowFire(void *ctx) {
    int n = int(reinterpret_cast<uintptr_t>(ctx));
    Timer &t = tmr.t[n];
    // The due time is taken rather than sim_now(), so an event served late does not make the timer
    // drift.
    t.startCycle = t.overflow.when;
    t.startCount = t.load;
    if (overflowIrq(n))
        tmr.state |= 4u << (3 * n);
    schedule(n);
    updateLine();
}

void rebase(int n, uint32_t count) {
    Timer &t = tmr.t[n];
    t.startCount = count;
    t.startCycle = sim_now();
    schedule(n);
}

uint32_t tmrRead(void *, uint32_t offset, int) {
    if (offset < 0x30) {
        int n = int(offset / 0x10);
        switch (offset % 0x10) {
        case 0x0:
            return counterNow(n);
        case 0x4:
            return tmr.t[n].load;
        case 0x8:
            return tmr.t[n].match1;
        default:
            return tmr.t[n].match2;
        }
    }
    switch (offset) {
    case 0x30:
        return tmr.control;
    case 0x34:
        return tmr.state;
    case 0x38:
        return tmr.mask;
    case 0x3C:
        return 0x00010100;
    default:
        return 0;
    }
}

void tmrWrite(void *, uint32_t offset, uint32_t value, int) {
    if (offset < 0x30) {
        int n = int(offset / 0x10);
        switch (offset % 0x10) {
        case 0x0:
            rebase(n, value);
            break;
        case 0x4:
            // Leaves the count under way alone; the value is copied into startCount at an
            // overflow.
            tmr.t[n].load = value;
            break;
        case 0x8:
            tmr.t[n].match1 = value;
            break;
        default:
            tmr.t[n].match2 = value;
            break;
        }
        return;
    }
    switch (offset) {
    case 0x30: {
        // The counts are taken under the old control word, because direction and enable decide how
        // they are computed. Each timer then goes on from its count under the new word.
        uint32_t counts[3];
        for (int n = 0; n < 3; ++n)
            counts[n] = counterNow(n);
        tmr.control = value;
        for (int n = 0; n < 3; ++n) {
            tmr.t[n].running = enabled(n);
            rebase(n, counts[n]);
        }
        break;
    }
    case 0x34:
        // Writing 1 clears a status bit; the updateLine below then drops the interrupt if nothing
        // unmasked is left.
        tmr.state &= ~value;
        break;
    case 0x38:
        tmr.mask = value;
        break;
    default:
        return;
    }
    updateLine();
}

} // namespace

void sim_timerPowerOn() {
    tmr = Timers{};
    for (int n = 0; n < 3; ++n) {
        // The assignment above wipes the events too, so their callbacks are set again. ctx carries
        // the timer's index, not a pointer.
        tmr.t[n].overflow.fire = overflowFire;
        tmr.t[n].overflow.ctx = reinterpret_cast<void *>(uintptr_t(n));
    }
    sim_busMap(SimDevice{"timer", TMR_BASE, 0x1000, tmrRead, tmrWrite, nullptr});
}
