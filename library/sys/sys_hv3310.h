// System layer of the HV3310: processor mode and the software-interrupt
// service state.
#pragma once
#include <cstdint>

// Set while the software-interrupt (semihosting) service runs.
extern volatile int inSWI;

// The processor mode bits (status & 0x1F; 0x13 supervisor, 0x12 IRQ).
uint32_t sys_getMode();
