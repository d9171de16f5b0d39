// The decode manager's source table: priorities, preemption and resumption,
// dropping out when superseded, attempt timeouts on release, prefix lookup,
// refused modes and names, and the events it posts to the decode task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/event/event.h"
#include "kxerrors.h"

namespace {

// Exercises the decode manager by starting, stopping and reconfiguring named trigger sources, then
// comparing two views of the outcome: a string with one character per source, and the list of
// events posted to queue group 3. The fixture registers a fresh queue, opens the manager and
// empties the queue, so a test sees just the events its own calls caused. Draining consumes what
// it returns, so each comparison covers the time since the previous drain.
struct Posted {
    EventType type;
    uintptr_t wParam;
    uint64_t lParam;
    // Member-wise equality lets whole vectors be compared, so a missing, extra or reordered event
    // fails a test.
    bool operator==(const Posted &) const = default;
};

// GoogleTest prints mismatches through this; the stream is switched back to decimal after the type
// so that modes and timeouts read as plain numbers.
std::ostream &operator<<(std::ostream &os, const Posted &p) {
    return os << std::hex << "{0x" << uint32_t(p.type) << ", " << std::dec << p.wParam << ", "
              << p.lParam << "}";
}

constexpr Posted resetStop{event_resetStopState, 0, 0};
// `triggered` is 1 for a run started with startDecoding's second argument true, as the trigger
// tests do, and 0 otherwise.
Posted startMode(uintptr_t mode, uint64_t triggered = 0) {
    return {event_startDecode, mode, triggered};
}
constexpr Posted stopRun{event_startDecode, decode_stop, 0};

class DecodeMgr : public ::testing::Test {
  protected:
    RTCircBuf ring;
    Event storage[maxQueuedEvents];
    void SetUp() override {
        simtest::boot();
        event_testReset();
        event_init();
        // The queue has to be in place before decodeMgr_open(), which already posts events for the
        // default source.
        rtCircBufInit(&ring, storage, eventQueueBytes);
        ASSERT_EQ(event_addQueue(3, &ring), ERR_NOERR);
        decodeMgr_testReset();
        decodeMgr_init();
        decodeMgr_open();
        drain();
    }
    static std::vector<Posted> drain() {
        std::vector<Posted> got;
        for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
            got.push_back({e.type, e.wParam, e.lParam});
        return got;
    }
    // Each state value indexes "-WA?": 0 idle, 1 waiting, 2 active. The characters follow the
    // order of the name list, so "A-W--W" means trigger active, stand and default waiting.
    static std::string states() {
        std::string s;
        for (const char *name : {"trigger", "event", "stand", "usb", "debug", "default"})
            s += "-WA?"[decodeMgr_testState(name)];
        return s;
    }
};

TEST_F(DecodeMgr, OpenMakesDefaultActiveWithItsMode) {
    decodeMgr_testReset();
    decodeMgr_init();
    // Set between init and open, so the very first start event already carries this mode.
    ASSERT_EQ(decodeMgr_setMode("default", decode_modeContinuousScan), 0);
    decodeMgr_open();
    EXPECT_EQ(states(), "-----A");
    EXPECT_STREQ(decodeMgr_getActiveTrigSrc(), "default");
    EXPECT_EQ(drain(), (std::vector<Posted>{resetStop, startMode(decode_modeContinuousScan)}));
}

TEST_F(DecodeMgr, TriggerPreemptsStandWhichResumesAfterTheRelease) {
    ASSERT_EQ(decodeMgr_startDecoding("stand", false), 0);
    EXPECT_EQ(states(), "--A--W");
    EXPECT_EQ(drain(), (std::vector<Posted>{resetStop, startMode(decode_modeMotion)}));

    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    EXPECT_EQ(states(), "A-W--W");
    // Preemption posts no stop for the stand's run; the new start simply follows the reset of the
    // stop state.
    EXPECT_EQ(drain(), (std::vector<Posted>{resetStop, startMode(decode_modeNormal, 1)}));

    ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
    EXPECT_EQ(states(), "--A--W");
    EXPECT_EQ(drain(), (std::vector<Posted>{stopRun, resetStop, startMode(decode_modeMotion)}));

    // The stand taken away: the default source, which obeys no stop, is the floor.
    ASSERT_EQ(decodeMgr_stopDecoding("stand", decodeMgr_stopOnTrig), 0);
    EXPECT_EQ(states(), "-----A");
    // The call still returns 0 although the source stays active, so success does not prove that
    // anything stopped.
    EXPECT_EQ(decodeMgr_stopDecoding("default", decodeMgr_stopOnDecode), 0);
    EXPECT_EQ(states(), "-----A");
}

TEST_F(DecodeMgr, EventWaitsBehindTriggerAndDropsOutWhenSuperseded) {
    // Behind an active trigger: waits, and nothing reaches the decode task.
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    drain();
    ASSERT_EQ(decodeMgr_startDecoding("event", false), 0);
    EXPECT_EQ(states(), "AW---W");
    EXPECT_TRUE(drain().empty());
    // The trigger stops on a decode: the waiting event runs next.
    ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnDecode), 0);
    EXPECT_EQ(states(), "-A---W");
    EXPECT_EQ(drain(), (std::vector<Posted>{stopRun, resetStop, startMode(decode_modeNormal)}));
    // A new press supersedes it: it drops out rather than waiting.
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    // Unlike the stand, which would show W here, the preempted event source goes back to idle, so
    // the release below falls through to default.
    EXPECT_EQ(states(), "A----W");
    ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
    EXPECT_EQ(states(), "-----A");
}

