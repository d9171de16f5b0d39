// Periodic scheduler: short timed jobs of many modules run from the main
// task's 1 ms step. Two lists: the fast list is examined at every step,
// the normal list at every tenth. A job runs when its period has elapsed
// since its last run (or its registration); delays are not caught up.
#pragma once
#include <cstdint>

#include "list.h"

struct Periodic_;
// The job: (record, rtc_now_ms, milliseconds elapsed since start_ms).
typedef void (*PeriodicFunc)(struct Periodic_ *item, uint32_t now, uint32_t elapsed);

typedef struct Periodic_ {
    list_head node;    // in one of the two lists; links to itself when in none
    uint32_t start_ms; // rtc_now_ms of the last run or the registration; 0: not started
    uint32_t period_ms;
    PeriodicFunc func;
} Periodic;

enum { periodic_fastInterval_ms = 1, periodic_slowInterval_ms = 10 };

void periodic_init();
// Adds a job to the fast or the normal list; a job already in that list
// keeps its timing; a job in the other list moves.
void periodic_register(Periodic *item, bool fast);
void periodic_unregister(Periodic *item);
// The main task's 1 ms step.
void periodic_execute();

// Test hook: forget both lists and the initialisation.
void periodic_testReset();
