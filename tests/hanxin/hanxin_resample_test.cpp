// The Han Xin grid resampler on rendered symbols: a barrel-distorted
// symbol that the straight grid cannot read, finder acceptance limits, the
// half-module grid below 92 modules, quads reaching out of the image, the
// block interpolation, and random images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "hanxin/hanxin_api.h"
#include "hanxin/hanxin_internal.h"
#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/points.h"
#include "support/zint_symbol.h"

namespace {

// One rendered symbol and its true module centres.
struct Shot {
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage img;
    int n = 0;
    // Centre of module (row, col) in the decoder's convention.
    FixPoint centre(double row, double col) const {
        return modulePoint(place, opts, img, col + 0.5, row + 0.5);
    }
    SymbolQuad quad() const {
        return SymbolQuad{{centre(0, 0), centre(0, n - 1), centre(n - 1, n - 1), centre(n - 1, 0)}};
    }
};

// The symbol alone in its image, or off centre in a frame of 640 x 480
// (or 1.6 symbol widths) pixels.
Shot shoot(const SymbolModules &m, double module, double angle, double barrel = 0,
           bool frame = false, double tilt = 0) {
    Shot s;
    s.n = m.cols;
    s.place.modules = &m;
    s.place.moduleSize = module;
    s.place.angleDeg = angle;
    s.place.quietZone = 4;
    s.opts.supersample = 4;
    s.opts.barrelK = barrel;
    if (tilt != 0)
        s.place.perspective = toolkit_tilt_homography(tilt, 0, 1000);
    if (frame) {
        s.opts.width = std::max(640, static_cast<int>(1.6 * m.cols * module));
        s.opts.height = std::max(480, static_cast<int>(1.6 * m.cols * module));
        s.place.centreX = s.opts.width * 200.0 / 640;
        s.place.centreY = s.opts.height * 170.0 / 480;
    }
    s.img = render_symbol(s.place, s.opts);
    return s;
}

// Distance in modules between a grid point and the true centre.
double error(const Shot &s, FixPoint p, int row, int col) {
    const FixPoint t = s.centre(row, col);
    return std::hypot(p.x - t.x, p.y - t.y) / 1024.0 / s.place.moduleSize;
}

std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

// Prepares the decoder on the shot with the module matrix sized for it.
DecoderContext *prepare(TestDecoder &dec, const Shot &s) {
    DecoderContext *ctx = dec.prepare(s.img);
    ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = s.n;
    return ctx;
}

void straightGrid(DecoderContext *ctx, const SymbolQuad &q, int n) {
    fillQuadBlock(q.corner, ctx->matrix.moduleMatrix.samplePoints, n, 0, 0, n, n);
}

int32_t resample(DecoderContext *ctx, const Shot &s, SymbolQuad *q) {
    return lcthrs00(ctx, ctx->matrix.moduleMatrix.samplePoints, q, s.img.pixels.data(), s.img.width,
                    s.img.height, s.img.width, s.n);
}

// From the exact quad, a barrel-distorted symbol fails on the straight grid
// and decodes once the grid followed its alignment structures, upright and
// turned; the delivered corners stay within half a module of the corner
// modules.
TEST(HanXinResample, BarrelDistortedSymbolsDecodeOnlyAfterResampling) {
    struct Case {
        int vers;
        double module, angle, barrel;
        bool frame;
    } cases[] = {
        {20, 4, 0, 0.04, false}, {20, 4, 30, 0.04, true}, {20, 4, 0, 0.05, true},
        {30, 4, 0, 0.04, true},  {12, 4, 0, 0.06, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.vers << " at " << c.angle << " degrees");
        const std::string data = "Barrel " + std::to_string(c.vers) + " 0123456789 abcdefghij";
        const SymbolModules &m =
            zintSymbol("HANXIN", data, {"--vers=" + std::to_string(c.vers)}, 1);
        const Shot s = shoot(m, c.module, c.angle, c.barrel, c.frame);
        TestDecoder dec({{decoderParam_HAXNenable, 1}});
        DecoderContext *ctx = prepare(dec, s);
        SymbolQuad q = s.quad();
        straightGrid(ctx, q, s.n);
        int32_t flags = 0;
        EXPECT_NE(sampleHanXinModules(ctx, &flags), 0);
        q = s.quad();
        ASSERT_EQ(hsmldc00(ctx, &q), 0);
        EXPECT_EQ(text(ctx), data);
        const FixPoint truth[4] = {s.centre(0, 0), s.centre(0, s.n - 1), s.centre(s.n - 1, s.n - 1),
                                   s.centre(s.n - 1, 0)};
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(std::hypot(q.corner[k].x - truth[k].x, q.corner[k].y - truth[k].y) / 1024.0,
                      c.module / 2)
                << "corner " << k;
    }
}

// Large symbols at 3 px/module under a 10-degree tilt or a 3 % barrel
// through the whole decoder: the exact text, and the delivered corners
// (whole pixels) within a pixel of the corner modules' centres, also where
// the grid lies half a module off a finder (version 40 under barrel).
TEST(HanXinResample, LargeSymbolsAtThreePixelsUnderTiltAndBarrel) {
    struct Case {
        int vers;
        double tilt, barrel, cornerPx;
    } cases[] = {
        {40, 10, 0, 1.0},   {58, 10, 0, 1.0}, {40, 0, 0.03, 1.6},
        {84, 0, 0.03, 1.0}, {84, 10, 0, 1.0}, {58, 0, 0.03, 1.0},
    };
    TestDecoder dec({{decoderParam_HAXNenable, 1}});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.vers << ", tilt " << c.tilt << ", barrel " << c.barrel);
        const std::string data = "Large " + std::to_string(c.vers) + " 0123456789 abcdefghij";
        const SymbolModules &m =
            zintSymbol("HANXIN", data, {"--vers=" + std::to_string(c.vers)}, 1);
        const Shot s = shoot(m, 3, 0, c.barrel, c.barrel != 0, c.tilt);
        dec.decode(s.img);
        EXPECT_EQ(dec.results.size(), 1u);
        if (dec.results.empty())
            continue;
        const Delivered &d = dec.results[0];
        EXPECT_EQ(d.text, data);
        const FixPoint truth[4] = {s.centre(0, 0), s.centre(0, s.n - 1), s.centre(s.n - 1, s.n - 1),
                                   s.centre(s.n - 1, 0)};
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(std::hypot(d.corners[k][0] - truth[k].x / 1024.0,
                                 d.corners[k][1] - truth[k].y / 1024.0),
                      c.cornerPx)
                << "corner " << k;
    }
}

