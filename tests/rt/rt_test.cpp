// Kernel on the simulated chip: scheduling at switch points, signals,
// scheduler lock, timers, mutexes, task life cycle and the idle task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"

namespace {

// Task bodies are captureless lambdas passed as plain function pointers, so they reach the test
// only through namespace-scope or static objects. Tasks append here in the order they get the
// processor, and the test compares the whole list after simtest::run() has returned.
std::vector<std::string> trace;

void note(const std::string &s) {
    trace.push_back(s);
}
std::string ticksNote(const char *what) {
    return std::string(what) + "@" + std::to_string(rtTicks);
}

// Starts a test with an empty trace and a booted kernel with its tick on. A typical test then
// creates tasks, where a lower priority number is more urgent, and calls simtest::run(), which
// goes on until a task calls rtTest_stop(). Notes that would come after that stop are missing from
// the expected trace.
class RtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        trace.clear();
        simtest::bootWithTick();
    }
};

// ---- scheduling -------------------------------------------------------------

TEST_F(RtTest, ForcedYieldLetsLessUrgentTaskRunUntilItsNextSwitchPoint) {
    rtTaskCreate(
        [](void *) -> void * {
            note("p2 start");
            // Gives the processor away although p2 is still ready and more urgent, which
            // rtYield_() would not do.
            rtForceYield_();
            note("p2 back");
            rtTest_stop();
            return nullptr;
        },
        2, 1024, nullptr, "p2");
    rtTaskCreate(
        [](void *) -> void * {
            note("p4 start");
            rtYield_(); // a switch point: the more urgent task resumes
            // Absent from the expected trace: the yield resumes p2, which stops the run before p4
            // gets another turn.
            note("p4 again");
            for (;;)
                rtSleep_(100);
        },
        4, 1024, nullptr, "p4");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"p2 start", "p4 start", "p2 back"}));
}

TEST_F(RtTest, PlainYieldKeepsTheMostUrgentTaskRunning) {
    rtTaskCreate(
        [](void *) -> void * {
            note("p2 a");
            // p2 is still the most urgent ready task, so the yield picks it again; it then stops
            // the run before p4 gets a turn.
            rtYield_();
            note("p2 b");
            rtTest_stop();
            return nullptr;
        },
        2, 1024, nullptr, "p2");
    rtTaskCreate(
        [](void *) -> void * {
            note("p4");
            return nullptr;
        },
        4, 1024, nullptr, "p4");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"p2 a", "p2 b"}));
}

// ---- signals ------------------------------------------------------------------

RTTask *taskB;

TEST_F(RtTest, SignalsAreStickyUntilReset) {
    // The more urgent task sends to one that is not waiting; the later wait
    // returns at once with the whole received set and leaves it set.
    taskB = rtTaskCreate(
        [](void *) -> void * {
            // Runs only after task a (priority 1) is done. Both bits have arrived by then, so the
            // result is 0x10 + 0x20 = 48 although only 0x10 was asked for.
            RTSignals got = rtSigWait_(0x10);
            note("wait " + std::to_string(got));
            note("peek " + std::to_string(rtSigPeek()));
            // Returns the set as it was before the clearing, 48, and removes only the named bit,
            // so the next peek shows 0x20 = 32.
            note("reset " + std::to_string(rtSigReset_(0x10)));
            note("peek " + std::to_string(rtSigPeek()));
            rtTest_stop();
            return nullptr;
        },
        3, 1024, nullptr, "b");
    rtTaskCreate(
        [](void *) -> void * {
            rtSigSend_(taskB, 0x10);
            rtSigSend_(taskB, 0x20);
            note("sent, status " + std::to_string(rtTaskStatus(taskB)));
            return nullptr;
        },
        1, 1024, nullptr, "a");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"sent, status 0", "wait 48", "peek 48", "reset 48",
                                               "peek 32"}));
}

