// Host time per simulated second of the idle reader, as kxreader runs it
// with --fast (virtual time free-running, the host port's pty served). Each
// run is a boot in a child process; a 1 s run is subtracted from an 11 s
// run so that the boot itself does not count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
        double longRun = runSeconds(&pty, devNull, 11000);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("the reader did not power off at its run limit");
            break;
        }
        state.SetIterationTime((longRun - shortRun) / 10);
    }
    close(devNull);
    simPty_close(&pty);
}
BENCHMARK(BM_IdleReaderPerSimulatedSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
