// Real-time kernel: at most eight tasks, one per priority (0 most urgent),
// switched only at the running task's own kernel calls; 32-bit signal masks,
// recursive mutexes with direct hand-off, software timers on the 1 ms tick,
// sleeping and an idle task. Task stacks are carved out of the supervisor
// stack when the kernel starts.
#pragma once
#include <cstdint>

#include "hw_port.h"

typedef uint8_t RTPriority;
typedef uint32_t RTSignals;
typedef void *(*RTTaskFunc)(void *arg);
typedef int RTBool;

enum { rtFalse = 0, rtTrue = 1 };
enum {
    rtMaxTasks = 8,
    rtIdlePriority = 7,
    rtMaxUserTasks = 7,
    rtFirstUserTask = 0,
    rtLastUserTask = 6,
    rtInterruptPriority = 255,
};
enum : RTSignals { rtWakeSignal = 1, rtFirstUserSignal = 2 };
enum { rtMinTaskStackSize = 256 }; // in 32-bit words

typedef struct RTTask_ {
    RTSignals sigsExpected; // mask the task is blocked on; 0 when not waiting
    RTSignals sigsReceived; // received and not yet reset
    RTPriority priority;
    union {
        struct {
            uint32_t stackSize; // requested, in words
            RTTaskFunc entry;
            void *arg;
        } init;
        struct {
            uint8_t index; // byte of the task's bit in the ready and wait sets
            uint8_t mask;  // the task's bit; 0 marks a free or finished slot
            HwContext context;
        } run;
    } u;
} RTTask;

typedef struct RTTaskInfo_ {
    uint32_t *topOfStack;
    uint32_t stackSize; // words, as created
    const char *name;
    bool valid;
    bool lastCreated;
} RTTaskInfo;

typedef struct RTMutex_ {
    uint8_t count;       // nesting count; 0 = free
    uint8_t waitList[1]; // bits of the waiting tasks
    RTPriority owner;    // holder; 8 = none
} RTMutex;

typedef struct RTPeriod_ {
    struct RTPeriod_ *next;
    struct RTPeriod_ *prev;
    RTTask *task;
    RTSignals sigs;
    uint32_t period;    // reload in ticks; 0 = one-shot
    uint32_t countdown; // ticks left; 0 = stopped
} RTPeriod;

// Kernel state.
extern RTTask rtTasks[rtMaxTasks];
extern RTTaskInfo rtTaskInfos[rtMaxTasks];
extern RTTask *volatile rtCurrentTask;
extern volatile uint8_t rtReadyList[1];
extern volatile int8_t rtSchedLocked;
extern volatile int8_t rtIntNesting_;
extern volatile uint32_t rtTicks;
extern volatile uint32_t rtIdleCount;
extern RTPeriod *rtPeriodsHeader;
extern RTPriority rtLastCreatedTaskPriority;
extern const uint8_t rtTaskPrioMap[256];

RTTask *rtTaskCreate(RTTaskFunc entry, RTPriority priority, uint32_t stackSize, void *arg,
                     const char *name);
// Starts every created task and the idle task; does not return (on this host
// only after rtTest_stop).
void rtRun();

void rtYield_();
void rtForceYield_();
void rtSchedLock();
void rtSchedUnlock();

void rtSigSend_(RTTask *task, RTSignals mask);
void rtSigBroadcast_(RTSignals mask);
RTSignals rtSigWait_(RTSignals mask);
RTSignals rtSigReset_(RTSignals mask);
void rtSigUnsignal_(RTTask *task, RTSignals mask);
RTSignals rtSigPeek();
RTSignals rtTaskStatus(RTTask *task);
void rtSleep_(uint32_t ticks);

void rtMutexInit(RTMutex *m);
void rtMutexLock(RTMutex *m);
void rtMutexUnlock(RTMutex *m);
RTBool rtMutexTryLock(RTMutex *m);

void rtPeriodInit(RTPeriod *timer, uint32_t period, RTTask *task, RTSignals sigs);
void rtPeriodStart_(RTPeriod *timer, uint32_t ticks);
void rtPeriodSet(RTPeriod *timer, uint32_t ticks);
void rtPeriodStop(RTPeriod *timer);
void rtTick();

uint32_t rtGetTicks();
uint32_t rtGetIdleCount();
RTPriority rtGetTaskPriority(RTTask *task);
RTTask *rtGetCurrentTask();
RTPriority rtGetCurrentPriority();
RTTaskInfo rtGetTaskInfo(RTPriority priority);

// The idle task's loop.
void *rtIdle(void *arg);

// Test hooks for in-process tests on this host: forget every task, timer
// and count; and leave the running kernel, making rtRun return to its caller.
void rtTest_reset();
void rtTest_stop();