TEST_F(DecodeMgr, ReleaseWithAnAttemptTimeoutPostsTheTimeoutInsteadOfStopping) {
    // The call succeeds even though some sources do not take the value; those keep reading 0.
    ASSERT_EQ(decodeMgr_setAttemptTimeoutAll(3000), 0);
    EXPECT_EQ(decodeMgr_getAttemptTimeout("trigger"), 3000u);
    EXPECT_EQ(decodeMgr_getAttemptTimeout("stand"), 0u); // no attempt timeout there
    EXPECT_EQ(decodeMgr_getAttemptTimeout("default"), 0u);
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    drain();
    ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
    EXPECT_EQ(states(), "A----W");
    // The release leaves the trigger active and posts only the timeout, in milliseconds, as
    // wParam.
    EXPECT_EQ(drain(), (std::vector<Posted>{{event_startAttemptTimeout, 3000, 0}}));
    // The decode task reports the timeout: now it stops.
    ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnAttempt), 0);
    EXPECT_EQ(states(), "-----A");
    // The last event is the default source starting in its own mode, decode_stop, so it equals
    // stopRun without being a duplicate.
    EXPECT_EQ(drain(), (std::vector<Posted>{stopRun, resetStop, startMode(decode_stop)}));
}

TEST_F(DecodeMgr, EventWithoutItsOwnTimeoutInheritsTheTriggers) {
    // Only the trigger's timeout is set and the trigger never runs; the event source's release
    // still posts 1500.
    ASSERT_EQ(decodeMgr_setAttemptTimeout("trigger", 1500), 0);
    ASSERT_EQ(decodeMgr_startDecoding("event", false), 0);
    drain();
    ASSERT_EQ(decodeMgr_stopDecoding("event", decodeMgr_stopOnTrig), 0);
    EXPECT_EQ(drain(), (std::vector<Posted>{{event_startAttemptTimeout, 1500, 0}}));
}

TEST_F(DecodeMgr, ResetRestartsTheActiveSourceKeepingItsStopOnDecode) {
    ASSERT_EQ(decodeMgr_setMode("default", decode_modeQuickDecode), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    EXPECT_EQ(states(), "-----A");
    // A single event proves two things: setMode() alone posts nothing, and the restart omits the
    // resetStop that an ordinary activation sends first.
    EXPECT_EQ(drain(), (std::vector<Posted>{startMode(decode_modeQuickDecode)}));
}

TEST_F(DecodeMgr, NamesAreFoundByPrefixAndUnknownOnesRefused) {
    // "trigger2" begins with the table's name "trigger", so it selects that source, and the active
    // name reported is the table's own.
    EXPECT_EQ(decodeMgr_startDecoding("trigger2", true), 0);
    EXPECT_STREQ(decodeMgr_getActiveTrigSrc(), "trigger");
    EXPECT_EQ(decodeMgr_setMode("trigger", decode_modeInvalid), ERR_INVAL);
    EXPECT_EQ(decodeMgr_getMode("trigger"), uint32_t(decode_modeNormal));
    EXPECT_EQ(decodeMgr_setMode("trigger", decode_modeSingleCycle), 0);
    EXPECT_EQ(decodeMgr_getMode("trigger"), uint32_t(decode_modeSingleCycle));
    drain();
    struct Case {
        const char *what;
        int got;
    } cases[] = {
        {"start unknown", decodeMgr_startDecoding("keyboard", false)},
        {"start null", decodeMgr_startDecoding(nullptr, false)},
        {"stop unknown", decodeMgr_stopDecoding("keyboard", decodeMgr_stopOnTrig)},
        {"stop reason", decodeMgr_stopDecoding("trigger", decodeMgr_numStops)},
        {"set mode unknown", decodeMgr_setMode("keyboard", 1)},
        {"set timeout unknown", decodeMgr_setAttemptTimeout("keyboard", 1)},
    };
    // The calls already ran, in order, while the array was initialised; this loop only checks
    // their stored results.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, ERR_INVAL) << c.what;
    // The getters have no error code: an unknown name yields the invalid mode, or a timeout of 0,
    // which looks the same as a source without one.
    EXPECT_EQ(decodeMgr_getMode("keyboard"), uint32_t(decode_modeInvalid));
    EXPECT_EQ(decodeMgr_getAttemptTimeout("keyboard"), 0u);
    // Failed calls leave the table and the decode task alone.
    EXPECT_EQ(states(), "A----W");
    EXPECT_TRUE(drain().empty());
}

TEST_F(DecodeMgr, ResetWithNoActiveSourceIsRefused) {
    // Running init again without open leaves even the default source inactive, so there is nothing
    // to restart and no name to return.
    decodeMgr_init();
    EXPECT_EQ(decodeMgr_resetDecodeMode(), ERR_INVAL);
    EXPECT_EQ(decodeMgr_getActiveTrigSrc(), nullptr);
}

} // namespace
