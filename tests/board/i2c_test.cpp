// The I2C driver over the I2C model: bytes on the bus for 8- and 16-bit
// register addresses and data, the clock divider, shared device copies,
// refused requests, bus faults, and queued (interrupt-driven) transfers.
#include "board_support.h"

#include <cstring>

#include "hw_access.h"
#include "kxerrors.h"

namespace {

// Each test starts without the board drivers and with three devices on the bus that differ in
// register and data width. Their addresses are in the 8-bit write form, with the lowest bit clear.
class I2c : public boardtest::Board {
  protected:
    void SetUp() override {
        boot(SimConfig{}, false);
        sim_i2cAddDevice(0x20, 2, 2); // 16-bit registers and data
        sim_i2cAddDevice(0x6C, 2, 1); // 16-bit registers, 8-bit data
        sim_i2cAddDevice(0x1C, 1, 1);
    }
    // The lowest bit of the address byte selects reading: a device written at 0x20 is read at
    // 0x21.
    static I2C_Dev describe(uint8_t wr, I2C_Modes addr, I2C_Modes data, uint32_t freq = 400000) {
        I2C_Dev d{};
        d.freq = freq;
        d.devWrAddress = wr;
        d.devRdAddress = uint8_t(wr | 1);
        d.addressMode = addr;
        d.dataMode = data;
        return d;
    }
    // The length counts bytes, not words, and the request points at the caller's data without
    // copying it. The completion callback stays null, so the transfer is finished when i2c_write
    // or i2c_read returns; tests that set the callback get a queued transfer instead.
    static I2C_Request request(uint32_t reg, void *data, uint32_t len) {
        I2C_Request r{};
        r.regAddress = reg;
        r.data = static_cast<uint8_t *>(data);
        r.len = len;
        return r;
    }
};

TEST_F(I2c, SixteenBitRegistersAndWordsGoHighByteFirst) {
    I2C_Dev desc = describe(0x20, i2c_addrMode16bit, i2c_dataMode16bit);
    I2C_Dev *dev = i2c_open(&desc);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->status, 0u); // the probe at open found it
    // A probe sends just the address. In the log S is a start, Sr a repeated start and P a stop;
    // A: is an acknowledged address and N: a refused one. W: and R: are acknowledged data bytes,
    // and lower-case w: and r: are bytes not acknowledged.
    EXPECT_EQ(sim_i2cBusLog(), "S A:20 P");
    sim_i2cClearBusLog();
    uint16_t words[2] = {0x1234, 0x5678};
    I2C_Request w = request(0x3000, words, 4);
    EXPECT_EQ(i2c_write(dev, &w), 0);
    EXPECT_EQ(sim_i2cBusLog(), "S A:20 W:30 W:00 W:12 W:34 W:56 W:78 P");
    EXPECT_EQ(sim_i2cRegister(0x20, 0x3000), 0x1234u);
    // Four bytes make two words, and the second lands in the next register: the register address
    // moves on by one for each word.
    EXPECT_EQ(sim_i2cRegister(0x20, 0x3001), 0x5678u);
    sim_i2cClearBusLog();
    sim_i2cSetRegister(0x20, 0x300E, 0xABCD);
    uint16_t got = 0;
    I2C_Request r = request(0x300E, &got, 2);
    EXPECT_EQ(i2c_read(dev, &r), 0);
    // The bus carries ab and then cd, and the driver puts them together as the number 0xABCD
    // whatever the byte order in memory.
    EXPECT_EQ(got, 0xABCD);
    // Repeated start, the master's no-acknowledge on the last byte, stop.
    EXPECT_EQ(sim_i2cBusLog(), "S A:20 W:30 W:0e Sr A:21 R:ab r:cd P");
}

TEST_F(I2c, EightBitRegistersAndBytes) {
    I2C_Dev desc = describe(0x1C, i2c_addrMode8bit, i2c_dataMode8bit);
    I2C_Dev *dev = i2c_open(&desc);
    sim_i2cClearBusLog();
    uint8_t bytes[3] = {0x01, 0x02, 0x03};
    I2C_Request w = request(0x40, bytes, 3);
    EXPECT_EQ(i2c_write(dev, &w), 0);
    EXPECT_EQ(sim_i2cBusLog(), "S A:1c W:40 W:01 W:02 W:03 P");
    uint8_t back[3] = {};
    I2C_Request r = request(0x40, back, 3);
    EXPECT_EQ(i2c_read(dev, &r), 0);
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
}

