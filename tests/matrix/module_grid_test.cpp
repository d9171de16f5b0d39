// Module-grid helpers: threshold choice, binarisation, reordering, snapping,
// fourth corner, focus measure and value classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/module_grid.h"
#include "frame/work_image.h"
#include "render.h"
#include "support/context.h"
#include "support/image_description.h"
#include "support/points.h"

namespace {

struct Threshold {
    int32_t t;
    int32_t v;
};

Threshold thresholdOf(const std::vector<uint8_t> &bytes) {
    int32_t h[256];
    uildbi00(h, 256, bytes.data(), static_cast<int32_t>(bytes.size()));
    Threshold r{-1, -1};
    histogramThreshold(&r.t, &r.v, h, static_cast<int32_t>(bytes.size()));
    return r;
}

void append(std::vector<uint8_t> &v, int level, int count) {
    v.insert(v.end(), count, static_cast<uint8_t>(level));
}

} // namespace

TEST(ModuleGrid, HistogramCountsOnlyItsBins) {
    const uint8_t bytes[] = {0, 1, 1, 7, 8, 255};
    int32_t h[8];
    std::memset(h, 0x7f, sizeof h);
    EXPECT_EQ(uildbi00(h, 8, bytes, 6), 0);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[1], 2);
    EXPECT_EQ(h[7], 1);
    EXPECT_EQ(h[3], 0);
}

// The fallback midpoint: one grey level; a small buffer of 26-64 values; the
// occupied range ignores level 0.
TEST(ModuleGrid, ThresholdFallbackCases) {
    std::vector<uint8_t> one;
    append(one, 80, 100);
    Threshold r = thresholdOf(one);
    EXPECT_EQ(r.t, 80);
    EXPECT_EQ(r.v, 100); // h[78] + h[79] + h[80] + 2 h[81]

    std::vector<uint8_t> thirty;
    append(thirty, 20, 15);
    append(thirty, 200, 15);
    r = thresholdOf(thirty);
    EXPECT_EQ(r.t, 110);
    EXPECT_EQ(r.v, 0);

    // Level 0 takes no part: 30 more zeros leave the range at 20..200.
    append(thirty, 0, 30);
    EXPECT_EQ(thresholdOf(thirty).t, 110);

    // The threshold window at the very top of the range reads no level past 255.
    std::vector<uint8_t> top;
    append(top, 254, 40);
    append(top, 255, 40);
    r = thresholdOf(top);
    EXPECT_EQ(r.t, 254);
    EXPECT_EQ(r.v, 0);
}

// Two clusters with an empty gap: the split walks off the dark slope, the
// peaks are found on either side and the first empty five-level window from
// the middle downward is the threshold.
TEST(ModuleGrid, ThresholdEmptyValley) {
    std::vector<uint8_t> b;
    for (int level = 30; level <= 35; ++level)
        append(b, level, 20);
    for (int level = 200; level <= 207; ++level)
        append(b, level, 10);
    const Threshold r = thresholdOf(b);
    EXPECT_EQ(r.t, 118); // (31 + 206) / 2, already empty
    EXPECT_EQ(r.v, 0);
}

// Noisy bimodal buffers: the threshold lies between the two populations.
TEST(ModuleGrid, ThresholdSeparatesNoisyPopulations) {
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 21) - 10;
    };
    for (int darkShare : {45, 50, 55}) {
        std::vector<uint8_t> b;
        for (int i = 0; i < 400; ++i)
            b.push_back(static_cast<uint8_t>((i % 100 < darkShare ? 60 : 180) + next()));
        const Threshold r = thresholdOf(b);
        EXPECT_GT(r.t, 70) << darkShare;
        EXPECT_LT(r.t, 170) << darkShare;
    }
}

