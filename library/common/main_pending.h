// Stand-in declarations of the main task's module until the reader control
// lands (delete together with main_pending.cpp and tasks_pending.cpp).
#pragma once
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "Norvane/notify/notify.h"

void main_rtIdleHook();
// Settings of the main task: 0 comm mode (posts event_commChange), 1 its
// automatic detection, 2 messages, 5 validation override, 6 a text sent to
// the host as data, 7 reboot (posts event_reboot); others ERR_NOTSUPP.
uint32_t main_moduleID();
int main_setParam(int index, uintptr_t value);
int main_getParam(int index, uintptr_t *out);
// Opens the watchdog with the main task's handler.
void main_wdtOpen();
// The current comm mode (the serial link).
CommMode main_getCurrentCommMode();
extern Notifier mainNotifier;

// Test control: a function the idle hook calls (on the idle task).
void mainPending_setIdleHook(void (*hook)());

// Test controls of the task stand-ins: a task (by priority) that spends
// `ms` in its init phase before it reports; and the number of events each
// stand-in task has taken from its queue.
void tasksPending_setInitDelay(uint8_t priority, uint32_t ms);
uint32_t tasksPending_eventsTaken(uint8_t priority);
void tasksPending_countEvent(uint8_t priority);
uint32_t tasksPending_initDelay(uint8_t priority);
// Test control: a task stand-in (jse) that, once
// running, waits until `atMs` and then spins `forMs` in os_delay_ms.
void tasksPending_spinAt(uint8_t priority, uint32_t atMs, uint32_t forMs);
