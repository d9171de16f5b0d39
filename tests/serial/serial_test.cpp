// The serial comm driver over the UART models: the transmit and receive
// rings, the receive event of the host port, line settings as parameters,
// the transmit wait, ring resizing, whole write requests and the comm
// driver slots.
#include "serial_support.h"

#include <cstring>

#include "Norvane/serial/serial.h"
#include "common/pending_calls.h"
#include "kxerrors.h"
#include "utils/heapArena.h"
#include "utils/mallocWrap.h"

namespace {

// Adds the serial layer to the powered chip and leaves port 0 open with an empty main queue, so
// that a test counts its own events from zero. "Uart1" stays closed here; a test that needs it
// opens it.
class Serial : public serialtest::Ports {
  protected:
    SerialDriver *port0 = nullptr;
    void SetUp() override {
        // The base set-up has to run first, since it boots the chip and sets up the queue and the
        // UART that the serial layer builds on. If the assertion below fails, gtest skips the test
        // body, so the tests may use port0 without a null check.
        Ports::SetUp();
        serial_earlyInit();
        serial_init();
        port0 = serial_open("Uart0", nullptr, nullptr);
        ASSERT_NE(port0, nullptr);
        mainEvents(); // none yet
    }
    // Repeats the alphabet, so that a lost, doubled or swapped byte shifts the text and shows up
    // in a comparison.
    static std::string pattern(size_t n) {
        std::string s(n, ' ');
        for (size_t i = 0; i < n; ++i)
            s[i] = char('a' + i % 26);
        return s;
    }
    // Gives 0 when the transmit ring takes the whole text. The bytes leave as simulated time
    // passes, so a test has to advance the clock or flush before it looks at the host end.
    int write(const std::string &s) {
        return serial_writeBytes(port0, reinterpret_cast<const uint8_t *>(s.data()), int(s.size()));
    }
    // Heap bytes in use; two readings compared show whether the calls between them kept memory.
    size_t used() { return size_t(heapArena_mallinfo().uordblks); }
};

TEST_F(Serial, ARingFullOfBytesGoesOutInOrderAtTheDivisorsRate) {
    // The ring uses its full size of 8,192 bytes, with no slot kept free, and a write that is one
    // byte too long is refused whole instead of being cut.
    EXPECT_EQ(write(pattern(8193)), ERR_NOMEM);
    afterMs(5);
    EXPECT_TRUE(host.got.empty()); // nothing of it was sent
    uint64_t t0 = sim_now();
    std::string text = pattern(8192);
    ASSERT_EQ(write(text), 0);
    // 8,192 bytes at 87.3 us each take about 715 ms, so the last one is out before the 800 ms end.
    afterMs(800);
    ASSERT_EQ(host.text(), text);
    // 114,583 baud: 5,760 bus cycles (87.3 us) a byte, one after the other.
    const uint64_t perByte = 5760;
    // A byte is stamped when it is complete, so the first one is due exactly one byte time after
    // the write.
    EXPECT_EQ(host.got.front().at, t0 + perByte);
    // An even gap over the whole text shows that the transmitter was refilled from the ring before
    // it ran dry; a late refill would show as a longer gap.
    for (size_t i = 1; i < host.got.size(); ++i)
        ASSERT_EQ(host.got[i].at - host.got[i - 1].at, perByte) << i;
    EXPECT_EQ(serial_flushSendBuf(port0), 0);
}

TEST_F(Serial, TypedBytesRaiseOneReceiveEventWhileUnread) {
    typed(simLineHost, "hello");
    // Five bytes need about 0.44 ms on the line, well within the 2 ms.
    afterMs(2);
    std::vector<Event> events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, uint32_t(event_rxData));
    EXPECT_EQ(events[0].wParam, 0u);
    // Busy follows the unread bytes, not the event: it is true although the event was taken, and
    // turns false once the ring has been read empty.
    bool busy = false;
    serial_ioctl(port0, commIoctl_busy, &busy);
    EXPECT_TRUE(busy);
    // Once the main task took the event, the next byte raises another.
    typed(simLineHost, "!");
    afterMs(1);
    EXPECT_EQ(mainEvents().size(), 1u);
    uint8_t buf[16] = {};
    int remaining = -1;
    // Six bytes wait, "hello" and "!". Reading three leaves three, and the second read asks for
    // more than there is and returns with the three that are left.
    EXPECT_EQ(serial_readBytes(port0, buf, 3, &remaining), 3);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(serial_readBytes(port0, buf + 3, 16, &remaining), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 6), "hello!");
    serial_ioctl(port0, commIoctl_busy, &busy);
    EXPECT_FALSE(busy);
    // An empty ring is reported with two different codes, ERR_NODATA by the block read and
    // ERR_NOMEM by the single-byte read, so a caller has to test for the one that belongs to its
    // call.
    EXPECT_EQ(serial_readBytes(port0, buf, 16, nullptr), ERR_NODATA);
    uint8_t b;
    EXPECT_EQ(serial_readByte(port0, &b), ERR_NOMEM);
}

