// User events written as RD CM commands: the pool of work items, the
// keyword of event 5, what event 5 may post, and the actions carried out.
#include "reader_fixture.h"

#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/target/target.h"
#include "kxerrors.h"

namespace {

using namespace fbtest;
using configtest::run;

class UserEvents : public Reader {
  protected:
    // The items on their way through the JavaScript task's queue.
    static std::vector<WorkerItem *> posted() {
        std::vector<WorkerItem *> items;
        for (const Event &e : events(5)) {
            EXPECT_EQ(e.type, uint32_t(event_jseUserEvent));
            items.push_back(reinterpret_cast<WorkerItem *>(e.wParam));
        }
        return items;
    }
    // Every posted item carried out, as the reader control does.
    static void carryOut() {
        for (WorkerItem *w : posted())
            userEvent_postEvent(w);
    }
};

TEST_F(UserEvents, TheTwentyFirstCommandBeforeAnyRunsIsRefused) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(run("RDCMXEV7"), 0) << i;
    // The pool is exhausted: the command is refused and its parameters are
    // not written into another command.
    EXPECT_EQ(run("RDCMXEV4,P17"), ERR_NOMEM);
    std::vector<WorkerItem *> items = posted();
    ASSERT_EQ(items.size(), 20u);
    for (WorkerItem *w : items) {
        EXPECT_EQ(w->sCmd.cmd, 7);
        EXPECT_EQ(w->sCmd.param1, 0);
    }
    EXPECT_EQ(userEvent_testWaiting(), 20u);
    // One carried out returns its item: the next command is taken.
    userEvent_postEvent(items[0]);
    EXPECT_EQ(userEvent_testWaiting(), 19u);
    EXPECT_EQ(run("RDCMXEV4,P17"), 0);
    std::vector<WorkerItem *> next = posted();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], items[0]); // the same item, filled anew
    EXPECT_EQ(next[0]->sCmd.cmd, 4);
    EXPECT_EQ(next[0]->sCmd.param1, 7);
    // An item that is not the module's changes nothing.
    WorkerItem stranger{};
    stranger.sCmd.cmd = usrEvnt_reboot;
    userEvent_postEvent(&stranger);
    userEvent_postEvent(nullptr);
    EXPECT_EQ(userEvent_testWaiting(), 20u);
    EXPECT_TRUE(events(1).empty());
}

TEST_F(UserEvents, AKeywordOnlyForEventFive) {
    struct Case {
        const char *command;
        int result;
        int32_t param2;
    };
    const Case cases[] = {
        {"RDCMXEV5,S1TRIG", 0, 0},          {"RDCMXEV5,S1WAKE", 0, 1},
        {"RDCMXEV5,S1STND", 0, 2},          {"RDCMXEV5,S1INP0", 0, 3},
        {"RDCMXEV5,S1INP1", 0, 4},          {"RDCMXEV5,S1TRIGGER", 0, 0},
        {"RDCMXEV5,S1NOPE", ERR_INVAL, -1}, {"RDCMXEV4,S1TRIG", ERR_INVAL, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.command), c.result) << c.command;
        std::vector<WorkerItem *> items = posted();
        ASSERT_EQ(items.size(), 1u) << c.command;
        EXPECT_EQ(items[0]->sCmd.param2, c.param2) << c.command;
        userEvent_postEvent(items[0]);
        events(1);
    }
}

