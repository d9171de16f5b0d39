// The UART models as a driver meets them through their registers: the
// line's pace, the receive time-out, interrupt identification by priority,
// line-status errors, CTS holding the transmitter, and the settings report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw_access.h"
#include "sim.h"

namespace {

constexpr uint32_t U0 = 0x30100000;
constexpr uint32_t DATA = 0x00, IER = 0x04, IIR = 0x08, LCR = 0x0C, MCR = 0x10, LSR = 0x14,
                   MSR = 0x18;

struct Arrival {
    uint64_t at;
    uint8_t byte;
};

struct HostEnd {
    std::vector<Arrival> got;
    static void take(void *ctx, const uint8_t *bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            static_cast<HostEnd *>(ctx)->got.push_back({sim_now(), bytes[i]});
    }
};

class UartModel : public ::testing::Test {
  protected:
    HostEnd host;
    void SetUp() override {
        SimConfig cfg;
        cfg.echoConsole = false;
        sim_powerOn(cfg);
        host.got.clear();
        sim_serialAttachHost(simLineHost, HostEnd::take, &host);
    }
    static uint32_t rd(uint32_t off) { return hw_read32(U0 + off); }
    static void wr(uint32_t off, uint32_t v) { hw_write32(U0 + off, v); }
    static void divisor(uint32_t d) {
        wr(LCR, rd(LCR) | 0x80);
        wr(DATA, d & 0xFF);
        wr(IER, d >> 8);
        wr(LCR, rd(LCR) & ~0x80u);
    }
    static void after(uint64_t cycles) { sim_advanceTo(sim_now() + cycles); }
    static void typed(const std::string &s) {
        sim_serialFromHost(simLineHost, reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
};

TEST_F(UartModel, EachByteTakesOneCharacterTimeFromDivisorAndLineControl) {
    struct Case {
        uint32_t divisor;
        uint32_t lcr;
        uint64_t cycles; // 16 x divisor x (start + data + parity + stop)
    };
    for (Case c : {Case{36, 0x03, 16 * 36 * 10}, Case{430, 0x03, 16 * 430 * 10},
                   Case{36, 0x1E, 16 * 36 * 11}, Case{7, 0x00, 16 * 7 * 7}}) {
        SetUp();
        wr(LCR, c.lcr);
        divisor(c.divisor);
        EXPECT_EQ(sim_uartCharCycles(0), c.cycles) << c.divisor;
        uint64_t t0 = sim_now();
        for (char ch : std::string("abc"))
            wr(DATA, uint8_t(ch));
        after(10 * c.cycles);
        ASSERT_EQ(host.got.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(host.got[size_t(i)].at, t0 + uint64_t(i + 1) * c.cycles);
            EXPECT_EQ(host.got[size_t(i)].byte, uint8_t("abc"[i]));
        }
    }
}

TEST_F(UartModel, PowerOnSettingsAreThoseTheBootRomLeaves) {
    // 115200 at 66 MHz: divisor 36 is 114,583 baud, 87.3 us a byte.
    SimUartSettings s = sim_uartSettings(0);
    EXPECT_EQ(s.divisor, 36u);
    EXPECT_EQ(s.baud, 114583u);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.parity, 'N');
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_FALSE(s.flowControl);
    EXPECT_EQ(sim_uartCharCycles(1), 5760u);
}

TEST_F(UartModel, TransmitFifoHoldsSixteenAndReportsFull) {
    for (int i = 0; i < 17; ++i) // one goes straight to the shift register
        wr(DATA, uint8_t('A' + i));
    EXPECT_TRUE(rd(IIR) & 0x10);
    wr(DATA, 'x'); // dropped
    EXPECT_FALSE(rd(LSR) & 0x20);
    after(20 * sim_uartCharCycles(0));
    ASSERT_EQ(host.got.size(), 17u);
    EXPECT_EQ(host.got.back().byte, uint8_t('A' + 16));
    EXPECT_EQ(rd(LSR) & 0x60, 0x60u); // holding register and transmitter empty
}

TEST_F(UartModel, ReceivedBytesComeAtTheLinePaceAndOverrunWhenTheFifoIsFull) {
    uint64_t t0 = sim_now();
    uint64_t ct = sim_uartCharCycles(0);
    typed(std::string(20, 'r'));
    after(ct - 1);
    EXPECT_FALSE(rd(LSR) & 1);
    after(1);
    EXPECT_TRUE(rd(LSR) & 1);
    sim_advanceTo(t0 + 20 * ct);
    uint32_t lsr = rd(LSR);
    EXPECT_TRUE(lsr & 0x02);      // overrun: 4 bytes lost
    EXPECT_FALSE(rd(LSR) & 0x02); // cleared by the read
    int n = 0;
    while (rd(LSR) & 1) {
        rd(DATA);
        ++n;
    }
    EXPECT_EQ(n, 16);
}

// The line holds 64 KiB on their way in: the room shrinks as bytes are
// given and grows as they arrive; what a sender gives beyond it is lost
// and traced, never silently.
TEST_F(UartModel, TheLineHoldsSixtyFourKiBAndTracesWhatItCannotTake) {
    static std::vector<std::string> lines;
    lines.clear();
    sim_setTraceSink([](void *, const char *text) { lines.emplace_back(text); }, nullptr);
    const size_t full = sim_uartRxRoom(0);
    EXPECT_EQ(full, size_t(65536));
    typed(std::string(65000, 'a'));
    EXPECT_EQ(sim_uartRxRoom(0), full - 65000);
    EXPECT_TRUE(lines.empty());
    typed(std::string(600, 'b'));
    EXPECT_EQ(sim_uartRxRoom(0), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "uart0 line full: 64 bytes lost");
    // Bytes arriving (the FIFO overruns, nobody reads it) make room again.
    after(100 * sim_uartCharCycles(0));
    EXPECT_EQ(sim_uartRxRoom(0), 100u);
    EXPECT_EQ(sim_uartRxRoom(5), 0u);
    sim_setTraceSink(nullptr, nullptr);
}

TEST_F(UartModel, ReceiveTimeOutAfterFourCharacterTimesBelowTheTriggerLevel) {
    uint64_t ct = sim_uartCharCycles(0);
    wr(IIR, 0x81); // FIFOs on, trigger level 8
    wr(IER, 0x01);
    typed("abc");
    after(3 * ct);
    EXPECT_EQ(rd(IIR) & 0x0F, 0x01u); // below the trigger: nothing yet
    after(4 * ct - 1);
    EXPECT_EQ(rd(IIR) & 0x0F, 0x01u);
    after(1);
    EXPECT_EQ(rd(IIR) & 0x0F, 0x0Cu);
    EXPECT_EQ(rd(DATA), uint32_t('a')); // a read ends the time-out
    EXPECT_EQ(rd(IIR) & 0x0F, 0x01u);
    typed("defghi");
    after(6 * ct); // eight waiting: received data
    EXPECT_EQ(rd(IIR) & 0x0F, 0x04u);
}

TEST_F(UartModel, InterruptCausesByPriority) {
    uint64_t ct = sim_uartCharCycles(0);
    sim_uartInject(0, 'p', simUartParityError);
    after(ct);
    sim_uartSetCts(0, false);
    wr(IER, 0x0F);                    // the empty transmitter raises its cause at once
    EXPECT_EQ(rd(IIR) & 0x0F, 0x06u); // line status first
    uint32_t lsr = rd(LSR);
    EXPECT_EQ(lsr & 0x9F, 0x85u);     // data, parity error, error in FIFO
    EXPECT_EQ(rd(IIR) & 0x0F, 0x04u); // then received data
    EXPECT_EQ(rd(DATA), uint32_t('p'));
    EXPECT_EQ(rd(IIR) & 0x0F, 0x02u); // then the transmitter (cleared by this read)
    EXPECT_EQ(rd(IIR) & 0x0F, 0x00u); // then the modem status
    EXPECT_EQ(rd(MSR), 0x01u);        // CTS changed, now withdrawn
    EXPECT_EQ(rd(IIR) & 0x0F, 0x01u);
}

TEST_F(UartModel, FramingErrorsAndBreaksShowInTheLineStatus) {
    uint64_t ct = sim_uartCharCycles(0);
    sim_uartInject(0, 'f', simUartFramingError);
    sim_uartInjectBreak(0);
    after(2 * ct);
    EXPECT_EQ(rd(LSR) & 0x1F, 0x09u);
    EXPECT_EQ(rd(LSR) & 0x1F, 0x01u); // shown once
    EXPECT_EQ(rd(DATA), uint32_t('f'));
    EXPECT_EQ(rd(LSR) & 0x1F, 0x19u); // the break: framing error and break
    EXPECT_EQ(rd(DATA), 0u);
}

TEST_F(UartModel, WithdrawnCtsHoldsTheTransmitterOnlyWithFlowControl) {
    uint64_t ct = sim_uartCharCycles(0);
    sim_uartSetCts(0, false);
    wr(DATA, '1');
    after(2 * ct);
    EXPECT_EQ(host.got.size(), 1u); // no flow control: sent all the same
    wr(IER, 0x10);
    wr(DATA, '2');
    wr(DATA, '3');
    after(5 * ct);
    EXPECT_EQ(host.got.size(), 1u);
    sim_uartSetCts(0, true);
    after(2 * ct);
    EXPECT_EQ(host.got.size(), 3u);
    wr(MCR, 0x02);
    EXPECT_TRUE(sim_uartRts(0));
    wr(MCR, 0);
    EXPECT_FALSE(sim_uartRts(0));
}

TEST_F(UartModel, SettingsAreReportedOnceWhenTheFirmwareIsDone) {
    static std::vector<std::string> reports;
    reports.clear();
    sim_uartObserveSettings(
        [](void *, int port, const SimUartSettings &s) {
            reports.push_back(std::to_string(port) + ":" + std::to_string(s.baud) + " " +
                              std::to_string(s.dataBits) + s.parity + std::to_string(s.stopBits));
        },
        nullptr);
    // The same settings as at power-on: nothing to report.
    wr(LCR, 0x03);
    divisor(36);
    after(10);
    EXPECT_TRUE(reports.empty());
    divisor(430);
    wr(LCR, 0x1A); // 7 data bits, even parity
    wr(LCR, 0x1E); // and two stop bits
    after(10);
    EXPECT_EQ(reports, (std::vector<std::string>{"0:9593 7E2"}));
    // The divisor latch left open: nothing until it closes.
    wr(LCR, 0x9E);
    wr(DATA, 36);
    wr(IER, 0);
    after(10);
    EXPECT_EQ(reports.size(), 1u);
    wr(LCR, 0x03);
    after(10);
    EXPECT_EQ(reports.back(), "0:114583 8N1");
}

} // namespace
