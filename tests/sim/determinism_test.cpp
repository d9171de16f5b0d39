// A boot is a process: the simulated reader boots in a child process, two
// toy tasks exchange signals through a kernel timer, and the run ends at its
// time limit. Every run gives the same trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "simtest.h"

namespace {

// Boots the firmware in a forked child and brings its trace back through a pipe. childBoot sets up
// the tick, the halt handler and toyMain as main, then calls reset(); the tasks add lines to
// runTrace until the run limit, when writeTraceAndExit sends the text and ends the child. The
// parent never fills these globals itself, so each fork starts with an empty trace.
int traceFd = -1;
std::string runTrace;
RTTask *ping, *pong;
RTPeriod pingTimer;

void record(const char *who, RTSignals sigs) {
    char line[96];
    std::snprintf(line, sizeof line, "%s t=%u cyc=%llu sigs=%x\n", who, unsigned(rtTicks),
                  (unsigned long long)sim_now(), unsigned(sigs));
    runTrace += line;
}

void *pingTask(void *) {
    rtPeriodInit(&pingTimer, 7, rtGetCurrentTask(), 0x10000);
    rtPeriodStart_(&pingTimer, 3);
    for (;;) {
        rtSigWait_(0x10000 | 0x200);
        RTSignals got = rtSigReset_(0x10000 | 0x200);
        record("ping", got);
        // Only the timer's signal is passed on; answering pong's reply as well would keep the two
        // tasks signalling each other without end.
        if (got & 0x10000)
            rtSigSend_(pong, 0x100);
    }
}

void *pongTask(void *) {
    for (;;) {
        rtSigWait_(0x100);
        RTSignals got = rtSigReset_(0x100);
        record("pong", got);
        hw_burn(1234); // some work
        rtSleep_(2);
        rtSigSend_(ping, 0x200);
    }
}

void toyMain() {
    ping = rtTaskCreate(pingTask, 2, 1024, nullptr, "ping");
    pong = rtTaskCreate(pongTask, 4, 1024, nullptr, "pong");
    rtRun();
}

void writeTraceAndExit(SimHaltCause cause, const char *) {
    runTrace += "halt " + std::to_string(int(cause)) + "\n";
    ssize_t n = write(traceFd, runTrace.data(), runTrace.size());
    // _exit skips the exit work the child inherited from the test program. A short write gives
    // code 1, which bootOnce turns into "child failed".
    _exit(n == ssize_t(runTrace.size()) ? 0 : 1);
}

void childBoot() {
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.runLimit = 60 * SIM_CYCLES_PER_MS;
    sim_powerOn(cfg);
    simtest::tickEvent = SimEvent{};
    simtest::tickEvent.fire = simtest::tickFire;
    sim_eventSchedule(&simtest::tickEvent, SIM_CYCLES_PER_MS);
    sim_setHaltHandler(writeTraceAndExit);
    start_setEntries([] { pIrqHandler = simtest::tickIrq; }, toyMain);
    reset();
    _exit(2); // main returned
}

std::string bootOnce() {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        traceFd = fds[1];
        childBoot();
    }
    // Without this the parent would itself hold a write end open, and the read loop would never
    // see the end of the pipe.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading, since a child blocked on a full pipe could not exit.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "child failed";
    return out;
}

TEST(SimRun, TwoTasksExchangingSignalsGiveTheSameTraceEveryRun) {
    std::string first = bootOnce();
    std::string second = bootOnce();
    ASSERT_EQ(first, second);
    EXPECT_EQ(first.find("child failed"), std::string::npos) << first;
    // The timer fires at 3, 10, 17, ...: pong follows each ping, and
    // ping hears back two ticks later.
    EXPECT_EQ(first.rfind("ping t=3 cyc=198000 sigs=10000\npong t=3 ", 0), 0u) << first;
    EXPECT_NE(first.find("ping t=6 "), std::string::npos) << first;
    // 3 + 8 * 7 = 59 is the last timer tick before the 60 ms limit.
    EXPECT_NE(first.find("ping t=59 "), std::string::npos) << first;
    EXPECT_NE(first.find("halt 0\n"), std::string::npos) << first;
}

} // namespace
