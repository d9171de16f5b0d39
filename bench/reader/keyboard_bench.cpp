// The keyboard wedge: 7,098 bytes of Latin-1 text (every code 32-255 in
// turn, the longest decode result) typed through "German_Win" into a sink
// that only counts the reports. Host time per text; the report count as a
// counter.
#include <benchmark/benchmark.h>

#include <vector>

#include "../../tests/sim/simtest.h"
#include "Norvane/keyboard/hidKb.h"
#include "Norvane/keyboard/language.h"

namespace {

uint64_t reportCount = 0;
int countingSink(InputReport *) {
    ++reportCount;
    return 0;
}

void BM_HidKbSendDataGermanWin7098(benchmark::State &state) {
    simtest::bootWithConsole();
    hidKb_testReset();
    hidKb_init();
    language_init();
    language_setParam(languageParam_activeLanguage, uintptr_t("German_Win"));
    std::vector<uint8_t> text(7098);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t(32 + i % 224);
    for (auto _ : state) {
        reportCount = 0;
        hidKb_sendData(text.data(), uint32_t(text.size()), countingSink);
        benchmark::DoNotOptimize(reportCount);
    }
    state.counters["reports"] = double(reportCount);
}
BENCHMARK(BM_HidKbSendDataGermanWin7098)->Unit(benchmark::kMicrosecond);

} // namespace
