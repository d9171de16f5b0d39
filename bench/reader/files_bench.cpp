// The flash file system on the serial flash's model, through the wrapper,
// the kit, its glue and the drivers: mounting a volume of 200 files, a
// 1 MB file written and read (on a used volume, where units must be
// erased), the worst case of a write that must first compact units half
// full of garbage, and the kit's memory with 500 files. Host time per
// operation; the counters give the simulated ("virtual") milliseconds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Norvane/storage/fileSystem.h"
#include "Norvane/storage/kit/flkit.h"
#include "common/os/osCommon.h"
#include "common/start.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "drivers/uart/uart_hv3310.h"
#include "interrupt/interrupt.h"
#include "sim.h"
#include "trueffs/flcustom.h"
#include "utils/mallocWrap.h"
#include "common/init/initCommon.h"
#include "../../tests/sim/simtest.h"

namespace {

// A powered board with the serial flash open and the kit as at power-on;
// the flash keeps what it holds.
bool powerOn() {
    SimConfig cfg;
    cfg.echoConsole = false;
    // Every module's records start afresh, as the heap does: the benchmarks
    // run before this one leave theirs (registered indications, ...).
    simtest::boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    init_serialFlash();
    return spiFlash_open() == 0;
}

bool freshVolume() {
    sim_flashSetMemory(SimFlashMemory{});
    sim_flashEraseAll();
    if (!powerOn())
        return false;
    fileSystem_open();
    return fileSystem_isMounted();
}

std::vector<uint8_t> bytesOf(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

// A numbered file name (snprintf: GCC 12 warns falsely on string + to_string).
std::string numbered(const char *prefix, uint32_t i, const char *suffix = "") {
    char name[48];
    std::snprintf(name, sizeof name, "%s%u%s", prefix, unsigned(i), suffix);
    return name;
}

double ms(uint64_t cycles, int64_t n) {
    return n ? double(cycles) / double(SIM_CYCLES_PER_MS) / double(n) : 0;
}

void BM_FileSystemMount200Files(benchmark::State &state) {
    if (!freshVolume()) {
        state.SkipWithError("no volume");
        return;
    }
    for (uint32_t i = 0; i < 200; ++i) {
        std::string name = numbered("file", i, ".txt");
        std::vector<uint8_t> b = bytesOf(256, i);
        fileSystem_writeFile(name.c_str(), b.data(), uint32_t(b.size()));
    }
    uint64_t cycles = 0;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        powerOn();
        state.ResumeTiming();
        uint64_t t0 = sim_now();
        fileSystem_open();
        cycles += sim_now() - t0;
        failures += !fileSystem_isMounted();
    }
    if (failures)
        state.SkipWithError("not mounted");
    state.counters["virtual_ms"] = ms(cycles, state.iterations());
}
BENCHMARK(BM_FileSystemMount200Files)->Unit(benchmark::kMillisecond);

// The volume has held files before: the units the file takes must be
// erased first (the reader's usual case).
void BM_FileSystemWriteRead1MB(benchmark::State &state) {
    if (!freshVolume()) {
        state.SkipWithError("no volume");
        return;
    }
    std::vector<uint8_t> data = bytesOf(1 << 20, 1), back(data.size());
    // Every unit used once: later writes find none blank.
    for (uint32_t i = 0; i < 12; ++i) {
        fileSystem_writeFile("warm", data.data(), uint32_t(data.size()));
        fileSystem_eraseFile("warm");
    }
    uint64_t writeCycles = 0, readCycles = 0;
    int failures = 0;
    for (auto _ : state) {
        uint64_t t0 = sim_now();
        failures += fileSystem_writeFile("one.bin", data.data(), uint32_t(data.size())) != 0;
        uint64_t t1 = sim_now();
        uint32_t size = uint32_t(back.size());
        failures += fileSystem_readFile("one.bin", back.data(), &size, 0) != 0;
        readCycles += sim_now() - t1;
        writeCycles += t1 - t0;
        failures += back != data;
        state.PauseTiming();
        fileSystem_eraseFile("one.bin");
        state.ResumeTiming();
    }
    if (failures)
        state.SkipWithError("a write or read failed");
    state.counters["write_virtual_ms"] = ms(writeCycles, state.iterations());
    state.counters["read_virtual_ms"] = ms(readCycles, state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(data.size()));
}
BENCHMARK(BM_FileSystemWriteRead1MB)->Unit(benchmark::kMillisecond);

// The worst case: the volume is full of units half garbage, so that the
// write must copy the live halves away before it finds room.
void BM_FileSystemWrite1MBAfterCompaction(benchmark::State &state) {
    std::vector<uint8_t> data = bytesOf(1 << 20, 2), piece = bytesOf(30000, 3);
    uint64_t cycles = 0;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshVolume();
        // Pairs of 30,000-byte files fill the volume; one of each pair goes.
        uint32_t pairs = 0;
        for (; pairs < 200; ++pairs) {
            std::string a = numbered("a", pairs), b = numbered("b", pairs);
            if (fileSystem_writeFile(a.c_str(), piece.data(), uint32_t(piece.size())) != 0 ||
                fileSystem_writeFile(b.c_str(), piece.data(), uint32_t(piece.size())) != 0)
                break;
        }
        for (uint32_t i = 0; i < pairs; ++i)
            fileSystem_eraseFile(numbered("a", i).c_str());
        state.ResumeTiming();
        uint64_t t0 = sim_now();
        failures += fileSystem_writeFile("big", data.data(), uint32_t(data.size())) != 0;
        cycles += sim_now() - t0;
    }
    if (failures)
        state.SkipWithError("the write failed");
    state.counters["virtual_ms"] = ms(cycles, state.iterations());
}
BENCHMARK(BM_FileSystemWrite1MBAfterCompaction)->Unit(benchmark::kMillisecond)->Iterations(2);

// The kit's memory with 500 files: its fixed records and the peak of its
// directory in the heap (the glue's 68 KB of buffers come on top).
void BM_FileSystemKitMemory500Files(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        freshVolume();
        state.ResumeTiming();
        for (uint32_t i = 0; i < 500; ++i) {
            std::string name = numbered("file", i, ".dat");
            std::vector<uint8_t> b = bytesOf(256, i);
            fileSystem_writeFile(name.c_str(), b.data(), uint32_t(b.size()));
        }
    }
    FLMemoryUse m = flMemoryUse();
    state.counters["kit_fixed_KB"] = m.fixedBytes / 1024.0;
    state.counters["kit_heap_peak_KB"] = m.heapPeakBytes / 1024.0;
    state.counters["kit_total_KB"] = (m.fixedBytes + m.heapPeakBytes) / 1024.0;
}
BENCHMARK(BM_FileSystemKitMemory500Files)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
