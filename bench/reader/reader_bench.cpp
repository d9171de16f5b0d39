// Host time per simulated second of the reader, as kxreader runs it with
// --fast (virtual time free-running): idle with the host port's pty served,
// and with the host port busy both ways at 115200 baud (a host sends
// without pause, the firmware echoes every byte). Each run is a boot in a
// child process; a 1 s run is subtracted from a longer run (11 s busy, 61 s
// idle) so that the boot itself does not count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "Norvane/cmd/cmd.h"
#include "common/init/initCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "common/start.h"
#include "reader.h"

namespace {

double runSeconds(SimPty *pty, int devNull, uint64_t virtualMs) {
    ReaderBoot boot;
    boot.cfg.echoConsole = false;
    boot.cfg.reportHalt = false;
    boot.cfg.realTime = false;
    boot.cfg.runLimit = virtualMs * SIM_CYCLES_PER_MS;
    boot.pty = pty;
    boot.consoleOutFd = devNull;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        reader_boot(boot);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != simHaltPowerOff)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_IdleReaderPerSimulatedSecond(benchmark::State &state) {
    SimPty pty;
    std::string error;
    if (!simPty_open(&pty, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int devNull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        double shortRun = runSeconds(&pty, devNull, 1000);
        // The idle reader costs little: a long run keeps the boot's own
        // spread from swamping the figure.
        double longRun = runSeconds(&pty, devNull, 61000);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("the reader did not power off at its run limit");
            break;
        }
        state.SetIterationTime((longRun - shortRun) / 60);
    }
    close(devNull);
    simPty_close(&pty);
}
BENCHMARK(BM_IdleReaderPerSimulatedSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- the host port busy both ways ----------------------------------------------

// What the host end received, reported to the parent at the end of a run.
uint64_t hostReceived = 0;
int reportFd = -1;

void countHostBytes(void *, const uint8_t *, size_t n) {
    hostReceived += n;
}

void echoToHost(const uint8_t *bytes, uint32_t count) {
    hostSender(bytes, count);
}

[[noreturn]] void reportAndEnd(SimHaltCause cause, const char *) {
    ssize_t w = write(reportFd, &hostReceived, sizeof hostReceived);
    (void)w;
    _exit(int(cause));
}

// Host seconds of a busy run, and the bytes the host got back (-1 on failure).
double runBusy(uint64_t virtualMs, uint64_t *echoed) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportFd = fds[1];
        SimConfig cfg;
        cfg.echoConsole = false;
        cfg.reportHalt = false;
        cfg.runLimit = virtualMs * SIM_CYCLES_PER_MS;
        sim_powerOn(cfg);
        sim_setHaltHandler(reportAndEnd);
        sim_serialAttachHost(simLineHost, countHostBytes, nullptr);
        // More than the line can carry in the run: the port never idles.
        std::vector<uint8_t> stream(size_t(virtualMs) * 12 + 4096);
        for (size_t i = 0; i < stream.size(); ++i)
            stream[i] = uint8_t('a' + i % 26);
        sim_serialFromHost(simLineHost, stream.data(), stream.size());
        cmd_testSetRawDataHook(echoToHost);
        start_setEntries(init_lowlevel, rtTasks_main);
        reset();
        _exit(3);
    }
    close(fds[1]);
    uint64_t got = 0;
    bool reported = read(fds[0], &got, sizeof got) == ssize_t(sizeof got);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != simHaltPowerOff)
        return -1;
    *echoed = got;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HostPortBusyPerSimulatedSecond(benchmark::State &state) {
    uint64_t shortEcho = 0, longEcho = 0;
    for (auto _ : state) {
        double shortRun = runBusy(1000, &shortEcho);
        double longRun = runBusy(11000, &longEcho);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("the reader did not power off at its run limit");
            break;
        }
        state.SetIterationTime((longRun - shortRun) / 10);
    }
    // Bytes echoed per simulated second (11,458 fill a 115200 line).
    state.counters["echoed_per_s"] = double(longEcho - shortEcho) / 10;
}
BENCHMARK(BM_HostPortBusyPerSimulatedSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
