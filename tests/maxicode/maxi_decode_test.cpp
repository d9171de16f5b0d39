// The MaxiCode grid decoder on 974-module grids: zint symbols of every mode
// and code set, and grids built from chosen codewords for the edge cases.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aztec/maxi.h"
#include "frame/context.h"
#include "maxi_support.h"
#include "support/context.h"

namespace {

using Args = std::vector<std::string>;

struct ZintCase {
    const char *name;
    std::string data;
    Args args;
    std::string expected;
    int mode;
};

// zint symbols of modes 2 to 6 decode to their text; modes 2 and 3 put the
// postal code, country and class first, and a message header before them.
TEST(MaxiDecode, ZintSymbolsOfEveryMode) {
    const std::string fields = "152382802\x1d"
                               "840\x1d"
                               "001\x1d";
    const ZintCase cases[] = {
        {"mode 2",
         "Hello World",
         {"--mode=2", "--primary=152382802840001"},
         fields + "Hello World",
         2},
        {"mode 2 header",
         "Hello World",
         {"--mode=2", "--primary=152382802840001", "--scmvv=96"},
         "[)>\x1e"
         "01\x1d"
         "96" +
             fields + "Hello World",
         2},
        {"mode 2 short postal code",
         "x",
         {"--mode=2", "--primary=12345840001"},
         "12345\x1d"
         "840\x1d"
         "001\x1dx",
         2},
        {"mode 3",
         "ABC",
         {"--mode=3", "--primary=B1050056999"},
         "B1050 \x1d"
         "056\x1d"
         "999\x1d"
         "ABC",
         3},
        {"mode 4 sets A and B",
         "Mixed case Text {|}~ ;<=>?@[\\]^_` 0123",
         {"--mode=4"},
         "Mixed case Text {|}~ ;<=>?@[\\]^_` 0123",
         4},
        {"mode 4 numeric shifts",
         "Nr 1234567890123456789012345 end",
         {"--mode=4"},
         "Nr 1234567890123456789012345 end",
         4},
        {"mode 5",
         "Enhanced error correction 555",
         {"--mode=5"},
         "Enhanced error correction 555",
         5},
        {"mode 6", "reader programming", {"--mode=6"}, "reader programming", 6},
    };
    auto ctx = zeroedContext();
    for (const ZintCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> grid = maxiGrid(c.data, c.args);
        ASSERT_EQ(grid.size(), 974u);
        const GridDecode g = decodeGrid(ctx.get(), grid);
        EXPECT_EQ(g.result, 0);
        EXPECT_EQ(g.text, c.expected);
        EXPECT_EQ(g.flags & 7, c.mode & 7);
        EXPECT_EQ((g.flags & MAXI_FLAG_MODE6) != 0, c.mode == 6);
        EXPECT_EQ(ctx->result.quality, 100);
        EXPECT_EQ(ctx->result.auxWord1, 0);
        EXPECT_EQ(ctx->result.auxWord2, 0);
    }
}

// Every byte value through code sets A to E (with their shifts, latches
// and lock-ins), in chunks that fit one symbol.
TEST(MaxiDecode, EveryByteThroughTheCodeSets) {
    auto ctx = zeroedContext();
    for (int first = 0; first < 256; first += 32) {
        SCOPED_TRACE(first);
        std::string escaped, bytes;
        for (int b = first; b < first + 32; ++b) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            escaped += hex;
            bytes.push_back(static_cast<char>(b));
        }
        const std::vector<uint8_t> grid = maxiGrid(escaped, {"--mode=4", "--binary", "--esc"});
        ASSERT_EQ(grid.size(), 974u);
        const GridDecode g = decodeGrid(ctx.get(), grid);
        EXPECT_EQ(g.result, 0);
        EXPECT_EQ(g.text, bytes);
    }
}

// ECI: the flag, the designator only when ECI output is asked for (as
// "\" and six digits), and every later backslash doubled.
TEST(MaxiDecode, EciDesignatorAndDoubledBackslash) {
    auto ctx = zeroedContext();
    const std::vector<uint8_t> grid = maxiGrid("a\\b", {"--mode=4", "--eci=26"});
    ASSERT_EQ(grid.size(), 974u);
    for (bool write : {false, true}) {
        ctx->active.activeTransmitOptions = write ? 0x10000u : 0;
        const GridDecode g = decodeGrid(ctx.get(), grid);
        EXPECT_EQ(g.result, 0);
        EXPECT_NE(g.flags & MAXI_FLAG_ECI, 0);
        EXPECT_EQ(g.text, write ? "\\000026a\\\\b" : "a\\\\b");
    }
    ctx->active.activeTransmitOptions = 0;
    const GridDecode plain = decodeGrid(ctx.get(), maxiGrid("a\\b", {"--mode=4"}));
    EXPECT_EQ(plain.text, "a\\b");
    EXPECT_EQ(plain.flags & MAXI_FLAG_ECI, 0);
}

