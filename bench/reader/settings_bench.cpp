// The settings store on the parallel NOR flash model: a start with a full
// settings sector (200 stored settings among deleted records, no erase
// needed) and their replay; one S of an INT parameter (a record appended,
// the older one marked deleted); and an S that finds the sector full and
// switches sectors (200 records copied, the old sector erased). Host time
// per operation; the counter "virtual_ms" is the simulated time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/configMgr/configStore.h"
#include "Norvane/event/event.h"
#include "Norvane/storage/flashMgr.h"
#include "Norvane/storage/storageMgr.h"
#include "common/start.h"
#include "drivers/flash/flash_hv3310.h"
#include "sim.h"

namespace {

constexpr size_t storedSettings = 200;

void dropAnswer(const char *, int) {}

double virtualMs(uint64_t cycles, int64_t iterations) {
    return iterations ? double(cycles) / double(SIM_CYCLES_PER_MS) / double(iterations) : 0;
}

// The store and the database as a start brings them up, on the settings
// sectors as they are.
void startStoreAndDatabase() {
    storageMgr_init();
    flashMgr_init();
    flashMgr_open();
    configMgr_init();
    configMgr_open(configMgr_normal);
}

// Everything the start above sets up, forgotten (the flash keeps its bytes).
void forgetStoreAndDatabase() {
    configMgr_testReset();
    flashMgr_testReset();
    storageMgr_testReset();
    event_testReset();
    event_init();
    readerEmitter_init();
}

// What the database, the store and the decoder hold on the heap, freed
// while the heap is still the one they came from.
void freeAll() {
    configMgr_testReset();
    flashMgr_testReset();
    storageMgr_testReset();
    decoder_testReset();
}

// Power on: the heap laid out, the decoder's settings reachable. Every
// benchmark here starts so and ends with freeAll, so that nothing it
// allocated is freed later on a heap laid out again.
void powerOn() {
    freeAll(); // an earlier benchmark's database, on its own heap
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    start_setEntries(nullptr, nullptr);
    reset();
    decoder_open();
    event_testReset();
    event_init();
    readerEmitter_init();
}

// Erased settings sectors and a fresh start on them.
void startEmpty() {
    forgetStoreAndDatabase();
    std::memset(sim_norBytes() + memmap_settings0, 0xFF, 2 * memmap_settingsBlockSize);
    startStoreAndDatabase();
}

struct Records {
    std::vector<std::string> texts;
};

// A 'P' record of every INT parameter that may be stored, at a value off
// its factory default (so replay sets something).
void intRecordOf(ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
    auto *records = static_cast<Records *>(ctx);
    if (records->texts.size() >= storedSettings || !(p->prop.act & SUPP_S) ||
        p->prop.type != TYPE_INT)
        return;
    char buf[configMgr_recordBufSize];
    int n = configStore_recordText(cat, sub, p, 'P', buf);
    if (n > 0)
        records->texts.emplace_back(buf, size_t(n));
}

// Any parameter that may be stored, at its current value.
void anyRecordOf(ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
    auto *records = static_cast<Records *>(ctx);
    if (records->texts.size() >= storedSettings || !(p->prop.act & SUPP_S))
        return;
    char buf[configMgr_recordBufSize];
    int n = configStore_recordText(cat, sub, p, 'P', buf);
    if (n > 0)
        records->texts.emplace_back(buf, size_t(n));
}

int writeRecord(const std::string &record) {
    std::string text = record;
    savedParams.data = reinterpret_cast<uint8_t *>(text.data());
    savedParams.len = uint32_t(text.size());
    int r = storage_write(&savedParams);
    savedParams.data = nullptr;
    return r;
}

// The live sector filled with 200 settings records, then deleted records
// up to `leave` bytes before its end. False when a write failed.
bool fillSector(uint32_t leave) {
    startEmpty();
    Records records;
    configMgr_forEachParameter(intRecordOf, &records);
    configMgr_forEachParameter(anyRecordOf, &records);
    for (const std::string &record : records.texts) {
        if (writeRecord(record) != 0)
            return false;
    }
    const std::string filler = "ZZ" + std::string(90, 'x');
    const uint32_t entryBytes = uint32_t(filler.size()) + 6;
    FlashMgrState s = flashMgr_state();
    while (s.writeAt + entryBytes + leave < s.live + memmap_settingsBlockSize) {
        if (writeRecord(filler) != 0)
            return false;
        s = flashMgr_state();
    }
    // One more filler, sized to leave exactly `leave` bytes.
    uint32_t rest = s.live + memmap_settingsBlockSize - s.writeAt;
    if (rest >= leave + 6 + 4) {
        if (writeRecord("ZZ" + std::string((rest - leave - 6 - 2) & ~1u, 'y')) != 0)
            return false;
    }
    std::string prefix = "ZZ";
    savedParams.data = reinterpret_cast<uint8_t *>(prefix.data());
    savedParams.len = 2;
    int r = storage_remove(&savedParams, false);
    savedParams.data = nullptr;
    return r == 0 && storage_count(&savedParams) == records.texts.size() &&
           flashMgr_state().switchovers == 0;
}

// A start on a full sector: the store finds its live sector and write
// address, the database pushes its factory defaults, then replays the 200
// records (target: 50 ms).
void BM_SettingsStartUpFullSector(benchmark::State &state) {
    powerOn();
    if (!fillSector(64)) {
        freeAll();
        state.SkipWithError("the sector could not be filled");
        return;
    }
    std::vector<uint8_t> image(sim_norBytes() + memmap_settings0,
                               sim_norBytes() + memmap_settings0 + 2 * memmap_settingsBlockSize);
    uint64_t cycles = 0;
    uint32_t ops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetStoreAndDatabase();
        std::memcpy(sim_norBytes() + memmap_settings0, image.data(), image.size());
        uint32_t ops0 = sim_flashOps(simFlashNor);
        uint64_t t0 = sim_now();
        state.ResumeTiming();
        startStoreAndDatabase();
        state.PauseTiming();
        cycles += sim_now() - t0;
        ops += sim_flashOps(simFlashNor) - ops0;
        state.ResumeTiming();
    }
    if (storage_count(&savedParams) != storedSettings)
        state.SkipWithError("records lost");
    state.counters["virtual_ms"] = virtualMs(cycles, state.iterations());
    state.counters["nor_ops"] = double(ops) / double(state.iterations());
    state.counters["used_bytes"] = double(flashMgr_state().writeAt - flashMgr_state().live);
    freeAll();
}
BENCHMARK(BM_SettingsStartUpFullSector)->Unit(benchmark::kMillisecond);

