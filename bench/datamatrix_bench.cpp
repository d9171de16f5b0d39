// Data Matrix grid decoding: a full 144 x 144 symbol clean and with errors
// spread over its ten blocks, and a 26 x 26 symbol.
// Run: build/release/bench/kxbench --benchmark_filter=DataMatrix --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datamatrix/dm_decode.h"
#include "frame/context.h"

namespace {

struct Grid {
    int rows = 0;
    int columns = 0;
    std::vector<uint8_t> modules;
};

// zint --dump of a Data Matrix symbol: one hex line per row, four modules
// per digit; the width is the last column that is dark in some row.
Grid zintGrid(const char *args) {
    Grid g;
    std::string cmd = std::string("zint -b 71 --dump ") + args;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return g;
    }
    std::vector<std::vector<uint8_t>> rows;
    char line[4096];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::vector<uint8_t> bits;
        for (const char *p = line; *p != 0; ++p) {
            int v =
                *p >= '0' && *p <= '9' ? *p - '0' : (*p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1);
            if (v < 0) {
                continue;
            }
            for (int b = 3; b >= 0; --b) {
                bits.push_back(static_cast<uint8_t>((v >> b) & 1));
            }
        }
        for (int c = static_cast<int>(bits.size()) - 1; c >= 0; --c) {
            if (bits[c] && c + 1 > g.columns) {
                g.columns = c + 1;
            }
        }
        rows.push_back(bits);
    }
    pclose(f);
    g.rows = static_cast<int>(rows.size());
    for (auto &r : rows) {
        r.resize(static_cast<size_t>(g.columns));
        g.modules.insert(g.modules.end(), r.begin(), r.end());
    }
    return g;
}

DecoderContext *benchContext() {
    static std::unique_ptr<DecoderContext> ctx(new DecoderContext());
    return ctx.get();
}

void decodeLoop(benchmark::State &state, const Grid &g) {
    DecoderContext *ctx = benchContext();
    if (g.rows == 0) {
        state.SkipWithError("zint not available");
        return;
    }
    for (auto _ : state) {
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = g.rows;
        mm.columns = g.columns;
        std::memcpy(mm.modules, g.modules.data(), g.modules.size());
        DataMatrixDecodeInfo info{};
        int r = dcddgd02(ctx, &info);
        if (r <= 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(ctx->result.dataLength);
    }
    state.counters["margin"] = ctx->result.quality;
    state.counters["errors"] = ctx->result.auxWord1;
}

void BM_DataMatrix144Clean(benchmark::State &state) {
    static const Grid g = zintGrid("--vers=24 -d 0123456789");
    decodeLoop(state, g);
}
BENCHMARK(BM_DataMatrix144Clean);

void BM_DataMatrix144Errors(benchmark::State &state) {
    static Grid g = [] {
        Grid grid = zintGrid("--vers=24 -d 0123456789");
        // One wrong module in every eleventh row and column of the data area:
        // scattered codeword errors in every block.
        for (int r = 3; r < grid.rows - 3; r += 11) {
            for (int c = 3; c < grid.columns - 3; c += 11) {
                grid.modules[static_cast<size_t>(r * grid.columns + c)] ^= 1;
            }
        }
        return grid;
    }();
    decodeLoop(state, g);
}
BENCHMARK(BM_DataMatrix144Errors);

void BM_DataMatrix26(benchmark::State &state) {
    static const Grid g = zintGrid("--vers=9 -d DataMatrix26");
    decodeLoop(state, g);
}
BENCHMARK(BM_DataMatrix26);

} // namespace
