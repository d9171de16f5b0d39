// The power countdown on virtual milliseconds with the PM settings: the
// time-outs from the last activity, their order, the replay at start, a
// busy reader, and reader applications that take the changes.
#include "reader_fixture.h"

#include "Norvane/decodeMgr/decodeMgr.h"
#include "kxerrors.h"

namespace {

using namespace fbtest;
using configtest::run;

struct Change {
    uint32_t mode, ms;
};
std::vector<Change> changes;
// What the application does with each mode: pass it on, take it and
// finish it later, or take it and never finish.
enum Take { passOn, takeAndHold };
Take policy[powerMode_count];
NotificationParams held[powerMode_count];
Notifier application;

int32_t onPowerChange(NotificationParams p) {
    uint32_t mode = uint32_t(p.param1);
    changes.push_back(Change{mode, rtc_now_ms()});
    if (mode < powerMode_count && policy[mode] == takeAndHold) {
        held[mode] = p;
        return 0;
    }
    return ERR_NOTHANDLED;
}

class Power : public Reader {
  protected:
    void SetUp() override {
        Reader::SetUp();
        changes.clear();
        for (Take &t : policy)
            t = passOn;
        // Sleep is taken (and skipped below): the reader never really
        // sleeps in these tests.
        policy[powerMode_sleep] = takeAndHold;
        application = Notifier{};
        application.priority = notify_priorityJse;
        application.notify[notify_powerChange] = onPowerChange;
        notify_registerNotifier(&application);
    }
    // The time of the first change to `mode` at or after `from`, or -1.
    static int64_t when(uint32_t mode, uint32_t from) {
        for (const Change &c : changes) {
            if (c.mode == mode && c.ms >= from)
                return int64_t(c.ms);
        }
        return -1;
    }
    static void skip(uint32_t mode) {
        NotificationParams p = held[mode];
        p.handled = true;
        notify_handlingComplete(notify_powerChange, p, &application);
    }
    static uintptr_t value(int index) {
        uintptr_t v = 0;
        EXPECT_EQ(power_getParam(index, &v), 0);
        return v;
    }
};

TEST_F(Power, StandbyAndSleepAreCountedFromTheLastActivity) {
    ASSERT_EQ(run("PMSBPEN1"), 0);
    ASSERT_EQ(run("PMSMPEN1"), 0);
    runMs(100);
    power_pet();
    uint32_t pet = rtc_now_ms();
    runMs(12000);
    int64_t standby = when(powerMode_standby, pet), sleep = when(powerMode_sleep, pet);
    ASSERT_GE(standby, 0);
    ASSERT_GE(sleep, 0);
    EXPECT_GE(standby - pet, 5000);
    EXPECT_LE(standby - pet, 5030);
    EXPECT_GE(sleep - pet, 8600); // not 5000 + 8600
    EXPECT_LE(sleep - pet, 8630);
    EXPECT_EQ(power_lastEntered(), powerMode_standby);
    EXPECT_EQ(traceCount("power standby"), 1u);
    // Taken by the application: nothing more until it is finished. Skipped,
    // the off state (disabled) is all that is left.
    EXPECT_EQ(power_currentState(), powerMode_sleep);
    skip(powerMode_sleep);
    runMs(100);
    EXPECT_EQ(traceCount("power sleep"), 0u);
    EXPECT_EQ(power_currentState(), powerMode_count);
}

TEST_F(Power, EveryRestartTellsTheApplicationOfTheActiveStateAgain) {
    for (int i = 1; i <= 3; ++i) {
        power_pet();
        runMs(50);
        uint32_t active = 0;
        for (const Change &c : changes)
            active += c.mode == powerMode_active ? 1 : 0;
        EXPECT_EQ(active, uint32_t(i));
    }
    EXPECT_EQ(traceCount("power active"), 3u);
}

TEST_F(Power, TimeOutsMustNotDecreaseAlongTheStates) {
    EXPECT_EQ(run("PMSMPVA4000"), ERR_INVAL);
    EXPECT_EQ(value(powerParam_sleepTimeout), 8600u);
    EXPECT_EQ(run("PMSBPVA9000"), ERR_INVAL);
    EXPECT_EQ(value(powerParam_standbyTimeout), 5000u);
    EXPECT_EQ(run("PMSMPVA10000"), 0);
    EXPECT_EQ(run("PMSBPVA9000"), 0);
    EXPECT_EQ(value(powerParam_standbyTimeout), 9000u);
    EXPECT_EQ(value(powerParam_sleepTimeout), 10000u);
    // The off state's time-out is in seconds.
    EXPECT_EQ(power_setParam(powerParam_offTimeout, 20), 0);
    EXPECT_EQ(value(powerParam_offTimeout), 20u);
    EXPECT_EQ(power_setParam(99, 1), ERR_NOTSUPP);
    EXPECT_EQ(run("PMSMPMC0"), 0);
    EXPECT_EQ(value(powerParam_maintainConnection), 0u);
}

// Stored time-outs were checked in the order they were replayed: a sleep
// of 10 s saved with a standby of 9 s refused the standby at the next
// start when it came first, against the sleep's 8.6 s default (here the
// standby is a platform setting, replayed before the saved ones).
TEST_F(Power, StoredTimeOutsAreTakenAtStartAndTheirOrderCheckedOnce) {
    auto restart = [] {
        power_testReset();
        power_init();
        for (int i = 0; i < configCategoryCount; ++i) {
            configCategories[i].built = false;
            for (int s = 0; s < configCategories[i].count; ++s)
                configCategories[i].subs[s].built = false;
        }
        sim_clearDebugOutput();
        configMgr_open(configMgr_normal);
        runMs(50);
    };
    const char message[] = "Power Countdown has been initialized with invalid values!";
    ASSERT_EQ(run("PMSMSVA10000"), 0);
    ASSERT_EQ(run("PMSBLVA9000"), 0);
    restart();
    EXPECT_EQ(value(powerParam_standbyTimeout), 9000u);
    EXPECT_EQ(value(powerParam_sleepTimeout), 10000u);
    EXPECT_EQ(console().find(message), std::string::npos);
    // Stored out of order (only the standby kept): taken, and told once on
    // the console.
    boot();
    ASSERT_EQ(run("PMSMPVA10000"), 0);
    ASSERT_EQ(run("PMSBLVA9000"), 0);
    restart();
    EXPECT_EQ(value(powerParam_standbyTimeout), 9000u);
    EXPECT_EQ(value(powerParam_sleepTimeout), 8600u);
    std::string c = console();
    size_t at = c.find(message);
    EXPECT_NE(at, std::string::npos) << c;
    EXPECT_EQ(c.find(message, at + 1), std::string::npos);
    // After the start the order is enforced again.
    EXPECT_EQ(run("PMSBPVA9500"), ERR_INVAL);
}

TEST_F(Power, ABusyReaderNeverReachesStandby) {
    ASSERT_EQ(run("PMSBPEN1"), 0);
    // Continuous scanning.
    decodeTask_handleEvent(Event{event_startDecode, decode_modeContinuousScan, 0, 0});
    ASSERT_EQ(decoder_getDecodeMode(), uint32_t(decode_modeContinuousScan));
    power_pet();
    runMs(7000);
    EXPECT_EQ(when(powerMode_standby, 0), -1);
    decodeTask_handleEvent(Event{event_startDecode, decode_stop, 0, 0});
    uint32_t stop = rtc_now_ms();
    runMs(5100);
    int64_t standby = when(powerMode_standby, 0);
    EXPECT_GE(standby - stop, 5000);
    EXPECT_LE(standby - stop, 5030);
    // An indication playing holds it back too, and restarts its count.
    power_pet();
    runMs(4000);
    uint32_t played = rtc_now_ms();
    feedback_error();
    runMs(2000);
    EXPECT_EQ(when(powerMode_standby, played), -1);
    runMs(4000);
    EXPECT_GE(when(powerMode_standby, played), int64_t(played + 5000));
}

TEST_F(Power, AnApplicationThatTakesStandbyAndNeverFinishesHoldsSleep) {
    policy[powerMode_standby] = takeAndHold;
    ASSERT_EQ(run("PMSBPEN1"), 0);
    ASSERT_EQ(run("PMSMPEN1"), 0);
    power_pet();
    runMs(20000);
    EXPECT_GE(when(powerMode_standby, 0), 0);
    EXPECT_EQ(when(powerMode_sleep, 0), -1);
    EXPECT_EQ(traceCount("power standby"), 0u);
    EXPECT_EQ(power_currentState(), powerMode_standby);
    // Passed on at last (not taken): standby is entered on the next pass,
    // and sleep follows.
    NotificationParams p = held[powerMode_standby];
    p.handled = false;
    notify_handlingComplete(notify_powerChange, p, &application);
    runMs(100);
    EXPECT_EQ(traceCount("power standby"), 1u);
    EXPECT_GE(when(powerMode_sleep, 0), 0);
}

// power_off posted event_powerLatch, which nothing took.
TEST_F(Power, OffAsksTheMainTaskToReleaseThePowerLatch) {
    power_off();
    std::vector<Event> main = events(1);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].type, uint32_t(event_powerLatch));
    EXPECT_EQ(main[0].wParam, 6u);
    EXPECT_EQ(power_setParam(powerParam_powerDown, uintptr_t(-1)), 0);
    EXPECT_TRUE(events(1).empty());
}

} // namespace
