// Code 39 family: zint symbols read forwards and backwards through the
// start and decode slots, and the get-data rules (check character, Full
// ASCII, Code 32, Trioptic).
#include <gtest/gtest.h>

#include "linear/code39.h"
#include "width_support.h"

namespace {

constexpr int32_t kScale = 25; // 2.5 samples per module, in tenths

// A symbol made of Code 39 characters (values), narrow 1 wide 2 modules,
// with one-module gaps.
std::vector<int32_t> code39Widths(const std::vector<int32_t> &values) {
    std::vector<int32_t> m;
    for (size_t k = 0; k < values.size(); ++k) {
        const int32_t p = code39Patterns[values[k]];
        for (int i = 8; i >= 0; --i)
            m.push_back(((p >> i) & 1) != 0 ? 2 : 1);
        if (k + 1 < values.size())
            m.push_back(1);
    }
    return m;
}

std::unique_ptr<DecoderContext> code39Context(uint32_t mask, uint32_t maskEx) {
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMask = mask;
    ctx->active.activeSymbologyMaskEx = maskEx;
    return ctx;
}

struct Case {
    const char *type;
    const char *data;
    std::vector<std::string> args;
    uint32_t check;    // checkDigitOptions
    uint32_t transmit; // activeTransmitOptions
    uint32_t maskEx;
    const char *text;
    uint8_t aim;
    char modifier;
};

TEST(Code39Read, ZintSymbolsBothDirections) {
    const Case cases[] = {
        {"CODE39", "AB12-$. %", {}, 0, 0, 0, "AB12-$. %", 'A', '0'},
        {"CODE39", "CODE39", {"--vers=1"}, 0x1, 0, 0, "CODE39W", 'A', '1'},
        {"CODE39", "CODE39", {"--vers=1"}, 0x10001, 0, 0, "CODE39", 'A', '3'},
        {"CODE39", "XYZ", {}, 0, 0x4000, 0, "*XYZ*", 'A', '0'},
        {"EXCODE39", "a+b", {}, 0, 0x1, 0, "a+b", 'A', '4'},
        {"EXCODE39", "a+b", {}, 0, 0x0, 0, "+A/K+B", 'A', '0'},
        {"CODE32", "12345678", {}, 0, 0, SYMX_CODE32, "A123456788", 'X', 'I'},
    };
    for (const Case &c : cases) {
        const auto modules = zintModules(c.type, c.data, c.args);
        ASSERT_FALSE(modules.empty()) << c.type;
        for (bool forward : {true, false}) {
            auto ctx = code39Context(SYM_CODE39, c.maskEx);
            ctx->settings.checkDigitOptions = c.check;
            ctx->active.activeTransmitOptions = c.transmit;
            const LineRead r =
                readLine(ctx.get(), LinCode39, scaled(modules, kScale), forward, 13 * kScale);
            EXPECT_EQ(r.start, forward ? 1 : 2) << c.data;
            EXPECT_EQ(r.decode, 0) << c.type << " " << c.data << " fwd " << forward;
            EXPECT_EQ(r.text, c.text) << c.data;
            EXPECT_EQ(ctx->result.aimSymbology, c.aim);
            EXPECT_EQ(ctx->result.aimModifier, c.modifier) << c.data;
        }
    }
}

TEST(Code39Read, EveryCharacterAtThreeToOneAndThinBars) {
    std::vector<int32_t> all = {43};
    for (int32_t v = 0; v < 43; ++v)
        all.push_back(v);
    all.push_back(43);
    auto modules = code39Widths(all);
    for (int32_t ratio : {2, 3}) {
        std::vector<int32_t> w;
        for (int32_t m : modules)
            w.push_back(m == 2 ? ratio * 30 : 30);
        auto ctx = code39Context(SYM_CODE39, 0);
        const LineRead r = readLine(ctx.get(), LinCode39, w, true, (6 + 3 * ratio + 1) * 30);
        EXPECT_EQ(r.decode, 0) << ratio;
        EXPECT_EQ(r.text, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%");
    }
    // Bars printed 6 tenths thin, spaces as much wider.
    std::vector<int32_t> thin;
    for (size_t i = 0; i < modules.size(); ++i)
        thin.push_back(modules[i] * 30 + ((i % 2) == 0 ? -6 : 6));
    auto ctx = code39Context(SYM_CODE39, 0);
    const LineRead r = readLine(ctx.get(), LinCode39, thin, true, 13 * 30);
    EXPECT_EQ(r.decode, 0);
}

TEST(Code39Read, TriopticFromBuiltPattern) {
    const std::vector<int32_t> symbol = {39, 1, 2, 3, 4, 5, 6, 39};
    for (bool swap : {false, true}) {
        for (bool forward : {true, false}) {
            auto ctx = code39Context(0, SYMX_TRIOPTIC);
            if (swap)
                ctx->active.activeSymbologyOptions = 0x80000;
            const LineRead r = readLine(ctx.get(), LinCode39, scaled(code39Widths(symbol), kScale),
                                        forward, 13 * kScale);
            EXPECT_EQ(r.decode, 0);
            EXPECT_EQ(r.text, swap ? "456123" : "123456");
            EXPECT_EQ(ctx->result.aimModifier, 'T');
            EXPECT_EQ(ctx->result.symbologyEx, SYMX_TRIOPTIC);
        }
    }
    // Trioptic disabled: the '$' start is no start.
    auto ctx = code39Context(SYM_CODE39, 0);
    EXPECT_EQ(readLine(ctx.get(), LinCode39, scaled(code39Widths(symbol), kScale), true, 325).start,
              0);
}

int32_t getData(DecoderContext *ctx, std::vector<int32_t> values) {
    std::vector<int32_t> q(values.size(), 100);
    ctx->result.dataLength = 0;
    return cd3gta00(ctx, values.data(), q.data(), static_cast<int32_t>(values.size()));
}

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

TEST(Code39GetData, Code32NeedsItsOwnCheckDigit) {
    // "2ZPJ9N"... built from 12345678 + check 8: 123456788 in base 32.
    std::vector<int32_t> digits;
    uint64_t n = 123456788;
    const char *alphabet = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";
    std::string s;
    for (int k = 0; k < 6; ++k, n /= 32)
        s.insert(s.begin(), alphabet[n % 32]);
    std::vector<int32_t> values = {43};
    for (char ch : s)
        values.push_back(static_cast<int32_t>(std::string(code39Chars).find(ch)));
    values.push_back(43);

    auto ctx = code39Context(SYM_CODE39, SYMX_CODE32);
    EXPECT_EQ(getData(ctx.get(), values), 1);
    EXPECT_EQ(text(ctx.get()), "A123456788");
    EXPECT_EQ(ctx->result.symbologyEx, SYMX_CODE32);

    // Check digit 7 in place of 8: not Code 32, delivered as plain Code 39.
    std::vector<int32_t> bad = {43};
    n = 123456787;
    s.clear();
    for (int k = 0; k < 6; ++k, n /= 32)
        s.insert(s.begin(), alphabet[n % 32]);
    for (char ch : s)
        bad.push_back(static_cast<int32_t>(std::string(code39Chars).find(ch)));
    bad.push_back(43);
    EXPECT_EQ(getData(ctx.get(), bad), 1);
    EXPECT_EQ(ctx->result.symbology, SYM_CODE39);
    EXPECT_EQ(text(ctx.get()), s);

    // Code 39 disabled: the same read is refused outright.
    auto only32 = code39Context(0, SYMX_CODE32);
    EXPECT_EQ(getData(only32.get(), bad), 0);
    EXPECT_EQ(getData(only32.get(), values), 1);

    // Mod 43 verification on: a read failing it is never delivered, not as
    // Code 39 and not as Code 32 unless its own check digit holds.
    ctx->settings.checkDigitOptions = 1;
    EXPECT_EQ(getData(ctx.get(), bad), 0);
    EXPECT_EQ(getData(ctx.get(), values), 1);
    EXPECT_EQ(ctx->result.symbologyEx, SYMX_CODE32);
}

TEST(Code39GetData, CheckCharacterFullAsciiAndStartStopRules) {
    auto ctx = code39Context(SYM_CODE39, 0);
    ctx->settings.checkDigitOptions = 0x10001;
    // A B C with check (10 + 11 + 12) mod 43 = 33 'X'.
    EXPECT_EQ(getData(ctx.get(), {43, 10, 11, 12, 33, 43}), 1);
    EXPECT_EQ(text(ctx.get()), "ABC");
    EXPECT_EQ(ctx->result.aimModifier, '3');
    ctx->active.activeTransmitOptions = 0x4000;
    EXPECT_EQ(getData(ctx.get(), {43, 10, 11, 12, 33, 43}), 1);
    EXPECT_EQ(text(ctx.get()), "*ABC*");
    EXPECT_EQ(getData(ctx.get(), {43, 10, 11, 12, 34, 43}), 0);
    ctx->settings.checkDigitOptions = 0;
    ctx->active.activeTransmitOptions = 0;
    EXPECT_EQ(getData(ctx.get(), {43, 10, 43, 12, 43}), 0); // '*' inside the data
    ctx->active.activeTransmitOptions = 1;                  // Full ASCII
    EXPECT_EQ(getData(ctx.get(), {43, 41, 10, 42, 30, 43}), 1);
    EXPECT_EQ(text(ctx.get()), std::string("a\0", 2));
    EXPECT_EQ(ctx->result.aimModifier, '4');
    // A shift as the last data character stays itself.
    EXPECT_EQ(getData(ctx.get(), {43, 10, 41, 43}), 1);
    EXPECT_EQ(text(ctx.get()), "A+");
    ctx->settings.minimumLengths[MINLEN_CODE39] = 3;
    EXPECT_EQ(getData(ctx.get(), {43, 10, 11, 43}), 0);
    ctx->settings.maximumLengths[1] = 2;
    ctx->settings.minimumLengths[MINLEN_CODE39] = 1;
    EXPECT_EQ(getData(ctx.get(), {43, 10, 11, 12, 43}), 0);
}

TEST(Code39Read, SecurityLevelNeedsWholeCharacters) {
    auto ctx = code39Context(SYM_CODE39, 0);
    ctx->settings.securityLevel = 3;
    auto w = scaled(zintModules("CODE39", "AB"), kScale);
    w.push_back(30);
    w.push_back(30);
    EXPECT_EQ(readLine(ctx.get(), LinCode39, w, true, 13 * kScale).decode, kLinearNothing);
}

TEST(Code39Read, DamagedLinesAreVotedIntoARead) {
    // Three lines of *CODE39X*, each with one character printed flat (all
    // nine elements equal): each line is partial, the vote builds the read.
    const std::vector<int32_t> symbol = {43, 12, 24, 13, 14, 3, 9, 33, 43};
    auto ctx = code39Context(SYM_CODE39, 0);
    ctx->linear.locatorId = LinCode39;
    cd1iiv00(ctx.get());
    for (int32_t damaged : {2, 4, 6}) {
        auto w = scaled(code39Widths(symbol), kScale);
        for (int32_t i = 0; i < 9; ++i)
            w[static_cast<size_t>(10 * damaged + i)] = 13 * kScale / 9;
        ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        s.edges[0] = 100;
        for (size_t i = 0; i < w.size(); ++i) {
            s.widths[i] = w[i];
            s.edges[i + 1] = s.edges[i] + w[i];
        }
        const int32_t n = static_cast<int32_t>(w.size());
        int32_t bar = 0, space = 0;
        ASSERT_EQ(cd3sat00(ctx.get(), &bar, &space, s.edges, s.widths, n), 1);
        ctx->linear.barModuleEstimate = bar;
        ctx->linear.spaceModuleEstimate = space;
        ctx->linear.moduleEstimate = (bar + space) / 2;
        ctx->linear.charWidthEstimate = 13 * kScale;
        EXPECT_EQ(cd3dcd00(ctx.get(), 0, s.edges, s.widths, n, 1), kLinearPartial);
        EXPECT_EQ(ctx->linear.lineCharValues[0][damaged], -1);
        cd1clv00(ctx.get(), 0, 1);
    }
    ctx->result.dataLength = 0;
    EXPECT_EQ(cd1vtd00(ctx.get(), 3, 0, 0, 0, 0), 1);
    EXPECT_EQ(text(ctx.get()), "CODE39X");
}

TEST(Code39Read, Tlc39LinearPart) {
    auto ctx = code39Context(0, SYMX_TLC39);
    const auto w = scaled(code39Widths({43, 1, 2, 3, 10, 11, 12, 43}), kScale);
    ProbeEdgeSlot &s = ctx->toolbox.slots[1];
    s.edges[0] = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        s.widths[i] = w[i];
        s.edges[i + 1] = s.edges[i] + w[i];
    }
    s.count = static_cast<int32_t>(w.size());
    ASSERT_EQ(cd3dct00(ctx.get()), 0);
    EXPECT_EQ(text(ctx.get()), "123ABC");
    EXPECT_EQ(ctx->result.symbologyEx, SYMX_TLC39);
    for (int32_t i = 70; i < 79; ++i)
        s.widths[i] = kScale; // the stop printed flat no longer decodes
    EXPECT_EQ(cd3dct00(ctx.get()), -1);
}

TEST(Code39Read, ReferenceDecodeGivesDecodability) {
    auto ctx = code39Context(SYM_CODE39, 0);
    const auto w = scaled(code39Widths({43, 10, 11, 12, 43}), 30); // 3:1 would be 100
    std::vector<int32_t> edges = {0};
    for (int32_t x : w)
        edges.push_back(edges.back() + x);
    std::vector<int32_t> widths = w;
    int32_t figure = 0, narrow = 0;
    const int32_t n = static_cast<int32_t>(w.size());
    ASSERT_EQ(cd3rdc00(ctx.get(), &figure, edges.data(), widths.data(), &narrow, n, 0), 1);
    EXPECT_EQ(text(ctx.get()), "ABC");
    EXPECT_EQ(narrow, 30);
    // Span 12 modules, threshold 1.5 modules: narrow and wide margins 100.
    EXPECT_EQ(figure, 100);
    EXPECT_EQ(cd3rdc00(ctx.get(), &figure, edges.data(), widths.data(), &narrow, n - 1, 0), 0);
}

TEST(Code39Read, PitchTrendWhenTheStartChangedWidth) {
    // *CODE39X* with every character (and its gap) 12 percent wider, or
    // narrower, than the one before: beyond the pitch tolerance unless
    // the line path flagged a start that changed width.
    const std::vector<int32_t> symbol = {43, 12, 24, 13, 14, 3, 9, 33, 43};
    for (bool growing : {true, false}) {
        const auto m = code39Widths(symbol);
        std::vector<int32_t> w;
        const double first = growing ? 22.0 : 60.0;
        double scale = first;
        for (size_t i = 0; i < m.size(); ++i) {
            w.push_back(static_cast<int32_t>(m[i] * scale + 0.5));
            if (i % 10 == 9)
                scale *= growing ? 1.12 : 1 / 1.12;
        }
        for (int32_t flag : {0, 1}) {
            auto ctx = code39Context(SYM_CODE39, 0);
            ctx->linear.code39WidthChange = flag;
            const LineRead r =
                readLine(ctx.get(), LinCode39, w, true, static_cast<int32_t>(13 * first));
            if (flag == 1) {
                EXPECT_EQ(r.decode, 0) << growing;
                EXPECT_EQ(r.text, "CODE39X");
            } else {
                EXPECT_NE(r.decode, 0) << growing;
            }
        }
    }
}

TEST(Code39Read, StopThatLostItsLastNarrowPairEndsALostWalk) {
    // *ABCDEFGH* whose line ends two elements early, with 'H' printed flat
    // and narrow: the walk steps past 'H' by the pitch into the stop and
    // ends there with five elements left. The last seven elements with the
    // narrow estimates standing in for the lost pair decode as '*': the walk
    // lost the symbol, nothing is left for the vote. The same line without
    // a stop at its end stays a partial read.
    const std::vector<int32_t> symbol = {43, 10, 11, 12, 13, 14, 15, 16, 17, 43};
    for (bool stop : {true, false}) {
        auto w = scaled(code39Widths(symbol), kScale);
        w.resize(w.size() - 2);
        for (size_t i = 80; i < 89; ++i)
            w[i] = 11 * kScale * 8 / 10 / 9;
        if (!stop)
            for (size_t i = 90; i < w.size(); ++i)
                w[i] = kScale;
        auto ctx = code39Context(SYM_CODE39, 0);
        const LineRead r = readLine(ctx.get(), LinCode39, w, true, 13 * kScale);
        EXPECT_EQ(r.decode, stop ? kLinearNothing : kLinearPartial) << stop;
        EXPECT_EQ(ctx->linear.lineCharCount[0] > 0, !stop);
    }
}

TEST(Code39Read, StartHeldToItsOwnWidthAgainstTheNominalSpan) {
    // The line path expects 15 modules per character; zint prints 2:1
    // (13 modules), beyond the pitch tolerance of the first character.
    const auto modules = zintModules("CODE39", "CODE39");
    for (bool forward : {true, false}) {
        auto ctx = code39Context(SYM_CODE39, 0);
        const LineRead r =
            readLine(ctx.get(), LinCode39, scaled(modules, kScale), forward, 15 * kScale);
        EXPECT_EQ(r.decode, 0) << forward;
        EXPECT_EQ(r.text, "CODE39");
    }
}

} // namespace
