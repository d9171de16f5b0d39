// Indications: named lists of timed output actions (LED colours, beeper,
// motor, battery LEDs) played one at a time.
#pragma once
#include <cstdint>

#include "list.h"

typedef enum OutputIndicator_ {
    ioLedRed = 0,
    ioLedGreen = 1,
    ioLedBlue = 2,
    ioLedYellow = 3,
    ioLedCyan = 4,
    ioLedMagenta = 5,
    ioLedOrange = 6,
    ioLedPurple = 7,
    ioLedWhite = 8,
    ioVibrateMotor = 10,
    ioBeep = 11,
    ioBattery1 = 12,
    ioBattery2 = 13,
    ioBattery3 = 14,
    ioBattery4 = 15,
} OutputIndicator;

typedef struct IndicateAction_ {
    list_head node;
    OutputIndicator ioType;
    uint32_t numIndications;
    uint32_t delay_ms;
    uint32_t onTime_ms;
    uint32_t offTime_ms;
    uint32_t freq;
    uint32_t dutyCycle;
    bool blocking;
    uint32_t startTime_ms;
    uint32_t indicationsLeft;
} IndicateAction;

// The stored name of a new indication (a name already taken gets a
// "_n_" prefix), or NULL.
const char *indicate_allocIndication(const char *name, bool freeAfterCompletion);
// A new action with the defaults, attached to the named indication, or NULL.
IndicateAction *indicate_attachIndicateAction(const char *name, OutputIndicator ioType);
// 0, or ERR_NODATA for a name that is not registered.
int indicate_indicate(const char *name, bool periodic);
int indicate_haltIndication(const char *name);
int indicate_freeIndication(const char *name);
bool indicate_isBusy();
