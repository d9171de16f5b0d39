// The flash drivers over the chip models: a 1 MB read and a 64 KB write
// of the serial flash (on a page boundary, and the worst case at an odd
// offset, which reads and programs one page more), and an 8 KB write of
// the parallel NOR flash (a settings sector). Host time per operation;
// the counter "virtual_ms" is the simulated time one operation takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/os/osCommon.h"
#include "common/start.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/flash/flash_hv3310.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "interrupt/interrupt.h"
#include "sim.h"
#include "utils/mallocWrap.h"
#include "common/init/initCommon.h"

namespace {

// A powered board with the 1 ms tick and the serial flash open; false
// when the chip did not answer.
bool bootBoard() {
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    sim_flashEraseAll();
    mallocWrap_testReset();
    interrupt_testReset();
    timer_testReset();
    os_testReset();
    cpu_testReset();
    ssp_testReset();
    spiFlash_testReset();
    mx25l12855f_testReset();
    w25q128jv_testReset();
    flash_testReset();
    start_setEntries(nullptr, nullptr);
    reset();
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    init_serialFlash();
    return spiFlash_open() == 0;
}

double virtualMs(uint64_t cycles, int64_t iterations) {
    return iterations ? double(cycles) / double(SIM_CYCLES_PER_MS) / double(iterations) : 0;
}

void BM_SpiFlashRead1MB(benchmark::State &state) {
    if (!bootBoard()) {
        state.SkipWithError("no serial flash");
        return;
    }
    std::vector<uint8_t> data(1 << 20);
    uint64_t cycles = 0;
    int failures = 0;
    for (auto _ : state) {
        uint64_t t0 = sim_now();
        failures += spiFlash_read(0x400000, data.data(), uint32_t(data.size())) != 0;
        cycles += sim_now() - t0;
    }
    if (failures)
        state.SkipWithError("a read failed");
    state.counters["virtual_ms"] = virtualMs(cycles, state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(data.size()));
}
BENCHMARK(BM_SpiFlashRead1MB)->Unit(benchmark::kMillisecond);

void BM_SpiFlashWrite64KB(benchmark::State &state) {
    if (!bootBoard()) {
        state.SkipWithError("no serial flash");
        return;
    }
    const uint32_t address = 0x400000 + uint32_t(state.range(0));
    std::vector<uint8_t> data(0x10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    uint64_t cycles = 0;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(sim_spiFlashBytes() + 0x400000, 0xFF, 0x20000);
        state.ResumeTiming();
        uint64_t t0 = sim_now();
        failures += spiFlash_write(address, data.data(), uint32_t(data.size())) != 0;
        cycles += sim_now() - t0;
    }
    if (failures || std::memcmp(sim_spiFlashBytes() + address, data.data(), data.size()) != 0)
        state.SkipWithError("a write failed");
    state.counters["virtual_ms"] = virtualMs(cycles, state.iterations());
}
// On a page boundary, and at an odd offset (257 pages).
BENCHMARK(BM_SpiFlashWrite64KB)->Arg(0)->Arg(0x81)->Unit(benchmark::kMillisecond);

void BM_NorWriteSettingsSector(benchmark::State &state) {
    if (!bootBoard()) {
        state.SkipWithError("no serial flash");
        return;
    }
    std::vector<uint8_t> data(0x2000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13);
    flash_enableWrite();
    uint64_t cycles = 0;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(sim_norBytes() + 0x4000, 0xFF, 0x2000);
        state.ResumeTiming();
        uint64_t t0 = sim_now();
        failures += flash_write(0x4000, data.data(), uint32_t(data.size())) != 0;
        cycles += sim_now() - t0;
    }
    if (failures)
        state.SkipWithError("a write failed");
    state.counters["virtual_ms"] = virtualMs(cycles, state.iterations());
}
BENCHMARK(BM_NorWriteSettingsSector)->Unit(benchmark::kMillisecond);

} // namespace
