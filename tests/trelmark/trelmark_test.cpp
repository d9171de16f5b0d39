// Trelmark codewords and payload: the 4-of-16 block code, the scrambling
// registers, both error-correction levels with and without the scrambling
// layers, erasures of blocks that are no field element, the Standard and CSI
// payload maps, and random input under the sanitizers. Symbols come from the
// toolkit's test encoder; hand-checked values catch a misreading the encoder
// and the decoder could share.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cellgrid/cellgrid.h"
#include "cellgrid/trelmark.h"
#include "cellgrid/trelmark_format.h"
#include "support/context.h"
#include "trelmark_encode.h"

namespace {

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

// One 4 x 4 block inside the first cell's top-left data block.
int32_t blockValue(const std::vector<int> &dark) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> m(100, 0);
    for (int q : dark)
        m[static_cast<size_t>((1 + q / 4) * 10 + 1 + q % 4)] = 1;
    int32_t cw[4] = {};
    dcdggc00(ctx.get(), cw, m.data(), 1, 1);
    return cw[0];
}

TEST(TrelmarkCodewords, BlockRanks) {
    const int32_t a[4] = {0, 1, 2, 3}, b[4] = {0, 1, 2, 4}, c[4] = {0, 1, 2, 15},
                  d[4] = {0, 1, 3, 4}, e[4] = {12, 13, 14, 15};
    EXPECT_EQ(trelmarkRank(a), 0);
    EXPECT_EQ(trelmarkRank(b), 1);
    EXPECT_EQ(trelmarkRank(c), 12);
    EXPECT_EQ(trelmarkRank(d), 13);
    EXPECT_EQ(trelmarkRank(e), 1819);
    EXPECT_EQ(blockValue({0, 1, 2, 3}), 0);
    EXPECT_EQ(blockValue({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 0);
    EXPECT_EQ(blockValue({12, 13, 14, 15}), 1819);
    // A block that does not split 4 to 12 is an erasure, never codeword 0.
    EXPECT_EQ(blockValue({0, 1, 2, 3, 4}), -1);
    EXPECT_EQ(blockValue({}), -1);
    EXPECT_EQ(blockValue({0, 1, 2, 15}), 12);
}

TEST(TrelmarkCodewords, PermutationVisitsEveryPlace) {
    EXPECT_EQ(trelmarkPermutationWidth(15), 4);
    EXPECT_EQ(trelmarkPermutationWidth(16), 5);
    EXPECT_EQ(trelmarkPermutationWidth(596), 10);
    for (int32_t k : {1, 4, 15, 16, 17, 63, 64, 255, 596, 1023})
        for (uint32_t seed : {0u, 1u, static_cast<uint32_t>(k), 1000u}) {
            std::vector<int32_t> pos(static_cast<size_t>(k));
            trelmarkPermutation(k, seed, pos.data());
            EXPECT_EQ(std::set<int32_t>(pos.begin(), pos.end()).size(), static_cast<size_t>(k))
                << k << " " << seed;
            for (int32_t p : pos)
                ASSERT_TRUE(p >= 0 && p < k);
        }
}

// Symbols of every size the reader reads, Standard and CSI mode, both
// levels, scrambled and plain.
TEST(TrelmarkCodewords, EncoderRoundTrip) {
    const char *texts[] = {"ab", "trelmark 2026", "Mixed Case/Path.txt 12345",
                           "bar|pipe \xe9t\xe9"};
    const int32_t sizes[] = {3, 5, 9, 6, 35, 144};
    auto ctx = zeroedContext();
    for (int32_t cells : sizes)
        for (int32_t level = 0; level < 2; ++level)
            for (bool scrambled : {true, false})
                for (bool csi : {false, true})
                    for (const char *t : texts) {
                        SCOPED_TRACE(std::to_string(cells) + " cells, level " +
                                     std::to_string(level) + (scrambled ? "" : " plain") +
                                     (csi ? " CSI" : "") + ": " + t);
                        const auto data = trelmark_encodeText(t, csi);
                        auto cw = trelmark_symbolCodewords(data, cells, level, scrambled);
                        if (cw.empty())
                            continue; // the text does not fit
                        ASSERT_EQ(dcdgdc00(ctx.get(), cw.data(), static_cast<int32_t>(cw.size())),
                                  0);
                        EXPECT_EQ(text(ctx.get()), t);
                        EXPECT_EQ(ctx->result.data[ctx->result.dataLength], 0);
                        EXPECT_EQ(ctx->result.symbology, 1u);
                        EXPECT_EQ(ctx->result.aimSymbology, 'X');
                        EXPECT_EQ(ctx->result.aimModifier, 'G');
                        EXPECT_EQ(ctx->result.quality, 100);
                    }
}

// A known answer, worked out apart from the encoder and the decoder from
// the format's registers and the field: "abcd" (codewords 1 and 67, padded
// with 1505) in 4 cells at the high level. The plain sequence is the data
// and its 10 Reed-Solomon checks (the polynomial vanishes at 2^1 .. 2^10);
// the scrambled one went through both layers, the outer one seeded with
// n = 16 and the inner one with T = (1 + 67 + 4 x 1505) mod 1789 = 721.
TEST(TrelmarkCodewords, KnownCodewordSequences) {
    const std::vector<int32_t> plain = {1,   67,  1505, 1505, 1505, 1505, 843, 1377,
                                        720, 236, 470,  985,  557,  1536, 190, 1496};
    const std::vector<int32_t> scrambled = {1141, 630,  1005, 727, 417, 207,  1407, 1148,
                                            1078, 1734, 1662, 435, 994, 1062, 10,   182};
    const auto data = trelmark_encodeText("abcd");
    ASSERT_EQ(data, (std::vector<int32_t>{1, 67}));
    EXPECT_EQ(trelmark_symbolCodewords(data, 4, 0, false), plain);
    EXPECT_EQ(trelmark_symbolCodewords(data, 4, 0, true), scrambled);
    auto ctx = zeroedContext();
    for (const auto &known : {plain, scrambled}) {
        auto cw = known;
        ASSERT_EQ(dcdgdc00(ctx.get(), cw.data(), 16), 0);
        EXPECT_EQ(text(ctx.get()), "abcd");
        EXPECT_EQ(ctx->result.quality, 100);
    }
}

// e = 10 (16 codewords at the high level) with three errors: quality 40.
// Blocks read as 1789..1819 are erased where the permutation puts them.
TEST(TrelmarkCodewords, ErrorsErasuresAndQuality) {
    auto ctx = zeroedContext();
    const auto data = trelmark_encodeText("abcd");
    auto good = trelmark_symbolCodewords(data, 4, 0, true);
    ASSERT_EQ(good.size(), 16u);
    EXPECT_EQ(trelmarkCheckCount(16, 0), 10);
    auto cw = good;
    cw[1] = (cw[1] + 5) % 1789;
    cw[7] = (cw[7] + 100) % 1789;
    cw[12] = (cw[12] + 1) % 1789;
    ASSERT_EQ(dcdgdc00(ctx.get(), cw.data(), 16), 0);
    EXPECT_EQ(text(ctx.get()), "abcd");
    EXPECT_EQ(ctx->result.quality, 40);
    EXPECT_EQ(ctx->result.auxWord1, 3);
    // Six values that are no field element: erasures, corrected.
    cw = good;
    for (int i : {0, 3, 5, 9, 11, 15})
        cw[static_cast<size_t>(i)] = 1789 + i;
    ASSERT_EQ(dcdgdc00(ctx.get(), cw.data(), 16), 0);
    EXPECT_EQ(text(ctx.get()), "abcd");
    EXPECT_EQ(ctx->result.auxWord2, 6);
    // The plain form takes its erasures where they were read.
    auto plain = trelmark_symbolCodewords(data, 4, 0, false);
    for (int i : {2, 4, 6, 8})
        plain[static_cast<size_t>(i)] = 1819;
    ASSERT_EQ(dcdgdc00(ctx.get(), plain.data(), 16), 0);
    EXPECT_EQ(text(ctx.get()), "abcd");
}

// A symbol that fails the high level is decoded from the saved copy at the
// low level; a level leaving no data codeword is never taken.
TEST(TrelmarkCodewords, LowLevelFromTheCopyAndNoEmptyData) {
    auto ctx = zeroedContext();
    auto cw = trelmark_symbolCodewords(trelmark_encodeText("low level"), 9, 1, true);
    ASSERT_FALSE(cw.empty());
    cw[3] = (cw[3] + 7) % 1789;
    ASSERT_EQ(dcdgdc00(ctx.get(), cw.data(), static_cast<int32_t>(cw.size())), 0);
    EXPECT_EQ(text(ctx.get()), "low level");
    // One cell: four codewords, four check codewords at the low level.
    EXPECT_EQ(trelmarkCheckCount(4, 1), 4);
    int32_t one[4] = {0, 0, 0, 0};
    ctx->result.dataLength = -5;
    EXPECT_EQ(decodeTrelmarkCodewords(ctx.get(), one, 4, 1), -1);
    EXPECT_EQ(ctx->result.dataLength, -5);
}

// Module images of the encoder's cells, grey, through the block
// binarisation and the grid decoder; 13 x 13 cells are too many.
TEST(TrelmarkCodewords, ModuleImages) {
    const struct {
        int32_t rows, cols;
        bool accepted;
    } grids[] = {{1, 3, true}, {1, 5, true},   {1, 9, true},   {2, 3, true},
                 {5, 7, true}, {12, 12, true}, {13, 13, false}};
    auto ctx = zeroedContext();
    for (const auto &g : grids) {
        SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.cols));
        const int32_t cells = g.rows * g.cols;
        auto cw = trelmark_symbolCodewords(trelmark_encodeText("cells"), cells, 0, true);
        if (cells > 149) {
            cw = trelmark_symbolCodewords(trelmark_encodeText("cells"), 149, 0, true);
            cw.resize(static_cast<size_t>(4 * cells), 0);
        }
        const auto modules = trelmark_cellModules(cw, g.rows, g.cols);
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = 10 * g.rows;
        mm.columns = 10 * g.cols;
        for (size_t i = 0; i < modules.size(); ++i)
            mm.modules[i] = static_cast<uint8_t>(modules[i] ? 30 + i % 7 : 220 - i % 5);
        int32_t *codewords = ctx->cellGrid.tmCodewords;
        int32_t r = -1;
        if (cells <= kTrelmarkMaxCells) {
            trelmarkBinarise(mm.modules, g.rows, g.cols);
            dcdggc00(ctx.get(), codewords, mm.modules, g.rows, g.cols);
            r = dcdgdc00(ctx.get(), codewords, 4 * cells);
        } else {
            // The sampler refuses a grid of more cells than a symbol has.
            r = lctgsa00(ctx.get(), ctx->cellGrid.frames, g.rows, g.cols, 0, kCellGridTrelmark, 0);
        }
        if (g.accepted) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(text(ctx.get()), "cells");
        } else {
            EXPECT_EQ(r, -1);
        }
    }
}

