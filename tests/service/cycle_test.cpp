// The cycle test on the flash file system: records of presses, decodes and
// sends, written by the main task (a press in the input's interrupt only
// posts its record), the roll into part files, the part limit, a restart
// that resumes the test, and the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Decoder/decoder.h"
#include "Norvane/cycle/cycle.h"
#include "Norvane/focus/focus.h"
#include "Norvane/storage/fileSystem.h"
#include "capture_support.h"
#include "common/os/osCommon.h"
#include "service_support.h"
#include "support/flash_volume.h"
#include "utils/mallocWrap.h"

namespace {

using servicetest::command;

const char logName[] = ".cycleTest.log";
const char rebootName[] = ".cycleTestReboots.csv";

// A record as the log holds it.
std::string record(uint32_t stamp, bool decoded, bool sent) {
    const char bytes[6] = {char(stamp >> 24), char(stamp >> 16),     char(stamp >> 8),
                           char(stamp),       char(decoded ? 1 : 0), char(sent ? 1 : 0)};
    return std::string(bytes, 6);
}

std::string file(const char *name) {
    return flashvolume::exists(name) ? flashvolume::read(name) : std::string("(none)");
}

class Cycle : public ::testing::Test {
  protected:
    uint32_t started = 0;

    void SetUp() override {
        servicetest::boot();
        flashvolume::mountFresh();
        ASSERT_EQ(command("FCTSPCI1"), 0); // the trigger
    }
    void TearDown() override { fileSystem_testReset(); }

