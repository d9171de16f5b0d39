// The serial flash bus layer and its two chip drivers over the chip
// models: probing, page writes, erases and their walks, the Macronix
// protection ranges of the data sheet (driver and chip), addresses past
// the chip, the SFDP table, the OTP area, long erases with the watchdog
// fed, and polls that never see their status.
#include "support/flash_board.h"

#include <cstring>

#include "hw_access.h"
#include "kxerrors.h"

namespace {

using flashtest::countOf;
using flashtest::FlashBoard;
using flashtest::ms;
using flashtest::tokens;

class SpiFlash : public FlashBoard {
  protected:
    // Opens the bus layer; the probe's traffic is forgotten.
    int open() {
        int r = spiFlash_open();
        sim_flashClearLogs();
        traced.clear();
        return r;
    }
    std::vector<std::string> log() const { return tokens(sim_spiFlashLog()); }
    std::vector<std::string> logOf(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const std::string &t : log())
            if (t.rfind(prefix, 0) == 0)
                out.push_back(t);
        return out;
    }
    // One raw frame on the controller, past the drivers.
    static void frame(std::vector<uint8_t> bytes) {
        ASSERT_EQ(ssp_write(bytes.data(), uint32_t(bytes.size())), 0);
    }
    // A raw page program of `n` bytes of `value` at `address`, waited for.
    static void rawProgram(uint32_t address, uint8_t value, uint32_t n) {
        frame({0x06});
        std::vector<uint8_t> b = {0x02, uint8_t(address >> 16), uint8_t(address >> 8),
                                  uint8_t(address)};
        b.insert(b.end(), n, value);
        frame(b);
        sim_advanceTo(sim_now() + 2 * ms);
    }
};

TEST_F(SpiFlash, TheMacronixChipAnswersTheFirstProbe) {
    EXPECT_EQ(spiFlash_open(), 0);
    EXPECT_EQ(sim_spiFlashLog(), "9f r3");
    EXPECT_EQ(tracedCount("spi id c22618"), 1u);
    EXPECT_EQ(tracedCount("spiFlash active c22618"), 1u);
    EXPECT_EQ(spiFlash_open(), ERR_BUSY);
    uint32_t id = 0;
    EXPECT_EQ(spiFlash_getDeviceID(&id), 0);
    EXPECT_EQ(id, 0xC22618u);
}

TEST_F(SpiFlash, AWinbondChipIsSelectedWhenTheMacronixProbeReadsItsId) {
    boot(simSpiFlashW25q128jv);
    EXPECT_EQ(spiFlash_open(), 0);
    EXPECT_EQ(sim_spiFlashLog(), "9f r3"); // twice, the log keeps one
    EXPECT_EQ(tracedCount("spi id ef4018"), 2u);
    EXPECT_EQ(tracedCount("spiFlash active ef4018"), 1u);
    // The Winbond driver runs the chip: it has no OTP to offer, and its
    // erases take its own times.
    sim_flashClearLogs();
    uint64_t t0 = now();
    EXPECT_EQ(spiFlash_eraseSector(0x1000), 0);
    EXPECT_GE(now() - t0, 45 * ms);
    EXPECT_LT(now() - t0, 47 * ms);
    EXPECT_EQ(w25q128jv_hasOTP(), 0);
}

TEST_F(SpiFlash, WithoutAChipEveryOperationFindsNoDevice) {
    boot(simSpiFlashNone);
    EXPECT_EQ(spiFlash_open(), ERR_NODEV);
    EXPECT_EQ(tracedCount("spi id ffffff"), 2u);
    EXPECT_EQ(tracedCount("spiFlash no device"), 1u);
    uint8_t b[4] = {};
    uint32_t id = 0;
    JEDEC_JESD216_SFDP_Table table{};
    EXPECT_EQ(spiFlash_read(0, b, 4), ERR_NODEV);
    EXPECT_EQ(spiFlash_write(0, b, 4), ERR_NODEV);
    EXPECT_EQ(spiFlash_eraseChip(), ERR_NODEV);
    EXPECT_EQ(spiFlash_eraseSector(0), ERR_NODEV);
    EXPECT_EQ(spiFlash_eraseBlock(0, spiFlash_block64K), ERR_NODEV);
    EXPECT_EQ(spiFlash_blockEraseData(0, 0x10000, spiFlash_block64K), ERR_NODEV);
    EXPECT_EQ(spiFlash_getSFDPTable(&table), ERR_NODEV);
    EXPECT_EQ(spiFlash_getDeviceID(&id), ERR_NODEV);
    EXPECT_EQ(spiFlash_setup(), ERR_NODEV);
}

