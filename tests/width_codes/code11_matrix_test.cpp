// Code 11 and the Matrix 2 of 5 family (Matrix, Hong Kong, NEC 2 of 5):
// zint symbols read both ways through their rows of the slot tables, the
// character readers' thresholds, the start tests on short lines and the
// check characters.
#include <gtest/gtest.h>

#include "linear/code11.h"
#include "linear/matrix2of5.h"
#include "support/nec2of5.h"
#include "width_support.h"

namespace {

constexpr int32_t kScale = 20; // tenths of a sample per module

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

struct SymbolCase {
    const char *data;
    std::vector<std::string> args;
    uint32_t options; // checkDigitOptions
    const char *text;
    char modifier;
};

TEST(Code11Read, ZintSymbolsBothDirections) {
    const SymbolCase cases[] = {
        {"123-45", {}, 0x80, "123-4552", '0'},          // C and K kept
        {"123-45", {}, 0x80 | 0x800000, "123-45", '2'}, // both removed
        {"123-45", {"--vers=1"}, 0x40, "123-455", '0'}, // C kept
        {"123-45", {"--vers=1"}, 0x40 | 0x800000, "123-45", '2'},
        {"123-45", {"--vers=2"}, 0, "123-45", '0'}, // no check
        {"123", {}, 0x80, "123-4", '0'},            // C is 10, the dash
        {"10", {"--vers=2"}, 0x800000, "10", '0'},  // nothing to remove
    };
    for (const SymbolCase &c : cases) {
        const auto modules = zintModules("CODE11", c.data, c.args);
        ASSERT_FALSE(modules.empty());
        for (bool forward : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.data << " options " << std::hex << c.options
                                              << (forward ? " forwards" : " backwards"));
            auto ctx = makeWidthContext();
            ctx->settings.checkDigitOptions = c.options;
            const LineRead r = readLine(ctx.get(), LinCode11, scaled(modules, kScale), forward, 0);
            EXPECT_EQ(r.start, forward ? 1 : 2);
            EXPECT_EQ(r.decode, 0);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(ctx->result.aimSymbology, 'H');
            EXPECT_EQ(ctx->result.aimModifier, c.modifier);
            EXPECT_EQ(ctx->result.symbologyEx, SYMX_CODE11);
        }
    }
}

// A wrong check character, and a symbol of nothing but check characters,
// are refused; with the check characters switched off any text passes.
TEST(Code11GetData, ChecksRefuseWrongAndCheckOnlySymbols) {
    struct Case {
        std::vector<int32_t> values;
        uint32_t options;
        int32_t accepted;
        const char *text;
    };
    const Case cases[] = {
        {{1, 2, 3, 10, 4, 5, 5}, 0x40, 1, "123-455"},
        {{1, 2, 3, 10, 4, 5, 4}, 0x40, 0, nullptr},
        {{1, 2, 3, 10, 4, 5, 5, 2}, 0x80, 1, "123-4552"},
        {{1, 2, 3, 10, 4, 5, 5, 3}, 0x80, 0, nullptr},
        {{1, 2, 3, 10, 4}, 0x80, 1, "123-4"},
        {{0}, 0x40, 0, nullptr},    // only C (0 over no data)
        {{0, 0}, 0x80, 0, nullptr}, // only C and K
        {{0}, 0, 1, "0"},
    };
    for (const Case &c : cases) {
        auto ctx = makeWidthContext();
        ctx->settings.checkDigitOptions = c.options;
        std::vector<int32_t> values = c.values, q(values.size(), 100);
        EXPECT_EQ(cd1gta00(ctx.get(), values.data(), q.data(), static_cast<int32_t>(values.size())),
                  c.accepted)
            << c.values.size() << " values, options " << c.options;
        if (c.accepted == 1) {
            EXPECT_EQ(text(ctx.get()), c.text);
        }
    }
}

