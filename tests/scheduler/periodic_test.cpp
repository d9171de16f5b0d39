// The periodic scheduler: the fast list at every step, the normal list at
// every tenth, periods counted from the last run, registration rules and
// jobs that leave the list from inside their call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/periodic/periodic.h"

namespace {

struct JobRun {
    std::string job;
    uint32_t now, elapsed;
};
std::vector<JobRun> runs;

class PeriodicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SimConfig cfg;
        cfg.echoConsole = false;
        simtest::boot(cfg);
        periodic_init();
        runs.clear();
        tmrData.now_ms = 1000;
    }
    // One step per millisecond, as the main task runs it.
    static void steps(int n) {
        for (int i = 0; i < n; ++i) {
            tmrData.now_ms = tmrData.now_ms + 1;
            periodic_execute();
        }
    }
    static Periodic job(uint32_t period) {
        Periodic p{};
        p.period_ms = period;
        p.func = [](Periodic *self, uint32_t now, uint32_t elapsed) {
            runs.push_back({std::to_string(self->period_ms), now, elapsed});
        };
        return p;
    }
    static std::vector<uint32_t> times() {
        std::vector<uint32_t> v;
        for (const JobRun &r : runs)
            v.push_back(r.now);
        return v;
    }
};
using PeriodicScheduler = PeriodicTest;

TEST_F(PeriodicScheduler, PeriodZeroRunsAtEveryCheckOfItsList) {
    Periodic fast = job(0), normal = job(0);
    periodic_register(&fast, true);
    steps(3);
    EXPECT_EQ(times(), (std::vector<uint32_t>{1001, 1002, 1003}));
    EXPECT_EQ(runs[0].elapsed, 1u); // registered at 1000
    periodic_unregister(&fast);
    runs.clear();
    periodic_register(&normal, false);
    steps(20); // the normal list at the 10th and 20th call since init
    EXPECT_EQ(times(), (std::vector<uint32_t>{1010, 1020}));
}

TEST_F(PeriodicScheduler, ANormalJobOfTwentyFiveMsRunsAboutEveryThirty) {
    Periodic p = job(25);
    periodic_register(&p, false); // at 1000
    steps(100);
    // Checked every 10 ms (at 1010, 1020, ...): first due at 1030.
    EXPECT_EQ(times(), (std::vector<uint32_t>{1030, 1060, 1090}));
    EXPECT_EQ(runs[0].elapsed, 30u);
}

TEST_F(PeriodicScheduler, TheNormalListIsFirstExaminedAtTheTenthCall) {
    Periodic p = job(0);
    periodic_register(&p, false);
    steps(9);
    EXPECT_TRUE(runs.empty());
    steps(1);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(PeriodicScheduler, RegistrationRules) {
    Periodic p = job(5);
    periodic_register(&p, true);
    steps(3);
    periodic_register(&p, true); // again: one entry, timing kept
    EXPECT_EQ(p.start_ms, 1000u);
    steps(2);
    EXPECT_EQ(runs.size(), 1u);
    Periodic never = job(1);
    periodic_unregister(&never); // not registered: nothing
    EXPECT_EQ(never.start_ms, 0u);
    periodic_unregister(&p);
    EXPECT_EQ(p.start_ms, 0u);
    EXPECT_EQ(p.node.next, &p.node); // links to itself
    steps(10);
    EXPECT_EQ(runs.size(), 1u);
    periodic_register(&p, true); // the period starts again from now
    EXPECT_EQ(p.start_ms, 1015u);
}

TEST_F(PeriodicScheduler, AJobMovesBetweenTheListsWithoutBreakingEither) {
    Periodic a = job(0), b = job(0), c = job(0);
    b.period_ms = 1; // tell them apart
    periodic_register(&a, true);
    periodic_register(&b, true);
    periodic_register(&c, false);
    periodic_register(&b, false); // from the fast list to the normal list
    steps(10);
    int fastRuns = 0, normalRuns = 0;
    for (const JobRun &r : runs)
        (r.job == "1" ? normalRuns : fastRuns)++;
    EXPECT_EQ(normalRuns, 1);    // b: with c, at the tenth call only
    EXPECT_EQ(fastRuns, 10 + 1); // a at every call, c once
    periodic_register(&b, true); // and back
    runs.clear();
    steps(10);
    normalRuns = 0;
    for (const JobRun &r : runs)
        normalRuns += r.job == "1";
    EXPECT_EQ(normalRuns, 10);
    periodic_unregister(&b);
    periodic_unregister(&a);
    runs.clear();
    steps(10);
    EXPECT_EQ(runs.size(), 1u); // c alone
}

TEST_F(PeriodicScheduler, AJobMayUnregisterItselfDuringItsCall) {
    static Periodic self;
    self = Periodic{};
    self.func = [](Periodic *p, uint32_t, uint32_t) {
        runs.push_back({"self", 0, 0});
        periodic_unregister(p);
    };
    Periodic other = job(0);
    periodic_register(&other, true);
    periodic_register(&self, true); // at the head: runs first
    steps(3);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].job, "self");
    EXPECT_EQ(runs[1].job, "0");
    EXPECT_EQ(runs[3].job, "0");
}

TEST(PeriodicSchedulerDeathTest, NullJobsAndStepsBeforeInitAreFatal) {
    SimConfig cfg;
    simtest::boot(cfg);
    EXPECT_EXIT(periodic_execute(), ::testing::ExitedWithCode(simHaltWatchdog),
                "library/Norvane/periodic/periodic:52: assert \\( init \\) failed");
    periodic_init();
    EXPECT_EXIT(periodic_register(nullptr, true), ::testing::ExitedWithCode(simHaltWatchdog),
                "periodic:66: assert \\( item \\) failed");
    EXPECT_EXIT(periodic_unregister(nullptr), ::testing::ExitedWithCode(simHaltWatchdog),
                "periodic:85: assert \\( item \\) failed");
}

} // namespace
