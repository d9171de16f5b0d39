/*
 * Turns the raw levels of the board's switches and sense lines into debounced press, hold and
 * release events. A fixed table keeps one record for each input, with its port code, state and
 * timings. Set-up binds a record to a GPIO pin or an SCU line; from then on runMachine moves its
 * state, called both from the pin's handler and from the periodic pass, which lets the timings run
 * out when no edge comes. input_init must come before input_open, which registers that pass. Some
 * queries read the level directly, others answer from the debounced state.
 */
#include "Norvane/input/input.h"

#include <array>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/periodic/periodic.h"
#include "common/init/neighbours_pending.h"
#include "Norvane/cycle/cycle.h"
#include "common/io/ioCommon.h"
#include "common/os/osCommon.h"
#include "drivers/scu/scu_hv3310.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/utility.h"

namespace {

constexpr int inputCount = 12;
// Kind 4 in bits 8 to 11: such an input reads as not active and the periodic pass skips it.
constexpr uint32_t notFitted = 0x400;

// A record starts without a pin and in waitForPress. The stand has port 13, a GPIO kind, from the
// start, so the periodic pass visits it, but it reads as not active until a pin is bound.
constexpr Input entry(InputID id, InputType type, uint32_t port, uint32_t press, uint32_t hold,
                      uint32_t release) {
    return Input{id, type, port, nullptr, false, waitForPress, 0, 0, 0, press, hold, release, 0};
}

// The table as it stands before set-up (computed by the compiler, so
// nothing runs at start-up to fill it).
constexpr std::array<Input, inputCount> inputTable() {
    return {entry(inputTrigger, inputTypeTrig, notFitted, 50, 700, 25),
            entry(inputExtTrigger, inputTypeTrig, notFitted, 15, 400, 25),
            entry(inputWakeup, inputTypeGPIO, notFitted, 15, 400, 25),
            entry(inputStand, inputTypeStand, 13, 50, 400, 25),
            entry(inputInput0, inputTypeGPIO, notFitted, 15, 400, 25),
            entry(inputInput1, inputTypeGPIO, notFitted, 15, 400, 25),
            entry(inputMainTrigger, inputTypeTrig, notFitted, 50, 700, 25),
            entry(inputSecTrigger, inputTypeTrig, notFitted, 50, 700, 25),
            entry(inputUartInvalid, inputTypeGPIO, notFitted, 0, 0, 0),
            entry(inputCameraFlash, inputTypeGPIO, notFitted, 0, 0, 0),
            entry(inputQiInt, inputTypeGPIO, notFitted, 0, 0, 0),
            entry(inputTaskLight, inputTypeGPIO, notFitted, 0, 0, 0)};
}

std::array<Input, inputCount> inputs = inputTable();

bool init = false;
bool opened = false;
uint32_t moduleID;
Periodic inputPeriodic;

const char kFile[] = "library/Norvane/input/input";

// Bits 8 to 11 of a port code give its kind, the low byte the pin or line: 13 is kind 0 (GPIO),
// 0x200 is kind 2 (SCU), 0x400 is kind 4 (not fitted).
uint32_t kindOf(uint32_t port) {
    return (port >> 8) & 0xF;
}

Input *find(InputID id) {
    for (Input &in : inputs) {
        if (in.id == id)
            return &in;
    }
    return nullptr;
}

// The level at this instant, without debouncing. A pin with activeState 0 is active while it reads
// 0, any other activeState means active at 1.
bool isInputActive(const Input &in) {
    switch (kindOf(in.port)) {
    case 0:
        return in.gpioPin && gpio_getLevel(in.gpioPin) == (in.gpioPin->activeState ? 1 : 0);
    case 2:
        // 0x200 is the one SCU port that is read; another line of that kind counts as not active.
        if (in.port == 0x200)
            return sys_getWake0Input() == (in.scuActive ? 1u : 0u);
        return false;
    default:
        return false;
    }
}

void post(const Input &in, EventType type) {
    event_post(type, input_getPort(in.id), in.event);
}

// The debounce state machine of one input.
void runMachine(Input &in) {
    // A continue judges the new state in the same call with a fresh level and time; a return
    // leaves it to the next call. With the trigger's 50, 700 and 25 ms, a level first seen active
    // at 1000 is a press at 1050 at the earliest and a hold at 1750.
    for (;;) {
        bool active = isInputActive(in);
        uint32_t now = rtc_now_ms();
        switch (in.state) {
        case waitForPress:
            if (!active)
                return;
            in.pressTime = now;
            in.state = confirmPress;
            continue;
        case confirmPress:
            // A level that drops before the press is confirmed was a bounce: no event is posted
            // and the next press counts from zero.
            if (!active) {
                in.state = waitForPress;
                return;
            }
            // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x22 is 50
            // ms. A confirm time of 0 passes at once, in the call that first saw the level.
            if (now - in.pressTime < in.confirmPress)
                return;
            cycle_inputPressed(in.id);
            // The hold time counts from the confirmed press, not from the first contact.
            in.holdTime = now;
            post(in, event_buttonPress);
            in.state = waitForHold;
            continue;
        case waitForHold:
            if (active) {
                if (now - in.holdTime >= in.confirmHold) {
                    post(in, event_buttonHold);
                    in.state = holding;
                }
            } else {
                in.releaseTime = now;
                in.state = waitForRelease;
            }
            return;
        case holding:
            if (active)
                return;
            in.releaseTime = now;
            in.state = waitForReleaseFromHold;
            continue;
        case waitForRelease:
        case waitForReleaseFromHold:
            // Active again before the release was confirmed: the machine returns to the state it
            // came from. holdTime is untouched, so a bounce neither posts a second press nor
            // restarts the hold count.
            if (active) {
                in.state = in.state == waitForRelease ? waitForHold : holding;
                return;
            }
            if (now - in.releaseTime >= in.confirmRelease) {
                post(in, event_buttonRelease);
                in.state = waitForPress;
            }
            return;
        // The first call after an SCU set-up only arms the machine; the line's level counts from
        // the next call on.
        case initializeSCU:
            in.state = waitForPress;
            return;
        // An unknown state is treated as a press being released, which brings the machine back to
        // waitForPress once the input rests.
        default:
            in.releaseTime = now;
            in.state = waitForRelease;
            return;
        }
    }
}

// The data pointer is the input's record, handed to gpio_open by input_setupInput.
void inputHandler(uint32_t, void *data, uint32_t) {
    runMachine(*static_cast<Input *>(data));
}

void inputPeriodicFunc(Periodic *, uint32_t, uint32_t) {
    for (Input &in : inputs) {
        if (kindOf(in.port) == 4)
            continue;
        // inputHandler works on the same records, so each step of the machine runs inside the
        // critical section. It is left between inputs to keep each stay short.
        gpio_enterCriticalSection();
        runMachine(in);
        gpio_exitCriticalSection();
    }
}

} // namespace