TEST_F(RtTest, WaitingTaskWakesOnAnyBitOfItsMaskAndUnsignalClears) {
    taskB = rtTaskCreate(
        [](void *) -> void * {
            // Blocks at once, since nothing has arrived, and so lets task a run. When 0x4 ends the
            // wait, 0x8 is already pending, so the result is 0x8 + 0x4 = 12, not filtered by the
            // mask.
            RTSignals got = rtSigWait_(0x6);
            note("woke " + std::to_string(got));
            rtSigUnsignal_(rtGetCurrentTask(), 0x4);
            note("left " + std::to_string(rtSigPeek()));
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "b");
    rtTaskCreate(
        [](void *) -> void * {
            // For a blocked task the status is the mask it waits for, here 0x6.
            note("status " + std::to_string(rtTaskStatus(taskB)));
            rtSigSend_(taskB, 0x8); // not wanted: B stays blocked
            note("still " + std::to_string(rtTaskStatus(taskB)));
            rtSigSend_(taskB, 0x4); // wanted: B runs at once
            note("after send");
            return nullptr;
        },
        3, 1024, nullptr, "a");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"status 6", "still 6", "woke 12", "left 8"}));
}

RTTask *taskC;
RTPeriod lockTimer;

TEST_F(RtTest, WaitWhileSchedulerLockedPollsWithoutSwitching) {
    taskC = rtTaskCreate(
        [](void *) -> void * {
            rtSigWait_(0x40);
            note(ticksNote("c runs"));
            rtTest_stop();
            return nullptr;
        },
        2, 1024, nullptr, "c");
    rtTaskCreate(
        [](void *) -> void * {
            rtSchedLock();
            rtSigSend_(taskC, 0x40); // C is ready but must not run yet
            // Period 0 makes this a one-shot timer that sends 0x8 to the calling task.
            rtPeriodInit(&lockTimer, 0, rtGetCurrentTask(), 0x8);
            rtPeriodStart_(&lockTimer, 5);
            // Blocking would normally let c in, but the lock forbids the switch, so the wait polls
            // until the timer delivers 0x8 at tick 5. It depends on ticks still arriving while the
            // scheduler is locked.
            RTSignals got = rtSigWait_(0x8);
            note(ticksNote(("b woke " + std::to_string(got)).c_str()));
            rtSchedUnlock(); // C runs here
            note("b after unlock");
            return nullptr;
        },
        3, 1024, nullptr, "b");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"b woke 8@5", "c runs@5"}));
}

// A broadcast locks and unlocks the scheduler itself: inside a section
// that holds the lock, the more urgent task it readies waits for the
// section's own unlock.
TEST_F(RtTest, ABroadcastInsideALockedSectionLeavesTheSchedulerLocked) {
    taskC = rtTaskCreate(
        [](void *) -> void * {
            rtSigWait_(0x40);
            note("c runs");
            rtTest_stop();
            return nullptr;
        },
        2, 1024, nullptr, "c");
    rtTaskCreate(
        [](void *) -> void * {
            rtSchedLock();
            // If the broadcast's own unlock released the lock completely instead of undoing just
            // its own level, c would run inside this call and its note would come before "b still
            // locked".
            rtSigBroadcast_(0x40);
            note("b still locked");
            rtSchedUnlock(); // C runs here
            note("b after unlock");
            return nullptr;
        },
        3, 1024, nullptr, "b");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"b still locked", "c runs"}));
}

