// The application partitions: A/B stores of an image with its header, the
// state words, the CRC at the partition's end, the clean-up of an
// interrupted store, and cuts at every step of three stores.
#include "storage_support.h"

#include <algorithm>

#include "Norvane/crc/crc.h"
#include "Norvane/storage/appPartition.h"
#include "kxerrors.h"
#include "sim.h"

namespace {

using namespace storagetest;
using flashtest::Halt;

constexpr uint32_t partitionBytes = 0x200000;

// What a partition holds, read from the flash's bytes by its layout.
struct Seen {
    uint16_t state;
    std::string name;
    std::string image;
    bool crcGood;
};

class Partitions : public KitBoard {
  protected:
    uint16_t stateOf(int p) const {
        const uint8_t *b = &spi[size_t(p) * partitionBytes];
        return uint16_t(b[0] | b[1] << 8);
    }
    Seen seen(int p) const {
        const uint8_t *b = &spi[size_t(p) * partitionBytes];
        Seen s{};
        s.state = uint16_t(b[0] | b[1] << 8);
        uint32_t h = uint32_t(b[4] | b[5] << 8);
        uint32_t len = uint32_t(b[6] | b[7] << 8 | b[8] << 16) | uint32_t(b[9]) << 24;
        if (h < 16 || h > 512 || len > partitionBytes - h - 2)
            return s;
        s.name = std::string(reinterpret_cast<const char *>(b + 10));
        s.image.assign(reinterpret_cast<const char *>(b + h), len);
        uint16_t stored = uint16_t(b[partitionBytes - 2] | b[partitionBytes - 1] << 8);
        s.crcGood = crc_crc16(0, reinterpret_cast<const uint8_t *>(s.image.data()), len) == stored;
        return s;
    }
    bool erased(int p) const {
        const uint8_t *b = &spi[size_t(p) * partitionBytes];
        return stateOf(p) == 0xFFFE &&
               std::all_of(b + 2, b + partitionBytes, [](uint8_t x) { return x == 0xFF; });
    }
    int store(const std::string &name, const std::string &image) {
        return appPartition_storeFirmwareApp(
            name.c_str(), reinterpret_cast<const uint8_t *>(image.data()), uint32_t(image.size()));
    }
    // Exactly one partition holds the image complete and CRC-correct, the
    // other is erased.
    ::testing::AssertionResult holds(const std::string &name, const std::string &image) const {
        for (int p = 0; p < 2; ++p) {
            Seen s = seen(p);
            if (s.state == 0xFF00 && s.name == name && s.image == image && s.crcGood &&
                erased(1 - p))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "states " << std::hex << stateOf(0) << " " << stateOf(1);
    }
};

TEST_F(Partitions, ABlankFlashTakesTheFirstImageInPartitionZero) {
    const std::string image = pattern(5000, 1);
    sim_flashClearLogs();
    ASSERT_EQ(store("app.kxcaz", image), 0);
    EXPECT_TRUE(holds("app.kxcaz", image));
    EXPECT_EQ(stateOf(0), 0xFF00);
    // Both erased, then partition 1 again after the write.
    std::vector<std::string> log = flashtest::tokens(sim_spiFlashLog());
    EXPECT_EQ(flashtest::countOf(log, "d8 000000"), 1u);
    EXPECT_EQ(flashtest::countOf(log, "d8 200000"), 2u);
    // The header: 16 bytes for a 9-character name.
    EXPECT_EQ(spi[4], 32); // (9 + 10) rounded up to 16
    EXPECT_EQ(spi[2], 0);
    EXPECT_EQ(spi[3], 0);
}

TEST_F(Partitions, TheNextStoreTakesTheOtherPartition) {
    ASSERT_EQ(store("one", pattern(3000, 1)), 0);
    ASSERT_EQ(store("two", pattern(4000, 2)), 0);
    EXPECT_EQ(stateOf(1), 0xFF00);
    EXPECT_TRUE(holds("two", pattern(4000, 2)));
    ASSERT_EQ(store("three", pattern(100, 3)), 0);
    EXPECT_EQ(stateOf(0), 0xFF00);
    EXPECT_TRUE(holds("three", pattern(100, 3)));
}

// A store that lost power after its CRC: the valid one becomes current
// and the new image goes into the old one's place.
TEST_F(Partitions, AStoreCutAfterItsCrcIsFinishedByTheNext) {
    ASSERT_EQ(store("old", pattern(2000, 1)), 0); // partition 0 complete
    // Partition 1 holds a second image, valid (CRC written), not complete.
    const std::string second = pattern(2500, 2);
    uint8_t header[16] = {0xF0, 0xFF, 0,   0,   16, 0, uint8_t(2500 & 0xFF), uint8_t(2500 >> 8),
                          0,    0,    'n', 'e', 'w'};
    std::copy(header, header + 16, spi.begin() + partitionBytes);
    std::copy(second.begin(), second.end(), spi.begin() + partitionBytes + 16);
    uint16_t crc = crc_crc16(0, reinterpret_cast<const uint8_t *>(second.data()), 2500);
    spi[2 * partitionBytes - 2] = uint8_t(crc);
    spi[2 * partitionBytes - 1] = uint8_t(crc >> 8);
    powerCycle();
    ASSERT_EQ(store("third", pattern(1000, 3)), 0);
    EXPECT_TRUE(holds("third", pattern(1000, 3)));
    EXPECT_EQ(stateOf(0), 0xFF00);
}

// A state word that says valid over an image that does not match its CRC
// (an erase cut short can leave any value) is an interrupted store, not
// the current image: a store failing after the resolution leaves the good
// image complete.
TEST_F(Partitions, AValidStateOverABrokenImageIsNotTrusted) {
    ASSERT_EQ(store("good", pattern(3000, 1)), 0);  // partition 0 complete
    ASSERT_EQ(store("good2", pattern(3000, 2)), 0); // partition 1 complete, 0 erased
    // Partition 0: half erased old bytes under a "valid" state word.
    spi[0] = 0xF0;
    spi[1] = 0xFF;
    spi[4] = 32;
    spi[6] = 0x10;
    for (int i = 32; i < 3000; i += 3)
        spi[size_t(i)] = uint8_t(i);
    powerCycle();
    // The store cleans partition 0 up (32 erases and its state word), then
    // its first program of the new image never ends.
    sim_flashFail(simFlashSpi, 32 + 1 + 1);
    EXPECT_EQ(store("next", pattern(500, 3)), ERR_FLASHPROG);
    // Partition 1 stays the current image; partition 0 is not complete.
    Seen one = seen(1);
    EXPECT_EQ(one.state, 0xFF00);
    EXPECT_EQ(one.image, pattern(3000, 2));
    EXPECT_TRUE(one.crcGood);
    EXPECT_NE(stateOf(0), 0xFF00);
}

TEST_F(Partitions, ImagesThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
    sim_flashClearLogs();
    std::string big(2097153, 'b');
    EXPECT_EQ(store("x", big), ERR_SIZE);
    // 2 MB less 20 bytes: with its 32-byte header and its CRC it would
    // reach into the next partition.
    std::string almost(partitionBytes - 20, 'a');
    EXPECT_EQ(store("app.kxcaz", almost), ERR_SIZE);
    EXPECT_EQ(store(std::string(265, 'n'), "i"), ERR_SIZE);
    std::vector<std::string> log = flashtest::tokens(sim_spiFlashLog());
    for (const std::string &t : log) {
        EXPECT_NE(t.substr(0, 3), "02 ") << t;
        EXPECT_NE(t.substr(0, 3), "d8 ") << t;
    }
    // With a 16-byte header it fits exactly: 16 + image + 2.
    std::string exact(partitionBytes - 18, 'e');
    EXPECT_EQ(store("short", exact), 0);
    EXPECT_TRUE(holds("short", exact));
}

TEST_F(Partitions, OnlyPartitionsZeroAndOneAreErased) {
    EXPECT_EQ(appPartition_erasePartition(2), ERR_NODEV);
    EXPECT_EQ(appPartition_erasePartition(-1), ERR_NODEV);
    std::fill(spi.begin(), spi.begin() + 100, 0);
    EXPECT_EQ(appPartition_erasePartition(0), 0);
    EXPECT_TRUE(erased(0));
}

TEST_F(Partitions, TheSerialSlotIsNotReachable) {
    char serial[11] = "0123456789";
    appPartition_getSerial(serial);
    EXPECT_STREQ(serial, "0123456789"); // the flash layer gives no OTP access
    appPartition_setSerial("ABCDEFGHIJ");
    EXPECT_TRUE(std::all_of(otp.begin(), otp.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(appPartition_loadApplication(nullptr, nullptr), 0);
}

// Three stores with the power cut at one program or erase, for every one:
// the next store leaves one complete, CRC-correct image.
TEST_F(Partitions, AfterACutAnywhereTheNextStoreLeavesOneGoodImage) {
    const std::string images[] = {pattern(1500, 1), pattern(2600, 2), pattern(700, 3)};
    const std::string after = pattern(900, 4);
    std::vector<uint8_t> blank(2 * partitionBytes, 0xFF);
    uint32_t before = sim_flashOps(simFlashSpi);
    for (const std::string &im : images)
        ASSERT_EQ(store("app.kxcaz", im), 0);
    const uint32_t total = sim_flashOps(simFlashSpi) - before;
    ASSERT_GT(total, 150u);
    for (uint32_t k = 1; k <= total; ++k) {
        SCOPED_TRACE("cut at operation " + std::to_string(k));
        std::copy(blank.begin(), blank.end(), spi.begin());
        powerCycle();
        sim_flashCut(simFlashSpi, k, 500 + k);
        bool cut = halts(
            [&] {
                for (const std::string &im : images)
                    store("app.kxcaz", im);
            },
            nullptr);
        ASSERT_TRUE(cut);
        powerCycle();
        ASSERT_EQ(store("after.kxcaz", after), 0);
        ASSERT_TRUE(holds("after.kxcaz", after));
    }
}

} // namespace
