// Linear symbols read end to end through KXD_Decode: met on a scan line,
// traced along the bars, closed into a quadrilateral, read, delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/start_pattern.h"
#include "kxd.h"
#include "linepath_support.h"

namespace {

constexpr const char *kText = "KX4270-Test 123";
constexpr uint32_t kCode128Bit = 1u << 13;

TEST(LinePathCode128, ReadsAtTheIssueAnglesWithBlurAndNoise) {
    const SymbolModules &m = zintSymbol("CODE128", kText, {"--quietzones"});
    ASSERT_GT(m.cols, 0);
    LineDecoder dec;
    double worst = 0;
    for (double angle : {0.0, 30.0, 90.0, 180.0, 300.0}) {
        SCOPED_TRACE(angle);
        RenderedSymbol where;
        const GreyImage img = renderShot(m, {2.0, angle, 0.8, 5.0, 3, 10}, &where);
        EXPECT_EQ(dec.decode(img), 0);
        ASSERT_EQ(dec.results.size(), 1u);
        const Delivered &d = dec.results[0];
        EXPECT_EQ(d.text, kText);
        EXPECT_EQ(d.symbology, kCode128Bit);
        EXPECT_EQ(d.aimSymbology, 'C');
        EXPECT_EQ(d.aimModifier, '0');
        const double e = cornerError(d, where);
        worst = std::max(worst, e);
        EXPECT_LE(e, 1.0);
    }
    std::printf("largest corner error %.2f px\n", worst);
}

TEST(LinePathCode128, Gs1128GivesModifierOneAndSeparators) {
    LineDecoder dec;
    struct Case {
        const char *data;
        std::string expect;
    };
    // AI 01 has a fixed length (no separator after it); AI 21 does not.
    const Case cases[] = {
        {"[01]09501101530003[10]AB", "0109501101530003"
                                     "10AB"},
        {"[21]12[10]AB", "2112\x1d"
                         "10AB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        const SymbolModules &m = zintSymbol("GS1_128", c.data);
        ASSERT_GT(m.cols, 0);
        RenderedSymbol where;
        dec.decode(renderShot(m, {2.0, 20, 0.6, 3.0, 5, 10}, &where));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, c.expect);
        EXPECT_EQ(dec.results[0].aimModifier, '1');
        EXPECT_EQ(dec.results[0].symbology, kCode128Bit);
    }
}

TEST(LinePathCode128, MinimumLengthAboveTheDataRefusesTheRead) {
    const SymbolModules &m = zintSymbol("CODE128", kText);
    const GreyImage img = renderShot(m, {2.0, 10, 0.5, 2.0, 9, 10}, nullptr);
    LineDecoder dec;
    ASSERT_EQ(KXD_SetInt(dec.handle(), decoderParam_C128minimumLength, 15), 0);
    dec.decode(img);
    EXPECT_EQ(dec.results.size(), 1u);
    ASSERT_EQ(KXD_SetInt(dec.handle(), decoderParam_C128minimumLength, 16), 0);
    dec.decode(img);
    EXPECT_EQ(dec.results.size(), 0u);
}

// ISO-8859-1 text beyond ASCII: zint writes "óóóó" under a double-FNC4
// latch, leaves it for the digits, latches again for "óó", shifts "a" and
// "b" back to ASCII with one FNC4 each, and so on. Each character reads in
// its own range.
TEST(LinePathCode128, ExtendedCharactersThroughFnc4ShiftAndLatch) {
    const SymbolModules &m = zintSymbol("CODE128", "óóóó1234óóabózz", {"--quietzones"});
    ASSERT_GT(m.cols, 0);
    LineDecoder dec;
    for (double angle : {0.0, 20.0, 180.0}) {
        SCOPED_TRACE(angle);
        dec.decode(renderShot(m, {2.0, angle, 0.6, 3.0, 11, 10}, nullptr));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "\xF3\xF3\xF3\xF3"
                                       "1234\xF3\xF3"
                                       "ab\xF3"
                                       "zz");
    }
}

