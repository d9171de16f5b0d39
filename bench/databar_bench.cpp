// Cost of the GS1 DataBar readers on one scan line: an Omnidirectional
// line (45 elements plus the light margin), an Expanded line of six
// characters (65 elements) and a Limited line, each decoding.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "databar/databar_api.h"
#include "databar/databar_state.h"

namespace {

// Module widths of zint symbols, first bar first.
const int32_t kOmni[] = {1, 1, 1, 3, 1, 3, 1, 5, 1, 1, 3, 9, 1, 1, 3, 1, 3, 2, 3, 1, 1, 1, 1,
                         2, 2, 1, 3, 1, 3, 2, 1, 1, 7, 3, 3, 3, 2, 1, 1, 2, 2, 2, 3, 1, 1, 10};
// Bars sit at even indexes and spaces at odd ones, so these 65 entries begin and end with a bar.
const int32_t kExpanded[] = {1, 1, 3, 2, 1, 5, 1, 2, 2, 1, 8, 4, 1, 1, 3, 4, 1, 2, 2, 3, 1, 1,
                             1, 1, 4, 1, 3, 2, 2, 3, 1, 1, 4, 6, 3, 2, 1, 1, 3, 3, 3, 1, 3, 1,
                             4, 1, 1, 1, 4, 3, 2, 3, 6, 4, 1, 1, 1, 1, 2, 4, 1, 2, 5, 1, 1};
const int32_t kLimited[] = {1, 1, 1, 6, 3, 2, 1, 1, 1, 4, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 2,
                            1, 1, 2, 2, 1, 1, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 4, 4, 1, 1, 1};

// Scales each module to 30 units and adds an offset cycling through -1, 0 and 1, so that widths
// are not exact multiples. Modules 1, 1, 1, 3 become 29, 30, 31, 89.
template <size_t N> std::vector<int32_t> tenths(const int32_t (&m)[N]) {
    std::vector<int32_t> w;
    for (size_t k = 0; k < N; ++k)
        w.push_back(m[k] * 30 + static_cast<int32_t>(k % 3) - 1);
    return w;
}

void BM_DataBarOmniLine(benchmark::State &state) {
    std::vector<int32_t> w = tenths(kOmni);
    // Working space with one entry per element, allocated before timing starts.
    std::vector<int32_t> scratch(w.size());
    DataBarLineState d{};
    uint8_t text[kDataBarTextSize];
    int32_t first = 0, last = 0, result = 0;
    for (auto _ : state) {
        // Runs before every decode because d outlives the iteration. It is handed only omni and
        // omniExtent; deviations and rowHint go from one decode to the next as the reader leaves
        // them.
        dbdecd03(d.omni, d.omniExtent);
        result = dbdecd00(d.omni, d.deviations, w.data(), static_cast<int32_t>(w.size()), text,
                          &first, &last, scratch.data(), &d.rowHint, d.omniExtent);
        benchmark::DoNotOptimize(result);
    }
    // Success is exactly 1. The check follows the loop, so it stays out of the timing and sees the
    // last decode only.
    if (result != 1)
        state.SkipWithError("line not decoded");
}
BENCHMARK(BM_DataBarOmniLine);

void BM_DataBarExpandedLine(benchmark::State &state) {
    std::vector<int32_t> w = tenths(kExpanded);
    DataBarLineState d{};
    uint8_t text[kDataBarTextSize];
    int32_t first = 0, last = 0, result = 0;
    for (auto _ : state) {
        // Same pattern as the Omnidirectional case, on the expanded fields; this reader takes no
        // scratch buffer.
        dbdecd04(d.expanded, d.expandedExtent);
        result = dbdecd02(d.expanded, d.deviations, w.data(), static_cast<int32_t>(w.size()), text,
                          &first, &last, &d.rowHint, d.expandedExtent);
        benchmark::DoNotOptimize(result);
    }
    if (result != 1)
        state.SkipWithError("line not decoded");
}
BENCHMARK(BM_DataBarExpandedLine);

void BM_DataBarLimitedLine(benchmark::State &state) {
    const std::vector<int32_t> w = tenths(kLimited);
    // This reader takes edge positions instead of widths. They are running sums starting at 0, one
    // more than the elements: widths 29, 30, 31 give edges 0, 29, 59, 90.
    std::vector<int32_t> edges(w.size() + 1, 0);
    for (size_t k = 0; k < w.size(); ++k)
        edges[k + 1] = edges[k] + w[k];
    uint8_t text[kDataBarTextSize];
    int32_t first = 0, last = 0, result = 0;
    for (auto _ : state) {
        // The count passed is the number of elements, 45, not the 46 edges. No state object is
        // involved, so nothing needs preparing between iterations.
        result = dbdecd01(edges.data(), static_cast<int32_t>(w.size()), text, &first, &last);
        benchmark::DoNotOptimize(result);
    }
    if (result != 1)
        state.SkipWithError("line not decoded");
}
BENCHMARK(BM_DataBarLimitedLine);

} // namespace
