// The file system wrapper on the kit: mounting (and when it formats),
// whole-file operations and their edge cases, names, listing and erasing
// by pattern, failures reported and nothing lost.
#include "storage_support.h"

#include <algorithm>

#include "Norvane/crc/crc.h"
#include "kxerrors.h"
#include "sim.h"

namespace {

using namespace storagetest;

// Runs the wrapper's calls against a simulated flash chip and checks their result codes, their
// console text and the files left behind. A typical test mounts the volume, fills it through
// write(), makes the calls under test and compares wrapperFiles() with an expected map, so a stray
// file fails it as surely as a missing one. Mount state, flash content and console text carry over
// from call to call: a test clears the console before text it compares exactly, and goes through
// powerCycle() before it mounts a second time.
const uint8_t *bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

// The fixture leaves the volume unmounted, so a test can prepare the raw flash first and must
// mount by itself before it uses files.
class FileSystem : public KitBoard {
  protected:
    void SetUp() override {
        KitBoard::SetUp();
        sim_clearDebugOutput();
    }
    // The length comes from the string's size, so content may hold zero bytes; the name is passed
    // as a C string and ends at its first zero byte.
    int write(const std::string &name, const std::string &content) {
        return fileSystem_writeFile(name.c_str(), bytes(content), uint32_t(content.size()));
    }
    // A copy of the flash from 4 MB to the end of the chip. Later flash writes do not change it,
    // so it can serve as the "before" side of a comparison.
    std::vector<uint8_t> region() const {
        return std::vector<uint8_t>(spi.begin() + 0x400000, spi.end());
    }
};

// ---- mounting -------------------------------------------------------------------------------

TEST_F(FileSystem, ABlankRegionIsFormattedOnceThenMountedAsItIs) {
    fileSystem_open();
    std::string first = console();
    EXPECT_NE(
        first.find("Could not initialize file system. Error: 207. Attempting to format. \r\n"),
        std::string::npos)
        << first;
    EXPECT_NE(first.find("Formatted: 0\r\n"), std::string::npos);
    EXPECT_NE(first.find("Mounted: 0\r\n"), std::string::npos);
    ASSERT_TRUE(fileSystem_isMounted());
    ASSERT_EQ(write("a", "kept"), 0);
    powerCycle();
    sim_clearDebugOutput();
    fileSystem_open();
    // The second mount prints "Formatted: 0" too, so that line is no sign of a format. The proof
    // is that the "Attempting to format" text is absent and that file "a" is still there.
    EXPECT_EQ(console(), "Formatted: 0\r\nMounted: 0\r\n");
    EXPECT_EQ(wrapperFiles(), (Files{{"a", "kept"}}));
}

TEST_F(FileSystem, AForeignRegionIsFormatted) {
    // Fills the first 512 KB, eight units of 64 KB, with a repeating byte pattern, so the region
    // is neither erased nor a volume.
    for (size_t i = 0x400000; i < 0x480000; ++i)
        spi[i] = uint8_t(i * 7);
    fileSystem_open();
    EXPECT_NE(console().find("Attempting to format"), std::string::npos);
    EXPECT_TRUE(fileSystem_isMounted());
    EXPECT_TRUE(wrapperFiles().empty());
}

// A volume of ours whose directory cannot be read keeps every byte: it is
// not formatted, it stays unmounted, and says so.
TEST_F(FileSystem, ADamagedVolumeOfOursIsNotFormatted) {
    mountWrapper();
    ASSERT_EQ(write("precious", pattern(3000, 1)), 0);
    // Every unit in use keeps its 32-byte header, the rest is overwritten.
    for (uint32_t u = 0; u < 192; ++u) {
        // Unit u starts at 0x400000 + u * 64 KB: unit 1 at 0x410000, the last one, 191, at
        // 0xFF0000. A unit that is all 0xFF is erased and stays so.
        uint8_t *unit = &spi[0x400000 + u * 0x10000];
        if (std::any_of(unit, unit + 0x10000, [](uint8_t b) { return b != 0xFF; }))
            std::fill(unit + 32, unit + 0x10000, 0x00);
    }
    powerCycle();
    // Taken after the power cycle and before the mount, so anything the mount attempt writes or
    // erases shows up in the comparison below.
    std::vector<uint8_t> before = region();
    sim_clearDebugOutput();
    fileSystem_open();
    EXPECT_FALSE(fileSystem_isMounted());
    // The blank region gave error 207 and was formatted; this one gives 208, which must end the
    // mount without a format.
    EXPECT_NE(console().find("Mounting Failed: 208\r\n"), std::string::npos) << console();
    EXPECT_EQ(console().find("format"), std::string::npos) << console();
    EXPECT_TRUE(region() == before);
    // The erase command's format is the way out.
    EXPECT_EQ(fileSystem_format(), 0);
    // A successful format also mounts the volume; no fileSystem_open() is needed after it.
    EXPECT_TRUE(fileSystem_isMounted());
    EXPECT_TRUE(wrapperFiles().empty());
}

TEST_F(FileSystem, WithoutItsChipTheFileSystemIsNotMountedAndNothingIsFormatted) {
    // With no chip the open stops at its init step, ahead of the mount attempt that could lead to
    // a format.
    boot(simSpiFlashNone);
    EXPECT_NE(spiFlash_open(), 0);
    fileSystem_open();
    EXPECT_FALSE(fileSystem_isMounted());
    EXPECT_NE(console().find("File System Init Failed: 26\r\n"), std::string::npos) << console();
    EXPECT_EQ(console().find("format"), std::string::npos);
}

TEST_F(FileSystem, EveryOperationAnswersNoDeviceWhileNotMounted) {
    uint32_t size = 0;
    uint8_t buf[4];
    uint16_t crc = 0;
    EXPECT_EQ(fileSystem_readFile("a", buf, &size, 0), ERR_NODEV);
    EXPECT_EQ(fileSystem_getFileSize("a", &size), ERR_NODEV);
    EXPECT_EQ(fileSystem_writeFile("a", buf, 1), ERR_NODEV);
    EXPECT_EQ(fileSystem_appendFile("a", buf, 1), ERR_NODEV);
    EXPECT_EQ(fileSystem_updateFile("a", buf, 1, 0), ERR_NODEV);
    EXPECT_EQ(fileSystem_renameFile("a", "b"), ERR_NODEV);
    EXPECT_EQ(fileSystem_splitFile("a", "b", 1), ERR_NODEV);
    EXPECT_EQ(fileSystem_joinFile("a", "b"), ERR_NODEV);
    EXPECT_EQ(fileSystem_eraseFile("a"), ERR_NODEV);
    EXPECT_EQ(fileSystem_eraseAllFiles(), ERR_NODEV);
    EXPECT_EQ(fileSystem_eraseBasename("a", "b"), ERR_NODEV);
    EXPECT_EQ(fileSystem_eraseRules(), ERR_NODEV);
    EXPECT_EQ(fileSystem_eraseParts(), ERR_NODEV);
    EXPECT_EQ(fileSystem_uploadFile("a"), ERR_NODEV);
    // The CRC call answers ERR_NODATA here, as it does for a null or missing name, so its result
    // does not tell a caller that the volume is unmounted.
    EXPECT_EQ(fileSystem_getFileCrc("a", &crc), ERR_NODATA);
    EXPECT_EQ(fileSystem_findFirst(), nullptr);
    EXPECT_EQ(fileSystem_findNext(), nullptr);
    // An empty mounted volume gives 0 as well; fileSystem_isMounted() is what tells the two apart.
    EXPECT_EQ(fileSystem_fullness_percent(), 0);
    EXPECT_FALSE(fileSystem_doesFileExist("a"));
    EXPECT_NE(console().find("fileSystem_findFirst() failed, TrueFFS not mounted!"),
              std::string::npos);
}

// ---- whole files ----------------------------------------------------------------------------

TEST_F(FileSystem, ZeroBytesMakeAnEmptyFileAndAMissingFileTakesNoAppend) {
    mountWrapper();
    // A null data pointer is accepted when the length is 0.
    EXPECT_EQ(fileSystem_writeFile("empty", nullptr, 0), 0);
    EXPECT_TRUE(fileSystem_doesFileExist("empty"));
    EXPECT_EQ(wrapperRead("empty"), "");
    sim_clearDebugOutput();
    // Append does not create a file, whereas fileSystem_updateFile() does.
    EXPECT_EQ(fileSystem_appendFile("missing", bytes("x"), 1), ERR_DEVIO);
    EXPECT_EQ(console(),
              "1 Path: /fs/missing\r\nAppend failed, flOpenFile(), flStatus: 0x00000002\r\n");
    EXPECT_FALSE(fileSystem_doesFileExist("missing"));
    EXPECT_EQ(fileSystem_appendFile("empty", bytes("ab"), 2), 0);
    EXPECT_EQ(wrapperRead("empty"), "ab");
}

TEST_F(FileSystem, ReadingSizesPositionsAndTheEnd) {
    mountWrapper();
    ASSERT_EQ(write("f", "0123456789"), 0);
    uint32_t size = 0;
    // A null buffer asks for the size alone: the file's length comes back in size, whatever
    // capacity was passed.
    EXPECT_EQ(fileSystem_readFile("f", nullptr, &size, 0), 0);
    EXPECT_EQ(size, 10u);
    uint8_t buf[16] = {};
    struct Case {
        uint32_t start, capacity;
        int result;
        uint32_t got;
        const char *text;
    };
    // The size argument carries the buffer's capacity in and the bytes read out. From position 4
    // with room for 3 the read gives "456"; from 9 just one byte is left. Starting at 10, exactly
    // the end, succeeds with 0 bytes, while 11 is ERR_INVAL and sets size to 0. A start of
    // 0x80000000 is ERR_RANGE and leaves size at the 16 passed in.
    const Case cases[] = {
        {0, 16, 0, 10, "0123456789"}, {4, 3, 0, 3, "456"},
        {9, 16, 0, 1, "9"},           {10, 16, 0, 0, ""},
        {11, 16, ERR_INVAL, 0, ""},   {0x80000000u, 16, ERR_RANGE, 16, ""},
    };
    for (const Case &c : cases) {
        size = c.capacity;
        std::fill(buf, buf + sizeof buf, 0);
        EXPECT_EQ(fileSystem_readFile("f", buf, &size, c.start), c.result) << c.start;
        EXPECT_EQ(size, c.got) << c.start;
        if (c.result == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), c.text) << c.start;
        }
    }
    uint32_t s = 0;
    EXPECT_EQ(fileSystem_getFileSize("f", &s), 0);
    EXPECT_EQ(s, 10u);
}

