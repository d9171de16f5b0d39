// The decoder adapter's own cost around KXD_Operate: one decoder_vidazeRazu
// of a 1280 x 960 frame with the library's search replaced by an empty one
// (the time limits read, the image and window set, the time charged to the
// simulated chip, the lock), on the simulated chip.
#include <benchmark/benchmark.h>

#include <vector>

#include "../../tests/sim/simtest.h"
#include "Decoder/decoder.h"
#include "kxd.h"

extern "C" int __real_KXD_Operate(int handle);
namespace {
bool emptySearch = false;
}
extern "C" int __wrap_KXD_Operate(int handle) {
    return emptySearch ? 0 : __real_KXD_Operate(handle);
}

static void BM_AdapterAroundOperate(benchmark::State &state) {
    simtest::bootWithConsole();
    int handle = decoder_open();
    std::vector<uint8_t> frame(size_t(1280) * 960, 200);
    static Decoder_Decodes results;
    emptySearch = true;
    for (auto _ : state) {
        results.count = 0;
        bool any = false;
        DecodeParams p{};
        p.pixels = frame.data();
        p.lineDelta = p.width = 1280;
        p.height = 960;
        p.result = &results;
        p.maxNewDecodes = 1;
        p.anySymbolWasDecoded = &any;
        benchmark::DoNotOptimize(decoder_vidazeRazu(handle, &p));
    }
    emptySearch = false;
    decoder_testReset();
}
BENCHMARK(BM_AdapterAroundOperate)->Unit(benchmark::kMicrosecond);
