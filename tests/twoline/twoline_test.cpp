// The two-line reader on toolkit renders: a candidate segment laid along a
// bar of the symbol (true geometry) is prepared and read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <utility>

#include "clutter.h"
#include "databar/reader_api.h"
#include "databar/twoline.h"
#include "frame/candidate_map.h"
#include "frame/found_symbols.h"
#include "frame/result.h"
#include "frame/context.h"
#include "frame/settings.h"
#include "linear/code128.h"
#include "linear/engine.h"
#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"
#include "twoline_support.h"

namespace {

constexpr int kBc412 = 165;

struct Shot {
    GreyImage image;
    RenderedSymbol truth;
    SymbolPlacement placement;
    RenderOptions options;
};

Shot renderShot(const SymbolModules &m, double module, double angle) {
    Shot s;
    s.placement.modules = &m;
    s.placement.moduleSize = module;
    s.placement.angleDeg = angle;
    s.options.blurSigma = 0.5;
    s.options.noiseSigma = 2;
    s.image = render_symbol(s.placement, s.options, &s.truth);
    return s;
}

// What a read left in the result.
struct Read {
    std::string text;
    uint32_t symbology = 0;
    uint32_t symbologyEx = 0;
    std::string aim;
};

// Reads the symbol from a segment along the edge that ends module column
// `column` (the right edge of a bar), from its bottom to its top.
int readAlongBar(TestDecoder &dec, const Shot &s, const SymbolModules &m, double column,
                 int moduleEstimate, Read *out = nullptr) {
    DecoderContext *ctx = dec.prepare(s.image);
    const Point2 bottom = render_map_point(s.placement, s.options, s.image.width, s.image.height,
                                           column, m.height() - 0.2);
    const Point2 top =
        render_map_point(s.placement, s.options, s.image.width, s.image.height, column, 0.2);
    const int32_t a[2] = {static_cast<int32_t>(std::lround(bottom.x)),
                          static_cast<int32_t>(std::lround(bottom.y))};
    const int32_t b[2] = {static_cast<int32_t>(std::lround(top.x)),
                          static_cast<int32_t>(std::lround(top.y))};
    ctx->linear.moduleEstimate = moduleEstimate;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    int32_t r = rbs1dpb0(ctx, a, b, 5, 15, 15);
    if (r != 0)
        return 100 + r;
    r = rbs1dc00(ctx, a[0], a[1], b[0], b[1], 15);
    if (r == 0 && out != nullptr) {
        const DecodeResult &res = ctx->result;
        out->text.assign(reinterpret_cast<const char *>(res.data),
                         static_cast<size_t>(res.dataLength));
        out->symbology = res.symbology;
        out->symbologyEx = res.symbologyEx;
        out->aim = std::string("]") + static_cast<char>(res.aimSymbology) +
                   static_cast<char>(res.aimModifier);
    }
    return r;
}

TEST(TwoLineReader, Bc412FramedAlongABar) {
    const SymbolModules &m = zintSymbol("BC412", "AQ45670", {}, 20);
    for (double module : {2.0, 3.0, 4.0}) {
        SCOPED_TRACE(module);
        Shot s = renderShot(m, module, 0);
        TestDecoder dec({{kBc412, 1}});
        // Column 21: the right edge of a bar inside the first data characters.
        Read read;
        const int r = readAlongBar(dec, s, m, 10, static_cast<int>(std::lround(module)), &read);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(read.text, "AQQ45670");
        EXPECT_EQ(read.symbologyEx, SYMX_BC412);
        EXPECT_EQ(read.aim, "]XB");
    }
}

} // namespace

namespace {

// The segment from pixel a to pixel b, polarity 1 and strength 120.
TwoLineSegment segmentBetween(const int32_t a[2], const int32_t b[2], int32_t pixelModule) {
    TwoLineSegment seg{};
    seg.end[0] = FixPoint{a[0] * 1024, a[1] * 1024};
    seg.end[1] = FixPoint{b[0] * 1024, b[1] * 1024};
    seg.polarity = 1;
    seg.strength = 120;
    seg.pixelModule = pixelModule;
    return seg;
}

// Element widths (tenths) of a BC412 character from its code: bars one
// module, spaces from the pair sums.
std::vector<int32_t> bc412Widths(int32_t index, int32_t module) {
    std::vector<int32_t> w(8);
    const uint32_t code = bc412Codes[index];
    int32_t previous = 0;
    for (int k = 0; k < 8; ++k) {
        if ((k & 1) == 0) {
            w[k] = module;
        } else {
            const int32_t d = static_cast<int32_t>((code >> (4 * (7 - k))) & 0xF);
            w[k] = d * module - previous;
        }
        previous = w[k];
    }
    return w;
}

TEST(TwoLineBc412, CharactersBothWaysAndHalfModules) {
    for (int32_t c = 0; c < 35; ++c) {
        const std::vector<int32_t> w = bc412Widths(c, 20);
        int32_t sum = 0;
        for (int32_t x : w)
            sum += x;
        EXPECT_EQ(sum, 240) << c;
        EXPECT_EQ(b42xgdc0(w.data(), 1), c) << c;
        std::vector<int32_t> r(w.rbegin(), w.rend());
        EXPECT_EQ(b42xgdc0(r.data(), 2), c) << c;
    }
    // A pair sum on a half module is no character.
    std::vector<int32_t> w = bc412Widths(0, 20);
    w[1] += 10;
    w[7] -= 10;
    EXPECT_EQ(b42xgdc0(w.data(), 1), -1);
    const int32_t zero[8] = {};
    EXPECT_EQ(b42xgdc0(zero, 1), -1);
}

TEST(TwoLineBc412, StartAndStopPatterns) {
    const int32_t start[4] = {0, 10, 30, 40}; // bar 1, space 2
    const int32_t stop[4] = {0, 10, 20, 30};  // bar, space, bar of one module
    const int32_t none[4] = {0, 30, 40, 70};
    EXPECT_EQ(cdbsat00(start, 4), 1);
    EXPECT_EQ(cdbsat00(stop, 4), 2);
    EXPECT_EQ(cdbsat00(none, 4), 0);
    EXPECT_EQ(cdbsat00(start, 1), 0);
}

// The text rules on value arrays: the framed form's check by table values
// and its length without the start and stop; the plain form's minimum of
// seven characters, its index-weighted check and its direction choice.
TEST(TwoLineBc412, TextForms) {
    TestDecoder dec({{kBc412, 1}});
    GreyImage img;
    img.width = 64;
    img.height = 64;
    img.pixels.assign(64 * 64, 200);
    DecoderContext *ctx = dec.prepare(img);
    TwoLineCharState &cs = ctx->twoLine.chars;

    // "AQQ45670" framed: start 36, values, stop 37.
    const std::vector<int32_t> framed = {36, 10, 25, 25, 4, 5, 6, 7, 0, 37};
    ctx->linear.locatorId = kTwoLineBc412Framed;
    std::vector<int32_t> v = framed;
    int32_t direction = 1;
    ASSERT_EQ(b42xgd00(ctx, &direction, v.data(), static_cast<int32_t>(v.size())), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->result.data),
                          static_cast<size_t>(ctx->result.dataLength)),
              "AQQ45670");
    EXPECT_EQ(ctx->result.symbologyEx, SYMX_BC412);
    EXPECT_EQ(ctx->result.aimSymbology, 'X');
    EXPECT_EQ(ctx->result.aimModifier, 'B');
    v[3] = 24; // a wrong character fails the check
    EXPECT_EQ(b42xgd00(ctx, &direction, v.data(), static_cast<int32_t>(v.size())), 0);

    // Plain: index weights; seven characters or more.
    auto plainCheck = [](std::vector<int32_t> values) {
        // Appends the character that makes (s1 + 2 s2) mod 35 zero.
        int32_t s1 = 0, s2 = 0;
        for (size_t i = 0; i < values.size(); ++i)
            ((i & 1) == 0 ? s1 : s2) += values[i];
        for (int32_t c = 0; c < 35; ++c) {
            const bool odd = (values.size() & 1) == 0;
            if (((odd ? s1 + c : s1) + 2 * (odd ? s2 : s2 + c)) % 35 == 0) {
                values.push_back(c);
                break;
            }
        }
        return values;
    };
    ctx->linear.locatorId = kTwoLineBc412Plain;
    const std::vector<int32_t> plain = plainCheck({1, 2, 3, 10, 11, 12});
    ASSERT_EQ(plain.size(), 7u);
    std::memset(&cs, 0, sizeof cs);
    for (size_t i = 0; i < plain.size(); ++i) {
        cs.values[i] = plain[i];
        cs.values[kTwoLineValues - 1 - i] = plain[i]; // the same symbol turned round
    }
    cs.count = cs.backCount = static_cast<int32_t>(plain.size());
    // Corners running left to right: the forward collection.
    const int32_t lr[4][2] = {{0, 0}, {50, 0}, {50, 10}, {0, 10}};
    std::memcpy(ctx->result.corners, lr, sizeof lr);
    direction = 1;
    ASSERT_EQ(b42xgd00(ctx, &direction, cs.values, cs.count), 1);
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->result.data), 7), "123ABC7");
    // Right to left: the backward collection, and property 271 inverts it.
    const int32_t rl[4][2] = {{50, 10}, {0, 10}, {0, 0}, {50, 0}};
    std::memcpy(ctx->result.corners, rl, sizeof rl);
    direction = 1;
    ASSERT_EQ(b42xgd00(ctx, &direction, cs.values, cs.count), 1);
    EXPECT_EQ(direction, 2);
    ctx->active.activeSymbologyOptions |= 0x200000u;
    direction = 1;
    ASSERT_EQ(b42xgd00(ctx, &direction, cs.values, cs.count), 1);
    EXPECT_EQ(direction, 1);
    // Six characters are refused before the check.
    cs.count = cs.backCount = 6;
    EXPECT_EQ(b42xgd00(ctx, &direction, cs.values, 6), 0);
}