// Interleaved 2 of 5 without a check digit, with the default shortest
// length of two digits: shots in which the classifier's third parallel line
// met another bar near the bars' ends, so that the bar line slid along the
// symbol's top and a two-digit part ("12", "78") was read as a symbol.
TEST(LinePathI2of5, APartOfTheSymbolIsNeverReadAsAWhole) {
    const SymbolModules &quiet = zintSymbol("C25INTER", "12345678", {"--quietzones"});
    const SymbolModules &bare = zintSymbol("C25INTER", "12345678", {"--quietzones", "--notext"});
    ASSERT_GT(quiet.cols, 0);
    ASSERT_GT(bare.cols, 0);
    struct Case {
        const SymbolModules *m;
        Shot shot;
    };
    const Case cases[] = {
        {&quiet, {2.575, 126.82, 0.588, 3.82, 1116, 10}},
        {&quiet, {2.629, 233.51, 0.634, 7.57, 1167, 10}},
        {&quiet, {1.751, 139.11, 1.040, 6.23, 1179, 10}},
        {&bare, {4.45, 38.6, 1.43, 6.2, 531, 12}},
    };
    LineDecoder dec;
    KXD_SetInt(dec.handle(), decoderParam_C128enable, 0);
    KXD_SetInt(dec.handle(), decoderParam_I2O5enable, 1);
    int reads = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot.seed);
        dec.decode(renderShot(*c.m, c.shot, nullptr));
        ASSERT_LE(dec.results.size(), 1u);
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, "12345678");
            reads += d.text == "12345678" ? 1 : 0;
        }
    }
    EXPECT_GE(reads, 3);
}

// A symbol seen at a steep angle: its modules at the near end are about
// twice as wide as at the far end, so each end character differs from the
// mean character width by a third or more. The first character is held to
// its own width (it was refused against the mean, and under uneven light
// no line read at all).
TEST(LinePathCode128, ReadsUnderSteepPerspectiveAndUnevenLight) {
    const SymbolModules &m = zintSymbol("CODE128", "KX4270 compare 01", {"--quietzones"});
    ASSERT_GT(m.cols, 0);
    LineDecoder dec;
    int reads = 0;
    for (double tilt : {30.0, 35.0, -32.0}) {
        for (double light : {0.2, 0.4}) {
            SCOPED_TRACE(testing::Message() << "tilt " << tilt << ", illumination " << light);
            SymbolPlacement place;
            place.modules = &m;
            place.moduleSize = 3;
            place.quietZone = 10;
            place.perspective = toolkit_tilt_homography(tilt, 0, 1000);
            RenderOptions opts;
            opts.supersample = 4;
            opts.illumination = light;
            opts.noiseSigma = 4;
            opts.seed = static_cast<uint32_t>(tilt * 10 + light * 100 + 500);
            RenderedSymbol where;
            dec.decode(render_symbol(place, opts, &where));
            ASSERT_LE(dec.results.size(), 1u);
            for (const Delivered &d : dec.results) {
                EXPECT_EQ(d.text, "KX4270 compare 01");
                EXPECT_LE(cornerError(d, where), 1.5);
                ++reads;
            }
        }
    }
    // Measured 6 of 6.
    EXPECT_GE(reads, 5);
}

// A Code 128 row built from values: Start A, Code B, "ABC", check, stop.
SymbolModules codablockRow() {
    static const char *const kPatterns[] = {
        "211412", // 103 Start A
        "114131", // 100 Code B
        "111323", // 33 'A'
        "131123", // 34 'B'
        "131321", // 35 'C'
        "113141", // 99: (103 + 100 + 2*33 + 3*34 + 4*35) mod 103
        "2331112",
    };
    std::vector<int> runs;
    for (const char *p : kPatterns)
        for (; *p != 0; ++p)
            runs.push_back(*p - '0');
    SymbolModules m;
    for (int r : runs)
        m.cols += r;
    m.rows = 1;
    m.rowHeights = {24};
    bool dark = true;
    for (int r : runs) {
        for (int i = 0; i < r; ++i)
            m.cells.push_back(dark ? 1 : 0);
        dark = !dark;
    }
    return m;
}

} // namespace

