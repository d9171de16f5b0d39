// DotCode codewords and data: zint symbols sampled straight from their
// modules, decoded to their exact text, AIM identifier and flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellgrid/dotcode.h"
#include "dotcode_support.h"
#include "frame/context.h"
#include "support/context.h"

namespace {

// One zint symbol and what its decoding must give. `data` and `zint` go to dotSymbol; `transmit`
// becomes activeTransmitOptions. With 0x10000 the ECI number appears in the text and backslashes
// are doubled; the same ECI 26 symbol with 0 gives the plain text, and modifier 3 both times.
struct DataCase {
    const char *data;
    std::vector<std::string> zint;
    std::string text;
    int modifier; // the digit of the AIM modifier
    uint32_t transmit = 0;
};

// Built from pointer and length, because decoded data may hold zero bytes, as in the \x00 case
// below.
std::string resultText(const DecoderContext &c) {
    return std::string(reinterpret_cast<const char *>(c.result.data),
                       static_cast<size_t>(c.result.dataLength));
}

TEST(DotCodeData, ZintSymbolsDecodeToTheirText) {
    const std::string gs = "\x1d", rs = "\x1e", eot = "\x04";
    // Several expected texts are split into adjacent literals because a \x escape takes every hex
    // digit that follows: "\x1cd" would be one escape, not the byte 0x1c and a 'd'.
    const std::vector<DataCase> cases = {
        {"ABC", {}, "ABC", 0},
        {"Hello, World! 123", {"--cols=20"}, "Hello, World! 123", 0},
        {"12345678", {"--cols=13"}, "12345678", 0},
        {"1712345610A", {}, "1712345610A", 0},
        {"a1234567b\x01\x02 xyz", {}, "a1234567b\x01\x02 xyz", 0},
        {"abcdefgh\\r\\nab\\tc\\x1cd\\x1de\\x1ef",
         {"--esc"},
         "abcdefgh\r\nab\tc\x1c"
         "d\x1d"
         "e\x1e"
         "f",
         0},
        {"\\x01\\x02\\x03\\x04\\x05\\x06\\x07123456789012",
         {"--esc"},
         "\x01\x02\x03\x04\x05\x06\x07"
         "123456789012",
         0},
        {"\\xe9\\xe9\\xe9\\xe9\\xe9\\xe9\\xe9\\xe9\\xe9\\xe9\\xe9abcdefg",
         {"--esc", "--binary"},
         std::string(11, '\xe9') + "abcdefg",
         0},
        {"\\xe9\\xe9\\xe91234\\xe9\\xe9\\xe9",
         {"--esc", "--binary"},
         "\xe9\xe9\xe9"
         "1234\xe9\xe9\xe9",
         0},
        {"\\x00\\x00\\xe9\\x00A", {"--esc", "--binary"}, std::string("\0\0\xe9\0A", 5), 0},
        {"abcdefgh\\xe9abc\\x81",
         {"--esc", "--binary"},
         "abcdefgh\xe9"
         "abc\x81",
         0},
        {"[)>\\R05\\Gabc\\R\\E", {"--esc"}, "[)>" + rs + "05" + gs + "abc" + rs + eot, 0},
        {"[)>\\R06\\GXYZ\\R\\E", {"--esc"}, "[)>" + rs + "06" + gs + "XYZ" + rs + eot, 0},
        {"[)>\\R12\\G123\\R\\E", {"--esc"}, "[)>" + rs + "12" + gs + "123" + rs + eot, 0},
        {"[01]12345678901231[10]ABCDEFGH[21]12345",
         {"--gs1"},
         "0112345678901231"
         "10ABCDEFGH" +
             gs + "2112345",
         1},
        {"abc\\def", {"--eci=26"}, "\\000026abc\\\\def", 3, 0x10000u},
        {"abc\\def", {"--eci=26"}, "abc\\def", 3},
        {"abc", {"--eci=899"}, "\\000899abc", 3, 0x10000u},
        {"abcdef", {"--init"}, "abcdef", 0},
    };
    for (const DataCase &c : cases) {
        // The mask changes the dots but not the data, so each case must give the same text under
        // all five.
        for (const char *mask : {"--mask=1", "--mask=2", "--mask=3", "--mask=4", "--mask=7"}) {
            std::vector<std::string> extra = c.zint;
            extra.push_back(mask);
            const SymbolModules m = dotSymbol(c.data, extra);
            ASSERT_GT(m.cols, 0) << c.data;
            auto ctx = zeroedContext();
            ctx->active.activeTransmitOptions = c.transmit;
            dotSampleFromModules(ctx.get(), m);
            DotFlagRecord f{};
            ASSERT_EQ(dcddgd01(ctx.get(), &f), DOT_DECODED) << c.data << " " << mask;
            EXPECT_EQ(resultText(*ctx), c.text) << c.data << " " << mask;
            EXPECT_EQ(ctx->result.aimSymbology, 'J');
            EXPECT_EQ(ctx->result.aimModifier, '0' + c.modifier) << c.data;
            // Masks 4 to 7 set the corner dots over codeword bits.
            if (std::string(mask) < "--mask=4") {
                // The strings differ only in their last digit, so the comparison above lets masks
                // 1 to 3 through. Their modules are sampled exactly and need no correction, hence
                // full quality.
                EXPECT_EQ(ctx->result.quality, 100) << c.data;
            }
        }
    }
}

} // namespace

