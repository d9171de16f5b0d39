// Plessey and Telepen: zint symbols read both ways through their rows of
// the slot tables, the CRC over symbols of any length, the Telepen
// character reader over every value, and the check characters and
// numeric mode of the get-data steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "linear/plessey.h"
#include "linear/telepen.h"
#include "width_support.h"

namespace {

constexpr int32_t kScale = 20; // tenths of a sample per module
constexpr uint32_t kTelepenAscii = 0x100000;

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

TEST(PlesseyRead, ZintSymbolsBothDirections) {
    const struct {
        const char *data, *text;
    } cases[] = {
        {"1", "173"},
        {"0123456789ABCDEF", "0123456789ABCDEF90"},
        {"FFFF", nullptr},
    };
    for (const auto &c : cases) {
        const auto modules = zintModules("PLESSEY", c.data);
        ASSERT_FALSE(modules.empty());
        std::string forwardText;
        for (bool forward : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.data << (forward ? " forwards" : " backwards"));
            auto ctx = makeWidthContext();
            const LineRead r = readLine(ctx.get(), LinPlessey, scaled(modules, kScale), forward, 0);
            EXPECT_EQ(r.start, forward ? 1 : 2);
            EXPECT_EQ(r.decode, 0);
            // The text is the data and its two check characters, read the
            // same from either end.
            EXPECT_EQ(r.text.substr(0, std::string(c.data).size()), c.data);
            EXPECT_EQ(r.text.size(), std::string(c.data).size() + 2);
            if (c.text != nullptr) {
                EXPECT_EQ(r.text, c.text);
            }
            if (forward)
                forwardText = r.text;
            else {
                EXPECT_EQ(r.text, forwardText);
            }
            EXPECT_EQ(ctx->result.aimSymbology, 'P');
            EXPECT_EQ(ctx->result.aimModifier, '0');
            EXPECT_EQ(ctx->result.symbologyEx, SYMX_PLESSEY);
        }
    }
}

// The longest symbol zint writes, 65 characters (553 elements, more than a
// scan line of the engine holds), decoded by the slot functions on lists of
// their own: the CRC takes in every character, so the read is accepted and
// a character changed far into the symbol is refused.
TEST(PlesseyRead, SixtyFiveCharactersCheckedInFull) {
    std::string data;
    for (int i = 0; i < 65; ++i)
        data += "0123456789ABCDEF"[(i * 7) % 16];
    const auto modules = zintModules("PLESSEY", data);
    ASSERT_EQ(modules.size(), 8u * 69 + 1);
    for (bool forward : {true, false}) {
        std::vector<int32_t> widths = scaled(modules, kScale);
        if (!forward)
            std::reverse(widths.begin(), widths.end());
        std::vector<int32_t> edges = {100};
        for (int32_t w : widths)
            edges.push_back(edges.back() + w);
        const int32_t count = static_cast<int32_t>(widths.size());
        auto ctx = makeWidthContext();
        LinearState &lin = ctx->linear;
        lin.locatorId = LinPlessey;
        int32_t bar = 0, space = 0;
        ASSERT_EQ(cdpsat00(ctx.get(), &bar, &space, edges.data(), widths.data(), count),
                  forward ? 1 : 2);
        lin.barModuleEstimate = bar;
        lin.spaceModuleEstimate = space;
        lin.moduleEstimate = (bar + space) / 2;
        lin.firstCharWidth = edges[8] - edges[0];
        cd1iiv00(ctx.get());
        ASSERT_EQ(cdpled00(ctx.get(), 0, edges.data(), widths.data(), count, forward ? 1 : 2), 0);
        EXPECT_EQ(text(ctx.get()).substr(0, 65), data);
        EXPECT_EQ(ctx->result.dataLength, 67);
    }
    std::vector<int32_t> values = {11};
    for (char ch : data)
        values.push_back(ch <= '9' ? ch - '0' : ch - 'A' + 10);
    auto ctx = makeWidthContext();
    values.push_back(0);
    values.push_back(0);
    values.push_back(3);
    // The check characters that make the whole stream divisible.
    bool found = false;
    for (int32_t c1 = 0; c1 < 16 && !found; ++c1)
        for (int32_t c2 = 0; c2 < 16 && !found; ++c2) {
            values[66] = c1;
            values[67] = c2;
            found = plessey_crc(values.data() + 1, 67) == 0;
        }
    ASSERT_TRUE(found);
    std::vector<int32_t> q(values.size(), 100);
    EXPECT_EQ(cdpgta00(ctx.get(), values.data(), q.data(), 69), 1);
    values[50] ^= 4;
    EXPECT_EQ(cdpgta00(ctx.get(), values.data(), q.data(), 69), 0);
}

