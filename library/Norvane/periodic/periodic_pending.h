// Stand-in declarations of the periodic scheduler until the serial-port
// and console issue lands (delete together with periodic_pending.cpp).
#pragma once
#include <cstdint>

void periodic_init();
// The main task's 1 ms step.
void periodic_execute();

// Test access: how many steps ran.
uint32_t periodicPending_executeCount();