// Through the whole decode: the bar-pair analyser hands the reader its
// candidates when the low-contrast search is on.
TEST(TwoLineReader, Bc412ThroughTheDecode) {
    const SymbolModules &m = zintSymbol("BC412", "AQ45670", {}, 40);
    for (double angle : {0.0, 180.0}) {
        SCOPED_TRACE(angle);
        Shot s = renderShot(m, 4, angle);
        TestDecoder dec({{kBc412, 1}, {355, 1}});
        EXPECT_EQ(dec.decode(s.image), 0);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "AQQ45670");
        EXPECT_EQ(dec.results[0].symbologyEx, SYMX_BC412);
        EXPECT_LT(cornerError(dec.results[0], s.truth), 6.0);
    }
}

// Fine symbols, 1.5 pixels a module: the bar-pair analyser's module
// measure saturates there and one-module elements lie within the probes'
// two-pixel derivative. Every right angle, 30 degrees, sharp and lightly
// blurred with noise: the exact text, BC412, corners within 3 pixels.
TEST(TwoLineReader, Bc412FineModulesThroughTheDecode) {
    const SymbolModules &m = zintSymbol("BC412", "AQ45670", {}, 40);
    struct Case {
        double angle, blur, noise;
        uint32_t seed;
    };
    const Case cases[] = {{0, 0, 0, 1},     {90, 0, 0, 1},     {180, 0, 0, 1},  {270, 0, 0, 1},
                          {30, 0, 0, 1},    {0, 0.4, 2, 3},    {90, 0.4, 2, 4}, {180, 0.4, 2, 5},
                          {270, 0.4, 2, 6}, {30, 0.4, 2, 7},   {0, 0.5, 1, 8},  {90, 0.3, 2, 9},
                          {180, 0.5, 2, 2}, {270, 0.3, 1, 10}, {30, 0.3, 1, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "angle " << c.angle << " blur " << c.blur << " noise " << c.noise);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 1.5;
        p.angleDeg = c.angle;
        RenderOptions o;
        o.blurSigma = c.blur;
        o.noiseSigma = c.noise;
        o.seed = c.seed;
        RenderedSymbol truth;
        const GreyImage img = render_symbol(p, o, &truth);
        TestDecoder dec({{kBc412, 1}, {355, 1}});
        EXPECT_EQ(dec.decode(img), 0);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "AQQ45670");
        EXPECT_EQ(dec.results[0].symbologyEx, SYMX_BC412);
        EXPECT_LT(cornerError(dec.results[0], truth), 3.0);
    }
}

// A reader that failed earlier in the decode may leave its own figure in
// the result's quality; a two-line read delivers with its own.
TEST(TwoLineReader, ReadCarriesItsOwnQuality) {
    const SymbolModules &m = zintSymbol("BC412", "AQ45670", {}, 20);
    Shot s = renderShot(m, 2, 0);
    TestDecoder dec({{kBc412, 1}});
    DecoderContext *ctx = dec.prepare(s.image);
    ctx->result.quality = -1;
    const Point2 bottom = render_map_point(s.placement, s.options, s.image.width, s.image.height,
                                           10, m.height() - 0.2);
    const Point2 top =
        render_map_point(s.placement, s.options, s.image.width, s.image.height, 10, 0.2);
    const int32_t a[2] = {static_cast<int32_t>(std::lround(bottom.x)),
                          static_cast<int32_t>(std::lround(bottom.y))};
    const int32_t b[2] = {static_cast<int32_t>(std::lround(top.x)),
                          static_cast<int32_t>(std::lround(top.y))};
    ctx->linear.moduleEstimate = 2;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
    ASSERT_EQ(rbs1dc00(ctx, a[0], a[1], b[0], b[1], 15), 0);
    EXPECT_EQ(ctx->result.quality, 100);
}

} // namespace