TEST(PlesseyGetData, StartStopAndCheckCharacters) {
    struct Case {
        std::vector<int32_t> values;
        int32_t accepted;
    };
    const Case cases[] = {
        {{11, 1, 7, 3, 3}, 1},  {{11, 1, 7, 2, 3}, 0}, // one wrong check character
        {{11, 1, 6, 3, 3}, 0},  {{3, 1, 7, 3, 3}, 0},  // no start, CRC right
        {{11, 1, 7, 3, 11}, 0},                        // no stop, CRC right
        {{11, 0, 0, 3}, 0},                            // no data
    };
    for (const Case &c : cases) {
        auto ctx = makeWidthContext();
        std::vector<int32_t> v = c.values, q(v.size(), 100);
        EXPECT_EQ(cdpgta00(ctx.get(), v.data(), q.data(), static_cast<int32_t>(v.size())),
                  c.accepted)
            << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
        if (c.accepted == 1) {
            EXPECT_EQ(text(ctx.get()), "173");
        }
    }
}

// A pair whose bar and space are equal is a 1 bit: the start (bits 1, 1,
// 0, 1) still reads with its last pair equal, and not when that pair's bar
// is a little narrower than its space.
TEST(PlesseyStart, EqualPairIsAOneBit) {
    const int32_t equal[8] = {30, 10, 30, 10, 10, 30, 20, 20};
    const int32_t narrower[8] = {30, 10, 30, 10, 10, 30, 19, 20};
    for (const int32_t *w : {equal, narrower}) {
        std::vector<int32_t> e = {100};
        for (int32_t i = 0; i < 8; ++i)
            e.push_back(e.back() + w[i]);
        e.push_back(e.back() + 10);
        auto ctx = makeWidthContext();
        int32_t bar = 0, space = 0;
        EXPECT_EQ(cdpsat00(ctx.get(), &bar, &space, e.data(), w, 9), w == equal ? 1 : 0);
    }
}

// Widths of a Telepen value's character: 10 narrow, 30 wide.
std::vector<int32_t> telepenWidths(int32_t value) {
    std::vector<int32_t> w;
    const int32_t n = telepen_elements(value), p = telepen_pattern(value);
    for (int32_t i = n - 1; i >= 0; --i)
        w.push_back(((p >> i) & 1) != 0 ? 30 : 10);
    return w;
}

// Every value written with its pattern and followed by another character
// reads back as itself with its own element count, also read from its end
// (the pairs put back bar first); 127 (sixteen narrow elements) never reads.
TEST(TelepenChars, EveryValueReadsBackBothWays) {
    for (int32_t v = 0; v < 128; ++v) {
        SCOPED_TRACE(v);
        std::vector<int32_t> line = telepenWidths(v);
        EXPECT_EQ(std::accumulate(line.begin(), line.end(), 0), 160);
        const std::vector<int32_t> next = telepenWidths('_');
        line.insert(line.end(), next.begin(), next.end());
        int32_t used = 0;
        EXPECT_EQ(telepen_readChar(line.data(), 4, false, &used), v == 127 ? -1 : v);
        if (v != 127) {
            EXPECT_EQ(used, telepen_elements(v));
        }
        // Backwards: the character reversed, then the one before it reversed.
        std::vector<int32_t> back = telepenWidths(v);
        std::reverse(back.begin(), back.end());
        std::vector<int32_t> before = telepenWidths('A');
        back.insert(back.end(), before.rbegin(), before.rend());
        back.resize(std::max<size_t>(back.size(), 16), 10);
        int32_t window[16];
        for (int32_t p = 0; p < 8; ++p) {
            window[2 * p] = back[static_cast<size_t>(2 * p + 1)];
            window[2 * p + 1] = back[static_cast<size_t>(2 * p)];
        }
        EXPECT_EQ(telepen_readChar(window, 4, true, &used), v == 127 ? -1 : v);
        if (v != 127) {
            EXPECT_EQ(used, telepen_elements(v));
        }
    }
    // Seven narrow pairs give seven 1 bits; a narrow bar and a wide space
    // then opens a run, a ninth bit: no character, no count.
    int32_t nine[16] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 30};
    int32_t used = 0;
    EXPECT_EQ(telepen_readChar(nine, 4, false, &used), -1);
    EXPECT_EQ(used, -1);
    // The start and stop modes take only '_' and 'z'.
    const std::vector<int32_t> a = telepenWidths('A');
    std::vector<int32_t> w(a);
    w.resize(16, 10);
    EXPECT_EQ(telepen_readChar(w.data(), 1, false, &used), -1);
    EXPECT_EQ(used, telepen_elements('A'));
    w = telepenWidths('z');
    w.resize(16, 10);
    EXPECT_EQ(telepen_readChar(w.data(), 1, false, &used), 'z');
}

