// GS1 composite symbols through KXD_Decode: the linear component met first,
// the 2D component above it found and joined (text, symbology, AIM
// identifier); a UPC-A alone stands unless a composite is required; a 2D
// kind disabled leaves the linear result alone. The TLC39 envelope of a
// joined 2D text, with a stubbed component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/search_locators.h"
#include "frame/settings.h"
#include "kxd_properties.h"
#include "stacked/stacked_api.h"
#include "support/composite_data.h"
#include "support/context.h"
#include "support/decoder_harness.h"

namespace {

struct Composite {
    const char *type;
    const char *primary;
    int mode;
    std::string linear; // the linear component's text
    uint32_t linearBit; // its symbology bit
    std::vector<std::string> extra = {};
};

struct Shot {
    double module = 3;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    double light = 0;
};

// Where and how a shot lays the symbol into its image.
SymbolPlacement shotPlacement(const SymbolModules &m, const Shot &s) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    return p;
}

RenderOptions shotOptions(const Shot &s, uint32_t seed) {
    RenderOptions o;
    o.blurSigma = s.blur;
    o.noiseSigma = s.noise;
    o.illumination = s.light;
    o.seed = seed;
    return o;
}

GreyImage renderComposite(const Composite &c, const Shot &s, uint32_t seed = 1,
                          double height = 24) {
    std::vector<std::string> args = {"--primary=" + std::string(c.primary),
                                     "--mode=" + std::to_string(c.mode)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const SymbolModules &m = zintSymbol(c.type, kTwoD, args, height);
    const GreyImage img = render_symbol(shotPlacement(m, s), shotOptions(s, seed));
    EXPECT_GT(img.width, 0);
    return img;
}

const std::vector<std::pair<int, int>> kAllComposites = {{decoderParam_COMPenableCCA, 1},
                                                         {decoderParam_COMPenableCCB, 1},
                                                         {decoderParam_COMPenableCCC, 1}};

const std::string kGtin = "0103312345678903";

const std::vector<Composite> &composites() {
    static const std::vector<Composite> table = {
        {"EANX_CC", "331234567890", 1, "3312345678903", SYM_EAN13},
        {"EANX_CC", "331234567890", 2, "3312345678903", SYM_EAN13},
        {"EANX_CC", "3312345", 1, "33123455", SYM_EAN8},
        {"UPCA_CC", "01234567890", 1, "012345678905", SYM_UPCA},
        {"UPCA_CC", "01234567890", 2, "012345678905", SYM_UPCA},
        {"UPCE_CC", "0123456", 1, "01234565", SYM_UPCE},
        {"UPCE_CC", "0123456", 2, "01234565", SYM_UPCE},
        {"GS1_128_CC", "[01]03312345678903", 1, kGtin, SYM_CODE128},
        {"GS1_128_CC", "[01]03312345678903", 2, kGtin, SYM_CODE128},
        {"GS1_128_CC", "[01]03312345678903", 3, kGtin, SYM_CODE128},
        {"DBAR_OMN_CC", "0331234567890", 1, kGtin, SYM_DATABAR},
        {"DBAR_OMN_CC", "0331234567890", 2, kGtin, SYM_DATABAR},
        {"DBAR_LTD_CC", "0331234567890", 1, kGtin, SYM_DATABAR_LIMITED},
        {"DBAR_LTD_CC", "0331234567890", 2, kGtin, SYM_DATABAR_LIMITED},
        {"DBAR_EXP_CC", "[01]03312345678903", 1, kGtin, SYM_DATABAR_EXPANDED},
        {"DBAR_EXP_CC", "[01]03312345678903", 2, kGtin, SYM_DATABAR_EXPANDED},
        {"DBAR_OMNSTK_CC", "0331234567890", 2, kGtin, SYM_DATABAR_STACKED},
    };
    return table;
}

uint32_t ccBitOf(int mode) {
    return mode == 3 ? SYM_CCC : mode == 2 ? SYM_CCB : SYM_CCA;
}

// Every composite kind read linear part first, at several sizes and
// angles, under blur, noise and uneven light: one result, the linear text
// followed by the 2D element string, both symbology bits, ]e0.
TEST(Composite, LinearFirstJoinsTheTwoDComponent) {
    TestDecoder dec(kAllComposites);
    const Shot shots[] = {{3, 0}, {2.5, 180, 0.5, 3}, {4, 90, 0.8, 4, 0.3}, {3, 197, 0.6, 2}};
    int k = 0;
    for (const Composite &c : composites()) {
        const Shot &s = shots[k++ % 4];
        dec.decode(renderComposite(c, s, static_cast<uint32_t>(k)));
        ASSERT_EQ(dec.results.size(), 1u)
            << c.type << " mode " << c.mode << " module " << s.module << " angle " << s.angle;
        const Delivered &d = dec.results[0];
        EXPECT_EQ(d.text, c.linear + kTwoDText) << c.type << " mode " << c.mode;
        EXPECT_EQ(d.symbology, c.linearBit | ccBitOf(c.mode)) << c.type << " mode " << c.mode;
        EXPECT_EQ(d.aimSymbology, 'e') << c.type;
        EXPECT_EQ(d.aimModifier, '0') << c.type;
    }
}

// A small rough shot in which a later pass reads the linear component again
// without finding its 2D component: that read is the symbol already
// delivered joined, not a second result.
TEST(Composite, LinearComponentReadAgainIsNotDeliveredAlone) {
    TestDecoder dec(kAllComposites);
    Shot s;
    s.module = 2;
    s.blur = 0.8;
    s.noise = 6;
    s.light = 0.2;
    dec.decode(renderComposite(composites()[0], s, 1, 40));
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, composites()[0].linear + kTwoDText);
}