namespace {

struct LinearCase {
    const char *type;
    const char *data;
    const char *text;
    uint32_t symbology;
    const char *aim;
};

// Short symbols whose bars are only three modules tall, turned by 45 degrees
// and crossed by a light scratch: no single scan line reads them, the
// two-line reader does, from a segment along one of their bars.
TEST(TwoLineReader, ShortScratchedLinearSymbols) {
    const LinearCase cases[] = {
        {"CODE39", "ABC-123", "ABC-123", SYM_CODE39, "]A0"},
        {"CODE128", "Ab12#x", "Ab12#x", SYM_CODE128, "]C0"},
        {"CODE93", "HELLO93", "HELLO93", SYM_CODE93, "]G0"},
        {"CODABAR", "A123456B", "123456", SYM_CODABAR, "]F0"},
        {"C25INTER", "12345678", "12345678", SYM_I2OF5, "]I0"},
        {"UPCA", "01234567890", "012345678905", SYM_UPCA, "]E0"},
        {"EANX", "590123412345", "5901234123457", SYM_EAN13, "]E0"},
        {"EANX", "9638507", "96385074", SYM_EAN8, "]E4"},
        {"UPCE", "0123456", "01234565", SYM_UPCE, "]E0"},
    };
    for (const LinearCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        const SymbolModules &m = zintSymbol(c.type, c.data, {}, 3);
        for (double angle : {45.0, 225.0}) {
            SCOPED_TRACE(angle);
            Shot s;
            s.placement.modules = &m;
            s.placement.moduleSize = 6;
            s.placement.angleDeg = angle;
            s.options.blurSigma = 0.6;
            s.options.noiseSigma = 3;
            RenderedSymbol probe;
            GreyImage first = render_symbol(s.placement, s.options, &probe);
            // A light scratch two pixels wide from one long side to the other,
            // slanted against the bars.
            s.options.occlusions.push_back(slantedScratch(s.placement, s.options, first.width,
                                                          first.height, m.cols * 0.55,
                                                          m.cols * 0.75, 1, 225));
            s.image = render_symbol(s.placement, s.options, &s.truth);
            TestDecoder dec({{540, 15},
                             {110, 1},
                             {111, 1},
                             {112, 1},
                             {113, 1},
                             {114, 1},
                             {115, 1},
                             {116, 1},
                             {117, 1},
                             {118, 1}});
            Read read;
            const int r = readAlongBar(dec, s, m, barEndColumn(m, 0.3), 6, &read);
            EXPECT_EQ(r, 0);
            EXPECT_EQ(read.text, c.text);
            EXPECT_EQ(read.symbology, c.symbology);
            EXPECT_EQ(read.aim, c.aim);
        }
    }
}

} // namespace

namespace {

// A BC412 symbol without start and stop characters: each character's bars
// are one module, its spaces follow from the pair sums of its code; a
// check character (index-weighted) is appended. The last character's
// trailing space is the quiet zone.
SymbolModules bc412Plain(const std::string &text, double height, std::string *withCheck) {
    std::vector<int32_t> values;
    for (char ch : text)
        for (int32_t c = 0; c < 35; ++c)
            if (bc412Chars[c] == ch)
                values.push_back(c);
    int32_t s1 = 0, s2 = 0;
    for (size_t i = 0; i < values.size(); ++i)
        ((i & 1) == 0 ? s1 : s2) += values[i];
    const bool odd = (values.size() & 1) == 0; // the check lands on an odd position
    for (int32_t c = 0; c < 35; ++c)
        if (((odd ? s1 + c : s1) + 2 * (odd ? s2 : s2 + c)) % 35 == 0) {
            values.push_back(c);
            break;
        }
    withCheck->clear();
    std::vector<int> runs;
    for (int32_t v : values) {
        *withCheck += bc412Chars[v];
        const std::vector<int32_t> w = bc412Widths(v, 1);
        runs.insert(runs.end(), w.begin(), w.end());
    }
    runs.pop_back();
    SymbolModules m;
    for (int r : runs)
        m.cols += r;
    m.rows = 1;
    m.rowHeights = {height};
    bool dark = true;
    for (int r : runs) {
        for (int k = 0; k < r; ++k)
            m.cells.push_back(dark ? 1 : 0);
        dark = !dark;
    }
    return m;
}

// The plain form has no start or stop: it is taken to run left to right
// on the image, or right to left with property 271. Read from either end
// it gives the same text; turned the other way it is not read.
TEST(TwoLineReader, Bc412PlainForm) {
    std::string expected;
    const SymbolModules m = bc412Plain("K4XR72B", 24, &expected);
    ASSERT_EQ(expected.size(), 8u);
    struct Case {
        double angle;
        bool option271;
        bool reads;
    };
    const Case cases[] = {{0, false, true},  {10, false, true},   {180, true, true},
                          {190, true, true}, {180, false, false}, {0, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + (c.option271 ? " with 271" : ""));
        Shot s = renderShot(m, 3, c.angle);
        TestDecoder dec({{kBc412, 1}, {271, c.option271 ? 1 : 0}});
        for (double fraction : {0.3, 0.7}) {
            Read read;
            const int r = readAlongBar(dec, s, m, barEndColumn(m, fraction), 3, &read);
            if (c.reads) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(read.text, expected);
                EXPECT_EQ(read.aim, "]XB");
            } else {
                EXPECT_NE(r, 0);
                EXPECT_TRUE(read.text.empty()) << read.text;
            }
        }
    }
}

// Six characters are too few for the plain form.
TEST(TwoLineReader, Bc412PlainSixCharactersRefused) {
    std::string expected;
    const SymbolModules m = bc412Plain("K4XR7", 24, &expected);
    ASSERT_EQ(expected.size(), 6u);
    Shot s = renderShot(m, 3, 0);
    TestDecoder dec({{kBc412, 1}});
    Read read;
    EXPECT_NE(readAlongBar(dec, s, m, barEndColumn(m, 0.4), 3, &read), 0);
    EXPECT_TRUE(read.text.empty());
}

} // namespace

namespace {

// A symbol of the given runs (modules, first a bar) for hand-made patterns.
SymbolModules fromRuns(const std::vector<int> &runs, double height) {
    SymbolModules m;
    m.rows = 1;
    m.rowHeights = {height};
    bool dark = true;
    for (int r : runs) {
        for (int k = 0; k < r; ++k)
            m.cells.push_back(dark ? 1 : 0);
        m.cols += r;
        dark = !dark;
    }
    return m;
}

// Segment along the left edge of module column `column`, bottom to top.
void segmentAt(const Shot &s, const SymbolModules &m, double column, int32_t a[2], int32_t b[2]) {
    const Point2 bottom = render_map_point(s.placement, s.options, s.image.width, s.image.height,
                                           column, m.height() - 0.2);
    const Point2 top =
        render_map_point(s.placement, s.options, s.image.width, s.image.height, column, 0.2);
    a[0] = static_cast<int32_t>(std::lround(bottom.x));
    a[1] = static_cast<int32_t>(std::lround(bottom.y));
    b[0] = static_cast<int32_t>(std::lround(top.x));
    b[1] = static_cast<int32_t>(std::lround(top.y));
}

// A PDF417 start pattern in front of the probes: status 3 and on with the
// search, or 999 on the decimated image, which ends that pass.
TEST(TwoLineReader, Pdf417PatternSeenInPreparation) {
    // A narrow bar, then the start pattern 8 1 1 1 1 1 1 3 and a few more
    // elements.
    const SymbolModules m = fromRuns({1, 1, 8, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1}, 20);
    Shot s = renderShot(m, 3, 0);
    int32_t a[2], b[2];
    // Along the right edge of the first bar: the probes run to the left,
    // which sees one bar; the reader looks at the other side.
    segmentAt(s, m, 1, a, b);
    for (bool decimated : {false, true}) {
        SCOPED_TRACE(decimated);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(s.image);
        ctx->linear.moduleEstimate = 5; // the probes reach past the pattern
        ctx->linear.polarity = 1;
        ctx->toolbox.refEdgeStrength = 120;
        if (decimated)
            ctx->settings.image.decimatedBuffer = const_cast<uint8_t *>(s.image.pixels.data());
        EXPECT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), decimated ? 999 : 0);
        EXPECT_EQ(ctx->result.status, StatusFoundStartStopPDF);
        EXPECT_EQ(ctx->twoLine.fineFlag, 3);
    }
}

