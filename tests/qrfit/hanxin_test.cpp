// Han Xin symbols located from a finder through KXD_Decode: the finder fit,
// the pairing with two more finders and the symbol's quadrilateral and size
// handed to the Han Xin decoder; sizes that no Han Xin symbol has are not
// handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/search_locators.h"
#include "frame/settings.h"
#include "kxd.h"
#include "qr_e2e_support.h"
#include "render.h"
#include "support/points.h"

using namespace qrfittest;

namespace {

struct HandOver {
    int32_t counts[2];
    std::array<FixPoint, 4> corners;
};
std::vector<HandOver> gHandOvers;
// Module counts the Han Xin road left after each candidate.
std::vector<std::array<int32_t, 2>> gCounts;

// Records the hand-over and stops the decode there.
int32_t recordHanXin(DecoderContext *ctx, SymbolQuad *quad) {
    HandOver h{};
    h.counts[0] = ctx->qr.finder.hanXinModuleCounts[0];
    h.counts[1] = ctx->qr.finder.hanXinModuleCounts[1];
    for (int k = 0; k < 4; ++k)
        h.corners[k] = quad->corner[k];
    gHandOvers.push_back(h);
    return 999;
}

int32_t watchCandidate(DecoderContext *ctx, FixPoint *candidate, int32_t a, int32_t b) {
    QrFinderCandidate &cand = ctx->qr.finder;
    cand.hanXinModuleCounts[0] = cand.hanXinModuleCounts[1] = 0;
    const int32_t r = searchLocatorsDefault.lctqts00(ctx, candidate, a, b);
    if (ctx->linear.locatorId == 23 && cand.hanXinModuleCounts[0] != 0)
        gCounts.push_back({cand.hanXinModuleCounts[0], cand.hanXinModuleCounts[1]});
    return r;
}

void decodeHanXin(const GreyImage &img) {
    SearchLocators table = searchLocatorsDefault;
    table.hsmldc00 = recordHanXin;
    table.lctqts00 = watchCandidate;
    gHandOvers.clear();
    gCounts.clear();
    search_setLocatorsForTests(&table);
    decodeImage(img, {{decoderParam_HAXNenable, 1}});
    search_setLocatorsForTests(nullptr);
}

// zint's symbols at 3 pixels a module: the side counts of the symbol, and
// the four corners within a module of the corner modules' centres.
TEST(HanXinLocate, FinderPairingGivesTheQuadAndTheSize) {
    struct Case {
        int version;
        int side;
        std::vector<double> angles;
    } cases[] = {
        {1, 23, {0, 20, 35}}, {10, 41, {0, 20, 35}}, {40, 101, {0, 20}}, {84, 189, {0, 20}}};
    for (const Case &c : cases)
        for (double angle : c.angles) {
            SCOPED_TRACE(testing::Message() << "version " << c.version << " angle " << angle);
            SymbolModules m;
            std::string err;
            ZintOptions zo;
            zo.extraArgs = {"--vers=" + std::to_string(c.version)};
            ASSERT_TRUE(
                modules_from_zint("HANXIN", "Han Xin " + std::to_string(c.version), m, err, zo))
                << err;
            ASSERT_EQ(m.cols, c.side);
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = 3;
            p.angleDeg = angle;
            p.quietZone = 4;
            RenderOptions o;
            const GreyImage img = render_symbol(p, o);
            ASSERT_GT(img.width, 0);
            decodeHanXin(img);
            ASSERT_EQ(gHandOvers.size(), 1u);
            const HandOver &h = gHandOvers[0];
            EXPECT_EQ(h.counts[0], c.side);
            EXPECT_EQ(h.counts[1], c.side);
            const double n = c.side;
            const double uv[4][2] = {
                {0.5, 0.5}, {n - 0.5, 0.5}, {n - 0.5, n - 0.5}, {0.5, n - 0.5}};
            for (int k = 0; k < 4; ++k) {
                double best = 1e9;
                for (int t = 0; t < 4; ++t) {
                    const FixPoint q = modulePoint(p, o, img, uv[t][0], uv[t][1]);
                    best = std::min(best, std::hypot((h.corners[k].x - q.x) / 1024.0,
                                                     (h.corners[k].y - q.y) / 1024.0));
                }
                EXPECT_LE(best, p.moduleSize) << k;
            }
        }
}

// Large modules inside a narrow quiet zone, as zint's raster at scales 3
// and 5 is printed: the point classifier samples such finders every second
// pixel, and the searches for the other finders run out to the image
// border. The symbol is still located and handed over whole.
TEST(HanXinLocate, LargeModulesInANarrowQuietZone) {
    SymbolModules m;
    std::string err;
    ASSERT_TRUE(modules_from_zint("HANXIN", "Han Xin 1234567890", m, err, ZintOptions{})) << err;
    ASSERT_EQ(m.cols, 23);
    for (double px : {6.0, 10.0})
        for (double quiet : {2.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << px << " px a module, quiet zone " << quiet);
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = px;
            p.quietZone = quiet;
            RenderOptions o;
            o.supersample = 1;
            const GreyImage img = render_symbol(p, o);
            decodeHanXin(img);
            ASSERT_FALSE(gHandOvers.empty());
            EXPECT_EQ(gHandOvers[0].counts[0], 23);
            EXPECT_EQ(gHandOvers[0].counts[1], 23);
        }
}

// Modules beyond a finder's block that read light, dark, light, dark from
// it, like the finder's own rings on the block's other side: the fit tries
// that side first on some turns, and must still find the finder's arms
// on the other one.
TEST(HanXinLocate, DataLikeRingsBesideTheBlockAreNotTakenForTheArms) {
    SymbolModules plain;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=4"};
    ASSERT_TRUE(modules_from_zint("HANXIN", "Han Xin rings", plain, err, zo)) << err;
    const int n = plain.cols;
    ASSERT_EQ(n, 29);
    // Beyond the separator, away from the block along one arm (lines
    // across the other arm then still differ past the finder), at the
    // top-left, top-right and bottom-right finders (the bottom-left one's
    // block lies at the symbol's corner). Blocks by first row and column.
    const int blocks[3][2] = {{4, 4}, {4, n - 7}, {n - 7, n - 7}};
    for (bool vertical : {true, false}) {
        SymbolModules m = plain;
        for (const auto &b : blocks) {
            const int r0 = b[0], c0 = b[1];
            const int away = (vertical ? r0 : c0) < n / 2 ? 1 : -1;
            const int first = away > 0 ? (vertical ? r0 : c0) + 4 : (vertical ? r0 : c0) - 2;
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) {
                    const int r = vertical ? first + away * k : r0 + i;
                    const int c = vertical ? c0 + i : first + away * k;
                    m.cells[static_cast<size_t>(r) * n + c] = k != 1 ? 1 : 0;
                }
        }
        for (double angle : {0.0, 90.0, 180.0, 270.0}) {
            SCOPED_TRACE(testing::Message()
                         << (vertical ? "below" : "beside") << " the blocks, angle " << angle);
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = 4;
            p.angleDeg = angle;
            p.quietZone = 4;
            const GreyImage img = render_symbol(p, RenderOptions{});
            decodeHanXin(img);
            ASSERT_FALSE(gHandOvers.empty());
            EXPECT_EQ(gHandOvers[0].counts[0], n);
            EXPECT_EQ(gHandOvers[0].counts[1], n);
        }
    }
}