TEST_F(SpiFlash, TenBytesAtAddress250TouchTwoPagesAndKeepTheirOtherBytes) {
    for (uint32_t i = 0; i < 512; ++i)
        spi[i] = (i >= 250 && i < 260) ? 0xFF : uint8_t(i * 7 + 3);
    std::vector<uint8_t> before(spi.begin(), spi.begin() + 512);
    ASSERT_EQ(open(), 0);
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(spiFlash_write(250, data, 10), 0);
    // Each page read, its protection checked (the status: BP 0), write
    // enable and its poll, the program and its polls.
    EXPECT_EQ(sim_spiFlashLog(), "03 000000 r256, 05 r1, 06, 05 r1, 02 000000 +256, 05 r1, "
                                 "03 000100 r256, 05 r1, 06, 05 r1, 02 000100 +256, 05 r1");
    for (uint32_t i = 0; i < 512; ++i) {
        uint8_t want = (i >= 250 && i < 260) ? data[i - 250] : before[i];
        ASSERT_EQ(spi[i], want) << i;
    }
    EXPECT_EQ(spi[512], 0xFF);
}

TEST_F(SpiFlash, AWholePageAtItsBoundaryIsOneProgram) {
    ASSERT_EQ(open(), 0);
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i ^ 0x5A);
    EXPECT_EQ(spiFlash_write(0x400100, data.data(), 256), 0);
    EXPECT_EQ(logOf("02"), std::vector<std::string>{"02 400100 +256"});
    EXPECT_EQ(tracedCount("spi program 0x400100 +256"), 1u);
    EXPECT_EQ(std::memcmp(&spi[0x400100], data.data(), 256), 0);
    // Read back through the driver, across the page's ends.
    std::vector<uint8_t> back(258);
    EXPECT_EQ(spiFlash_read(0x4000FF, back.data(), 258), 0);
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(std::memcmp(&back[1], data.data(), 256), 0);
    EXPECT_EQ(back[257], 0xFF);
}

TEST_F(SpiFlash, AZeroByteWriteSendsNothing) {
    ASSERT_EQ(open(), 0);
    const uint8_t b[1] = {0};
    EXPECT_EQ(spiFlash_write(0x1000, b, 0), 0);
    EXPECT_EQ(spiFlash_write(0, b, 0), 0); // no page "address - 1" either
    EXPECT_EQ(spiFlash_read(0x1000, nullptr, 0), 0);
    EXPECT_EQ(sim_spiFlashLog(), "");
    EXPECT_EQ(spi[0xFFFFFF], 0xFF);
}

