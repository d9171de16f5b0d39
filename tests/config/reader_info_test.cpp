// Reader information: versions, the serial number written once, model
// texts, the reader identifier from the chip's eFuse identifier, the
// legacy identification text, and texts copied rather than held.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Decoder/decoder.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "Norvane/storage/flashMgr.h"
#include "config_support.h"
#include "kxerrors.h"

using namespace configtest;

namespace {

// Reads go through get, which passes 1 to run; stores call run with 0 and check its result. Each
// test starts on a database from freshDatabase(), and the tests that read the serial number before
// storing one rely on it being ten zeros.
class ReaderInfoTest : public ::testing::Test {
  protected:
    void SetUp() override { freshDatabase(); }
    void TearDown() override { configMgr_testReset(); }
    // The result of run is dropped, so a failing command shows up only as an unexpected text. The
    // answer is returned by value, which keeps it valid when a later command replaces the shared
    // one.
    static std::string get(const std::string &command) {
        run(command, 1);
        return answer;
    }
};

TEST_F(ReaderInfoTest, VersionsAndIdentity) {
    EXPECT_EQ(get("RDFWGMJ,MN,VS"), "<RD><FW MJ=\"1\" MN=\"11\" VS=\"1.11.7\" /></RD>");
    EXPECT_EQ(get("RDFWGBU,OP,FT"), "<RD><FW BU=\"7\" OP=\"\" FT=\"02\" /></RD>");
    EXPECT_EQ(get("RDRRGMD,CO"), "<RD><RR MD=\"KX4270DPM\" CO=\"1\" /></RD>");
    EXPECT_EQ(get("RDRRGSN"), "<RD><RR SN=\"0000000000\" /></RD>");
    // The simulated chip: version fuse 0x21, identifier 0x00000001 << 24
    // | 0x332211.
    EXPECT_EQ(get("RDCPGRV,SN"), "<RD><CP RV=\"2.1\" SN=\"00000001332211\" /></RD>");
    EXPECT_EQ(std::string(readerInfo_getFirmwareString()), "1.11.7.");
    ReaderInfo info;
    EXPECT_EQ(readerInfo_info(&info), 0);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 11);
    EXPECT_EQ(info.id, readerInfo_getID());
    // Only the lengths of date and time are pinned. The IS answer is then compared with the same
    // two texts joined by a colon, so no fixed date is needed here.
    EXPECT_EQ(std::strlen(info.date), 8u);
    EXPECT_EQ(std::strlen(info.time), 4u);
    EXPECT_EQ(get("RDRRGIS"),
              std::string("<RD><RR IS=\"") + info.date + ":" + info.time + "\" /></RD>");
    EXPECT_EQ(readerInfo_getRadioVersionStr(), nullptr);
}