// The character reader raises its threshold by 9/8 when all three bars come
// out wide (a heavy middle bar) and lowers it by 7/8 when none does.
TEST(Code11Chars, RaisedAndLoweredThresholds) {
    struct Case {
        int32_t w[5];
        int32_t value;
    };
    const Case cases[] = {
        {{20, 10, 10, 10, 20}, 1},  // '1' as printed
        {{22, 10, 19, 10, 22}, 1},  // three wide bars at first: raised
        {{10, 23, 10, 10, 16}, 2},  // no wide bar at first: lowered
        {{10, 10, 20, 20, 10}, -1}, // the start/stop pattern is no character
        {{10, 10, 10, 10, 10}, -1}, // no shape
        {{30, 10, 10, 10, 19}, -1}, // wide elements too unlike
    };
    for (const Case &c : cases)
        EXPECT_EQ(code11_readChar(c.w), c.value) << c.w[0] << " " << c.w[2] << " " << c.w[4];
}

std::vector<int32_t> edgesOf(const std::vector<int32_t> &widths) {
    std::vector<int32_t> e = {100};
    for (int32_t w : widths)
        e.push_back(e.back() + w);
    e.resize(40, e.back());
    return e;
}

// With 7 to 10 elements the start test goes by the shape alone; with 11 or
// more it also needs the first character after the start (or, backwards,
// the last before the stop).
TEST(Code11Start, ShortListsByShapeLongOnesWithTheFirstCharacter) {
    struct Case {
        std::vector<int32_t> widths;
        int32_t result;
    };
    const Case cases[] = {
        {{10, 10, 20, 20, 10, 10, 20}, 1},
        {{10, 20, 20, 10, 10, 10, 20, 10}, 2},
        {{10, 10, 20, 20, 10, 10, 10, 10, 10, 10}, 1},
        {{10, 10, 20, 20, 10, 10, 20, 10, 10, 10, 20}, 1}, // then '1'
        {{10, 10, 20, 20, 10, 10, 10, 10, 10, 10, 10}, 0}, // then no character
        {{10, 20, 20, 10, 10, 10, 20, 10, 10, 10, 20}, 2}, // '1' before the stop
        {{10, 10, 10, 10, 10, 10, 10}, 0},
        {{10, 10, 20, 20, 10, 10}, 0}, // six elements
    };
    for (const Case &c : cases) {
        auto ctx = makeWidthContext();
        const std::vector<int32_t> e = edgesOf(c.widths);
        int32_t bar = 0, space = 0;
        EXPECT_EQ(cd1sat00(ctx.get(), &bar, &space, e.data(), c.widths.data(),
                           static_cast<int32_t>(c.widths.size())),
                  c.result)
            << c.widths.size() << " elements";
    }
}

// One unreadable character between the two ends leaves the expected count
// (from the line's length) for the vote, however few characters were read;
// the count of characters up to the end goes to the tally.
TEST(Code11Read, UnreadableCharacterBetweenBothEndsIsLeftForTheVote) {
    auto modules = scaled(zintModules("CODE11", "123-45", {"--vers=2"}), kScale);
    ASSERT_EQ(modules.size(), 6u * 6 + 11);
    // The second character (elements 12-16): five equal widths of the same span.
    int32_t span = 0;
    for (int32_t i = 12; i < 17; ++i)
        span += modules[static_cast<size_t>(i)];
    for (int32_t i = 12; i < 17; ++i)
        modules[static_cast<size_t>(i)] = span / 5;
    auto ctx = makeWidthContext();
    ctx->settings.checkDigitOptions = 0;
    const LineRead r = readLine(ctx.get(), LinCode11, modules, true, 0);
    EXPECT_EQ(r.start, 1);
    EXPECT_EQ(r.decode, kLinearPartial);
    EXPECT_GE(ctx->linear.lineCharCount[0], 6);
    ASSERT_EQ(ctx->linear.vote.countKinds, 1);
    EXPECT_EQ(ctx->linear.vote.countValues[0], 6);
}

