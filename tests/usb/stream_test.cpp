// A long write on the CDC port while the host resets the bus, is unplugged
// and plugged again: what was in flight is lost and logged, the host
// enumerates again, the rest arrives in order; and the direct sender keeps
// the stream's order.
#include "usb_support.h"

#include "Norvane/log/log.h"
#include "Norvane/usb/usbCdc.h"
#include "Norvane/usb/usbVcom.h"
#include "kxerrors.h"

namespace {

using usbtest::Usb;

// Bytes that tell their own position: 4-byte big-endian counters.
std::string counters(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(((i / 4) >> (8 * (3 - i % 4))) & 0xFF);
    return s;
}

// Whether `got` is `sent` with some pieces left out, in order.
bool inOrderWithGaps(const std::string &sent, const std::string &got) {
    size_t at = 0;
    for (char c : got) {
        while (at < sent.size() && sent[at] != c)
            ++at;
        if (at == sent.size())
            return false;
        ++at;
    }
    return true;
}

struct Timed {
    SimEvent event;
    void (*what)();
};
void fireTimed(void *ctx) {
    static_cast<Timed *>(ctx)->what();
}
void at(Timed &t, uint64_t ms, void (*what)()) {
    t.event = SimEvent{};
    t.event.fire = fireTimed;
    t.event.ctx = &t;
    t.what = what;
    sim_eventSchedule(&t.event, sim_now() + ms * SIM_CYCLES_PER_MS);
}

class Stream : public Usb {
  protected:
    Timed reset, suspend, unplug, plug;
};

TEST_F(Stream, ResetUnplugAndPlugInsideAWriteLoseWhatWasInFlightAndLogIt) {
    CommDriver *cdc = open("Cdc0");
    ASSERT_NE(cdc, nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    ASSERT_EQ(comm_checkConnection(cdc), 0);
    uint32_t enumerations = sim_usbDevice().enumerations;
    // At high speed 20 KB would be gone in under a millisecond: a suspended
    // host holds a packet in the FIFO until the reset, and again until the
    // cable is pulled.
    sim_usbSuspend();
    afterMs(1);
    at(reset, 2, [] {
        sim_usbResume();
        sim_usbReset();
    });
    at(suspend, 40, [] { sim_usbSuspend(); });
    at(unplug, 50, [] { sim_usbPlug(false); });
    at(plug, 120, [] { sim_usbPlug(true); });
    std::string sent = counters(20 * 1024);
    // The host gets (and takes) packets again after each enumeration; the
    // write blocks on the full ring meanwhile.
    uint64_t start = sim_now();
    EXPECT_EQ(comm_write(cdc, sent.data(), sent.size()), 0);
    EXPECT_GT(sim_now() - start, 220 * SIM_CYCLES_PER_MS); // past the replug's reset
    ASSERT_TRUE(within(2000, [&] { return sim_usbDevice().enumerations >= enumerations + 2; }));
    afterMs(50);
    uint32_t lost = usbCdc_lostBytes();
    EXPECT_EQ(lost, 1024u); // a packet at the reset, one at the replug
    EXPECT_EQ(received.size() + lost, sent.size());
    EXPECT_TRUE(inOrderWithGaps(sent, received));
    EXPECT_EQ(received.substr(received.size() - 100), sent.substr(sent.size() - 100));
    // Logged: the console and the message log name each lost transfer.
    EXPECT_NE(console().find("Cdc0: 512 bytes not sent (-17)"), std::string::npos) << console();
    uint32_t used = 0;
    const uint8_t *log = log_messageLog(&used);
    std::string messages(reinterpret_cast<const char *>(log), used);
    EXPECT_NE(messages.find("Cdc0: 512 bytes not sent (-17)"), std::string::npos);
    EXPECT_EQ(traced("usb lost 512 bytes"), 2u);
    EXPECT_EQ(traced("usb reset done"), 3u);
    EXPECT_EQ(traced("usb detach"), 1u);
}

TEST_F(Stream, APulledCableLeavesThePortNotConnectedUntilTheHostConfiguresItAgain) {
    CommDriver *cdc = open("Cdc0");
    ASSERT_NE(cdc, nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    ASSERT_EQ(comm_checkConnection(cdc), 0);
    sim_usbPlug(false);
    afterMs(2);
    EXPECT_EQ(comm_checkConnection(cdc), ERR_NOTCONNECTED);
    EXPECT_EQ(comm_write(cdc, "late", 4), ERR_NOTCONNECTED); // at once, no waiting
    EXPECT_NE(console().find("CDC Suspend"), std::string::npos);
    ASSERT_TRUE(plugAndEnumerate());
    EXPECT_EQ(comm_checkConnection(cdc), 0);
    EXPECT_EQ(comm_write(cdc, "back", 4), 0);
    EXPECT_TRUE(within(100, [&] { return received == "back"; }));
}

TEST_F(Stream, NothingIsSentWhileUnconfiguredAndTheRingGoesOnAfterwards) {
    CommDriver *vcom = open("Vcom0");
    ASSERT_NE(vcom, nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    ASSERT_EQ(control(0x00, usbReq_setConfiguration, 0, 0, 0).result, simUsbOk);
    std::string text = counters(3000);
    ASSERT_EQ(usbVcom_sendData(text.data(), uint32_t(text.size())), 0);
    afterMs(20);
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(control(0x00, usbReq_setConfiguration, 1, 0, 0).result, simUsbOk);
    EXPECT_TRUE(within(100, [&] { return received == text; }));
    EXPECT_EQ(usbVcom_lostBytes(), 0u);
}

TEST_F(Stream, TheDirectSenderGoesAfterWhatTheRingHolds) {
    CommDriver *cdc = open("Cdc0");
    ASSERT_NE(cdc, nullptr);
    EXPECT_EQ(usbCdc_sendDirect(reinterpret_cast<const uint8_t *>("x"), 1), ERR_NOTCONNECTED);
    ASSERT_TRUE(plugAndEnumerate());
    sim_usbSuspend();
    afterMs(1);
    std::string first = counters(4000), second(2000, 'Z');
    ASSERT_EQ(usbCdc_sendData(first.data(), uint32_t(first.size())), 0);
    static Timed resume;
    at(resume, 5, [] { sim_usbResume(); });
    EXPECT_EQ(usbCdc_sendDirect(reinterpret_cast<const uint8_t *>(second.data()),
                                uint32_t(second.size())),
              2000);
    EXPECT_TRUE(within(100, [&] { return received.size() == 6000; }));
    EXPECT_EQ(received, first + second);
}

TEST_F(Stream, AFlushWaitsForTheRingButNotForAHostThatWentAway) {
    CommDriver *cdc = open("Cdc0");
    ASSERT_NE(cdc, nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    ASSERT_EQ(comm_checkConnection(cdc), 0);
    std::string text = counters(4000);
    ASSERT_EQ(usbCdc_sendData(text.data(), uint32_t(text.size())), 0);
    EXPECT_EQ(comm_flush(cdc), 0);
    EXPECT_EQ(received, text);
    // A host that takes nothing more: the flush gives up instead of hanging.
    sim_usbSuspend();
    afterMs(1);
    ASSERT_EQ(usbCdc_sendData(text.data(), uint32_t(text.size())), 0);
    uint64_t t0 = sim_now();
    EXPECT_EQ(comm_flush(cdc), 0);
    EXPECT_LT(sim_now() - t0, 1200 * SIM_CYCLES_PER_MS);
}

} // namespace