TEST_F(SpiFlash, AccessesPastTheChipAreRefusedBeforeAnythingIsSent) {
    ASSERT_EQ(open(), 0);
    std::vector<uint8_t> b(0x200);
    struct Case {
        const char *what;
        int result;
    };
    const Case cases[] = {
        {"read across the end", spiFlash_read(0xFFFFFF, b.data(), 2)},
        {"read past the end", spiFlash_read(0x1000000, b.data(), 1)},
        {"read wrapping 32 bits", spiFlash_read(0xFFFFFFFF, b.data(), 2)},
        {"write across the end", spiFlash_write(0xFFFF00, b.data(), 0x101)},
        {"write far out", spiFlash_write(0x7FFFF00, b.data(), 4)},
        {"sector past the end", spiFlash_eraseSector(0x1000000)},
        {"block past the end", spiFlash_eraseBlock(0x1000000, spiFlash_block64K)},
        {"walk across the end", spiFlash_blockEraseData(0xFF0000, 0x20000, spiFlash_block64K)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, ERR_FLASHADDRESS) << c.what;
    EXPECT_EQ(sim_spiFlashLog(), "");
    // The last byte itself is there.
    spi[0xFFFFFF] = 0x42;
    EXPECT_EQ(spiFlash_read(0xFFFFFF, b.data(), 1), 0);
    EXPECT_EQ(b[0], 0x42);
}

TEST_F(SpiFlash, EraseWalksStepByTheirBlockType) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(spiFlash_blockEraseData(0, 0x20000, spiFlash_block32K), 0);
    EXPECT_EQ(logOf("52"),
              (std::vector<std::string>{"52 000000", "52 008000", "52 010000", "52 018000"}));
    sim_flashClearLogs();
    EXPECT_EQ(spiFlash_blockEraseData(0x400000, 0x20000, spiFlash_block64K), 0);
    EXPECT_EQ(logOf("d8"), (std::vector<std::string>{"d8 400000", "d8 410000"}));
    EXPECT_EQ(tracedCount("spi erase 64K 0x410000"), 1u);
}

TEST_F(SpiFlash, EachEraseClearsItsOwnSizeOnly) {
    std::fill(spi.begin() + 0x20000, spi.begin() + 0x50000, 0x00);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(spiFlash_eraseSector(0x21234), 0);
    EXPECT_EQ(spiFlash_eraseBlock(0x2C000, spiFlash_block32K), 0);
    EXPECT_EQ(spiFlash_eraseBlock(0x43210, spiFlash_block64K), 0);
    auto erased = [&](uint32_t from, uint32_t to) {
        for (uint32_t a = from; a < to; ++a)
            if (spi[a] != 0xFF)
                return false;
        return true;
    };
    EXPECT_TRUE(erased(0x21000, 0x22000));
    EXPECT_TRUE(erased(0x28000, 0x30000));
    EXPECT_TRUE(erased(0x40000, 0x50000));
    for (uint32_t a : {0x20FFFu, 0x22000u, 0x27FFFu, 0x30000u, 0x3FFFFu})
        EXPECT_EQ(spi[a], 0x00) << std::hex << a;
}

TEST_F(SpiFlash, ProgramsOnlyClearBits) {
    spi[0x300] = 0xF0;
    ASSERT_EQ(open(), 0);
    const uint8_t b[1] = {0x3C};
    EXPECT_EQ(spiFlash_write(0x300, b, 1), 0);
    EXPECT_EQ(spi[0x300], 0x30);
}

struct ProtectionCase {
    uint8_t bp;
    bool bottom;
    uint32_t address;
    bool locked;
};

// The data sheet's table for the 128 Mbit part: BP n protects 64 KB x
// 2^(n-1) (1 to 8), from the top or, with T/B, from the bottom; 9 to 15
// everything.
const ProtectionCase protectionCases[] = {
    {0, false, 0x000000, false}, {0, false, 0xFFFFFF, false}, {0, true, 0x000000, false},
    {1, false, 0xFEFFFF, false}, {1, false, 0xFF0000, true},  {1, false, 0x000000, false},
    {1, true, 0x000000, true},   {1, true, 0x00FFFF, true},   {1, true, 0x010000, false},
    {1, true, 0xFFFFFF, false},  {3, false, 0xFBFFFF, false}, {3, false, 0xFC0000, true},
    {3, true, 0x03FFFF, true},   {3, true, 0x040000, false},  {8, false, 0x7FFFFF, false},
    {8, false, 0x800000, true},  {8, true, 0x7FFFFF, true},   {8, true, 0x800000, false},
    {9, false, 0x000000, true},  {15, true, 0xFFFFFF, true},
};