    // The test's clock starts when the main task takes the command, before
    // it writes the empty log (which takes the flash its time).
    void start() {
        started = rtc_now_ms();
        ASSERT_EQ(command("FCTSXTMCT"), 0);
        servicetest::runMain();
        ASSERT_TRUE(cycle_testStarted());
    }
    // Virtual time runs to `ms` after the start; then the input's press.
    void pressAt(uint32_t ms, InputID input = inputTrigger) {
        uint32_t now = rtc_now_ms() - started;
        if (ms > now)
            captest::run(ms - now);
        cycle_inputPressed(input);
    }
    static void decoded() {
        auto *results = static_cast<Decoder_Decodes *>(mallocWrap(sizeof(Decoder_Decodes)));
        *results = Decoder_Decodes{};
        results->isMalloced = true;
        results->count = 1;
        event_post(event_decodeResults, reinterpret_cast<uintptr_t>(results), 0);
        servicetest::runMain();
    }
};

TEST_F(Cycle, TheFirstPressWritesNothingTheSecondTheFirstRecord) {
    start();
    EXPECT_EQ(file(logName), "");
    pressAt(100);
    servicetest::runMain();
    EXPECT_EQ(file(logName), "");
    pressAt(250);
    // The press (an interrupt on the reader) only posts the record: the
    // main task writes it.
    EXPECT_EQ(file(logName), "");
    servicetest::runMain();
    EXPECT_EQ(file(logName), record(100, false, false));
    pressAt(400);
    servicetest::runMain();
    EXPECT_EQ(file(logName), record(100, false, false) + record(250, false, false));
    // Another input does not make a cycle.
    pressAt(450, inputStand);
    pressAt(500);
    servicetest::runMain();
    EXPECT_EQ(file(logName).size(), 18u);
    EXPECT_EQ(file(logName).substr(12), record(400, false, false));
}

TEST_F(Cycle, ARecordIsWrittenAsSoonAsItsCycleIsComplete) {
    start();
    pressAt(100);
    decoded();
    EXPECT_EQ(file(logName), "");
    cycle_resultsSent();
    servicetest::runMain();
    EXPECT_EQ(file(logName), record(100, true, true));
    // The next press has nothing more to write for that cycle.
    pressAt(200);
    servicetest::runMain();
    EXPECT_EQ(file(logName), record(100, true, true));
    // A send without a decode leaves a trigger's cycle open.
    cycle_resultsSent();
    servicetest::runMain();
    EXPECT_EQ(file(logName), record(100, true, true));
}

TEST_F(Cycle, AnInputThatIsNoTriggerExpectsNoDecode) {
    ASSERT_EQ(command("FCTSPCI4"), 0); // the stand
    start();
    pressAt(100, inputStand);
    cycle_resultsSent();
    servicetest::runMain();
    EXPECT_EQ(file(logName), record(100, false, true));
}

TEST_F(Cycle, ALimitOfSixtyBytesRollsAPartEveryTenRecords) {
    ASSERT_EQ(command("FCTSPCM60"), 0);
    start();
    for (uint32_t i = 0; i <= 21; ++i)
        pressAt(10 + 10 * i);
    servicetest::runMain();
    std::string part0 = file(".cycleTest.log.part0"), part1 = file(".cycleTest.log.part1");
    ASSERT_EQ(part0.size(), 60u);
    ASSERT_EQ(part1.size(), 60u);
    EXPECT_EQ(part0.substr(0, 6), record(10, false, false));
    EXPECT_EQ(part1.substr(0, 6), record(110, false, false));
    EXPECT_EQ(file(logName), record(210, false, false));
    // Ending the test gives the log the next part's name.
    ASSERT_EQ(command("FCTSXEN0"), 0);
    servicetest::runMain();
    EXPECT_FALSE(cycle_testStarted());
    EXPECT_EQ(file(".cycleTest.log.part2"), record(210, false, false));
    EXPECT_EQ(file(logName), "(none)");
}

TEST_F(Cycle, AtThePartLimitRecordsAreDroppedAndNoTestStarts) {
    // 6 MiB a part: one part holds every record (the part limit is 1).
    ASSERT_EQ(command("FCTSPCM6291456"), 0);
    start();
    const std::string full(6291456, '\0');
    flashvolume::write(logName, full);
    // Writing 6 MiB takes the flash seconds: the presses come after it.
    const uint32_t t = rtc_now_ms() - started;
    pressAt(t + 100);
    pressAt(t + 200);
    servicetest::runMain();
    EXPECT_EQ(file(".cycleTest.log.part0").size(), full.size());
    EXPECT_EQ(file(logName), record(t + 100, false, false));
    // The volume holds no two logs of 6 MiB: the first part only has to
    // be there.
    flashvolume::write(".cycleTest.log.part0", "x");
    flashvolume::write(logName, full);
    pressAt(rtc_now_ms() - started + 100);
    servicetest::runMain();
    EXPECT_EQ(file(logName).size(), full.size()); // dropped
    EXPECT_EQ(file(".cycleTest.log.part1"), "(none)");
    // Ended, the test cannot start again: its one part is used.
    ASSERT_EQ(command("FCTSXEN0"), 0);
    servicetest::runMain();
    ASSERT_EQ(command("FCTSXTMCT"), 0);
    servicetest::runMain();
    EXPECT_FALSE(cycle_testStarted());
}

TEST_F(Cycle, ARestartIsRecordedAndTheTestGoesOnFromItsLastTimeStamp) {
    start();
    pressAt(100);
    pressAt(300);
    pressAt(700);
    servicetest::runMain();
    ASSERT_EQ(file(logName), record(100, false, false) + record(300, false, false));
    // The reader restarts: the module starts from scratch, the files stay.
    cycle_testReset();
    ASSERT_EQ(command("FCTSPCI1"), 0);
    cycle_open();
    // The test resumes from here (the open's note of the restart took the
    // flash its time).
    uint32_t boot = rtc_now_ms();
    servicetest::runMain(); // event_changeMode 5: the test resumes
    ASSERT_TRUE(cycle_testStarted());
    EXPECT_EQ(file(rebootName), "Time (ms)\n300\n");
    started = boot;
    // The cycle open at the restart counts from the last time stamp and
    // the clock; the presses after it from the time since the restart.
    pressAt(50);
    servicetest::runMain();
    EXPECT_EQ(file(logName).substr(12), record(300 + boot, false, false));
    pressAt(80);
    servicetest::runMain();
    EXPECT_EQ(file(logName).substr(18), record(300 + 50, false, false));
    // A second restart: one more line under the one header.
    cycle_testReset();
    cycle_open();
    EXPECT_EQ(file(rebootName), "Time (ms)\n300\n350\n");
}

TEST_F(Cycle, WithoutALogTheStartUpChangesNothing) {
    cycle_open();
    EXPECT_TRUE(servicetest::mainEvents().empty());
    EXPECT_EQ(file(rebootName), "(none)");
}

TEST_F(Cycle, Settings) {
    struct Case {
        const char *command;
        int result;
    };
    const Case cases[] = {
        {"FCTSPCI13", -6}, {"FCTSPCI12", 0}, {"FCTSPCI0", 0},  {"FCTSPCM5", -6},
        {"FCTSPCM-1", -6}, {"FCTSPCM6", 0},  {"FCTSGCD", -19},
    };
    for (const Case &c : cases)
        EXPECT_EQ(command(c.command), c.result) << c.command;
    ASSERT_EQ(command("FCTSGCI"), 0);
    EXPECT_EQ(servicetest::answer, "<FC><TS CI=\"0\" /></FC>");
    ASSERT_EQ(command("FCTSGCM"), 0);
    EXPECT_EQ(servicetest::answer, "<FC><TS CM=\"6\" /></FC>");
}

TEST_F(Cycle, DeletingTheFilesEndsTheTest) {
    start();
    pressAt(100);
    pressAt(200);
    servicetest::runMain();
    flashvolume::write(".cycleTest.log.part0", "x");
    flashvolume::write(rebootName, "Time (ms)\n1\n");
    flashvolume::write("other.txt", "kept");
    EXPECT_EQ(command("FCTSXCD-1"), 0);
    EXPECT_TRUE(cycle_testStarted());
    EXPECT_EQ(command("FCTSXCD0"), 0);
    EXPECT_FALSE(cycle_testStarted());
    EXPECT_EQ(flashvolume::names().size(), 1u);
    EXPECT_EQ(file("other.txt"), "kept");
}

} // namespace
