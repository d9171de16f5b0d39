// The parameter database's command processing: one read of two values,
// the whole settings listing and the whole symbology category (118 values
// read from the decoder library through the adapter), with the answers
// dropped.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/event/event.h"
#include "sim.h"

namespace {

size_t answered = 0;
void sink(const char *, int len) {
    answered += size_t(len);
}

void openDatabase() {
    static bool opened = false;
    if (opened)
        return;
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    event_init();
    readerEmitter_init();
    configMgr_init();
    decoder_open(); // the decoder settings reach the library
    configMgr_open(configMgr_normal);
    opened = true;
}

void runCommand(benchmark::State &state, const char *text) {
    openDatabase();
    char cmd[64];
    size_t n = std::strlen(text);
    for (auto _ : state) {
        std::memcpy(cmd, text, n);
        int r = cmd_processCommand(cmd, int(n), 1, sink);
        benchmark::DoNotOptimize(r);
    }
    state.counters["answer_bytes"] = double(answered) / double(state.iterations());
    answered = 0;
}

void BM_ProcessCmdReadTwo(benchmark::State &state) {
    runCommand(state, "RDFWGMJ,MN");
}
BENCHMARK(BM_ProcessCmdReadTwo)->Unit(benchmark::kMicrosecond);

void BM_ProcessCmdListAll(benchmark::State &state) {
    runCommand(state, "CFG");
}
BENCHMARK(BM_ProcessCmdListAll)->Unit(benchmark::kMillisecond);

// Target: 1 ms of host time (optimised build).
void BM_SYG(benchmark::State &state) {
    runCommand(state, "SYALLSG");
}
BENCHMARK(BM_SYG)->Unit(benchmark::kMicrosecond);

} // namespace