TEST_F(Serial, AFullReceiveRingDropsAndFlagsUntilTheNextRead) {
    // Of 70 bytes the 64-byte ring keeps the first 64 and loses the last 6. They need about 6.1 ms
    // on the line, so all have arrived when the 10 ms are over.
    int mtu = 64;
    ASSERT_EQ(serial_ioctl(port0, commIoctl_setMtu, &mtu), 0);
    int32_t reported = 0;
    serial_ioctl(port0, commIoctl_mtu, &reported);
    EXPECT_EQ(reported, 64);
    std::string text = pattern(70);
    typed(simLineHost, text);
    afterMs(10);
    EXPECT_EQ(port0->rxOverflow, 1);
    uint8_t buf[80] = {};
    EXPECT_EQ(serial_readBytes(port0, buf, 80, nullptr), 64);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 64), text.substr(0, 64)); // newest dropped
    EXPECT_EQ(port0->rxOverflow, 0);
}

TEST_F(Serial, SettingsTakeEffectAtTheNextOpenAndAreReportedUntilThen) {
    // The result is 1 when the change posted an event and 0 when it was stored while an earlier
    // event still waited.
    EXPECT_EQ(serial_setParam(serialParam_S0baudrate, 9600), 1);
    std::vector<Event> events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, uint32_t(event_commSettingChange));
    EXPECT_EQ(sim_uartSettings(0).divisor, 36u); // unchanged until reopened
    bool changed = false;
    serial_ioctl(port0, commIoctl_settingsChanged, &changed);
    EXPECT_TRUE(changed);
    int32_t byteTime = 0;
    serial_ioctl(port0, commIoctl_byteTime_us, &byteTime);
    // Ten bits at 115200 baud last 86.8 us, cut to 86. The figure comes from the nominal rate; the
    // divisor of 36 really gives 87.3 us.
    EXPECT_EQ(byteTime, 86); // still 115200
    // Two changes while one event waits post no second one.
    EXPECT_EQ(serial_setParam(serialParam_S0parity, 'E'), 1);
    EXPECT_EQ(serial_setParam(serialParam_S0databits, 7), 0);
    EXPECT_EQ(mainEvents().size(), 1u);
    serial_close(port0);
    ASSERT_EQ(serial_open("Uart0", nullptr, nullptr), port0);
    SimUartSettings s = sim_uartSettings(0);
    EXPECT_EQ(s.divisor, 430u);
    EXPECT_EQ(s.parity, 'E');
    EXPECT_EQ(s.dataBits, 7);
    serial_ioctl(port0, commIoctl_settingsChanged, &changed);
    EXPECT_FALSE(changed);
    serial_ioctl(port0, commIoctl_byteTime_us, &byteTime);
    // Start bit, 7 data bits, parity and one stop bit are again ten bits: at 9600 baud 1041.7 us,
    // cut to 1041.
    EXPECT_EQ(byteTime, 1041);
    intptr_t value = 0;
    EXPECT_EQ(serial_getParam(serialParam_S0baudrate, &value), 0);
    EXPECT_EQ(value, 9600);
}

