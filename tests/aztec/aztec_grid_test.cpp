// Full-range Aztec symbols sampled through their reference grid: the
// traced grid lines against the rendered module centres, the sizes the
// sampler refuses, the block fit from a grid of true line points (blocks
// rebuilt or skipped), large symbols decoded end to end under tilt, barrel
// distortion and uneven light, the smaller sizes with the ring path off,
// and random images and grids under the sanitizers.
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_refgrid.h"
#include "aztec_support.h"
#include "frame/context.h"
#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

// zint's --vers for a full-range symbol of the given layers.
int versForLayers(int layers) {
    return layers + 4;
}

// Data that fills most of the symbol (or a short text for spare
// correction).
std::string payload(int vers, bool shortText = false) {
    if (shortText)
        return "Erasures restore this block";
    std::string s = "Aztec " + std::to_string(vers) + " ";
    for (int k = 0; s.size() < static_cast<size_t>(vers * vers * 3 / 4); ++k)
        s += std::to_string(1000 + k);
    return s;
}

struct Shot {
    GreyImage img;
    RenderedSymbol truth;
    int n = 0;
    std::vector<uint8_t> cells;
};

Shot shoot(int vers, double module, double angle, bool shortText = false,
           const RenderOptions &opts = RenderOptions{}) {
    Shot s;
    const SymbolModules &m =
        zintSymbol("AZTEC", payload(vers, shortText), {"--vers=" + std::to_string(vers)}, 1);
    s.n = m.cols;
    s.cells = m.cells;
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = module;
    p.angleDeg = angle;
    p.quietZone = 6;
    s.img = render_symbol(p, opts, &s.truth);
    return s;
}

// Centre of module (col, row) in the decoder's pixel convention, Q10.
FixPoint moduleCentre(const Shot &s, double col, double row) {
    const double u = (col + 0.5) / s.n, v = (row + 0.5) / s.n;
    const auto &c = s.truth.corners;
    const double x = c[0].x * (1 - u) * (1 - v) + c[1].x * u * (1 - v) + c[2].x * u * v +
                     c[3].x * (1 - u) * v - 0.5;
    const double y = c[0].y * (1 - u) * (1 - v) + c[1].y * u * (1 - v) + c[2].y * u * v +
                     c[3].y * (1 - u) * v - 0.5;
    return FixPoint{static_cast<int32_t>(std::lround(x * 1024)),
                    static_cast<int32_t>(std::lround(y * 1024))};
}

double distancePx(FixPoint a, FixPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y) / 1024.0;
}

// The bull's-eye square the driver hands over: the corner modules of the
// ring three modules from the centre, top-left first.
void bullseyeQuad(const Shot &s, FixPoint quad[4]) {
    const int h = (s.n - 1) / 2;
    quad[0] = moduleCentre(s, h - 3, h - 3);
    quad[1] = moduleCentre(s, h + 3, h - 3);
    quad[2] = moduleCentre(s, h + 3, h + 3);
    quad[3] = moduleCentre(s, h - 3, h + 3);
}

bool onReferenceLine(int i, int n) {
    const int h = (n - 1) / 2;
    return std::abs(i - h) % 16 == 0;
}

FixPoint gridPoint(const DecoderContext *ctx, int n, int row, int col) {
    return ctx->matrix.moduleMatrix.samplePoints[row * n + col];
}

bool isPoint(FixPoint p) {
    return !(p.x == 0 && p.y == 0) && !(p.x == -1 && p.y == -1);
}

// Runs the sampler on a shot; its result.
int32_t runSampler(TestDecoder &dec, const Shot &s, DecoderContext **out) {
    DecoderContext *ctx = dec.prepare(s.img);
    FixPoint quad[4];
    bullseyeQuad(s, quad);
    const int32_t m10 = static_cast<int32_t>(std::lround(10 * distancePx(quad[0], quad[1]) / 6.0));
    const int32_t sizes[4] = {m10, m10, m10, m10};
    EdgeProbe probe{};
    *out = ctx;
    return aaindr00(ctx, quad, s.n, sizes, &probe);
}