int g_statusCalls = 0;
void countStatus(int) {
    ++g_statusCalls;
}

// The fine-symbol report reaches the status callback once per decode.
TEST(TwoLineReader, FineSymbolReportedOncePerDecode) {
    const SymbolModules &m = zintSymbol("BC412", "AQ45670", {}, 20);
    Shot s = renderShot(m, 2, 0);
    int32_t a[2], b[2];
    segmentAt(s, m, 10, a, b);
    TestDecoder dec({{kBc412, 1}});
    KXD_SetCB(dec.handle(), decoderParam_statusCallback, countStatus);
    g_statusCalls = 0;
    GreyImage blank;
    blank.width = blank.height = 64;
    blank.pixels.assign(64 * 64, 200);
    for (int decode = 0; decode < 2; ++decode) {
        DecoderContext *ctx = dec.prepare(s.image);
        for (int call = 0; call < 3; ++call) {
            ctx->linear.moduleEstimate = 2;
            ctx->linear.polarity = 1;
            ctx->toolbox.refEdgeStrength = 120;
            EXPECT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
        }
        EXPECT_EQ(ctx->twoLine.fineFlag, 1);
        EXPECT_EQ(g_statusCalls, decode + 1);
        // A new decode clears the report.
        dec.decode(blank);
        EXPECT_EQ(ctx->twoLine.fineFlag, 0);
    }
}

// A candidate that fails goes to found list 5, so the search does not hand
// it over again in this decode.
TEST(TwoLineReader, FailedCandidateRecorded) {
    // Bars of the same width: no symbology starts on them.
    std::vector<int> runs;
    for (int k = 0; k < 30; ++k)
        runs.push_back(1);
    const SymbolModules m = fromRuns(runs, 20);
    Shot s = renderShot(m, 3, 0);
    int32_t a[2], b[2];
    segmentAt(s, m, 9, a, b);
    TestDecoder dec({{kBc412, 1}});
    DecoderContext *ctx = dec.prepare(s.image);
    ctx->linear.moduleEstimate = 3;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    const int32_t before = ctx->toolbox.found.count[5];
    ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
    EXPECT_EQ(rbs1dc00(ctx, a[0], a[1], b[0], b[1], 15), -1);
    EXPECT_EQ(ctx->toolbox.found.count[5], before + 1);
    EXPECT_NE(uiiyet00(ctx, 5, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2), 0);
}

// Bars as wide as the spaces, evenly alternating (the timing edge of a
// matrix symbol): every window of eight elements has the pair sums of "K".
// Fourteen of them and a "0" pass the plain form's check, but BC412 bars are
// one module of a character's twelve, so this is no symbol; the plain
// symbol of the same characters at the same pitch, bars one module and
// spaces two, still reads.
TEST(TwoLineReader, Bc412PlainNotReadOnEvenBarsAndSpaces) {
    std::string text;
    const SymbolModules k = bc412Plain("KKKKKKKKKKKKKK", 20, &text);
    ASSERT_EQ(text, "KKKKKKKKKKKKKK0");
    // Half modules: the symbol's runs doubled, and the even pattern of runs
    // of three (a module and a half) ending in the same "0".
    std::vector<int> symbol, even(8 * 14, 3);
    for (int32_t r : symbolRuns(k))
        symbol.push_back(2 * r);
    even.insert(even.end(), symbol.end() - 7, symbol.end());
    for (std::vector<int> *runs : {&symbol, &even})
        runs->push_back(40); // a wide quiet zone after the last bar
    struct Case {
        const std::vector<int> *runs;
        double angle;
        const char *text; // "" for no read
    };
    const Case cases[] = {{&even, 0, ""},
                          {&even, 10, ""},
                          {&even, 190, ""},
                          {&symbol, 0, "KKKKKKKKKKKKKK0"},
                          {&symbol, 10, "KKKKKKKKKKKKKK0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.runs == &even ? "even" : "BC412") + " at " +
                     std::to_string(c.angle));
        const SymbolModules m = fromRuns(*c.runs, 40);
        Shot s = renderShot(m, 1.5, c.angle);
        TestDecoder dec({{kBc412, 1}, {271, c.angle > 90 ? 1 : 0}});
        for (double fraction : {0.3, 0.7}) {
            Read read;
            const int r = readAlongBar(dec, s, m, barEndColumn(m, fraction), 3, &read);
            EXPECT_EQ(read.text, c.text);
            EXPECT_EQ(r == 0, *c.text != 0) << r;
        }
    }
}

// Interleaved 2 of 5: six digits are read, four never; a symbol whose stop
// runs on into more bars is not taken; the UPC-E run-on check (property
// 613) lets a UPC-E with its quiet zone through.
// Start detection on a symbol printed on a light label over a dark ground:
// the probes start on the ground. Turned round (the first edge they take a
// dark-to-light one), their first element is the light margin, wider than
// the next three elements together, and the start test runs from the
// element after it: Code 128's start character is found there. With the
// margin narrower than those three elements no start is found.
TEST(TwoLineReader, StartPastADarkQuietZone) {
    const SymbolModules &z = zintSymbol("CODE128", "DARK", {}, 12);
    for (int margin : {6, 3}) {
        SCOPED_TRACE(margin);
        std::vector<int> runs = symbolRuns(z);
        runs.insert(runs.begin(), {3, margin}); // the ground, the label's margin
        const SymbolModules m = fromRuns(runs, 12);
        Shot s = renderShot(m, 3, 0);
        TestDecoder dec({{110, 1}, {540, 15}});
        DecoderContext *ctx = dec.prepare(s.image);
        ctx->linear.moduleEstimate = 3;
        ctx->linear.polarity = 1;
        ctx->toolbox.refEdgeStrength = 120;
        // The estimates from a segment along a bar of the symbol.
        int32_t a[2], b[2];
        segmentAt(s, m, barEndColumn(m, 0.6), a, b);
        ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
        // A segment on the ground, top to bottom: the probes run to the
        // right, into the label.
        const Point2 top =
            render_map_point(s.placement, s.options, s.image.width, s.image.height, 1.5, 0.2);
        const Point2 bottom = render_map_point(s.placement, s.options, s.image.width,
                                               s.image.height, 1.5, m.height() - 0.2);
        TwoLineSegment seg{};
        seg.end[0] = FixPoint{static_cast<int32_t>(std::lround(top.x * 1024)),
                              static_cast<int32_t>(std::lround(top.y * 1024))};
        seg.end[1] = FixPoint{static_cast<int32_t>(std::lround(bottom.x * 1024)),
                              static_cast<int32_t>(std::lround(bottom.y * 1024))};
        seg.polarity = -1;
        seg.strength = 120;
        seg.pixelModule = ctx->twoLine.pixelModule;
        TwoLineCharState &cs = ctx->twoLine.chars;
        std::memset(&cs, 0, sizeof cs);
        cs.direction = 1;
        ctx->linear.locatorId = 18; // no symbology named yet
        int32_t offset = 40;
        const int32_t r = stepTwoLines(ctx, &seg, &cs, kTwoLineChar, 15, &offset);
        if (margin == 6) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(ctx->linear.locatorId, LinCode128);
            EXPECT_EQ(cs.count, 1);
            EXPECT_EQ(cs.values[0], 104); // Start B
        } else {
            EXPECT_LT(r, 0);
        }
    }
}