TEST_F(FileSystem, AnUpdatePastTheEndFillsWithZeros) {
    mountWrapper();
    ASSERT_EQ(write("u", "abcd"), 0);
    // The file has 4 bytes and the write starts at 10, so positions 4 to 9 become six zeros and
    // the length grows to 12.
    EXPECT_EQ(fileSystem_updateFile("u", bytes("XY"), 2, 10), 0);
    EXPECT_EQ(wrapperRead("u"), std::string("abcd") + std::string(6, '\0') + "XY");
    // Inside: the bytes beyond the written range stay.
    EXPECT_EQ(fileSystem_updateFile("u", bytes("--"), 2, 1), 0);
    EXPECT_EQ(wrapperRead("u"), std::string("a--d") + std::string(6, '\0') + "XY");
    // A missing file is created.
    EXPECT_EQ(fileSystem_updateFile("new", bytes("z"), 1, 3), 0);
    EXPECT_EQ(wrapperRead("new"), std::string(3, '\0') + "z");
    // The same start that fileSystem_readFile() refuses with ERR_RANGE.
    EXPECT_EQ(fileSystem_updateFile("u", bytes("z"), 1, 0x80000000u), ERR_RANGE);
}

TEST_F(FileSystem, RenameSplitAndJoin) {
    mountWrapper();
    const std::string big = pattern(70001, 9);
    ASSERT_EQ(write("big", big), 0);
    ASSERT_EQ(write("other", "o"), 0);
    EXPECT_EQ(fileSystem_renameFile("big", "other"), ERR_DEVIO); // the name is taken
    EXPECT_EQ(fileSystem_renameFile("nothing", "x"), ERR_DEVIO);
    // The cut at 40001 falls inside a 4096-byte cluster (9 clusters end at 36864, 10 at 40960), so
    // the split cannot just hand over whole clusters. The tail gets the remaining 30000 bytes.
    EXPECT_EQ(fileSystem_splitFile("big", "tail", 40001), 0);
    EXPECT_EQ(wrapperRead("big"), big.substr(0, 40001));
    EXPECT_EQ(wrapperRead("tail"), big.substr(40001));
    EXPECT_EQ(fileSystem_joinFile("big", "tail"), 0);
    EXPECT_EQ(wrapperRead("big"), big);
    EXPECT_FALSE(fileSystem_doesFileExist("tail"));
    // A split of 0 bytes renames.
    EXPECT_EQ(fileSystem_splitFile("other", "renamed", 0), 0);
    EXPECT_EQ(wrapperFiles(), (Files{{"big", big}, {"renamed", "o"}}));
    // Past the end: refused, nothing changes.
    sim_clearDebugOutput();
    // "renamed" holds one byte, so position 2 is past its end.
    EXPECT_EQ(fileSystem_splitFile("renamed", "x", 2), ERR_DEVIO);
    EXPECT_NE(console().find("Split failed, flSeekFile(), flStatus: 0x00000033"), std::string::npos)
        << console();
    EXPECT_EQ(fileSystem_joinFile("renamed", "missing"), ERR_DEVIO);
    EXPECT_EQ(wrapperFiles(), (Files{{"big", big}, {"renamed", "o"}}));
    kitCheck(true);
}

