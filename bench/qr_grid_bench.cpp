// Grid decoding time of QR Code and Micro QR module matrices from zint.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <ctype.h>
#include <memory>
#include <string>
#include <vector>

#include "frame/context.h"
#include "qr/qr_grid.h"

namespace {

// Reads `zint --dump` rows into a square matrix; empty on failure.
std::vector<uint8_t> zintMatrix(const std::string &args, int *side) {
    std::vector<std::string> rows;
    // Standard error is discarded, so a failing zint shows up only as output without rows. The
    // arguments pass through the shell, which is why callers put the data in single quotes.
    FILE *f = popen(("zint --dump " + args + " 2>/dev/null").c_str(), "r");
    if (f == nullptr)
        return {};
    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::string hex;
        for (char *p = line; *p; p++)
            if (isxdigit(static_cast<unsigned char>(*p)))
                hex += *p;
        if (!hex.empty())
            rows.push_back(hex);
    }
    pclose(f);
    // The row count gives the side, because the hex digits round the width up to a multiple of
    // four: 177 modules take 45 digits, or 180 bits, and the last three are ignored.
    const int n = static_cast<int>(rows.size());
    std::vector<uint8_t> m(static_cast<size_t>(n * n));
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n && c / 4 < static_cast<int>(rows[r].size()); c++) {
            const char d = rows[r][c / 4];
            const int v = isdigit(static_cast<unsigned char>(d)) ? d - '0' : toupper(d) - 'A' + 10;
            // The leftmost module is the digit's high bit: 'A' is 10, binary 1010, so its four
            // columns become 1, 0, 1, 0.
            m[r * n + c] = static_cast<uint8_t>((v >> (3 - c % 4)) & 1);
        }
    *side = n;
    return m;
}

// A version above 0 must match the --vers in args; 0 selects the Micro QR entry point.
void runGrid(benchmark::State &state, const std::string &args, int version) {
    int n = 0;
    const std::vector<uint8_t> m = zintMatrix(args, &n);
    auto ctx = std::make_unique<DecoderContext>();
    // Zeroing must come before the mask and matrix size are set, or it would wipe them.
    memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ctx->active.activeSymbologyMask = (1u << 2) | (1u << 25);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = mm.columns = n;
    for (auto _ : state) {
        // Copied afresh each time, so every decode starts from the same modules; the copy is part
        // of the measured time.
        memcpy(mm.modules, m.data(), m.size());
        const int r = version > 0 ? qdcdgt00(ctx.get(), version, 0) : qdcdgm00(ctx.get());
        if (r != 0)
            state.SkipWithError("symbol not decoded");
        benchmark::DoNotOptimize(ctx->result.dataLength);
    }
}

void BM_QrGridVersion40(benchmark::State &state) {
    runGrid(state, "-b QRCODE --vers=40 --secure=1 -d '" + std::string(2000, 'A') + "'", 40);
}
BENCHMARK(BM_QrGridVersion40);

void BM_QrGridVersion10(benchmark::State &state) {
    runGrid(state, "-b QRCODE --vers=10 --secure=2 -d 'https://example.com/qr/0123456789'", 10);
}
BENCHMARK(BM_QrGridVersion10);

void BM_MicroQrGridM4(benchmark::State &state) {
    runGrid(state, "-b MICROQR --vers=4 -d 'M4 BENCH'", 0);
}
BENCHMARK(BM_MicroQrGridM4);

} // namespace
