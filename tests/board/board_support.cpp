/*
 * Brings a simulated chip up to the state the board tests start from, then steps its time and
 * drains the main task's queue for them.
 */
#include "board_support.h"

#include "common/init/neighbours_pending.h"
#include "common/pending_calls.h"

namespace boardtest {

void Board::boot(SimConfig cfg, bool board) {
    cfg.echoConsole = false;
    simtest::boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    event_init();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    periodic_init();
    gpio_init();
    pwm_init();
    i2c_init();
    if (board) {
        io_init();
        output_init();
        input_init();
        input_open();
    }
    pending_clear();
    upgradeCtrl_testSetUpgrading(false);
    // Comes last so that console() in a test holds what was printed after start-up.
    sim_clearDebugOutput();
}

void Board::runMs(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
        after(SIM_CYCLES_PER_MS);
        periodic_execute();
    }
}

std::vector<Event> Board::mainEvents() {
    std::vector<Event> v;
    // Group 1 is the number mainQueue was added under; event_none marks it empty.
    for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
        v.push_back(e);
    return v;
}

} // namespace boardtest