TEST_F(FileSystem, TheCrcIsOfTheFilesBytes) {
    mountWrapper();
    ASSERT_EQ(write("c", "123456789"), 0);
    uint16_t crc = 0;
    EXPECT_EQ(fileSystem_getFileCrc("c", &crc), 0);
    EXPECT_EQ(crc, 0x31C3); // CRC-16/XMODEM's check value
    EXPECT_EQ(fileSystem_getFileCrc(nullptr, &crc), ERR_NODATA);
    EXPECT_EQ(fileSystem_getFileCrc("none", &crc), ERR_NODATA);
}

// A whole-file write that fails keeps what the file held; a new file does
// not come into being.
TEST_F(FileSystem, AFailedWriteLosesNothing) {
    mountWrapper();
    ASSERT_EQ(write("keep", "old content"), 0);
    sim_flashFail(simFlashSpi, 1); // the next program never ends
    sim_clearDebugOutput();
    EXPECT_EQ(write("keep", pattern(9000, 2)), ERR_DEVIO);
    EXPECT_NE(console().find("B Path: /fs/keep\r\nWrite failed, flWriteFile(), flStatus: "),
              std::string::npos)
        << console();
    EXPECT_EQ(write("fresh", pattern(9000, 3)), ERR_DEVIO);
    // The power cycle makes the next mount rely on what is in the flash, not on what the failed
    // writes left in memory.
    powerCycle();
    mountWrapper();
    EXPECT_EQ(wrapperFiles(), (Files{{"keep", "old content"}}));
}

