// The parameter database: its start-up (every factory default pushed into
// its owner, then the stored settings replayed) and its command
// processing: one read of two values, and the whole settings listing, with
// the answers dropped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/event/event.h"
#include "Norvane/storage/flashMgr.h"
#include "common/start.h"
#include "drivers/flash/flash_hv3310.h"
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
    // The boot code up to main: the heap is laid out.
    start_setEntries(nullptr, nullptr);
    reset();
    std::memset(sim_norBytes() + memmap_settings0, 0xFF, 2 * memmap_settingsBlockSize);
    storageMgr_init();
    flashMgr_init();
    flashMgr_open();
    decoder_open(); // the decoder settings reach the library
    event_init();
    readerEmitter_init();
    configMgr_init();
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

// The database as at power-on, its records given (not timed).
void freshDatabase(const std::vector<std::string> &saved) {
    configMgr_testReset();
    event_testReset();
    event_init();
    readerEmitter_init();
    configMgr_init();
    for (const std::string &record : saved) {
        std::string text = record;
        savedParams.data = reinterpret_cast<uint8_t *>(text.data());
        savedParams.len = uint32_t(text.size());
        storage_write(&savedParams);
        savedParams.data = nullptr;
    }
}

void openTimed(benchmark::State &state, const std::vector<std::string> &saved) {
    openDatabase();
    for (auto _ : state) {
        state.PauseTiming();
        freshDatabase(saved);
        state.ResumeTiming();
        configMgr_open(configMgr_normal);
    }
    state.counters["records"] = double(saved.size());
}

// The start-up push of all 617 rows with nothing stored (target: 3 ms).
void BM_ConfigOpenStartUpPush(benchmark::State &state) {
    openTimed(state, {});
}
BENCHMARK(BM_ConfigOpenStartUpPush)->Unit(benchmark::kMillisecond);

struct Records {
    std::vector<std::string> texts;
};

void recordOf(ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
    if (!(p->prop.act & SUPP_S))
        return;
    char buf[configMgr_recordBufSize];
    int n = configStore_recordText(cat, sub, p, 'P', buf);
    if (n > 0)
        static_cast<Records *>(ctx)->texts.emplace_back(buf, size_t(n));
}

// The worst case: the push, then a stored user setting replayed for every
// parameter that can be saved.
void BM_ConfigOpenReplayingEverySetting(benchmark::State &state) {
    openDatabase();
    Records records;
    configMgr_forEachParameter(recordOf, &records);
    openTimed(state, records.texts);
}
BENCHMARK(BM_ConfigOpenReplayingEverySetting)->Unit(benchmark::kMillisecond);

} // namespace
