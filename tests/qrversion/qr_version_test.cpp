// QR version: the version-word matcher, the estimate from finder distances,
// and the version blocks read from rendered zint symbols.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_version.h"
#include "render.h"
#include "support/context.h"
#include "support/image_description.h"
#include "support/points.h"

namespace {

std::unique_ptr<DecoderContext> makeContext() {
    auto ctx = zeroedContext();
    ctx->linear.polarity = 1;
    return ctx;
}

// A finder whose centre is (cx, cy) and whose ring midpoints lie `half`
// pixels away: edge 0 above, 1 right, 2 below, 3 left.
QrVersionFinder squareFinder(double cx, double cy, double half) {
    QrVersionFinder f{};
    f.centre = fixPoint(cx, cy);
    f.edge[0] = fixPoint(cx, cy - half);
    f.edge[1] = fixPoint(cx + half, cy);
    f.edge[2] = fixPoint(cx, cy + half);
    f.edge[3] = fixPoint(cx - half, cy);
    return f;
}

int32_t estimate(const QrVersionFinder &f0, const QrVersionFinder &f1, const QrVersionFinder &f2) {
    int32_t g = -12345;
    EXPECT_EQ(qrEstimateVersion(&g, f0, f1, f2, 0), 0);
    return g;
}

} // namespace

TEST(QrVersionWord, ExactWordsAndCorrectableErrors) {
    EXPECT_EQ(qrVersionWord(7), 0x07C94u);
    EXPECT_EQ(qrVersionWord(21), 0x15683u);
    EXPECT_EQ(qrVersionWord(40), 0x28C69u);
    EXPECT_EQ(qrVersionWord(6), 0u);
    for (int32_t v = 7; v <= 40; ++v) {
        const uint32_t w = qrVersionWord(v);
        int32_t got = 0;
        EXPECT_EQ(qsmlcv00(&got, w), 0);
        EXPECT_EQ(got, v);
        // Up to three wrong bits still lead back to the word (minimum
        // distance 8); each flip adds one to the distance.
        for (int32_t flips = 1; flips <= 3; ++flips) {
            uint32_t damaged = w;
            for (int32_t i = 0; i < flips; ++i)
                damaged ^= 1u << ((v * 5 + i * 7) % 18);
            EXPECT_EQ(qsmlcv00(&got, damaged), flips) << v;
            EXPECT_EQ(got, v);
        }
    }
}

TEST(QrVersionWord, TiesGoToTheLowerVersion) {
    // A word half way between two version words: equal distance to both.
    const uint32_t a = qrVersionWord(7), b = qrVersionWord(8);
    const uint32_t diff = a ^ b;
    uint32_t mid = a;
    int32_t flipped = 0;
    const int32_t half = __builtin_popcount(diff) / 2;
    for (int bit = 0; bit < 18 && flipped < half; ++bit)
        if ((diff >> bit) & 1u) {
            mid ^= 1u << bit;
            ++flipped;
        }
    ASSERT_EQ(__builtin_popcount(mid ^ a), __builtin_popcount(mid ^ b));
    int32_t got = 0;
    const int32_t d = qsmlcv00(&got, mid);
    EXPECT_EQ(d, __builtin_popcount(mid ^ a));
    EXPECT_EQ(got, 7);
}

TEST(QrVersionEstimate, FromFinderDistances) {
    // Module 4 px: ring midpoints 3 modules (12 px) from the centre.
    struct Case {
        double modulesAcross; // centre distance F0-F1 in modules
        double modulesDown;   // centre distance F0-F2
        int32_t expected;
    } cases[] = {
        {30, 30, 5},                        // version 5: (30 - 10) / 4
        {10 + 4 * 12.6, 10 + 4 * 13.0, 13}, // close: averaged to 12.8
        {10 + 4 * 10.2, 10 + 4 * 14.0, 10}, // far apart: the smaller one
        {10 + 4 * 14.0, 10 + 4 * 10.2, 10},
        {10 + 4 * 40.0, 10 + 4 * 40.0, 40},
    };
    for (const Case &c : cases) {
        const QrVersionFinder f0 = squareFinder(100, 100, 12);
        const QrVersionFinder f1 = squareFinder(100 + 4 * c.modulesAcross, 100, 12);
        const QrVersionFinder f2 = squareFinder(100, 100 + 4 * c.modulesDown, 12);
        EXPECT_EQ(estimate(f0, f1, f2), c.expected) << c.modulesAcross << " " << c.modulesDown;
    }
}

