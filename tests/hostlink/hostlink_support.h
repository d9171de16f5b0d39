// A powered chip with the tick, the main task's event queue, the periodic
// scheduler, the comm switch and a host link (packet framing with the
// connection layer bound) whose frames are collected; the firmware's trace
// lines (indications, delivered messages) and raw-data notifications are
// collected too.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "Norvane/notify/notify.h"
#include "Norvane/packet/packet.h"
#include "Norvane/protocol/protocol.h"
#include "hvframe.h"

namespace hostlinktest {

using hvframe::Bytes;

class Link : public ::testing::Test {
  protected:
    PacketModule *link = nullptr;
    static inline std::vector<Bytes> sent;          // frames the link wrote
    static inline std::vector<std::string> trace;   // firmware trace lines
    static inline std::vector<std::string> rawData; // raw-data notifications
    RTCircBuf mainQueue{};
    Event mainQueueBuf[maxQueuedEvents]{};
    Notifier notifier{};

    void SetUp() override;
    void TearDown() override;
    static int sender(const uint8_t *bytes, uint32_t count);
    static void collectTrace(void *, const char *text);
    void feed(const Bytes &bytes) {
        packet_parseBuffer(link, bytes.data(), uint32_t(bytes.size()));
    }
    // A frame to the reader (every reader) from the host 0x40000001.
    static Bytes toReader(uint8_t protocol, const Bytes &payload, uint32_t dst = 0x0FFFFFFF) {
        return hvframe::frame(dst, 0x40000001, protocol, payload);
    }
    // Time runs on with the main task's 1 ms periodic step.
    static void runMs(uint32_t ms);
    std::vector<Event> mainEvents();
    // The frames sent, taken apart (and forgotten).
    std::vector<hvframe::Frame> takeSent();
    static size_t count(const std::vector<std::string> &lines, const std::string &line);
};

} // namespace hostlinktest