// Layout of the reference grid by size.
TEST(AztecGrid, LayoutBySize) {
    struct Case {
        int size, lines, half, outerDark;
    } cases[] = {{31, 1, 15, 0},  {37, 3, 18, 1}, {41, 3, 20, 1},  {61, 3, 30, 1},
                 {67, 5, 33, 0},  {95, 5, 47, 0}, {101, 7, 50, 1}, {125, 7, 62, 1},
                 {131, 9, 65, 0}, {151, 9, 75, 0}};
    for (const Case &c : cases) {
        AztecGridInfo gi{};
        ASSERT_EQ(aztecGridInfo(&gi, c.size), 0) << c.size;
        EXPECT_EQ(gi.lineCount, c.lines) << c.size;
        EXPECT_EQ(gi.half, c.half) << c.size;
        EXPECT_EQ(gi.outerDark, c.outerDark) << c.size;
    }
    for (int size : {19, 27, 30, 32, 33, 36, 62, 66, 96, 100, 126, 130, 152}) {
        AztecGridInfo gi{};
        EXPECT_EQ(aztecGridInfo(&gi, size), -1) << size;
    }
}

// Regular widths: each within 60 % to 100/60 of the one before or of the
// median; more than 64 widths count 0.
TEST(AztecGrid, CountRegularWidths) {
    struct Case {
        std::vector<int32_t> widths;
        int32_t expect;
    } cases[] = {
        {{40, 41, 39, 40, 42}, 5},
        {{40, 41, 39, 200, 40}, 3},
        {{40, 60, 80, 40, 40}, 5}, // 80 after 60 is near the one before
        {{40, 40, 23, 40}, 2},
        {std::vector<int32_t>(64, 30), 64},
        {std::vector<int32_t>(65, 30), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countRegularWidths(c.widths.data(), static_cast<int32_t>(c.widths.size())),
                  c.expect);
}

// Size 31 gives only the centre row and column, each point near its
// module centre (the outermost one extrapolated); larger sizes give every
// reference line out to the edge and nothing between the lines.
TEST(AztecGrid, SamplerFollowsTheReferenceLines) {
    struct Case {
        int layers;
        double module, angle;
    } cases[] = {{4, 4, 0}, {5, 4, 20}, {12, 3, 0}, {16, 3.5, 30}, {20, 4, 10}, {32, 3, 0}};
    TestDecoder dec;
    for (const Case &c : cases) {
        const Shot s = shoot(versForLayers(c.layers), c.module, c.angle);
        SCOPED_TRACE(testing::Message()
                     << "size " << s.n << ", " << c.module << " px, " << c.angle << " degrees");
        DecoderContext *ctx = nullptr;
        ASSERT_EQ(runSampler(dec, s, &ctx), 0);
        int measured = 0;
        double worst = 0, worstMargin = 0;
        for (int r = 0; r < s.n; ++r)
            for (int col = 0; col < s.n; ++col) {
                const FixPoint p = gridPoint(ctx, s.n, r, col);
                const bool line = s.n == 31
                                      ? (r == 15 || col == 15)
                                      : (onReferenceLine(r, s.n) || onReferenceLine(col, s.n));
                if (!line) {
                    EXPECT_TRUE(p.x == 0 && p.y == 0) << r << "," << col;
                    continue;
                }
                ASSERT_TRUE(isPoint(p)) << r << "," << col;
                ++measured;
                const double e = distancePx(p, moduleCentre(s, col, r)) / c.module;
                const int lo = ((s.n - 1) / 2) % 16, hi = s.n - 1 - lo;
                if (r >= lo && r <= hi && col >= lo && col <= hi)
                    worst = std::max(worst, e);
                else
                    worstMargin = std::max(worstMargin, e);
            }
        // Inside the outermost reference lines; in the border strip the
        // lines are continued from their last measured steps.
        EXPECT_LT(worst, 0.45);
        EXPECT_LT(worstMargin, 1.0);
        EXPECT_GT(measured, 2 * s.n - 2);
    }
}

// Sizes outside the full-range table are refused before the grid is
// touched.
TEST(AztecGrid, RefusedSizesLeaveTheGrid) {
    const Shot s = shoot(versForLayers(8), 4, 0);
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(s.img);
    FixPoint quad[4];
    bullseyeQuad(s, quad);
    const int32_t sizes[4] = {40, 40, 40, 40};
    EdgeProbe probe{};
    for (int size : {33, 62, 100, 152, 0, -5, 400}) {
        FixPoint *grid = ctx->matrix.moduleMatrix.samplePoints;
        for (int k = 0; k < 200; ++k)
            grid[k] = FixPoint{k, -k};
        EXPECT_EQ(aaindr00(ctx, quad, size, sizes, &probe), -1) << size;
        EXPECT_EQ(asmlgm00(ctx, quad, size), -1) << size;
        for (int k = 0; k < 200; ++k)
            ASSERT_EQ(grid[k].x, k) << size;
    }
}

// A grid holding only the true points of the reference lines, with some
// sides wiped.
struct Wipe {
    int row0, col0, rows, cols; // entries set to (-1, -1)
};

DecoderContext *idealLines(TestDecoder &dec, const Shot &s, const std::vector<Wipe> &wipes) {
    DecoderContext *ctx = dec.prepare(s.img);
    ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = s.n;
    FixPoint *grid = ctx->matrix.moduleMatrix.samplePoints;
    for (int r = 0; r < s.n; ++r)
        for (int c = 0; c < s.n; ++c)
            grid[r * s.n + c] = onReferenceLine(r, s.n) || onReferenceLine(c, s.n)
                                    ? moduleCentre(s, c, r)
                                    : FixPoint{0, 0};
    for (const Wipe &w : wipes)
        for (int r = w.row0; r < w.row0 + w.rows; ++r)
            for (int c = w.col0; c < w.col0 + w.cols; ++c)
                grid[r * s.n + c] = FixPoint{-1, -1};
    return ctx;
}

// Decodes the module matrix with the mode message of the symbol's own
// core.
std::string decodeMatrix(DecoderContext *ctx, const Shot &s) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    std::vector<uint8_t> saved(mm.modules, mm.modules + s.n * s.n);
    const int h = (s.n - 1) / 2;
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c)
            mm.modules[r * 15 + c] = s.cells[(h - 7 + r) * s.n + h - 7 + c];
    mm.rows = mm.columns = 15;
    int32_t compact = 0, layers = 0, dataCodewords = 0, corrections = 0;
    if (readModeMessage(ctx, &compact, &layers, &dataCodewords, &corrections) != 0)
        return "mode message";
    std::memcpy(mm.modules, saved.data(), saved.size());
    mm.rows = mm.columns = s.n;
    AztecResultFlags flags{};
    if (dcdagd00(ctx, &flags, layers, dataCodewords) != 0)
        return "not decoded";
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