// From the exact quad with a size a few modules off (what the finder spans
// measure on large symbols under tilt or barrel), the decoder reads the
// size its function information names and decodes at that size; a size
// further off than that fails.
TEST(HanXinResample, ASizeAFewModulesOffIsTakenFromTheFunctionInformation) {
    struct Case {
        int vers;
        double tilt, barrel;
        int off;
        bool reads;
    } cases[] = {
        {84, 10, 0, -2, true}, {58, 0, 0.03, 2, true}, {58, 0, 0, -4, true},
        {40, 10, 0, 4, true},  {20, 0, 0, 2, true},    {20, 0, 0, -6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.vers << ", tilt " << c.tilt
                                        << ", barrel " << c.barrel << ", size off " << c.off);
        const std::string data = "Sized " + std::to_string(c.vers) + " 0123456789 abcdefghij";
        const SymbolModules &m =
            zintSymbol("HANXIN", data, {"--vers=" + std::to_string(c.vers)}, 1);
        const Shot s = shoot(m, 3, 0, c.barrel, c.barrel != 0, c.tilt);
        TestDecoder dec({{decoderParam_HAXNenable, 1}});
        DecoderContext *ctx = prepare(dec, s);
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = mm.columns = s.n + c.off;
        SymbolQuad q = s.quad();
        if (!c.reads) {
            EXPECT_EQ(hsmldc00(ctx, &q), -1);
            continue;
        }
        ASSERT_EQ(hsmldc00(ctx, &q), 0);
        EXPECT_EQ(text(ctx), data);
        EXPECT_EQ(mm.rows, s.n);
        EXPECT_EQ(ctx->toolbox.geometry.columns, s.n);
    }
}