TEST(TrelmarkText, StandardAndCsiMaps) {
    const struct {
        const char *name;
        bool csi;
        std::vector<int32_t> cw;
        std::string expect;
    } cases[] = {
        {"pair 0", false, {0}, "aa"},
        {"one-shot shift", false, {32 * 1 + 30, 0}, "bAa"},
        {"caps lock by hi 31", false, {31 * 32 + 2, 0}, "CAA"},
        {"caps lock by lo 31", false, {32 * 3 + 31, 1}, "dAB"},
        {"shift by hi 30", false, {30 * 32 + 4}, "E"},
        {"digits", false, {1024, 1123}, "0099"},
        {"single", false, {1124 + 65, 1124 + 97}, "Aa"},
        {"group separator", false, {1252, 1504}, "\x1d\x01\x1d\xfd"},
        {"nothing", false, {1505}, ""},
        {"high bytes", false, {1506, 1633}, "\x80\xff"},
        {"record separator wqz", false, {1634, 1786}, "\x1ewqz/\x1ewqz/"},
        {"other values", false, {1787, 1788}, "\x1e\x1e"},
        {"pair punctuation", false, {26 * 32 + 27, 28 * 32 + 29}, "./\x1c\x1d"},
        {"csi digits", true, {0, 99}, "0099"},
        {"csi bars", true, {512 + 28 * 32 + 28}, "||"},
        {"csi nothing", true, {100}, ""},
        {"csi separators",
         true,
         {101, 102, 231, 384, 511, 1536, 1788},
         "\x1e\x1e\x1ewqz/\x80\xff\x1d\x01\x1d\xfd"},
        {"csi single", true, {103 + 66}, "B"},
        {"empty", false, {}, ""},
    };
    auto ctx = zeroedContext();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctx->result.aimSymbology = 0;
        if (c.csi)
            getTrelmarkDataCsi(ctx.get(), c.cw.data(), static_cast<int32_t>(c.cw.size()));
        else
            getTrelmarkDataStandard(ctx.get(), c.cw.data(), static_cast<int32_t>(c.cw.size()));
        EXPECT_EQ(text(ctx.get()), c.expect);
        EXPECT_EQ(ctx->result.data[ctx->result.dataLength], 0);
        EXPECT_EQ(ctx->result.aimSymbology, 'X');
        EXPECT_EQ(ctx->result.aimModifier, 'G');
    }
}