// One S of an INT parameter: its new record appended, the older one
// deleted (target: 5 ms). The sectors start afresh before one fills, so no
// switchover is counted here.
void BM_SettingsSaveInt(benchmark::State &state) {
    powerOn();
    startEmpty();
    uint64_t cycles = 0;
    int failures = 0;
    char cmd[32];
    int value = 2;
    for (auto _ : state) {
        if (flashMgr_state().writeAt + 64 >= flashMgr_state().live + memmap_settingsBlockSize) {
            state.PauseTiming();
            startEmpty();
            state.ResumeTiming();
        }
        int n = std::snprintf(cmd, sizeof cmd, "RDTCSMD%d", value);
        value = value == 2 ? 3 : 2;
        uint64_t t0 = sim_now();
        failures += cmd_processCommand(cmd, n, 0, dropAnswer) != 0;
        cycles += sim_now() - t0;
    }
    if (failures || flashMgr_state().switchovers != 0)
        state.SkipWithError("a save failed or switched sectors");
    state.counters["virtual_ms"] = virtualMs(cycles, state.iterations());
    freeAll();
}
BENCHMARK(BM_SettingsSaveInt)->Unit(benchmark::kMicrosecond);

// The S that finds the sector full: the switchover copies the 200 records
// into the other sector and erases the full one, then the record goes in.
void BM_SettingsSwitchover(benchmark::State &state) {
    powerOn();
    if (!fillSector(4)) {
        freeAll();
        state.SkipWithError("the sector could not be filled");
        return;
    }
    std::vector<uint8_t> image(sim_norBytes() + memmap_settings0,
                               sim_norBytes() + memmap_settings0 + 2 * memmap_settingsBlockSize);
    uint64_t cycles = 0;
    int failures = 0;
    char cmd[] = "RDTCSMD3";
    for (auto _ : state) {
        state.PauseTiming();
        forgetStoreAndDatabase();
        std::memcpy(sim_norBytes() + memmap_settings0, image.data(), image.size());
        startStoreAndDatabase();
        state.ResumeTiming();
        uint64_t t0 = sim_now();
        failures += cmd_processCommand(cmd, int(sizeof cmd - 1), 0, dropAnswer) != 0;
        cycles += sim_now() - t0;
        failures += flashMgr_state().switchovers != 1;
    }
    if (failures)
        state.SkipWithError("the save did not switch sectors");
    state.counters["virtual_ms"] = virtualMs(cycles, state.iterations());
    state.counters["copied"] = double(storage_count(&savedParams));
    freeAll();
}
BENCHMARK(BM_SettingsSwitchover)->Unit(benchmark::kMillisecond);

} // namespace