// Event 5 posted any event type with a host-chosen wParam: one read as a
// command text (event_processCmd) or as results reached the main task.
TEST_F(UserEvents, EventFivePostsOnlyButtonAndWakeEvents) {
    struct Case {
        std::string command;
        bool posted;
    };
    const std::string press = std::to_string(event_buttonPress);
    const Case cases[] = {
        {"RDCMXEV5,P1" + press + ",S1TRIG", true},
        {"RDCMXEV5,P1" + std::to_string(event_buttonRelease) + ",S1INP1", true},
        {"RDCMXEV5,P1" + std::to_string(event_wake) + ",S1WAKE", true},
        {"RDCMXEV5,P1" + std::to_string(event_processCmd) + ",P20", false},
        {"RDCMXEV5,P1" + std::to_string(event_decodeResults) + ",P20", false},
        {"RDCMXEV5,P1" + std::to_string(event_reboot), false},
        {"RDCMXEV5,P1" + press + ",P27", false},
        {"RDCMXEV5,P1" + press + ",P2-1", false},
    };
    for (const Case &c : cases) {
        log_eraseMessages();
        ASSERT_EQ(run(c.command), 0) << c.command;
        carryOut();
        std::vector<Event> main = events(1);
        if (c.posted) {
            ASSERT_EQ(main.size(), 1u) << c.command;
            EXPECT_LE(main[0].wParam, 4u);
            EXPECT_EQ(main[0].lParam, 1u);
        } else {
            EXPECT_TRUE(main.empty()) << c.command;
            EXPECT_NE(messageLog().find("User event 5"), std::string::npos) << c.command;
        }
    }
}

TEST_F(UserEvents, ADecodeOfTheEventSourceForItsAttemptTime) {
    ASSERT_EQ(run("RDCMXEV1,P11,P20,P33000"), 0);
    carryOut();
    EXPECT_EQ(decodeMgr_testState("event"), decodeTrigStateActive);
    EXPECT_EQ(decodeMgr_getMode("event"), uint32_t(decode_modeNormal));
    EXPECT_EQ(decodeMgr_getAttemptTimeout("event"), 3000u);
    // P1 0 stops it.
    ASSERT_EQ(run("RDCMXEV1,P10"), 0);
    carryOut();
    EXPECT_NE(decodeMgr_testState("event"), decodeTrigStateActive);
    // P1 1 with P2 3: one single cycle.
    ASSERT_EQ(run("RDCMXEV1,P11,P23"), 0);
    carryOut();
    EXPECT_EQ(decodeMgr_getMode("event"), uint32_t(decode_modeSingleCycle));
}

TEST_F(UserEvents, TestPatternsRebootAndTheAimer) {
    // Event 4, pattern 4: beeps of on-time P2, off-time P3, P4 times.
    ASSERT_EQ(run("RDCMXEV4,P14,P230,P310,P42"), 0);
    clear();
    carryOut();
    runMs(200);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ((tones[1].start - tones[0].end + SIM_CYCLES_PER_MS / 2) / SIM_CYCLES_PER_MS, 10u);
    EXPECT_EQ((tones[0].end - tones[0].start + SIM_CYCLES_PER_MS / 2) / SIM_CYCLES_PER_MS, 30u);
    // Pattern 1: a red blink.
    ASSERT_EQ(run("RDCMXEV4,P11,P240,P30,P41"), 0);
    clear();
    carryOut();
    runMs(100);
    EXPECT_EQ(countOn(red), 40);
    EXPECT_EQ(countOn(green), 0);
    // Pattern 0: the good read.
    ASSERT_EQ(run("RDCMXEV4,P10"), 0);
    clear();
    carryOut();
    EXPECT_EQ(traceCount("indicate goodRead"), 1u);
    // Event 3 reboots (through the main task); event 6 runs the
    // illumination test with its level.
    ASSERT_EQ(run("RDCMXEV3"), 0);
    carryOut();
    ASSERT_EQ(run("RDCMXEV6,P1-2"), 0);
    carryOut();
    std::vector<Event> main = events(1);
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(main[0].type, uint32_t(event_reboot));
    EXPECT_EQ(main[1].type, uint32_t(event_focusTest));
    EXPECT_EQ(main[1].wParam, 2u);
    EXPECT_EQ(int64_t(main[1].lParam), -2);
    // Event 2: the aimer left on.
    ASSERT_EQ(run("RDCMXEV2,P11"), 0);
    carryOut();
    uintptr_t leaveOn = 0;
    EXPECT_EQ(target_getParam(targetParam_leaveOn, &leaveOn), 0);
    EXPECT_EQ(leaveOn, 1u);
}

} // namespace