TEST(Matrix2of5Read, ZintAndBuiltSymbolsBothDirections) {
    struct Case {
        int32_t index;
        std::vector<int32_t> modules;
        uint32_t options;
        const char *text;
        char modifier;
        uint32_t maskEx;
    };
    const auto matrix = zintModules("C25STANDARD", "123456");
    const auto matrixCheck = zintModules("C25STANDARD", "123456", {"--vers=1"});
    const auto hongKong = zintModules("C25LOGIC", "1234");
    const auto hongKongCheck = zintModules("C25LOGIC", "1234", {"--vers=1"});
    const auto nec = nec2of5Modules("1234565");
    const Case cases[] = {
        {LinMatrix2of5, matrix, 0, "123456", 'M', SYMX_MATRIX2OF5},
        {LinMatrix2of5, matrixCheck, 0x400, "1234565", '0', SYMX_MATRIX2OF5},
        {LinMatrix2of5, matrixCheck, 0x400 | 0x4000000, "123456", '1', SYMX_MATRIX2OF5},
        {LinMatrix2of5, matrixCheck, 0x400 | 0x800, "1234565", '0', SYMX_MATRIX2OF5},
        {LinHongKong2of5, hongKong, 0, "1234", 'h', SYMX_HONGKONG2OF5},
        {LinHongKong2of5, hongKongCheck, 0x1000, "12348", 'h', SYMX_HONGKONG2OF5},
        {LinHongKong2of5, hongKongCheck, 0x1000 | 0x10000000, "1234", 'h', SYMX_HONGKONG2OF5},
        {LinNec2of5, nec, 0, "1234565", 'N', SYMX_NEC2OF5},
        {LinNec2of5, nec, 0x800, "1234565", '2', SYMX_NEC2OF5},
        {LinNec2of5, nec, 0x800 | 0x8000000, "123456", '3', SYMX_NEC2OF5},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.modules.empty());
        for (bool forward : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << "index " << c.index << " options " << std::hex << c.options
                         << (forward ? " forwards" : " backwards"));
            auto ctx = makeWidthContext();
            ctx->settings.checkDigitOptions = c.options;
            const LineRead r = readLine(ctx.get(), c.index, scaled(c.modules, kScale), forward, 0);
            EXPECT_EQ(r.start, forward ? 1 : 2);
            EXPECT_EQ(r.decode, 0);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(ctx->result.aimSymbology, 'X');
            EXPECT_EQ(ctx->result.aimModifier, c.modifier);
            EXPECT_EQ(ctx->result.symbologyEx, c.maskEx);
        }
    }
}

// NEC digits measure their quality against their own pattern like the other
// two: clean widths give 100, so NEC lines can be voted.
TEST(Matrix2of5Read, NecDigitsHaveTheirFullQuality) {
    for (int32_t index : {LinMatrix2of5, LinNec2of5}) {
        const auto modules =
            index == LinNec2of5 ? nec2of5Modules("1234565") : zintModules("C25STANDARD", "1234565");
        auto ctx = makeWidthContext();
        const LineRead r = readLine(ctx.get(), index, scaled(modules, kScale), true, 0);
        ASSERT_EQ(r.decode, 0) << index;
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_EQ(ctx->linear.lineCharQualities[0][i], 100) << index << " digit " << i;
    }
}

// The same bars stand for different digits: pattern 0x06 (narrow, narrow,
// wide, wide, narrow) is 0 in Matrix and Hong Kong 2 of 5 and 3 in NEC.
TEST(Matrix2of5Chars, DigitTablesAndTheMedianTest) {
    const int32_t six[5] = {10, 10, 30, 30, 10};
    EXPECT_EQ(matrix2of5_readDigit(six, LinMatrix2of5, 0), 0);
    EXPECT_EQ(matrix2of5_readDigit(six, LinHongKong2of5, 0), 0);
    EXPECT_EQ(matrix2of5_readDigit(six, LinNec2of5, 0), 3);
    // Pattern 0x11 whose median width (21) lies within 5 % of the threshold
    // (22): refused for all three unless the Matrix check bit is set. A
    // narrow element more than 1.5 from the narrow mean is refused always.
    const int32_t close[5] = {23, 17, 17, 21, 23};
    const int32_t clear[5] = {30, 16, 16, 19, 30};
    for (int32_t index : {LinMatrix2of5, LinHongKong2of5, LinNec2of5}) {
        const int32_t digit = index == LinNec2of5 ? 7 : 1;
        EXPECT_EQ(matrix2of5_readDigit(close, index, 0), -1) << index;
        EXPECT_EQ(matrix2of5_readDigit(close, index, 0x800 | 0x1000), -1) << index;
        EXPECT_EQ(matrix2of5_readDigit(close, index, 0x400), digit) << index;
        EXPECT_EQ(matrix2of5_readDigit(clear, index, 0), digit) << index;
        // A first wide space read narrow and the middle bar wide instead:
        // a misplaced edge, refused even with the check bit.
        const int32_t misplaced[5] = {33, 18, 140, 107, 42};
        EXPECT_EQ(matrix2of5_readDigit(misplaced, index, 0x400), -1) << index;
    }
}