// Size 37: four 3 x 3 corners, eight strips and four 17 x 17 interior
// blocks cover every module; the points land on the module centres, the
// modules are the symbol's and the quad becomes the outer module centres.
// With an interior side missing the block is rebuilt from the opposite
// side; with two missing it is skipped, its modules stay 255 and the
// correction restores their codewords.
TEST(AztecGrid, BlockFitFromTheReferenceLines) {
    const Shot s = shoot(versForLayers(5), 4, 15, true);
    ASSERT_EQ(s.n, 37);
    struct Case {
        const char *name;
        std::vector<Wipe> wipes;
        int skippedRow0, skippedCol0, skipped; // the block left at 255
    } cases[] = {
        {"complete", {}, 0, 0, 0},
        {"left side of an interior block", {{19, 18, 15, 1}}, 0, 0, 0},
        // The strips beside the block lose a side too and are skipped.
        {"top and left sides", {{2, 3, 1, 15}, {3, 2, 15, 1}}, 3, 3, 15},
    };
    TestDecoder dec;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DecoderContext *ctx = idealLines(dec, s, c.wipes);
        FixPoint quad[4] = {};
        ASSERT_EQ(asmlgm00(ctx, quad, s.n), 0);
        const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        double worst = 0;
        int wrong = 0;
        for (int r = 0; r < s.n; ++r)
            for (int col = 0; col < s.n; ++col) {
                const bool inHole = c.skipped > 0 && r >= c.skippedRow0 &&
                                    r < c.skippedRow0 + c.skipped && col >= c.skippedCol0 &&
                                    col < c.skippedCol0 + c.skipped;
                const uint8_t v = mm.modules[r * s.n + col];
                if (inHole) {
                    EXPECT_EQ(v, 255) << r << "," << col;
                    continue;
                }
                if (c.skipped > 0 && v == 255) {
                    // Only the skipped strips beside the block.
                    EXPECT_TRUE(r < 19 && col < 19) << r << "," << col;
                    continue;
                }
                ASSERT_NE(v, 255) << r << "," << col;
                wrong += v != s.cells[r * s.n + col];
                worst = std::max(worst,
                                 distancePx(gridPoint(ctx, s.n, r, col), moduleCentre(s, col, r)));
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_LT(worst, 0.6);
        const FixPoint corners[4] = {moduleCentre(s, 0, 0), moduleCentre(s, s.n - 1, 0),
                                     moduleCentre(s, s.n - 1, s.n - 1),
                                     moduleCentre(s, 0, s.n - 1)};
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(distancePx(quad[k], corners[k]), 1.0) << k;
        EXPECT_EQ(decodeMatrix(ctx, s), payload(0, true));
    }
}