// CSI mode is chosen by the first data codeword and drops two codewords.
// The encoder's CSI codewords, checked by hand against the mode's map.
TEST(TrelmarkText, CsiSymbol) {
    auto ctx = zeroedContext();
    const std::vector<int32_t> data = {
        kTrelmarkCsiMark, 7, 12, 34, 512 + 32 * 2 + 3, 100, 100, 100, 100};
    auto cw = trelmark_symbolCodewords(data, 5, 0, true);
    ASSERT_EQ(dcdgdc00(ctx.get(), cw.data(), static_cast<int32_t>(cw.size())), 0);
    EXPECT_EQ(text(ctx.get()), "1234cd");
    EXPECT_EQ(ctx->result.aimSymbology, 'X');
    EXPECT_EQ(
        trelmark_encodeText("12|cD\xe9", true),
        (std::vector<int32_t>{kTrelmarkCsiMark, 0, 12, 512 + 28 * 32 + 2, 103 + 'D', 0xe9 + 256}));
    EXPECT_EQ(trelmark_encodeText("12|cD\xe9"),
              (std::vector<int32_t>{1024 + 12, 1124 + '|', 1124 + 'c', 1124 + 'D', 0xe9 + 1378}));
    // Short data are padded with the mode's empty codeword (1505 would be
    // a letter pair in CSI mode).
    auto padded = trelmark_symbolCodewords(trelmark_encodeText("x", true), 9, 0, false);
    ASSERT_FALSE(padded.empty());
    EXPECT_EQ(padded[3], 100);
    padded = trelmark_symbolCodewords(trelmark_encodeText("x"), 9, 0, false);
    EXPECT_EQ(padded[1], 1505);
}

TEST(TrelmarkCodewords, Fuzz) {
    auto ctx = zeroedContext();
    std::mt19937 rng(4747);
    for (int it = 0; it < 400; ++it) {
        std::vector<int32_t> cw(1 + rng() % 596);
        for (auto &v : cw)
            v = static_cast<int32_t>(rng() % 1900) - (rng() % 50 == 0 ? 3000 : 0);
        auto copy = cw;
        const int32_t r = dcdgdc00(ctx.get(), cw.data(), static_cast<int32_t>(cw.size()));
        EXPECT_TRUE(r == 0 || r == -1);
        getTrelmarkDataStandard(ctx.get(), copy.data(), static_cast<int32_t>(copy.size()));
        getTrelmarkDataCsi(ctx.get(), copy.data(), static_cast<int32_t>(copy.size()));
        EXPECT_LT(ctx->result.dataLength, 7100);
    }
}

} // namespace