TEST(ModuleGrid, BinariseWholeBufferOrByQuarters) {
    // 30 values (not a multiple of 4): one threshold, the midpoint.
    std::vector<uint8_t> b;
    append(b, 20, 15);
    append(b, 200, 15);
    int32_t t = -1;
    EXPECT_EQ(uildbn00(b.data(), &t, 30), 0);
    EXPECT_EQ(t, 110);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(b[i], i < 15 ? 1 : 0);

    // A uniform spread of 32 values per level, each quarter holding a quarter
    // of the range: the whole buffer's valley count is 160, so every quarter
    // takes its own threshold.
    std::vector<uint8_t> q;
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int rep = 0; rep < 32; ++rep)
            for (int level = 64 * quarter; level < 64 * quarter + 64; ++level)
                q.push_back(static_cast<uint8_t>(level));
    std::vector<uint8_t> orig = q;
    EXPECT_EQ(uildbn00(q.data(), &t, static_cast<int32_t>(q.size())), 160);
    EXPECT_EQ(t, 223); // the last quarter's
    for (size_t i = 0; i < 2048; ++i)
        EXPECT_EQ(q[i], orig[i] <= 32 ? 1 : 0) << i;
    for (size_t i = 6144; i < q.size(); ++i)
        EXPECT_EQ(q[i], orig[i] <= 223 ? 1 : 0) << i;

    // The same bytes one short of a multiple of 4: a single threshold (128).
    std::vector<uint8_t> s(orig.begin(), orig.end() - 1);
    uildbn00(s.data(), &t, static_cast<int32_t>(s.size()));
    EXPECT_EQ(s[50], 1);   // level 50: dark for the whole buffer
    EXPECT_EQ(s[7000], 0); // level 216

    EXPECT_EQ(uildbn00(nullptr, &t, 10), 0);
    EXPECT_EQ(uildbn00(b.data(), &t, 0), 0);
}