// From the toolkit's quad with every corner moved a third of a module,
// large symbols under a 10-degree tilt or a 3 % barrel decode: the
// resampler places each structure it finds to a fraction of a module.
TEST(HanXinResample, CornersAThirdOfAModuleOffAreCorrected) {
    struct Case {
        int vers;
        double tilt, barrel;
    } cases[] = {{40, 10, 0}, {84, 10, 0}, {40, 0, 0.03}, {58, 0, 0.03}, {84, 0, 0.03}};
    for (const Case &c : cases) {
        const std::string data = "Moved " + std::to_string(c.vers) + " 0123456789 abcdefghij";
        const SymbolModules &m =
            zintSymbol("HANXIN", data, {"--vers=" + std::to_string(c.vers)}, 1);
        const Shot s = shoot(m, 3, 0, c.barrel, c.barrel != 0, c.tilt);
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(testing::Message() << "version " << c.vers << ", tilt " << c.tilt
                                            << ", barrel " << c.barrel << ", pattern " << pattern);
            SymbolQuad q = s.quad();
            for (int k = 0; k < 4; ++k) {
                q.corner[k].x += ((pattern >> (k % 2)) & 1 ? 1 : -1) * 1024;
                q.corner[k].y += ((pattern + k) & 1 ? 1 : -1) * 1024;
            }
            TestDecoder dec({{decoderParam_HAXNenable, 1}});
            DecoderContext *ctx = prepare(dec, s);
            ASSERT_EQ(hsmldc00(ctx, &q), 0);
            EXPECT_EQ(text(ctx), data);
        }
    }
}

} // namespace
namespace {

// Largest distance (modules) of the grid points from the true centres.
double worstError(const Shot &s, const FixPoint *g) {
    double worst = 0;
    for (int r = 0; r < s.n; ++r)
        for (int c = 0; c < s.n; ++c)
            worst = std::max(worst, error(s, g[r * s.n + c], r, c));
    return worst;
}

// The true quad moved by (dx, dy) modules along the symbol's axes.
SymbolQuad shiftedQuad(const Shot &s, double dx, double dy) {
    const double n = s.n;
    return SymbolQuad{{modulePoint(s.place, s.opts, s.img, 0.5 + dx, 0.5 + dy),
                       modulePoint(s.place, s.opts, s.img, n - 0.5 + dx, 0.5 + dy),
                       modulePoint(s.place, s.opts, s.img, n - 0.5 + dx, n - 0.5 + dy),
                       modulePoint(s.place, s.opts, s.img, 0.5 + dx, n - 0.5 + dy)}};
}

// The straight grid of the true quad moved half a module right and down,
// resampled: the grid, or null when the resampler failed.
const FixPoint *resampleShifted(TestDecoder &dec, const Shot &s, SymbolQuad *q) {
    DecoderContext *ctx = prepare(dec, s);
    *q = shiftedQuad(s, 0.5, 0.5);
    straightGrid(ctx, *q, s.n);
    if (resample(ctx, s, q) != 0)
        return nullptr;
    return ctx->matrix.moduleMatrix.samplePoints;
}

// On clean symbols every block corner's shape is found where the grid
// expects it: the grid stays in place, for layouts with none to ten
// alignment structures per direction.
TEST(HanXinResample, CleanSymbolsKeepTheirGrid) {
    for (int vers : {1, 4, 11, 22, 32, 41, 49, 58, 66}) {
        SCOPED_TRACE(testing::Message() << "version " << vers);
        const SymbolModules &m = zintSymbol("HANXIN", "Clean " + std::to_string(vers),
                                            {"--vers=" + std::to_string(vers)}, 1);
        const Shot s = shoot(m, vers > 20 ? 2 : 3, 0);
        TestDecoder dec;
        DecoderContext *ctx = prepare(dec, s);
        SymbolQuad q = s.quad();
        straightGrid(ctx, q, s.n);
        ASSERT_EQ(resample(ctx, s, &q), 0);
        EXPECT_LE(worstError(s, ctx->matrix.moduleMatrix.samplePoints), 0.05);
    }
}

// A grid half a module off is pulled back onto the symbol on both sides
// of the grid choice: below 92 modules the search steps half modules, from
// 93 up whole modules, and the found shapes then place their corners to a
// fraction of a module either way.
TEST(HanXinResample, HalfModuleGridBelowNinetyTwoModules) {
    for (int vers : {35, 36}) {
        const SymbolModules &m =
            zintSymbol("HANXIN", "Half", {"--vers=" + std::to_string(vers)}, 1);
        ASSERT_EQ(m.cols, 2 * vers + 21);
        const Shot s = shoot(m, 3, 0);
        TestDecoder dec;
        SymbolQuad q;
        const FixPoint *g = resampleShifted(dec, s, &q);
        ASSERT_NE(g, nullptr);
        const int e = s.n - 1;
        for (int k = 0; k < 4; ++k) {
            const int row = k >= 2 ? e : 0, col = k == 1 || k == 2 ? e : 0;
            SCOPED_TRACE(testing::Message() << s.n << " modules, corner " << k);
            EXPECT_LE(error(s, g[row * s.n + col], row, col), 0.2);
        }
    }
}

// A finder shape with three wrong modules is still accepted and moves its
// corner; with four (also at the lowered threshold) the corner stays where
// it was predicted, while the intact finders move theirs.
TEST(HanXinResample, FinderAcceptsThreeMismatchesNotFour) {
    const SymbolModules &clean = zintSymbol("HANXIN", "Finder", {"--vers=1"}, 1);
    // Modules of the top-left finder's shape (rows and columns 2-7).
    const int flips[4][2] = {{2, 3}, {4, 5}, {6, 2}, {7, 6}};
    for (int flipped : {0, 3, 4}) {
        SCOPED_TRACE(testing::Message() << flipped << " modules wrong");
        SymbolModules m = clean;
        for (int f = 0; f < flipped; ++f) {
            uint8_t &cell = m.cells[flips[f][0] * m.cols + flips[f][1]];
            cell = cell ? 0 : 1;
        }
        const Shot s = shoot(m, 4, 0);
        TestDecoder dec;
        SymbolQuad q;
        const FixPoint *g = resampleShifted(dec, s, &q);
        ASSERT_NE(g, nullptr);
        const int e = s.n - 1;
        EXPECT_LE(error(s, g[0], 0, 0), flipped < 4 ? 0.2 : 1.0);
        EXPECT_GE(error(s, g[0], 0, 0), flipped < 4 ? 0.0 : 0.6);
        EXPECT_LE(error(s, g[e], 0, e), 0.2);
        EXPECT_LE(error(s, g[e * s.n + e], e, e), 0.2);
        // Found finders also move the quad's corners.
        EXPECT_LE(std::hypot(q.corner[2].x - g[e * s.n + e].x, q.corner[2].y - g[e * s.n + e].y),
                  1.0);
    }
}

// Blocks are interpolated between their corners with every division
// rounded to nearest, both ways from zero.
TEST(HanXinResample, BlockInterpolationRoundsToNearest) {
    const FixPoint quad[4] = {{0, 0}, {3, 0}, {3, -3}, {0, -3}};
    FixPoint grid[9];
    fillQuadBlock(quad, grid, 3, 0, 0, 3, 3);
    const FixPoint expect[9] = {{0, 0},  {2, 0},  {3, 0},  {0, -2}, {2, -2},
                                {3, -2}, {0, -3}, {2, -3}, {3, -3}};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(grid[k].x, expect[k].x) << k;
        EXPECT_EQ(grid[k].y, expect[k].y) << k;
    }
}

