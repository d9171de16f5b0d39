/*
 * Hands out the 32 pins, programs their registers and routes the shared GPIO interrupt to a
 * handler per pin. After gpio_init, a user takes a pin with gpio_request, fills in its description
 * and calls gpio_open, which writes that description to the hardware. The gpios table links the
 * two sides: a handle points into it, and the interrupt routine looks up handler and data there. A
 * pin goes back through gpio_close and then gpio_release.
 */
#include "drivers/gpio/gpio_hv3310.h"

#include "Norvane/log/log.h"
#include "hw_access.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"

// gpio_init must run before a pin is used: until clearRecords numbers the entries, every port is 0
// and every handle would act on bit 0.
GPIO_Data gpios[32];

namespace {

bool init = false;
GpioSuspend gpioSuspend;

const char kFile[] = "library/drivers/gpio/gpio_hv3310";

#define GPIO_ASSERT(cond, text)                                                                    \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

uint32_t rd(uint32_t off) {
    return hw_read32(GPIO_BASE + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(GPIO_BASE + off, v);
}
void setBits(uint32_t off, uint32_t bits) {
    hw_set32(GPIO_BASE + off, bits);
}
void clearBits(uint32_t off, uint32_t bits) {
    hw_clear32(GPIO_BASE + off, bits);
}

// Works because the description is the first member of its entry. A handle must come from
// gpio_request; a GPIO_Pin of the caller's own has no port behind it.
GPIO_Data *entryOf(GPIO_Pin *pin) {
    return reinterpret_cast<GPIO_Data *>(pin);
}

uint32_t maskOf(GPIO_Pin *pin) {
    return 1u << (entryOf(pin)->port & 31);
}

// Serves the pins that were pending on entry, lowest number first: a status of 0x21 calls the
// handlers of pins 0 and 5.
void isr(InterruptChannel, void *pData) {
    auto *table = static_cast<GPIO_Data *>(pData);
    uint32_t status = rd(GPIO_PENDING);
    if (status == 0) {
        // An interrupt with no pending pin turns the whole source off, so that it cannot fire
        // endlessly. A later gpio_open with a handler, or gpio_exitCriticalSection, turns it on
        // again.
        interrupt_disable(intSrc_GPIO_IRQ);
        return;
    }
    for (uint32_t p = 0; p < 32; ++p) {
        uint32_t bit = 1u << p;
        if (!(status & bit))
            continue;
        if (table[p].handler)
            table[p].handler(p, table[p].data, bit);
        // The acknowledge follows the handler, which gives a level-triggered pin the chance to
        // quiet its source first. A pin without a handler is acknowledged too, or it would stay
        // pending.
        wr(GPIO_ACK, bit);
    }
}

// Asks the interrupt table itself instead of keeping a flag, so gpio_open notices when the routine
// was removed or replaced.
bool isrInstalled() {
    return isrItems[intSrc_GPIO_IRQ].intFunction == isr &&
           isrItems[intSrc_GPIO_IRQ].intSrc == intSrc_GPIO_IRQ;
}

void clearRecords() {
    for (uint32_t p = 0; p < 32; ++p) {
        gpios[p] = GPIO_Data{};
        gpios[p].port = p;
        gpios[p].irq = -1;
    }
}

} // namespace

void gpio_init() {
    if (init)
        return;
    interrupt_closeIRQ(intSrc_GPIO_IRQ);
    wr(GPIO_PULLEN, 0x7860);
    wr(GPIO_PULLDIR, 0x7860);
    // The output levels are written before GPIO_DIR, so the pins already have their level when
    // they start to drive.
    wr(GPIO_SET, 0x460);
    wr(GPIO_CLEAR, 0x2C390);
    wr(GPIO_DIR, 0x287F0);
    clearRecords();
    init = true;
}

// The description still holds what the last user left in it, so the new owner must set every field
// before gpio_open.
GPIO_Pin *gpio_request(uint32_t port) {
    if (port > 31 || gpios[port].busy)
        return nullptr;
    gpios[port].busy = true;
    return &gpios[port].pin;
}

int gpio_release(GPIO_Pin *pin) {
    if (!pin)
        return 0;
    GPIO_Data *e = entryOf(pin);
    // An open pin must be closed first, or its handler could still run for a pin that somebody
    // else has taken.
    if (e->isOpen)
        return ERR_INVAL;
    e->busy = false;
    return 0;
}

int gpio_open(GPIO_Pin *pin, HGpio handler, void *pData) {
    GPIO_ASSERT(pin != nullptr, "pin");
    GPIO_Data *e = entryOf(pin);
    uint32_t bit = maskOf(pin);
    gpio_setDir(pin);
    gpio_setPullMode(pin);
    gpio_enableFilter(pin);
    // gpio_setDir has written a high default already; this also covers a low one.
    if (pin->dir == gpio_dirOutput)
        gpio_setValue(pin, pin->defValue);
    if (handler) {
        bool installed = isrInstalled();
        // Keeps the shared routine out while this pin's trigger and record are half changed.
        if (installed)
            interrupt_disable(intSrc_GPIO_IRQ);
        gpio_setInterruptMode(pin);
        // Drops an event that the change of trigger mode may have left pending, before the pin is
        // unmasked.
        wr(GPIO_ACK, bit);
        if (pin->interrupt != gpio_intrNone) {
            setBits(GPIO_INTEN, bit);
            clearBits(GPIO_INTMASK, bit);
        }
        e->irq = intSrc_GPIO_IRQ;
        e->handler = handler;
        e->data = pData;
        if (!installed) {
            if (interrupt_setIsr(intSrc_GPIO_IRQ, isr, gpios) != 0)
                return ERR_NOISR;
            interrupt_setTriggerMode(intSrc_GPIO_IRQ, 0);  // level
            interrupt_setTriggerLevel(intSrc_GPIO_IRQ, 0); // active high
            interrupt_clearPending(intSrc_GPIO_IRQ);
        }
        interrupt_enable(intSrc_GPIO_IRQ);
    }
    e->isOpen = true;
    return 0;
}

int gpio_close(GPIO_Pin *pin) {
    if (!pin || !entryOf(pin)->isOpen)
        return 0;
    GPIO_Data *e = entryOf(pin);
    // Closing rewrites the caller's description, leaving the pin a pulled-down input; whoever
    // opens it again must set both fields anew.
    pin->dir = gpio_dirInput;
    pin->pull = gpio_pullDown;
    gpio_setDir(pin);
    gpio_setPullMode(pin);
    gpio_disableFilter(pin);
    if (e->handler) {
        gpio_disableInterrupt(pin);
        e->handler = nullptr;
        e->data = nullptr;
        e->irq = -1;
        bool anyRequested = false;
        for (const GPIO_Data &g : gpios)
            anyRequested = anyRequested || g.busy;
        if (!anyRequested)
            interrupt_closeIRQ(intSrc_GPIO_IRQ);
    }
    e->isOpen = false;
    return 0;
}

void gpio_setDir(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    uint32_t bit = maskOf(pin);
    if (pin->dir == gpio_dirOutput) {
        // A high default is written before the pin becomes an output, so that it does not drive
        // low for a moment.
        if (pin->defValue)
            wr(GPIO_SET, bit);
        setBits(GPIO_DIR, bit);
    } else {
        clearBits(GPIO_DIR, bit);
    }
}

void gpio_setPullMode(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    uint32_t bit = maskOf(pin);
    if (pin->pull == gpio_pullUp) {
        // The direction is chosen before the pull is enabled, so the pin is not pulled the wrong
        // way in between.
        setBits(GPIO_PULLDIR, bit);
        setBits(GPIO_PULLEN, bit);
    } else if (pin->pull == gpio_pullDown) {
        clearBits(GPIO_PULLDIR, bit);
        setBits(GPIO_PULLEN, bit);
    } else {
        clearBits(GPIO_PULLEN, bit);
    }
}

void gpio_setPullEnable(GPIO_Pin *pin, bool enable) {
    GPIO_ASSERT(pin != nullptr, "pin");
    if (enable)
        setBits(GPIO_PULLEN, maskOf(pin));
    else
        clearBits(GPIO_PULLEN, maskOf(pin));
}

void gpio_setValue(GPIO_Pin *pin, int val) {
    GPIO_ASSERT(pin != nullptr, "pin");
    // These registers act on the bits written as 1, so the other pins keep their levels and
    // nothing has to be read first.
    wr(val ? GPIO_SET : GPIO_CLEAR, maskOf(pin));
}

void gpio_setHigh(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    wr(GPIO_SET, maskOf(pin));
}

void gpio_setLow(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    wr(GPIO_CLEAR, maskOf(pin));
}

// The result is the bit in place: a high pin 5 gives 0x20, not 1. Use gpio_getLevel for 0 or 1.
uint32_t gpio_getValue(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    return rd(GPIO_INPUT) & maskOf(pin);
}

int gpio_getLevel(GPIO_Pin *pin) {
    return gpio_getValue(pin) ? 1 : 0;
}

uint32_t gpio_getPort(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    return entryOf(pin)->port;
}

void gpio_setInterruptMode(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    uint32_t bit = maskOf(pin);
    // GPIO_TRIGTYPE selects edge (0) or level (1), and GPIO_TRIGDIR rising or high (0) against
    // falling or low (1). With GPIO_TRIGBOTH set for both edges, the direction is left as it was.
    // Any other mode turns the pin's interrupt off.
    switch (pin->interrupt) {
    case gpio_intrRising:
        clearBits(GPIO_TRIGTYPE, bit);
        clearBits(GPIO_TRIGBOTH, bit);
        clearBits(GPIO_TRIGDIR, bit);
        break;
    case gpio_intrFalling:
        clearBits(GPIO_TRIGTYPE, bit);
        clearBits(GPIO_TRIGBOTH, bit);
        setBits(GPIO_TRIGDIR, bit);
        break;
    case gpio_intrBoth:
        clearBits(GPIO_TRIGTYPE, bit);
        setBits(GPIO_TRIGBOTH, bit);
        break;
    case gpio_intrLevelHigh:
        setBits(GPIO_TRIGTYPE, bit);
        clearBits(GPIO_TRIGDIR, bit);
        break;
    case gpio_intrLevelLow:
        setBits(GPIO_TRIGTYPE, bit);
        setBits(GPIO_TRIGDIR, bit);
        break;
    default:
        clearBits(GPIO_INTEN, bit);
        break;
    }
}

// Undoes both steps by which gpio_open let the pin through; the handler stays recorded.
void gpio_disableInterrupt(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    clearBits(GPIO_INTEN, maskOf(pin));
    setBits(GPIO_INTMASK, maskOf(pin));
}

void gpio_enableFilter(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    setBits(GPIO_BOUNCEEN, maskOf(pin));
    // Dividing first keeps the product within 32 bits: with a 66 MHz clock, 100 ms gives 100 *
    // 66000 = 6,600,000, while multiplying first would overflow.
    wr(GPIO_BOUNCEPS, uint32_t(pin->filterTime_ms) * (sys_getApbClk() / 1000));
}

void gpio_disableFilter(GPIO_Pin *pin) {
    GPIO_ASSERT(pin != nullptr, "pin");
    clearBits(GPIO_BOUNCEEN, maskOf(pin));
    wr(GPIO_BOUNCEPS, 0);
}

// Sections are not counted, so the first exit from supervisor mode ends nested ones as well.
void gpio_enterCriticalSection() {
    interrupt_disable(intSrc_GPIO_IRQ);
}

void gpio_exitCriticalSection() {
    if (sys_getMode() == 19)
        interrupt_enable(intSrc_GPIO_IRQ);
}

// Keeps one set of register values and leaves the pin records in memory alone. gpio_resume needs
// an earlier call of this, or it writes zeros.
void gpio_suspend() {
    gpioSuspend.pinData = rd(GPIO_DATA);
    gpioSuspend.pinDir = rd(GPIO_DIR);
    gpioSuspend.bypass = rd(GPIO_BYPASS);
    gpioSuspend.pullEn = rd(GPIO_PULLEN);
    gpioSuspend.pullDir = rd(GPIO_PULLDIR);
    gpioSuspend.intEn = rd(GPIO_INTEN);
    gpioSuspend.intMask = rd(GPIO_INTMASK);
    gpioSuspend.intTrigType = rd(GPIO_TRIGTYPE);
    gpioSuspend.intTrigBoth = rd(GPIO_TRIGBOTH);
    gpioSuspend.intTrigDir = rd(GPIO_TRIGDIR);
    gpioSuspend.bounceEn = rd(GPIO_BOUNCEEN);
    gpioSuspend.bouncePS = rd(GPIO_BOUNCEPS);
}

void gpio_resume() {
    // Data comes before direction so that outputs return at their old level, and the trigger
    // set-up comes before the interrupt enables.
    wr(GPIO_DATA, gpioSuspend.pinData);
    wr(GPIO_DIR, gpioSuspend.pinDir);
    wr(GPIO_BYPASS, gpioSuspend.bypass);
    wr(GPIO_PULLEN, gpioSuspend.pullEn);
    wr(GPIO_PULLDIR, gpioSuspend.pullDir);
    wr(GPIO_BOUNCEEN, gpioSuspend.bounceEn);
    wr(GPIO_BOUNCEPS, gpioSuspend.bouncePS);
    wr(GPIO_TRIGTYPE, gpioSuspend.intTrigType);
    wr(GPIO_TRIGBOTH, gpioSuspend.intTrigBoth);
    wr(GPIO_TRIGDIR, gpioSuspend.intTrigDir);
    wr(GPIO_INTEN, gpioSuspend.intEn);
    wr(GPIO_INTMASK, gpioSuspend.intMask);
}

// Leaves the hardware registers as they are.
void gpio_testReset() {
    init = false;
    gpioSuspend = GpioSuspend{};
    clearRecords();
}