// The linkage after a GS1-128 read runs once for the symbol, whether it
// finds the 2D component or not: lines that read the same GS1-128 again do
// not search above it again. With the 2D component painted over, nothing
// is delivered.
TEST(Composite, LinkageRunsOncePerLinearSymbol) {
    const Shot shots[] = {{3, 0}, {2.5, 180, 0.5, 3}, {4, 90, 0.8, 4, 0.3}, {3, 17, 0.6, 2}};
    int k = 0;
    for (int mode : {1, 2, 3}) {
        for (const Shot &s : shots) {
            const Composite c{"GS1_128_CC", "[01]03312345678903", mode, kGtin, SYM_CODE128};
            const SymbolModules &m = zintSymbol(
                c.type, kTwoD,
                {"--primary=" + std::string(c.primary), "--mode=" + std::to_string(mode)}, 24);
            double ccHeight = 0;
            for (int r = 0; r < m.rows - 2; ++r)
                ccHeight += m.rowHeights[static_cast<size_t>(r)];
            for (const bool withTwoD : {true, false}) {
                const SymbolPlacement p = shotPlacement(m, s);
                RenderOptions o = shotOptions(s, static_cast<uint32_t>(++k));
                if (!withTwoD) {
                    GreyImage img = render_symbol(p, o);
                    auto at = [&](double u, double v) {
                        return render_map_point(p, o, img.width, img.height, u, v);
                    };
                    Occlusion cover;
                    cover.polygon = {at(-10, -10), at(m.cols + 10, -10),
                                     at(m.cols + 10, ccHeight - 0.5), at(-10, ccHeight - 0.5)};
                    cover.level = 225;
                    o.occlusions.push_back(cover);
                }
                const GreyImage img = render_symbol(p, o);
                TestDecoder dec(kAllComposites);
                DecoderContext *ctx = dec.prepare(img);
                ASSERT_NE(ctx, nullptr);
                dec.decode(img);
                const std::string where = "mode " + std::to_string(mode) + " module " +
                                          std::to_string(s.module) + " angle " +
                                          std::to_string(s.angle) +
                                          (withTwoD ? "" : " without its 2D component");
                EXPECT_EQ(ctx->linear.compositeLinkRuns, 1) << where;
                if (!withTwoD) {
                    EXPECT_TRUE(dec.results.empty()) << where;
                    continue;
                }
                ASSERT_EQ(dec.results.size(), 1u) << where;
                EXPECT_EQ(dec.results[0].text, c.linear + kTwoDText) << where;
                EXPECT_EQ(dec.results[0].symbology, SYM_CODE128 | ccBitOf(mode)) << where;
            }
        }
    }
}