TEST(TelepenRead, ZintSymbolsBothDirections) {
    struct Case {
        const char *type, *data;
        uint32_t options;
        const char *text;
    };
    const Case cases[] = {
        {"TELEPEN", "?@", kTelepenAscii, "?@"}, // data sum 127: check 0
        {"TELEPEN", "Telepen 1!", kTelepenAscii, "Telepen 1!"},
        {"TELEPEN_NUM", "1234", 0, "1234"},
        {"TELEPEN_NUM", "12345X", 0, "12345X"},
    };
    for (const Case &c : cases) {
        const auto modules = zintModules(c.type, c.data);
        ASSERT_FALSE(modules.empty());
        for (bool forward : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.data << (forward ? " forwards" : " backwards"));
            auto ctx = makeWidthContext();
            ctx->active.activeSymbologyOptions = c.options;
            const LineRead r = readLine(ctx.get(), LinTelepen, scaled(modules, kScale), forward, 0);
            EXPECT_EQ(r.start, forward ? 1 : 2);
            EXPECT_EQ(r.decode, 0);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(ctx->result.aimSymbology, 'B');
            EXPECT_EQ(ctx->result.aimModifier, '0');
            EXPECT_EQ(ctx->result.symbologyEx, SYMX_TELEPEN);
        }
    }
}

TEST(TelepenGetData, CheckCharacterAndNumericMode) {
    struct Case {
        std::vector<int32_t> values;
        uint32_t options;
        int32_t accepted;
        const char *text;
    };
    const Case cases[] = {
        {{'_', '?', '@', 0, 'z'}, kTelepenAscii, 1, "?@"}, // sum 127, check 0
        {{'_', '?', '@', 127, 'z'}, kTelepenAscii, 0, nullptr},
        {{'_', 'A', 127 - 'A', 'z'}, kTelepenAscii, 1, "A"},
        {{'_', 'A', 127 - 'A' + 1, 'z'}, kTelepenAscii, 0, nullptr},
        {{'z', 'A', 127 - 'A', 'z'}, kTelepenAscii, 0, nullptr}, // 'z' at the head
        {{'_', 'A', 127 - 'A', '_'}, kTelepenAscii, 0, nullptr},
        {{'_', 27 + 42, 127 - 69, 'z'}, 0, 1, "42"},
        {{'_', 21, 127 - 21, 'z'}, 0, 1, "4X"},
        {{'_', 27, 126, 127 - 27 - 126 + 127, 'z'}, 0, 1, "0099"},
        {{'_', 16, 127 - 16, 'z'}, 0, 0, nullptr}, // no digits stand for 16
        {{'_', 0, 0, 'z'}, 0, 0, nullptr},
        {{'_', 0, 'z'}, kTelepenAscii, 0, nullptr}, // no data
    };
    for (const Case &c : cases) {
        auto ctx = makeWidthContext();
        ctx->active.activeSymbologyOptions = c.options;
        std::vector<int32_t> v = c.values, q(v.size(), 100);
        EXPECT_EQ(tepgta00(ctx.get(), v.data(), q.data(), static_cast<int32_t>(v.size())),
                  c.accepted)
            << v[1] << " " << v[2];
        if (c.accepted == 1) {
            EXPECT_EQ(text(ctx.get()), c.text);
        }
    }
}

} // namespace
