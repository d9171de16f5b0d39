// The interactive collector ("UI" pieces up to UICND or UICNX), legacy
// commands answered without XML, FW IS, and exit-log mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Norvane/configMgr/configUi.h"
#include "Norvane/configMgr/lock.h"
#include "Norvane/event/event.h"
#include "config_support.h"
#include "kxerrors.h"

using namespace configtest;

namespace {

// Gives a test a fresh database plus an event ring registered under group 1, so that events posted
// by a command can be read back and counted. The ring and its storage are members, so they outlive
// the test body that uses them.
class ConfigUi : public ::testing::Test {
  protected:
    RTCircBuf mainRing{};
    Event mainStorage[maxQueuedEvents]{};
    void SetUp() override {
        freshDatabase();
        rtCircBufInit(&mainRing, mainStorage, sizeof mainStorage);
        event_addQueue(1, &mainRing);
    }
    void TearDown() override { configMgr_testReset(); }
    // Reads group 1 until event_none comes back, so it empties the queue as it counts: events of
    // other types are dropped too, and a second call sees just what was posted in between.
    static size_t eventsOf(uint32_t type) {
        size_t n = 0;
        for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
            n += e.type == type;
        return n;
    }
};

TEST_F(ConfigUi, ACollectionTakesOnlyPiecesUntilItIsClosed) {
    EXPECT_EQ(run("RDTCSMDUI", 0), 0);
    EXPECT_TRUE(configUi_collecting());
    struct Case {
        const char *command;
        int result;
    };
    // A piece needs a known tag and something after it: UIVA and UICH are bare, UIZZ12 has an
    // unknown tag and UICNQ is neither ending. An ordinary command such as RDFWGMJ is refused too.
    // None of these failures closes the collection.
    const Case pieces[] = {
        {"RDFWGMJ", ERR_INVAL}, {"UIVA", ERR_INVAL},   {"UIVA1", 0},         {"UIDN23", 0},
        {"UICH", ERR_INVAL},    {"UIZZ12", ERR_INVAL}, {"UICNQ", ERR_INVAL},
    };
    for (const Case &c : pieces)
        EXPECT_EQ(run(c.command, 0), c.result) << c.command;
    EXPECT_TRUE(configUi_collecting());
    EXPECT_EQ(run("UICNX", 0), 0);
    EXPECT_FALSE(configUi_collecting());
    EXPECT_EQ(run("RDFWGMJ", 0), 0);
    EXPECT_EQ(answer, "<RD><FW MJ=\"1\" /></RD>");
    // UICND hands the collected text to the sub-category's handler with the
    // root, which has no parameters: -6, and the collection is closed.
    EXPECT_EQ(run("RDTCSMDUI", 0), 0);
    EXPECT_EQ(run("UIVA5", 0), 0);
    EXPECT_EQ(run("UICND", 0), ERR_INVAL);
    EXPECT_FALSE(configUi_collecting());
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"1\" /></RD>");
}

TEST_F(ConfigUi, TheCollectionIsBoundedInSizeAndTime) {
    EXPECT_EQ(run("RDTCSMDUI", 0), 0);
    // The leading UI is not collected, so this 102-character command adds 100: VA and 98 digits.
    const std::string piece = "UIVA" + std::string(98, '7'); // 100 characters collected
    int accepted = 0;
    while (run(piece, 0) == 0)
        ++accepted;
    // The loop has already ended on one refusal. Sending the piece again shows the reason, and
    // that a full collection stays open.
    EXPECT_EQ(run(piece, 0), ERR_SIZE);
    // Integer division: 2044 / 100 gives 20 accepted pieces.
    EXPECT_EQ(accepted, (2048 - 4) / 100);
    EXPECT_TRUE(configUi_collecting());
    // After 30 s a command is an ordinary one again.
    sim_advanceTo(sim_now() + uint64_t(29999) * SIM_CYCLES_PER_MS);
    // Refused at 29999 ms. The refusal does not restart the wait, since one more millisecond is
    // enough below.
    EXPECT_EQ(run("RDFWGMJ", 0), ERR_INVAL);
    sim_advanceTo(sim_now() + uint64_t(1) * SIM_CYCLES_PER_MS);
    EXPECT_EQ(run("RDFWGMJ", 0), 0);
    EXPECT_FALSE(configUi_collecting());
}

TEST_F(ConfigUi, TheCommandAClosingPieceEndsIsCheckedAgainstTheLock) {
    EXPECT_EQ(run("RDTCSMDUI", 0), 0);
    // Locked while the collection is open: the next piece is still taken, and the lock is met when
    // UICND runs the collected command, which also closes the collection.
    ASSERT_EQ(configMgr_handleLockPin("1234", 4), 0);
    EXPECT_EQ(run("UIVA1", 0), 0);
    EXPECT_EQ(run("UICND", 0), ERR_LOCKED);
    EXPECT_FALSE(configUi_collecting());
    // A locked reader opens none.
    EXPECT_EQ(run("RDTCSMDUI", 0), ERR_LOCKED);
    EXPECT_FALSE(configUi_collecting());
}