// A DataBar read whose 2D component was not found is searched above again
// from a later read at other corners, but at most three times a symbol in a
// frame: with the 2D component painted over, nothing is delivered and the
// searches stay bounded however many lines read the DataBar.
TEST(Composite, DataBarWithoutTwoDSearchedAtMostThreeTimes) {
    const Shot shots[] = {{2, 11, 0.8, 6, 0.2}, {3, 0}, {2.5, 180, 0.5, 3}, {3, 17, 0.6, 2}};
    const Composite cs[] = {{"DBAR_OMN_CC", "0331234567890", 1, kGtin, SYM_DATABAR},
                            {"DBAR_EXP_CC", "[01]03312345678903", 1, kGtin, SYM_DATABAR_EXPANDED},
                            {"DBAR_LTD_CC", "0331234567890", 2, kGtin, SYM_DATABAR_LIMITED}};
    int k = 0;
    for (const Composite &c : cs) {
        const SymbolModules &m =
            zintSymbol(c.type, kTwoD,
                       {"--primary=" + std::string(c.primary), "--mode=" + std::to_string(c.mode)});
        double ccHeight = 0;
        for (int r = 0; r < m.rows - 1; ++r)
            ccHeight += m.rowHeights[static_cast<size_t>(r)];
        for (const Shot &s : shots) {
            const SymbolPlacement p = shotPlacement(m, s);
            RenderOptions o = shotOptions(s, static_cast<uint32_t>(++k));
            GreyImage img = render_symbol(p, o);
            auto at = [&](double u, double v) {
                return render_map_point(p, o, img.width, img.height, u, v);
            };
            Occlusion cover;
            cover.polygon = {at(-10, -10), at(m.cols + 10, -10), at(m.cols + 10, ccHeight - 0.5),
                             at(-10, ccHeight - 0.5)};
            cover.level = 225;
            o.occlusions.push_back(cover);
            img = render_symbol(p, o);
            TestDecoder dec(kAllComposites);
            DecoderContext *ctx = dec.prepare(img);
            ASSERT_NE(ctx, nullptr);
            dec.decode(img);
            const std::string where = std::string(c.type) + " module " + std::to_string(s.module) +
                                      " angle " + std::to_string(s.angle);
            EXPECT_GE(ctx->linear.compositeLinkRuns, 1) << where;
            EXPECT_LE(ctx->linear.compositeLinkRuns, 3) << where;
            EXPECT_TRUE(dec.results.empty()) << where;
        }
    }
}

TEST(Composite, UpcAWithoutTwoDStandsAloneUnlessRequired) {
    const SymbolModules &m = zintSymbol("UPCA", "01234567890");
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = 3;
    const GreyImage img = render_symbol(p, RenderOptions{});
    {
        TestDecoder dec(kAllComposites);
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "012345678905");
        EXPECT_EQ(dec.results[0].symbology, SYM_UPCA);
    }
    {
        std::vector<std::pair<int, int>> props = kAllComposites;
        props.push_back({decoderParam_option298, 1});
        TestDecoder dec(props);
        dec.decode(img);
        EXPECT_TRUE(dec.results.empty());
    }
}

// With the 2D kinds switched off the linear component is read alone; with
// only another kind on, the 2D component of the kind switched off is not
// joined either.
TEST(Composite, DisabledKindsLeaveTheLinearResultAlone) {
    const std::vector<std::vector<std::pair<int, int>>> settings = {
        {{decoderParam_COMPenableCCA, 0},
         {decoderParam_COMPenableCCB, 0},
         {decoderParam_COMPenableCCC, 0}},
        {{decoderParam_COMPenableCCA, 0},
         {decoderParam_COMPenableCCB, 1},
         {decoderParam_COMPenableCCC, 0}},
    };
    for (const auto &props : settings) {
        TestDecoder dec(props);
        dec.decode(renderComposite(composites()[0], Shot{}));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "3312345678903");
        EXPECT_EQ(dec.results[0].symbology, SYM_EAN13);
    }
}