TEST(QrVersionEstimate, LargeDistancesDoNotOverflow) {
    // 60 px modules, version 40: the centres lie 10200 px apart, whose
    // 1/16-pixel distance times 65536 needs more than 32 bits.
    const QrVersionFinder f0 = squareFinder(200, 200, 180);
    const QrVersionFinder f1 = squareFinder(200 + 60 * 170, 200, 180);
    const QrVersionFinder f2 = squareFinder(200, 200 + 60 * 170, 180);
    EXPECT_EQ(estimate(f0, f1, f2), 40);
}

TEST(QrVersionEstimate, ZeroWidthFinderIsRefused) {
    QrVersionFinder f0 = squareFinder(100, 100, 12);
    const QrVersionFinder f1 = squareFinder(220, 100, 12);
    const QrVersionFinder f2 = squareFinder(100, 220, 12);
    QrVersionFinder flat = f1;
    for (FixPoint &p : flat.edge)
        p = flat.centre;
    int32_t g = 77;
    EXPECT_EQ(qrEstimateVersion(&g, f0, flat, f2, 0), 0); // F0 still has width
    for (FixPoint &p : f0.edge)
        p = f0.centre;
    for (FixPoint &p : flat.edge)
        p = flat.centre;
    EXPECT_EQ(qrEstimateVersion(&g, f0, flat, f2, 0), -1);
    QrVersionFinder records[3] = {f0, flat, f2};
    auto ctx = makeContext();
    EdgeProbe probe{};
    EXPECT_EQ(qsmlgv02(ctx.get(), records, 0, 1, 2, 0, &probe), -1);
}

namespace {

// A rendered QR symbol with the finder records taken from the exact module
// positions of the render.
struct RenderedQr {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    QrVersionFinder finders[3];
    int32_t n = 0;
};

bool loadQr(RenderedQr *q, int32_t version) {
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    if (!modules_from_zint("QRCODE", "VERSION " + std::to_string(version), q->modules, err, zo)) {
        ADD_FAILURE() << err;
        return false;
    }
    q->n = q->modules.cols;
    return q->n == 4 * version + 17;
}

// Writes `word` into block 1 (upper right) or block 2 (lower left).
void writeBlock(SymbolModules &m, int block, uint32_t word) {
    const int n = m.cols;
    for (int i = 0; i < 18; ++i) {
        const int along = i / 3, across = n - 11 + i % 3;
        const int col = block == 1 ? across : along;
        const int row = block == 1 ? along : across;
        m.cells[static_cast<size_t>(row) * n + col] = static_cast<uint8_t>((word >> i) & 1u);
    }
}

void render(RenderedQr *q, double moduleSize, double angle, bool lightOnDark = false) {
    q->place = SymbolPlacement{};
    q->place.modules = &q->modules;
    q->place.lightOnDark = lightOnDark;
    q->place.moduleSize = moduleSize;
    q->place.angleDeg = angle;
    q->place.quietZone = 6;
    q->opts = RenderOptions{};
    q->image = render_symbol(q->place, q->opts);
    ASSERT_GT(q->image.width, 0);
    const int n = q->n;
    auto at = [&](double u, double v) { return modulePoint(q->place, q->opts, q->image, u, v); };
    const double origin[3][2] = {{0, 0}, {n - 7.0, 0}, {0, n - 7.0}};
    for (int k = 0; k < 3; ++k) {
        const double u = origin[k][0], v = origin[k][1];
        QrVersionFinder &f = q->finders[k];
        f.centre = at(u + 3.5, v + 3.5);
        f.edge[0] = at(u + 3.5, v + 0.5);
        f.edge[1] = at(u + 6.5, v + 3.5);
        f.edge[2] = at(u + 3.5, v + 6.5);
        f.edge[3] = at(u + 0.5, v + 3.5);
    }
}

int32_t readVersion(RenderedQr *q) {
    auto ctx = makeContext();
    describeImage(ctx.get(), q->image);
    EdgeProbe probe{};
    return qsmlgv02(ctx.get(), q->finders, 0, 1, 2, 0, &probe);
}

} // namespace

TEST(QrVersionBlocks, ReadFromRenders) {
    struct Case {
        int32_t version;
        double moduleSize;
        double angle;
    } cases[] = {{7, 3, 0},   {7, 4, 30},   {10, 3, 45}, {14, 3, 10}, {21, 5, 0},
                 {25, 3, 30}, {33, 3, -20}, {40, 3, 0},  {40, 3, 45}, {2, 3, 30}};
    for (const Case &c : cases) {
        RenderedQr q;
        ASSERT_TRUE(loadQr(&q, c.version));
        render(&q, c.moduleSize, c.angle);
        EXPECT_EQ(readVersion(&q), c.version) << c.version << " @" << c.angle;
    }
}

