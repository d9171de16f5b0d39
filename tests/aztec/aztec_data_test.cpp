// The Aztec data decoder on zint symbols placed straight into the module
// matrix: the mode message, the data-codeword count with its top bit, the
// correction reserve, erasures, and random matrices under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "aztec/aztec_decode.h"
#include "support/context.h"
#include "support/zint_symbol.h"

namespace {

// Puts a zint Aztec symbol into the module matrix; the 15 x 15 core first
// when `core` is set.
void place(DecoderContext *ctx, const SymbolModules &m, bool core) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = core ? 15 : m.cols, o = core ? m.cols / 2 - 7 : 0;
    mm.rows = mm.columns = n;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            mm.modules[r * n + c] = m.dark(c + o, r + o) ? 1 : 0;
}

struct Mode {
    int32_t rotation, compact, layers, data, corrections;
};

Mode modeOf(DecoderContext *ctx, const SymbolModules &m) {
    place(ctx, m, true);
    Mode r{};
    r.rotation = readModeMessage(ctx, &r.compact, &r.layers, &r.data, &r.corrections);
    return r;
}

int32_t decode(DecoderContext *ctx, const SymbolModules &m, int32_t layers, int32_t data) {
    place(ctx, m, false);
    AztecResultFlags flags{};
    return dcdagd00(ctx, &flags, layers, data);
}

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

// Mode messages of every kind of symbol: compact or full range, layers.
TEST(AztecData, ModeMessages) {
    struct Case {
        int vers, compact, layers;
    } cases[] = {{1, 1, 1}, {4, 1, 4}, {5, 0, 1}, {12, 0, 8}, {20, 0, 16}, {36, 0, 32}};
    auto ctx = zeroedContext();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vers);
        const SymbolModules &m =
            zintSymbol("AZTEC", "MODE", {"--vers=" + std::to_string(c.vers)}, 1);
        const Mode mode = modeOf(ctx.get(), m);
        EXPECT_EQ(mode.rotation, 0);
        EXPECT_EQ(mode.compact, c.compact);
        EXPECT_EQ(mode.layers, c.layers);
        EXPECT_EQ(mode.corrections, 0);
        ASSERT_EQ(decode(ctx.get(), m, mode.layers, mode.data), 0);
        EXPECT_EQ(text(ctx.get()), "MODE");
    }
}

// A compact one-layer symbol (17 codewords): a count with bit 32 set loses
// it; a count beyond the symbol without that bit, or still beyond it once
// the bit is gone, fails with -6; a size that does not fit the layers -1.
TEST(AztecData, DataCodewordCounts) {
    auto ctx = zeroedContext();
    const SymbolModules &m = zintSymbol("AZTEC", "COUNT", {"--vers=1"}, 1);
    const Mode mode = modeOf(ctx.get(), m);
    ASSERT_EQ(mode.layers, 1);
    struct Case {
        int32_t layers, data, result;
    } cases[] = {{1, mode.data, 0}, {1, mode.data + 32, 0}, {1, 18, -6},
                 {1, 60, -6},       {2, mode.data, -1},     {0, mode.data, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers << " layers, " << c.data << " codewords");
        EXPECT_EQ(decode(ctx.get(), m, c.layers, c.data), c.result);
        if (c.result == 0)
            EXPECT_EQ(text(ctx.get()), "COUNT");
        else
            EXPECT_EQ(ctx->result.dataLength, 0);
    }
}

// Corrections that reach into the reserve are refused although the
// Reed-Solomon decoder succeeds; erased codewords are restored.
TEST(AztecData, CorrectionReserveAndErasures) {
    auto ctx = zeroedContext();
    const AztecSymbolRow &row = aztecSymbolRow(1);
    const int32_t n = row.codewords;
    uint8_t clean[64];
    Mode mode{};
    // A symbol whose check codewords hold no 0 or 63 (which count as
    // erasures anyway).
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 50);
        const SymbolModules &m =
            zintSymbol("AZTEC", "RESERVE" + std::to_string(attempt) + " 0123456789 ABCDEFGHIJ",
                       {"--vers=2"}, 1);
        mode = modeOf(ctx.get(), m);
        ASSERT_EQ(decode(ctx.get(), m, mode.layers, mode.data), 0);
        bool plain = true;
        for (int32_t j = 0; j < n; ++j) {
            clean[j] = static_cast<uint8_t>(ctx->aztec.codewords[j]);
            plain = plain && clean[j] != 0 && clean[j] != 63;
        }
        if (plain)
            break;
    }
    const int32_t k = n - mode.data;
    struct Case {
        int errors, erasures;
        bool accepted;
    } cases[] = {
        {0, 0, true},
        {0, 3, true},
        {(k - 3) / 2, 0, true},      // 2c just below k - 2
        {(k - 2 + 1) / 2, 0, false}, // 2c at k - 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.errors << " errors, " << c.erasures << " erasures");
        uint8_t words[64];
        std::memcpy(words, clean, sizeof words);
        // In the data codewords: the check codewords are left as they are.
        // (A wrong value of 0 or 63 would count as an erasure.)
        for (int e = 0; e < c.errors; ++e) {
            const int v = words[2 * e] ^ 0x15;
            words[2 * e] = static_cast<uint8_t>(v == 0 || v == 63 ? words[2 * e] ^ 0x06 : v);
        }
        for (int e = 0; e < c.erasures; ++e)
            words[2 * e + 1] = 0;
        const int32_t r = correctAztecCodewords(ctx.get(), words, 1, mode.data);
        if (c.accepted) {
            EXPECT_EQ(r, c.errors + c.erasures);
            EXPECT_EQ(0, std::memcmp(words, clean, static_cast<size_t>(mode.data)));
            EXPECT_EQ(ctx->result.auxWord1, c.errors);
            EXPECT_EQ(ctx->result.auxWord2, c.erasures);
        } else {
            EXPECT_LT(r, 0);
        }
    }
}

// Random matrices, layers and counts never read or write outside their
// buffers and give a code the decoder knows.
TEST(AztecData, RandomMatricesStayInBounds) {
    auto ctx = zeroedContext();
    std::mt19937 rng(43);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t sizes[] = {15, 19, 23, 27, 31, 37, 41, 67, 101, 151, 14, 200};
    for (int k = 0; k < 600; ++k) {
        const int32_t size = sizes[rng() % 12];
        mm.rows = mm.columns = size > MODULE_MATRIX_MAX_SIDE ? MODULE_MATRIX_MAX_SIDE : size;
        const int32_t cells = mm.rows * mm.columns;
        const uint32_t bias = rng() % 4;
        for (int32_t j = 0; j < cells; ++j)
            mm.modules[j] = bias == 0 ? (rng() & 1) : (rng() % 8 < bias ? 1 : 0);
        ctx->active.activeTransmitOptions = (k & 1) ? 0x10000u : 0;
        AztecResultFlags flags{};
        const int32_t layers = static_cast<int32_t>(rng() % 34);
        const int32_t data = static_cast<int32_t>(rng() % 2100);
        const int32_t r = dcdagd00(ctx.get(), &flags, layers, data);
        EXPECT_TRUE(r == 0 || (r <= -1 && r >= -8)) << r;
        EXPECT_GE(ctx->result.dataLength, 0);
        EXPECT_LT(ctx->result.dataLength, RESULT_DATA_SIZE);
    }
}

} // namespace