// Structured append: position and count from the indicator after a pad at
// the first message codeword, stored less one in the result word.
TEST(MaxiDecode, StructuredAppend) {
    auto ctx = zeroedContext();
    const struct {
        Args args;
        int position, total;
        std::string text;
    } cases[] = {
        {{"--mode=4", "--structapp=2,4"}, 2, 4, "part"},
        {{"--mode=2", "--primary=152382802840001", "--structapp=3,5"},
         3,
         5,
         "152382802\x1d"
         "840\x1d"
         "001\x1dpart"},
        {{"--mode=5", "--structapp=8,8"}, 8, 8, "part"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ctx->result.structuredAppend = 0;
        const GridDecode g = decodeGrid(ctx.get(), maxiGrid("part", c.args));
        EXPECT_EQ(g.result, 0);
        EXPECT_EQ(g.text, c.text);
        EXPECT_EQ(g.position, c.position);
        EXPECT_EQ(g.total, c.total);
        EXPECT_EQ(ctx->result.structuredAppend,
                  static_cast<uint32_t>((c.position - 1) << 12 | (c.total - 1) << 8));
    }
}

// Mode 4 codewords from message codeword 1 on (primary data, then the
// secondary data), padded with the set A pad.
std::vector<uint8_t> mode4(const std::vector<uint8_t> &message, int mode = 4) {
    std::vector<uint8_t> cw(144, 33);
    cw[0] = static_cast<uint8_t>(mode);
    for (size_t i = 0; i < message.size() && i < 93; ++i)
        cw[i < 9 ? i + 1 : i + 11] = message[i];
    return cw;
}

// Edge cases from chosen codewords: modes 0 and 1, a postal length shorter
// than the number, an indicator without a count, escapes and numeric
// shifts cut by the end of the data or out of range.
TEST(MaxiDecode, ChosenCodewords) {
    auto ctx = zeroedContext();
    // Mode 2 with postal number 123456789 and length 5, country 840, class 1.
    std::vector<uint8_t> postal(144, 33);
    {
        const uint32_t number = 123456789, country = 840, service = 1;
        int P[6];
        for (int k = 0; k < 5; ++k)
            P[k] = static_cast<int>((number >> (6 * k)) & 63);
        P[5] = 5;
        postal[0] = static_cast<uint8_t>(2 | (P[0] & 3) << 4);
        for (int k = 1; k < 6; ++k)
            postal[k] = static_cast<uint8_t>(P[k - 1] >> 2 | (P[k] & 3) << 4);
        postal[6] = static_cast<uint8_t>(P[5] >> 2 | (country & 3) << 4);
        postal[7] = static_cast<uint8_t>((country >> 2) & 63);
        postal[8] = static_cast<uint8_t>((country >> 8) | (service & 15) << 2);
        postal[9] = static_cast<uint8_t>(service >> 4);
        postal[20] = 1; // 'A'
    }
    std::vector<uint8_t> atEnd(93, 1);
    atEnd[91] = 27; // ECI at the last but one codeword, two more announced
    atEnd[92] = 0x30;
    std::vector<uint8_t> big = {1, 27, 0x3b, 63, 63, 63, 2};
    std::vector<uint8_t> numericCut(93, 1);
    numericCut[89] = 31;
    std::vector<uint8_t> numericBig = {31, 63, 63, 63, 63, 63, 1};
    const struct {
        const char *name;
        std::vector<uint8_t> cw;
        int result;
        std::string text;
        int position;
    } cases[] = {
        {"mode 0", mode4({1, 2}, 0), -2, "", 0},
        {"mode 1", mode4({1, 2}, 1), -2, "", 0},
        {"postal length 5", postal, 0,
         "56789\x1d"
         "840\x1d"
         "001\x1d"
         "A",
         0},
        {"indicator without count", mode4({33, 8, 1, 2}), 0, "AB", 0},
        {"indicator position 3 of 6", mode4({33, 21, 1, 2}), 0, "AB", 3},
        {"escape cut by the end", mode4(atEnd), -5, std::string(91, 'A'), 0},
        {"escape above 999999", mode4(big), -5, "A", 0},
        {"numeric shift cut by the end", mode4(numericCut), -5, std::string(89, 'A'), 0},
        {"numeric shift above nine digits", mode4(numericBig), -5, "", 0},
        {"numeric shift", mode4({31, 0, 0, 0, 0, 5, 1}), 0, "000000005A", 0},
        {"set E lock-in and latch", mode4({62, 62, 1, 2, 30, 58, 1}), 0,
         "\x01\x02\x1b"
         "A",
         0},
        {"two shifts to A from B", mode4({63, 56, 1, 2, 1}), 0, "ABa", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const GridDecode g = decodeGrid(ctx.get(), gridFromCodewords(c.cw));
        EXPECT_EQ(g.result, c.result);
        EXPECT_EQ(g.text, c.text);
        EXPECT_EQ(g.position, c.position);
    }
}

// Runs of three or more all-light or all-dark codewords are corrected as
// erasures; shorter runs are corrected as errors; damage beyond the code's
// capacity (less the margin) fails with the block's code, and leaves the
// result's quality and correction counts as a decode starts them.
TEST(MaxiDecode, ErasureRunsAndUncorrectableBlocks) {
    auto ctx = zeroedContext();
    const std::vector<uint8_t> clean = maxiGrid("Erasures are found from runs", {"--mode=4"});
    ASSERT_EQ(clean.size(), 974u);
    std::vector<uint8_t> cw(144);
    {
        const GridDecode g = decodeGrid(ctx.get(), clean);
        ASSERT_EQ(g.result, 0);
        std::copy(ctx->maxi.codewords, ctx->maxi.codewords + 144, cw.begin());
    }
    const struct {
        const char *name;
        int from, to, value;
        int result, errors, erasures;
    } cases[] = {
        {"dark run of four", 30, 33, 63, 0, 0, 4},
        {"light run of three", 60, 62, 0, 0, 0, 3},
        {"dark run across the primary message", 3, 6, 63, 0, 0, 4},
        {"light pair: errors", 44, 45, 0, 0, 2, 0},
        {"primary message destroyed", 0, 19, 21, -1, 0, 0},
        {"even half destroyed", 20, 70, 21, -3, 0, 0},
        {"primary repaired, even half destroyed", 18, 70, 21, -3, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> grid = clean;
        int changed = 0;
        for (int k = c.from; k <= c.to; ++k) {
            const int v = c.value == 21 ? (cw[static_cast<size_t>(k)] ^ (k % 7 + 1)) : c.value;
            changed += v != cw[static_cast<size_t>(k)];
            setCodeword(grid, k, v);
        }
        ASSERT_GT(changed, 0);
        // A run also takes in neighbours that already held its value.
        int erasures = c.erasures;
        if (erasures > 0) {
            for (int k = c.from - 1; k >= 0 && cw[static_cast<size_t>(k)] == c.value; --k)
                ++erasures;
            for (int k = c.to + 1; k < 144 && cw[static_cast<size_t>(k)] == c.value; ++k)
                ++erasures;
        }
        const GridDecode g = decodeGrid(ctx.get(), grid);
        EXPECT_EQ(g.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(g.text, "Erasures are found from runs");
            EXPECT_EQ(ctx->result.auxWord1, c.errors);
            EXPECT_EQ(ctx->result.auxWord2, erasures);
            EXPECT_LT(ctx->result.quality, 100);
        } else {
            // A failed decode leaves no figures behind for a later reader.
            EXPECT_EQ(ctx->result.quality, 100);
            EXPECT_EQ(ctx->result.auxWord1, -1);
            EXPECT_EQ(ctx->result.auxWord2, -1);
        }
    }
}

// Random grids and damaged zint grids never crash the decoder nor write
// past the result; every result is one of its codes.
TEST(MaxiDecode, FuzzedGrids) {
    auto ctx = zeroedContext();
    std::mt19937 rng(46);
    const std::vector<uint8_t> base = maxiGrid("Fuzz 0123456789 fuzz", {"--mode=4", "--eci=7"});
    ASSERT_EQ(base.size(), 974u);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> grid(974);
        if (round % 3 == 0) {
            for (uint8_t &m : grid)
                m = static_cast<uint8_t>(rng() & 1);
        } else if (round % 3 == 1) {
            // Chosen codewords: random data, valid check codewords.
            std::vector<uint8_t> cw(144);
            for (uint8_t &c : cw)
                c = static_cast<uint8_t>(rng() % 64);
            grid = gridFromCodewords(cw);
        } else {
            grid = base;
            const int flips = static_cast<int>(rng() % 40);
            for (int k = 0; k < flips; ++k)
                grid[rng() % 974] ^= 1;
        }
        ctx->active.activeTransmitOptions = (round & 4) ? 0x10000u : 0;
        const GridDecode g = decodeGrid(ctx.get(), grid);
        EXPECT_TRUE(g.result <= 0 && g.result >= -5) << g.result;
        EXPECT_GE(ctx->result.dataLength, 0);
        EXPECT_LT(ctx->result.dataLength, 1000);
        if (g.result == -1 || g.result == -3 || g.result == -4) {
            EXPECT_EQ(ctx->result.dataLength, 0);
        }
    }
}

} // namespace
