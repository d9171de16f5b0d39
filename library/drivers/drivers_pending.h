// Stand-in declarations of driver entry points that the start-up code
// calls, until those drivers land (delete each together with the
// *_pending.cpp file that defines it).
#pragma once
#include <cstdint>

// Init calls of the start-up (each records its call).
void udc_init();