// Every call of the Codablock F reader in this test binary passes through
// here (the link wraps its entry): the calls are counted and the corners of
// the first one kept.
struct DecoderContext;
namespace {
int codablockCalls = 0;
int32_t codablockCorners[8] = {};
} // namespace
extern "C" int32_t __real__Z8cdbodc00P14DecoderContextPKii(DecoderContext *ctx,
                                                           const int32_t *corners, int32_t mode);
extern "C" int32_t __wrap__Z8cdbodc00P14DecoderContextPKii(DecoderContext *ctx,
                                                           const int32_t *corners, int32_t mode) {
    if (codablockCalls++ == 0)
        std::copy(corners, corners + 8, codablockCorners);
    return __real__Z8cdbodc00P14DecoderContextPKii(ctx, corners, mode);
}

namespace {

TEST(LinePathCode128, CodablockRowGoesToTheCodablockReader) {
    const SymbolModules m = codablockRow();
    RenderedSymbol where;
    const GreyImage img = renderShot(m, {2.0, 0, 0.5, 2.0, 4, 10}, &where);
    LineDecoder dec;
    codablockCalls = 0;
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u) << "a plain Code 128 row without Codablock F";
    EXPECT_EQ(dec.results[0].text, "ABC");
    EXPECT_EQ(codablockCalls, 0);
    // With Codablock F on, the row goes to the Codablock F reader, first
    // with the row's corners on the full image (later passes hand it the
    // row in their own work images); its answer decides (here: no symbol
    // of one row).
    ASSERT_EQ(KXD_SetInt(dec.handle(), decoderParam_CODFenable, 1), 0);
    dec.decode(img);
    EXPECT_GE(codablockCalls, 1);
    for (int k = 0; k < 4; ++k) {
        double nearest = 1e9;
        for (const Point2 &t : where.corners)
            nearest = std::min(nearest, std::hypot(codablockCorners[2 * k] - (t.x - 0.5),
                                                   codablockCorners[2 * k + 1] - (t.y - 0.5)));
        EXPECT_LE(nearest, 3.0) << "corner " << k;
    }
    EXPECT_EQ(dec.results.size(), 0u);
}

// Dark blots in the quiet zone before the start, on some of the seven
// lines the quiet-zone test samples, beyond the short probes that follow
// the start bar's edge (so the bar line is traced whole).
GreyImage blotted(const SymbolModules &m, int lines, Point2 *start) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = 3;
    place.quietZone = 10;
    RenderOptions opts;
    opts.supersample = 4;
    opts.blurSigma = 0.5;
    const GreyImage plain = render_symbol(place, opts);
    *start = render_map_point(place, opts, plain.width, plain.height, 0, m.height() / 2);
    static const int kOffsets[7] = {0, 1, 2, 3, -1, -2, -3};
    for (int i = 0; i < lines; ++i) {
        const double v = m.height() / 2 + kOffsets[i] * m.height() / 7;
        Occlusion o;
        o.level = 20;
        const double u0 = -4.0, u1 = -2.75, dv = 1.2;
        for (auto [u, w] : {std::pair{u0, v - dv}, {u1, v - dv}, {u1, v + dv}, {u0, v + dv}})
            o.polygon.push_back(render_map_point(place, opts, plain.width, plain.height, u, w));
        opts.occlusions.push_back(o);
    }
    return render_symbol(place, opts);
}

// The candidate met where a scan line leaves the quiet zone: the line path
// gives up at the line's own end when four of its seven quiet-zone lines
// show dark pixels, and reads the symbol when three do.
TEST(LinePathCode128, QuietZoneBlottedOnFourOfSevenLinesGivesNoDecode) {
    const SymbolModules &m = zintSymbol("CODE128", kText);
    for (int lines : {3, 4}) {
        SCOPED_TRACE(lines);
        Point2 start;
        const GreyImage img = blotted(m, lines, &start);
        LineDecoder dec;
        DecoderContext *ctx = analyserContext(dec, img);
        ASSERT_NE(ctx, nullptr);
        const int32_t x = static_cast<int32_t>(start.x) - 1, y = static_cast<int32_t>(start.y);
        const int32_t r = analyseLineStartPattern(ctx, x, y, 64, 0);
        EXPECT_EQ(r, lines == 3 ? 0 : -1);
        EXPECT_EQ(dec.results.size(), lines == 3 ? 1u : 0u);
    }
}

} // namespace
