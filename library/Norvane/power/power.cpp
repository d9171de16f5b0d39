// Power states: the table, its countdown on the slow periodic pass, the
// actions and the settings.
#include "Norvane/power/power.h"

#include <cstdio>

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/notify/notify.h"
#include "Norvane/periodic/periodic.h"
#include "common/decodeTask/decodeTask.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/utility.h"

namespace {

const char *const stateNames[powerMode_count] = {"active", "standby", "sleep", "off"};

// Rows must follow the PowerMode order, because states are reached by id as index. The time-out of
// `off` is not validated, so it may be shorter than that of `sleep`.
constexpr PowerState initialTable[powerMode_count] = {
    {powerMode_active, true, 0, true, 0, nullptr, true, false, false, false},
    {powerMode_standby, false, 0, true, 0, nullptr, false, false, false, false},
    {powerMode_sleep, false, 0, true, 0, power_sleep, false, false, false, false},
    {powerMode_off, false, 0, false, 0, power_off, false, false, false, false},
};

PowerState states[powerMode_count] = {initialTable[0], initialTable[1], initialTable[2],
                                      initialTable[3]};
Periodic countdown;
bool isInit = false;
// The first set of each time-out (the configuration's default) is taken
// without the order check; so are the stored values replayed at start,
// whose order is checked once when the replay is over.
bool timeoutSet[powerMode_count] = {};
bool checkAfterReplay = false;
PowerMode lastEntered = powerMode_count;
uint32_t moduleID = 0;

bool isRegistered() {
    return list_linked(&countdown.node);
}

// Every validated time-out at least that of every state before it.
bool timeoutsInOrder() {
    // Disabled states are compared as well. Standby at 5000 with sleep still at its initial 0
    // fails, which is why the first set of each time-out skips this check.
    for (uint32_t i = 0; i < powerMode_count; ++i) {
        if (!states[i].validateTimeout)
            continue;
        for (uint32_t j = 0; j < i; ++j) {
            if (states[i].timeout < states[j].timeout)
                return false;
        }
    }
    return true;
}

const char invalidTableMessage[] = "Power Countdown has been initialized with invalid values!";

// Makes the next countdown pass record new start times. actionLocked is left alone here; it is
// rewritten when the state is next offered to the notifiers.
void clearProgress() {
    for (PowerState &s : states) {
        s.countdownStarted = false;
        s.countdownComplete = false;
        s.notifierNotified = false;
    }
}

// Stops the countdown around a change; gives whether it ran.
bool suspendCountdown() {
    bool was = isRegistered();
    periodic_unregister(&countdown);
    return was;
}

// Registers again only what was running before, so power_pet or power_skipState does not end a
// power_pause.
void resumeCountdown(bool was) {
    if (was && isInit)
        periodic_register(&countdown, false);
}

// Null right after clearProgress until the next pass has started the states, and again when the
// enabled states are all complete.
PowerState *currentState() {
    for (PowerState &s : states) {
        if (s.countdownStarted && !s.countdownComplete)
            return &s;
    }
    return nullptr;
}

void setCurrentState(uint32_t id) {
    bool was = suspendCountdown();
    clearProgress();
    if (id >= powerMode_count) {
        utility_printStr("Attempted to set the power countdown to an invalid state!");
        resumeCountdown(was);
        return;
    }
    // Earlier states count as done without their actions, and their locks are lifted so they
    // cannot hold up the later ones. State `id` and those after it start at the next pass:
    // skipping to a sleep state of 8000 ms gives it the full 8000 ms from then.
    for (uint32_t i = 0; i < id; ++i) {
        states[i].countdownStarted = true;
        states[i].countdownComplete = true;
        states[i].actionLocked = false;
    }
    resumeCountdown(was);
}

bool busy() {
    uint32_t mode = decoder_getDecodeMode();
    // Any decode mode other than these three counts as activity.
    bool quietMode =
        mode == decode_stop || mode == decode_modeNormal || mode == decode_modePickList;
    return cmd_isBusy() || indicate_isBusy() || cimce_isBusy() || input_getActive(inputWakeup) ||
           !quietMode;
}

void enter(PowerState &s) {
    char line[32];
    std::snprintf(line, sizeof line, "power %s", stateNames[s.id]);
    hw_traceLine(line);
    // Recorded, like the trace line, before the action runs, because power_sleep returns only
    // after the wake.
    lastEntered = s.id;
    if (s.action)
        s.action();
    s.countdownComplete = true;
}

void powerCountdownHandler(Periodic *, uint32_t now, uint32_t) {
    if (checkAfterReplay && !configMgr_isOpening()) {
        checkAfterReplay = false;
        if (!timeoutsInOrder())
            utility_printStr(invalidTableMessage);
    }
    // Progress is wiped on each busy pass and started again further down, so the time-outs count
    // from the last busy pass.
    if (busy())
        clearProgress();
    bool pending = false;
    for (const PowerState &s : states)
        pending = pending || (s.enabled && !s.countdownComplete);
    if (!pending)
        return;
    // The enabled states that are not complete start in the same pass and share one start time, so
    // the time-outs are not added up: with standby at 5000 and sleep at 8000, sleep follows
    // standby by about 3000 ms.
    for (uint32_t i = 0; i < powerMode_count; ++i) {
        PowerState &s = states[i];
        if (!s.enabled || s.countdownComplete)
            continue;
        if (!s.countdownStarted) {
            s.countdownStarted = true;
            s.startTime = now;
            continue;
        }
        // The time must be exceeded, not just reached, so a time-out of 0 is entered at a later
        // pass. The unsigned difference stays right across a clock wrap.
        if (now - s.startTime <= s.timeout)
            continue;
        // While a notifier holds the state directly before, this one waits even though its own
        // time has passed.
        if (i > 0 && states[i - 1].actionLocked)
            continue;
        // Offered once per countdown; a result of 0 means a notifier took the change. The state
        // then stays current until power_unlockAction lets a later pass enter it, or
        // power_skipState passes over it.
        if (!s.notifierNotified) {
            s.notifierNotified = true;
            s.actionLocked = notify_onPowerChange(s.id) == 0;
        }
        if (!s.actionLocked)
            enter(s);
    }
}

int setTimeout(PowerMode id, uint32_t ms) {
    PowerState &s = states[id];
    uint32_t old = s.timeout;
    // Stored before the checks, because timeoutsInOrder reads the table. Only a refusal in normal
    // running puts the old value back; during the replay the order may be broken for a while, and
    // the handler checks it afterwards.
    s.timeout = ms;
    if (!timeoutSet[id]) {
        timeoutSet[id] = true;
        return 0;
    }
    if (configMgr_isOpening()) {
        checkAfterReplay = true;
        return 0;
    }
    if (!timeoutsInOrder()) {
        s.timeout = old;
        return ERR_INVAL;
    }
    return 0;
}

} // namespace