namespace {

// Pads data codewords to the symbol's capacity with latches that write
// nothing (B and C latch each other), before a closing structured append.
std::vector<int> padded(std::vector<int> data, int even, int odd) {
    const size_t nd = static_cast<size_t>(dotDataCapacity(even, odd));
    // A closing 108 belongs with the two codewords before it, so the padding goes in front of all
    // three: {106, 33, 34, 18, 20, 108} is filled after the 34. `data` must not exceed the
    // capacity, or nd - data.size() would wrap around.
    const size_t at = data.size() >= 3 && data.back() == 108 ? data.size() - 3 : data.size();
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), nd - data.size(), 106);
    return data;
}

// Raw codewords and the return value expected from dcddgd01: 1 when decoded, negative for a fault.
// `text` and `modifier` are compared only on success.
struct CodewordCase {
    const char *what;
    std::vector<int> data;
    int result;
    std::string text;
    int modifier; // the digit of the AIM modifier
};

TEST(DotCodeData, CodewordRulesAndFaults) {
    // Codewords start as digit pairs, so 12, 34 reads "1234"; after 106 a value is the character
    // code less 32, so 33 is 'A'. Binary groups after 112 are base 103 numbers rewritten in base
    // 259, with one byte fewer than codewords: 2, 27 is 2 * 103 + 27 = 233, or \xe9. The group 0,
    // 2, 52 gives 258, which is no byte, and 102, 102 gives 10608, too large for one base 259
    // digit; both return -5.
    const std::vector<CodewordCase> cases = {
        {"digit pairs without FNC1", {12, 34}, 1, "1234", 1},
        {"FNC1 first", {107, 12, 34}, 1, "1234", 0},
        {"letter then FNC1: indicator", {106, 33, 107, 34}, 1, "B", 2},
        {"two digits then FNC1: indicator", {12, 107, 34}, 1, "34", 2},
        {"FNC1 later: GS",
         {106, 33, 34, 107, 35},
         1,
         "AB\x1d"
         "C",
         0},
        {"ECI 3, backslash doubled", {108, 3, 106, 60, 33}, 1, "\\000003\\\\A", 3},
        {"ECI then digits", {108, 3, 12, 34}, 1, "\\0000031234", 4},
        {"macro 98",
         {106, 98, 33, 34},
         1,
         "[)>\x1e"
         "06\x1d"
         "AB\x1e\x04",
         0},
        {"macro 100",
         {106, 100, 33},
         1,
         "[)>\x1e"
         "A\x04",
         0},
        {"RS later in B", {106, 33, 100}, 1, "A\x1e", 0},
        {"17..10 digits", {100, 12, 34, 56, 106, 33}, 1, "1712345610A", 1},
        {"17..10 cut short", {100, 12, 34}, -5, "", 0},
        {"binary leading zero bytes", {112, 0, 0, 0, 2, 27}, 1, std::string("\0\0\0\xe9", 4), 0},
        {"binary digit above 255", {112, 0, 2, 52}, -5, "", 0},
        {"binary group beyond 259^k", {112, 102, 102}, -5, "", 0},
        {"binary shift C and back",
         {112, 2, 27, 103, 12, 34, 2, 27, 110, 33},
         1,
         "\xe9"
         "1234\xe9"
         "A",
         0},
        {"upper shift B", {106, 111, 73}, 1, "\xe9", 0},
        {"FNC3 first: reader initialisation", {109, 106, 33}, 1, "A", 0},
        {"fifth FNC3 position", {106, 33, 109, 34, 109, 35, 109, 36, 109, 37, 109}, -9, "", 0},
        {"structured append 2 of 4", {106, 33, 34, 18, 20, 108}, 1, "AB", 0},
        {"structured append 4 of 2", {106, 33, 34, 20, 18, 108}, -7, "", 0},
        {"structured append not characters", {106, 33, 12, 34, 108}, -7, "", 0},
    };
    const int even = 20, odd = 21;
    for (const CodewordCase &c : cases) {
        auto ctx = zeroedContext();
        ctx->active.activeTransmitOptions = 0x10000u;
        // A marker: a decode that fails must leave this length untouched, which the check for
        // negative results relies on.
        ctx->result.dataLength = 3;
        dotEncodeSample(ctx.get(), padded(c.data, even, odd), 2, even, odd);
        DotFlagRecord f{};
        ASSERT_EQ(dcddgd01(ctx.get(), &f), c.result) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(ctx->result.dataLength, 3) << c.what;
            continue;
        }
        EXPECT_EQ(resultText(*ctx), c.text) << c.what;
        EXPECT_EQ(ctx->result.aimModifier, '0' + c.modifier) << c.what;
    }
}