TEST_F(RtTest, BroadcastReachesEveryStartedTask) {
    rtTaskCreate(
        [](void *) -> void * {
            note("t1 " + std::to_string(rtSigWait_(0x100)));
            return nullptr;
        },
        1, 1024, nullptr, "t1");
    rtTaskCreate(
        [](void *) -> void * {
            note("t3 " + std::to_string(rtSigWait_(0x100)));
            rtTest_stop();
            return nullptr;
        },
        3, 1024, nullptr, "t3");
    rtTaskCreate(
        [](void *) -> void * {
            // t1 and t3 are already blocked because the sender is the least urgent of the three.
            // Both wake and run ahead of it, and t3 stops the run, so the sender's note never
            // appears.
            rtSigBroadcast_(0x100);
            note("sender " + std::to_string(rtSigPeek()));
            return nullptr;
        },
        5, 1024, nullptr, "s");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"t1 256", "t3 256"}));
    // The idle task and the sender received it too.
    EXPECT_EQ(rtTasks[rtIdlePriority].sigsReceived, 0x100u);
    EXPECT_EQ(rtTasks[5].sigsReceived, 0x100u);
}

// ---- timers ---------------------------------------------------------------------

RTPeriod timerA;
std::vector<uint32_t> fired;

// The start delay and the period are separate: a delay of 3 and a period of 10 give signals at
// ticks 3, 13, 23 and 33.
TEST_F(RtTest, PeriodicTimerFiresAfterDelayThenEveryPeriod) {
    fired.clear();
    rtTaskCreate(
        [](void *) -> void * {
            rtPeriodInit(&timerA, 10, rtGetCurrentTask(), 0x4);
            rtPeriodStart_(&timerA, 3);
            while (fired.size() < 4) {
                rtSigWait_(0x4);
                // Signals stay set after a wait. Without this reset the next wait would return at
                // once and record the same tick again.
                rtSigReset_(0x4);
                fired.push_back(uint32_t(rtTicks));
            }
            rtPeriodStop(&timerA);
            EXPECT_EQ(timerA.countdown, 0u);
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "t");
    simtest::run();
    EXPECT_EQ(fired, (std::vector<uint32_t>{3, 13, 23, 33}));
    EXPECT_EQ(rtPeriodsHeader, nullptr);
}

TEST_F(RtTest, OneShotTimerFiresOnceAndStops) {
    fired.clear();
    rtTaskCreate(
        [](void *) -> void * {
            rtPeriodInit(&timerA, 0, rtGetCurrentTask(), 0x4);
            rtPeriodStart_(&timerA, 3);
            rtSigWait_(0x4);
            rtSigReset_(0x4);
            fired.push_back(uint32_t(rtTicks));
            // An expired one-shot timer is already stopped when its task runs: the countdown is
            // zero and it is off the kernel's list, with no call to rtPeriodStop().
            EXPECT_EQ(timerA.countdown, 0u);
            EXPECT_EQ(rtPeriodsHeader, nullptr);
            rtSleep_(20);
            fired.push_back(uint32_t(rtTicks));
            EXPECT_EQ(rtSigPeek() & 0x4, 0u); // never fired again
            // A stopped one-shot timer may be started again.
            rtPeriodStart_(&timerA, 1);
            rtSigWait_(0x4);
            fired.push_back(uint32_t(rtTicks));
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "t");
    simtest::run();
    // The timer fires at 3, the sleep of 20 ends 21 ticks later at 24, and the restart with a
    // delay of 1 fires at 25.
    EXPECT_EQ(fired, (std::vector<uint32_t>{3, 24, 25}));
}

TEST_F(RtTest, ShorterPeriodCutsTheRunningCountdown) {
    fired.clear();
    rtTaskCreate(
        [](void *) -> void * {
            rtPeriodInit(&timerA, 100, rtGetCurrentTask(), 0x4);
            rtPeriodStart_(&timerA, 50);
            rtSleep_(9); // wakes at tick 10
            fired.push_back(uint32_t(rtTicks));
            // At tick 10 the first countdown of 50 still has 40 ticks to go. The new period cuts
            // it to 5, so the timer fires at 15 instead of 50, and again at 20.
            rtPeriodSet(&timerA, 5);
            for (int i = 0; i < 2; ++i) {
                rtSigWait_(0x4);
                rtSigReset_(0x4);
                fired.push_back(uint32_t(rtTicks));
            }
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "t");
    simtest::run();
    EXPECT_EQ(fired, (std::vector<uint32_t>{10, 15, 20}));
}

TEST_F(RtTest, SleepLastsAtLeastItsTicks) {
    fired.clear();
    rtTaskCreate(
        [](void *) -> void * {
            rtSleep_(0); // next tick
            fired.push_back(uint32_t(rtTicks));
            // A sleep of n ends on the tick numbered n + 1 from the call, because the current tick
            // may be partly over; n whole ticks are thus guaranteed. Called at tick 1, a sleep of
            // 4 ends at 6.
            rtSleep_(4);
            fired.push_back(uint32_t(rtTicks));
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "t");
    simtest::run();
    EXPECT_EQ(fired, (std::vector<uint32_t>{1, 6}));
}

// ---- mutexes -------------------------------------------------------------------

RTMutex mtx;

TEST_F(RtTest, RecursiveMutexHandsOffToMostUrgentWaiterEvenIfLessUrgent) {
    rtMutexInit(&mtx);
    rtTaskCreate(
        [](void *) -> void * {
            rtMutexLock(&mtx);
            rtMutexLock(&mtx);
            note("a holds 2");
            // a blocks while holding the mutex, so b and then c run in order of urgency and queue
            // on it.
            rtSleep_(1); // let the others queue up
            rtMutexUnlock(&mtx);
            note("a unlocked once");
            // This releases the last level, so ownership passes straight to b, the most urgent
            // waiter, and b runs before a continues although a is more urgent.
            rtMutexUnlock(&mtx);
            note("a after hand-off");
            rtTest_stop();
            return nullptr;
        },
        2, 1024, nullptr, "a");
    rtTaskCreate(
        [](void *) -> void * {
            note("c waits");
            rtMutexLock(&mtx);
            note("c got it");
            rtMutexUnlock(&mtx);
            return nullptr;
        },
        5, 1024, nullptr, "c");
    rtTaskCreate(
        [](void *) -> void * {
            note("b waits");
            rtMutexLock(&mtx);
            note("b got it, owner " + std::to_string(mtx.owner));
            rtMutexUnlock(&mtx); // hands off to c, although a is more urgent
            note("b unlocked");
            return nullptr;
        },
        4, 1024, nullptr, "b");
    simtest::run();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"a holds 2", "b waits", "c waits", "a unlocked once",
                                        "b got it, owner 4", "c got it", "a after hand-off"}));
    EXPECT_EQ(mtx.count, 0);
    // With nobody holding the mutex the owner is 8, which can be no task's priority, since
    // rtTaskCreate() rejects 8.
    EXPECT_EQ(mtx.owner, 8);
    EXPECT_EQ(mtx.waitList[0], 0);
}

TEST_F(RtTest, TryLockNeverBlocks) {
    rtMutexInit(&mtx);
    rtTaskCreate(
        [](void *) -> void * {
            EXPECT_EQ(rtMutexTryLock(&mtx), rtTrue);
            EXPECT_EQ(rtMutexTryLock(&mtx), rtTrue); // nested
            EXPECT_EQ(mtx.count, 2);
            rtSleep_(2);
            rtMutexUnlock(&mtx);
            rtMutexUnlock(&mtx);
            note("a released");
            rtSleep_(2);
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "a");
    rtTaskCreate(
        [](void *) -> void * {
            note(std::string("b try ") + (rtMutexTryLock(&mtx) ? "got" : "busy"));
            // Both tasks sleep 2 ticks from the same tick and become ready together. a is more
            // urgent, so it undoes both of its levels and sleeps again before b retries.
            rtSleep_(2);
            note(std::string("b try ") + (rtMutexTryLock(&mtx) ? "got" : "busy"));
            return nullptr;
        },
        3, 1024, nullptr, "b");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"b try busy", "a released", "b try got"}));
}

