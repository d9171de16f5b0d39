// Indications played by the timer-1 interrupt on the simulated board:
// blocking chains and parallel actions, periodic indications that give way,
// names made unique, self-freeing indications, and the busy flag.
#include "reader_fixture.h"

#include "kxerrors.h"

namespace {

using namespace fbtest;
using configtest::run;

class Indicate : public Reader {};

IndicateAction *add(const char *name, OutputIndicator io, uint32_t on, uint32_t off, uint32_t num,
                    bool blocking, uint32_t delay = 0) {
    IndicateAction *a = indicate_attachIndicateAction(name, io);
    EXPECT_NE(a, nullptr);
    a->onTime_ms = on;
    a->offTime_ms = off;
    a->numIndications = num;
    a->blocking = blocking;
    a->delay_ms = delay;
    a->dutyCycle = 100;
    return a;
}

TEST_F(Indicate, ABlockingActionHoldsBackTheNextOthersPlayTogether) {
    struct Case {
        bool blocking;
        int greenFrom; // first millisecond the second action lights
    };
    // The beep (30 on, 10 off, twice) ends after 80 ms; blocking, the green
    // blink starts there, else at once.
    for (Case c : {Case{true, 80}, Case{false, 0}}) {
        boot();
        const char *name = indicate_allocIndication("chain", false);
        ASSERT_NE(name, nullptr);
        add(name, ioBeep, 30, 10, 2, c.blocking);
        add(name, ioLedGreen, 20, 0, 1, false);
        ASSERT_EQ(indicate_indicate(name, false), 0);
        runMs(200);
        EXPECT_EQ(firstOn(beep), 0) << c.blocking;
        EXPECT_EQ(countOn(beep), 60) << c.blocking;
        EXPECT_EQ(firstOn(green), c.greenFrom) << c.blocking;
        EXPECT_EQ(countOn(green), 20) << c.blocking;
        EXPECT_FALSE(indicate_isBusy());
    }
}

TEST_F(Indicate, AChainOfBlockingActionsPlaysInOrderAndPlaysAgainAlike) {
    const char *name = indicate_allocIndication("three", false);
    add(name, ioLedRed, 10, 5, 1, true);
    add(name, ioLedGreen, 10, 5, 1, true);
    add(name, ioBeep, 10, 5, 1, true);
    for (int round = 0; round < 2; ++round) {
        clear();
        ASSERT_EQ(indicate_indicate(name, false), 0);
        runMs(100);
        EXPECT_EQ(firstOn(red), 0) << round;
        EXPECT_EQ(firstOn(green), 15) << round;
        EXPECT_EQ(firstOn(beep), 30) << round;
        EXPECT_EQ(countOn(beep), 10) << round;
    }
}

TEST_F(Indicate, APeriodicIndicationGivesWayAndStartsAgainFromItsBeginning) {
    const char *status = indicate_allocIndication("status", false);
    add(status, ioLedRed, 50, 50, 1, false);
    const char *note = indicate_allocIndication("note", false);
    add(note, ioBeep, 30, 0, 1, false);
    ASSERT_EQ(indicate_indicate(status, true), 0);
    runMs(20);
    EXPECT_EQ(countOn(red), 20);
    EXPECT_FALSE(indicate_isBusy()); // only a periodic one plays
    clear();
    ASSERT_EQ(indicate_indicate(note, false), 0);
    EXPECT_TRUE(indicate_isBusy());
    runMs(100);
    // The red LED goes off at the next tick. The status, first in the
    // queue, is taken once more and gives way at once; then the beep plays
    // its 30 ms, and the status starts again with its 50 ms of red.
    EXPECT_FALSE(samples[0].red);
    EXPECT_EQ(firstOn(beep), 2);
    EXPECT_EQ(countOn(beep), 30);
    int back = firstOn(red);
    EXPECT_EQ(back, 33);
    for (int i = back; i < back + 50 && i < 100; ++i)
        EXPECT_TRUE(samples[size_t(i)].red) << i;
    EXPECT_FALSE(indicate_isBusy());
    EXPECT_TRUE(indicate_isInQueue(status));
    ASSERT_EQ(indicate_haltIndication(status), 0);
    EXPECT_FALSE(indicate_isInQueue(status));
}

TEST_F(Indicate, NoRepetitionNeverLightsAndQueueingAgainMovesToTheEnd) {
    const char *none = indicate_allocIndication("none", false);
    add(none, ioLedRed, 50, 0, 0, false);
    const char *first = indicate_allocIndication("first", false);
    add(first, ioBeep, 10, 0, 1, false);
    const char *second = indicate_allocIndication("second", false);
    add(second, ioLedGreen, 10, 0, 1, false);
    ASSERT_EQ(indicate_indicate(none, false), 0);
    ASSERT_EQ(indicate_indicate(first, false), 0);
    ASSERT_EQ(indicate_indicate(second, false), 0);
    ASSERT_EQ(indicate_indicate(first, false), 0); // to the end again
    runMs(40);
    EXPECT_EQ(countOn(red), 0);
    int g = firstOn(green), b = firstOn(beep);
    ASSERT_GE(g, 0);
    EXPECT_GT(b, g);
    EXPECT_EQ(countOn(beep), 10);
    EXPECT_EQ(indicate_indicate("unknown", false), ERR_NODATA);
    EXPECT_EQ(indicate_haltIndication("unknown"), ERR_NODATA);
    EXPECT_EQ(traceCount("indicate first"), 2u);
}

TEST_F(Indicate, NamesAreUniqueAndLongNamesRefused) {
    EXPECT_STREQ(indicate_allocIndication("x", false), "x");
    EXPECT_STREQ(indicate_allocIndication("x", false), "_1_x");
    EXPECT_STREQ(indicate_allocIndication("x", false), "_2_x");
    const std::string name31(31, 'n'), name32(32, 'n');
    EXPECT_STREQ(indicate_allocIndication(name31.c_str(), false), name31.c_str());
    // A generated name is cut to 31 characters.
    const char *again = indicate_allocIndication(name31.c_str(), false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again), ("_3_" + name31).substr(0, 31));
    EXPECT_EQ(indicate_allocIndication(name32.c_str(), false), nullptr);
    EXPECT_NE(console().find("Gave too long a name to alloc indication: " + name32),
              std::string::npos);
    EXPECT_EQ(indicate_attachIndicateAction("missing", ioBeep), nullptr);
    EXPECT_NE(console().find("Could not find missing! indicate_attachIndicateAction"),
              std::string::npos);
}

