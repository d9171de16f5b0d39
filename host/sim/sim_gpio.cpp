// GPIO model (0x30700000): 32 pins with direction, levels, set and clear
// registers, pull resistors, per-pin debounce with one shared prescale,
// edge and level interrupts (pending while enabled and unmasked) on
// source 12, and the drive from outside (board file, control commands,
// tests). Also the wiring table that names the board's lines.
#include "sim.h"
#include "sim_internal.h"

#include <cstring>

namespace {

constexpr uint32_t GPIO_BASE = 0x30700000;
constexpr int GPIO_SOURCE = 12;

enum : uint32_t {
    G_DATA = 0x00,
    G_INPUT = 0x04,
    G_DIR = 0x08,
    G_BYPASS = 0x0C,
    G_SET = 0x10,
    G_CLEAR = 0x14,
    G_PULLEN = 0x18,
    G_PULLDIR = 0x1C,
    G_INTEN = 0x20,
    G_RAWSTATUS = 0x24,
    G_PENDING = 0x28,
    G_INTMASK = 0x2C,
    G_ACK = 0x30,
    G_TRIGTYPE = 0x34,
    G_TRIGBOTH = 0x38,
    G_TRIGDIR = 0x3C,
    G_BOUNCEEN = 0x40,
    G_BOUNCEPS = 0x44,
};

// One per pin. The target is the level that show() applies when the event fires, so it must be set
// before scheduling.
struct Debounce {
    SimEvent ev;
    int pin;
    bool target;
};

// The slots in regs for input, raw status, pending, set, clear and ack stay zero, because reads of
// those offsets are computed or fixed and writes never store there.
struct Gpio {
    uint32_t regs[0x48 / 4];
    uint32_t shown;   // the input register: levels after debounce
    uint32_t board;   // levels on the board (before debounce)
    uint32_t outputs; // directions the observer was last told of
    uint32_t latched; // edges caught
    SimPinDrive ext[32];
    Debounce bounce[32];
    // Last level sent to the interrupt controller, kept so that updateLine() reports changes only.
    bool line;
};
Gpio gpio;
SimGpioObserver observer = nullptr;
void *observerCtx = nullptr;

// Has no bounds check: the offset must be below 0x48, which both bus handlers test before using a
// raw one.
uint32_t &R(uint32_t off) {
    return gpio.regs[off / 4];
}

// An output follows its data bit whatever drives it from outside. An input takes the outside drive
// first, then its pull, and reads low when open with no pull.
bool boardLevel(int pin) {
    uint32_t bit = 1u << pin;
    if (R(G_DIR) & bit)
        return (R(G_DATA) & bit) != 0;
    switch (gpio.ext[pin]) {
    case simPinHigh:
        return true;
    case simPinLow:
        return false;
    default:
        return (R(G_PULLEN) & bit) ? (R(G_PULLDIR) & bit) != 0 : false;
    }
}

// A clear TRIGDIR bit selects active high, a set one active low. With shown 0b01, TRIGDIR 0b10 and
// TRIGTYPE 0b11, both pins are active.
uint32_t levelStatus() {
    uint32_t high = gpio.shown & ~R(G_TRIGDIR);
    uint32_t low = ~gpio.shown & R(G_TRIGDIR);
    return (high | low) & R(G_TRIGTYPE);
}

// A level source drops out by itself when the pin leaves the active level, while a caught edge
// stays until acknowledged.
uint32_t pending() {
    return (gpio.latched | levelStatus()) & R(G_INTEN) & ~R(G_INTMASK);
}

void updateLine() {
    bool line = pending() != 0;
    if (line != gpio.line) {
        gpio.line = line;
        sim_intcSetLine(GPIO_SOURCE, line);
    }
}

void show(int pin, bool level) {
    uint32_t bit = 1u << pin;
    if (((gpio.shown & bit) != 0) == level)
        return;
    gpio.shown = level ? gpio.shown | bit : gpio.shown & ~bit;
    // An edge is lost if the pin's INTEN bit is clear at this moment, but a masked one is still
    // latched and becomes pending once unmasked.
    if ((R(G_INTEN) & bit) && !(R(G_TRIGTYPE) & bit)) {
        bool both = R(G_TRIGBOTH) & bit;
        bool falling = R(G_TRIGDIR) & bit;
        if (both || level != falling)
            gpio.latched |= bit;
    }
}

// Runs from the event queue rather than through update(), so it has to refresh the interrupt line
// itself.
void bounceFire(void *ctx) {
    auto *d = static_cast<Debounce *>(ctx);
    show(d->pin, d->target);
    updateLine();
}

// Brings the board levels, the debounced input and the interrupt line up
// to date after any change.
void update() {
    for (int pin = 0; pin < 32; ++pin) {
        uint32_t bit = 1u << pin;
        bool level = boardLevel(pin);
        // A pin that turns into an output is reported even at an unchanged level, so the observer
        // learns that it is now driven.
        bool becameOutput = (R(G_DIR) & bit) && !(gpio.outputs & bit);
        gpio.outputs = (gpio.outputs & ~bit) | (R(G_DIR) & bit);
        if (((gpio.board & bit) != 0) != level || becameOutput) {
            // Stored before the callbacks, so that sim_gpioLevel() already gives the new level
            // inside them.
            gpio.board = level ? gpio.board | bit : gpio.board & ~bit;
            sim_sensorPinChanged(pin, level);
            if (observer)
                observer(observerCtx, pin, level);
        }
        Debounce &d = gpio.bounce[pin];
        bool filtered = (R(G_BOUNCEEN) & bit) && R(G_BOUNCEPS) != 0 && !(R(G_DIR) & bit);
        if (!filtered) {
            sim_eventCancel(&d.ev);
            show(pin, level);
        } else if (((gpio.shown & bit) != 0) == level) {
            sim_eventCancel(&d.ev); // a pulse shorter than the debounce time
        } else if (!d.ev.queued || d.target != level) {
            d.target = level;
            sim_eventSchedule(&d.ev, sim_now() + R(G_BOUNCEPS));
        }
    }
    updateLine();
}

uint32_t gpioRead(void *, uint32_t offset, int) {
    offset &= ~3u;
    switch (offset) {
    case G_INPUT:
        return gpio.shown;
    case G_RAWSTATUS:
        return gpio.latched | levelStatus();
    case G_PENDING:
        return pending();
    case G_SET:
    case G_CLEAR:
    case G_ACK:
        return 0;
    default:
        return offset < sizeof gpio.regs ? R(offset) : 0;
    }
}

void gpioWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= ~3u;
    switch (offset) {
    case G_INPUT:
    case G_RAWSTATUS:
    case G_PENDING:
        return;
    case G_SET:
        R(G_DATA) |= value;
        break;
    case G_CLEAR:
        R(G_DATA) &= ~value;
        break;
    // Only caught edges can be acknowledged; a level that is still active remains pending.
    case G_ACK:
        gpio.latched &= ~value;
        break;
    default:
        if (offset >= sizeof gpio.regs)
            return;
        R(offset) = value;
        break;
    }
    // Direction, data, pulls, masks and debounce settings all feed the derived state, so every
    // accepted write recomputes it.
    update();
}