TEST_F(FileSystem, TheVolumeIsFullWhenNothingFits) {
    mountWrapper();
    EXPECT_EQ(fileSystem_fullness_percent(), 0);
    DiskInfo info{};
    IOreq r{};
    r.irData = &info;
    ASSERT_EQ(call(FL_GET_DISK_INFO, r), flOK);
    EXPECT_EQ(info.bytesPerSector * info.sectorsPerCluster, 4096u);
    // With every cluster free the formula further down gives 100 - 100, the 0 percent seen above.
    EXPECT_EQ(info.freeClusters, info.totalClusters);
    // 3 MB of data: the percentage as the disk information gives it.
    const std::string chunk = pattern(1 << 20, 4);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(write("mb" + std::to_string(i), chunk), 0);
    ASSERT_EQ(call(FL_GET_DISK_INFO, r), flOK);
    // The division rounds the free share down, so the used share rounds up: 74.9 percent free
    // counts as 74 and gives 26. Three of the region's 12 MB are 25 percent, and the volume's own
    // needs may add a little.
    uint32_t expect = 100 - info.freeClusters * 100 / info.totalClusters;
    EXPECT_EQ(fileSystem_fullness_percent(), expect);
    EXPECT_GE(expect, 25u);
    EXPECT_LE(expect, 27u);
    // More than the free space: refused at once, nothing written.
    uint32_t ops = sim_flashOps(simFlashSpi);
    // Two clusters more than are free, going by the disk information read after the three files
    // were written.
    std::string tooBig(info.freeClusters * 4096u + 8192u, 'x');
    EXPECT_EQ(write("huge", tooBig), ERR_DEVIO);
    EXPECT_FALSE(fileSystem_doesFileExist("huge"));
    EXPECT_LE(sim_flashOps(simFlashSpi) - ops, 2u); // at most the erase of a unit to start in
    // The refused write must not use up space or leave the volume unable to take a smaller file.
    EXPECT_EQ(write("small", "still fits"), 0);
}