// ---- task life cycle --------------------------------------------------------------

TEST_F(RtTest, SmallStackRequestIsRaisedAndTasksGetCarvedStacks) {
    // The request of 10 is below the minimum and becomes 256, while 2000 is kept. The tasks are
    // never started here, so their slots still hold the setup values in u.init.
    rtTaskCreate([](void *) -> void * { return nullptr; }, 1, 10, nullptr, "small");
    rtTaskCreate([](void *) -> void * { return nullptr; }, 3, 2000, nullptr, "big");
    EXPECT_EQ(rtGetTaskInfo(1).stackSize, 256u);
    EXPECT_TRUE(rtGetTaskInfo(1).valid);
    EXPECT_EQ(rtTasks[1].u.init.stackSize, 256u);
    EXPECT_EQ(rtGetTaskInfo(3).stackSize, 2000u);
    EXPECT_FALSE(rtGetTaskInfo(2).valid);
}

TEST_F(RtTest, StacksAreCarvedDownwardAndTheLastCreatedGetsTheRest) {
    rtTaskCreate(
        [](void *) -> void * {
            rtTest_stop();
            return nullptr;
        },
        1, 512, nullptr, "one");
    rtTaskCreate([](void *) -> void * { return nullptr; }, 4, 300, nullptr, "four");
    simtest::run();
    RTTaskInfo idle = rtGetTaskInfo(7), four = rtGetTaskInfo(4), one = rtGetTaskInfo(1);
    EXPECT_TRUE(four.lastCreated);
    EXPECT_FALSE(one.lastCreated);
    // Order of starting: 7, 6, ..., 0 without the last created, then it.
    EXPECT_GT(idle.topOfStack, one.topOfStack);
    EXPECT_GT(one.topOfStack, four.topOfStack);
    // Task 1 is carved right below the idle task, as the only task between them in priority was
    // created last and so comes after both. The gap between the tops must hold the idle stack: 256
    // units of 4 bytes, scaled.
    EXPECT_GE((uint8_t *)idle.topOfStack - (uint8_t *)one.topOfStack, 256 * 4 * KX_STACK_SCALE);
}