TEST(QrVersionBlocks, CorrectsAFewWrongBitsAndRefusesImplausibleWords) {
    RenderedQr q;
    ASSERT_TRUE(loadQr(&q, 20));
    // A word more than three bits from every version word, and so is its
    // complement.
    int32_t unused = 0;
    uint32_t destroyed = 0;
    while (qsmlcv00(&unused, destroyed) <= 3 || qsmlcv00(&unused, destroyed ^ 0x3FFFFu) <= 3)
        ++destroyed;
    ASSERT_GT(qsmlcv00(&unused, destroyed), 3);
    ASSERT_GT(qsmlcv00(&unused, destroyed ^ 0x3FFFFu), 3);

    // Block 1 with three wrong bits, block 2 with more: block 1 is used.
    writeBlock(q.modules, 1, qrVersionWord(20) ^ 0x10101u);
    writeBlock(q.modules, 2, destroyed);
    render(&q, 4, 20);
    EXPECT_EQ(readVersion(&q), 20);

    // Block 1 unreadable, block 2 with two wrong bits: block 2 is used, even
    // though it says 22 (within two versions of the estimate 20).
    writeBlock(q.modules, 1, destroyed);
    writeBlock(q.modules, 2, qrVersionWord(22) ^ 0x00802u);
    render(&q, 4, 20);
    EXPECT_EQ(readVersion(&q), 22);

    // A near word for version 23 lies too far above the estimate: refused.
    writeBlock(q.modules, 2, qrVersionWord(23) ^ 0x00002u);
    render(&q, 4, 20);
    EXPECT_EQ(readVersion(&q), 20);

    // An exact word is trusted whatever the estimate says.
    writeBlock(q.modules, 1, qrVersionWord(30));
    render(&q, 4, 20);
    EXPECT_EQ(readVersion(&q), 30);

    // Both blocks beyond correction: the estimate.
    writeBlock(q.modules, 1, destroyed);
    writeBlock(q.modules, 2, destroyed ^ 0x3FFFFu);
    render(&q, 4, 20);
    EXPECT_EQ(readVersion(&q), 20);
}

TEST(QrVersionBlocks, StopIsPassedOn) {
    RenderedQr q;
    ASSERT_TRUE(loadQr(&q, 12));
    render(&q, 3, 0);
    auto ctx = makeContext();
    describeImage(ctx.get(), q.image);
    ctx->settings.stopFlag = 1;
    EdgeProbe probe{};
    EXPECT_EQ(qsmlgv02(ctx.get(), q.finders, 0, 1, 2, 0, &probe), 999);
}

namespace {

UnitVector unitBetween(FixPoint from, FixPoint to) {
    const double dx = to.x - from.x, dy = to.y - from.y, l = std::hypot(dx, dy);
    return UnitVector{static_cast<int32_t>(std::lround(dx / l * 1024)),
                      static_cast<int32_t>(std::lround(dy / l * 1024))};
}

// The paired record of the upper-right finder (block 1) or of the lower-left
// one (block 2) as the one-block reader takes it: corner 0 the finder's
// corner module on the symbol's edge across the finder from its block,
// axis and pitch 0 along the block's three columns, 1 along its six rows.
// `pitchScale` divides the pitches (the multipliers make up for it).
QrFinderRecord blockRecord(const RenderedQr &q, int block, double pitchScale = 1) {
    const int n = q.n;
    auto at = [&](double u, double v) { return modulePoint(q.place, q.opts, q.image, u, v); };
    QrFinderRecord r{};
    const double cu = block == 1 ? n - 3.5 : 3.5, cv = block == 1 ? 3.5 : n - 3.5;
    r.centre = at(cu, cv);
    r.corner[0] = block == 1 ? at(n - 0.5, 0.5) : at(0.5, n - 0.5);
    r.corner[1] = at(cu - 3, cv - 3);
    r.corner[2] = at(cu + 3, cv + 3);
    r.corner[3] = at(cu - 3, cv + 3);
    // Columns across the block, rows along the symbol's edge; the reader
    // turns each axis to point across the finder itself.
    const FixPoint c = r.centre;
    r.axis[0] = block == 1 ? unitBetween(c, at(cu + 1, cv)) : unitBetween(c, at(cu, cv - 1));
    r.axis[1] = block == 1 ? unitBetween(c, at(cu, cv - 1)) : unitBetween(c, at(cu + 1, cv));
    const int32_t pitch = static_cast<int32_t>(std::lround(q.place.moduleSize * 1024 / pitchScale));
    r.width[0] = r.width[1] = pitch;
    return r;
}

int32_t readOneBlock(RenderedQr *q, int block, int32_t polarity = 1) {
    auto ctx = makeContext();
    describeImage(ctx.get(), q->image);
    ctx->linear.polarity = polarity;
    const QrFinderRecord r = blockRecord(*q, block);
    return qsmlgv00(ctx.get(), &r, 1024, 1024, 0);
}

} // namespace