// Size 31: the four corner blocks alone, from the centre row and column.
TEST(AztecGrid, BlockFitOfTheSmallestSize) {
    const Shot s = shoot(versForLayers(4), 4, 0);
    ASSERT_EQ(s.n, 31);
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(s.img);
    FixPoint *grid = ctx->matrix.moduleMatrix.samplePoints;
    for (int r = 0; r < s.n; ++r)
        for (int c = 0; c < s.n; ++c)
            grid[r * s.n + c] = r == 15 || c == 15 ? moduleCentre(s, c, r) : FixPoint{0, 0};
    FixPoint quad[4] = {};
    ASSERT_EQ(asmlgm00(ctx, quad, s.n), 0);
    int wrong = 0;
    for (int k = 0; k < s.n * s.n; ++k)
        wrong += ctx->matrix.moduleMatrix.modules[k] != s.cells[k];
    EXPECT_EQ(wrong, 0);
}

// While it lives, the ring path does not serve as the fallback.
struct RingsOff {
    RingsOff() { aztec_setRingPathForTests(0); }
    ~RingsOff() { aztec_setRingPathForTests(1); }
    RingsOff(const RingsOff &) = delete;
    RingsOff &operator=(const RingsOff &) = delete;
};

std::string readOne(AztecDecoder &dec, const GreyImage &img) {
    dec.decode(img);
    return dec.reads.size() == 1 ? dec.reads[0].text : std::string();
}

// Every full-range size from 17 layers (87 modules) to 32 (151), at 3
// px/module upright and 4 px/module turned 30 degrees in turn, by the
// reference grid alone.
TEST(AztecGridImage, LargeSymbols) {
    RingsOff off;
    AztecDecoder dec;
    RenderOptions o;
    o.supersample = 4;
    for (int layers = 17; layers <= 32; ++layers) {
        const int vers = versForLayers(layers);
        const double module = layers % 2 ? 3 : 4, angle = layers % 2 ? 0 : 30;
        SCOPED_TRACE(testing::Message()
                     << layers << " layers, " << module << " px, " << angle << " degrees");
        const Shot s = shoot(vers, module, angle, false, o);
        EXPECT_EQ(readOne(dec, s.img), payload(vers));
    }
}

// Perspective tilt, barrel distortion, uneven light, blur and noise.
TEST(AztecGridImage, LargeSymbolsUnderDistortion) {
    RingsOff off;
    struct Case {
        const char *name;
        int layers;
        double module, angle;
        double tilt, barrel, light, blur, noise;
    } cases[] = {
        {"tilt 10", 17, 4, 0, 10, 0, 0, 0, 0},
        {"tilt 10 turned", 24, 4, 25, 10, 0, 0, 0, 0},
        {"barrel 2 %", 28, 4, 0, 0, 0.02, 0, 0, 0},
        {"uneven light", 32, 4, 10, 0, 0, 0.6, 0, 0},
        {"blur and noise", 20, 3.5, 40, 0, 0, 0, 0.8, 8},
    };
    AztecDecoder dec;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int vers = versForLayers(c.layers);
        const SymbolModules &m =
            zintSymbol("AZTEC", payload(vers), {"--vers=" + std::to_string(vers)}, 1);
        ShotConditions s;
        s.module = c.module;
        s.angle = c.angle;
        s.tilt = c.tilt;
        s.barrel = c.barrel;
        s.light = c.light;
        s.blur = c.blur;
        s.noise = c.noise;
        s.supersample = 8;
        s.frame = c.barrel != 0 ? 1.3 : 0;
        EXPECT_EQ(readOne(dec, renderConditions(m, s)), payload(vers));
    }
}

// With the ring path off the reference grid reads the smaller full-range
// sizes too.
TEST(AztecGridImage, SmallerSizesThroughTheReferenceGrid) {
    RingsOff off;
    AztecDecoder dec;
    for (int layers : {4, 5, 7, 9, 12, 14, 16}) {
        const int vers = versForLayers(layers);
        SCOPED_TRACE(testing::Message() << layers << " layers");
        const Shot s = shoot(vers, 4, layers * 7.0);
        EXPECT_EQ(readOne(dec, s.img), payload(vers));
    }
    // A compact symbol has no reference grid: nothing is read.
    const SymbolModules &m = zintSymbol("AZTEC", "compact", {"--vers=3"}, 1);
    SymbolPlacement p;
    p.modules = &m;
    EXPECT_TRUE(readOne(dec, render_symbol(p, RenderOptions{})).empty());
}

