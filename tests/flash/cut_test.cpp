// Power cut during every program and erase of a write or an erase, on
// both chips: bytes outside the target never change; inside, those of
// the finished steps are new, those of the steps to come old, and those
// of the cut step only between the two (bits of a program half cleared,
// of an erase half set). After the power cycle each chip probes and
// reads as before.
#include "support/flash_board.h"

#include <cstring>

#include "kxerrors.h"

namespace {

using flashtest::FlashBoard;
using flashtest::Halt;

// b lies between old and new when it holds every bit both keep and only
// bits one of them has: a program goes from old to new by clearing bits,
// an erase by setting them.
bool between(uint8_t b, uint8_t old, uint8_t now) {
    uint8_t both = old & now, either = old | now;
    return (b & both) == both && (b & ~either) == 0;
}

class Cuts : public FlashBoard {
  protected:
    // Back to power-on after a cut: the chips keep their bytes.
    void powerCycle() {
        boot();
        flash_enableWrite();
    }
    // The serial chip probes and reads what its bytes hold.
    void expectSerialReadsNormally(uint32_t from, uint32_t size) {
        powerCycle();
        ASSERT_EQ(spiFlash_open(), 0);
        std::vector<uint8_t> back(size);
        ASSERT_EQ(spiFlash_read(from, back.data(), size), 0);
        EXPECT_EQ(std::memcmp(back.data(), &spi[from], size), 0);
    }
    void expectNorReadsNormally(uint32_t from, uint32_t size) {
        powerCycle();
        uint16_t id = 0;
        ASSERT_EQ(flash_getDeviceID(&id), 0);
        EXPECT_EQ(id, 0x225B);
        std::vector<uint8_t> back(size);
        flash_read(from, back.data(), size);
        EXPECT_EQ(std::memcmp(back.data(), &nor[from], size), 0);
    }
};

// Data with zero bits in every byte, so that every step changes bits.
uint8_t dataByte(uint32_t i) {
    return uint8_t(0x5A ^ (i * 37));
}
uint8_t patternByte(uint32_t a) {
    return uint8_t(a * 13 + 1) & 0x7F;
}

TEST_F(Cuts, AKilobyteWriteAtAnOddPageOffsetOnTheSerialChip) {
    const uint32_t at = 0x400101, size = 1024, from = 0x400000, to = 0x400600;
    const uint32_t firstPage = at / 256, lastPage = (at + size - 1) / 256; // five programs
    ASSERT_EQ(lastPage - firstPage + 1, 5u);
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = dataByte(i);
    std::vector<uint8_t> initial(to - from);
    for (uint32_t a = from; a < to; ++a)
        initial[a - from] = (a >= at && a < at + size) ? 0xFF : patternByte(a);
    for (uint32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE("cut at program " + std::to_string(n));
        std::copy(initial.begin(), initial.end(), spi.begin() + from);
        powerCycle();
        ASSERT_EQ(spiFlash_open(), 0);
        sim_flashCut(simFlashSpi, n, 100 + n);
        Halt halt;
        int r = -1;
        bool cut = halts([&] { r = spiFlash_write(at, data.data(), size); }, &halt);
        uint32_t cutPage = firstPage + n - 1;
        if (n <= 5) {
            ASSERT_TRUE(cut);
            EXPECT_EQ(halt.cause, simHaltPowerCycle);
            EXPECT_EQ(halt.detail, "flash cut");
            EXPECT_EQ(tracedCount("flash cut spi " + std::to_string(n)), 1u);
        } else {
            ASSERT_FALSE(cut);
            EXPECT_EQ(r, 0);
            cutPage = lastPage + 1;
        }
        uint32_t strictlyBetween = 0;
        for (uint32_t a = from; a < to; ++a) {
            uint8_t b = spi[a], old = initial[a - from];
            if (a < at || a >= at + size) {
                ASSERT_EQ(b, old) << std::hex << a;
                continue;
            }
            uint8_t now = data[a - at];
            uint32_t page = a / 256;
            if (page < cutPage) {
                ASSERT_EQ(b, now) << std::hex << a;
            } else if (page > cutPage) {
                ASSERT_EQ(b, old) << std::hex << a;
            } else {
                ASSERT_TRUE(between(b, old, now)) << std::hex << a;
            }
            strictlyBetween += b != old && b != now;
        }
        if (n <= 5) {
            EXPECT_GT(strictlyBetween, 0u);
        }
        expectSerialReadsNormally(from, to - from);
    }
}

TEST_F(Cuts, ABlockEraseOnTheSerialChip) {
    const uint32_t block = 0x410000, from = block - 0x100, to = block + 0x10100;
    for (uint32_t a = from; a < to; ++a)
        spi[a] = patternByte(a);
    std::vector<uint8_t> initial(spi.begin() + from, spi.begin() + to);
    for (uint32_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE("cut at erase " + std::to_string(n));
        std::copy(initial.begin(), initial.end(), spi.begin() + from);
        powerCycle();
        ASSERT_EQ(spiFlash_open(), 0);
        sim_flashCut(simFlashSpi, n, 7);
        Halt halt;
        int r = -1;
        bool cut = halts([&] { r = spiFlash_eraseBlock(block, spiFlash_block64K); }, &halt);
        EXPECT_EQ(cut, n == 1);
        if (!cut) {
            EXPECT_EQ(r, 0);
        }
        uint32_t strictlyBetween = 0;
        for (uint32_t a = from; a < to; ++a) {
            uint8_t b = spi[a], old = initial[a - from];
            if (a < block || a >= block + 0x10000) {
                ASSERT_EQ(b, old) << std::hex << a;
            } else if (cut) {
                ASSERT_TRUE(between(b, old, 0xFF)) << std::hex << a;
            } else {
                ASSERT_EQ(b, 0xFF) << std::hex << a;
            }
            strictlyBetween += b != old && b != 0xFF;
        }
        if (cut) {
            EXPECT_GT(strictlyBetween, 0u);
        }
        expectSerialReadsNormally(from, to - from);
    }
}

TEST_F(Cuts, AKilobyteWriteAtAnOddAddressOnTheParallelChip) {
    const uint32_t at = 0x10001, size = 1024, from = 0x10000, to = 0x10402;
    const uint32_t words = (to - from) / 2; // 513 programs
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = dataByte(i);
    std::vector<uint8_t> initial(to - from, 0xFF);
    initial[0] = 0x5A;             // the first word's low byte, outside the target
    initial[to - from - 1] = 0x3C; // the last word's high byte
    for (uint32_t n = 1; n <= words + 1; ++n) {
        SCOPED_TRACE("cut at program " + std::to_string(n));
        std::copy(initial.begin(), initial.end(), nor.begin() + from);
        powerCycle();
        sim_flashCut(simFlashNor, n, n);
        Halt halt;
        int r = -1;
        bool cut = halts([&] { r = flash_write(at, data.data(), size); }, &halt);
        ASSERT_EQ(cut, n <= words);
        if (!cut) {
            EXPECT_EQ(r, 0);
        }
        uint32_t cutWord = cut ? from + 2 * (n - 1) : to;
        for (uint32_t a = from; a < to; ++a) {
            uint8_t b = nor[a], old = initial[a - from];
            if (a < at || a >= at + size) {
                ASSERT_EQ(b, old) << std::hex << a;
                continue;
            }
            uint8_t now = data[a - at];
            uint32_t word = a & ~1u;
            if (word < cutWord) {
                ASSERT_EQ(b, now) << std::hex << a;
            } else if (word > cutWord) {
                ASSERT_EQ(b, old) << std::hex << a;
            } else {
                ASSERT_TRUE(between(b, old, now)) << std::hex << a;
            }
        }
        if (n == 1 || n == words || n == words + 1)
            expectNorReadsNormally(from, to - from);
    }
}

TEST_F(Cuts, ASectorEraseOnTheParallelChip) {
    const uint32_t sector = 0x20000, from = sector - 2, to = sector + 0x10002;
    for (uint32_t a = from; a < to; ++a)
        nor[a] = patternByte(a);
    std::vector<uint8_t> initial(nor.begin() + from, nor.begin() + to);
    powerCycle();
    sim_flashCut(simFlashNor, 1, 3);
    Halt halt;
    ASSERT_TRUE(halts([&] { flash_eraseSector(sector + 0x1234); }, &halt));
    EXPECT_EQ(halt.cause, simHaltPowerCycle);
    EXPECT_EQ(tracedCount("flash cut nor 1"), 1u);
    uint32_t strictlyBetween = 0;
    for (uint32_t a = from; a < to; ++a) {
        uint8_t b = nor[a], old = initial[a - from];
        if (a < sector || a >= sector + 0x10000) {
            ASSERT_EQ(b, old) << std::hex << a;
        } else {
            ASSERT_TRUE(between(b, old, 0xFF)) << std::hex << a;
        }
        strictlyBetween += b != old && b != 0xFF;
    }
    EXPECT_GT(strictlyBetween, 0u);
    expectNorReadsNormally(from, to - from);
    // Erased again, the sector is whole.
    EXPECT_EQ(flash_eraseSector(sector), 0);
    EXPECT_EQ(nor[sector], 0xFF);
    EXPECT_EQ(nor[sector + 0xFFFF], 0xFF);
}

TEST_F(Cuts, AnOperationUnderWayAtPowerOnIsCutThere) {
    std::fill(spi.begin() + 0x20000, spi.begin() + 0x21000, 0x00);
    ASSERT_EQ(spiFlash_open(), 0);
    ASSERT_EQ(ssp_write(std::vector<uint8_t>{0x06}.data(), 1), 0);
    const uint8_t erase[4] = {0x20, 0x02, 0x00, 0x00};
    ASSERT_EQ(ssp_write(erase, 4), 0); // a 40 ms erase starts
    powerCycle();
    uint32_t set = 0, whole = 0;
    for (uint32_t a = 0x20000; a < 0x21000; ++a) {
        set += spi[a] != 0x00;
        whole += spi[a] == 0xFF;
    }
    EXPECT_GT(set, 0u);
    EXPECT_LT(whole, 0x1000u);
}

} // namespace