// A narrow bar and a narrow space in front of a Code 39 start (a mark left
// of the symbol): the start test from the first element finds no start.
// More than 16 elements into the symbol the first six elements (narrow but
// for the start's one wide space) pass the alternative test and the start
// is found two elements on; with fewer walked it is not looked for there.
TEST(TwoLineReader, AlternativeStartFarIntoTheSymbol) {
    // Drawn on a grid of half modules, wide elements 2.5 modules.
    const SymbolModules &z = zintSymbol("CODE39", "FAR", {}, 12);
    std::vector<int> runs = {2, 2};
    for (int r : symbolRuns(z))
        runs.push_back(r == 1 ? 2 : 5);
    const SymbolModules m = fromRuns(runs, 24);
    Shot s = renderShot(m, 1.5, 0);
    for (int32_t walked : {40, 10}) {
        SCOPED_TRACE(walked);
        // Code 39 only (the mark and the start's first bar would pass for
        // a UPC/EAN guard).
        TestDecoder dec({{111, 1}, {110, 0}, {115, 0}, {116, 0}, {117, 0}, {118, 0}, {540, 15}});
        DecoderContext *ctx = dec.prepare(s.image);
        ctx->linear.moduleEstimate = 3;
        ctx->linear.polarity = 1;
        ctx->toolbox.refEdgeStrength = 120;
        int32_t a[2], b[2];
        segmentAt(s, m, barEndColumn(m, 0.6), a, b);
        ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
        // Outside the symbol, top to bottom: the probes run to the right.
        const Point2 top =
            render_map_point(s.placement, s.options, s.image.width, s.image.height, -3, 0.2);
        const Point2 bottom = render_map_point(s.placement, s.options, s.image.width,
                                               s.image.height, -3, m.height() - 0.2);
        TwoLineSegment seg{};
        seg.end[0] = FixPoint{static_cast<int32_t>(std::lround(top.x * 1024)),
                              static_cast<int32_t>(std::lround(top.y * 1024))};
        seg.end[1] = FixPoint{static_cast<int32_t>(std::lround(bottom.x * 1024)),
                              static_cast<int32_t>(std::lround(bottom.y * 1024))};
        seg.polarity = 1;
        seg.strength = 120;
        seg.pixelModule = ctx->twoLine.pixelModule;
        TwoLineCharState &cs = ctx->twoLine.chars;
        std::memset(&cs, 0, sizeof cs);
        cs.direction = 1;
        ctx->linear.locatorId = 18;
        int32_t offset = walked;
        const int32_t r = stepTwoLines(ctx, &seg, &cs, kTwoLineChar, 15, &offset);
        if (walked > 16) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(ctx->linear.locatorId, LinCode39);
            EXPECT_EQ(cs.count, 1);
        } else {
            EXPECT_LT(r, 0);
        }
    }
}

TEST(TwoLineReader, LengthAndEndRules) {
    struct Case {
        const char *type, *data, *text;
        std::vector<int> extra; // runs after the symbol (first one a space)
        int upceCheck;          // property 613
        bool reads;
    };
    const std::vector<int> eight = {1, 2, 1, 1, 2, 1, 1, 2, 1};
    const Case cases[] = {{"C25INTER", "123456", "123456", {}, 0, true},
                          {"C25INTER", "1234", "", {}, 0, false},
                          {"CODE39", "AB12", "AB12", {}, 0, true},
                          {"CODE39", "AB12", "", eight, 0, false},
                          {"UPCE", "0123456", "01234565", {}, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data + (c.extra.empty() ? "" : " with bars") +
                     (c.upceCheck ? " checked" : ""));
        const SymbolModules &z = zintSymbol(c.type, c.data, {}, 12);
        SymbolModules m = z;
        if (!c.extra.empty()) {
            std::vector<int> runs = symbolRuns(z);
            runs.insert(runs.end(), c.extra.begin(), c.extra.end());
            m = fromRuns(runs, 12);
        }
        Shot s = renderShot(m, 4, 0);
        TestDecoder dec(
            {{110, 1}, {111, 1}, {113, 1}, {116, 1}, {117, 1}, {540, 15}, {613, c.upceCheck}});
        Read read;
        const int r = readAlongBar(dec, s, m, barEndColumn(m, 0.4), 4, &read);
        if (c.reads) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(read.text, c.text);
        } else {
            EXPECT_NE(r, 0) << read.text;
        }
    }
}

// One probe line holding one Code 128 character (module 3 pixels), or too
// few edges for one (value -1).
void setCode128Line(TwoLineProbeLine &l, int32_t value) {
    l.length = 1000;
    l.edges[0] = 50;
    if (value < 0) {
        l.edgeCount = 3;
        l.edges[1] = 80;
        l.edges[2] = 110;
        return;
    }
    l.edgeCount = 7;
    for (int k = 0; k < 6; ++k)
        l.edges[k + 1] = l.edges[k] + (code128Patterns[value][k] - '0') * 30;
}

TEST(TwoLineReader, Code128VoteOverSingleLines) {
    struct Case {
        std::vector<int32_t> lines;
        int32_t winner;
    };
    const Case cases[] = {
        {{33, 33, 33, 34, 34}, 33},           // the most frequent letter
        {{-1, 33, -1, 33}, 33},               // lines without a character abstain
        {{33, 34}, -1},                       // one vote each carries nothing
        {{33, 33, 34, 34}, -1},               // a tie between letters
        {{33, 104, 104, 33}, 104},            // a start character wins a tie
        {{5, 5, 5, 6}, -1},                   // a control value needs four votes
        {{5, 5, 5, 5, 6, 6}, 5},              // and a lead of two
        {{5, 5, 5, 5, 6, 6, 6}, -1},          //
        {{100, 100, 100, 100, 100, 99}, 100}, // FNC4 likewise
    };
    TestDecoder dec;
    GreyImage img;
    img.width = 64;
    img.height = 64;
    img.pixels.assign(64 * 64, 200);
    DecoderContext *ctx = dec.prepare(img);
    ctx->linear.locatorId = LinCode128;
    TwoLineCharState &cs = ctx->twoLine.chars;
    cs.direction = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lines));
        const auto n = static_cast<int32_t>(c.lines.size());
        for (int32_t k = 0; k < n; ++k)
            setCode128Line(ctx->twoLine.lines[k], c.lines[static_cast<size_t>(k)]);
        int32_t first = -1, second = -1;
        EXPECT_EQ(voteTwoLineCode128(ctx, &cs, n, &first, &second), c.winner);
        if (c.winner >= 0) {
            ASSERT_TRUE(first >= 0 && second >= 0 && first != second);
            EXPECT_EQ(c.lines[static_cast<size_t>(first)], c.winner);
            EXPECT_EQ(c.lines[static_cast<size_t>(second)], c.winner);
        }
    }
}