// The TLC39 envelope around a waiting 2D text and the linear text in the
// result: digit and letter headers, "]L2" only with the AIM prefix (whose
// three characters then lead the 2D text).
TEST(Composite, Tlc39MergeTable) {
    struct Case {
        bool aim;
        std::string twoD;
        std::string expected;
    };
    const std::string rs = "\x1e", gs = "\x1d", eot = "\x04";
    const Case cases[] = {
        {false, "12345",
         "[)>" + rs + "05" + gs + "906P" + "LIN" + gs + "8004" + "12345" + rs + eot},
        {false, "ABC", "[)>" + rs + "06" + gs + "6P" + "LIN" + gs + "S" + "ABC" + rs + eot},
        {true, "]L012345",
         "]L2[)>" + rs + "05" + gs + "906P" + "LIN" + gs + "8004" + "12345" + rs + eot},
        {true, "]L0XYZ", "]L2[)>" + rs + "06" + gs + "6P" + "LIN" + gs + "S" + "XYZ" + rs + eot},
    };
    for (const Case &c : cases) {
        auto ctx = zeroedContext();
        ctx->active.activeTransmitOptions = c.aim ? (1u << 16) : 0;
        std::memcpy(ctx->result.data, "LIN", 3);
        ctx->result.dataLength = 3;
        EXPECT_EQ(stacked_mergeTlc39(ctx.get(), reinterpret_cast<const uint8_t *>(c.twoD.data()),
                                     static_cast<int32_t>(c.twoD.size())),
                  0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->result.data),
                              static_cast<size_t>(ctx->result.dataLength)),
                  c.expected)
            << c.twoD;
        EXPECT_EQ(ctx->result.aimModifier, '2');
    }
}

// The linear component's area in the image (from the separator down,
// quiet zones included): the search below meets nothing there.
std::vector<Point2> g_linearArea;

bool inLinearArea(int32_t x, int32_t y) {
    const size_t n = g_linearArea.size();
    int sign = 0;
    for (size_t k = 0; k < n; ++k) {
        const Point2 a = g_linearArea[k], b = g_linearArea[(k + 1) % n];
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
    }
    return n > 0;
}

bool touchesLinearArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return inLinearArea(x0, y0) || inLinearArea(x1, y1) ||
           inLinearArea((x0 + x1) / 2, (y0 + y1) / 2);
}

// The line path and the region path of the search, declining every bar
// that touches the linear component: the search reads the 2D component
// first, and the linear component only through the linkage below it.
int32_t lineOutsideLinear(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (touchesLinearArea(x0, y0, x1, y1))
        return -1;
    return searchLocatorsDefault.lct1gt00(ctx, x0, y0, x1, y1);
}

int32_t regionOutsideLinear(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            int32_t lengthSquared, int32_t pass) {
    if (touchesLinearArea(x0, y0, x1, y1))
        return -14;
    return searchLocatorsDefault.lctbgt00(ctx, x0, y0, x1, y1, lengthSquared, pass);
}

int32_t barPairOutsideLinear(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t p) {
    if (touchesLinearArea(x0, y0, x1, y1))
        return -1;
    return searchLocatorsDefault.rbs1dc00(ctx, x0, y0, x1, y1, p);
}

int32_t barPairProbeOutsideLinear(DecoderContext *ctx, const int32_t *a, const int32_t *b,
                                  int32_t p0, int32_t p1, int32_t p2) {
    if (touchesLinearArea(a[0], a[1], b[0], b[1]))
        return -1;
    return searchLocatorsDefault.rbs1dpb0(ctx, a, b, p0, p1, p2);
}

bool insideQuad(const int32_t q[4][2], Point2 p) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t *a = q[k], *b = q[(k + 1) % 4];
        const double cross = (b[0] - a[0]) * (p.y - a[1]) - (b[1] - a[1]) * (p.x - a[0]);
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
    }
    return true;
}

struct TwoDFirstSearch {
    SearchLocators table = searchLocatorsDefault;
    TwoDFirstSearch() {
        table.lct1gt00 = lineOutsideLinear;
        table.lctbgt00 = regionOutsideLinear;
        table.rbs1dc00 = barPairOutsideLinear;
        table.rbs1dpb0 = barPairProbeOutsideLinear;
        search_setLocatorsForTests(&table);
    }
    ~TwoDFirstSearch() {
        search_setLocatorsForTests(nullptr);
        g_linearArea.clear();
    }
};

