// A powered chip with the interrupt layer, the 1 ms tick, the event queue
// of the main task and both UARTs set up, and the host ends of both serial
// lines recording what arrives when.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "sim.h"

namespace serialtest {

struct Arrival {
    uint64_t at;
    uint8_t byte;
};

struct HostEnd {
    std::vector<Arrival> got;
    std::vector<bool> rtsAtArrival; // RTS of port 0 while each byte arrived
    std::string text() const {
        std::string s;
        for (const Arrival &a : got)
            s += char(a.byte);
        return s;
    }
    static void take(void *ctx, const uint8_t *bytes, size_t n);
};

class Ports : public ::testing::Test {
  protected:
    HostEnd host, console;
    RTCircBuf mainQueue{};
    Event mainQueueBuf[maxQueuedEvents]{};

    void SetUp() override;
    static void after(uint64_t cycles) { sim_advanceTo(sim_now() + cycles); }
    static void afterMs(uint32_t ms) { after(uint64_t(ms) * SIM_CYCLES_PER_MS); }
    static void typed(int line, const std::string &s) {
        sim_serialFromHost(line, reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    // The events waiting in the main task's queue, taken.
    std::vector<Event> mainEvents();
};

} // namespace serialtest