TEST_F(SpiFlash, MacronixProtectionFollowsTheDataSheetsBpTable) {
    ASSERT_EQ(open(), 0);
    for (const ProtectionCase &c : protectionCases) {
        sim_spiFlashSetProtection(c.bp, c.bottom);
        EXPECT_EQ(mx25l12855f_checkProtection(c.address), c.locked ? ERR_FLASHLOCKED : 0)
            << "BP " << int(c.bp) << (c.bottom ? " bottom " : " top ") << std::hex << c.address;
    }
}

TEST_F(SpiFlash, TheMacronixChipIgnoresProgramsInItsProtectedRange) {
    ASSERT_EQ(ssp_open(nullptr, nullptr), 0);
    struct Case {
        uint8_t bp;
        bool bottom;
        uint32_t address;
        bool locked;
    };
    const Case cases[] = {
        {0, false, 0xFFFF00, false}, {0, true, 0x000000, false}, {2, false, 0xFE0000, true},
        {2, false, 0xFDFF00, false}, {2, true, 0x01FF00, true},  {2, true, 0x020000, false},
    };
    for (const Case &c : cases) {
        sim_spiFlashSetProtection(c.bp, c.bottom);
        rawProgram(c.address, 0x00, 4);
        EXPECT_EQ(spi[c.address], c.locked ? 0xFF : 0x00)
            << "BP " << int(c.bp) << (c.bottom ? " bottom " : " top ") << std::hex << c.address;
        EXPECT_EQ(sim_spiFlashStatus() & 0x03, 0); // no write under way, latch clear
    }
}

TEST_F(SpiFlash, ProtectedWritesAndErasesAreRefusedWithTheReadOnlyMessage) {
    std::fill(spi.begin(), spi.begin() + 0x30000, 0x00);
    ASSERT_EQ(open(), 0);
    sim_spiFlashSetProtection(1, true); // the bottom 64 KB
    const uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(spiFlash_write(0x100, b, 4), ERR_FLASHLOCKED);
    EXPECT_EQ(spiFlash_eraseSector(0x1000), ERR_FLASHLOCKED);
    EXPECT_TRUE(logOf("02").empty());
    EXPECT_TRUE(logOf("20").empty());
    // The walk goes on past the protected block and answers its failure.
    sim_clearDebugOutput();
    EXPECT_EQ(spiFlash_blockEraseData(0, 0x30000, spiFlash_block64K), ERR_FLASHLOCKED);
    EXPECT_EQ(logOf("d8"), (std::vector<std::string>{"d8 010000", "d8 020000"}));
    EXPECT_NE(sim_debugOutput().find("*** Flash controller configured as read-only ***\r\n"),
              std::string::npos);
    EXPECT_EQ(spi[0x0FFFF], 0x00);
    EXPECT_EQ(spi[0x10000], 0xFF);
    EXPECT_EQ(spi[0x2FFFF], 0xFF);
}

TEST_F(SpiFlash, AChipEraseIsRefusedWhileAnyRangeIsProtected) {
    spi[0x123] = 0x00;
    ASSERT_EQ(open(), 0);
    // Only the top is protected: address 0 is free, the chip would ignore
    // the erase all the same.
    sim_spiFlashSetProtection(1, false);
    EXPECT_EQ(spiFlash_eraseChip(), ERR_FLASHLOCKED);
    EXPECT_TRUE(logOf("60").empty());
    EXPECT_EQ(spi[0x123], 0x00);
}

TEST_F(SpiFlash, AChipEraseRunsItsFullTimeWithTheWatchdogFed) {
    spi[0] = spi[0x800000] = spi[0xFFFFFF] = 0x00;
    ASSERT_EQ(open(), 0);
    openWatchdog();
    uint64_t t0 = now();
    flashtest::Halt halt;
    int r = -1;
    EXPECT_FALSE(halts([&] { r = spiFlash_eraseChip(); }, &halt)) << halt.detail;
    EXPECT_EQ(r, 0);
    EXPECT_GE(now() - t0, 50000 * ms); // the chip's typical 50 s
    EXPECT_LT(now() - t0, 50010 * ms);
    EXPECT_EQ(spi[0], 0xFF);
    EXPECT_EQ(spi[0x800000], 0xFF);
    EXPECT_EQ(spi[0xFFFFFF], 0xFF);
    EXPECT_EQ(tracedCount("spi erase chip 0x000000"), 1u);
}

