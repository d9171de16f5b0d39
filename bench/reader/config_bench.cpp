// The parameter database: its start-up (every factory default pushed into
// its owner, then the stored settings replayed) and its command
// processing: one read of two values, the whole settings listing and the
// whole symbology category (118 values read from the decoder library
// through the adapter), with the answers dropped.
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

// The database as at power-on (not timed), with the given records in the
// settings store as far as one sector holds them: the number stored.
size_t freshDatabase(const std::vector<std::string> &saved) {
    configMgr_testReset();
    // The settings store on erased sectors, its classes not yet registered.
    flashMgr_testReset();
    storageMgr_testReset();
    std::memset(sim_norBytes() + memmap_settings0, 0xFF, 2 * memmap_settingsBlockSize);
    storageMgr_init();
    flashMgr_init();
    flashMgr_open();
    size_t stored = 0;
    for (const std::string &record : saved) {
        FlashMgrState s = flashMgr_state();
        if (s.writeAt + 8 + record.size() + 1 >= s.live + memmap_settingsBlockSize)
            break;
        if (flashMgr_write(flashType_settings, reinterpret_cast<const uint8_t *>(record.data()),
                           uint32_t(record.size())) != 0)
            break;
        ++stored;
    }
    event_testReset();
    event_init();
    readerEmitter_init();
    configMgr_init();
    return stored;
}

void openTimed(benchmark::State &state, const std::vector<std::string> &saved) {
    openDatabase();
    size_t stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stored = freshDatabase(saved);
        state.ResumeTiming();
        configMgr_open(configMgr_normal);
    }
    state.counters["records"] = double(stored);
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
// parameter that can be saved, as many as one settings sector holds.
void BM_ConfigOpenReplayingEverySetting(benchmark::State &state) {
    openDatabase();
    Records records;
    configMgr_forEachParameter(recordOf, &records);
    openTimed(state, records.texts);
}
BENCHMARK(BM_ConfigOpenReplayingEverySetting)->Unit(benchmark::kMillisecond);

// Target: 1 ms of host time (optimised build).
void BM_SYG(benchmark::State &state) {
    runCommand(state, "SYALLSG");
}
BENCHMARK(BM_SYG)->Unit(benchmark::kMicrosecond);

} // namespace
