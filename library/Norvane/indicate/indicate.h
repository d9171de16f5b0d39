// Indications: named patterns played on the reader's user outputs (LED
// colours, beeper, vibration motor, battery LEDs). An indication is a
// named list of actions, each driving one output with a delay, on and off
// times, a repetition count, a beeper frequency and a duty cycle; an
// action may hold back the actions behind it until it has finished.
// Queued indications play one at a time from the interrupt of hardware
// timer 1, which runs every millisecond only while something is queued or
// playing. A periodic indication goes back to the end of the queue after
// each play and gives way to any ordinary one that waits.
//
// Each request to play or halt writes a trace line: "indicate NAME",
// "indicate NAME periodic", "indicate-halt NAME".
#pragma once
#include <cstdint>

#include "Norvane/output/output.h"
#include "list.h"

typedef struct IndicateAction_ {
    list_head node;
    OutputIndicator ioType;
    uint32_t numIndications; // repetitions
    uint32_t delay_ms;
    uint32_t onTime_ms;
    uint32_t offTime_ms;
    uint32_t freq;      // Hz, for the beeper
    uint32_t dutyCycle; // percent
    bool blocking;      // later actions wait until this one has finished
    uint32_t startTime_ms;
    uint32_t indicationsLeft;
} IndicateAction;

enum { indicate_nameLength = 32 };

typedef struct IndicateItem_ {
    list_head node;         // place in the play queue
    list_head registerNode; // in the registered list, or waiting to be freed
    char name[indicate_nameLength];
    bool periodic;            // set by each indicate_indicate
    bool freeAfterCompletion; // freed after it has played once
    list_head actions;        // IndicateAction, played together in list order
} IndicateItem;

void indicate_init();
// Registers the clean-up (every slow periodic pass) and marks the module open.
void indicate_open();
bool indicate_isOpen();

// Registers an indication; the answer is its stored name, which callers
// use from then on: the name itself, or "_N_name" (cut to 31 characters)
// when an indication of that name exists. Null for a name of 32
// characters or more, when every generated name is in use, or when memory
// is short.
const char *indicate_allocIndication(const char *name, bool freeAfterCompletion);
// A new action with the defaults (2730 Hz, 35 %, delay 0, on 100 ms, off
// 20 ms, one repetition, not blocking) appended to the indication; the
// caller adjusts its fields. Null for a name not registered.
IndicateAction *indicate_attachIndicateAction(const char *name, OutputIndicator ioType);
bool indicate_isAttached(const char *name, const IndicateAction *action);
bool indicate_isInQueue(const char *name);
// Attaches (appends) or detaches an action (a detached action's output is
// switched off): 0; ERR_INVAL for a null name or action; ERR_NODATA for a
// name not registered; ERR_ABORT when it is already attached or detached.
int indicate_modifyAttachment(const char *name, IndicateAction *action, bool attach);
// Queues the indication to play (periodic: again and again): 0, or
// ERR_NODATA for a name not registered. One already queued moves to the
// end; one playing now plays again afterwards.
int indicate_indicate(const char *name, bool periodic);
// Takes the indication out of the play queue (one playing plays on): 0 or
// ERR_NODATA.
int indicate_haltIndication(const char *name);
// Frees the indication: 0; ERR_INVAL for a name not registered. One
// playing is marked and freed when its play ends (0); asked again while
// it plays, ERR_BUSY.
int indicate_freeIndication(const char *name);
// An ordinary (not periodic) indication is playing or queued.
bool indicate_isBusy();
// The timer-1 handler (every 1 ms while anything plays).
void indicateHandlerISR(void *data);

// Test hooks: the number of registered indications (waiting to be freed
// included); the module as at power-on (every indication forgotten, timer
// 1 left alone).
uint32_t indicate_testRegisteredCount();
void indicate_testReset();