// Short lists: Matrix and NEC go by the shape with a tolerance of 1.3,
// Hong Kong never starts on 7 or 8 elements. NEC takes its bar estimate
// as a third of its first (wide) bar.
TEST(Matrix2of5Start, ShortListsAndEstimates) {
    struct Case {
        int32_t index;
        std::vector<int32_t> widths;
        int32_t result, bar, space;
    };
    const Case cases[] = {
        {LinMatrix2of5, {40, 10, 10, 10, 10, 10, 30}, 1, 10, 10},
        {LinMatrix2of5, {10, 10, 10, 10, 40, 10, 30}, 2, 10, 10},
        {LinMatrix2of5, {40, 10, 10, 14, 10, 10, 30}, 0, 0, 0}, // spaces beyond 1.3
        {LinHongKong2of5, {10, 10, 10, 10, 30, 10, 10}, 0, 0, 0},
        {LinHongKong2of5, {10, 10, 10, 10, 30, 10, 10, 30}, 0, 0, 0},
        {LinNec2of5, {30, 10, 30, 10, 10, 10, 30}, 1, 10, 10},
        {LinNec2of5, {30, 30, 10, 10, 10, 10, 30}, 2, 10, 10},
    };
    for (const Case &c : cases) {
        auto ctx = makeWidthContext();
        const std::vector<int32_t> e = edgesOf(c.widths);
        int32_t bar = 0, space = 0;
        EXPECT_EQ(linear_startSlot(ctx.get(), c.index)(ctx.get(), &bar, &space, e.data(),
                                                       c.widths.data(),
                                                       static_cast<int32_t>(c.widths.size())),
                  c.result)
            << c.index;
        if (c.result != 0) {
            EXPECT_EQ(bar, c.bar) << c.index;
            EXPECT_EQ(space, c.space) << c.index;
        }
    }
}

TEST(Matrix2of5GetData, LengthsAndChecks) {
    struct Case {
        int32_t index;
        std::vector<int32_t> digits;
        uint32_t options;
        int32_t accepted;
        const char *text;
    };
    const Case cases[] = {
        {LinMatrix2of5, {1, 2, 3, 4, 5, 6, 5}, 0x400 | 0x4000000, 1, "123456"},
        {LinMatrix2of5, {1, 2, 3, 4, 5, 6, 4}, 0x400, 0, nullptr},
        {LinMatrix2of5, {0}, 0x400, 0, nullptr}, // only its check digit
        {LinMatrix2of5, {5}, 0, 1, "5"},
        {LinNec2of5, {0}, 0x800, 0, nullptr},
        {LinNec2of5, {1, 2, 3, 4, 5, 6, 4}, 0x400, 1, "1234564"}, // NEC's own bit is clear
        {LinHongKong2of5, {1, 2, 3}, 0, 0, nullptr},
        {LinHongKong2of5, {1, 2, 3, 4}, 0, 1, "1234"},
        {LinHongKong2of5, {1, 2, 3, 4, 8}, 0x1000, 1, "12348"},
        {LinHongKong2of5, {1, 2, 3, 4, 7}, 0x1000, 0, nullptr},
    };
    for (const Case &c : cases) {
        auto ctx = makeWidthContext();
        ctx->linear.locatorId = c.index;
        ctx->settings.checkDigitOptions = c.options;
        std::vector<int32_t> d = c.digits, q(d.size(), 100);
        EXPECT_EQ(mx5gta00(ctx.get(), d.data(), q.data(), static_cast<int32_t>(d.size())),
                  c.accepted)
            << c.index << ", " << c.digits.size() << " digits";
        if (c.accepted == 1) {
            EXPECT_EQ(text(ctx.get()), c.text);
        }
    }
}

} // namespace