TEST_F(RtTest, ReturningTaskFreesItsSlotAndOthersContinue) {
    rtTaskCreate(
        [](void *) -> void * {
            note("short-lived");
            return nullptr;
        },
        1, 1024, nullptr, "short");
    rtTaskCreate(
        [](void *) -> void * {
            rtSleep_(2);
            // A zero mask marks the slot as free again; creating a task asserts on that same
            // field.
            note("other " + std::to_string(rtTasks[1].u.run.mask));
            rtTest_stop();
            return nullptr;
        },
        3, 1024, nullptr, "other");
    simtest::run();
    EXPECT_EQ(trace, (std::vector<std::string>{"short-lived", "other 0"}));
    EXPECT_EQ(rtReadyList[0] & 0x2, 0);
}

TEST_F(RtTest, IdleCountAdvancesOnlyInIdle) {
    static uint32_t before, afterBusy, afterSleep;
    rtTaskCreate(
        [](void *) -> void * {
            before = rtGetIdleCount();
            // 200 rounds of a tenth of a millisecond make 20 ms, which is 20 ticks. The sleep of 3
            // then ends 4 ticks later, which gives done@24.
            for (int i = 0; i < 200; ++i) {
                rtYield_();
                hw_burn(SIM_CYCLES_PER_MS / 10); // busy: ticks pass, idle never runs
            }
            afterBusy = rtGetIdleCount();
            rtSleep_(3);
            afterSleep = rtGetIdleCount();
            note(ticksNote("done"));
            rtTest_stop();
            return nullptr;
        },
        1, 1024, nullptr, "busy");
    simtest::run();
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(afterBusy, 0u);
    EXPECT_GT(afterSleep, 0u);
    EXPECT_EQ(trace, (std::vector<std::string>{"done@24"}));
}

