// The GPIO driver over the GPIO model: pin hand-out, output levels at open,
// the shared debounce prescale, the interrupt triggers, a pulse shorter
// than the debounce time, two pins pending at once, the handler left
// installed on close, and suspend / resume.
#include "board_support.h"

#include "hw_access.h"
#include "kxerrors.h"

namespace {

using Gpio = boardtest::Board;

// Records the pins in the order their interrupts are handled. A pointer to it travels through
// gpio_open as the handler's data, so it has to live as long as those interrupts can come.
struct Calls {
    std::vector<uint32_t> pins;
    static void handler(uint32_t pin, void *data, uint32_t mask) {
        // The mask is the pin's own bit: pin 20 comes with 0x100000.
        EXPECT_EQ(mask, 1u << pin);
        static_cast<Calls *>(data)->pins.push_back(pin);
    }
    // A level interrupt keeps asking while its level holds: the handler
    // takes it down the first time.
    static void levelHandler(uint32_t pin, void *data, uint32_t mask) {
        handler(pin, data, mask);
        gpio_disableInterrupt(&gpios[pin].pin);
    }
};

// Requests, configures and opens a pin in the order the driver needs. The pull-up makes an
// undriven line read high, so a test gets a falling edge with simPinLow and a rising one with
// simPinOpen.
GPIO_Pin *openInput(uint32_t port, GPIO_IntrMode mode, Calls *calls, int filterMs = 0,
                    HGpio handler = Calls::handler) {
    GPIO_Pin *pin = gpio_request(port);
    EXPECT_NE(pin, nullptr);
    pin->dir = gpio_dirInput;
    pin->pull = gpio_pullUp;
    pin->interrupt = mode;
    pin->filterTime_ms = filterMs;
    EXPECT_EQ(gpio_open(pin, handler, calls), 0);
    return pin;
}

TEST_F(Gpio, PinsAreHandedOutOnce) {
    // SetUp has already booted with the board, whose trigger input holds pin 11. Booting again
    // without the board leaves the pin free to be requested here.
    boot(SimConfig{}, false);
    EXPECT_EQ(gpio_request(32), nullptr);
    GPIO_Pin *p = gpio_request(11);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gpio_request(11), nullptr);
    EXPECT_EQ(gpio_getPort(p), 11u);
    ASSERT_EQ(gpio_open(p, nullptr, nullptr), 0);
    // An open pin can't be given back: it has to be closed first, and stays handed out until the
    // release succeeds.
    EXPECT_EQ(gpio_release(p), ERR_INVAL); // open
    EXPECT_EQ(gpio_request(11), nullptr);
    EXPECT_EQ(gpio_close(p), 0);
    EXPECT_EQ(gpio_release(p), 0);
    EXPECT_EQ(gpio_release(nullptr), 0);
    EXPECT_NE(gpio_request(11), nullptr);
}

TEST_F(Gpio, InitLeavesThePinsAsTheBoardNeedsThem) {
    boot(SimConfig{}, false);
    // Bits 4 to 10, 15 and 17.
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_DIR), 0x287F0u);
    // Bits 5, 6 and 11 to 14, which include the two pins checked below.
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_PULLEN), 0x7860u);
    // Bits 5, 6 and 10, all of them also set in the direction register.
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_DATA), 0x460u);
    EXPECT_TRUE(sim_gpioLevel(11));  // the trigger's pull-up
    EXPECT_FALSE(sim_gpioLevel(14)); // the cable pulls its sense line low
}

TEST_F(Gpio, AnOutputOpensAtItsDefaultLevel) {
    boot(SimConfig{}, false);
    for (int def : {gpio_defHigh, gpio_defLow}) {
        GPIO_Pin *p = gpio_request(20);
        p->dir = gpio_dirOutput;
        p->defValue = def;
        ASSERT_EQ(gpio_open(p, nullptr, nullptr), 0);
        EXPECT_TRUE(sim_gpioIsOutput(20));
        EXPECT_EQ(sim_gpioLevel(20), def == gpio_defHigh);
        EXPECT_EQ(gpio_getLevel(p), def == gpio_defHigh ? 1 : 0);
        // Writes the opposite of the default: with gpio_defHigh the comparison is false, so 0 is
        // written and the line must go low.
        gpio_setValue(p, def == gpio_defLow);
        EXPECT_EQ(sim_gpioLevel(20), def == gpio_defLow);
        gpio_close(p);
        // Without the close and release, the request for pin 20 in the second round would return
        // null.
        gpio_release(p);
        EXPECT_FALSE(sim_gpioIsOutput(20));
        EXPECT_FALSE(sim_gpioLevel(20)); // closed: an input pulled down
    }
}

TEST_F(Gpio, TheDebouncePrescaleIsSharedByAllPins) {
    boot(SimConfig{}, false);
    Calls calls;
    GPIO_Pin *a = openInput(20, gpio_intrBoth, &calls, 10);
    // 10 ms at 66000 counts per ms. The 5 ms of the next pin gives 330000, which replaces this
    // value for both pins.
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_BOUNCEPS), 660000u);
    GPIO_Pin *b = openInput(21, gpio_intrBoth, &calls, 5);
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_BOUNCEPS), 330000u);
    // Bits 20 and 21: both pins are debounced, whichever of them set the prescale.
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_BOUNCEEN) & 0x300000u, 0x300000u);
    gpio_close(b);
    // The close of pin 21 zeroes the prescale while pin 20 is still open.
    EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_BOUNCEPS), 0u);
    gpio_close(a);
}