TEST_F(ReaderInfoTest, TheIdentifierTakesItsBitsFromBothWordsOfTheChipIdentifier) {
    struct Case {
        uint64_t chip;
        uint32_t id;
    };
    // Most rows set a single bit field, so a wrong shift or mask shows up alone: 0x7F moved up by
    // 21 gives 0x0FE00000. The used fields add up to 28 bits, hence the top four bits stay zero
    // even for the all-ones chip.
    const Case cases[] = {
        {0x0000007Full, 0x0FE00000u},         // lo 6-0 -> 27-21
        {0x00000080ull, 0},                   // lo 7 is not used
        {0x00007F00ull, 0x001FC000u},         // lo 14-8 -> 20-14
        {0x001F0000ull, 0x00003E00u},         // lo 20-16 -> 13-9
        {0x03000000ull, 0x00000180u},         // lo 25-24 -> 8-7
        {0xFCE08080ull, 0},                   // the unused lo bits
        {0x0000000300000000ull, 0x00000060u}, // hi 1-0 -> 6-5
        {0x0000030000000000ull, 0x00000018u}, // hi 9-8 -> 4-3
        {0x0003000000000000ull, 0x00000006u}, // hi 17-16 -> 2-1
        {0x0100000000000000ull, 0x00000001u}, // hi 24 -> 0
        {0xFFFFFFFFFFFFFFFFull, 0x0FFFFFFFu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readerInfo_idFromChip(c.chip), c.id) << std::hex << c.chip;
    // The simulated chip's: lo 0x01332211, hi 0.
    EXPECT_EQ(readerInfo_getID(), (0x11u << 21) | (0x22u << 14) | (0x13u << 9) | (0x1u << 7));
    // The command answers in decimal. The 0x13 above is the byte 0x33 cut to its low five bits,
    // and the sum of the four fields is 36218496.
    EXPECT_EQ(get("RDRRGID"), "<RD><RR ID=\"" + std::to_string(readerInfo_getID()) + "\" /></RD>");
}

TEST_F(ReaderInfoTest, TheSerialNumberIsWrittenOnceAndOutlivesARestart) {
    EXPECT_EQ(run("RDRRPSN\"KX00000001\"", 0), 0);
    EXPECT_EQ(get("RDRRGSN"), "<RD><RR SN=\"KX00000001\" /></RD>");
    EXPECT_EQ(run("RDRRPSN\"KX00000002\"", 0), ERR_LOCKED);
    EXPECT_EQ(get("RDRRGSN"), "<RD><RR SN=\"KX00000001\" /></RD>");
    configMgr_testReset();
    // Passing true keeps what is in flash, so this acts as a restart and the lock must come from
    // the stored entry, not from memory.
    freshDatabase(true);
    EXPECT_EQ(get("RDRRGSN"), "<RD><RR SN=\"KX00000001\" /></RD>");
    EXPECT_EQ(run("RDRRPSN\"KX00000002\"", 0), ERR_LOCKED);
    // Neither of the two refused stores may leave a second entry behind.
    EXPECT_EQ(flashMgr_getNumEntires(flashType_serialNumber), 1);
}

TEST_F(ReaderInfoTest, ALongSerialNumberIsCutAndTheCallersTextIsLeftAlone) {
    std::string serial = "ABCDEFGHIJKLMNOPQRST";
    EXPECT_EQ(
        readerInfo_setParam(readerInfoParam_serialNum, reinterpret_cast<uintptr_t>(serial.data())),
        0);
    // The text was handed over through a writable pointer, so cutting it in place to 15 characters
    // would be seen here.
    EXPECT_EQ(serial, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(readerInfo_getSerialNum(), "ABCDEFGHIJKLMNO");
    // A null text gives ERR_INVAL although a serial number is stored by now, not the ERR_LOCKED of
    // a second number.
    EXPECT_EQ(readerInfo_setParam(readerInfoParam_serialNum, 0), ERR_INVAL);
}

TEST_F(ReaderInfoTest, ModelTextsAndTheirLimits) {
    struct Case {
        std::string command;
        int result;
        const char *model;
    };
    // The rows build on each other: the two refused texts must leave the default model in place.
    // Sixteen characters are refused, not cut as a serial number is.
    const Case cases[] = {
        {"RDRRSMD0", ERR_INVAL, "KX4270DPM"},
        {"RDRRSMD\"" + std::string(16, 'M') + "\"", ERR_INVAL, "KX4270DPM"},
        {"RDRRSMD\"" + std::string(15, 'M') + "\"", 0, "MMMMMMMMMMMMMMM"},
        {"RDRRSMDKX", 0, "KX"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.command, 0), c.result) << c.command;
        EXPECT_EQ(get("RDRRGMD"), std::string("<RD><RR MD=\"") + c.model + "\" /></RD>");
    }
    // Read-only entries take a set and change nothing; others are -19.
    EXPECT_EQ(readerInfo_setParam(readerInfoParam_majorVer, 9), 0);
    EXPECT_EQ(get("RDFWGMJ"), "<RD><FW MJ=\"1\" /></RD>");
    for (int index : {18, 19, 20, 21, 23, 25, 26})
        EXPECT_EQ(readerInfo_setParam(index, 0), ERR_NOTSUPP) << index;
    uintptr_t out = 0;
    for (int index : {10, 19, 20, 21, 26})
        EXPECT_EQ(readerInfo_getParam(index, &out), ERR_NOTSUPP) << index;
}

TEST_F(ReaderInfoTest, TheBootLoaderVersionIsACopy) {
    std::string version = "boot 2.3";
    EXPECT_EQ(readerInfo_setParam(readerInfoParam_bootloaderVersionStr,
                                  reinterpret_cast<uintptr_t>(version.data())),
              0);
    // The new text has the same length, so it overwrites the buffer that was just handed over; a
    // kept pointer would read back as X's.
    version = "XXXXXXXX";
    EXPECT_EQ(get("RDFWGBV"), "<RD><FW BV=\"boot 2.3\" /></RD>");
    readerInfo_setBootloaderVersion("boot 3");
    EXPECT_EQ(get("RDFWGBV"), "<RD><FW BV=\"boot 3\" /></RD>");
}

TEST_F(ReaderInfoTest, TheLegacyTextIsFortyNineCharactersAndTheDecoderVersion) {
    EXPECT_EQ(get("RDRRGLI"), "<RD><RR /></RD>"); // hidden
    uintptr_t out = 0;
    // A failure must end the test here, because out would still be zero and the next line builds a
    // string from it.
    ASSERT_EQ(readerInfo_getParam(readerInfoParam_legacyIStr, &out), 0);
    std::string text = reinterpret_cast<const char *>(out);
    std::string decoder = decoder_getRevision();
    // The size is asserted first since the checks below index up to 48 and take the tail from 49.
    ASSERT_EQ(text.size(), 49 + decoder.size());
    EXPECT_EQ(text.substr(12, 10), "0000000000"); // the serial number
    EXPECT_EQ(text[22], 'A');
    EXPECT_EQ(text[48], '\t');
    EXPECT_EQ(text.substr(49), decoder);
    EXPECT_EQ(text.substr(36, 12), std::string(12, '0'));
}

} // namespace
