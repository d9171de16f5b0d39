// The kit's volume: what fits, how erases spread, directories and open
// files, and a second task that comes in while a call runs.
#include "storage_support.h"

#include "kxerrors.h"
#include "sim.h"
#include "support/flash_volume.h"

namespace {

using namespace storagetest;

const uint8_t *bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

class Volume : public KitBoard {};

TEST_F(Volume, FiveHundredFilesOf256BytesFit) {
    mountWrapper();
    for (int i = 0; i < 500; ++i) {
        std::string name = "file" + std::to_string(i) + ".dat";
        ASSERT_EQ(fileSystem_writeFile(name.c_str(), bytes(pattern(256, uint32_t(i))), 256), 0)
            << name;
    }
    powerCycle();
    mountWrapper();
    Files files = wrapperFiles();
    ASSERT_EQ(files.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(files["file" + std::to_string(i) + ".dat"], pattern(256, uint32_t(i))) << i;
    FLCheckReport r = kitCheck(true);
    EXPECT_EQ(r.files, 500u);
    EXPECT_EQ(r.fileBytes, 500u * 256u);
    FLMemoryUse m = flMemoryUse();
    EXPECT_LE(m.fixedBytes + m.heapPeakBytes, 96u * 1024u);
}

TEST_F(Volume, OneFileOfTenMegabytesFitsAnEmptyVolume) {
    mountWrapper();
    const std::string big = pattern(10 * 1024 * 1024, 10);
    ASSERT_EQ(fileSystem_writeFile("ten", bytes(big), uint32_t(big.size())), 0);
    powerCycle();
    mountWrapper();
    EXPECT_EQ(wrapperRead("ten"), big);
    kitCheck();
    // Room for more, but not for the same again.
    EXPECT_EQ(fileSystem_writeFile("ten2", bytes(big), uint32_t(big.size())), ERR_DEVIO);
    EXPECT_EQ(fileSystem_writeFile("small", bytes("s"), 1), 0);
}

// A small region (eight units): files rewritten again and again beside a
// file that never changes. The erases spread: no unit is far more worn
// than another.
TEST_F(Volume, ErasesSpreadOverEveryUnit) {
    ASSERT_EQ(kitInit(0xF80000, 0x80000), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    const std::string cold = pattern(40000, 1);
    ASSERT_EQ(kitWrite("/cold", cold), flOK);
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(kitWrite("/hot" + std::to_string(i % 3), pattern(30000, i)), flOK) << i;
    FLCheckReport r = kitCheck(true);
    EXPECT_EQ(r.units, 8u);
    EXPECT_GE(r.eraseCountMax, 10u);
    EXPECT_LE(r.eraseCountMax - r.eraseCountMin, 64u + 8u);
    std::string back;
    ASSERT_EQ(kitRead("/cold", &back), flOK);
    EXPECT_EQ(back, cold);
    powerCycle();
    ASSERT_EQ(kitInit(0xF80000, 0x80000), flOK);
    ASSERT_EQ(kitMount(), flOK);
    ASSERT_EQ(kitRead("/cold", &back), flOK);
    EXPECT_EQ(back, cold);
    ASSERT_EQ(kitRead("/hot2", &back), flOK);
    EXPECT_EQ(back, pattern(30000, 299));
}

// Cold data on a unit far less worn than the others moves, so that the
// unit takes erases too.
TEST_F(Volume, ColdDataMovesOffALittleWornUnit) {
    ASSERT_EQ(kitInit(0xF80000, 0x80000), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    ASSERT_EQ(kitWrite("/cold", pattern(60000, 1)), flOK);
    ASSERT_EQ(kitWrite("/hot", pattern(100, 2)), flOK);
    // Every other unit counted as worn by 200 erases.
    for (uint32_t u = 0; u < 8; ++u)
        flKitTestSetEraseCount(u, 200);
    flKitTestSetEraseCount(flKitTestUnitOf("/cold"), 1);
    uint32_t coldUnit = flKitTestUnitOf("/cold");
    // Once the cold unit is no longer the one being filled, the next file
    // needing a fresh unit moves the cold data first (units are free
    // enough: nothing else would move it).
    for (uint32_t i = 0; i < 6; ++i)
        ASSERT_EQ(kitWrite("/hot", pattern(20000, i)), flOK);
    EXPECT_NE(flKitTestUnitOf("/cold"), coldUnit);
    std::string back;
    ASSERT_EQ(kitRead("/cold", &back), flOK);
    EXPECT_EQ(back, pattern(60000, 1));
    kitCheck(true);
}

TEST_F(Volume, DirectoriesAndTheirListing) {
    ASSERT_EQ(kitInit(), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    std::vector<FLWchar> d = wide("/d/"), e = wide("/d/e"), missing = wide("/nope/x");
    IOreq r{};
    r.irPath = d.data();
    ASSERT_EQ(call(FL_MAKE_DIR, r), flOK);
    EXPECT_EQ(call(FL_MAKE_DIR, r), flFileAlreadyExists);
    r.irPath = e.data();
    ASSERT_EQ(call(FL_MAKE_DIR, r), flOK);
    ASSERT_EQ(kitWrite("/d/one", "1"), flOK);
    ASSERT_EQ(kitWrite("/d/e/two", "22"), flOK);
    EXPECT_EQ(kitWrite("/nope/x", "x"), flPathNotFound);
    EXPECT_EQ(kitList("/"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(kitList("/d"), (std::vector<std::string>{".", "..", "e", "one"}));
    EXPECT_EQ(kitList("/d/e/"), (std::vector<std::string>{".", "..", "two"}));
    EXPECT_TRUE(kitList("/nope").empty());
    // A directory with entries stays; an empty one goes.
    r.irPath = d.data();
    EXPECT_EQ(call(FL_REMOVE_DIR, r), flDirectoryNotEmpty);
    EXPECT_EQ(call(FL_DELETE_FILE, r), flIsDirectory);
    std::vector<FLWchar> two = wide("/d/e/two");
    r.irPath = two.data();
    ASSERT_EQ(call(FL_DELETE_FILE, r), flOK);
    EXPECT_EQ(call(FL_DELETE_FILE, r), flFileNotFound);
    r.irPath = e.data();
    EXPECT_EQ(call(FL_REMOVE_DIR, r), flOK);
    // Not into itself.
    std::vector<FLWchar> into = wide("/d/d2");
    r.irPath = d.data();
    r.irData = into.data();
    EXPECT_EQ(call(FL_RENAME_FILE, r), flBadParameter);
    r.irPath = missing.data();
    EXPECT_EQ(call(FL_DELETE_FILE, r), flPathNotFound);
    // Names the kit does not take.
    for (const char *bad : {"/d/.", "/d/..", "/d/a\tb"}) {
        EXPECT_EQ(kitWrite(bad, "x"), flBadName) << bad;
    }
    powerCycle();
    ASSERT_EQ(kitInit(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    EXPECT_EQ(kitList("/d"), (std::vector<std::string>{".", "..", "one"}));
    kitCheck(true);
}

TEST_F(Volume, OpenFilesAndTheirHandles) {
    ASSERT_EQ(kitInit(), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    ASSERT_EQ(kitWrite("/f", "0123456789"), flOK);
    std::vector<FLWchar> f = wide("/f");
    IOreq r{};
    r.irPath = f.data();
    r.irFlags = ACCESS_READ_WRITE;
    ASSERT_EQ(call(FL_OPEN_FILE, r), flOK);
    FLHandle writer = r.irHandle;
    // A second writer is refused; a reader sees the committed content
    // while the writer's changes wait for its close.
    EXPECT_EQ(call(FL_OPEN_FILE, r), flFileIsBusy);
    r = IOreq{};
    r.irHandle = writer;
    r.irFlags = FL_SEEK_START;
    r.irLength = 3;
    ASSERT_EQ(call(FL_SEEK_FILE, r), flOK);
    r = IOreq{};
    r.irHandle = writer;
    r.irData = const_cast<char *>("xyz");
    r.irLength = 3;
    ASSERT_EQ(call(FL_WRITE_FILE, r), flOK);
    std::string seenMeanwhile;
    ASSERT_EQ(kitRead("/f", &seenMeanwhile), flOK);
    EXPECT_EQ(seenMeanwhile, "0123456789");
    // Not deleted while open.
    r = IOreq{};
    r.irPath = f.data();
    EXPECT_EQ(call(FL_DELETE_FILE, r), flFileIsBusy);
    // Seeks outside the file are refused.
    r = IOreq{};
    r.irHandle = writer;
    r.irFlags = FL_SEEK_END;
    r.irLength = 1;
    EXPECT_EQ(call(FL_SEEK_FILE, r), flBadParameter);
    r.irFlags = 7;
    r.irLength = 0;
    EXPECT_EQ(call(FL_SEEK_FILE, r), flBadParameter);
    r = IOreq{};
    r.irHandle = writer;
    ASSERT_EQ(call(FL_CLOSE_FILE, r), flOK);
    EXPECT_EQ(call(FL_CLOSE_FILE, r), flBadFileHandle);
    std::string after;
    ASSERT_EQ(kitRead("/f", &after), flOK);
    EXPECT_EQ(after, "012xyz6789");
    // A reader cannot write.
    r = IOreq{};
    r.irPath = f.data();
    ASSERT_EQ(call(FL_OPEN_FILE, r), flOK);
    FLHandle reader = r.irHandle;
    r = IOreq{};
    r.irHandle = reader;
    r.irData = const_cast<char *>("q");
    r.irLength = 1;
    EXPECT_EQ(call(FL_WRITE_FILE, r), flNoWriteAccess);
    // The handles run out.
    std::vector<FLHandle> more;
    for (;;) {
        r = IOreq{};
        r.irPath = f.data();
        FLStatus s = call(FL_OPEN_FILE, r);
        if (s != flOK) {
            EXPECT_EQ(s, flTooManyOpenFiles);
            break;
        }
        more.push_back(r.irHandle);
    }
    EXPECT_EQ(more.size(), 5u);
    r = IOreq{};
    EXPECT_EQ(call(FLFunctionNo(99), r), flBadFunction);
    IOreq none{};
    none.irHandle = 0;
    EXPECT_EQ(bdCall(FL_DISMOUNT_VOLUME, &none), flOK);
    EXPECT_EQ(call(FL_OPEN_FILE, r), flNotMounted);
}

// Many small appends keep a file to few extents, and it reads back whole.
TEST_F(Volume, SmallAppendsMakeOneFile) {
    ASSERT_EQ(kitInit(), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    ASSERT_EQ(kitWrite("/log", ""), flOK);
    ASSERT_EQ(kitWrite("/other", ""), flOK);
    std::string expect;
    for (int i = 0; i < 300; ++i) {
        std::string line = "line " + std::to_string(i) + (i % 2 ? " odd\n" : "\n");
        ASSERT_EQ(kitAppend("/log", line), flOK);
        ASSERT_EQ(kitAppend("/other", "x"), flOK); // interleaved
        expect += line;
    }
    powerCycle();
    ASSERT_EQ(kitInit(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    std::string back;
    ASSERT_EQ(kitRead("/log", &back), flOK);
    EXPECT_EQ(back, expect);
    EXPECT_LE(flKitTestExtentsOf("/log"), expect.size() / 2048 + 2);
    kitCheck(true);
}

// ---- a second task -------------------------------------------------------------------------

int firstResult = 1, secondResult = 1;
bool secondDone = false;

void sleepInsideTheKit() {
    static bool once = false;
    if (!once) {
        once = true;
        rtSleep_(5); // the task below runs meanwhile
    }
}

void *firstTask(void *) {
    std::string data = pattern(5000, 7);
    firstResult = fileSystem_writeFile("a", bytes(data), 5000);
    while (!secondDone)
        rtSleep_(1);
    rtTest_stop();
    return nullptr;
}

void *secondTask(void *) {
    uint32_t size = 0;
    secondResult = fileSystem_readFile("other", nullptr, &size, 0);
    secondDone = true;
    for (;;)
        rtSleep_(1000);
    return nullptr;
}

TEST(KitBusy, ASecondTaskEnteringTheKitDuringACallGetsDevio) {
    simtest::bootWithOsTick(10000);
    uart_init(1);
    flashvolume::mountFresh();
    flashvolume::write("other", "o");
    flashvolume::onWrite(sleepInsideTheKit);
    rtTaskCreate(taskFunc_os, os_osTaskPriority, 4096, nullptr, "os");
    rtTaskCreate(firstTask, 2, 16384, nullptr, "first");
    rtTaskCreate(secondTask, 3, 16384, nullptr, "second");
    simtest::run();
    EXPECT_EQ(secondResult, ERR_DEVIO);
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(flashvolume::read("a"), pattern(5000, 7));
    uint32_t size = 0;
    EXPECT_EQ(fileSystem_readFile("other", nullptr, &size, 0), 0);
    EXPECT_EQ(size, 1u);
}

} // namespace
