// The decode manager's source table. It is changed from several tasks (the
// main task's controls, the decode and debug tasks, the configuration) and
// from the USB point-of-sale class's completion, so every start, stop and
// reset runs in a critical section; the decode task sees the outcome only
// through the events it drains in order.
#include "Norvane/decodeMgr/decodeMgr.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

constexpr int numSources = 6;
constexpr int defaultIndex = 5;

const DecodeTrigger factory[numSources] = {
    {"trigger",
     decodeTrigStateNone,
     false,
     false,
     decode_modeNormal,
     {true, true, true, true, false},
     true,
     0,
     0},
    {"event",
     decodeTrigStateNone,
     false,
     false,
     decode_modeNormal,
     {true, true, true, true, true},
     true,
     0,
     0},
    {"stand",
     decodeTrigStateNone,
     false,
     false,
     decode_modeMotion,
     {true, true, true, true, false},
     false,
     0,
     0},
    {"usb",
     decodeTrigStateNone,
     false,
     false,
     decode_modeNormal,
     {true, true, true, true, false},
     true,
     0,
     0},
    {"debug",
     decodeTrigStateNone,
     false,
     false,
     decode_modeNormal,
     {true, true, true, true, false},
     true,
     0,
     2600},
    {"default",
     decodeTrigStateNone,
     false,
     false,
     decode_stop,
     {false, false, false, false, false},
     false,
     0,
     0},
};

DecodeTrigger decodeTrigStack[numSources] = {factory[0], factory[1], factory[2],
                                             factory[3], factory[4], factory[5]};
uint32_t motionAttemptTime = 500;

// Holds the critical section, and the scheduler, for the lifetime of the
// object. Posting to the decode task makes it ready, and a kernel call
// switches to a ready task of higher priority even with interrupts masked:
// without the scheduler held, the decode task could run between a change
// of the table and the events that announce it, and act on the new table
// with its old run (a finished single-cycle run stopping a trigger source
// that had just become active, before its start was posted).
struct Critical {
    Critical() {
        rtSchedLock();
        os_enterCriticalSection();
    }
    ~Critical() {
        os_exitCriticalSection();
        rtSchedUnlock();
    }
    Critical(const Critical &) = delete;
    Critical &operator=(const Critical &) = delete;
};

// The first source whose name is a prefix of `name` ("trigger2" finds
// "trigger").
DecodeTrigger *findByName(const char *name) {
    if (!name) {
        utility_printStr("Invalid Decode Trigger Name");
        return nullptr;
    }
    for (DecodeTrigger &t : decodeTrigStack)
        if (std::strncmp(name, t.name, std::strlen(t.name)) == 0)
            return &t;
    return nullptr;
}

// findByName, printing `missing` on the console when there is no such source.
DecodeTrigger *lookup(const char *name, const char *missing) {
    DecodeTrigger *t = findByName(name);
    if (!t)
        utility_printStr(missing);
    return t;
}

DecodeTrigger *findByState(uint32_t state) {
    if (state >= decodeTrigNumStates) {
        utility_printStr("Invalid Decode Trigger State");
        return nullptr;
    }
    for (DecodeTrigger &t : decodeTrigStack)
        if (t.state == state)
            return &t;
    return nullptr;
}

void verifyOneActive() {
    int active = 0;
    for (const DecodeTrigger &t : decodeTrigStack)
        active += t.state == decodeTrigStateActive;
    if (active != 1) {
        static const char text[] = "Decode Manager had more than one active state!!!\r\n";
        log_writeError(text);
        utility_printStrNoCR(text);
    }
}

void postStart(const DecodeTrigger &t) {
    event_post(event_startDecode, uintptr_t(t.mode), t.fromTrigger ? 1 : 0);
}

int start(DecodeTrigger *t, bool triggered) {
    const DecodeTrigger *trigger = &decodeTrigStack[0];
    if (std::strncmp(t->name, "event", 5) == 0 && t->savedAttemptTimeout == 0)
        t->activeAttemptTimeout = trigger->savedAttemptTimeout;
    else
        t->activeAttemptTimeout = t->supportsAttemptTimeout ? t->savedAttemptTimeout : 0;
    t->fromTrigger = triggered;

    DecodeTrigger *active = findByState(decodeTrigStateActive);
    if (!active) {
        t->state = decodeTrigStateActive;
    } else if (active > t) {
        active->state = active->stopConditions[decodeMgr_stopWhenSuperseded]
                            ? decodeTrigStateNone
                            : decodeTrigStateWaiting;
        t->state = decodeTrigStateActive;
    } else if (active < t) {
        t->state = decodeTrigStateWaiting;
        verifyOneActive();
        return 0;
    }
    if (!t->preserveDecodeStop)
        event_post(event_resetStopState, 0, 0);
    postStart(*t);
    // The attempt timeout counts from the start of the run, so a trigger held
    // past it ends reading too; a release before it only re-arms the same end.
    if (t->activeAttemptTimeout)
        event_post(event_startAttemptTimeout, uintptr_t(t->activeAttemptTimeout), 0);
    verifyOneActive();
    return 0;
}