// The one-block reader: either block of a rendered symbol at several sizes
// and angles, light on dark too.
TEST(QrVersionOneBlock, ReadsEitherBlock) {
    struct Case {
        int32_t version;
        double moduleSize;
        double angle;
    } cases[] = {{7, 3, 0}, {12, 4, 30}, {25, 3, -20}, {40, 3, 45}};
    for (const Case &c : cases) {
        RenderedQr q;
        ASSERT_TRUE(loadQr(&q, c.version));
        render(&q, c.moduleSize, c.angle);
        for (const int block : {1, 2})
            EXPECT_EQ(readOneBlock(&q, block), c.version)
                << c.version << " @" << c.angle << " block " << block;
    }
    RenderedQr q;
    ASSERT_TRUE(loadQr(&q, 17));
    render(&q, 4, 10, true);
    EXPECT_EQ(readOneBlock(&q, 1, -1), 17);
}

// Multipliers scale the record's pitches (Q10); three wrong bits are
// corrected; a word further from every version word gives -2.
TEST(QrVersionOneBlock, MultipliersCorrectionAndRefusal) {
    RenderedQr q;
    ASSERT_TRUE(loadQr(&q, 20));
    render(&q, 4, 15);
    auto ctx = makeContext();
    describeImage(ctx.get(), q.image);
    const QrFinderRecord half = blockRecord(q, 1, 2.0);
    EXPECT_EQ(qsmlgv00(ctx.get(), &half, 2048, 2048, 0), 20);
    EXPECT_NE(qsmlgv00(ctx.get(), &half, 1024, 1024, 0), 20);

    int32_t unused = 0;
    uint32_t destroyed = 0;
    while (qsmlcv00(&unused, destroyed) <= 3)
        ++destroyed;
    writeBlock(q.modules, 1, qrVersionWord(20) ^ 0x10101u);
    writeBlock(q.modules, 2, destroyed);
    render(&q, 4, 15);
    EXPECT_EQ(readOneBlock(&q, 1), 20);
    EXPECT_EQ(readOneBlock(&q, 2), -2);
}

TEST(QrVersionBlocks, RandomGeometryStaysInsideTheImage) {
    std::mt19937 rng(1404);
    GreyImage img;
    img.width = 64;
    img.height = 48;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    auto ctx = makeContext();
    std::uniform_int_distribution<int32_t> coord(-200 * 1024, 300 * 1024);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
    int answered[2] = {0, 0}; // estimates, block reads
    for (int iter = 0; iter < 3000; ++iter) {
        for (uint8_t &p : img.pixels)
            p = static_cast<uint8_t>(pick(rng) == 0 ? byte(rng) : (p ^ 0xFF));
        describeImage(ctx.get(), img);
        ctx->linear.polarity = pick(rng) == 0 ? -1 : 1;
        QrVersionFinder records[3];
        for (QrVersionFinder &f : records) {
            f.centre = {coord(rng), coord(rng)};
            for (FixPoint &e : f.edge)
                e = {coord(rng) / 8 + f.centre.x, coord(rng) / 8 + f.centre.y};
        }
        EdgeProbe probe{};
        const int32_t a = pick(rng);
        const int32_t version = qsmlgv02(ctx.get(), records, 0, 1, 2, a, &probe);
        // The answer is the geometric estimate (or -1 when a finder has no
        // width), or a version read from a block: 7 to 40. The clock stands
        // still and nothing asks to stop, so never 999.
        int32_t estimate = 0;
        if (qrEstimateVersion(&estimate, records[0], records[1], records[2], a) != 0) {
            EXPECT_EQ(version, -1) << iter;
        } else {
            EXPECT_TRUE(version == estimate || (version >= 7 && version <= 40))
                << "version " << version << ", estimate " << estimate << " at " << iter;
            ++answered[version == estimate ? 0 : 1];
        }
    }
    std::printf("random geometry: %d estimates, %d block reads\n", answered[0], answered[1]);
}
