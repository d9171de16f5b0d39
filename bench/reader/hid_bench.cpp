// The HID vendor class's transmit path on the simulated chip: 64 KiB of
// host packets written with comm_write on "HidVendor" to the host model's
// HID class, until the host has taken the last report. Host time per
// 64 KiB, with the virtual time it takes as a counter (one 64-byte report
// of 63 bytes a poll: 1 ms at full speed, the worst case; 125 us at high).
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
void count(void *, const uint8_t *report, size_t n) {
    if (n)
        taken += report[0];
}

RTCircBuf mainQueue;
Event mainQueueBuf[maxQueuedEvents];

CommDriver *openVendor(SimUsbSpeed speed) {
    comm_testReset();
    simtest::bootWithConsole();
    event_init();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    comm_init();
    udc_init();
    usb_init();
    CommDriver *vendor = comm_open("HidVendor", nullptr, nullptr);
    sim_usbHidAttach(count, nullptr);
    sim_usbSetHostSpeed(speed);
    sim_usbPlug(true);
    for (int ms = 0; ms < 2000 && !sim_usbHidReady(); ++ms)
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
    if (vendor)
        comm_checkConnection(vendor);
    return vendor;
}

// Host packets: frames of 1,024 bytes as the packet layer sends them (a
// header, the payload, a CRC), back to back.
std::string hostPackets(size_t total) {
    std::string s;
    for (uint32_t n = 0; s.size() < total; ++n) {
        std::string frame = "\x02\x01";
        frame += char(n >> 8);
        frame += char(n);
        frame.resize(1022, char('a' + n % 26));
        frame += "\x12\x34";
        s += frame;
    }
    s.resize(total);
    return s;
}

void write64KiB(benchmark::State &state, SimUsbSpeed speed) {
    CommDriver *vendor = openVendor(speed);
    if (!vendor || !vendor->isConnected) {
        state.SkipWithError("the HID vendor class did not come up");
        return;
    }
    std::string data = hostPackets(64 * 1024);
    uint64_t virtualCycles = 0;
    for (auto _ : state) {
        taken = 0;
        uint64_t t0 = sim_now();
        if (comm_write(vendor, data.data(), data.size()) != 0) {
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
    sim_usbHidAttach(nullptr, nullptr);
}

void BM_UsbHidVendorWrite64KiBFullSpeed(benchmark::State &state) {
    write64KiB(state, simUsbFull);
}
BENCHMARK(BM_UsbHidVendorWrite64KiBFullSpeed)->Unit(benchmark::kMillisecond);

void BM_UsbHidVendorWrite64KiBHighSpeed(benchmark::State &state) {
    write64KiB(state, simUsbHigh);
}
BENCHMARK(BM_UsbHidVendorWrite64KiBHighSpeed)->Unit(benchmark::kMillisecond);

} // namespace
