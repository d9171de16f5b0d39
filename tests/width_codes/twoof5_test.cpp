// 2 of 5 family: zint Interleaved, Straight (Industrial) and IATA symbols
// read both ways through the slots, check digits and length rules.
#include <gtest/gtest.h>

#include "linear/twoof5.h"
#include "width_support.h"

namespace {

// Checks 2 of 5 decoding at three levels: whole symbols through readLine, digit values handed
// straight to cd2gtD00, and element arrays passed to cd2dcd00 and cd2rdc00. Symbols come from zint
// as module widths and are multiplied by this scale, so one module is 25 units and character
// widths passed along must use the same scale. The linear state's locatorId tells the shared
// routines which member of the family they are handling, so it is set before they are called
// directly.
constexpr int32_t kScale = 25;

struct Case {
    const char *type;
    int32_t index;
    const char *data;
    std::vector<std::string> args;
    // Goes into checkDigitOptions. In these rows 0x2 verifies the Interleaved digit and 0x20000
    // also drops it; 0x200 and 0x2000000 do the same for IATA.
    uint32_t check;
    // Expected text, or nullptr to leave the text uncompared and check only the return codes and
    // the AIM identifier.
    const char *text;
    uint8_t aim;
    char modifier;
    int32_t pitchModules; // character pitch in modules
};

TEST(TwoOfFiveRead, ZintSymbolsBothDirections) {
    const Case cases[] = {
        {"C25INTER", LinInterleaved2of5, "123457", {}, 0, "123457", 'I', '0', 18},
        {"C25INTER", LinInterleaved2of5, "123457", {}, 0x2, "123457", 'I', '1', 18},
        {"C25INTER", LinInterleaved2of5, "123457", {}, 0x20002, "12345", 'I', '3', 18},
        {"C25INTER", LinInterleaved2of5, "9876543210", {}, 0, "9876543210", 'I', '0', 18},
        {"C25IND", LinStraight2of5, "13579", {}, 0, "13579", 'S', '0', 14},
        {"C25IND", LinStraight2of5, "1357", {"--vers=1"}, 0x100, nullptr, 'S', '1', 14},
        {"C25IATA", LinIata2of5, "24680", {}, 0, "24680", 'R', '0', 14},
        {"C25IATA", LinIata2of5, "2468", {"--vers=1"}, 0x200 | 0x2000000, "2468", 'R', '3', 14},
    };
    for (const Case &c : cases) {
        const auto modules = zintModules(c.type, c.data, c.args);
        ASSERT_FALSE(modules.empty()) << c.type;
        for (bool forward : {true, false}) {
            // A new context for each direction, so the second read cannot pass on a result left by
            // the first.
            auto ctx = makeWidthContext();
            ctx->active.activeSymbologyMask = SYM_I2OF5;
            ctx->active.activeSymbologyMaskEx = SYMX_STRAIGHT2OF5 | SYMX_IATA2OF5;
            ctx->settings.checkDigitOptions = c.check;
            const LineRead r = readLine(ctx.get(), c.index, scaled(modules, kScale), forward,
                                        c.pitchModules * kScale);
            // Start gives 1 for a row read from its start and 2 for a reversed one.
            EXPECT_EQ(r.start, forward ? 1 : 2) << c.type << " " << c.data;
            EXPECT_EQ(r.decode, 0) << c.type << " " << c.data << " fwd " << forward;
            if (c.text != nullptr) {
                EXPECT_EQ(r.text, c.text) << c.type;
            }
            EXPECT_EQ(ctx->result.aimSymbology, c.aim);
            EXPECT_EQ(ctx->result.aimModifier, c.modifier) << c.type << " " << c.data;
        }
    }
}

// Runs only the final data step and returns 1 for accepted, 0 for refused. The vector is taken by
// value because cd2gtD00 wants a writable pointer, and dataLength is cleared so that one call's
// output does not carry into the next.
int32_t getData(DecoderContext *ctx, int32_t index, std::vector<int32_t> v) {
    std::vector<int32_t> q(v.size(), 100);
    ctx->linear.locatorId = index;
    ctx->result.dataLength = 0;
    return cd2gtD00(ctx, v.data(), q.data(), static_cast<int32_t>(v.size()));
}

// One context serves the whole test, so each setting stays in force for the calls after it and the
// order of the lines matters.
TEST(TwoOfFiveGetData, ChecksAndLengths) {
    auto ctx = makeWidthContext();
    ctx->settings.checkDigitOptions = 0x2;
    // Interleaved values hold two digits, one per nibble. With weights 3 and 1 the digits 12345
    // sum to 3 + 2 + 9 + 4 + 15 = 33, so the check digit is 7; the 8 on the next line must be
    // refused.
    EXPECT_EQ(getData(ctx.get(), LinInterleaved2of5, {0x12, 0x34, 0x57}), 1);
    EXPECT_EQ(getData(ctx.get(), LinInterleaved2of5, {0x12, 0x34, 0x58}), 0);
    // The check has to be off for the length cases: 12 gives 3 + 2 = 5, not a multiple of ten.
    ctx->settings.checkDigitOptions = 0;
    EXPECT_EQ(getData(ctx.get(), LinInterleaved2of5, {0x12}), 1); // length byte 2
    ctx->settings.i2of5Lengths = 6;
    // Lengths count digits, not values: two values are 4 digits and miss the required 6, three
    // values meet it.
    EXPECT_EQ(getData(ctx.get(), LinInterleaved2of5, {0x12, 0x34}), 0);
    EXPECT_EQ(getData(ctx.get(), LinInterleaved2of5, {0x12, 0x34, 0x56}), 1);
    ctx->settings.maximumLengths[0] = 4;
    // The same six digits that just passed now exceed the maximum of 4.
    EXPECT_EQ(getData(ctx.get(), LinInterleaved2of5, {0x12, 0x34, 0x56}), 0);
    // Straight is never refused for its length; IATA keeps its limits.
    ctx->settings.minimumLengths[MINLEN_IATA2OF5] = 4;
    EXPECT_EQ(getData(ctx.get(), LinStraight2of5, {1}), 1);
    // IATA values hold one digit each, so three values fall short of the minimum of 4.
    EXPECT_EQ(getData(ctx.get(), LinIata2of5, {1, 2, 3}), 0);
    EXPECT_EQ(getData(ctx.get(), LinIata2of5, {1, 2, 3, 4}), 1);
    // Four values satisfy the length, but 10 is not a decimal digit.
    EXPECT_EQ(getData(ctx.get(), LinIata2of5, {1, 2, 3, 10}), 0);
}

TEST(TwoOfFiveRead, IataStartBarsApartGiveNothing) {
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMaskEx = SYMX_IATA2OF5;
    auto w = scaled(zintModules("C25IATA", "1234"), kScale);
    const LineRead good = readLine(ctx.get(), LinIata2of5, w, true, 14 * kScale);
    ASSERT_EQ(good.decode, 0);
    // Bars of the start 1.6 apart: the start test still passes at the
    // smaller look-ahead, the decode refuses before reading a character.
    w[2] = w[0] * 16 / 10;
    ctx->linear.locatorId = LinIata2of5;
    // The slot is filled by hand and the decode called directly, so the start test does not run on
    // the altered row. There is one more edge than widths: widths 25, 25 give edges 100, 125, 150.
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    s.edges[0] = 100;
    for (size_t i = 0; i < w.size(); ++i) {
        s.widths[i] = w[i];
        s.edges[i + 1] = s.edges[i] + w[i];
    }
    EXPECT_EQ(cd2dcd00(ctx.get(), 0, s.edges, s.widths, static_cast<int32_t>(w.size()), 1),
              kLinearNothing);
}

TEST(TwoOfFiveRead, InterleavedReferenceDecode) {
    auto ctx = makeWidthContext();
    // A different symbology is planted here to show that the reference decode leaves locatorId as
    // it found it.
    ctx->linear.locatorId = LinCodabar; // kept
    const auto w = scaled(zintModules("C25INTER", "123457"), kScale);
    std::vector<int32_t> edges = {0};
    for (int32_t x : w)
        edges.push_back(edges.back() + x);
    std::vector<int32_t> widths = w;
    int32_t figure = 0, narrow = 0;
    const int32_t n = static_cast<int32_t>(w.size());
    // Has to succeed before going on, because the next line reads six bytes of result data without
    // looking at the length.
    ASSERT_EQ(cd2rdc00(ctx.get(), &figure, edges.data(), widths.data(), &narrow, n, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->result.data), 6), "123457");
    EXPECT_EQ(narrow, kScale);
    EXPECT_GT(figure, 0);
    EXPECT_EQ(ctx->linear.locatorId, LinCodabar);
    // With the last element missing the same row must be refused.
    EXPECT_EQ(cd2rdc00(ctx.get(), &figure, edges.data(), widths.data(), &narrow, n - 1, 0), 0);
}

