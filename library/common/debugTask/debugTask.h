// The debug task: a numbered menu of development and service commands on
// the debug console ("Uart1"): restarts, in-system programming, settings
// sector tests, a decode start, raw memory access behind access codes,
// sensor and illumination tests, forced exceptions, memory and stack
// statistics, allocation tests and configuration commands typed at the
// console. The menu is the general table (71 commands) followed by the
// product's entries.
//
// The memory commands take one of two 32-bit access codes, settings of the
// firmware build (CMake KX_DEBUG_READ_CODE and KX_DEBUG_FULL_CODE): the
// read code reads one word; the full code dumps a range and writes a
// word. A build without them refuses every password.
#pragma once
#include <cstdint>

#include "utils/utility.h"

enum { debug_generalCommandCount = 71 };

// The menu as the task shows it (general then product entries, ended by an
// entry without a function), once the task has built it; the general table
// before that.
const Cmds *debug_commands();

// Product hooks.
const Cmds *debug_getProductSpecificCommands();
void debug_initComplete();
void debug_openComplete();
void debug_runComplete();

// Test hooks: a function the task calls on its own stack just before it
// reports the end of its init phase (0), of its open phase (1), and once
// running, before the menu (2); access codes in place of the build's (a
// code given as not set refuses every password); the task's state as at
// power-on.
void debugTask_setPhaseHook(void (*hook)(int phase));
void debug_testSetAccessCodes(bool readSet, uint32_t readCode, bool fullSet, uint32_t fullCode);
void debug_testReset();