TEST_F(Gpio, EveryTriggerModeFiresOnItsEdgeOrLevel) {
    struct Case {
        GPIO_IntrMode mode;
        // Calls after: the line goes low, then high again.
        size_t afterFall, afterRise;
    };
    // The counts are running totals: gpio_intrBoth has 1 after the fall and 2 after the rise.
    // gpio_intrLevelLow stays at 1 because its handler disables the interrupt on the first call.
    for (Case c :
         {Case{gpio_intrRising, 0, 1}, Case{gpio_intrFalling, 1, 1}, Case{gpio_intrBoth, 1, 2},
          Case{gpio_intrLevelLow, 1, 1}, Case{gpio_intrNone, 0, 0}}) {
        // A new boot for each mode makes pin 20 free again and drops the previous round's handler.
        boot(SimConfig{}, false);
        Calls calls;
        HGpio h = c.mode == gpio_intrLevelLow ? Calls::levelHandler : Calls::handler;
        openInput(20, c.mode, &calls, 0, h);
        after(1000);
        // Opening must not count as an event: the line is already high, so there is no edge and no
        // low level.
        EXPECT_TRUE(calls.pins.empty()) << c.mode;
        sim_gpioDrive(20, simPinLow);
        after(1000);
        EXPECT_EQ(calls.pins.size(), c.afterFall) << c.mode;
        sim_gpioDrive(20, simPinOpen);
        after(1000);
        EXPECT_EQ(calls.pins.size(), c.afterRise) << c.mode;
    }
    // A high level fires at once on a line already high.
    boot(SimConfig{}, false);
    Calls calls;
    openInput(20, gpio_intrLevelHigh, &calls, 0, Calls::levelHandler);
    after(1000);
    EXPECT_EQ(calls.pins, (std::vector<uint32_t>{20}));
}

TEST_F(Gpio, APulseShorterThanTheDebounceTimeIsSwallowed) {
    boot(SimConfig{}, false);
    Calls calls;
    GPIO_Pin *p = openInput(20, gpio_intrBoth, &calls, 5);
    sim_gpioDrive(20, simPinLow);
    // 4 ms is under the 5 ms filter. The 10 ms after the line returns would bring out a call that
    // was merely late.
    after(4 * SIM_CYCLES_PER_MS);
    sim_gpioDrive(20, simPinOpen);
    after(10 * SIM_CYCLES_PER_MS);
    EXPECT_TRUE(calls.pins.empty());
    EXPECT_EQ(gpio_getLevel(p), 1);
    sim_gpioDrive(20, simPinLow);
    after(4 * SIM_CYCLES_PER_MS);
    EXPECT_TRUE(calls.pins.empty());
    EXPECT_EQ(gpio_getLevel(p), 1); // not yet
    // 4 + 2 = 6 ms of steady low, now past the 5 ms filter.
    after(2 * SIM_CYCLES_PER_MS);
    EXPECT_EQ(calls.pins.size(), 1u);
    EXPECT_EQ(gpio_getLevel(p), 0);
}

TEST_F(Gpio, TwoPinsPendingRunLowerPinFirstAndTheHandlerStaysWhilePinsAreHeld) {
    boot(SimConfig{}, false);
    Calls calls;
    GPIO_Pin *high = openInput(25, gpio_intrFalling, &calls);
    GPIO_Pin *low = openInput(21, gpio_intrFalling, &calls);
    // With interrupts off, both edges are pending before either is handled. Pin 25 is opened and
    // driven first, so the order 21, 25 can come only from the pin numbers.
    cpu_disableInterrupts();
    sim_gpioDrive(25, simPinLow);
    sim_gpioDrive(21, simPinLow);
    cpu_enableInterrupts();
    after(100);
    EXPECT_EQ(calls.pins, (std::vector<uint32_t>{21, 25}));
    // Closing one leaves the shared handler for the other.
    gpio_close(low);
    EXPECT_TRUE(interrupt_isRegistered(intSrc_GPIO_IRQ));
    // The line has to go high again before it can give another falling edge.
    sim_gpioDrive(25, simPinOpen);
    sim_gpioDrive(25, simPinLow);
    after(100);
    EXPECT_EQ(calls.pins, (std::vector<uint32_t>{21, 25, 25}));
    gpio_close(high);
    EXPECT_TRUE(interrupt_isRegistered(intSrc_GPIO_IRQ)); // both still requested
}

TEST_F(Gpio, SuspendAndResumeRestoreEveryRegister) {
    boot(SimConfig{}, false);
    Calls calls;
    // The 3 ms filter gives the debounce registers values other than zero, so their restoring is
    // tested too.
    openInput(20, gpio_intrFalling, &calls, 3);
    const uint32_t regs[] = {GPIO_DATA,     GPIO_DIR,     GPIO_BYPASS,   GPIO_PULLEN,
                             GPIO_PULLDIR,  GPIO_INTEN,   GPIO_INTMASK,  GPIO_TRIGTYPE,
                             GPIO_TRIGBOTH, GPIO_TRIGDIR, GPIO_BOUNCEEN, GPIO_BOUNCEPS};
    std::vector<uint32_t> before;
    for (uint32_t r : regs)
        before.push_back(hw_read32(GPIO_BASE + r));
    // The registers are zeroed between suspend and resume, so the values compared afterwards must
    // come from what the driver saved and not from registers left untouched.
    gpio_suspend();
    for (uint32_t r : regs)
        hw_write32(GPIO_BASE + r, 0);
    gpio_resume();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(hw_read32(GPIO_BASE + regs[i]), before[i]) << std::hex << regs[i];
    // The interrupt works as before.
    sim_gpioDrive(20, simPinLow);
    // 4 ms outlasts the 3 ms filter, so a single call also shows that the debounce works after the
    // resume.
    after(4 * SIM_CYCLES_PER_MS);
    EXPECT_EQ(calls.pins.size(), 1u);
}

} // namespace