TEST(TwoLineReader, UpceRunOnCheck) {
    auto tl = std::make_unique<TwoLineState>();
    tl->probe.halfWidth = 1; // long elements: above 750 tenths
    int32_t agree[kTwoLineMaxLines] = {};
    auto lines = [&](int32_t paired, int32_t edges, int32_t longWidths) {
        for (int32_t k = 0; k < kTwoLineMaxLines; ++k) {
            TwoLineProbeLine &l = tl->lines[k];
            l.edgeCount = 1;
            l.edges[0] = 20;
            agree[k] = 0;
            if (k >= 1 && k <= paired) {
                agree[k] = 2;
                l.edgeCount = edges;
                for (int32_t e = 1; e < edges; ++e)
                    l.edges[e] = l.edges[e - 1] + 40;
            }
        }
        TwoLineProbeLine &l0 = tl->lines[0];
        l0.edgeCount = longWidths + 1;
        for (int32_t e = 1; e <= longWidths; ++e)
            l0.edges[e] = l0.edges[e - 1] + 800;
    };
    lines(0, 1, 0);
    EXPECT_FALSE(twoLineRunsOnBeyondUpce(*tl, agree, 11, 0)); // the quiet zone
    lines(4, 3, 0);
    EXPECT_TRUE(twoLineRunsOnBeyondUpce(*tl, agree, 11, 0));
    lines(3, 3, 0);
    EXPECT_FALSE(twoLineRunsOnBeyondUpce(*tl, agree, 11, 0));
    lines(4, 4, 0);
    EXPECT_FALSE(twoLineRunsOnBeyondUpce(*tl, agree, 11, 3)); // only the guard ahead
    lines(0, 1, 5);
    EXPECT_TRUE(twoLineRunsOnBeyondUpce(*tl, agree, 11, 0));
    lines(0, 1, 4);
    EXPECT_FALSE(twoLineRunsOnBeyondUpce(*tl, agree, 11, 0));
}

} // namespace

namespace {

// A grating of equal bars (3 pixels dark, 3 light, 30 bars) holds no
// symbol. Read as the linear codes it gives no character from either end;
// with BC412 on, every window of eight equal elements reads as the BC412
// character K, so the passes read characters before they fail. Either way
// the walk from one bar crosses all of them, and the area it crossed closes
// to the two-line route: every bar in between leads to the same ends and
// the same passes. Beyond the grating the route stays open.
// Thirty equal bars, 3 pixels wide and 3 apart, 100 pixels tall: with
// BC412 on every window of eight elements reads as the character K.
GreyImage equalBarGrating(int bars = 30) {
    GreyImage img;
    img.width = 400;
    img.height = 200;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 210);
    for (int bar = 0; bar < bars; ++bar)
        for (int y = 50; y < 150; ++y)
            for (int x = 100 + 6 * bar; x < 103 + 6 * bar; ++x)
                img.at(x, y) = 40;
    return img;
}

// The grating tests' settings: the linear codes of the two-line route
// (properties 110 to 115) and BC412 on or off.
std::vector<std::pair<int, int>> gratingSettings(int32_t bc412) {
    return {{540, 15}, {110, 1}, {111, 1}, {112, 1},
            {113, 1},  {114, 1}, {115, 1}, {decoderParam_B412enable, bc412}};
}

// The two-line reader run on the right edge of the grating's bar 15,
// bottom to top, with the candidate map cleared: it reads nothing.
void readGratingFromBar15(DecoderContext *ctx) {
    candidateMap_reset(ctx);
    const int32_t a[2] = {193, 145}, b[2] = {193, 55};
    ctx->linear.moduleEstimate = 3;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
    EXPECT_NE(rbs1dc00(ctx, a[0], a[1], b[0], b[1], 15), 0);
}

TEST(TwoLineReader, FailedWalkClosesTheCrossedBars) {
    const GreyImage img = equalBarGrating();
    for (int32_t bc412 : {0, 1}) {
        SCOPED_TRACE(bc412 ? "BC412 on" : "BC412 off");
        TestDecoder dec(gratingSettings(bc412));
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NO_FATAL_FAILURE(readGratingFromBar15(ctx));
        const struct {
            int32_t x, y;
            bool open;
        } cases[] = {{110, 60, false}, {110, 140, false}, {275, 100, false}, {150, 100, false},
                     {20, 100, true},  {380, 100, true},  {200, 10, true},   {200, 190, true}};
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
            EXPECT_EQ(candidateMap_open(ctx, kRouteTwoLine, c.x, c.y), c.open);
        }
    }
}

// The third reading pass starts from the first pass's end with the same
// state; after a first pass that read plain BC412 and failed it is not
// run. Without BC412 the grating reads no character and all three run.
TEST(TwoLineReader, ThirdPassSkippedAfterFailedPlainBc412) {
    const GreyImage img = equalBarGrating();
    const struct { int32_t bc412, passes; } cases[] = {{0, 3}, {1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bc412 ? "BC412 on" : "BC412 off");
        TestDecoder dec(gratingSettings(c.bc412));
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NO_FATAL_FAILURE(readGratingFromBar15(ctx));
        EXPECT_EQ(ctx->twoLine.passesRead, c.passes);
    }
}

// On gratings of 27 and 31 equal bars the walk crosses 8n - 3 elements: the
// first pass finds the framed BC412 stop at once (equal bar, space and bar)
// and reads K after K backward until it fails. Nothing of that carries to
// the third pass, which is not run.
TEST(TwoLineReader, ThirdPassSkippedAfterFailedFramedBc412) {
    for (int bars : {27, 31}) {
        SCOPED_TRACE(testing::Message() << bars << " bars");
        const GreyImage img = equalBarGrating(bars);
        TestDecoder dec(gratingSettings(1));
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NO_FATAL_FAILURE(readGratingFromBar15(ctx));
        EXPECT_EQ(ctx->linear.locatorId, kTwoLineBc412Framed);
        EXPECT_EQ(ctx->twoLine.passesRead, 2);
    }
}

// Reading a character, the first two pairs of lines in a row that read it
// alike decide: on the grating of equal bars (every window K) the first
// three lines give the pairs, the other eight are not read. Finding the
// start reads the whole bundle.
TEST(TwoLineReader, CharacterReadFromTheFirstAgreeingLines) {
    const GreyImage img = equalBarGrating();
    TestDecoder dec({{540, 15}, {110, 1}, {decoderParam_B412enable, 1}});
    DecoderContext *ctx = dec.prepare(img);
    const int32_t a[2] = {193, 145}, b[2] = {193, 55};
    ctx->linear.moduleEstimate = 3;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
    // Left of the grating, top to bottom: the probes run to the right.
    TwoLineSegment seg{};
    seg.end[0] = FixPoint{95 * 1024, 55 * 1024};
    seg.end[1] = FixPoint{95 * 1024, 145 * 1024};
    seg.polarity = 1;
    seg.strength = 120;
    seg.pixelModule = ctx->twoLine.pixelModule;
    TwoLineCharState &cs = ctx->twoLine.chars;
    std::memset(&cs, 0, sizeof cs);
    cs.direction = 1;
    ctx->linear.locatorId = 18;
    int32_t offset = 40;
    ASSERT_EQ(stepTwoLines(ctx, &seg, &cs, kTwoLineChar, 15, &offset), 0);
    EXPECT_EQ(ctx->linear.locatorId, kTwoLineBc412Plain);
    EXPECT_EQ(ctx->twoLine.linesRead, 11);
    ASSERT_EQ(stepTwoLines(ctx, &seg, &cs, kTwoLineChar, 15, &offset), 0);
    EXPECT_EQ(cs.count, 1);
    EXPECT_EQ(cs.values[0], 20); // K
    EXPECT_EQ(ctx->twoLine.linesRead, 3);
}

} // namespace