TEST_F(Serial, RefusedSettingsKeepTheValueAndPostNothing) {
    struct Case {
        int index;
        intptr_t value;
    };
    // A value for serial_setParam and the result expected. The loop near the end uses the same
    // type for accepted values, whose result is 1 or 0.
    struct Refused {
        int index;
        intptr_t value;
        int result;
    };
    // 62 baud would need the divisor 66,000,000 / (16 x 62) = 66,532, which is more than 16 bits
    // hold, and 1,500,001 baud rounds to 0 on the 12 MHz sleep clock. In 0x100 + 'E' the low byte
    // alone is a valid letter, so the value has to be tested before it is narrowed.
    const Refused cases[] = {
        {serialParam_S0baudrate, 0, ERR_INVAL},
        {serialParam_S0baudrate, 62, ERR_INVAL},
        {serialParam_S0baudrate, -9600, ERR_INVAL},
        {serialParam_S0baudrate, 1500001, ERR_INVAL},
        {serialParam_S1baudrate, 0, ERR_INVAL},
        {serialParam_S0databits, 4, ERR_INVAL},
        {serialParam_S0databits, 9, ERR_INVAL},
        {serialParam_S1databits, 0, ERR_INVAL},
        // Parity: the UART's letters only (N O E, 1 mark, 0 space).
        {serialParam_S0parity, 'X', ERR_INVAL},
        {serialParam_S0parity, 'n', ERR_INVAL},
        {serialParam_S0parity, 0, ERR_INVAL},
        {serialParam_S0parity, 0x100 + 'E', ERR_INVAL},
        {serialParam_S1parity, 'A', ERR_INVAL},
        // Stop bits: 1 or 2.
        {serialParam_S0stopbits, 0, ERR_INVAL},
        {serialParam_S0stopbits, 3, ERR_INVAL},
        {serialParam_S0stopbits, 7, ERR_INVAL},
        {serialParam_S0stopbits, -1, ERR_INVAL},
        {serialParam_S1stopbits, 0, ERR_INVAL},
        // Flow control: the driver's codes; software flow control is not
        // done by the UART.
        {serialParam_S0flowControl, 9, ERR_INVAL},
        {serialParam_S0flowControl, -5, ERR_INVAL},
        {serialParam_S0flowControl, 4, ERR_INVAL},
        {serialParam_S0flowControl, uart_fc_sw, ERR_NOTSUPP},
        {serialParam_S1flowControl, 9, ERR_INVAL},
    };
    for (const Refused &c : cases) {
        // The two start values differ, so the comparison below fails if serial_getParam writes
        // nothing.
        intptr_t before = -1, after = -2;
        serial_getParam(c.index, &before);
        EXPECT_EQ(serial_setParam(c.index, c.value), c.result) << c.index << " " << c.value;
        serial_getParam(c.index, &after);
        EXPECT_EQ(after, before);
        EXPECT_TRUE(mainEvents().empty());
        // Starts as true, so that the ioctl itself has to clear it.
        bool changed = true;
        serial_ioctl(port0, commIoctl_settingsChanged, &changed);
        EXPECT_FALSE(changed);
    }
    // What is read back is what the UART runs with once it is opened again.
    serial_close(port0);
    ASSERT_EQ(serial_open("Uart0", nullptr, nullptr), port0);
    SimUartSettings line = sim_uartSettings(0);
    intptr_t parity = 0, stop = 0, flow = -1;
    serial_getParam(serialParam_S0parity, &parity);
    serial_getParam(serialParam_S0stopbits, &stop);
    serial_getParam(serialParam_S0flowControl, &flow);
    EXPECT_EQ(parity, line.parity);
    EXPECT_EQ(stop, line.stopBits);
    EXPECT_EQ(flow != 0, line.flowControl);
    // Accepted values for contrast. The queue is empty at this point, so the first change posts
    // the event and gives 1, and the next two find it waiting and give 0.
    for (Refused c : {Refused{serialParam_S0parity, '1', 1}, Refused{serialParam_S0stopbits, 2, 0},
                      Refused{serialParam_S0flowControl, uart_fc_hw_manual, 0}})
        EXPECT_EQ(serial_setParam(c.index, c.value), c.result) << c.index;
    // With the queue emptied, the change to 63 baud further down posts a new event and gives 1
    // again.
    mainEvents();
    serial_close(port0);
    ASSERT_EQ(serial_open("Uart0", nullptr, nullptr), port0);
    line = sim_uartSettings(0);
    EXPECT_EQ(line.parity, '1');
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_TRUE(line.flowControl);
    EXPECT_EQ(serial_setParam(serialParam_S0baudrate, 63), 1);
    EXPECT_EQ(serial_setParam(serialParam_S0baudrate, 1500000), 0); // one event waits already
    EXPECT_EQ(mainEvents().size(), 1u);
    // Index 12 is refused by both calls, yet the getter still writes its output: the 5 becomes 0.
    EXPECT_EQ(serial_setParam(12, 0), ERR_NOTSUPP);
    intptr_t v = 5;
    EXPECT_EQ(serial_getParam(12, &v), ERR_NOTSUPP);
    EXPECT_EQ(v, 0);
}

