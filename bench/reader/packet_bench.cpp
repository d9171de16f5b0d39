// Host framing: parsing one 64 KB frame (65,524 payload bytes) with its
// CRC through packet_parseBuffer, as the host port hands it over in 512-byte
// reads. The frame is a radio frame, which the reader takes and drops, so
// only the framing is measured.
#include <benchmark/benchmark.h>

#include "Norvane/packet/packet.h"
#include "Norvane/protocol/protocol.h"
#include "common/start.h"
#include "hvframe.h"
#include "sim.h"

namespace {

void BM_ParseFrame64K(benchmark::State &state) {
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    // The boot code up to main: the heap is laid out.
    start_setEntries(nullptr, nullptr);
    reset();
    packet_testReset();
    protocol_testReset();
    packet_init();
    protocol_init();
    PacketModule *link = packet_open();
    if (!link) {
        state.SkipWithError("no link");
        return;
    }
    hvframe::Bytes payload(65524);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 13);
    hvframe::Bytes frame = hvframe::frame(0x0FFFFFFF, 0x40000001, 2, payload);
    for (auto _ : state) {
        for (size_t at = 0; at < frame.size(); at += 512) {
            size_t n = frame.size() - at < 512 ? frame.size() - at : 512;
            packet_parseBuffer(link, frame.data() + at, uint32_t(n));
        }
        benchmark::DoNotOptimize(link->parser.bufferIndex);
    }
    if (link->parser.bufferIndex != 0 || !packet_resendListEmpty(link))
        state.SkipWithError("the frame was not taken whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    packet_testReset();
    protocol_testReset();
}
BENCHMARK(BM_ParseFrame64K)->Unit(benchmark::kMicrosecond);

} // namespace