void input_init() {
    if (init)
        return;
    inputs = inputTable();
    list_init(&inputPeriodic.node);
    inputPeriodic.start_ms = 0;
    inputPeriodic.period_ms = 0;
    inputPeriodic.func = inputPeriodicFunc;
    init = true;
    // The loop walks a separate copy of the table for the ids, while set-up changes the live
    // records.
    for (const Input &in : inputTable())
        io_setupInput(in.id);
}

void input_open() {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    // A second open must not register the same list node again.
    if (opened)
        return;
    periodic_register(&inputPeriodic, false);
    opened = true;
}

void input_setupInput(InputID id, uint32_t port, GPIO_PullType pull, GPIO_IntrMode itrpt,
                      int activeState) {
    if (kindOf(port) != 0)
        return;
    Input *in = find(id);
    if (!in) {
        utility_printStr("Cannot find Input ID to initialize as GPIO");
        return;
    }
    GPIO_Pin *pin = gpio_request(port & 0xFF);
    if (!pin) {
        utility_printStr("Input GPIO Request Failed");
        return;
    }
    pin->dir = gpio_dirInput;
    pin->pull = pull;
    pin->interrupt = itrpt;
    pin->activeState = activeState;
    pin->filterTime_ms = 0;
    // The record is filled in only after the pin has opened, so a failure leaves the input as it
    // was, and the requested pin is given back.
    if (gpio_open(pin, inputHandler, in) != 0) {
        utility_printStr("Input GPIO Open Failed");
        gpio_release(pin);
        return;
    }
    in->port = port;
    in->gpioPin = pin;
    // An input already active at set-up starts as held: no press or hold is posted for it, but its
    // release will be.
    in->state = isInputActive(*in) ? holding : waitForPress;
}

void input_setupInputSCU(InputID id, uint32_t port, int activeState) {
    if (kindOf(port) != 2)
        return;
    Input *in = find(id);
    if (!in) {
        utility_printStr("Cannot find Input ID to initialize as SCU");
        return;
    }
    scu_gpioSetInput(port & 0xFF);
    in->state = initializeSCU;
    in->scuActive = activeState != 0;
    in->port = port;
    in->gpioPin = nullptr;
}

void input_uninitializeInput(InputID id) {
    Input *in = find(id);
    if (!in) {
        utility_printStr("Trying to uninit an input using an unknown id");
        return;
    }
    // Only the binding is undone; confirm times changed by the setters stay. An input that is not
    // fitted is left alone without a message.
    switch (kindOf(in->port)) {
    case 0:
        if (in->gpioPin) {
            gpio_close(in->gpioPin);
            gpio_release(in->gpioPin);
        }
        break;
    case 2:
        in->scuActive = false;
        break;
    case 4:
        return;
    default:
        utility_printStr("Invalid port type when uninitializing");
        return;
    }
    // Not fitted from now on: the periodic pass leaves it alone.
    in->port = notFitted;
    in->gpioPin = nullptr;
    in->state = waitForPress;
}