namespace {

// Thirty equal bars of three pixels at a pitch of six, from row `top` to
// row `bottom`; with `dots` each bar is a column of three-pixel dots a
// pixel apart (a row of a dot-matrix display seen along the bars).
GreyImage tallGrating(int top, int bottom, bool dots) {
    GreyImage img;
    img.width = 400;
    img.height = 1000;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 210);
    for (int bar = 0; bar < 30; ++bar)
        for (int y = top; y < bottom; ++y)
            for (int x = 100 + 6 * bar; x < 103 + 6 * bar; ++x)
                if (!dots || (y - top) % 4 != 3)
                    img.at(x, y) = 40;
    return img;
}

// A walk step from a segment in the middle of the bars: each end of the
// moved segment is followed along the bars to the bar end, but no further
// than the segment's track limit (its length in modules and 16 more, at
// least 64, at most 128). A segment of 30 modules on bars 900 pixels high
// (150 modules each way) or 500 pixels high (some 70) stops its first end
// at the limit of 64, the move is refused and the segment moves across as
// it lay; on bars 200 pixels high it is tracked to their ends. A segment of
// 100 modules is allowed 116 steps and follows the bars 500 pixels high to
// their ends, one end some 100 steps away.
TEST(TwoLineReader, MoveAlongTheBarsStopsAtTheTrackLimit) {
    const struct {
        int top;
        bool dots;
        int32_t from, to; // rows of the segment's ends
        int32_t limit;
        int32_t end0, end1; // rows of the moved ends; 0: refused
    } cases[] = {
        {50, false, 545, 455, 64, 0, 0},       {50, true, 545, 455, 64, 0, 0},
        {250, false, 545, 455, 64, 0, 0},      {250, true, 545, 455, 64, 0, 0},
        {400, false, 545, 455, 64, 599, 400},  {400, true, 545, 455, 64, 599, 400},
        {250, false, 650, 350, 116, 749, 250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << (c.dots ? " dots" : " bars")
                                        << ", segment " << c.from << "-" << c.to);
        const GreyImage img = tallGrating(c.top, 1000 - c.top, c.dots);
        TestDecoder dec(gratingSettings(0));
        DecoderContext *ctx = dec.prepare(img);
        const int32_t a[2] = {193, c.from}, b[2] = {193, c.to};
        ctx->linear.moduleEstimate = 3;
        ctx->linear.polarity = 1;
        ctx->toolbox.refEdgeStrength = 120;
        ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
        ASSERT_EQ(ctx->twoLine.pixelModule, 3);
        TwoLineSegment seg = segmentBetween(a, b, 3);
        EXPECT_EQ(twoLineTrackLimit(seg), c.limit);
        TwoLineCharState &cs = ctx->twoLine.chars;
        std::memset(&cs, 0, sizeof cs);
        int32_t offset = 0;
        ASSERT_EQ(stepTwoLines(ctx, &seg, &cs, kTwoLineWalk, 15, &offset), 0);
        EXPECT_EQ(offset, 14);
        EXPECT_EQ(seg.end[0].x >> 10, 150);
        EXPECT_EQ(seg.end[1].x >> 10, 150);
        const int32_t track = ctx->toolbox.borderTrack.trackCount;
        if (c.end0 == 0) {
            EXPECT_EQ(track, c.limit);
            EXPECT_EQ(seg.end[0].y >> 10, c.from);
            EXPECT_EQ(seg.end[1].y >> 10, c.to);
        } else {
            EXPECT_LT(track, c.limit);
            EXPECT_EQ(seg.end[0].y >> 10, c.end0);
            EXPECT_EQ(seg.end[1].y >> 10, c.end1);
        }
    }
}

// Tall Code 128 symbols read from a short candidate in the middle of a
// bar. At the first height the ends of the moves are followed some 104
// module steps along the bars, under the track limit; at the second they
// run past it, and every move goes across as the segment lay.
TEST(TwoLineReader, TallSymbolReadFromItsMiddle) {
    for (double height : {120.0, 320.0}) {
        SCOPED_TRACE(height);
        const SymbolModules &m = zintSymbol("CODE128", "TALL-128", {}, height);
        const Shot s = renderShot(m, 3, 0);
        TestDecoder dec(gratingSettings(0));
        DecoderContext *ctx = dec.prepare(s.image);
        const double column = barEndColumn(m, 0.4);
        const Point2 bottom = render_map_point(s.placement, s.options, s.image.width,
                                               s.image.height, column, m.height() / 2 + 8);
        const Point2 top = render_map_point(s.placement, s.options, s.image.width, s.image.height,
                                            column, m.height() / 2 - 8);
        const int32_t a[2] = {static_cast<int32_t>(std::lround(bottom.x)),
                              static_cast<int32_t>(std::lround(bottom.y))};
        const int32_t b[2] = {static_cast<int32_t>(std::lround(top.x)),
                              static_cast<int32_t>(std::lround(top.y))};
        ctx->linear.moduleEstimate = 3;
        ctx->linear.polarity = 1;
        ctx->toolbox.refEdgeStrength = 120;
        ASSERT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
        ASSERT_EQ(rbs1dc00(ctx, a[0], a[1], b[0], b[1], 15), 0);
        const DecodeResult &res = ctx->result;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(res.data),
                              static_cast<size_t>(res.dataLength)),
                  "TALL-128");
        EXPECT_EQ(res.symbology, SYM_CODE128);
    }
}

} // namespace

