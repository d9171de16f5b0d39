// Where the time of a cluttered scene goes: the scenes of clutter_bench.cpp
// decoded with every symbology through a table of entry points that times
// each locator and search pass it forwards to (inclusive times: a locator
// called inside another counts in both). Counters per decode: NAME_n calls,
// NAME_ms milliseconds.
// Run: build/release/bench/kxbench --benchmark_filter=ClutterProfile --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "clutter.h"
#include "every_symbology_handle.h"
#include "frame/search_locators.h"
#include "kxd.h"
#include "render.h"

namespace {

// Running totals for one table entry: `name` is the counter prefix and stays fixed, while `calls`
// and `nanos` add up over a whole run and are cleared by `profile`.
struct EntryStat {
    const char *name;
    int64_t calls;
    int64_t nanos;
};

// Rows are matched by position to the index given in `timedTable`: row 10, "barLine", collects the
// calls of `uil1gt01`. Insert or reorder a row and the indices there must move with it.
EntryStat g_stats[] = {
    {"qr", 0, 0},       {"dmBorder", 0, 0}, {"bullseye", 0, 0}, {"aztecLine", 0, 0},
    {"aztec", 0, 0},    {"maxi", 0, 0},     {"trelmark", 0, 0}, {"gridMatrix", 0, 0},
    {"dotcode", 0, 0},  {"classify", 0, 0}, {"barLine", 0, 0},  {"line", 0, 0},
    {"region", 0, 0},   {"twoLineA", 0, 0}, {"twoLineB", 0, 0}, {"twoLineRead", 0, 0},
    {"scanLine", 0, 0}, {"pass", 0, 0},
};

template <auto Member, int Index, typename F> struct Timed;

// Matches a table field that is a function pointer and deduces its return and argument types, so
// `call` has exactly the field's signature and can be stored in it. A field of another kind finds
// only the undefined primary template and does not compile.
template <auto Member, int Index, typename R, typename... A>
struct Timed<Member, Index, R (*SearchLocators::*)(A...)> {
    static R call(A... args) {
        const auto t0 = std::chrono::steady_clock::now();
        // Forwards through the default table, not the installed one, where this field holds `call`
        // itself and would recurse without end.
        R r = (searchLocatorsDefault.*Member)(args...);
        EntryStat &s = g_stats[Index];
        s.calls++;
        s.nanos += std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - t0)
                       .count();
        return r;
    }
};

// Expects a local table named `t` at the point of use.
#define KX_TIMED(field, index)                                                                     \
    t.field = &Timed<&SearchLocators::field, index, decltype(&SearchLocators::field)>::call

SearchLocators timedTable() {
    // Starting from a copy keeps the default function in any field not replaced below.
    SearchLocators t = searchLocatorsDefault;
    KX_TIMED(lctqts00, 0);
    KX_TIMED(lctddf00, 1);
    KX_TIMED(lctavl00, 2);
    KX_TIMED(lctavf00, 3);
    KX_TIMED(lctarf00, 4);
    KX_TIMED(lctmfo00, 5);
    KX_TIMED(lctgfd00, 6);
    KX_TIMED(lcagfb00, 7);
    KX_TIMED(lctddtd0, 8);
    KX_TIMED(cd1vld00, 9);
    KX_TIMED(uil1gt01, 10);
    KX_TIMED(lct1gt00, 11);
    KX_TIMED(lctbgt00, 12);
    KX_TIMED(rbs1dpb0, 13);
    KX_TIMED(rbs1dc00, 14);
    KX_TIMED(cd1pdp00, 15);
    KX_TIMED(analyseScanLine, 16);
    KX_TIMED(dtcsmo00, 17);
    return t;
}

void profile(benchmark::State &state, const GreyImage &img) {
    const int h = bench_everySymbologyHandle(state, img);
    if (h < 0)
        return;
    // Static because the search code is handed its address; it is built once and reused for every
    // scene.
    static const SearchLocators table = timedTable();
    // The totals are global, so without this a scene would include the calls of the one before it.
    for (EntryStat &s : g_stats)
        s.calls = s.nanos = 0;
    search_setLocatorsForTests(&table);
    int64_t runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KXD_Decode(h));
        ++runs;
    }
    search_setLocatorsForTests(nullptr);
    KXD_Destroy(h);
    for (const EntryStat &s : g_stats) {
        // An entry that was never called gets no counters, and zero runs would divide by zero.
        if (s.calls == 0 || runs == 0)
            continue;
        state.counters[std::string(s.name) + "_n"] = static_cast<double>(s.calls) / runs;
        // For example, 3 calls totalling 4,500,000 ns in one run give _n = 3 and _ms = 4.5.
        state.counters[std::string(s.name) + "_ms"] = static_cast<double>(s.nanos) / 1e6 / runs;
    }
}

// range: kind, width, height, angle
void BM_ClutterProfile(benchmark::State &state) {
    ClutterScene s;
    s.kind = static_cast<ClutterKind>(state.range(0));
    s.width = static_cast<int>(state.range(1));
    s.height = static_cast<int>(state.range(2));
    s.angleDeg = static_cast<double>(state.range(3));
    // Same seed as in clutter_bench.cpp, so the times there and the breakdown here belong to the
    // same scenes.
    s.seed = 7;
    state.SetLabel(clutter_name(s.kind));
    profile(state, clutter_render(s));
}

void profileArgs(benchmark::internal::Benchmark *b) {
    // Only the dot display is turned: two angles by two sizes, plus four upright scenes, make
    // eight runs.
    for (int angle : {0, 20}) {
        b->Args({static_cast<int>(ClutterKind::Dots), 480, 480, angle});
        b->Args({static_cast<int>(ClutterKind::Dots), 1280, 960, angle});
    }
    for (ClutterKind k :
         {ClutterKind::Halftone, ClutterKind::Text, ClutterKind::Fabric, ClutterKind::Wood})
        b->Args({static_cast<int>(k), 640, 480, 0});
}

} // namespace

// One iteration means one decode per scene, so the counters show a single decode, not an average.
BENCHMARK(BM_ClutterProfile)->Apply(profileArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