// Reads the level now, so it can differ from input_getStatus while a change is being debounced.
bool input_getActive(InputID id) {
    Input *in = find(id);
    return in && isInputActive(*in);
}

// The debounced view: a press still being confirmed is not pressed yet, and a release still being
// confirmed counts as pressed or held.
InputStatus input_getStatus(InputID id) {
    Input *in = find(id);
    if (!in)
        return inputNotPressed;
    switch (in->state) {
    case waitForHold:
    case waitForRelease:
        return inputPressed;
    case holding:
    case waitForReleaseFromHold:
        return inputHeld;
    default:
        return inputNotPressed;
    }
}

bool input_isTrigger(InputID id) {
    Input *in = find(id);
    if (!in) {
        utility_printStr("Trying to test trigger type of an input using an unknown id");
        return false;
    }
    return in->type == inputTypeTrig;
}

bool input_isAnyTriggerPressed() {
    for (const Input &in : inputs) {
        if (in.type == inputTypeTrig && kindOf(in.port) != 4 && isInputActive(in))
            return true;
    }
    return false;
}

// Uses the direct level, so the answer does not depend on the state machine having run.
bool input_areBootButtonsPressed() {
    return input_getActive(inputTrigger);
}

bool input_arePowerOffButtonsPressed() {
    return false;
}

uint16_t input_getPort(InputID id) {
    const Input *in = find(id);
    return in ? uint16_t(in->port) : 0xFFFF;
}

// Pulls away from the given level, so that an undriven line rests at the opposite one: 0 gives a
// pull-up.
GPIO_PullType input_levelToPullType(int level) {
    return level == 0 ? gpio_pullUp : gpio_pullDown;
}

namespace {
// The member pointer selects which of the three times to set. The machine reads the field at each
// step, so a new time also applies to a count under way.
int setTime(InputID id, uint32_t Input::*field, uint32_t ms) {
    Input *in = find(id);
    if (!in)
        return ERR_INVAL;
    in->*field = ms;
    return 0;
}
} // namespace

int input_setPressTime(InputID id, uint32_t ms) {
    return setTime(id, &Input::confirmPress, ms);
}
int input_setHoldTime(InputID id, uint32_t ms) {
    return setTime(id, &Input::confirmHold, ms);
}
int input_setReleaseTime(InputID id, uint32_t ms) {
    return setTime(id, &Input::confirmRelease, ms);
}

int input_setCallback(InputID id, HGpio handler, void *pData) {
    Input *in = find(id);
    if (!in) {
        utility_printStr("Trying to set an input callback using an unknown id");
        return ERR_NOTSUPP;
    }
    // Needs a pin bound by input_setupInput; triggers and the stand are refused even when they
    // have one.
    if (in->type != inputTypeGPIO || !in->gpioPin) {
        utility_printStr("Callback only supported for GPIO types");
        return ERR_INVAL;
    }
    // The settings are copied before the close and put back before the pin is opened again, so
    // only the handler and its data change. The new handler takes the place of inputHandler; the
    // state machine then advances from the periodic pass alone.
    GPIO_Pin saved = *in->gpioPin;
    gpio_close(in->gpioPin);
    *in->gpioPin = saved;
    gpio_open(in->gpioPin, handler, pData);
    return 0;
}

int input_getParam(int index, intptr_t *out) {
    Input *trigger = find(inputTrigger);
    switch (index) {
    case inputParam_releaseDelay:
        *out = intptr_t(trigger->confirmRelease);
        return 0;
    case inputParam_pressDelay:
        *out = intptr_t(trigger->confirmPress);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int input_setParam(int index, intptr_t value) {
    if (index != inputParam_releaseDelay && index != inputParam_pressDelay)
        return ERR_NOTSUPP;
    // A negative time is ignored but still answered with 0; only an unknown index is an error.
    if (value < 0)
        return 0;
    Input *trigger = find(inputTrigger);
    uint32_t ms = uint32_t(value);
    if (index == inputParam_releaseDelay)
        trigger->confirmRelease = ms;
    else
        trigger->confirmPress = ms;
    return 0;
}

uint32_t input_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

const Input *input_get(InputID id) {
    return find(id);
}

// After this input_init has to run again before input_open, which asserts on init.
void input_testReset() {
    init = false;
    opened = false;
    moduleID = 0;
    inputs = inputTable();
    inputPeriodic = Periodic{};
}