// ---- names ----------------------------------------------------------------------------------

TEST_F(FileSystem, NamesThatAreNoFileNamesAreRefusedAndNothingIsDone) {
    mountWrapper();
    ASSERT_EQ(write("ok", "1"), 0);
    const std::string tooLong(256, 'n');
    const std::string names[] = {"",
                                 tooLong,
                                 "a/b",
                                 "a\\b",
                                 ".",
                                 "..",
                                 "tab\there",
                                 std::string("nl\n"),
                                 std::string("del\x7f")};
    uint32_t size = 0;
    uint8_t buf[2];
    // Calls that take two names get the good name "ok" for the other one, so the refusal can come
    // only from the bad name. Rename is tried with the bad name on either side.
    for (const std::string &n : names) {
        const char *c = n.c_str();
        EXPECT_EQ(write(n, "x"), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_appendFile(c, bytes("x"), 1), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_updateFile(c, bytes("x"), 1, 0), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_readFile(c, buf, &size, 0), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_renameFile("ok", c), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_renameFile(c, "ok2"), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_splitFile("ok", c, 1), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_joinFile("ok", c), ERR_INVAL) << n;
        EXPECT_EQ(fileSystem_eraseFile(c), ERR_INVAL) << n;
        // This call has no error code to give, so a name that is refused elsewhere simply does not
        // exist.
        EXPECT_FALSE(fileSystem_doesFileExist(c)) << n;
    }
    EXPECT_EQ(wrapperFiles(), (Files{{"ok", "1"}}));
    // 255 characters is a name.
    EXPECT_EQ(write(std::string(255, 'm'), "long"), 0);
    EXPECT_EQ(wrapperRead(std::string(255, 'm')), "long");
}

// ---- listing and erasing by pattern ---------------------------------------------------------