TEST(DotCodeData, EciWithoutItsNumber) {
    // 15 lines of 6 dots hold exactly four data codewords.
    auto ctx = zeroedContext();
    ASSERT_EQ(dotDataCapacity(12, 15), 4);
    // These four codewords fill the capacity asserted above, so no padding can follow. The ECI
    // number begun by 108 is cut off after 50, and the decoder reports -8.
    dotEncodeSample(ctx.get(), {106, 33, 108, 50}, 0, 12, 15);
    DotFlagRecord f{};
    EXPECT_EQ(dcddgd01(ctx.get(), &f), -8);
}

TEST(DotCodeData, FlagRecord) {
    auto ctx = zeroedContext();
    const int even = 16, odd = 21;
    // The leading 109 sets the reader flag and is not counted as an FNC3 position. After the latch
    // 106, 33 is 'A', and the 107 right behind it turns that letter into the indicator, which
    // leaves the text. Then 34 is 'B', the second 109 is noted at position 1, after that 'B', and
    // 35 is 'C'. The closing 18, 20, 108 reads as '2' and '4', so the text is "BC", part 2 of 4.
    dotEncodeSample(ctx.get(), padded({109, 106, 33, 107, 34, 109, 35, 18, 20, 108}, even, odd), 1,
                    even, odd);
    DotFlagRecord f{};
    ASSERT_EQ(dcddgd01(ctx.get(), &f), 1);
    EXPECT_EQ(f.flags, DOT_FLAG_READER_INIT | DOT_FLAG_APPLICATION | DOT_FLAG_FNC3 |
                           DOT_FLAG_STRUCTURED_APPEND);
    EXPECT_EQ(f.indicatorLength, 1);
    EXPECT_EQ(f.indicator[0], 'A');
    EXPECT_EQ(f.fnc3Count, 1);
    EXPECT_EQ(f.fnc3Positions[0], 1);
    EXPECT_EQ(f.position, 2);
    EXPECT_EQ(f.count, 4);
    EXPECT_EQ(resultText(*ctx), "BC");
}