// Every composite kind read 2D component first in a whole decode, the
// search kept off the linear component: the 2D component waits (its text
// stays behind in the waiting store) while the linkage below it finds and
// reads the linear component. The joined result is the one the
// linear-first order gives: the linear text and then the 2D element
// string, both symbology bits, ]e0, one quadrilateral over both
// components. With the linear component painted over, the 2D component
// waits in vain and nothing is delivered.
TEST(Composite, TwoDFirstThroughTheDecoder) {
    struct Case {
        Composite c;
        Shot s;
    };
    const Case table[] = {
        {{"EANX_CC", "331234567890", 1, "3312345678903", SYM_EAN13}, {4, 0}},
        {{"EANX_CC", "331234567890", 2, "3312345678903", SYM_EAN13}, {4, 180}},
        {{"UPCA_CC", "01234567890", 1, "012345678905", SYM_UPCA}, {3, 90}},
        {{"UPCA_CC", "01234567890", 2, "012345678905", SYM_UPCA}, {3.5, 203, 0.5, 3}},
        {{"UPCE_CC", "0123456", 1, "01234565", SYM_UPCE}, {4, 270}},
        {{"UPCE_CC", "0123456", 2, "01234565", SYM_UPCE}, {4, 0}},
        {{"GS1_128_CC", "[01]03312345678903", 1, kGtin, SYM_CODE128}, {3, 0}},
        {{"GS1_128_CC", "[01]03312345678903", 2, kGtin, SYM_CODE128}, {3, 90}},
        {{"GS1_128_CC", "[01]03312345678903", 3, kGtin, SYM_CODE128}, {3.5, 203, 0.5, 3}},
    };
    TwoDFirstSearch search;
    uint32_t seed = 0;
    for (const Case &t : table) {
        const Composite &c = t.c;
        const Shot &s = t.s;
        const SymbolModules &m =
            zintSymbol(c.type, kTwoD,
                       {"--primary=" + std::string(c.primary), "--mode=" + std::to_string(c.mode)});
        // The 2D rows: all above the separator (and the guard-bar rows of
        // a UPC/EAN) and the linear row.
        const bool gs1_128 = std::string(c.type) == "GS1_128_CC";
        double ccHeight = 0;
        for (int r = 0; r < m.rows - (gs1_128 ? 2 : 4); ++r)
            ccHeight += m.rowHeights[static_cast<size_t>(r)];
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        RenderOptions o;
        o.blurSigma = s.blur;
        o.noiseSigma = s.noise;
        o.seed = ++seed;
        for (const bool withLinear : {true, false}) {
            RenderedSymbol placed;
            GreyImage img = render_symbol(p, o, &placed);
            ASSERT_GT(img.width, 0);
            auto at = [&](double u, double v) {
                return render_map_point(p, o, img.width, img.height, u, v);
            };
            g_linearArea = {at(-10, ccHeight + 0.5), at(m.cols + 10, ccHeight + 0.5),
                            at(m.cols + 10, m.height() + 10), at(-10, m.height() + 10)};
            if (!withLinear) {
                Occlusion cover;
                cover.polygon = g_linearArea;
                cover.level = 225;
                o.occlusions.push_back(cover);
                img = render_symbol(p, o);
                o.occlusions.clear();
            }
            TestDecoder dec(kAllComposites);
            DecoderContext *ctx = dec.prepare(img);
            ASSERT_NE(ctx, nullptr);
            std::memset(ctx->stacked.waitingText, 0, sizeof ctx->stacked.waitingText);
            dec.decode(img);
            const std::string where = std::string(c.type) + " mode " + std::to_string(c.mode) +
                                      " at " + std::to_string(s.angle);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->stacked.waitingText),
                                  kTwoDText.size()),
                      kTwoDText)
                << where;
            if (!withLinear) {
                EXPECT_TRUE(dec.results.empty()) << where;
                continue;
            }
            EXPECT_EQ(dec.results.size(), 1u) << where;
            if (dec.results.size() != 1)
                continue;
            const Delivered &d = dec.results[0];
            EXPECT_EQ(d.text, c.linear + kTwoDText) << where;
            EXPECT_EQ(d.symbology, c.linearBit | ccBitOf(c.mode)) << where;
            EXPECT_EQ(d.aimSymbology, 'e') << where;
            EXPECT_EQ(d.aimModifier, '0') << where;
            // One quadrilateral, corners in turn, over the 2D component too.
            const Point2 twoD =
                render_map_point(p, o, img.width, img.height, m.cols / 2.0, ccHeight / 2);
            EXPECT_TRUE(insideQuad(d.corners, twoD)) << where;
        }
    }
}