TEST(TwoOfFiveRead, FirstCharacterHeldToItsOwnWidthAgainstTheNominalSpan) {
    // The line path expects 18 modules per character; zint prints Straight
    // 2 of 5 at 14 and Interleaved 2 of 5 at 14 per pair (2:1).
    const struct {
        const char *type;
        uint32_t mask, maskEx;
        int32_t index;
    } cases[] = {{"C25IND", 0, SYMX_STRAIGHT2OF5, LinStraight2of5},
                 {"C25INTER", SYM_I2OF5, 0, LinInterleaved2of5}};
    for (const auto &c : cases) {
        const auto modules = zintModules(c.type, "123457");
        for (bool forward : {true, false}) {
            auto ctx = makeWidthContext();
            ctx->active.activeSymbologyMask = c.mask;
            ctx->active.activeSymbologyMaskEx = c.maskEx;
            // The width passed in is 18 * 25 = 450 while a printed character spans about 14 * 25 =
            // 350, so the read must not depend on the two agreeing.
            const LineRead r = readLine(ctx.get(), c.index, scaled(modules, 25), forward, 18 * 25);
            EXPECT_EQ(r.decode, 0) << c.type << " fwd " << forward;
            EXPECT_EQ(r.text, "123457") << c.type;
        }
    }
}

} // namespace