TEST_F(Serial, TheForceOnSettingSwitchesTheTransceiverOutput) {
    // The board's outputs as the low-level start-up sets them up.
    gpio_init();
    pwm_init();
    io_init();
    output_init();
    EXPECT_FALSE(sim_gpioLevel(18));
    // This setting acts at once, unlike the line settings, which wait for the next open: the pin
    // follows without a close in between.
    EXPECT_EQ(serial_setParam(serialParam_S0forceOn, 1), 1);
    EXPECT_TRUE(sim_gpioLevel(18));
    EXPECT_TRUE(output_isActive(outputUartForceOn));
    intptr_t v = 0;
    serial_getParam(serialParam_S0forceOn, &v);
    EXPECT_EQ(v, 1);
    serial_setParam(serialParam_S0forceOn, 0);
    EXPECT_FALSE(sim_gpioLevel(18));
}

TEST_F(Serial, WithCtsWithdrawnTheTransmitWaitGivesUpAfterTenMsKeepingTheBytes) {
    serial_setParam(serialParam_S0flowControl, uart_fc_hw_chip);
    // Opening the port again, even while it is open, loads the new flow control. Without this the
    // transmitter would not heed CTS and the wait below would not time out.
    ASSERT_EQ(serial_open("Uart0", nullptr, nullptr), port0);
    sim_uartSetCts(0, false);
    afterMs(1);
    ASSERT_EQ(write(pattern(100)), 0);
    uint64_t t0 = sim_now();
    EXPECT_EQ(serial_flushSendBuf(port0), ERR_TIMEDOUT);
    uint64_t waited = sim_now() - t0;
    // The wait may begin in the middle of a tick, so ten ticks can last only a little over 9 ms. A
    // second interval would bring it to about 20 ms.
    EXPECT_GE(waited, 9 * SIM_CYCLES_PER_MS);  // ten ticks of the 1 ms clock
    EXPECT_LT(waited, 12 * SIM_CYCLES_PER_MS); // one interval without progress
    EXPECT_TRUE(serial_txDataAvailable(port0));
    size_t sent = host.got.size();
    // The shift register and the 16-byte FIFO can hold 17 bytes at most, so at least 83 of the 100
    // are still in the ring.
    EXPECT_LE(sent, 17u);
    sim_uartSetCts(0, true); // the host takes again: everything goes out
    EXPECT_EQ(serial_flushSendBuf(port0), 0);
    EXPECT_EQ(host.text(), pattern(100));
}

TEST_F(Serial, ASecondOpenEmptiesBothRingsAndKeepsThePortOpen) {
    typed(simLineHost, "old");
    afterMs(1);
    EXPECT_TRUE(serial_rxDataAvailable(port0));
    EXPECT_EQ(serial_open("Uart0", nullptr, nullptr), port0);
    EXPECT_FALSE(serial_rxDataAvailable(port0));
    EXPECT_EQ(serial_connected(port0), 1);
    EXPECT_TRUE(uarts[0].active);
    serial_close(port0);
    EXPECT_EQ(serial_connected(port0), 0);
    uint8_t b;
    // Three failures are told apart: ERR_INVAL for a closed port, ERR_NODEV for a null driver, and
    // a null pointer instead of a code for an unknown name.
    EXPECT_EQ(serial_readByte(port0, &b), ERR_INVAL);
    EXPECT_EQ(serial_readByte(nullptr, &b), ERR_NODEV);
    EXPECT_EQ(serial_open("Uart7", nullptr, nullptr), nullptr);
}

TEST_F(Serial, RingResizeKeepsTheOldRingsWhenTheNewOnesCannotBeHad) {
    // No heap can supply rings of this size. The old ones may be given up only after the new ones
    // are there, which the unchanged size and the 3,000 bytes sent afterwards confirm.
    int huge = 0x7FFFFFFF;
    EXPECT_EQ(serial_ioctl(port0, commIoctl_setMtu, &huge), ERR_NOMEM);
    int zero = 0;
    EXPECT_EQ(setMTU(port0, zero), ERR_INVAL);
    EXPECT_EQ(port0->mtuSize, 8192);
    std::string text = pattern(3000);
    ASSERT_EQ(write(text), 0);
    EXPECT_EQ(serial_flushSendBuf(port0), 0);
    EXPECT_EQ(host.text(), text);
}

