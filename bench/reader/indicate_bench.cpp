// One tick of the indication player (the timer-1 interrupt handler) while
// the good-read pattern plays (beep, green LED and motor written) and a
// periodic indication waits behind it in the queue.
#include <benchmark/benchmark.h>

#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/output/output.h"
#include "common/io/ioCommon.h"
#include "common/os/osCommon.h"
#include "common/start.h"
#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "interrupt/interrupt.h"
#include "sim.h"

namespace {

bool setUp() {
    static bool ready = false;
    if (ready)
        return true;
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    start_setEntries(nullptr, nullptr);
    reset();
    interrupt_init();
    timer_init();
    os_init();
    gpio_init();
    pwm_init();
    io_init();
    output_init();
    output_setParam(outputParam_beepEnable, 1);
    output_setParam(outputParam_vibrateEnable, 1);
    indicate_init();
    feedback_init();
    feedback_open();
    const char *status = indicate_allocIndication("status", false);
    IndicateAction *a = status ? indicate_attachIndicateAction(status, ioLedAmber) : nullptr;
    if (!a)
        return false;
    a->onTime_ms = 500;
    a->offTime_ms = 500;
    // The status plays, gives way to the good read, and waits.
    indicate_indicate(status, true);
    indicateHandlerISR(nullptr);
    feedback_goodRead();
    indicateHandlerISR(nullptr);
    indicateHandlerISR(nullptr);
    ready = indicate_isBusy() && indicate_isInQueue(status);
    return ready;
}

// The virtual clock stands still: every tick is one of the good read's
// first, with its three outputs written.
void BM_IndicateTickWhileGoodReadPlays(benchmark::State &state) {
    if (!setUp()) {
        state.SkipWithError("the indications could not be set up");
        return;
    }
    for (auto _ : state)
        indicateHandlerISR(nullptr);
    if (!indicate_isBusy())
        state.SkipWithError("the good read stopped playing");
}
BENCHMARK(BM_IndicateTickWhileGoodReadPlays)->Unit(benchmark::kMicrosecond);

} // namespace
