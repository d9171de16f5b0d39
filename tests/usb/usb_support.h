// The USB classes on the simulated chip with the host model on the other
// end of the cable: a powered chip with the interrupt layer, the 1 ms
// tick, the main task's event queue, the comm switch, the USB device
// controller and the class registry; the host's serial stream recorded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "Norvane/usb/usb.h"
#include "sim.h"

namespace usbtest {

// The answer of one control transfer.
struct Answer {
    SimUsbResult result = simUsbTimeout;
    std::vector<uint8_t> data;
    bool done = false;
};

class Usb : public ::testing::Test {
  public:
    std::string received;        // what the host's serial class got
    std::vector<size_t> packets; // the sizes of its IN packets, in order
    std::vector<std::string> trace;

  protected:
    RTCircBuf mainQueue{};
    Event mainQueueBuf[maxQueuedEvents]{};
    bool expectChecksPass = true; // the host model's descriptor checks

    void SetUp() override;
    void TearDown() override;
    static void afterMs(uint32_t ms) {
        sim_advanceTo(sim_now() + uint64_t(ms) * SIM_CYCLES_PER_MS);
    }
    // Runs virtual time until pred() holds (false after `limitMs`).
    template <class P> static bool within(uint32_t limitMs, P pred) {
        for (uint32_t t = 0; t < limitMs; ++t) {
            if (pred())
                return true;
            afterMs(1);
        }
        return pred();
    }
    // Opens a class by name through the comm switch; null when refused.
    CommDriver *open(const char *name);
    // Plugs the cable and waits until the host has configured the device
    // and its serial class is ready.
    bool plugAndEnumerate(SimUsbSpeed speed = simUsbHigh);
    // One control transfer, run to its end.
    Answer control(uint8_t bm, uint8_t br, uint16_t value, uint16_t index, uint16_t length,
                   const std::vector<uint8_t> &out = {});
    // The events waiting in the main task's queue, taken.
    std::vector<Event> mainEvents();
    // What the console shows since power-on.
    static std::string console() { return sim_debugOutput(); }
    // Trace lines holding `text`.
    size_t traced(const std::string &text) const;
    // Plugs the cable with the host's own enumeration off; the bus is
    // reset and the device waits in the default state.
    bool plugWithoutEnumeration(SimUsbSpeed speed = simUsbHigh);
};

std::string hex(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> bytesOf(const std::string &hexText);

} // namespace usbtest