TEST_F(ConfigUi, PieceListsParseAsTextHexadecimalOrDecimal) {
    struct Case {
        const char *pieces;
        int result;
        bool text;
        uintptr_t value;
        const char *textValue;
    };
    // One CH piece makes the whole list text, so DNaCHb gives "ab" although a is no decimal digit.
    // Without CH, digits shift in from the left: HNfHNf is 0xF * 16 + 0xF = 0xFF, and DN1DN2 is 1
    // * 10 + 2 = 12. A cut-off tag (DN1D) or a wrong digit (DNx) fails.
    const Case cases[] = {
        {"CHaCHb", 0, true, 0, "ab"},
        {"DNaCHb", 0, true, 0, "ab"},
        {"HNfHNf", 0, false, 0xFF, ""},
        {"DN1DN2", 0, false, 12, ""},
        {"DN1D", ERR_INVAL, false, 0, ""},
        {"DNx", ERR_INVAL, false, 0, ""},
        {"", 0, false, 0, ""},
    };
    for (const Case &c : cases) {
        std::string buffer = c.pieces;
        // Starts at 1 so that the 0 expected for an empty list must have been written by the
        // parser.
        uintptr_t value = 1;
        EXPECT_EQ(parseUIstring(reinterpret_cast<uint8_t *>(buffer.data()), &value), c.result)
            << c.pieces;
        if (c.result != 0)
            continue;
        if (c.text)
            EXPECT_STREQ(reinterpret_cast<const char *>(value), c.textValue) << c.pieces;
        else
            EXPECT_EQ(value, c.value) << c.pieces;
    }
    // In a set command a piece list sets nothing; a malformed one is -6.
    EXPECT_EQ(run("RDTCSMDUIDN0", 0), 0);
    EXPECT_EQ(run("RDTCSMDUIDN", 0), ERR_INVAL);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"1\" /></RD>");
    EXPECT_FALSE(configUi_collecting());
}

// Shared by the two handlers below: the setter stores here and the getter reads it back.
uintptr_t legacyValue = 0;
int legacySets = 0;
int legacySet(int, uintptr_t value) {
    ++legacySets;
    legacyValue = value;
    return ERR_INVAL; // not reported
}
// Writes a full uintptr_t through out, so the caller's buffer must be at least that large.
int legacyGet(int, void *out) {
    *static_cast<uintptr_t *>(out) = legacyValue;
    return 0;
}

TEST_F(ConfigUi, LegacyCommandsAnswerTheValueAsPlainText) {
    struct Case {
        bool set, get;
        uintptr_t value;
        LegacyDataFormat format;
        const char *answer;
    };
    static const char text[] = "text value";
    // Integers are unsigned and zero-padded to eight digits, so 42 becomes 00000042, while longer
    // ones such as 4294967295 are not cut. For legacyStr the value is the address of the text.
    // Without a getter the answer is empty.
    const Case cases[] = {
        {true, true, 42, legacyInt, "00000042"},
        {true, true, 0xFFFFFFFFu, legacyInt, "4294967295"},
        {true, true, 123456789, legacyInt, "123456789"},
        {true, true, reinterpret_cast<uintptr_t>(text), legacyStr, "text value"},
        {true, false, 7, legacyInt, ""},
        {false, true, 7, legacyInt, "00000007"},
    };
    for (const Case &c : cases) {
        // With a setter the value starts at 0, so the expected answer can appear only if the set
        // ran before the get. Without one it is preloaded for the getter.
        legacyValue = c.set ? 0 : c.value;
        legacySets = 0;
        KX66xCommand command{
            c.set ? legacySet : nullptr, c.get ? legacyGet : nullptr, 3, c.value, 0, c.format};
        answer.clear();
        EXPECT_EQ(cmd_processLegacyCommand(command, 0, collect), 0);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(legacySets, c.set ? 1 : 0);
    }
}

TEST_F(ConfigUi, FwIsPostsTheProgrammingEventOnce) {
    // Text after FWIS does not stop the command.
    for (const char *command : {"FWIS", "FWISanything"}) {
        eventsOf(0); // drain
        EXPECT_EQ(run(command, 0), 0) << command;
        EXPECT_EQ(eventsOf(event_enterISP), 1u) << command;
    }
}

TEST_F(ConfigUi, ExitLogModeLeavesOutResponsesButKeepsResultsAndTheLock) {
    EXPECT_EQ(run("RDFBSVB-1", 2), 0);
    EXPECT_TRUE(processExitLog);
    std::vector<char> saved(4096);
    configStore_list("Saved", saved.data(), uint32_t(saved.size()));
    // An empty listing shows that switching the mode on wrote no record.
    EXPECT_STREQ(saved.data(), "");
    EXPECT_EQ(run("RDFWGXX", 2), ERR_INVAL);
    EXPECT_EQ(answer, "<RD><FW /></RD>");
    EXPECT_EQ(run("RDCMXBD", 2), 0); // ignored
    ASSERT_EQ(configMgr_handleLockPin("1234", 4), 0);
    // The lock still refuses a set in this mode, and the result code is the sole sign of it
    // because no answer text is sent.
    EXPECT_EQ(run("RDTCSMD0", 2), ERR_LOCKED);
    EXPECT_EQ(answer, "");
    ASSERT_EQ(configMgr_handleUnlockPin("1234", 4), 0);
    // Never stored: after a restart the mode is off and the level 0.
    configMgr_testReset();
    freshDatabase(true);
    EXPECT_FALSE(processExitLog);
    run("RDFBGVB");
    EXPECT_EQ(answer, "<RD><FB VB=\"0\" /></RD>");
    // A level leaves the mode.
    EXPECT_EQ(run("RDFBSVB-1", 2), 0);
    EXPECT_TRUE(processExitLog);
    EXPECT_EQ(run("RDFBSVB1", 2), 0);
    EXPECT_FALSE(processExitLog);
}

} // namespace
