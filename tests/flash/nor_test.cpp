// The parallel NOR driver over the EN29LV800C model: device id and CFI
// query, word programs with odd starts and ends, the write protection,
// sources inside the flash, sector erases by the bottom-boot layout,
// addresses outside the chip, and polls bounded in time with the chip
// reset and interrupts open again afterwards.
#include "support/flash_board.h"

#include <cstring>

#include "cpu/cpu_hv3310.h"
#include "hw_access.h"
#include "kxerrors.h"

namespace {

using flashtest::FlashBoard;
using flashtest::ms;

class Nor : public FlashBoard {
  protected:
    void SetUp() override {
        FlashBoard::SetUp();
        flash_enableWrite();
        sim_flashClearLogs();
    }
};

TEST_F(Nor, DeviceIdAndWriteProtection) {
    uint16_t id = 0xFFFF;
    EXPECT_EQ(flash_getDeviceID(&id), 0);
    EXPECT_EQ(id, 0x225B); // bottom boot
    EXPECT_EQ(sim_norLog(), "reset, id, reset");
    EXPECT_EQ(flash_getDeviceID(nullptr), ERR_FLASHDATA);
    flash_disableWrite();
    EXPECT_TRUE(sim_norWriteProtected());
    EXPECT_EQ(flash_getDeviceID(&id), ERR_FLASHLOCKED);
    EXPECT_EQ(id, 0);
    CFIData cfi{};
    EXPECT_EQ(flash_getCFI(&cfi), ERR_FLASHLOCKED);
    // flash_init reads the id once; protected, it stays unknown.
    EXPECT_EQ(flash_deviceID(), -1);
    flash_init();
    EXPECT_EQ(flash_deviceID(), -1);
    flash_testReset();
    flash_enableWrite();
    flash_init();
    EXPECT_EQ(flash_deviceID(), 0x225B);
}

TEST_F(Nor, TheCfiQueryDescribesTheBottomBootChip) {
    CFIData c{};
    ASSERT_EQ(flash_getCFI(&c), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.query), 3), "QRY");
    EXPECT_EQ(c.priAlgID, 0x0002); // the AMD command set
    EXPECT_EQ(c.priAlgExtAddr, 0x0040);
    EXPECT_EQ(c.deviceSize, 20);      // 2^20 bytes
    EXPECT_EQ(c.description, 0x0002); // x8/x16
    EXPECT_EQ(c.numEraseBlocks, 4);
    // Regions as (count - 1) | (size / 256) << 16: 1 x 16 KB, 2 x 8 KB,
    // 1 x 32 KB, 15 x 64 KB.
    EXPECT_EQ(c.eraseBlkRgnInfo[0], 0x00400000u);
    EXPECT_EQ(c.eraseBlkRgnInfo[1], 0x00200001u);
    EXPECT_EQ(c.eraseBlkRgnInfo[2], 0x00800000u);
    EXPECT_EQ(c.eraseBlkRgnInfo[3], 0x0100000Eu);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.extQuery), 3), "PRI");
    EXPECT_EQ(c.major, '1');
    // Back in read mode afterwards.
    nor[0x20] = 0x5A;
    uint8_t b = 0;
    flash_read(0x20, &b, 1);
    EXPECT_EQ(b, 0x5A);
}

TEST_F(Nor, ThreeBytesAt0x4001ProgramTwoWordsAndKeepTheOldLowByte) {
    nor[0x4000] = 0x12;
    nor[0x4004] = 0x34;
    const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(flash_write(0x4001, data, 3), 0);
    EXPECT_EQ(sim_norLog(), "program 4000 a112, program 4002 c3b2");
    EXPECT_EQ(nor[0x4000], 0x12);
    EXPECT_EQ(nor[0x4001], 0xA1);
    EXPECT_EQ(nor[0x4002], 0xB2);
    EXPECT_EQ(nor[0x4003], 0xC3);
    EXPECT_EQ(nor[0x4004], 0x34);
    uint8_t back[5] = {};
    flash_read(0x4000, back, 5);
    EXPECT_EQ(back[1], 0xA1);
    EXPECT_EQ(back[3], 0xC3);
    EXPECT_EQ(sim_flashOps(simFlashNor), 2u);
}

TEST_F(Nor, AnEvenWriteWithAnOddEndKeepsTheHighByte) {
    nor[0x10003] = 0x77;
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(flash_write(0x10000, data, 3), 0);
    EXPECT_EQ(sim_norLog(), "program 10000 0201, program 10002 7703");
    EXPECT_EQ(nor[0x10003], 0x77);
}

TEST_F(Nor, RefusedWritesChangeNothing) {
    const uint8_t data[2] = {0, 0};
    flash_disableWrite();
    EXPECT_EQ(flash_write(0x4000, data, 2), ERR_FLASHLOCKED);
    EXPECT_EQ(flash_eraseSector(0x4000), ERR_FLASHLOCKED);
    flash_enableWrite();
    // From a source inside the first megabyte (it cannot be read while the
    // flash programs), or none.
    EXPECT_EQ(flash_write(0x4000, reinterpret_cast<const uint8_t *>(uintptr_t(0x2000)), 2),
              ERR_FLASHDATA);
    EXPECT_EQ(flash_write(0x4000, nullptr, 2), ERR_FLASHDATA);
    // Outside the chip.
    EXPECT_EQ(flash_write(0xFFFFF, data, 2), ERR_FLASHADDRESS);
    EXPECT_EQ(flash_write(0x80000000u, data, 2), ERR_FLASHADDRESS);
    EXPECT_EQ(flash_eraseSector(0x100000), ERR_FLASHADDRESS);
    EXPECT_EQ(flash_eraseSector(0xFFFFFFFFu), ERR_FLASHADDRESS);
    EXPECT_EQ(sim_norLog(), "");
    EXPECT_EQ(sim_flashOps(simFlashNor), 0u);
}