TEST(DotCodeData, SizesErasuresAndQuality) {
    struct SizeCase {
        int even, odd;
        int result;
    };
    // 38 dots hold four codewords (mask, one data, three checks); 37 too few.
    for (const SizeCase &c : {SizeCase{4, 19, 1}, SizeCase{2, 37, -10}, SizeCase{2, 39, 1}}) {
        auto ctx = zeroedContext();
        const int nd = c.result > 0 ? dotDataCapacity(c.even, c.odd) : 1;
        dotEncodeSample(ctx.get(), std::vector<int>(static_cast<size_t>(nd), 12), 0, c.even, c.odd);
        // The number of dots is even * odd / 2: 4 x 19 gives 38 and 2 x 37 gives 37. The size is
        // set directly here so that dcddgd01 itself meets the one that is too small.
        if (c.result < 0) {
            ctx->dotcode.sampleEven = c.even;
            ctx->dotcode.sampleOdd = c.odd;
        }
        DotFlagRecord f{};
        EXPECT_EQ(dcddgd01(ctx.get(), &f), c.result) << c.even << "x" << c.odd;
    }
    // Invalid patterns are erasures: 36 of 38 check codewords corrected,
    // 40 too many for the checks, the 41st fails at once.
    const int even = 44, odd = 45;
    const int nd = dotDataCapacity(even, odd);
    ASSERT_EQ(nd / 2 + 3, 38);
    std::vector<int> data(static_cast<size_t>(nd), 0);
    // Staying below 100 keeps the data to plain digit pairs, clear of the codewords with special
    // meaning.
    for (int k = 0; k < nd; ++k)
        data[static_cast<size_t>(k)] = k % 100;
    for (const auto &[count, result] : {std::pair{36, 1}, std::pair{40, -2}, std::pair{41, -3}}) {
        std::vector<int> bad;
        // Takes every second position from 1 on, so no codeword is listed twice and the count of
        // erasures is exact: 36 of them end at 71.
        for (int k = 0; k < count; ++k)
            bad.push_back(1 + 2 * k);
        auto ctx = zeroedContext();
        dotEncodeSample(ctx.get(), data, 3, even, odd, bad);
        DotFlagRecord f{};
        ASSERT_EQ(dcddgd01(ctx.get(), &f), result) << count;
        if (result == 1) {
            EXPECT_EQ(ctx->result.auxWord2, 36);
            EXPECT_EQ(ctx->result.auxWord1, 0);
            // The 36 below the line is two less than the 38 checks, so this symbol still decodes
            // but scores 0. The same sum for the smallest symbol, with three checks and one
            // erasure, is 100 - 100 * 1 / 1, also 0.
            EXPECT_EQ(ctx->result.quality, 100 - 100 * 36 / 36);
        }
    }
    // One erased codeword in the smallest symbol spends all of its
    // checks' worth: quality 0.
    auto ctx = zeroedContext();
    dotEncodeSample(ctx.get(), {12}, 0, 4, 19, {1});
    DotFlagRecord f{};
    ASSERT_EQ(dcddgd01(ctx.get(), &f), 1);
    EXPECT_EQ(ctx->result.auxWord2, 1);
    EXPECT_EQ(ctx->result.quality, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->result.data), 2), "12");
}

TEST(DotCodeData, UncertainDotsBecomeErasures) {
    // Valid patterns with uncertain dots are tried as erasures when the
    // first correction fails.
    const int even = 16, odd = 21;
    auto ctx = zeroedContext();
    dotEncodeSample(ctx.get(), padded({106, 33, 34, 35}, even, odd), 1, even, odd);
    // Turn a dot of six codewords into another valid-looking state: flip
    // two dots of each (stays five dots only by chance), marked uncertain.
    DotCodeState &s = ctx->dotcode;
    int marked = 0;
    // Steps of 7 from 20 reach twelve samples at 97, so the count ends the loop, well inside the
    // 16 * 21 / 2 = 168 dots.
    for (int p = 20; p < 200 && marked < 12; p += 7) {
        s.sample[p] = 2;
        ++marked;
    }
    DotFlagRecord f{};
    EXPECT_EQ(dcddgd01(ctx.get(), &f), 1);
}

TEST(DotCodeData, ZintStructuredAppend) {
    // The counterpart of the hand-made 18, 20, 108 ending: zint writes the sequence itself, and
    // its numbers must come back in the flag record and not in the text.
    const SymbolModules m = dotSymbol("abcdef", {"--structapp=2,4", "--mask=1"});
    auto ctx = zeroedContext();
    dotSampleFromModules(ctx.get(), m);
    DotFlagRecord f{};
    ASSERT_EQ(dcddgd01(ctx.get(), &f), 1);
    EXPECT_EQ(resultText(*ctx), "abcdef");
    EXPECT_EQ(f.position, 2);
    EXPECT_EQ(f.count, 4);
}

} // namespace