TEST_F(I2c, TheClockDividerFollowsTheDevicesFrequency) {
    struct Case {
        uint32_t asked, runs, divider;
    };
    // A frequency of 0 falls back to 45000 and 1000000 is held to 400000. Each divider equals
    // 33000000 / frequency, rounded down, less 2: for 400000 that is 82 - 2 = 80, for 45000 it is
    // 733 - 2 = 731.
    for (Case c : {Case{0, 45000, 731}, Case{1000000, 400000, 80}, Case{100000, 100000, 328}}) {
        I2C_Dev desc = describe(0x1C, i2c_addrMode8bit, i2c_dataMode8bit, c.asked);
        I2C_Dev *dev = i2c_open(&desc);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->freq, c.runs);
        EXPECT_EQ(hw_read32(I2C_BASE + I2C_CLKDIV), c.divider);
        EXPECT_EQ(i2c_currentFreq(), c.runs);
        // Rounding the divider down makes the clock a little fast: 33000000 / 82 is about 402439,
        // 0.6 % over 400000 and inside the 1 % allowed.
        EXPECT_NEAR(double(sim_i2cSclHz()), double(c.runs), c.runs * 0.01);
        // Openers of one address share a copy, so each round gives its own back before the next
        // asks for another frequency.
        i2c_close(dev);
    }
}

TEST_F(I2c, OpenersOfOneAddressShareOneCopyThatOutlivesOneClose) {
    I2C_Dev a = describe(0x6C, i2c_addrMode16bit, i2c_dataMode8bit);
    I2C_Dev b = a;
    I2C_Dev *first = i2c_open(&a);
    I2C_Dev *second = i2c_open(&b);
    ASSERT_NE(first, nullptr);
    // i2c_open returns the driver's own copy, not the caller's descriptor, and the same one for an
    // address already open. Each open needs its own close.
    EXPECT_EQ(first, second);
    EXPECT_EQ(i2c_close(first), 0);
    uint8_t v = 7;
    I2C_Request w = request(0x0100, &v, 1);
    EXPECT_EQ(i2c_write(second, &w), 0); // still registered (AddressSanitizer watches)
    EXPECT_EQ(sim_i2cRegister(0x6C, 0x0100), 7u);
    EXPECT_EQ(i2c_close(second), 0);
    I2C_Dev stranger = a;
    EXPECT_EQ(i2c_close(&stranger), 0); // never opened: ignored
}

TEST_F(I2c, RefusedRequestsLeaveTheBusAlone) {
    I2C_Dev desc = describe(0x20, i2c_addrMode16bit, i2c_dataMode16bit);
    I2C_Dev *dev = i2c_open(&desc);
    sim_i2cClearBusLog();
    uint8_t bytes[4] = {};
    // Three bytes are not a whole number of 16-bit words; the other two requests have no length
    // and no buffer.
    I2C_Request odd = request(0, bytes, 3), empty = request(0, bytes, 0),
                noData = request(0, nullptr, 2);
    EXPECT_EQ(i2c_write(dev, &odd), ERR_INVAL);
    EXPECT_EQ(i2c_read(dev, &odd), ERR_INVAL);
    EXPECT_EQ(i2c_write(dev, &empty), ERR_INVAL);
    EXPECT_EQ(i2c_write(dev, &noData), ERR_INVAL);
    EXPECT_EQ(i2c_write(dev, nullptr), ERR_INVAL);
    EXPECT_EQ(i2c_read(dev, nullptr), ERR_INVAL);
    for (I2C_Modes addr : {I2C_Modes(i2c_addrMode32bit), I2C_Modes(3)}) {
        // A copy is altered because dev points at the driver's shared one, which has to keep its
        // modes.
        I2C_Dev wide = *dev;
        wide.addressMode = addr;
        // Two bytes are a valid length for 16-bit data, so the refusal can come only from the
        // address mode.
        I2C_Request two = request(0x12345678, bytes, 2);
        EXPECT_EQ(i2c_write(&wide, &two), ERR_INVAL);
        EXPECT_EQ(i2c_read(&wide, &two), ERR_INVAL);
    }
    I2C_Dev noWidth = *dev;
    noWidth.dataMode = i2c_dataMode32bit;
    I2C_Request four = request(0, bytes, 4);
    EXPECT_EQ(i2c_write(&noWidth, &four), ERR_INVAL);
    // No start was sent, so each refusal came before the bus was touched.
    EXPECT_EQ(sim_i2cBusLog(), "");
    sim_clearDebugOutput();
    // A null device has its own error and a console message, unlike a null request, which gives
    // ERR_INVAL.
    EXPECT_EQ(i2c_write(nullptr, &four), ERR_NODEV);
    EXPECT_EQ(i2c_read(nullptr, &four), ERR_NODEV);
    EXPECT_NE(console().find("Invalid I2C Device Write"), std::string::npos);
    EXPECT_NE(console().find("Invalid I2C Device Read"), std::string::npos);
}

