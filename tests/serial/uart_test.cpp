// The UART driver over the UART models: line settings and the divisor,
// refused settings, parity and flow-control records, open rules, received
// bytes with line errors, the full transmit FIFO, line input and RTS under
// manual flow control.
#include "serial_support.h"

#include <cstring>

#include "drivers/uart/uart_hv3310.h"
#include "hw_access.h"
#include "kxerrors.h"

namespace {

using serialtest::Ports;
using UartDriver = Ports;

TEST_F(UartDriver, DivisorsForTheLineRatesAndTheSleepClock) {
    struct Case {
        uint32_t baud, divisor;
    };
    // The divisor is the clock over 16 times the rate, rounded to the nearest whole number:
    // 66,000,000 / (16 x 9600) = 429.7 gives 430, while 38400 baud comes to 107.4 and gives 107.
    for (Case c : {Case{115200, 36}, Case{57600, 72}, Case{38400, 107}, Case{19200, 215},
                   Case{9600, 430}, Case{4800, 859}, Case{2400, 1719}, Case{1200, 3438},
                   Case{600, 6875}, Case{300, 13750}, Case{150, 27500}}) {
        EXPECT_EQ(uart_setBaudrate(0, c.baud), 0);
        EXPECT_EQ(sim_uartSettings(0).divisor, c.divisor) << c.baud;
        uint32_t recorded = 0;
        uart_getBaudrate(0, &recorded);
        EXPECT_EQ(recorded, c.baud);
    }
    // From 12 MHz the same sum gives 6.5 for 115200 baud, rounded up to 7, and 78.1 for 9600 baud,
    // rounded down to 78.
    EXPECT_EQ(uart_divisor(uart_sleepClockHz, 115200), 7u);
    EXPECT_EQ(uart_divisor(uart_sleepClockHz, 9600), 78u);
    // A power-down with UART wake runs port 0 from the 12 MHz clock.
    for (uint32_t baud : {115200u, 9600u}) {
        uart_setBaudrate(0, baud);
        // Suspend has to load the divisor for the slower clock and resume the one for 66 MHz. If
        // either step were left out, the line would run at the wrong rate by a factor of 5.5.
        uart_suspend(true);
        EXPECT_EQ(sim_uartSettings(0).divisor, baud == 115200 ? 7u : 78u);
        uart_resume();
        EXPECT_EQ(sim_uartSettings(0).divisor, baud == 115200 ? 36u : 430u);
    }
}

TEST_F(UartDriver, RefusedSettingsLeaveRegistersAndRecordsUntouched) {
    // Unusual settings on purpose: the refused calls below pass no parity and one stop bit, so a
    // partial change would be visible.
    uart_setup(0, 9600, 7, uartParity_even, 2, uart_fc_none);
    const SimUartSettings before = sim_uartSettings(0);
    struct Case {
        uint32_t baud;
        int databits;
    };
    // Rates whose divisor is 0 or above 0xFFFF at 66 or 12 MHz; data bits
    // that would spill into the stop, parity and divisor-latch bits.
    for (Case c : {Case{0, 8}, Case{62, 8}, Case{1500001, 8}, Case{8000000, 8}, Case{9600, 4},
                   Case{9600, 9}, Case{9600, 0}, Case{9600, 128}}) {
        // A bad value is tried through the combined set-up and through its own setter. Rows with 8
        // data bits have the rate at fault, the others the data bits. 1,500,001 baud would do at
        // 66 MHz, with a divisor of 3, but is refused because it rounds to 0 at 12 MHz.
        EXPECT_EQ(uart_setup(0, c.baud, c.databits, uartParity_none, 1, uart_fc_none), ERR_INVAL)
            << c.baud << " " << c.databits;
        if (c.databits == 8)
            EXPECT_EQ(uart_setBaudrate(0, c.baud), ERR_INVAL) << c.baud;
        else
            EXPECT_EQ(uart_setDatabits(0, c.databits), ERR_INVAL) << c.databits;
        SimUartSettings after = sim_uartSettings(0);
        // The parity and stop bits of the refused call are valid by themselves but must not be
        // stored either: the values are checked before the first register is written.
        EXPECT_EQ(after.divisor, before.divisor);
        EXPECT_EQ(after.dataBits, 7);
        EXPECT_EQ(after.parity, 'E');
        EXPECT_EQ(after.stopBits, 2);
        uint32_t baud = 0;
        int bits = 0;
        uart_getBaudrate(0, &baud);
        uart_getDatabits(0, &bits);
        EXPECT_EQ(baud, 9600u);
        EXPECT_EQ(bits, 7);
    }
    // The ends of the range are taken.
    EXPECT_EQ(uart_setBaudrate(0, 63), 0);
    // 66,000,000 / (16 x 63) = 65,476.2, just under the 16-bit limit of 65,535. At the other end
    // 1,500,000 baud gives 2.75, rounded to 3, and at 12 MHz exactly 0.5, which still rounds up to
    // 1.
    EXPECT_EQ(sim_uartSettings(0).divisor, 65476u);
    EXPECT_EQ(uart_setBaudrate(0, 1500000), 0);
    EXPECT_EQ(sim_uartSettings(0).divisor, 3u);
    for (int bits = 5; bits <= 8; ++bits) {
        EXPECT_EQ(uart_setDatabits(0, bits), 0);
        EXPECT_EQ(sim_uartSettings(0).dataBits, bits);
    }
}

TEST_F(UartDriver, ParityStopBitsAndFlowControlRecords) {
    struct Case {
        UartParity set, reads;
    };
    for (Case c : {Case{'N', 'N'}, Case{'O', 'O'}, Case{'E', 'E'}, Case{'1', '1'}, Case{'0', '0'},
                   Case{'X', 'N'}, Case{'n', 'N'}}) {
        uart_setParity(1, 'E'); // something to clear
        // An unknown letter is no error at this level: 'X' and 'n' return 0 and switch parity off,
        // whereas serial_setParam refuses both.
        EXPECT_EQ(uart_setParity(1, c.set), 0);
        UartParity p = 0;
        uart_getParity(1, &p);
        EXPECT_EQ(p, c.reads) << c.set;
        EXPECT_EQ(sim_uartSettings(1).parity, c.reads) << c.set;
    }
    int stop = 0;
    uart_setStopbits(1, 1);
    uart_getStopbits(1, &stop);
    EXPECT_EQ(stop, 1);
    // 7 is taken as two stop bits here, while serial_setParam refuses it.
    uart_setStopbits(1, 7);
    uart_getStopbits(1, &stop);
    EXPECT_EQ(stop, 2);
    EXPECT_EQ(sim_uartSettings(1).stopBits, 2);

    int flow = -1;
    EXPECT_EQ(uart_getFlowControl(1, &flow), 0);
    EXPECT_EQ(flow, uart_fc_none); // after uart_init
    uart_setFlowControl(1, uart_fc_sw);
    uart_getFlowControl(1, &flow);
    EXPECT_EQ(flow, uart_fc_none); // software flow control changes nothing
    uart_setFlowControl(1, uart_fc_hw_chip);
    uart_getFlowControl(1, &flow);
    EXPECT_EQ(flow, uart_fc_hw_chip);
    // Each hardware mode has its own bit in this pair. Changing from one to the other has to clear
    // the old bit as well as set the new one, and no flow control leaves both clear.
    EXPECT_EQ(sim_uartInterruptEnable(1) & 0x30, 0x10u);
    uart_setFlowControl(1, uart_fc_hw_manual);
    uart_getFlowControl(1, &flow);
    EXPECT_EQ(flow, uart_fc_hw_manual);
    EXPECT_EQ(sim_uartInterruptEnable(1) & 0x30, 0x20u);
    uart_setFlowControl(1, uart_fc_none);
    EXPECT_EQ(sim_uartInterruptEnable(1) & 0x30, 0u);
}

TEST_F(UartDriver, OpenRulesAndBadPorts) {
    EXPECT_EQ(uart_open(0, nullptr, nullptr), 0);
    // A second open is refused at this level, unlike serial_open, which accepts it and empties the
    // rings.
    EXPECT_EQ(uart_open(0, nullptr, nullptr), ERR_BUSY);
    // The low four interrupt enables are on just while the port is open.
    EXPECT_EQ(sim_uartInterruptEnable(0) & 0x0F, 0x0Fu);
    EXPECT_EQ(uart_close(0), 0);
    EXPECT_EQ(sim_uartInterruptEnable(0) & 0x0F, 0u);
    EXPECT_EQ(uart_open(0, nullptr, nullptr), 0);
    uint32_t baud = 0;
    int value = 0;
    UartParity parity = 0;
    // The valid ports are 0 and 1, so -1 and 2 lie directly outside the range.
    for (int port : {-1, 2, 7}) {
        EXPECT_EQ(uart_init(port), ERR_INVAL);
        EXPECT_EQ(uart_setBaudrate(port, 9600), ERR_INVAL);
        EXPECT_EQ(uart_getBaudrate(port, &baud), ERR_INVAL);
        EXPECT_EQ(uart_getParity(port, &parity), ERR_INVAL);
        EXPECT_EQ(uart_getDatabits(port, &value), ERR_INVAL);
        EXPECT_EQ(value, 8); // written before the port test
        EXPECT_EQ(uart_open(port, nullptr, nullptr), ERR_INVAL);
        EXPECT_EQ(uart_writeByte(port, 'x'), ERR_INVAL);
    }
}

TEST_F(UartDriver, ReceivedBytesWithLineErrorsAreStoredMarkedAndReported) {
    struct Case {
        uint8_t errors;
        const char *marker;
    };
    // The last two rows show that a break with a framing error gives the one framing marker, and
    // that a good byte gives none.
    for (Case c : {Case{simUartFramingError, "#"}, Case{simUartParityError, "\""},
                   Case{simUartBreak | simUartFramingError, "#"}, Case{0, ""}}) {
        sim_clearDebugOutput();
        sim_uartInject(0, 'e', c.errors);
        // The byte needs one character time to arrive; an earlier read would find the FIFO empty.
        after(sim_uartCharCycles(0));
        uint8_t b = 0;
        EXPECT_EQ(uart_readByte(0, &b, false), c.errors ? ERR_DEVIO : 0) << c.marker;
        EXPECT_EQ(b, 'e'); // the byte is delivered all the same
        // The marker needs time to go out too, counted here in character times of port 1.
        after(2 * sim_uartCharCycles(1));
        EXPECT_EQ(sim_debugOutput(), c.marker);
    }
    // Overrun: 17 bytes into a 16-byte FIFO nobody reads.
    sim_clearDebugOutput();
    typed(simLineHost, std::string(17, 'o'));
    after(17 * sim_uartCharCycles(0));
    uint8_t buf[32] = {};
    // The FIFO keeps the first 16 bytes and the 17th is lost, which is reported by a single
    // marker.
    EXPECT_EQ(uart_readBytes(0, buf, 32, false), 16); // bytes with errors count as read
    EXPECT_EQ(sim_debugOutput(), "!");
    uint8_t b = 0;
    EXPECT_EQ(uart_readByte(0, &b, false), ERR_NODATA);
}

TEST_F(UartDriver, AByteForAFullFifoIsRefused) {
    int accepted = 0;
    int r = 0;
    // The loop does not advance the clock, so it counts what the transmitter can hold. The refused
    // byte is the 18th, 'r', and it must not turn up at the host.
    while ((r = uart_writeByte(0, uint8_t('a' + accepted))) == 0)
        ++accepted;
    EXPECT_EQ(r, ERR_NOMEM);
    EXPECT_EQ(accepted, 17); // one in the shift register and sixteen waiting
    after(20 * sim_uartCharCycles(0));
    EXPECT_EQ(host.text(), "abcdefghijklmnopq");
}

TEST_F(UartDriver, LineInputKeepsRoomForTheTerminator) {
    char buf[8];
    std::memset(buf, '*', sizeof buf);
    typed(simLineHost, "abcdefgh\r");
    // A size of 5 allows four characters and the terminator, so the read stops at "abcd" without
    // waiting for the line end.
    EXPECT_EQ(uart_readString(0, buf, 5, false), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], '*'); // nothing beyond
    // A carriage return ends a line; the line end is echoed, not stored.
    after(10 * sim_uartCharCycles(0));
    // The rest of the first line, "efgh" and the carriage return, has now arrived and is thrown
    // away; otherwise the next read would begin with it.
    uart_flushAll(0);
    host.got.clear();
    typed(simLineHost, "xy\r");
    EXPECT_EQ(uart_readString(0, buf, sizeof buf, true), 2);
    EXPECT_STREQ(buf, "xy");
    after(10 * sim_uartCharCycles(0));
    // The single carriage return typed is echoed as a carriage return and a line feed.
    EXPECT_EQ(host.text(), "xy\r\n");
}

TEST_F(UartDriver, ManualFlowControlRaisesRtsForATransmissionOnly) {
    ASSERT_EQ(uart_open(0, nullptr, nullptr), 0);
    uart_setFlowControl(0, uart_fc_hw_manual);
    EXPECT_FALSE(sim_uartRts(0));
    const uint8_t text[] = "rts";
    EXPECT_EQ(uart_writeBytes(0, text, 3), 3);
    EXPECT_TRUE(sim_uartRts(0));
    after(sim_uartCharCycles(0));
    EXPECT_TRUE(sim_uartRts(0)); // still sending
    // This waits for the remaining bytes instead of dropping them: all three reach the host, and
    // RTS falls only then.
    uart_flushTx(0);
    EXPECT_FALSE(sim_uartRts(0));
    ASSERT_EQ(host.got.size(), 3u);
    for (bool rts : host.rtsAtArrival)
        EXPECT_TRUE(rts); // raised before the first byte, dropped after the last
    // The transmitter is empty as well, so RTS did not drop with a byte still on its way out.
    EXPECT_TRUE(hw_read32(UART0_BASE + UART_LSR) & uartLSR_txEmpty);
}

} // namespace
