// The CDC port's transmit path on the simulated chip: 1 MiB written with
// comm_write on "Cdc0" to the host model, until the host has taken the last
// byte. Host time per MiB, with the virtual time it takes as a counter
// (the comm switch waits 10 ms of virtual time whenever the 4,864-byte ring
// is full). High speed, and full speed (64-byte packets) as the worst case.
#include <benchmark/benchmark.h>

#include <string>

#include "../../tests/sim/simtest.h"
#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "Norvane/usb/usb.h"
#include "rt/rtCircBuf.h"
#include "sim.h"

namespace {

size_t taken = 0;
void count(void *, const uint8_t *, size_t n) {
    taken += n;
}

RTCircBuf mainQueue;
Event mainQueueBuf[maxQueuedEvents];

CommDriver *openCdc(SimUsbSpeed speed) {
    simtest::bootWithConsole();
    event_init();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    comm_init();
    udc_init();
    usb_init();
    CommDriver *cdc = comm_open("Cdc0", nullptr, nullptr);
    sim_usbSerialAttach(count, nullptr);
    sim_usbSetHostSpeed(speed);
    sim_usbPlug(true);
    for (int ms = 0; ms < 2000 && sim_usbSerialKind() == simUsbSerialNone; ++ms)
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
    if (cdc)
        comm_checkConnection(cdc);
    return cdc;
}

void writeMiB(benchmark::State &state, SimUsbSpeed speed) {
    CommDriver *cdc = openCdc(speed);
    if (!cdc || !cdc->isConnected) {
        state.SkipWithError("the CDC port did not come up");
        return;
    }
    std::string data(1 << 20, 'u');
    uint64_t virtualCycles = 0;
    for (auto _ : state) {
        taken = 0;
        uint64_t t0 = sim_now();
        if (comm_write(cdc, data.data(), data.size()) != 0) {
            state.SkipWithError("comm_write failed");
            break;
        }
        while (taken < data.size())
            sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS / 10);
        virtualCycles += sim_now() - t0;
    }
    state.counters["virtual_ms"] = benchmark::Counter(
        double(virtualCycles) / double(SIM_CYCLES_PER_MS), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    sim_usbSerialAttach(nullptr, nullptr);
}

void BM_UsbCdcWrite1MiBHighSpeed(benchmark::State &state) {
    writeMiB(state, simUsbHigh);
}
BENCHMARK(BM_UsbCdcWrite1MiBHighSpeed)->Unit(benchmark::kMillisecond);

void BM_UsbCdcWrite1MiBFullSpeed(benchmark::State &state) {
    writeMiB(state, simUsbFull);
}
BENCHMARK(BM_UsbCdcWrite1MiBFullSpeed)->Unit(benchmark::kMillisecond);

} // namespace