TEST_F(Serial, WriteRequestsGoOutWholeAndLeaveNothingBehind) {
    // Static, because a lambda passed as a plain function pointer cannot capture. It is reset by
    // hand since its value outlives a run of the test.
    static int preSends;
    preSends = 0;
    auto pre = [](SerialDriver *, serial_config_req *req) {
        // Called once for a request, before any of its bytes count as sent.
        ++preSends;
        EXPECT_EQ(req->actual, 0u);
    };
    size_t before = used();
    std::string a = pattern(40), b = "second request";
    ASSERT_EQ(serial_writeRequest(port0, reinterpret_cast<const uint8_t *>(a.data()),
                                  uint32_t(a.size()), pre, cobsType_noEncoding),
              0);
    // The first request has 40 bytes, more than the 17 the UART can hold, so this one queues
    // behind it. The host has to get a and then b, unmixed.
    ASSERT_EQ(serial_writeRequest(port0, reinterpret_cast<const uint8_t *>(b.data()),
                                  uint32_t(b.size()), pre, cobsType_noEncoding),
              0);
    EXPECT_EQ(serial_flushSendBuf(port0), 0);
    EXPECT_EQ(host.text(), a + b);
    EXPECT_EQ(preSends, 2);
    // The two blocks stay pooled; their data went back.
    size_t pooled = used();
    ASSERT_EQ(serial_writeRequest(port0, reinterpret_cast<const uint8_t *>(b.data()),
                                  uint32_t(b.size()), nullptr, cobsType_noEncoding),
              0);
    EXPECT_EQ(serial_flushSendBuf(port0), 0);
    EXPECT_EQ(used(), pooled); // a pooled block served it
    EXPECT_GT(pooled, before);

    // Refusals take nothing: a zero length, no or a closed driver, an
    // encoding this driver does not do.
    const uint8_t x = 'x';
    // A length of 0 gives 0, just as a queued request does, so the result alone does not tell that
    // something will be sent.
    EXPECT_EQ(serial_writeRequest(port0, &x, 0, nullptr, cobsType_noEncoding), 0);
    EXPECT_EQ(serial_writeRequest(port0, &x, 1, nullptr, cobsType_radioParse), ERR_NOTSUPP);
    SerialDriver *console = serial_find("Uart1"); // not opened here
    EXPECT_EQ(serial_writeRequest(console, &x, 1, nullptr, cobsType_noEncoding), ERR_INVAL);
    EXPECT_EQ(used(), pooled);
    EXPECT_EQ(host.text(), a + b + b);
}

TEST_F(Serial, CommDriverSlots) {
    CommDriver *d = comm_open("Uart1", nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    // The comm driver is a shell around the serial driver: its context is the very object that
    // serial_find returns.
    EXPECT_EQ(d->context, serial_find("Uart1"));
    EXPECT_EQ(d->mode, uint32_t(commMode_uart));
    // An operation the serial driver lacks is a null slot, which a caller has to test before the
    // call; setup is there but refuses.
    EXPECT_EQ(d->ops->connect, nullptr);
    EXPECT_EQ(d->ops->sendHidReport, nullptr);
    EXPECT_EQ(d->ops->setup(d, "a", "b"), ERR_NOTSUPP);
    EXPECT_EQ(d->ops->write(d, "x", 0), 0);
    EXPECT_EQ(d->ops->connected(d), 1);
    const char text[] = "over the comm switch";
    // sizeof counts the terminating null, which must not go out on the line.
    EXPECT_EQ(comm_send(d, text, sizeof text - 1), 0);
    EXPECT_EQ(comm_flush(d), 0);
    EXPECT_EQ(console.text(), text);
    bool cts = false;
    EXPECT_EQ(comm_ioctl(d, commIoctl_cts, &cts), 0);
    EXPECT_TRUE(cts);
    // This ioctl takes no argument and sends a line end itself, so it needs a flush like any other
    // output.
    comm_ioctl(d, commIoctl_crlf, nullptr);
    EXPECT_EQ(comm_flush(d), 0);
    EXPECT_EQ(console.text(), std::string(text) + "\r\n");
    comm_close(d);
    // Closing through the comm layer also releases the serial driver beneath it.
    EXPECT_FALSE(serial_find("Uart1")->inUse);
    EXPECT_EQ(serial_setup("Uart0", "x"), ERR_NOTSUPP);
}

TEST_F(Serial, AReceiveHandlerGetsTheBytesInChunks) {
    // Static for the same reason as the counter above: the handler is a lambda without captures.
    static std::string got;
    got.clear();
    SerialDriver *d = serial_open(
        "Uart1",
        [](void *data, size_t n) {
            got.append(static_cast<char *>(data), n);
            return 0;
        },
        nullptr);
    ASSERT_NE(d, nullptr);
    std::string text = pattern(600);
    typed(simLineConsole, text);
    // 60 ms leaves 0.1 ms for each of the 600 bytes.
    afterMs(60);
    EXPECT_EQ(got, text);
    EXPECT_FALSE(serial_rxDataAvailable(d)); // all handed on
}

} // namespace