TEST_F(SpiFlash, AStatusThatNeverClearsEndsTheChipEraseAtItsTimeLimit) {
    ASSERT_EQ(open(), 0);
    openWatchdog();
    sim_flashFail(simFlashSpi, 1);
    uint64_t t0 = now();
    flashtest::Halt halt;
    int r = 0;
    EXPECT_FALSE(halts([&] { r = spiFlash_eraseChip(); }, &halt)) << halt.detail;
    EXPECT_EQ(r, ERR_TIMEDOUT);
    EXPECT_GE(now() - t0, 80000 * ms);
    EXPECT_LT(now() - t0, 80010 * ms);
}

TEST_F(SpiFlash, AProgramThatNeverEndsEndsTheWrite) {
    ASSERT_EQ(open(), 0);
    sim_flashFail(simFlashSpi, 2);
    std::vector<uint8_t> data(600, 0x11);
    EXPECT_EQ(spiFlash_write(0x100, data.data(), 600), ERR_TIMEDOUT);
    EXPECT_EQ(logOf("02"), (std::vector<std::string>{"02 000100 +256", "02 000200 +256"}));
    EXPECT_EQ(spi[0x100], 0x11);
    EXPECT_EQ(spi[0x300], 0xFF);
}

TEST_F(SpiFlash, AStuckStatusEndsItsPollWithInterruptsMaskedToo) {
    // The millisecond clock stands still while interrupts are masked: the
    // poll counts its own pauses.
    ASSERT_EQ(open(), 0);
    sim_flashFail(simFlashSpi, 1);
    cpu_disableInterrupts();
    const uint8_t b[2] = {1, 2};
    uint64_t t0 = now();
    EXPECT_EQ(spiFlash_write(0x100, b, 2), ERR_TIMEDOUT);
    // The program's 2 ms, then the latch's 5 ms (it stays set).
    EXPECT_GE(now() - t0, 7 * ms);
    EXPECT_LT(now() - t0, 8 * ms);
    cpu_enableInterrupts();
}

