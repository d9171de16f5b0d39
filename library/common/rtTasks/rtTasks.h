// The reader's six tasks: the task table, the signal plan shared by all
// tasks, and the firmware's main, which creates the tasks and starts the
// kernel (the kernel adds the idle task).
#pragma once
#include <cstdint>

#include "rt/rt.h"

enum : RTPriority {
    prio_sceneMgr = 0,
    prio_decode = 1,
    prio_main = 2,
    prio_jse = 3,
    prio_os = 4,
    prio_debug = 5,
    prio_dummy = 6, // stays empty
};

// The script task's stack: 0x4000 words on the chip; a host with the
// script engine gives its native code more (host/sim).
#ifndef KX_JSE_STACK_WORDS
#define KX_JSE_STACK_WORDS 16384
#endif

enum : uint32_t {
    sceneMgrStackSize = 16384, // 32-bit words
    decodeStackSize = 0,       // the last created task gets the rest
    mainStackSize = 16384,
    jseStackSize = KX_JSE_STACK_WORDS,
    osStackSize = 4096,
    debugStackSize = 16384,
};

// Signal plan (one for all tasks).
enum : RTSignals {
    sig_mainInitFinished = 0x2,
    sig_decodeTaskInitFinished = 0x10,
    sig_debugInitFinished = 0x20,
    sig_jseTaskInitFinished = 0x40,
    sig_sceneInitFinished = 0x100,
    sig_mainOpenFinished = 0x200,
    sig_decodeTaskOpenFinished = 0x400,
    sig_debugOpenFinished = 0x800,
    sig_jseTaskOpenFinished = 0x1000,
    sig_sceneOpenFinished = 0x4000,
    rtFirstUserTaskSignal = 0x8000,
    sig_periodic = 0x10000, // main
    sig_jsePeriodic = 0x10000,
    sig_decodePeriodic = 0x10000,
    sig_jseRestart = 0x20000,
    sig_decodeAdvanceSM = 0x20000,
    sig_jseTimeout = 0x40000,
    sig_jseTick10Hz = 0x80000,
    rtSigAll = 0xFFFFFFFF,
};

// One row of the task table, in the order main creates the tasks.
typedef struct RTTaskTableEntry_ {
    const char *name;
    RTTaskFunc entry;
    RTPriority priority;
    uint32_t stackSize; // 32-bit words
    RTTask **record;
} RTTaskTableEntry;

enum { rtTaskTableSize = 6 };
extern const RTTaskTableEntry rtTaskTable[rtTaskTableSize];

extern RTTask *task_sceneMgr;
extern RTTask *task_decode;
extern RTTask *task_main;
extern RTTask *task_jse;
extern RTTask *task_os;
extern RTTask *task_debug;

void *taskFunc_main(void *arg);
void *taskFunc_decode(void *arg);
void *taskFunc_jse(void *arg);
void *taskFunc_sceneMgr(void *arg);
void *taskFunc_debug(void *arg);

// The body of the firmware's main: creates the six tasks in table order and
// runs the kernel (does not return on the chip). The chip's `main` is this
// (main_target.cpp); on this host the simulator's start routine calls it.
void rtTasks_main();
