/*
 * Runs three hardware timers that share a control, a state and a mask register as well as one
 * interrupt. Each timer owns three neighbouring bits in the state and mask registers and a 16-byte
 * block for its counter, reload and match values. timer_open resets a timer, loads it, installs
 * the common handler and starts it; on an interrupt that handler finds the timers concerned from
 * the state bits and calls back through the timers table. timer_suspend and timer_resume carry the
 * registers over a power-down in a static copy.
 */
#include "drivers/timer/timer_hv3310.h"

#include "hw_access.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"

TimerStruct timers[3];

namespace {

bool initDone = false;
TimerHV3310 sleepRegs;

constexpr uint32_t CONTROL = TIMER_BASE + 0x30;
constexpr uint32_t STATE = TIMER_BASE + 0x34;
constexpr uint32_t MASK = TIMER_BASE + 0x38;
constexpr uint32_t REVISION = TIMER_BASE + 0x3C;

uint32_t reg(uint32_t num, uint32_t off) {
    return TIMER_BASE + 0x10 * num + off;
}
// Shifts a three-bit group to its timer's place: timer 1 with 5 gives 0x28.
uint32_t bits(uint32_t num, uint32_t three) {
    return (three & 7u) << (3 * num);
}

void resetOne(uint32_t num) {
    // The timer is stopped and masked before its state is cleared and its registers are zeroed, so
    // that the zeroing cannot raise an interrupt.
    hw_clear32(CONTROL, bits(num, 7));
    hw_set32(MASK, bits(num, 7));
    hw_write32(STATE, bits(num, 7));
    for (uint32_t off = 0; off < 0x10; off += 4)
        hw_write32(reg(num, off), 0);
    // isrCount starts at 0xFFFFFFFF, so the first call of the handler wraps it to 0 and it stays
    // one below the number of calls.
    timers[num] = TimerStruct{0xFFFFFFFF, 0xFFFFFFFF, 0, 0, nullptr, nullptr};
}

void tmrHandler(InterruptChannel, void *data) {
    TimerStruct *t = static_cast<TimerStruct *>(data);
    uint32_t state = hw_read32(STATE);
    // An interrupt without a cause turns the shared source off for all three timers; timer_open
    // turns it on again.
    if (state == 0) {
        interrupt_disable(intSrc_TMR_IRQ);
        return;
    }
    // Looks again for causes that came up while handlers ran, but three times at most, so that a
    // state that keeps returning cannot hold the processor here.
    for (int pass = 0; pass < 3 && state != 0; ++pass) {
        for (uint32_t n = 0; n < 3; ++n) {
            // Whichever of its three bits are set, a timer's handler is called once a pass: state
            // 0x0A calls those of timers 0 and 1.
            if ((state & bits(n, 7)) && t[n].handler) {
                ++t[n].isrCount;
                t[n].handler(t[n].data);
            }
        }
        // Writing ones clears. Only the bits read above are written back, so a different bit
        // raised meanwhile is left for the next pass.
        hw_write32(STATE, state);
        state = hw_read32(STATE);
    }
}

} // namespace

void timer_init() {
    // A repeated call must not reset timers that are already running.
    if (initDone)
        return;
    initDone = true;
    timer_resetAll();
}

void timer_resetAll() {
    for (uint32_t n = 0; n < 3; ++n)
        resetOne(n);
}

int timer_open(uint32_t num, uint32_t tick, int dir, HTimer handler, void *data) {
    if (num > 2)
        return ERR_INVAL;
    if (timers[num].running)
        return ERR_BUSY;
    resetOne(num);
    timers[num].ticks = tick;
    hw_write32(reg(num, 0x0), tick);
    // Counter and reload get the same value, so the first period is as long as those that follow.
    hw_write32(reg(num, 0x4), tick);
    // Any non-zero dir is turned into 1, because timer_setDirection refuses larger values.
    timer_setDirection(num, dir ? 1 : 0);
    timers[num].handler = handler;
    timers[num].data = data;
    timers[num].num = intSrc_TMR_IRQ;
    interrupt_setTriggerMode(intSrc_TMR_IRQ, 0);
    // The handler and its data are in the table before this, since an interrupt may arrive as soon
    // as the timer runs. The whole table is passed because tmrHandler indexes it by timer number.
    if (interrupt_setIsr(intSrc_TMR_IRQ, tmrHandler, timers) != 0)
        return ERR_NOISR;
    timer_enable(num, 1);
    interrupt_enable(intSrc_TMR_IRQ);
    return 0;
}

int timer_close(uint32_t num) {
    if (num > 2)
        return ERR_INVAL;
    // The timer is stopped in any case. ERR_BUSY below only says that the shared interrupt stays
    // on for another one: closing timer 0 while timer 2 runs returns it with timer 0 stopped.
    timer_disable(num, 7);
    for (uint32_t n = 0; n < 3; ++n) {
        if (n != num && timers[n].running)
            return ERR_BUSY;
    }
    interrupt_disable(intSrc_TMR_IRQ);
    return 0;
}

