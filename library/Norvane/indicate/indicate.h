// Indications: named patterns played on the reader's user outputs (LED
// colours, beeper, motor). An indication is a named list of actions, each
// driving one output with a delay, on and off times and a repetition count.
#pragma once
#include <cstdint>

#include "Norvane/output/output.h"
#include "list.h"

typedef struct IndicateAction_ {
    list_head node;
    OutputIndicator ioType;
    uint32_t numIndications;
    uint32_t delay_ms;
    uint32_t onTime_ms;
    uint32_t offTime_ms;
    uint32_t freq;      // Hz, for the beeper
    uint32_t dutyCycle; // percent
    bool blocking;      // later actions wait until this one has finished
    uint32_t startTime_ms;
    uint32_t indicationsLeft;
} IndicateAction;

// Registers an indication; the answer is its stored name (null on failure).
const char *indicate_allocIndication(const char *name, bool freeAfterCompletion);
// A new action with the defaults (2730 Hz, 35 %, on 100 ms, off 20 ms, one
// repetition) appended to the indication; the caller adjusts its fields.
IndicateAction *indicate_attachIndicateAction(const char *name, OutputIndicator ioType);
// Queues the indication to play (periodic: again and again): 0, or
// ERR_NODATA for a name not registered.
int indicate_indicate(const char *name, bool periodic);
// Takes the indication out of the play queue: 0 or ERR_NODATA.
int indicate_haltIndication(const char *name);
// An ordinary (not periodic) indication is playing or queued.
bool indicate_isBusy();
