// Code 93: zint symbols (plain and Full ASCII) read both ways, the
// half-module rejection, check characters and shift rules.
#include <gtest/gtest.h>

#include "linear/code93.h"
#include "width_support.h"

namespace {

constexpr int32_t kScale = 25;

TEST(Code93Read, ZintSymbolsBothDirections) {
    // zint data (with escapes) and the text it stands for.
    const std::pair<std::string, std::string> cases[] = {
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%",
         "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"},
        {"a+b\\x01\\x1F{~@", "a+b\x01\x1f{~@"},
        {"X", "X"},
    };
    for (const auto &c : cases) {
        const auto modules = zintModules("CODE93", c.first, {"--esc"});
        ASSERT_FALSE(modules.empty());
        for (bool forward : {true, false}) {
            auto ctx = makeWidthContext();
            ctx->active.activeSymbologyMask = SYM_CODE93;
            const LineRead r =
                readLine(ctx.get(), LinCode93, scaled(modules, kScale), forward, 9 * kScale);
            EXPECT_EQ(r.start, forward ? 1 : 2);
            EXPECT_EQ(r.decode, 0) << c.second << " fwd " << forward;
            EXPECT_EQ(r.text, c.second);
            EXPECT_EQ(ctx->result.aimSymbology, 'G');
        }
    }
}

TEST(Code93Lookup, HalfModuleSumsAreRejectedForData) {
    // '0' is 1 3 1 1 1 2; a third element of 1.7 modules puts the third
    // sum, normalised to nine modules, at 0.505 of a module.
    const int32_t exact[6] = {10, 30, 10, 10, 10, 20};
    EXPECT_EQ(code93_lookupTSeq(exact, 4), 0);
    const int32_t half[6] = {10, 30, 17, 10, 10, 20};
    EXPECT_EQ(code93_lookupTSeq(half, 4), -1);
    const int32_t slightly[6] = {10, 30, 11, 10, 10, 20};
    EXPECT_EQ(code93_lookupTSeq(slightly, 4), 0);
}

int32_t getData(DecoderContext *ctx, std::vector<int32_t> data) {
    // Adds C and K and the start/stop characters.
    int32_t C = 0, K = 0;
    const int32_t n = static_cast<int32_t>(data.size());
    for (int32_t k = 0; k < n; ++k)
        C += (1 + k % 20) * data[n - 1 - k];
    C %= 47;
    K = C;
    for (int32_t k = 0; k < n; ++k)
        K += (1 + (k + 1) % 15) * data[n - 1 - k];
    K %= 47;
    std::vector<int32_t> v = {47};
    v.insert(v.end(), data.begin(), data.end());
    v.push_back(C);
    v.push_back(K);
    v.push_back(47);
    std::vector<int32_t> q(v.size(), 100);
    ctx->result.dataLength = 0;
    return cd9gta00(ctx, v.data(), q.data(), static_cast<int32_t>(v.size()));
}

TEST(Code93GetData, ShiftsChecksAndLength) {
    auto ctx = makeWidthContext();
    EXPECT_EQ(getData(ctx.get(), {46, 10}), 1); // (+) A
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->result.data), 1), "a");
    EXPECT_EQ(getData(ctx.get(), {44, 30}), 1); // (%) U
    EXPECT_EQ(ctx->result.dataLength, 1);
    EXPECT_EQ(ctx->result.data[0], 0);
    EXPECT_EQ(getData(ctx.get(), {10, 46}), 0); // shift before C
    ctx->settings.minimumLengths[MINLEN_CODE93] = 2;
    EXPECT_EQ(getData(ctx.get(), {46, 10}), 0); // a pair counts once
    EXPECT_EQ(getData(ctx.get(), {46, 10, 11}), 1);
    std::vector<int32_t> bad = {47, 10, 11, 0, 0, 47};
    std::vector<int32_t> q(6, 100);
    EXPECT_EQ(cd9gta00(ctx.get(), bad.data(), q.data(), 6), 0);
}

// Edges from a width list starting at 0.
std::vector<int32_t> edgesOf(const std::vector<int32_t> &widths) {
    std::vector<int32_t> edges = {0};
    for (int32_t w : widths)
        edges.push_back(edges.back() + w);
    return edges;
}

TEST(Code93Read, ReferenceDecodeGivesDecodability) {
    const std::pair<std::string, std::string> cases[] = {
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%",
         "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"},
        {"a+b\\x01\\x1F{~@", "a+b\x01\x1f{~@"},
    };
    for (const auto &c : cases) {
        auto ctx = makeWidthContext();
        ctx->active.activeSymbologyMask = SYM_CODE93;
        auto widths = scaled(zintModules("CODE93", c.first, {"--esc"}), 30);
        const int32_t n = static_cast<int32_t>(widths.size());
        ASSERT_EQ((n - 1) % 6, 0);
        // Bars spread by a quarter module: edge-to-edge distances stay.
        for (int32_t i = 0; i + 1 < n; i += 2) {
            widths[static_cast<size_t>(i)] += 8;
            widths[static_cast<size_t>(i + 1)] -= 8;
        }
        auto edges = edgesOf(widths);
        int32_t figure = 0, module = 0;
        ASSERT_EQ(cd9rdc00(ctx.get(), &figure, edges.data(), widths.data(), &module, n, 1), 1)
            << c.second;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->result.data),
                              static_cast<size_t>(ctx->result.dataLength)),
                  c.second);
        EXPECT_EQ(module, 30);
        EXPECT_EQ(figure, 100); // every distance half a module from a threshold
        // One edge moved by a fifth of a module: its distances lie 0.3
        // module from a threshold (about 60 percent).
        edges[20] += 6;
        ASSERT_EQ(cd9rdc00(ctx.get(), &figure, edges.data(), widths.data(), &module, n, 1), 1);
        EXPECT_GE(figure, 55);
        EXPECT_LE(figure, 62);
        // Moved past half a module the character no longer reads.
        edges[20] += 10;
        EXPECT_EQ(cd9rdc00(ctx.get(), &figure, edges.data(), widths.data(), &module, n, 1), 0);
        edges[20] -= 16;
        // A character 20 percent wider than its neighbour is refused.
        auto stretched = edges;
        for (size_t i = 13; i < stretched.size(); ++i)
            stretched[i] += 54;
        EXPECT_EQ(cd9rdc00(ctx.get(), &figure, stretched.data(), widths.data(), &module, n, 1), 0);
        // So is a count of 6k - 1 elements.
        EXPECT_EQ(cd9rdc00(ctx.get(), &figure, edges.data(), widths.data(), &module, n - 2, 1), 0);
    }
}

} // namespace