// The counter of generated names has 32 values: it wrapped onto names
// still in use, and the clean-up, freeing by name, then freed the wrong
// item. A name in use is skipped; with every one taken nothing is made.
TEST_F(Indicate, AGeneratedNameNeverRepeatsOneInUse) {
    std::vector<std::string> names;
    for (int i = 0; i < 33; ++i) {
        const char *n = indicate_allocIndication("wrap", true);
        ASSERT_NE(n, nullptr) << i;
        names.emplace_back(n);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(indicate_allocIndication("wrap", true), nullptr);
    EXPECT_NE(console().find("Failed to allocate indication item! wrap"), std::string::npos);
    // One freed: its name is the one handed out next.
    ASSERT_EQ(indicate_freeIndication(names[5].c_str()), 0);
    EXPECT_EQ(std::string(indicate_allocIndication("wrap", true)), names[5]);
}

TEST_F(Indicate, FortyGenericBeepsAtOnceEveryNamePlaysOnceAndAllAreFreed) {
    uint32_t before = indicate_testRegisteredCount();
    for (int i = 0; i < 40; ++i)
        feedback_beep(-1, -1, -1, -1, -1, -1);
    // "genericBeep" and its 32 generated names: the seven beyond are refused.
    EXPECT_EQ(indicate_testRegisteredCount(), before + 33);
    runMs(33 * 121 + 100);
    EXPECT_EQ(tones.size(), 33u);
    for (const SimTone &t : tones) {
        EXPECT_EQ(t.freqHz, 2730u);
        EXPECT_EQ((t.end - t.start + SIM_CYCLES_PER_MS / 2) / SIM_CYCLES_PER_MS, 100u);
    }
    EXPECT_EQ(indicate_testRegisteredCount(), before);
    EXPECT_FALSE(indicate_isBusy());
    // The names are free again.
    clear();
    feedback_beep(-1, -1, 30, -1, -1, -1);
    runMs(100);
    EXPECT_EQ(tones.size(), 1u);
    EXPECT_EQ(indicate_testRegisteredCount(), before);
}

// Freeing an indication twice while it plays was answered 22 (success).
TEST_F(Indicate, FreeingWhilePlayingWaitsForTheEndAndASecondFreeIsBusy) {
    const char *name = indicate_allocIndication("once", false);
    add(name, ioBeep, 20, 0, 1, false);
    uint32_t before = indicate_testRegisteredCount();
    ASSERT_EQ(indicate_indicate(name, false), 0);
    runMs(5);
    EXPECT_EQ(indicate_freeIndication(name), 0);
    EXPECT_EQ(indicate_freeIndication(name), ERR_BUSY);
    EXPECT_NE(console().find("Detected indication free infinite loop!"), std::string::npos);
    runMs(40);
    // It played to its end (the console message took some of the time the
    // samples are taken on: the tone itself is measured).
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ((tones[0].end - tones[0].start + SIM_CYCLES_PER_MS / 2) / SIM_CYCLES_PER_MS, 20u);
    EXPECT_EQ(indicate_testRegisteredCount(), before - 1);
    EXPECT_EQ(indicate_freeIndication("once"), ERR_INVAL); // its stored name went with it
}

TEST_F(Indicate, AttachmentsChangeOnlyOnce) {
    const char *name = indicate_allocIndication("att", false);
    IndicateAction *a = add(name, ioLedGreen, 10, 0, 1, false);
    EXPECT_TRUE(indicate_isAttached(name, a));
    EXPECT_EQ(indicate_modifyAttachment(name, a, true), ERR_ABORT);
    EXPECT_EQ(indicate_modifyAttachment(name, a, false), 0);
    EXPECT_FALSE(indicate_isAttached(name, a));
    EXPECT_EQ(indicate_modifyAttachment(name, a, false), ERR_ABORT);
    EXPECT_EQ(indicate_modifyAttachment("nobody", a, true), ERR_NODATA);
    EXPECT_EQ(indicate_modifyAttachment(name, nullptr, true), ERR_INVAL);
    ASSERT_EQ(indicate_indicate(name, false), 0);
    runMs(20);
    EXPECT_EQ(countOn(green), 0);
    EXPECT_EQ(indicate_modifyAttachment(name, a, true), 0);
    ASSERT_EQ(indicate_indicate(name, false), 0);
    runMs(20);
    EXPECT_EQ(countOn(green), 10);
}

} // namespace