TEST_F(SpiFlash, ATransferTheControllerDidNotRunIsNoSuccess) {
    ASSERT_EQ(open(), 0);
    ssp_close(); // the controller takes requests and does nothing
    uint8_t b[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(spiFlash_read(0, b, 4), ERR_NOTCONNECTED);
    EXPECT_EQ(b[0], 0xAA);
    EXPECT_EQ(sim_spiFlashLog(), "");
    // The actions went back to the driver's pool: open again, it works.
    ASSERT_EQ(ssp_open(nullptr, nullptr), 0);
    EXPECT_EQ(spiFlash_read(0, b, 4), 0);
    EXPECT_EQ(b[0], 0xFF);
}

TEST_F(SpiFlash, TheSfdpTableOfEitherChip) {
    for (SimSpiFlashModel model : {simSpiFlashMx25l12855f, simSpiFlashW25q128jv}) {
        boot(model);
        ASSERT_EQ(open(), 0);
        JEDEC_JESD216_SFDP_Table t{};
        ASSERT_EQ(spiFlash_getSFDPTable(&t), 0) << int(model);
        EXPECT_EQ(sim_spiFlashLog(), "5a 000000 +1 r257");
        EXPECT_EQ(t.sfdpHeader[0], 0x50444653u);      // "SFDP"
        EXPECT_EQ(t.parameterHeader[0] & 0xFF, 0u);   // the JEDEC basic table
        EXPECT_EQ(t.parameterHeader[0] >> 24, 9u);    // of 9 double words
        EXPECT_EQ(t.basicTable[1], 0x07FFFFFFu);      // 128 Mbit
        EXPECT_EQ(t.basicTable[8] & 0xFFFF, 0xD810u); // erase type 3: 2^16 bytes by 0xD8
    }
}

TEST_F(SpiFlash, AnSfdpTablePointerPastTheBytesReadIsRefused) {
    ASSERT_EQ(open(), 0);
    JEDEC_JESD216_SFDP_Table t{};
    sim_spiFlashPatchSfdp(12, 0xE0); // 224 + 36 > 257
    EXPECT_EQ(spiFlash_getSFDPTable(&t), ERR_INVAL);
    sim_spiFlashPatchSfdp(14, 0x01); // 0x0100E0
    EXPECT_EQ(spiFlash_getSFDPTable(&t), ERR_INVAL);
    sim_spiFlashPatchSfdp(14, 0x00);
    sim_spiFlashPatchSfdp(12, 0xDD); // the last 36 bytes read: fine
    EXPECT_EQ(spiFlash_getSFDPTable(&t), 0);
}

TEST_F(SpiFlash, TheMacronixOtpAreaBesideTheArray) {
    ASSERT_EQ(open(), 0);
    const uint8_t text[3] = {'a', 'b', 'c'};
    EXPECT_EQ(mx25l12855f_writeOTP(10, text, 3), 0);
    uint8_t back[3] = {};
    EXPECT_EQ(mx25l12855f_readOTP(10, back, 3), 0);
    EXPECT_EQ(std::memcmp(back, text, 3), 0);
    EXPECT_EQ(std::memcmp(&otp[10], text, 3), 0);
    EXPECT_EQ(spi[10], 0xFF);
    // Out of OTP mode again: the array reads as before.
    EXPECT_EQ(spiFlash_read(10, back, 1), 0);
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(mx25l12855f_readOTP(510, back, 3), ERR_FLASHADDRESS);
    EXPECT_EQ(mx25l12855f_hasOTP(), 1);
    EXPECT_EQ(w25q128jv_readOTP(0, back, 1), ERR_NOTSUPP);
    EXPECT_EQ(spiFlash_hasOTP(), ERR_NOTSUPP);
    EXPECT_EQ(spiFlash_readOTP(0, back, 1), ERR_NOTSUPP);
    EXPECT_EQ(mx25l12855f_writeApplication(0, text, 3), ERR_LOCKED);
}

TEST_F(SpiFlash, WriteEnableAndDisable) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(mx25l12855f_enableWrite(), 0);
    EXPECT_EQ(sim_spiFlashStatus() & 0x02, 0x02);
    EXPECT_EQ(mx25l12855f_disableWrite(), 0);
    EXPECT_EQ(sim_spiFlashStatus() & 0x02, 0);
    EXPECT_EQ(sim_spiFlashLog(), "06, 05 r1, 04, 05 r1");
}

TEST_F(SpiFlash, TheChipNeedsItsWriteLatchAndHearsOnlyStatusWhileBusy) {
    ASSERT_EQ(ssp_open(nullptr, nullptr), 0);
    frame({0x02, 0x00, 0x00, 0x00, 0x00}); // no write enable: ignored
    sim_advanceTo(now() + 2 * ms);
    EXPECT_EQ(spi[0], 0xFF);
    frame({0x06});
    frame({0x20, 0x00, 0x00, 0x00}); // a 4 KB erase of a blank sector
    EXPECT_EQ(sim_spiFlashStatus() & 0x03, 0x03);
    frame({0x06});
    frame({0x02, 0x00, 0x00, 0x00, 0x00}); // while busy: ignored
    sim_advanceTo(now() + 100 * ms);
    EXPECT_EQ(sim_spiFlashStatus() & 0x03, 0);
    EXPECT_EQ(spi[0], 0xFF);
    EXPECT_EQ(sim_flashOps(simFlashSpi), 1u);
    // A page program's data wraps within its page.
    frame({0x06});
    frame({0x02, 0x00, 0x01, 0xFE, 0xA1, 0xA2, 0xA3});
    sim_advanceTo(now() + 2 * ms);
    EXPECT_EQ(spi[0x1FE], 0xA1);
    EXPECT_EQ(spi[0x1FF], 0xA2);
    EXPECT_EQ(spi[0x100], 0xA3);
    EXPECT_EQ(spi[0x200], 0xFF);
}

} // namespace