TEST(ModuleGrid, BinariseByBlocks) {
    // 2 x 2 blocks of 6 x 6: each block's own midpoint decides.
    const int levels[4][2] = {{20, 200}, {130, 250}, {5, 60}, {100, 110}};
    std::vector<uint8_t> grid(12 * 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const int blk = (y / 6) * 2 + x / 6;
            grid[y * 12 + x] = static_cast<uint8_t>(levels[blk][(x + y) % 2]);
        }
    EXPECT_EQ(uilbbh00(grid.data(), 36, 6, 6, 2, 2), 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(grid[y * 12 + x], (x + y) % 2 == 0 ? 1 : 0) << x << "," << y;
    EXPECT_EQ(uilbbh00(grid.data(), 36, 40, 40, 1, 1), -1);
    EXPECT_EQ(uilbbh00(grid.data(), 36, 0, 6, 1, 1), -1);
}

TEST(ModuleGrid, ReorderOrders) {
    auto ctx = zeroedContext();
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    // 2 rows x 3 columns: 1 2 3 / 4 5 6.
    mm.rows = 2;
    mm.columns = 3;
    const uint8_t m[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(mm.modules, m, 6);
    const uint8_t want[3][6] = {
        {6, 3, 5, 2, 4, 1}, // anti-diagonal reflection: 3 rows x 2 columns
        {1, 4, 2, 5, 3, 6}, // transpose
        {4, 5, 6, 1, 2, 3}, // rows reversed
    };
    for (int order = 0; order < 3; ++order) {
        EXPECT_EQ(uilsmb00(ctx.get(), order), 0);
        EXPECT_EQ(std::memcmp(mm.second, want[order], 6), 0) << order;
    }
    std::memset(mm.second, 0xee, 6);
    EXPECT_EQ(uilsmb00(ctx.get(), 3), -1);
    EXPECT_EQ(mm.second[0], 0xee);

    // Transposing a square matrix twice, copying back each time, is the identity.
    mm.rows = mm.columns = 21;
    std::vector<uint8_t> start(21 * 21);
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(mm.modules, start.data(), start.size());
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(uilsmb00(ctx.get(), 1), 0);
        std::memcpy(mm.modules, mm.second, start.size());
        if (pass == 0) {
            EXPECT_EQ(mm.modules[1], start[21]);
        }
    }
    EXPECT_EQ(std::memcmp(mm.modules, start.data(), start.size()), 0);

    // Sizes outside the buffer are refused; the largest grid fits with its
    // backup behind it.
    mm.rows = 190;
    EXPECT_EQ(uilsmb00(ctx.get(), 1), -1);
    mm.rows = mm.columns = MODULE_MATRIX_MAX_SIDE;
    EXPECT_EQ(uilsmb00(ctx.get(), 0), 0);
    EXPECT_GE(sizeof mm.second, 2u * MODULE_MATRIX_MAX_SIDE * MODULE_MATRIX_MAX_SIDE);
}

namespace {

// Elements of `width` tenths alternating with elements of `other` tenths.
void fillSlot(ProbeEdgeSlot &slot, int count, int width, int other) {
    slot.count = count;
    slot.edges[0] = 0;
    for (int i = 0; i < count; ++i) {
        slot.widths[i] = i % 2 == 0 ? width : other;
        slot.edges[i + 1] = slot.edges[i] + slot.widths[i];
    }
}

} // namespace

TEST(ModuleGrid, SnapsModuleCentresToOneModuleElements) {
    ProbeEdgeSlot slot{};
    fillSlot(slot, 8, 100, 100); // modules of 10 samples
    std::vector<int32_t> pos(10);
    for (int b = 0; b < 10; ++b)
        pos[b] = 5120 + 10240 * b + (b % 2 ? -300 : 300);
    // Offset 2 samples: the centres move 2048 back.
    EXPECT_EQ(uildaj00(&slot, pos.data(), 10, 0, 1, 2), 8);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(pos[b], 5120 + 10240 * b - 2048 + (b == 0 ? 0 : 0)) << b;
    EXPECT_EQ(pos[8], 5120 + 10240 * 8 + 300);

    // Positions twice as dense as the elements: each element takes the
    // nearest position from the current one on (ties go forward), never
    // going back, so every other position moves.
    std::vector<int32_t> dense(20);
    for (int b = 0; b < 20; ++b)
        dense[b] = 5120 * b;
    EXPECT_EQ(uildaj00(&slot, dense.data(), 20, 0, 1, 0), 16);
    for (int b = 0; b < 20; ++b)
        EXPECT_EQ(dense[b], 5120 * b) << b;
    std::vector<int32_t> skewed(20);
    for (int b = 0; b < 20; ++b)
        skewed[b] = 5120 * b + 1000;
    EXPECT_EQ(uildaj00(&slot, skewed.data(), 20, 0, 1, 0), 16);
    for (int b = 0; b < 20; ++b)
        EXPECT_EQ(skewed[b], (b % 2 == 1 && b < 16) ? 5120 * b : 5120 * b + 1000) << b;

    // No element within a quarter of the pair median of one module: nothing moves.
    fillSlot(slot, 8, 60, 340);
    std::vector<int32_t> kept(10, 777);
    for (int b = 0; b < 10; ++b)
        kept[b] = 5120 + 10240 * b;
    const std::vector<int32_t> before = kept;
    EXPECT_EQ(uildaj00(&slot, kept.data(), 10, 2, 1, 0), 2);
    EXPECT_EQ(kept, before);

    // A tail of 0 still never reads past the last position.
    fillSlot(slot, 8, 100, 100);
    std::vector<int32_t> three{5000, 15000, 25000};
    EXPECT_LE(uildaj00(&slot, three.data(), 3, 0, 0, 0), 2);
}

TEST(ModuleGrid, FourthCorner) {
    FixPoint d{};
    ASSERT_EQ(uildmp00(&d, 0, 0, 10240, 0, 0, 10240), 0);
    EXPECT_NEAR(d.x, 10240, 2);
    EXPECT_NEAR(d.y, 10240, 2);
    ASSERT_EQ(uildmp00(&d, 1024, 1024, 11264, 3072, 3072, 11264), 0);
    EXPECT_NEAR(d.x, 13312, 4);
    EXPECT_NEAR(d.y, 13312, 4);
    // Collinear corners: no intersection, nothing written.
    d = FixPoint{-5, -5};
    EXPECT_NE(uildmp00(&d, 0, 0, 10240, 0, 20480, 0), 0);
    EXPECT_EQ(d.x, -5);
    EXPECT_EQ(d.y, -5);
}

TEST(ModuleGrid, FocusMeasure) {
    auto ctx = zeroedContext();
    const int W = 40, H = 40;
    std::vector<uint8_t> img(W * H);
    // Stripes three pixels wide: every pixel differs by 140 from the one
    // three columns on and not at all from the one three rows on.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img[y * W + x] = (x / 3) % 2 ? 190 : 50;
    describeImage(ctx.get(), img.data(), W, H, W);
    auto setBox = [&](int x0, int y0, int x1, int y1) {
        const int32_t c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        std::memcpy(ctx->result.corners, c, sizeof c);
    };
    setBox(10, 10, 29, 29);
    ctx->result.focusQuality = -1;
    uildcm00(ctx.get());
    EXPECT_EQ(ctx->result.focusQuality, 188); // 255 * 140 / 190, rounded
    // Any corner order gives the same value.
    const int32_t rotated[4][2] = {{29, 29}, {10, 29}, {10, 10}, {29, 10}};
    std::memcpy(ctx->result.corners, rotated, sizeof rotated);
    uildcm00(ctx.get());
    EXPECT_EQ(ctx->result.focusQuality, 188);

    // Touching the border, a dark or a glaring area, or a box too small: 0.
    const int boxes[][4] = {{0, 10, 29, 29}, {10, 10, 39, 29}, {10, 10, 12, 12}};
    for (const auto &b : boxes) {
        setBox(b[0], b[1], b[2], b[3]);
        ctx->result.focusQuality = -1;
        uildcm00(ctx.get());
        EXPECT_EQ(ctx->result.focusQuality, 0);
    }
    std::fill(img.begin(), img.end(), 250);
    setBox(10, 10, 29, 29);
    uildcm00(ctx.get());
    EXPECT_EQ(ctx->result.focusQuality, 0);
    describeImage(ctx.get(), nullptr, 0, 0, 0);
    ctx->result.focusQuality = 5;
    uildcm00(ctx.get());
    EXPECT_EQ(ctx->result.focusQuality, 0);
}

TEST(ModuleGrid, ValueClasses) {
    const int cases[][2] = {{-5, 1}, {15, 1}, {16, 2}, {30, 2}, {31, 3}, {50, 3},
                            {51, 4}, {70, 4}, {71, 5}, {80, 5}, {81, 6}, {1000, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(uildge00(c[0]), c[1]) << c[0];
}

// Random buffers of every length up to a module matrix's worth: thresholds
// stay grey levels, every byte becomes 0 or 1, and no read leaves the
// histogram.
TEST(ModuleGrid, FuzzBinarisation) {
    uint32_t seed = 7;
    auto next = [&seed](int32_t lo, int32_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int iter = 0; iter < 1500; ++iter) {
        const int32_t len = next(1, iter % 10 == 0 ? 4000 : 200);
        std::vector<uint8_t> b(len);
        const int32_t a = next(0, 255), c = next(0, 255);
        for (uint8_t &v : b)
            v = static_cast<uint8_t>(next(0, 3) == 0 ? next(0, 255) : (next(0, 1) ? a : c));
        int32_t t = -1;
        const int32_t v = uildbn00(b.data(), &t, len);
        ASSERT_GE(v, 0);
        ASSERT_GE(t, 0);
        ASSERT_LE(t, 255);
        for (uint8_t x : b)
            ASSERT_LE(x, 1);
    }
}

namespace {

// A zint Data Matrix rendered at `moduleSize` and `angle`, with the square
// of its corner modules as the finder score wants it: Z bottom left (where
// the solid sides meet), A top left, B bottom right.
struct DmSquare {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    FinderSquare square{};
    FixPoint topRight{};
};

bool renderSquare(DmSquare *d, double moduleSize, double angle) {
    std::string err;
    if (!modules_from_zint("DATAMATRIX", "KX4270 square", d->modules, err))
        return false;
    d->place.modules = &d->modules;
    d->place.moduleSize = moduleSize;
    d->place.angleDeg = angle;
    d->place.quietZone = 4;
    d->opts.blurSigma = 0.5;
    d->image = render_symbol(d->place, d->opts);
    const double k = d->modules.cols - 0.5, r = d->modules.rows - 0.5;
    auto at = [&](double u, double v) { return modulePoint(d->place, d->opts, d->image, u, v); };
    d->square = FinderSquare{at(0.5, 0.5), at(k, r), at(0.5, r), FixPoint{}};
    d->topRight = at(k, 0.5);
    return d->image.width > 0;
}

int32_t score(DecoderContext *ctx, DmSquare &d, FinderSquare square, int32_t quality = 100) {
    describeImage(ctx, d.image);
    ctx->matrix.moduleMatrix.columns = d.modules.cols;
    ctx->matrix.moduleMatrix.rows = d.modules.rows;
    ctx->linear.polarity = 1;
    ctx->result.quality = quality;
    const int32_t got = uildep00(ctx, &square, 128);
    EXPECT_EQ(ctx->result.quality, got);
    return got;
}

} // namespace

// The finder and clock-track score: a whole square scores 100 at any angle,
// and its fourth corner is written back; a square whose corners are taken in
// the wrong places, or whose count of modules is wrong, scores low.
TEST(ModuleGrid, FinderAndClockTrackScore) {
    auto ctx = zeroedContext();
    for (const double angle : {0.0, 30.0, 200.0}) {
        SCOPED_TRACE(angle);
        DmSquare d;
        ASSERT_TRUE(renderSquare(&d, 5, angle));
        FinderSquare q = d.square;
        EXPECT_EQ(score(ctx.get(), d, q), 100);
        EXPECT_EQ(uildep00(ctx.get(), &q, 128), 100);
        EXPECT_NEAR(q.d.x, d.topRight.x, 1024);
        EXPECT_NEAR(q.d.y, d.topRight.y, 1024);
        // A lower quality already in the result stands.
        EXPECT_EQ(score(ctx.get(), d, d.square, 37), 37);
        // Z at a clock-track corner (bottom right): one of its sides is a
        // clock track, and the other clock track starts on a light module.
        EXPECT_LT(score(ctx.get(), d, FinderSquare{d.topRight, d.square.z, d.square.b, {}}), 70);
    }
}

TEST(ModuleGrid, FinderScoreSeesADarkQuietZoneAndBadCounts) {
    auto ctx = zeroedContext();
    DmSquare d;
    ASSERT_TRUE(renderSquare(&d, 5, 0));
    // A mark across the quiet zone beyond the solid bottom side.
    Occlusion o;
    o.level = 20;
    for (auto [u, v] : {std::pair{2.0, d.modules.rows + 0.5},
                        {8.0, d.modules.rows + 0.5},
                        {8.0, d.modules.rows + 1.8},
                        {2.0, d.modules.rows + 1.8}})
        o.polygon.push_back(render_map_point(d.place, d.opts, d.image.width, d.image.height, u, v));
    d.opts.occlusions.push_back(o);
    d.image = render_symbol(d.place, d.opts);
    const int32_t marked = score(ctx.get(), d, d.square);
    EXPECT_LT(marked, 100);
    EXPECT_GT(marked, 50);
    // One module too few or too many along the rows: the clock track and
    // the ring no longer fall on their modules.
    d.opts.occlusions.clear();
    d.image = render_symbol(d.place, d.opts);
    for (const int32_t delta : {-1, 1}) {
        FinderSquare q = d.square;
        describeImage(ctx.get(), d.image);
        ctx->matrix.moduleMatrix.columns = d.modules.cols + delta;
        ctx->matrix.moduleMatrix.rows = d.modules.rows + delta;
        ctx->result.quality = 100;
        EXPECT_LT(uildep00(ctx.get(), &q, 128), 70) << delta;
    }
    // Counts below 2 or beyond the largest grid: 0.
    for (const int32_t n : {1, 190}) {
        FinderSquare q = d.square;
        ctx->matrix.moduleMatrix.columns = n;
        ctx->matrix.moduleMatrix.rows = d.modules.rows;
        ctx->result.quality = 100;
        EXPECT_EQ(uildep00(ctx.get(), &q, 128), 0) << n;
        EXPECT_EQ(ctx->result.quality, 0);
    }
}
