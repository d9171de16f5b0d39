// Three hardware timers with one shared interrupt (source 11), 0x30500000.
#pragma once
#include <cstdint>

typedef void (*HTimer)(void *data);

// One entry per timer, filled by timer_open. The entry outlives timer_close, which clears running
// but keeps handler and data.
typedef struct TimerStruct_ {
    uint32_t isrCount;
    uint32_t ticks; // reload value given at open
    uint32_t num;   // interrupt source once opened (11)
    // Set by timer_enable and timer_start, cleared by timer_disable and timer_stop. timer_open
    // refuses a timer while it is set.
    int running;
    HTimer handler;
    void *data;
} TimerStruct;

typedef struct TimerRegs_ {
    uint32_t counter, load, match1, match2;
} TimerRegs;

// Follows the register layout: three blocks of 16 bytes put control at 0x30 and revision at 0x3C.
typedef struct TimerHV3310_ {
    TimerRegs timer[3];
    uint32_t control;
    uint32_t interrupt_state;
    uint32_t interrupt_mask;
    uint32_t revision;
} TimerHV3310;

enum { timer_countDown = 0, timer_countUp = 1 };
enum : uint32_t { TIMER_BASE = 0x30500000 };

extern TimerStruct timers[3];

void timer_init();
void timer_resetAll();
// ERR_INVAL for a timer above 2, ERR_BUSY while it runs, ERR_NOISR when the interrupt cannot be
// installed. The handler runs inside the interrupt.
int timer_open(uint32_t num, uint32_t tick, int dir, HTimer handler, void *data);
int timer_close(uint32_t num);
int timer_enable(uint32_t num, uint32_t val);
int timer_disable(uint32_t num, uint32_t mask);
int timer_start(uint32_t num);
int timer_stop(uint32_t num);
int timer_mask(uint32_t num, uint32_t mask);
int timer_unmask(uint32_t num);
uint32_t timer_getCounter(uint32_t num);
int timer_setCounter(uint32_t num, uint32_t val);
int timer_reload(uint32_t num, uint32_t val);
int timer_match1(uint32_t num, uint32_t val);
int timer_match2(uint32_t num, uint32_t val);
int timer_setDirection(uint32_t num, uint32_t val);
uint32_t timer_getIRQstatus(uint32_t num);
int timer_clearIRQ(uint32_t num);
uint32_t timer_getRevision();
int timer_suspend();
// Needs a timer_suspend before it, as it writes back whatever was saved last.
int timer_resume();

// Test hook: forget the initialisation.
void timer_testReset();