// A 2D component read first waits for its linear component below it: the
// linear component is found and read there and the waiting 2D text joined
// behind its text, even when the linear text is longer than 50 bytes
// (where the 2D text first lands in the result data). A 2D component with
// nothing below it is not delivered.
TEST(Composite, TwoDFirstFindsItsLinearComponentBelow) {
    const std::string linear = "0103312345678903"
                               "10ABCDEFGHIJKLMNOPQRST\x1d"
                               "211234567890ABCDEFGH";
    const SymbolModules &m = zintSymbol(
        "GS1_128_CC", kTwoD,
        {"--primary=[01]03312345678903[10]ABCDEFGHIJKLMNOPQRST[21]1234567890ABCDEFGH", "--mode=3"});
    // The CC-C rows: all but the separator and the linear row.
    const int ccRows = m.rows - 2;
    double ccHeight = 0;
    for (int r = 0; r < ccRows; ++r)
        ccHeight += m.rowHeights[static_cast<size_t>(r)];
    int last = m.cols - 1;
    while (last > 0 && !m.dark(last, 0))
        --last;
    for (const double angle : {0.0, 180.0}) {
        for (const bool withLinear : {true, false}) {
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = 3;
            p.angleDeg = angle;
            RenderOptions o;
            GreyImage img = render_symbol(p, o);
            ASSERT_GT(img.width, 0);
            if (!withLinear) { // the linear component painted over
                const Point2 a = render_map_point(p, o, img.width, img.height, -8, ccHeight + 0.5);
                const Point2 b =
                    render_map_point(p, o, img.width, img.height, m.cols + 8, m.height() + 8);
                Occlusion cover;
                cover.polygon = {a, {b.x, a.y}, b, {a.x, b.y}};
                cover.level = 225;
                o.occlusions.push_back(cover);
                img = render_symbol(p, o);
            }
            TestDecoder dec(kAllComposites);
            DecoderContext *ctx = dec.prepare(img);
            ASSERT_NE(ctx, nullptr);
            const double corners[4][2] = {
                {0, 0}, {static_cast<double>(last + 1), 0}, {last + 1.0, ccHeight}, {0, ccHeight}};
            DecodeResult &r = ctx->result;
            for (int k = 0; k < 4; ++k) {
                const Point2 c =
                    render_map_point(p, o, img.width, img.height, corners[k][0], corners[k][1]);
                r.corners[k][0] = static_cast<int32_t>(c.x);
                r.corners[k][1] = static_cast<int32_t>(c.y);
            }
            // As the PDF417 result step leaves a CC-C component read first.
            r.symbology = SYM_CCC;
            r.aimSymbology = 'e';
            r.aimModifier = '0';
            r.compositeFlag = 0;
            std::memcpy(r.data + 50, kTwoDText.data(), kTwoDText.size());
            std::memcpy(ctx->stacked.waitingText, kTwoDText.data(), kTwoDText.size());
            ctx->stacked.waitingOffset = 50;
            ctx->stacked.waitingLength = static_cast<int32_t>(kTwoDText.size());
            ctx->linear.compositeSearchState = 2;
            ctx->linear.moduleEstimate = 30;
            ctx->linear.barModuleEstimate = 30;
            ctx->linear.spaceModuleEstimate = 30;
            ctx->linear.locatorId = 7;
            const int32_t got = ui11dc00(ctx, 0, 0, 1);
            EXPECT_EQ(ctx->linear.compositeSearchState, 0);
            EXPECT_EQ(ctx->stacked.waitingLength, 0);
            if (!withLinear) {
                EXPECT_EQ(got, -1) << angle;
                EXPECT_EQ(r.dataLength, 0);
                continue;
            }
            ASSERT_EQ(got, 0) << angle;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data),
                                  static_cast<size_t>(r.dataLength)),
                      linear + kTwoDText)
                << angle;
            EXPECT_EQ(r.symbology, SYM_CODE128 | SYM_CCC);
            EXPECT_EQ(r.aimSymbology, 'e');
            EXPECT_EQ(stacked_linearComponentLength(ctx), static_cast<int32_t>(linear.size()));
        }
    }
}

} // namespace