namespace {

// The stepper run from the candidate a-b: the walk (at most 24 steps), then
// character steps (at most 24) back from where it ended; every step's
// outcome, segment and characters in order.
std::vector<int64_t> stepTrace(TestDecoder &dec, const GreyImage &img, const int32_t a[2],
                               const int32_t b[2], int32_t module) {
    std::vector<int64_t> trace;
    DecoderContext *ctx = dec.prepare(img);
    ctx->linear.moduleEstimate = module;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    const int32_t prepared = rbs1dpb0(ctx, a, b, 5, 15, 15);
    trace.push_back(prepared);
    if (prepared != 0)
        return trace;
    TwoLineSegment seg = segmentBetween(a, b, ctx->twoLine.pixelModule);
    TwoLineCharState &cs = ctx->twoLine.chars;
    std::memset(&cs, 0, sizeof cs);
    ctx->linear.locatorId = 18;
    int32_t offset = 0;
    auto record = [&](int32_t r) {
        for (int64_t v : {int64_t{r}, int64_t{offset}, int64_t{seg.end[0].x}, int64_t{seg.end[0].y},
                          int64_t{seg.end[1].x}, int64_t{seg.end[1].y}, int64_t{seg.polarity},
                          int64_t{seg.pixelModule}, int64_t{cs.count}})
            trace.push_back(v);
    };
    for (int step = 0; step < 24; ++step) {
        const int32_t r = stepTwoLines(ctx, &seg, &cs, kTwoLineWalk, 15, &offset);
        record(r);
        if (r != 0)
            break;
    }
    std::swap(seg.end[0], seg.end[1]);
    seg.polarity = 1;
    std::memset(&cs, 0, sizeof cs);
    cs.direction = 1;
    ctx->linear.locatorId = 18;
    for (int step = 0; step < 24; ++step) {
        const int32_t r = stepTwoLines(ctx, &seg, &cs, kTwoLineChar, 15, &offset);
        record(r);
        if (r != 0)
            break;
    }
    return trace;
}

// Each move follows the end with the more room to the image border first,
// so that an end running to the track limit refuses the move before the
// other is followed. Each end's walk is its own: on displays, a halftone
// picture, tall dot columns and a symbol, the walks and character steps
// from random candidates end alike, step by step, whichever end goes
// first.
TEST(TwoLineReader, TrackOrderChangesOnlyTheWork) {
    std::vector<GreyImage> images;
    for (double angle : {0.0, 20.0}) {
        ClutterScene scene;
        scene.kind = ClutterKind::Dots;
        scene.angleDeg = angle;
        images.push_back(clutter_render(scene));
    }
    ClutterScene halftone;
    halftone.kind = ClutterKind::Halftone;
    halftone.width = 640;
    images.push_back(clutter_render(halftone));
    images.push_back(tallGrating(50, 700, true));
    const SymbolModules &m = zintSymbol("CODE128", "TALL-128", {}, 120);
    images.push_back(renderShot(m, 3, 10).image);
    std::mt19937 rng(2027);
    TestDecoder dec(gratingSettings(1));
    int32_t compared = 0;
    for (size_t k = 0; k < images.size(); ++k) {
        const GreyImage &img = images[k];
        ASSERT_GT(img.width, 0);
        for (int c = 0; c < 40; ++c) {
            const double x =
                20 + static_cast<double>(rng() % static_cast<uint32_t>(img.width - 40));
            const double y =
                20 + static_cast<double>(rng() % static_cast<uint32_t>(img.height - 40));
            // Along the rows or columns of the displays (upright and turned
            // 20 degrees) and the symbol's bars (turned 10), either way.
            const double degrees = 10 * static_cast<double>(rng() % 36);
            const double turn = degrees * 3.14159265358979 / 180;
            const double half = 10 + static_cast<double>(rng() % 20);
            const int32_t module = 2 + static_cast<int32_t>(rng() % 4);
            const int32_t a[2] = {static_cast<int32_t>(std::lround(x - half * std::cos(turn))),
                                  static_cast<int32_t>(std::lround(y - half * std::sin(turn)))};
            const int32_t b[2] = {static_cast<int32_t>(std::lround(x + half * std::cos(turn))),
                                  static_cast<int32_t>(std::lround(y + half * std::sin(turn)))};
            SCOPED_TRACE(testing::Message() << "image " << k << ", " << a[0] << "," << a[1] << " - "
                                            << b[0] << "," << b[1]);
            twoLine_setFixedTrackOrderForTests(false);
            const std::vector<int64_t> byRoom = stepTrace(dec, img, a, b, module);
            twoLine_setFixedTrackOrderForTests(true);
            const std::vector<int64_t> fixed = stepTrace(dec, img, a, b, module);
            twoLine_setFixedTrackOrderForTests(false);
            EXPECT_EQ(byRoom, fixed);
            if (byRoom.size() > 1)
                ++compared;
        }
    }
    EXPECT_GT(compared, 60);
}

} // namespace

namespace {

// The walk from the candidate a-b (at most 24 steps), then character steps
// (at most 24) from the left of the grating over the rows of a-b; the moves
// whose ends each part followed along the bars go to `followed`.
std::vector<int64_t> followTrace(TestDecoder &dec, const GreyImage &img, const int32_t a[2],
                                 const int32_t b[2], int32_t followed[2]) {
    std::vector<int64_t> trace;
    DecoderContext *ctx = dec.prepare(img);
    ctx->linear.moduleEstimate = 3;
    ctx->linear.polarity = 1;
    ctx->toolbox.refEdgeStrength = 120;
    EXPECT_EQ(rbs1dpb0(ctx, a, b, 5, 15, 15), 0);
    TwoLineSegment seg = segmentBetween(a, b, ctx->twoLine.pixelModule);
    TwoLineCharState &cs = ctx->twoLine.chars;
    std::memset(&cs, 0, sizeof cs);
    ctx->linear.locatorId = 18;
    int32_t offset = 0;
    for (int32_t part = 0; part < 2; ++part) {
        if (part == 1) {
            // Left of the grating, top to bottom: the probes run to the right.
            seg.end[0] = FixPoint{95 * 1024, b[1] * 1024};
            seg.end[1] = FixPoint{95 * 1024, a[1] * 1024};
            seg.polarity = 1;
            seg.pixelModule = ctx->twoLine.pixelModule;
            offset = 40;
            std::memset(&cs, 0, sizeof cs);
            cs.direction = 1;
            ctx->linear.locatorId = 18;
        }
        ctx->twoLine.movesFollowed = 0;
        for (int step = 0; step < 24; ++step) {
            const int32_t r =
                stepTwoLines(ctx, &seg, &cs, part == 0 ? kTwoLineWalk : kTwoLineChar, 15, &offset);
            for (int64_t v : {int64_t{r}, int64_t{offset}, int64_t{seg.end[0].x},
                              int64_t{seg.end[0].y}, int64_t{seg.end[1].x}, int64_t{seg.end[1].y},
                              int64_t{seg.polarity}, int64_t{cs.count}})
                trace.push_back(v);
            if (r != 0)
                break;
        }
        followed[part] = ctx->twoLine.movesFollowed;
    }
    return trace;
}

// After two moves in a row whose ends ran to the track limit, the walk's or
// pass's later moves go across as the segment lies, without following the
// ends. On bars 900 pixels high (plain, or columns of dots) every move runs
// to the limit: the walk and the character steps (BC412's K from the equal
// bars) make the same moves as when every move is followed, and each part
// follows its first two. On bars 200 pixels high the ends stop at the bar
// ends, under the limit, and every move is followed.
TEST(TwoLineReader, MovesAfterTwoAtTheLimitGoAcross) {
    const struct {
        int top, bottom;
        bool dots, tall;
    } cases[] = {{50, 950, false, true},
                 {50, 950, true, true},
                 {400, 600, false, false},
                 {400, 600, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bars " << c.top << "-" << c.bottom << (c.dots ? ", dots" : ""));
        const GreyImage img = tallGrating(c.top, c.bottom, c.dots);
        TestDecoder dec(gratingSettings(1));
        const int32_t a[2] = {193, 545}, b[2] = {193, 455};
        int32_t every[2] = {}, followed[2] = {};
        twoLine_setLimitRunForTests(false);
        const std::vector<int64_t> reference = followTrace(dec, img, a, b, every);
        twoLine_setLimitRunForTests(true);
        const std::vector<int64_t> trace = followTrace(dec, img, a, b, followed);
        EXPECT_EQ(trace, reference);
        for (int part = 0; part < 2; ++part) {
            SCOPED_TRACE(part == 0 ? "walk" : "characters");
            EXPECT_GE(every[part], 3);
            EXPECT_EQ(followed[part], c.tall ? 2 : every[part]);
        }
    }
}

} // namespace
