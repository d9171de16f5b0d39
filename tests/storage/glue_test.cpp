// The glue between the kit and the serial flash: what the driver reads
// from the chip, its window, its verified writes, its erases; the
// registrations; the kit's services; and the pseudo-random generator
// behind its random bytes.
#include "storage_support.h"

#include "Norvane/crypt/prng.h"
#include "sim.h"

namespace {

using namespace storagetest;

class Glue : public KitBoard {
  protected:
    FLSocket socket{};
    FLFlash vol{};
    void SetUp() override {
        KitBoard::SetUp();
        flSetBaseAddress(0x400000, 0xC00000);
        socket.baseAddress = 0x400000;
        socket.size = 0xC00000;
        vol.socket = &socket;
    }
};

TEST_F(Glue, TheRegionAboveFourMegabytesIs192UnitsOf64K) {
    ASSERT_EQ(mxMTDIdentify(&vol), flOK);
    EXPECT_EQ(vol.erasableBlockSize, 65536u);
    EXPECT_EQ(vol.noOfBlocks, 192u);
    EXPECT_EQ(vol.chipSize, 0xC00000u);
    EXPECT_EQ(vol.type, 0xC2u);
    EXPECT_EQ(vol.mediaType, 6u);
    EXPECT_EQ(vol.interleaving, 1u);
    EXPECT_EQ(mtdVars.densityExponent, 26u); // 0x07FFFFFF bits less one
    EXPECT_EQ(mtdVars.erasableBlockCount, 192u);
    EXPECT_EQ(mtdVars.deviceInterface, 1u);
    EXPECT_EQ(mtdVars.parameterTableId, 0u);
}

TEST_F(Glue, TheWinbondChipGivesTheSameGeometry) {
    boot(simSpiFlashW25q128jv);
    ASSERT_EQ(spiFlash_open(), 0);
    ASSERT_EQ(mxMTDIdentify(&vol), flOK);
    EXPECT_EQ(vol.type, 0xEFu);
    EXPECT_EQ(vol.noOfBlocks, 192u);
    EXPECT_EQ(vol.chipSize, 0xC00000u);
}

TEST_F(Glue, AnUnknownMediumIsReported) {
    // No chip: the id reads as 0.
    boot(simSpiFlashNone);
    EXPECT_NE(spiFlash_open(), 0);
    EXPECT_EQ(mxMTDIdentify(&vol), flUnknownMedia);
    EXPECT_EQ(kitInit(), flUnknownMedia);
    // A first parameter table that is not the basic one.
    boot();
    ASSERT_EQ(spiFlash_open(), 0);
    sim_spiFlashPatchSfdp(8, 0x01);
    EXPECT_EQ(mxMTDIdentify(&vol), flUnknownMedia);
}

TEST_F(Glue, AWriteIsReadBackInPiecesOfFourKilobytes) {
    ASSERT_EQ(mxMTDIdentify(&vol), flOK);
    std::string data = pattern(6000, 3);
    sim_flashClearLogs();
    ASSERT_EQ(mxMTDWrite32bit(&vol, 0x20000, data.data(), 6000), flOK);
    std::vector<std::string> log = flashtest::tokens(sim_spiFlashLog());
    EXPECT_EQ(flashtest::countOf(log, "03 420000 r4096"), 1u);
    EXPECT_EQ(flashtest::countOf(log, "03 421000 r1904"), 1u);
    EXPECT_EQ(std::string(spi.begin() + 0x420000, spi.begin() + 0x420000 + 6000), data);
    // Odd addresses and lengths are refused; a write that does not read
    // back (bits a program cannot set) is a write fault.
    EXPECT_EQ(mxMTDWrite32bit(&vol, 0x30001, "ab", 2), flBadParameter);
    EXPECT_EQ(mxMTDWrite32bit(&vol, 0x30000, "abc", 3), flBadParameter);
    spi[0x430000] = 0x00;
    EXPECT_EQ(mxMTDWrite32bit(&vol, 0x430000 - 0x400000, "ab", 2), flWriteFault);
}

TEST_F(Glue, TheWindowMapsBytesOfOneWindow) {
    ASSERT_EQ(mxMTDIdentify(&vol), flOK);
    for (int i = 0; i < 16; ++i)
        spi[0x4A0010 + i] = uint8_t(i + 1);
    const uint8_t *p = mxMTDMap32bit(&vol, 0xA0010, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(socket.window, 0xA0000u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], i + 1);
    EXPECT_EQ(mxMTDMap32bit(&vol, 0xAFFF0, 32), nullptr); // across two windows
    uint8_t back[4] = {};
    EXPECT_EQ(mxMTDRead32bit(&vol, 0xA0010, back, 4), flOK);
    EXPECT_EQ(back[3], 4);
}

TEST_F(Glue, AnEraseTakesWholeUnits) {
    ASSERT_EQ(mxMTDIdentify(&vol), flOK);
    std::fill(spi.begin() + 0x410000, spi.begin() + 0x430000, 0);
    sim_flashClearLogs();
    ASSERT_EQ(mxMTDErase32bit(&vol, 1, 2), flOK);
    std::vector<std::string> log = flashtest::tokens(sim_spiFlashLog());
    EXPECT_EQ(flashtest::countOf(log, "d8 410000"), 1u);
    EXPECT_EQ(flashtest::countOf(log, "d8 420000"), 1u);
    EXPECT_TRUE(std::all_of(spi.begin() + 0x410000, spi.begin() + 0x430000,
                            [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Glue, ComponentsRegisterOnce) {
    ASSERT_EQ(kitInit(), flBadFormat); // registers them
    EXPECT_EQ(flRegisterMXSOC(0x400000, 0xC00000), flTooManyComponents);
    EXPECT_EQ(flRegisterMXMTD(), flTooManyComponents);
    EXPECT_EQ(flRegisterLogFTL(), flTooManyComponents);
    EXPECT_EQ(kitInit(), flBadFormat); // again: still fine
}

TEST_F(Glue, TheServices) {
    uint8_t b[] = {1, 2, 3};
    flSwapBytes(b, 3);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 3);
    uint8_t area[8];
    EXPECT_EQ(flAddLongToFarPointer(area, 5), area + 5);
    FLMutex m;
    ASSERT_EQ(flCreateMutex(&m), flOK);
    EXPECT_EQ(flTakeMutex(&m), 1);
    EXPECT_EQ(flTakeMutex(&m), 0); // held: refused, not waited for
    flFreeMutex(&m);
    EXPECT_EQ(flTakeMutex(&m), 1);
    EXPECT_EQ(flInstallTimer(nullptr, 10), 0);
    EXPECT_EQ(flRWWInit(), 1);
    EXPECT_EQ(flRWWPending(), 0);
    EXPECT_EQ(reallocateIdentify32bitRoutines(), 0);
    EXPECT_EQ(reallocate32bitRoutines(), 0);
}

// Uptime 1 h 2 min 5 s on 1 January 1970: the stamp shows 1980.
TEST_F(Glue, TimeStampsInTheDirectoryForm) {
    sim_advanceTo(sim_now() + uint64_t(3725000) * flashtest::ms);
    EXPECT_EQ(flCurrentTime(), 1 * 2048 + 2 * 32 + 5 / 2);
    EXPECT_EQ(flCurrentDate(), 1 + 1 * 32 + 0 * 512);
}

TEST_F(Glue, TheRandomBytesComeFromTheShiftRegisterSeededByTheClock) {
    sim_advanceTo(sim_now() + uint64_t(777) * flashtest::ms);
    uint32_t seed = rtc_now_ms();
    flSysfunInit();
    uint8_t kit[4];
    for (uint8_t &b : kit)
        b = flRandByte();
    prng_seedPrng(seed);
    for (uint8_t b : kit)
        EXPECT_EQ(b, prng_prng8());
}

// The register shifts right, the new bit (bits 0, 4, 5 and 30 XORed)
// entering at bit 31; eight shifts make a byte. Worked by hand from seed
// 0x12345678 and from the all-ones register a zero seed stands for.
TEST(Prng, BytesOfTheShiftRegister) {
    std::vector<uint8_t> a, b, c, d;
    prng_seedPrng(0x12345678u);
    for (int i = 0; i < 4; ++i)
        d.push_back(prng_prng8());
    EXPECT_EQ(d, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xDC}));
    prng_seedPrng(0);
    for (int i = 0; i < 16; ++i)
        a.push_back(prng_prng8());
    prng_seedPrng(0xFFFFFFFFu);
    for (int i = 0; i < 16; ++i)
        b.push_back(prng_prng8());
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xCC}));
    prng_seedPrng(1);
    for (int i = 0; i < 4; ++i)
        c.push_back(prng_prng8());
    EXPECT_EQ(c, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x55}));
}

} // namespace