// A version 2 symbol (25 modules) widened by two columns in its middle:
// 27 modules across, 25 down. And a symbol cut down to 21 modules, below
// the smallest Han Xin size. Neither reaches the decoder.
TEST(HanXinLocate, SizesNoSymbolHasAreRefused) {
    SymbolModules v2;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=2"};
    ASSERT_TRUE(modules_from_zint("HANXIN", "Han Xin 2", v2, err, zo)) << err;
    ASSERT_EQ(v2.cols, 25);
    // Columns 0..12, then 11 and 12 again, then 13..24.
    SymbolModules wide = v2;
    wide.cols = 27;
    wide.cells.assign(static_cast<size_t>(27) * v2.rows, 0);
    for (int r = 0; r < v2.rows; ++r)
        for (int c = 0; c < 27; ++c) {
            const int from = c <= 12 ? c : c - 2;
            wide.cells[static_cast<size_t>(r) * 27 + c] = v2.dark(from, r) ? 1 : 0;
        }
    // Rows and columns 0..10 and 15..24: 21 of them.
    SymbolModules small = v2;
    small.cols = small.rows = 21;
    small.cells.assign(21 * 21, 0);
    small.rowHeights.assign(21, 1.0);
    auto pick = [](int k) { return k <= 10 ? k : k + 4; };
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            small.cells[static_cast<size_t>(r) * 21 + c] = v2.dark(pick(c), pick(r)) ? 1 : 0;
    struct Case {
        const SymbolModules *m;
        int32_t across, down;
    } cases[] = {{&wide, 27, 25}, {&small, 21, 21}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.across << " x " << c.down);
        SymbolPlacement p;
        p.modules = c.m;
        p.moduleSize = 3;
        p.quietZone = 4;
        const GreyImage img = render_symbol(p, RenderOptions{});
        ASSERT_GT(img.width, 0);
        decodeHanXin(img);
        EXPECT_TRUE(gHandOvers.empty());
        ASSERT_FALSE(gCounts.empty());
        for (const auto &counts : gCounts) {
            const int32_t lo = std::min(counts[0], counts[1]), hi = std::max(counts[0], counts[1]);
            EXPECT_EQ(lo, std::min(c.across, c.down));
            EXPECT_EQ(hi, std::max(c.across, c.down));
        }
    }
}

} // namespace
