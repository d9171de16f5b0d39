// Interrupt controller model (0x22A00000): two banks of 32 sources with
// enable, trigger mode (edge/level) and level (polarity) registers, latched
// edges, write-1-to-clear pending bits, and the IRQ line into the core.
#include "sim.h"
#include "sim_internal.h"

namespace {

constexpr uint32_t INTC_BASE = 0x22A00000;

struct Bank {
    uint32_t enable, mode, level, latch, line;
};

struct Intc {
    Bank bank[2];
    uint32_t platformCtrl;
};
Intc intc;

// Active state of a source's input: a high line, or a low one when the
// level bit selects active-low.
uint32_t active(const Bank &b) {
    return b.line ^ b.level;
}

uint32_t pending(const Bank &b) {
    return (b.latch & b.mode) | (active(b) & ~b.mode);
}

void update() {
    bool irq = false;
    for (const Bank &b : intc.bank)
        irq = irq || (pending(b) & b.enable) != 0;
    sim_setIrqLine(irq);
    sim_checkInterrupts();
}

uint32_t intcRead(void *, uint32_t offset, int) {
    if (offset == 0x00)
        return pending(intc.bank[0]) & intc.bank[0].enable;
    if (offset == 0x20)
        return 0; // nothing is routed to FIQ
    if (offset == 0x50)
        return 0x00010203; // revision
    if (offset == 0x54)
        return 30; // feature word: number of sources
    if (offset == 0x208)
        return intc.platformCtrl;
    uint32_t b = offset >= 0x60 && offset < 0xC0 ? 1 : 0;
    const Bank &k = intc.bank[b];
    switch (offset - b * 0x60) {
    case 0x04:
        return k.enable;
    case 0x0C:
        return k.mode;
    case 0x10:
        return k.level;
    case 0x14:
        return pending(k) & k.enable;
    default:
        return 0;
    }
}

void intcWrite(void *, uint32_t offset, uint32_t value, int) {
    if (offset == 0x208) {
        intc.platformCtrl = value;
        return;
    }
    uint32_t b = offset >= 0x60 && offset < 0xC0 ? 1 : 0;
    Bank &k = intc.bank[b];
    switch (offset - b * 0x60) {
    case 0x04:
        k.enable = value;
        break;
    case 0x08:
        k.latch &= ~value;
        break;
    case 0x0C:
        k.mode = value;
        break;
    case 0x10:
        k.level = value;
        break;
    default:
        return;
    }
    update();
}

} // namespace

void sim_intcPowerOn() {
    intc = Intc{};
    intc.platformCtrl = 1u << 19;
    sim_busMap(SimDevice{"intc", INTC_BASE, 0x1000, intcRead, intcWrite, nullptr});
}

void sim_intcSetLine(int src, bool high) {
    if (src < 0 || src >= 64)
        return;
    Bank &k = intc.bank[src / 32];
    uint32_t bit = 1u << (src % 32);
    uint32_t wasActive = active(k) & bit;
    if (high)
        k.line |= bit;
    else
        k.line &= ~bit;
    // An edge source latches the transition into its active state.
    if (!wasActive && (active(k) & bit))
        k.latch |= bit;
    update();
}

uint32_t sim_intcEnabled(int bank) {
    return intc.bank[bank & 1].enable;
}
