// A powered chip with the interrupt layer, the 1 ms tick, the console, the
// main task's event queue and the board drivers initialised as the
// low-level start-up leaves them; time advanced in 1 ms steps with the
// periodic scheduler run as the main task runs it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/event/event.h"
#include "hw_access.h"
#include "rt/rtCircBuf.h"
#include "sim.h"

namespace boardtest {

class Board : public ::testing::Test {
  protected:
    RTCircBuf mainQueue{};
    Event mainQueueBuf[maxQueuedEvents]{};

    void SetUp() override { boot(SimConfig{}); }
    // Power on with the given board, then the drivers (GPIO, PWM, I2C) and,
    // with `board`, the board map, the outputs and the inputs.
    void boot(SimConfig cfg, bool board = true);
    static void after(uint64_t cycles) { sim_advanceTo(sim_now() + cycles); }
    // Time runs in 1 ms steps; the periodic scheduler runs at each.
    static void runMs(uint32_t ms);
    // The events waiting in the main task's queue, taken.
    std::vector<Event> mainEvents();
    static std::string console() { return sim_debugOutput(); }
};

} // namespace boardtest