void power_init() {
    if (isInit)
        return;
    list_init(&countdown.node);
    countdown.start_ms = 0;
    // A period of 0 runs the handler at each pass of the normal list. The countdown is not started
    // here; power_resume or a power_setParam does that.
    countdown.period_ms = 0;
    countdown.func = powerCountdownHandler;
    if (!timeoutsInOrder())
        utility_printStr(invalidTableMessage);
    isInit = true;
}

// The start times are kept, so the paused time counts towards the time-outs after power_resume. A
// power_setParam also puts the countdown back to work.
void power_pause() {
    periodic_unregister(&countdown);
}

void power_resume() {
    if (isInit)
        periodic_register(&countdown, false);
}

void power_pet() {
    setCurrentState(powerMode_active);
}

void power_skipState() {
    PowerState *s = currentState();
    // The last state has no successor, so a skip there does nothing.
    if (s && s->id + 1 < powerMode_count)
        setCurrentState(s->id + 1);
}

void power_unlockAction() {
    if (PowerState *s = currentState())
        s->actionLocked = false;
}

void power_sleep() {
    sys_suspend();
    sys_sleep(0);
    sys_resume();
}

void power_off() {
    event_post(event_powerLatch, 6, 0);
}

PowerMode power_currentState() {
    PowerState *s = currentState();
    return s ? s->id : powerMode_count;
}

PowerMode power_lastEntered() {
    return lastEntered;
}

uint32_t power_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

int power_setParam(int index, uintptr_t value) {
    // Out of the list while the table changes; it goes back in below even when the set was
    // refused.
    periodic_unregister(&countdown);
    int r = 0;
    uint32_t v = uint32_t(value);
    switch (index) {
    case powerParam_maintainConnection:
        r = sys_setParam(sysParam_maintainConnection, intptr_t(int32_t(v)));
        break;
    case powerParam_standbyEnable:
        states[powerMode_standby].enabled = v != 0;
        break;
    case powerParam_standbyTimeout:
        r = setTimeout(powerMode_standby, v);
        break;
    case powerParam_sleepEnable:
        states[powerMode_sleep].enabled = v != 0;
        break;
    case powerParam_sleepTimeout:
        r = setTimeout(powerMode_sleep, v);
        break;
    case powerParam_powerDown:
        // A negative value is accepted and does nothing.
        if (int32_t(v) >= 0)
            power_off();
        break;
    case powerParam_offEnable:
        states[powerMode_off].enabled = v != 0;
        break;
    case powerParam_offTimeout:
        // Given in seconds, kept in milliseconds like the others: 60 is stored as 60000, and
        // power_getParam divides it back.
        r = setTimeout(powerMode_off, v * 1000u);
        break;
    default:
        r = ERR_NOTSUPP;
        break;
    }
    // A set (the configuration's defaults at start among them) puts the
    // countdown to work.
    if (isInit)
        periodic_register(&countdown, false);
    return r;
}

int power_getParam(int index, uintptr_t *out) {
    switch (index) {
    case powerParam_maintainConnection: {
        intptr_t v = 0;
        int r = sys_getParam(sysParam_maintainConnection, &v);
        *out = uintptr_t(uint32_t(v));
        return r;
    }
    case powerParam_standbyEnable:
        *out = states[powerMode_standby].enabled;
        return 0;
    case powerParam_standbyTimeout:
        *out = states[powerMode_standby].timeout;
        return 0;
    case powerParam_sleepEnable:
        *out = states[powerMode_sleep].enabled;
        return 0;
    case powerParam_sleepTimeout:
        *out = states[powerMode_sleep].timeout;
        return 0;
    case powerParam_offEnable:
        *out = states[powerMode_off].enabled;
        return 0;
    case powerParam_offTimeout:
        *out = states[powerMode_off].timeout / 1000u;
        return 0;
    // powerParam_powerDown ends up here: it is a command and has no value to read.
    default:
        return ERR_NOTSUPP;
    }
}

// Calls the handler directly with the caller's time, so neither the scheduler nor a registered
// countdown is needed.
void power_testPass(uint32_t now) {
    powerCountdownHandler(&countdown, now, 0);
}

void power_testReset() {
    // Must come before the record is cleared below, or the scheduler's list would still link to a
    // node whose own links are gone.
    periodic_unregister(&countdown);
    for (uint32_t i = 0; i < powerMode_count; ++i) {
        states[i] = initialTable[i];
        timeoutSet[i] = false;
    }
    countdown = Periodic{};
    list_init(&countdown.node);
    isInit = false;
    checkAfterReplay = false;
    lastEntered = powerMode_count;
    moduleID = 0;
}