// The number is unique only within its kind: 8 is "power-2v8" as GPIO and "beeper" as PWM.
struct Wire {
    int kind; // 0 GPIO, 1 PWM
    int number;
    const char *name;
};
constexpr Wire wiring[] = {
    {0, 7, "power-1v8"},     {0, 8, "power-2v8"},       {0, 9, "power-5v0"},
    {0, 10, "camera-reset"}, {0, 11, "trigger"},        {0, 12, "ext-trigger"},
    {0, 13, "stand"},        {0, 14, "uart-invalid"},   {0, 15, "motor"},
    {0, 16, "hw-rev"},       {0, 17, "camera-standby"}, {0, 18, "uart-force-on"},
    {0, 31, "camera-flash"}, {1, 0, "aimer"},           {1, 8, "beeper"},
    {1, 9, "led-green"},     {1, 10, "led-red"},
};

const char *nameOf(int kind, int number) {
    for (const Wire &w : wiring) {
        if (w.kind == kind && w.number == number)
            return w.name;
    }
    return nullptr;
}

} // namespace

void sim_gpioPowerOn() {
    std::memset(gpio.regs, 0, sizeof gpio.regs);
    gpio.latched = 0;
    gpio.line = false;
    for (int pin = 0; pin < 32; ++pin) {
        uint8_t drive = sim_config().pinDrive[pin];
        // A configured value above simPinHigh leaves the pin open.
        gpio.ext[pin] = drive <= uint8_t(simPinHigh) ? SimPinDrive(drive) : simPinOpen;
        gpio.bounce[pin] = Debounce{};
        gpio.bounce[pin].ev.fire = bounceFire;
        gpio.bounce[pin].ev.ctx = &gpio.bounce[pin];
        gpio.bounce[pin].pin = pin;
    }
    // Power-on drops the observer, so it must be registered again afterwards.
    observer = nullptr;
    observerCtx = nullptr;
    gpio.board = 0;
    for (int pin = 0; pin < 32; ++pin) {
        if (boardLevel(pin))
            gpio.board |= 1u << pin;
    }
    // Copied directly instead of going through show(), so the starting levels cause no edges.
    gpio.shown = gpio.board;
    gpio.outputs = 0;
    sim_busMap(SimDevice{"gpio", GPIO_BASE, 0x1000, gpioRead, gpioWrite, nullptr});
}

// A drive applied to an output is remembered and takes effect once the pin becomes an input.
void sim_gpioDrive(int pin, SimPinDrive drive) {
    if (pin < 0 || pin > 31)
        return;
    gpio.ext[pin] = drive;
    update();
}

SimPinDrive sim_gpioExternal(int pin) {
    return pin >= 0 && pin <= 31 ? gpio.ext[pin] : simPinOpen;
}

// Gives the level before debounce, which can differ from the input register while a change is
// settling.
bool sim_gpioLevel(int pin) {
    return pin >= 0 && pin <= 31 && (gpio.board >> pin) & 1;
}

bool sim_gpioIsOutput(int pin) {
    return pin >= 0 && pin <= 31 && (R(G_DIR) >> pin) & 1;
}

void sim_gpioObserve(SimGpioObserver o, void *ctx) {
    observer = o;
    observerCtx = ctx;
}

const char *sim_gpioName(int pin) {
    return nameOf(0, pin);
}
const char *sim_pwmName(int channel) {
    return nameOf(1, channel);
}
// Callers need the kind to interpret the result: "led-green" returns 9 with kind 1, "power-5v0"
// returns 9 with kind 0. An unknown name gives -1 for both, and kind may be null.
int sim_boardLineByName(const char *name, int *kind) {
    for (const Wire &w : wiring) {
        if (std::strcmp(w.name, name) == 0) {
            if (kind)
                *kind = w.kind;
            return w.number;
        }
    }
    if (kind)
        *kind = -1;
    return -1;
}

uint32_t sim_gpioPendingInterrupts() {
    return pending();
}