TEST_F(RtTest, CurrentPriorityIsInterruptPriorityInsideTheTick) {
    static RTPriority inTask;
    rtTaskCreate(
        [](void *) -> void * {
            inTask = rtGetCurrentPriority();
            rtTest_stop();
            return nullptr;
        },
        6, 1024, nullptr, "t");
    simtest::run();
    EXPECT_EQ(inTask, 6);
    // Nesting is set by hand instead of taking a real interrupt; the non-zero value is enough to
    // change the answer from a task's priority to rtInterruptPriority. It goes back to 0 because
    // it is a kernel global.
    rtIntNesting_ = 1;
    EXPECT_EQ(rtGetCurrentPriority(), rtInterruptPriority);
    rtIntNesting_ = 0;
}

// ---- programming errors -------------------------------------------------------------

using RtDeathTest = RtTest;

// googletest runs suites whose names end in DeathTest before the others. The second creation dies
// in a child process, and the pattern is the text of the failed assertion, in which a non-zero
// mask means the slot is taken.
TEST_F(RtDeathTest, SecondCreationAtOnePriorityAsserts) {
    auto body = [](void *) -> void * { return nullptr; };
    rtTaskCreate(body, 3, 300, nullptr, "first");
    EXPECT_DEATH(rtTaskCreate(body, 3, 300, nullptr, "second"),
                 "!\\(\\(rtTasks \\+ priority\\)->u.run.mask != 0\\)");
}

TEST_F(RtDeathTest, KernelMisuseAsserts) {
    auto body = [](void *) -> void * { return nullptr; };
    // Each death statement runs in a child process, so a failed call leaves the kernel state of
    // the test itself untouched for the next one.
    EXPECT_DEATH(rtTaskCreate(nullptr, 1, 300, nullptr, "x"), "entry");
    EXPECT_DEATH(rtTaskCreate(body, 8, 300, nullptr, "x"), "priority < rtMaxTasks");
    EXPECT_DEATH(rtTick(), "sys_getMode\\(\\) == 0x12");
    rtMutexInit(&mtx);
    EXPECT_DEATH(rtMutexUnlock(&mtx), "m->count > 0");
    static RTPeriod t;
    rtPeriodInit(&t, 0, &rtTasks[1], 1);
    EXPECT_DEATH(rtPeriodStart_(&t, 0), "ticks > 0");
    // A timer without a task passes initialisation and is rejected only when it is started.
    rtPeriodInit(&t, 0, nullptr, 1);
    EXPECT_DEATH(rtPeriodStart_(&t, 1), "timer->task");
}

} // namespace

namespace {

// A task that writes below the bottom of its carved stack hits the guard
// in front of the next task's stack (caught by the address sanitizer).
TEST_F(RtTest, StackOverrunHitsTheGuard) {
#if defined(__SANITIZE_ADDRESS__)
    // Stacks are carved from priority 7 down, with the last created task at the end. The victim at
    // priority 1 therefore lies directly above the writer, which is created last, inside the death
    // statement.
    rtTaskCreate([](void *) -> void * { return nullptr; }, 1, 300, nullptr, "victim");
    rtTaskCreate([](void *) -> void * { return nullptr; }, 3, 300, nullptr, "last");
    EXPECT_DEATH(
        {
            rtTaskCreate(
                [](void *) -> void * {
                    // The guard lies between this (lowest) stack's top and
                    // the bottom of the victim's stack above it.
                    volatile uint8_t *guard =
                        reinterpret_cast<uint8_t *>(rtGetTaskInfo(5).topOfStack);
                    // Eight bytes short of the guard's length, so the write lands inside the
                    // guard; volatile keeps the compiler from dropping it.
                    guard[KX_STACK_GUARD_BYTES - 8] = 1;
                    return nullptr;
                },
                5, 300, nullptr, "writer");
            simtest::run();
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "needs the address sanitizer";
#endif
}

} // namespace
