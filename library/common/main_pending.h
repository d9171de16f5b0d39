// Test controls of the task stand-ins (tasks_pending.cpp) and of the main
// task's idle hook; the main task itself is common/main/main.h.
#pragma once
#include <cstdint>

#include "common/main/main.h"

// Test control: a function the idle hook calls (on the idle task).
void mainPending_setIdleHook(void (*hook)());

// Test controls of the tasks' start-up: a task (by priority) that spends
// `ms` in its init phase before it reports (the debug task; others through
// their phase hooks); and the number of events a task has taken.
void tasksPending_setInitDelay(uint8_t priority, uint32_t ms);
uint32_t tasksPending_eventsTaken(uint8_t priority);
void tasksPending_countEvent(uint8_t priority);
uint32_t tasksPending_initDelay(uint8_t priority);
