/*
 * Turns the board's wiring tables into set-up calls for named inputs and outputs, and builds the
 * hardware revision number. io_init reads the revision once, from the straps and one GPIO, and
 * keeps that pin in hwRevisionPinList. io_setupInput and io_setupOutput look an ID up in their
 * table, make the calls its row asks for, and finish in the product hook whether or not a row was
 * found. The getters pass a common answer through a product hook that may replace it.
 */
#include "common/io/ioCommon.h"

#include "drivers/scu/scu_hv3310.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"

// Bits 0 to 2 come from the straps and bit 3 from a GPIO; io_resetHardwarePin can later replace a
// single bit.
uint32_t hwRevision;
// Indexed by revision bit number. A non-null entry is a pin that was requested and opened
// successfully.
GPIO_Pin *hwRevisionPinList[numHwRevPins];

namespace {

// Set at the end of io_init, so later calls return without reading the straps or opening the pin
// again.
bool init = false;

// The active level does double duty: it is passed on as the level that counts as active and also
// selects the pull.
struct InputWiring {
    InputID id;
    uint32_t port;
    int active;
};
// Ports use the codes from the header: 11 is GPIO 11, while 0x416 has kind 0x400 and is therefore
// not fitted, though its row is still passed to input_setupInput.
constexpr InputWiring inputMap[] = {
    {inputTrigger, 11, gpio_activeLow},        {inputExtTrigger, 12, gpio_activeLow},
    {inputWakeup, 0x200, gpio_activeHigh},     {inputStand, 13, gpio_activeLow},
    {inputInput0, 0x416, gpio_activeLow},      {inputInput1, 0x417, gpio_activeLow},
    {inputMainTrigger, 0x411, gpio_activeLow}, {inputSecTrigger, 0x412, gpio_activeLow},
    {inputUartInvalid, 14, gpio_activeLow},    {inputCameraFlash, 31, gpio_activeHigh},
    {inputTaskLight, 0x419, gpio_activeHigh},
};

// What the output map offers an output: each set-up call that applies.
enum Setup : uint8_t { viaGpio = 1, viaPwm = 2, viaScu = 4, viaDebug = 8 };
// One row can ask for several set-ups, and fields that belong to a set-up not asked for are
// ignored.
struct OutputWiring {
    OutputID id;
    uint8_t setups;
    uint32_t port;
    int defValue;    // GPIO: level when opened
    int active;      // GPIO: the level that means on; SCU: SCUACtiveState
    int source;      // PWM: 1 selects the alternate source, -1 none
    int32_t freq;    // PWM, Hz
    int32_t percent; // PWM brightness
};
// Compare defValue with active to see the state at opening. outputCameraReset has 0 and 0, so it
// opens in its on state; outputRadioDfu has 1 and 0, so it opens off; outputPower1v8 has 1 and 1,
// so it opens on.
constexpr OutputWiring outputMap[] = {
    {outputRedLed, viaGpio | viaPwm | viaScu, 0x10A, 0, 1, -1, 250000, 100},
    {outputGreenLed, viaGpio | viaPwm | viaScu, 0x109, 0, 1, -1, 250000, 100},
    {outputBlueLed, viaGpio | viaPwm | viaScu, 0x443, 0, 1, -1, 250000, 100},
    {outputMotor, viaGpio | viaPwm, 15, 0, 1, -1, 2730, 100},
    {outputDbgGpio0, viaGpio, 0x4A0, 0, 1, -1, 0, 0},
    {outputDbgGpio1, viaGpio, 0x4A1, 0, 1, -1, 0, 0},
    {outputDbgGpio2, viaGpio, 0x4A2, 0, 1, -1, 0, 0},
    {outputDbgGpio3, viaGpio, 0x4A3, 0, 1, -1, 0, 0},
    {outputUartForceOn, viaGpio, 18, 0, 1, -1, 0, 0},
    {outputPower5v0, viaGpio, 9, 0, 1, -1, 0, 0},
    {outputPower1v8, viaGpio, 7, 1, 1, -1, 0, 0},
    {outputPower2v8, viaGpio, 8, 0, 1, -1, 0, 0},
    {outputCameraReset, viaGpio, 10, 0, 0, -1, 0, 0},
    {outputCameraStandby, viaGpio, 17, 0, 1, -1, 0, 0},
    {outputTargeting, viaPwm, 0x100, 0, 1, 1, 250000, 100},
    {outputBeep, viaPwm, 0x108, 0, 1, 1, 0, 0},
    {outputDisp, viaGpio, 0x454, 0, 1, -1, 0, 0},
    {outputSysPwrLatch, viaGpio, 0x458, 1, 1, -1, 0, 0},
    {outputRadioDfu, viaGpio, 0x460, 1, 0, -1, 0, 0},
    {outputRadioWake, viaGpio, 0x456, 0, 1, -1, 0, 0},
    {outputMcuReset, viaScu, 0x457, 0, scuActiveLow, -1, 0, 0},
    {outputQiEn, viaGpio, 0x451, 0, 1, -1, 0, 0},
    {outputQiChgEnd, viaGpio, 0x450, 0, 1, -1, 0, 0},
    {output5VEnable, viaScu, 0x459, 0, scuActiveHigh, -1, 0, 0},
    {outputPowerDown, viaScu, 0x44F, 0, scuActiveHigh, -1, 0, 0},
    {outputLcdCs, viaGpio, 0x45D, 1, 0, -1, 0, 0},
    {outputLcdReset, viaGpio, 0x45C, 1, 0, -1, 0, 0},
    {outputLcdLedGpio, viaGpio, 0x45E, 1, 1, -1, 0, 0},
    {outputLcdLedPwm, viaPwm, 0x45F, 0, 1, -1, 2730, 100},
    {outputTaskLight, viaDebug, 0x461, 0, 0, -1, 0, 0},
    {outputBattLED, viaDebug, 0x462, 0, 0, -1, 0, 0},
    {outputBattLED1, viaDebug, 0x463, 0, 0, -1, 0, 0},
    {outputBattLED2, viaDebug, 0x464, 0, 0, -1, 0, 0},
    {outputBattLED3, viaDebug, 0x465, 0, 0, -1, 0, 0},
    {outputBattLED4, viaDebug, 0x466, 0, 0, -1, 0, 0},
};

// Opens a GPIO as an input with the given pull and stores it as a
// revision pin; false when the pin cannot be had.
bool openRevisionPin(uint32_t pinNum, uint32_t gpio, GPIO_PullType pull) {
    GPIO_Pin *pin = gpio_request(gpio);
    if (!pin)
        return false;
    pin->dir = gpio_dirInput;
    pin->pull = pull;
    pin->interrupt = gpio_intrNone;
    pin->filterTime_ms = 0;
    if (gpio_open(pin, nullptr, nullptr) != 0) {
        // A pin that was requested but could not be opened is given back, so a later request can
        // have it.
        gpio_release(pin);
        return false;
    }
    hwRevisionPinList[pinNum] = pin;
    return true;
}

} // namespace