TEST_F(Nor, TheChipIsInertWhileProtected) {
    flash_disableWrite();
    nor[0x4000] = 0xFF;
    // A whole program sequence written past the driver.
    hw_write16(0x4AAA, 0xAA);
    hw_write16(0x4554, 0x55);
    hw_write16(0x4AAA, 0xA0);
    hw_write16(0x4000, 0x0000);
    EXPECT_EQ(nor[0x4000], 0xFF);
    EXPECT_EQ(hw_read16(0x4000), 0xFFFF);
    EXPECT_EQ(sim_flashOps(simFlashNor), 0u);
}

TEST_F(Nor, ASectorEraseTakesTheSectorThatHoldsTheAddress) {
    std::fill(nor.begin(), nor.begin() + 0x20000, 0x00);
    EXPECT_EQ(flash_eraseSector(0x5FFE), 0);
    EXPECT_EQ(sim_norLog(), "reset, erase 4000");
    for (uint32_t a = 0x4000; a < 0x6000; ++a)
        ASSERT_EQ(nor[a], 0xFF) << a;
    EXPECT_EQ(nor[0x3FFF], 0x00);
    EXPECT_EQ(nor[0x6000], 0x00);
    struct Case {
        uint32_t address, base, size;
    };
    for (Case c : {Case{0x0123, 0x0000, 0x4000}, Case{0x7FFF, 0x6000, 0x2000},
                   Case{0x8000, 0x8000, 0x8000}, Case{0x1ABCD, 0x10000, 0x10000}}) {
        EXPECT_EQ(flashGetMemPtr(c.address), c.base);
        uint64_t t0 = now();
        EXPECT_EQ(flash_eraseSector(c.address), 0);
        EXPECT_GE(now() - t0, 500 * ms); // the chip's typical time
        EXPECT_LT(now() - t0, 501 * ms);
        EXPECT_EQ(nor[c.base], 0xFF);
        EXPECT_EQ(nor[c.base + c.size - 1], 0xFF);
    }
    EXPECT_EQ(nor[0x20000], 0xFF); // never written
    EXPECT_EQ(nor[0x1FFFF], 0xFF);
    EXPECT_EQ(tracedCount("nor erase 0x4000"), 1u);
}

TEST_F(Nor, CommandsRunWithInterruptsMaskedAndEverythingRestoredAfter) {
    // The 1 ms tick cannot run during a half-second erase.
    uint32_t before = rtc_now_ms();
    EXPECT_EQ(flash_eraseSector(0x10000), 0);
    EXPECT_LE(rtc_now_ms() - before, 2u);
    EXPECT_FALSE(cpu_isIRQDisabled());
    // Masked before, masked after.
    cpu_disableInterrupts();
    const uint8_t data[2] = {1, 2};
    EXPECT_EQ(flash_write(0x10000, data, 2), 0);
    EXPECT_TRUE(cpu_isIRQDisabled());
    cpu_enableInterrupts();
    // The caches as they were.
    cpu_enableAllCache();
    EXPECT_EQ(flash_write(0x10002, data, 2), 0);
    EXPECT_EQ(cache_state, 1);
}

TEST_F(Nor, AnEraseThatNeverEndsStopsAfterFiveSeconds) {
    sim_flashFail(simFlashNor, 1);
    uint64_t t0 = now();
    EXPECT_EQ(flash_eraseSector(0x20000), ERR_FLASHPROG);
    EXPECT_GE(now() - t0, 5000 * ms);
    EXPECT_LT(now() - t0, 5001 * ms);
    // The driver resets the chip (which, still busy, does not hear it yet)
    // and opens interrupts again.
    EXPECT_EQ(sim_norLog(), "reset, erase 20000, reset (busy)");
    EXPECT_FALSE(cpu_isIRQDisabled());
    // After its own time limit the chip shows DQ5 and takes the next
    // reset: the next erase goes through.
    sim_advanceTo(t0 + 8200 * ms);
    EXPECT_EQ(flash_eraseSector(0x20000), 0);
    EXPECT_EQ(nor[0x20000], 0xFF);
}

TEST_F(Nor, AWordThatNeverEndsOrNeverReadsBackStopsAfter10Ms) {
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    sim_flashFail(simFlashNor, 1);
    uint64_t t0 = now();
    EXPECT_EQ(flash_write(0x30000, data, 4), ERR_FLASHPROG);
    EXPECT_GE(now() - t0, 10 * ms);
    EXPECT_LT(now() - t0, 11 * ms);
    // DQ5 after 256 us: the reset is heard; the second word never went.
    EXPECT_EQ(sim_norLog(), "program 30000 2211, reset");
    // Bits can only be cleared: a word of ones over zeros finishes and
    // never reads back.
    nor[0x30010] = nor[0x30011] = 0x00;
    const uint8_t ones[2] = {0xFF, 0xFF};
    t0 = now();
    EXPECT_EQ(flash_write(0x30010, ones, 2), ERR_FLASHPROG);
    EXPECT_GE(now() - t0, 10 * ms);
    EXPECT_LT(now() - t0, 11 * ms);
    EXPECT_FALSE(cpu_isIRQDisabled());
    uint8_t b = 0xAA;
    flash_read(0x30010, &b, 1);
    EXPECT_EQ(b, 0x00);
}

} // namespace