TEST_F(I2c, BusFaultsGiveTheirErrorsAndEndWithAStop) {
    I2C_Dev absent = describe(0x30, i2c_addrMode8bit, i2c_dataMode8bit);
    EXPECT_EQ(i2c_probe(&absent), ERR_TIMEDOUT);
    I2C_Dev desc = describe(0x1C, i2c_addrMode8bit, i2c_dataMode8bit);
    I2C_Dev *dev = i2c_open(&desc);
    uint8_t bytes[3] = {1, 2, 3};
    I2C_Request w = request(0x10, bytes, 3), r = request(0x10, bytes, 3);
    struct Case {
        int nackByte; // -1 the address, n the byte after it
        const char *log;
    };
    // Byte 0 is the register address 0x10 and byte 2 the second data byte, 0x02. The transfer
    // stops at the refused byte, so in the last case 0x03 is never sent.
    for (Case c :
         {Case{-1, "S N:1c P"}, Case{0, "S A:1c w:10 P"}, Case{2, "S A:1c W:10 W:01 w:02 P"}}) {
        sim_i2cNack(0x1C, c.nackByte);
        sim_i2cClearBusLog();
        EXPECT_EQ(i2c_write(dev, &w), ERR_DEVIO) << c.nackByte;
        EXPECT_EQ(sim_i2cBusLog(), c.log);
        sim_i2cClearFaults();
    }
    sim_i2cNack(0x1C, -1);
    EXPECT_EQ(i2c_read(dev, &r), ERR_DEVIO);
    // The same refused address gives ERR_TIMEDOUT from a probe but ERR_DEVIO from a read or write.
    EXPECT_EQ(i2c_probe(dev), ERR_TIMEDOUT);
    sim_i2cClearFaults();
    // In a one-byte write, byte 0 is the register address and byte 1 the data, so the fault falls
    // on the final byte, after which there is no further byte to show it.
    sim_i2cNack(0x1C, 1); // the last byte of the write
    EXPECT_EQ(i2c_write(dev, &(w = request(0x10, bytes, 1))), ERR_DEVIO);
    sim_i2cClearFaults();
    sim_i2cHold(true);
    EXPECT_EQ(i2c_write(dev, &w), ERR_TIMEDOUT);
    EXPECT_EQ(i2c_read(dev, &r), ERR_TIMEDOUT);
    sim_i2cClearFaults();
    sim_i2cNoStop(true);
    EXPECT_EQ(i2c_probe(dev), ERR_DEVIO);
    sim_i2cClearFaults();
    // The faults must leave nothing behind: once they are cleared, the same open device answers a
    // probe and takes a full write.
    EXPECT_EQ(i2c_probe(dev), 0);
    EXPECT_EQ(i2c_write(dev, &(w = request(0x10, bytes, 3))), 0);
}

struct Done {
    std::vector<std::pair<I2C_Request *, I2C_Ops>> calls;
};
// The completion callback gets no user data, so it reaches the test's record through this pointer.
// It must be set before a request is queued and cleared before the record goes out of scope.
Done *done = nullptr;
void completed(I2C_Request *req, I2C_Ops op) {
    done->calls.push_back({req, op});
}