TEST_F(FileSystem, AFreshVolumeListsNothing) {
    mountWrapper();
    EXPECT_EQ(fileSystem_findFirst(), nullptr); // "." and ".." only
    EXPECT_EQ(fileSystem_findNext(), nullptr);
    // -1 means that there is no log file.
    EXPECT_EQ(fileSystem_getLastLogFileNumber(), -1);
    EXPECT_EQ(fileSystem_eraseAllFiles(), ERR_NODATA);
}

TEST_F(FileSystem, TheLastLogFileNumber) {
    mountWrapper();
    // Only ".log" followed by digits counts, and the numbers are compared as numbers: 12 beats 3,
    // though as text "12" sorts first. If "a.log99" counted, the answer would be 99.
    for (const char *n : {".log3", ".log12", ".error.log", ".logx", "a.log99"})
        ASSERT_EQ(write(n, "l"), 0);
    EXPECT_EQ(fileSystem_getLastLogFileNumber(), 12);
}

// Every matching file goes, none is skipped or taken twice, the others stay.
TEST_F(FileSystem, ErasingByPatternTakesEveryMatchOnce) {
    mountWrapper();
    Files kept;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.tmp", i);
        ASSERT_EQ(write(name, "t"), 0);
        // Every third round adds a file that must stay, 14 in all, mixed in among the 40 matches.
        // An erase that loses its place in the listing would leave a match behind.
        if (i % 3 == 0) {
            std::snprintf(name, sizeof name, "q%02d.txt", i);
            ASSERT_EQ(write(name, "k"), 0);
            kept[name] = "k";
        }
    }
    // Near misses: the first lacks the full ending, the second does not start with "p", the third
    // goes on after ".tmp". Both ends of the name have to match.
    for (const char *n : {"p.tm", "xp1.tmp", "p1.tmpx"}) {
        ASSERT_EQ(write(n, "k"), 0);
        kept[n] = "k";
    }
    EXPECT_EQ(fileSystem_eraseBasename("p", ".tmp"), 0);
    EXPECT_EQ(wrapperFiles(), kept);
    // With no match left the call reports ERR_NODATA, so success means that at least one file was
    // erased.
    EXPECT_EQ(fileSystem_eraseBasename("p", ".tmp"), ERR_NODATA);
}

TEST_F(FileSystem, RulesAndPartFiles) {
    mountWrapper();
    const char *rules[] = {".norvaneRules1.js", ".norvaneRules.js"};
    // Part numbers may have several digits, and the last part, 12 of 12, counts too.
    const char *parts[] = {"update.kxvfw.part1of3", "a.part12of12"};
    // Each name breaks one rule: text after the ending, no leading dot, part 0, a missing total, a
    // total of 0, or nothing in front of ".part".
    const char *others[] = {
        ".norvaneRules1.jsx", "norvaneRules.js", "x.part0of3", "x.part1of3a", "x.part1",
        "x.part1of0",         "part1of3"};
    for (const char *n : rules)
        ASSERT_EQ(write(n, "r"), 0);
    for (const char *n : parts)
        ASSERT_EQ(write(n, "p"), 0);
    for (const char *n : others)
        ASSERT_EQ(write(n, "o"), 0);
    EXPECT_EQ(fileSystem_eraseRules(), 0);
    EXPECT_EQ(fileSystem_eraseParts(), 0);
    Files left;
    for (const char *n : others)
        left[n] = "o";
    EXPECT_EQ(wrapperFiles(), left);
    EXPECT_EQ(fileSystem_eraseRules(), ERR_NODATA);
    EXPECT_EQ(fileSystem_eraseParts(), ERR_NODATA);
    EXPECT_EQ(fileSystem_eraseAllFiles(), 0);
    EXPECT_TRUE(wrapperFiles().empty());
}

TEST_F(FileSystem, TheDirectoryIsTheRootsLastPart) {
    EXPECT_STREQ(fileSystem_getDirectory(), "/");
    // The wrapper puts this root in front of a file's name, which is why the messages above show
    // "/fs/missing" and "/fs/keep".
    EXPECT_STREQ(rootDir, "/fs/");
}

} // namespace