void io_init() {
    if (init)
        return;
    // The result is not needed: on failure the list entry stays null and revision bit 3 reads as
    // 0.
    openRevisionPin(ioHwRevPin3, 16, gpio_pullDown);
    sys_uart0SetPolarity(1);
    scu_setup(3, 4, 0, 4, 2);
    GPIO_Pin *rev = hwRevisionPinList[ioHwRevPin3];
    // Strap bits 5 with the pin high give 5 | 8 = 13; with the pin low or missing they give 5.
    hwRevision = (scu_readStrap() & 7) | (rev && gpio_getLevel(rev) ? 8u : 0u);
    if (rev) {
        // The pull is turned round only after the level was sampled. Under the pull-down an
        // unconnected pin reads 0; with this step first it would read 1.
        rev->pull = gpio_pullUp;
        gpio_setPullMode(rev);
    }
    io_initComplete();
    init = true;
}

void io_setupInput(InputID id) {
    for (const InputWiring &w : inputMap) {
        if (w.id != id)
            continue;
        // Only the GPIO set-up is offered: the wake line (an SCU line)
        // stays not fitted.
        input_setupInput(id, w.port, input_levelToPullType(w.active), gpio_intrBoth, w.active);
        break;
    }
    io_setupInputComplete(id);
}

void io_setupOutput(OutputID id) {
    for (const OutputWiring &w : outputMap) {
        if (w.id != id)
            continue;
        // The bits are tested one by one, not as alternatives: outputRedLed goes through the GPIO,
        // PWM and SCU calls in that order, each with the same port code.
        if (w.setups & viaGpio)
            output_initializeGPIO(id, w.port, w.defValue, w.active);
        if (w.setups & viaPwm)
            output_initializePWM(id, w.port, w.source, w.freq, w.percent);
        if (w.setups & viaScu)
            output_initializeSCU(id, w.port, w.active, nullptr);
        if (w.setups & viaDebug)
            output_initializeDEBUG(id, w.port, w.active);
        break;
    }
    io_setupOutputComplete(id);
}

uint32_t io_getHardwareRevision() {
    return io_getHardwareRevisionComplete(hwRevision);
}

bool io_isCabled() {
    return io_isCabledComplete(true);
}

io_WakeType io_getWakeupType() {
    return io_getWakeupTypeComplete(io_wakeSCU);
}

// Leaves hwRevision as it is; io_resetHardwarePin is the call that also folds the pin's level into
// it.
int initHdwRevPin(uint32_t pinNum, uint32_t port, GPIO_PullType pull) {
    if (pinNum >= numHwRevPins || io_portKind(port) != ioPortGPIO)
        return ERR_INVAL;
    return openRevisionPin(pinNum, port & 0xFF, pull) ? 0 : ERR_INVAL;
}

int io_resetHardwarePin(uint32_t pinNum, uint32_t port) {
    if (pinNum >= numHwRevPins)
        return ERR_INVAL;
    // The old pin is closed and released first, so the same GPIO can be requested again below.
    if (GPIO_Pin *old = hwRevisionPinList[pinNum]) {
        gpio_close(old);
        gpio_release(old);
        hwRevisionPinList[pinNum] = nullptr;
    }
    // A port that is no GPIO just detaches the pin: the call succeeds and the revision bit keeps
    // its last value.
    if (io_portKind(port) != ioPortGPIO)
        return 0;
    if (!openRevisionPin(pinNum, port & 0xFF, gpio_pullDown))
        return ERR_INVAL;
    GPIO_Pin *pin = hwRevisionPinList[pinNum];
    uint32_t bit = 1u << pinNum;
    // Only this pin's bit changes: with pinNum 2 and revision 9, a high level gives 13 and a low
    // one leaves 9.
    hwRevision = (hwRevision & ~bit) | (gpio_getLevel(pin) ? bit : 0u);
    pin->pull = gpio_pullUp;
    gpio_setPullMode(pin);
    return 0;
}

void io_testReset() {
    // With the flag cleared, the next io_init runs in full again.
    init = false;
    hwRevision = 0;
    for (GPIO_Pin *&p : hwRevisionPinList)
        p = nullptr;
}