TEST_F(I2c, QueuedRequestsRunInOrderAndARefusedOneLetsTheNextRun) {
    Done record;
    done = &record;
    I2C_Dev desc = describe(0x20, i2c_addrMode16bit, i2c_dataMode16bit);
    I2C_Dev *dev = i2c_open(&desc);
    I2C_Dev absentDesc = describe(0x30, i2c_addrMode8bit, i2c_dataMode8bit);
    sim_i2cSetRegister(0x20, 0x10, 0xBEEF);
    uint16_t a = 0x1111, c = 0;
    uint16_t got[3] = {};
    uint8_t lost = 9;
    I2C_Request reqs[4] = {request(0x20, &a, 2), request(0x00, &lost, 1), request(0x10, got, 6),
                           request(0x21, &c, 2)};
    // The callback is what makes these requests queued: the calls below return at once and the
    // interrupt does the work.
    for (I2C_Request &q : reqs)
        q.complete = completed;
    sim_i2cClearBusLog();
    EXPECT_EQ(i2c_write(dev, &reqs[0]), 0);
    // Returns 0 although no device answers at 0x30: the request was accepted into the queue, and
    // the refusal shows later in reqStatus. The descriptor is used directly, without an open.
    EXPECT_EQ(i2c_write(&absentDesc, &reqs[1]), 0);
    EXPECT_EQ(i2c_read(dev, &reqs[2]), 0);
    EXPECT_EQ(i2c_write(dev, &reqs[3]), 0);
    EXPECT_TRUE(interrupt_isRegistered(intSrc_I2C_IRQ));
    // The four transfers take about 21 bytes of 9 clocks, roughly half a millisecond at 400 kHz,
    // so 5 ms leaves ample room.
    after(5 * SIM_CYCLES_PER_MS);
    ASSERT_EQ(record.calls.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(record.calls[size_t(i)].first, &reqs[i]) << i;
    EXPECT_EQ(record.calls[2].second, i2c_opsRead);
    EXPECT_EQ(reqs[0].reqStatus, requestComplete);
    EXPECT_EQ(reqs[1].reqStatus, requestRefused);
    EXPECT_EQ(reqs[2].reqStatus, requestComplete);
    EXPECT_EQ(reqs[3].reqStatus, requestComplete);
    EXPECT_EQ(sim_i2cRegister(0x20, 0x20), 0x1111u);
    EXPECT_EQ(got[0], 0xBEEF);
    // Six bytes read clock six bytes, the last not acknowledged.
    const std::string &log = sim_i2cBusLog();
    size_t reads = 0;
    for (size_t at = log.find("R:"); at != std::string::npos; at = log.find("R:", at + 1))
        ++reads;
    // Five R: entries and one r: make the six bytes; the search tells upper from lower case.
    EXPECT_EQ(reads, 5u);
    // The refused request still ended with a stop, which frees the bus for the read after it.
    EXPECT_NE(log.find("S N:30 P"), std::string::npos);
    EXPECT_NE(log.find("r:"), std::string::npos);
    // Nothing queued: the interrupt source is closed again.
    EXPECT_FALSE(interrupt_isRegistered(intSrc_I2C_IRQ));
    done = nullptr;
}

TEST_F(I2c, ALostArbitrationEndsTheRequestAndTheNextRuns) {
    Done record;
    done = &record;
    I2C_Dev desc = describe(0x1C, i2c_addrMode8bit, i2c_dataMode8bit);
    I2C_Dev *dev = i2c_open(&desc);
    uint8_t x = 1, y = 2;
    I2C_Request first = request(0x01, &x, 1), second = request(0x02, &y, 1);
    first.complete = second.complete = completed;
    // Set before anything is queued, so the loss falls on the first transfer; the second finds the
    // bus working again.
    sim_i2cArbitrationLoss();
    EXPECT_EQ(i2c_write(dev, &first), 0);
    EXPECT_EQ(i2c_write(dev, &second), 0);
    after(5 * SIM_CYCLES_PER_MS);
    ASSERT_EQ(record.calls.size(), 2u);
    EXPECT_EQ(first.reqStatus, requestRefused);
    EXPECT_EQ(second.reqStatus, requestComplete);
    EXPECT_EQ(sim_i2cRegister(0x1C, 0x02), 2u);
    done = nullptr;
}

TEST_F(I2c, AQueuedProbeThatNeverEndsIsTakenOutOfTheQueue) {
    Done record;
    done = &record;
    I2C_Dev desc = describe(0x1C, i2c_addrMode8bit, i2c_dataMode8bit);
    I2C_Dev *dev = i2c_open(&desc);
    uint8_t x = 1;
    I2C_Request first = request(0x01, &x, 1);
    first.complete = completed;
    // The held bus keeps the first write at the head of the queue, so the probe has to wait behind
    // it.
    sim_i2cHold(true);
    EXPECT_EQ(i2c_write(dev, &first), 0); // stuck on the held bus
    // The probe gives up after a limited wait and takes its request back. The error is ERR_DEVIO
    // here, not the ERR_TIMEDOUT of a probe whose address is refused.
    EXPECT_EQ(i2c_probe(dev), ERR_DEVIO); // queued behind it, never ran
    sim_i2cClearBusLog();
    sim_i2cClearFaults();
    after(5 * SIM_CYCLES_PER_MS);
    // The write ends; the probe's request (on a stack long gone) is not run.
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(first.reqStatus, requestComplete);
    // This is the trace a probe would leave. The write's own entry has its bytes between the
    // address and the stop, so it doesn't match.
    EXPECT_EQ(sim_i2cBusLog().find("S A:1c P"), std::string::npos);
    EXPECT_FALSE(interrupt_isRegistered(intSrc_I2C_IRQ));
    done = nullptr;
}

} // namespace