// Random images, quads and sizes through the sampler and the fitter, and
// random grids through the fitter alone: no fault, results 0 or -1.
TEST(AztecGrid, RandomImagesAndGrids) {
    std::mt19937 rng(45);
    GreyImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    TestDecoder dec;
    const int sizes[] = {31, 37, 53, 67, 87, 101, 125, 131, 151};
    for (int iter = 0; iter < 60; ++iter) {
        for (auto &px : img.pixels)
            px = static_cast<uint8_t>(rng() % 4 == 0 ? 30 : 220 - rng() % 40);
        DecoderContext *ctx = dec.prepare(img);
        FixPoint quad[4];
        const int cx = 20 + static_cast<int>(rng() % 280), cy = 20 + static_cast<int>(rng() % 200);
        const int m = 2 + static_cast<int>(rng() % 6);
        for (int k = 0; k < 4; ++k)
            quad[k] =
                FixPoint{(cx + ((k == 1 || k == 2) ? 3 : -3) * m) * 1024 +
                             static_cast<int32_t>(rng() % 2048),
                         (cy + (k >= 2 ? 3 : -3) * m) * 1024 + static_cast<int32_t>(rng() % 2048)};
        const int size = sizes[rng() % 9];
        const int32_t side[4] = {m * 10, m * 10 + 3, m * 10 - 2, m * 10};
        EdgeProbe probe{};
        const int32_t r = aaindr00(ctx, quad, size, side, &probe);
        EXPECT_TRUE(r == 0 || r == -1) << r;
        if (r == 0) {
            EXPECT_EQ(asmlgm00(ctx, quad, size), 0);
        }
        // Random points, holes and wild values straight into the fitter.
        FixPoint *grid = ctx->matrix.moduleMatrix.samplePoints;
        for (int k = 0; k < size * size; ++k) {
            const uint32_t v = rng() % 8;
            grid[k] = v == 0   ? FixPoint{0, 0}
                      : v == 1 ? FixPoint{-1, -1}
                      : v == 2 ? FixPoint{static_cast<int32_t>(rng()), static_cast<int32_t>(rng())}
                               : FixPoint{static_cast<int32_t>(rng() % (400 * 1024)) - 40 * 1024,
                                          static_cast<int32_t>(rng() % (300 * 1024)) - 30 * 1024};
        }
        EXPECT_EQ(asmlgm00(ctx, quad, size), 0);
    }
}

} // namespace

namespace {

// Read rate of large symbols over a table of module sizes, angles, tilt,
// barrel distortion, uneven light, blur and noise (fixed seeds): a floor
// and no misread.
TEST(AztecGridImage, ReadRateTable) {
    AztecDecoder dec;
    std::mt19937 rng(4517);
    const int layersOf[] = {17, 21, 26, 32};
    const double modules[] = {3, 3.5, 4, 5};
    int reads = 0, misreads = 0, shots = 0;
    for (int k = 0; k < 24; ++k) {
        const int layers = layersOf[k % 4];
        const int vers = versForLayers(layers);
        const SymbolModules &m =
            zintSymbol("AZTEC", payload(vers), {"--vers=" + std::to_string(vers)}, 1);
        ShotConditions s;
        s.module = modules[(k / 4) % 4];
        s.angle = static_cast<double>(rng() % 360);
        if (k % 3 == 0)
            s.tilt = static_cast<double>(rng() % 11);
        s.seed = static_cast<uint32_t>(k + 1);
        s.light = (k % 4 == 1) ? 0.5 : 0.1;
        s.blur = 0.3 + 0.1 * static_cast<double>(rng() % 6);
        s.noise = static_cast<double>(rng() % 9);
        if (k % 5 == 2) {
            s.barrel = 0.02;
            s.frame = 1.3;
        }
        dec.decode(renderConditions(m, s));
        ++shots;
        for (const AztecRead &r : dec.reads) {
            reads += r.text == payload(vers);
            misreads += r.text != payload(vers);
        }
    }
    std::printf("Aztec large-symbol read rate: %d of %d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, 22) << "of " << shots;
}

} // namespace