int timer_enable(uint32_t num, uint32_t val) {
    if (num > 2)
        return ERR_INVAL;
    uint32_t c = hw_read32(CONTROL);
    c |= bits(num, 1);
    if (val & 1)
        c |= bits(num, 4);
    c &= ~bits(num, 2); // internal clock
    hw_write32(CONTROL, c);
    // With bit 0 of val clear, the timer's third mask bit is left as it was, and so is its third
    // control bit.
    hw_clear32(MASK, bits(num, (val & 1) ? 7 : 3));
    timers[num].running = 1;
    return 0;
}

// Bits 0 and 1 of mask clear the timer's first control bit, bit 2 clears its third. For timer 1 a
// mask of 7 clears 0x28 in control, then masks and acknowledges 0x38.
int timer_disable(uint32_t num, uint32_t mask) {
    if (num > 2)
        return ERR_INVAL;
    uint32_t c = hw_read32(CONTROL);
    if (mask & 3)
        c &= ~bits(num, 1);
    if (mask & 4)
        c &= ~bits(num, 4);
    hw_write32(CONTROL, c);
    hw_set32(MASK, bits(num, mask));
    hw_write32(STATE, bits(num, mask));
    timers[num].running = 0;
    return 0;
}

int timer_start(uint32_t num) {
    if (num > 2)
        return ERR_INVAL;
    // Unlike timer_enable this leaves the interrupt mask alone, so after timer_stop the timer goes
    // on with the mask it had.
    hw_set32(CONTROL, bits(num, 5));
    timers[num].running = 1;
    return 0;
}

int timer_stop(uint32_t num) {
    if (num > 2)
        return ERR_INVAL;
    hw_clear32(CONTROL, bits(num, 5));
    timers[num].running = 0;
    return 0;
}

int timer_mask(uint32_t num, uint32_t mask) {
    if (num > 2)
        return ERR_INVAL;
    hw_set32(MASK, bits(num, mask));
    return 0;
}

int timer_unmask(uint32_t num) {
    if (num > 2)
        return ERR_INVAL;
    hw_clear32(MASK, bits(num, 7));
    return 0;
}

uint32_t timer_getCounter(uint32_t num) {
    if (num > 2)
        return uint32_t(ERR_INVAL);
    return hw_read32(reg(num, 0x0));
}

#define TIMER_WRITE(name, off)                                                                     \
    int name(uint32_t num, uint32_t val) {                                                         \
        if (num > 2)                                                                               \
            return ERR_INVAL;                                                                      \
        hw_write32(reg(num, off), val);                                                            \
        return 0;                                                                                  \
    }
TIMER_WRITE(timer_setCounter, 0x0)
TIMER_WRITE(timer_reload, 0x4)
TIMER_WRITE(timer_match1, 0x8)
TIMER_WRITE(timer_match2, 0xC)

int timer_setDirection(uint32_t num, uint32_t val) {
    if (num > 2 || val > 1)
        return ERR_INVAL;
    if (val)
        hw_set32(CONTROL, 1u << (9 + num));
    else
        hw_clear32(CONTROL, 1u << (9 + num));
    return 0;
}

uint32_t timer_getIRQstatus(uint32_t num) {
    if (num > 2)
        return uint32_t(ERR_INVAL);
    // State 0x28 gives 5 for timer 1 and 0 for the other two.
    return (hw_read32(STATE) >> (3 * num)) & 7;
}

int timer_clearIRQ(uint32_t num) {
    if (num > 2)
        return ERR_INVAL;
    hw_write32(STATE, bits(num, 7));
    return 0;
}

uint32_t timer_getRevision() {
    return hw_read32(REVISION);
}

int timer_suspend() {
    for (uint32_t n = 0; n < 3; ++n) {
        sleepRegs.timer[n].counter = hw_read32(reg(n, 0x0));
        sleepRegs.timer[n].load = hw_read32(reg(n, 0x4));
        sleepRegs.timer[n].match1 = hw_read32(reg(n, 0x8));
        sleepRegs.timer[n].match2 = hw_read32(reg(n, 0xC));
    }
    sleepRegs.control = hw_read32(CONTROL);
    sleepRegs.interrupt_mask = hw_read32(MASK);
    return 0;
}

int timer_resume() {
    for (uint32_t n = 0; n < 3; ++n) {
        hw_write32(reg(n, 0x0), sleepRegs.timer[n].counter);
        hw_write32(reg(n, 0x4), sleepRegs.timer[n].load);
        hw_write32(reg(n, 0x8), sleepRegs.timer[n].match1);
        hw_write32(reg(n, 0xC), sleepRegs.timer[n].match2);
    }
    // Control goes last, so that a timer starts counting again only with its saved counter,
    // reload, match values and mask in place.
    hw_write32(MASK, sleepRegs.interrupt_mask);
    hw_write32(CONTROL, sleepRegs.control);
    return 0;
}

void timer_testReset() {
    initDone = false;
    for (auto &t : timers)
        t = TimerStruct{};
}
