// Power states: the reader counts down from active through standby and
// sleep to off while nothing happens. Each enabled state has a time-out
// measured from the last activity and an action run when it has passed;
// activity (power_pet) restarts the count at the active state, and a busy
// reader (a host command line being typed, an indication playing, a
// capture, the wake input, a continuous decode mode) holds it back. Each
// change is offered to the notifier chain first, where a reader
// application may take it and later let the action run or skip it.
//
// Each state entered writes the trace line "power active", "power
// standby", "power sleep" or "power off".
#pragma once
#include <cstdint>

typedef enum PowerMode_ : uint32_t {
    powerMode_active = 0,
    powerMode_standby = 1,
    powerMode_sleep = 2,
    powerMode_off = 3,
    powerMode_count = 4,
} PowerMode;

enum PowerParam_ {
    powerParam_maintainConnection = 0, // PMSMMC
    powerParam_standbyEnable = 1,      // PMSBEN
    powerParam_standbyTimeout = 2,     // PMSBVA, ms
    powerParam_sleepEnable = 3,        // PMSMEN
    powerParam_sleepTimeout = 4,       // PMSMVA, ms
    powerParam_powerDown = 5,          // no code: power_off at once
    powerParam_offEnable = 6,          // no code
    powerParam_offTimeout = 7,         // no code, seconds
};

typedef struct PowerState_ {
    PowerMode id;
    bool enabled;
    uint32_t timeout; // ms from the start of the countdown
    bool validateTimeout;
    uint32_t startTime;
    void (*action)();
    bool countdownStarted, countdownComplete, notifierNotified, actionLocked;
} PowerState;

void power_init();
// Stop and start the countdown (long file operations, upgrades).
void power_pause();
void power_resume();
// Activity: the count starts again at the active state.
void power_pet();
// The end of a power-change notification that a notifier took: skip the
// state (the next one becomes current) or let its action run.
void power_skipState();
void power_unlockAction();
// The sleep action: drivers suspended, sleep until a wake source, drivers
// resumed (returns after the wake). The off action: asks the main task to
// release the power latch (event_powerLatch).
void power_sleep();
void power_off();
// The current state: the first whose countdown has started and not
// completed (powerMode_count when none).
PowerMode power_currentState();
// The state last entered since start (powerMode_count before any).
PowerMode power_lastEntered();

uint32_t power_moduleID();
int power_setParam(int index, uintptr_t value);
int power_getParam(int index, uintptr_t *out);

// Test hooks: the countdown's periodic pass as the scheduler runs it; the
// module as at power-on.
void power_testPass(uint32_t now);
void power_testReset();