int stop(DecodeTrigger *t, uint32_t condition) {
    if (!t->stopConditions[condition])
        return 0;
    if (t->state != decodeTrigStateActive) {
        t->state = decodeTrigStateNone;
        return 0;
    }
    if (t->activeAttemptTimeout &&
        (condition == decodeMgr_stopOnTrig || condition == decodeMgr_stopOnCycles ||
         condition == decodeMgr_stopWhenSuperseded)) {
        // The decode task goes on until the attempt timeout ends the run.
        event_post(event_startAttemptTimeout, uintptr_t(t->activeAttemptTimeout), 0);
        return 0;
    }
    t->preserveDecodeStop = false;
    t->state = decodeTrigStateNone;
    static const char *const reasons[decodeMgr_numStops] = {"release", "attempt timeout", "decode",
                                                            "cycles", "superseded"};
    char line[64];
    std::snprintf(line, sizeof line, "decode source %s stopped on %s", t->name, reasons[condition]);
    hw_traceLine(line);
    event_post(event_startDecode, decode_stop, 0);
    if (DecodeTrigger *next = findByState(decodeTrigStateWaiting)) {
        start(next, next->fromTrigger);
    } else {
        utility_printStrNoCR("Error: Something stopped the default decode trigger!\r\n");
        start(&decodeTrigStack[defaultIndex], false);
    }
    verifyOneActive();
    return 0;
}

} // namespace

void decodeMgr_init() {
    Critical lock;
    for (DecodeTrigger &t : decodeTrigStack)
        t.state = decodeTrigStateNone;
}

void decodeMgr_open() {
    decodeMgr_startDecoding("default", false);
}

int decodeMgr_startDecoding(const char *source, bool triggered) {
    Critical lock;
    DecodeTrigger *t = lookup(source, "Could not find source to start decode");
    if (!t)
        return ERR_INVAL;
    return start(t, triggered);
}

int decodeMgr_stopDecoding(const char *source, uint32_t condition) {
    Critical lock;
    DecodeTrigger *t = lookup(source, "Could not find source to stop decode");
    if (!t)
        return ERR_INVAL;
    if (condition >= decodeMgr_numStops) {
        utility_printStr("Invalid stop source!");
        return ERR_INVAL;
    }
    return stop(t, condition);
}

int decodeMgr_resetDecodeMode() {
    Critical lock;
    DecodeTrigger *t = findByState(decodeTrigStateActive);
    if (!t) {
        if (configMgr_isOpening())
            return 0;
        utility_printStr("Called reset with no active trigger!!!");
        return ERR_INVAL;
    }
    stop(t, decodeMgr_stopOnTrig);
    t->preserveDecodeStop = true;
    return start(t, t->fromTrigger);
}

int decodeMgr_setMode(const char *source, uint32_t mode) {
    Critical lock;
    DecodeTrigger *t = lookup(source, "Could not find source to set mode");
    if (!t)
        return ERR_INVAL;
    if (mode >= decode_modeInvalid) {
        utility_printStr("Tried to set invalid mode");
        return ERR_INVAL;
    }
    t->mode = mode;
    return 0;
}

uint32_t decodeMgr_getMode(const char *source) {
    DecodeTrigger *t = lookup(source, "Could not find source to get mode");
    if (!t)
        return decode_modeInvalid;
    return t->mode;
}

int decodeMgr_setAttemptTimeout(const char *source, uint32_t ms) {
    Critical lock;
    DecodeTrigger *t = lookup(source, "Could not find source to set timeout");
    if (!t)
        return ERR_INVAL;
    t->savedAttemptTimeout = ms;
    return 0;
}

int decodeMgr_setAttemptTimeoutAll(uint32_t ms) {
    for (const DecodeTrigger &t : decodeTrigStack)
        if (t.supportsAttemptTimeout)
            decodeMgr_setAttemptTimeout(t.name, ms);
    return 0;
}

uint32_t decodeMgr_getAttemptTimeout(const char *source) {
    DecodeTrigger *t = lookup(source, "Could not find source to set timeout");
    if (!t)
        return 0;
    return t->savedAttemptTimeout;
}

const char *decodeMgr_getActiveTrigSrc() {
    const DecodeTrigger *t = findByState(decodeTrigStateActive);
    return t ? t->name : nullptr;
}

uint32_t decodeMgr_getMotionAttemptTime() {
    return motionAttemptTime;
}

void decodeMgr_setMotionAttemptTime(uint32_t ms) {
    motionAttemptTime = ms;
}

DecodeTrigState decodeMgr_testState(const char *source) {
    const DecodeTrigger *t = findByName(source);
    return t ? t->state : decodeTrigNumStates;
}

void decodeMgr_testReset() {
    std::memcpy(decodeTrigStack, factory, sizeof decodeTrigStack);
    motionAttemptTime = 500;
}
