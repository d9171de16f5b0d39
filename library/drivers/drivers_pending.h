// Stand-in declarations of driver entry points that the start-up code and
// the system layer call, until those drivers land (delete each together
// with the *_pending.cpp file that defines it): the low-level init calls of
// the boot sequence and the sleep hooks around a power-down.
#pragma once
#include <cstdint>

// Sleep hooks.
void ssp_resume();

// Init calls of the start-up (each records its call).
void ssp_init();
void spiFlash_init();
void spiFlash_open();
void mx25l12855f_init();
void w25q128jv_init();