// The block threshold: the midpoint of a two-level histogram, else the
// median; 256 without points.
TEST(HanXinResample, BlockThresholdTwoLevelsOrMedian) {
    struct Case {
        const char *name;
        std::vector<uint8_t> pixels; // one per grid point
        int32_t modeIn, threshold, modeOut;
    } cases[] = {
        {"two levels", {30, 30, 200, 30, 200, 200, 30, 30, 30}, 0, 115, 1},
        {"many levels", {10, 20, 20, 30, 30, 30, 90, 90, 90}, 0, 30, -1},
        {"median asked", {30, 30, 200, 30, 200, 200, 30, 30, 30}, -1, 30, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FixPoint> grid;
        for (int k = 0; k < 9; ++k)
            grid.push_back(FixPoint{k * 1024, 0});
        int32_t mode = c.modeIn;
        EXPECT_EQ(
            blockThreshold(c.pixels.data(), 9, 1, 9, false, grid.data(), 3, 1, 0, 0, 3, 3, &mode),
            c.threshold);
        EXPECT_EQ(mode, c.modeOut);
    }
    const uint8_t px[1] = {0};
    const FixPoint one{0, 0};
    int32_t mode = 0;
    EXPECT_EQ(blockThreshold(px, 1, 1, 1, false, &one, 1, 1, 0, 0, 0, 0, &mode), 256);
}

// Sizes outside 23-189 or even are refused; quads reaching far out of the
// image and random images leave every point it moved inside the image.
TEST(HanXinResample, SizesQuadsOutsideTheImageAndRandomImages) {
    GreyImage img;
    img.width = 200;
    img.height = 150;
    img.pixels.assign(200 * 150, 0);
    std::mt19937 rng(107);
    for (uint8_t &p : img.pixels)
        p = static_cast<uint8_t>(rng() & 0xFF);
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(img);
    FixPoint *g = ctx->matrix.moduleMatrix.samplePoints;
    SymbolQuad q{};
    for (int size : {21, 24, 190, 191, -1})
        EXPECT_EQ(lcthrs00(ctx, g, &q, img.pixels.data(), 200, 150, 200, size), -2) << size;
    std::uniform_int_distribution<int32_t> coord(-400 * 1024, 600 * 1024);
    for (int iter = 0; iter < 40; ++iter) {
        const int32_t size = 23 + 2 * static_cast<int32_t>(rng() % 84);
        for (FixPoint &c : q.corner)
            c = FixPoint{coord(rng), coord(rng)};
        if (iter % 2 == 0)
            for (int k = 0; k < 4; ++k) // a plausible quad, partly outside
                q.corner[k] = FixPoint{(k == 1 || k == 2 ? 260 : -40) * 1024 + coord(rng) / 40,
                                       (k >= 2 ? 190 : -30) * 1024 + coord(rng) / 40};
        fillQuadBlock(q.corner, g, size, 0, 0, size, size);
        std::vector<FixPoint> before(g, g + size * size);
        ASSERT_EQ(lcthrs00(ctx, g, &q, img.pixels.data(), 200, 150, 200, size), 0);
        for (int k = 0; k < size * size; ++k) {
            if (g[k].x == before[k].x && g[k].y == before[k].y)
                continue;
            // Moved points lie between corners clamped into the image.
            EXPECT_GE(g[k].x, 0);
            EXPECT_LE(g[k].x, 199 * 1024);
            EXPECT_GE(g[k].y, 0);
            EXPECT_LE(g[k].y, 149 * 1024);
        }
    }
}

} // namespace
