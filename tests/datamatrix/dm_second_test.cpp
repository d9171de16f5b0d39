// The second locating method for large multi-region symbols, called with
// the true corner and sides of rendered symbols in each of its modes, and
// its steps one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "datamatrix/dm_second.h"
#include "datamatrix/locator_api.h"
#include "dm_crossing_support.h"
#include "dm_render_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/result.h"
#include "frame/probes.h"
#include "render.h"
#include "support/decoder_harness.h"

// Every call of the second locator in this test binary passes through here
// (the link wraps its entry); the calls that decoded are counted.
namespace {
int secondLocatorReads = 0;
} // namespace
extern "C" int32_t __real__Z8lctd2dfcP14DecoderContext16SecondMethodArgs(DecoderContext *ctx,
                                                                         SecondMethodArgs args);
extern "C" int32_t __wrap__Z8lctd2dfcP14DecoderContext16SecondMethodArgs(DecoderContext *ctx,
                                                                         SecondMethodArgs args) {
    const int32_t r = __real__Z8lctd2dfcP14DecoderContext16SecondMethodArgs(ctx, args);
    secondLocatorReads += r == 0 ? 1 : 0;
    return r;
}

namespace {

struct SymbolSize {
    int modules;
    int regions;
    const char *version; // zint's size number
};
constexpr SymbolSize k64{64, 4, "--vers=16"};
constexpr SymbolSize k96{96, 4, "--vers=20"};
constexpr SymbolSize k120{120, 6, "--vers=22"};
constexpr SymbolSize k144{144, 6, "--vers=24"};

std::string digitsFor(int n, uint32_t seed) {
    std::string s;
    uint32_t v = seed * 2654435761u + 12345u;
    for (int i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>('0' + (v >> 16) % 10);
    }
    return s;
}

// Where the method starts: the corner module's centre and the sides as the
// first locator hands them over.
struct Start {
    int corner;    // index of the corner module (0 top-left .. 3 bottom-left)
    int firstFrom; // the first side's line runs from this corner module
    int firstTo;   // to this one
    int secondTo;  // the second side runs from the corner to this one
    int32_t sign;
    int32_t mode;
};

class DmSecondTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        fakeclock_setAutoAdvance(0);
        ctx.reset(new DecoderContext());
    }

    DmRendered render(const SymbolSize &size, const std::string &text, double moduleSize,
                      double angle, double cylinder, double barrel, double keystone = 0,
                      bool lightOnDark = false, double blur = 0, double noise = 0) {
        DmRenderCase rc;
        rc.zintArgs = {size.version};
        rc.text = text;
        rc.moduleSize = moduleSize;
        rc.angleDeg = angle;
        rc.cylinderRadius = cylinder;
        rc.barrelK = barrel;
        rc.keystone = keystone;
        rc.lightOnDark = lightOnDark;
        rc.blurSigma = blur;
        rc.noiseSigma = noise;
        rc.supersample = 4;
        DmRendered img;
        std::string err;
        EXPECT_TRUE(dmRender(rc, img, err)) << err;
        return img;
    }

    void useImage(const DmRendered &img) {
        ctx.reset(new DecoderContext());
        pixels = img.pixels;
        DecoderContext &c = *ctx;
        c.settings.image.pixels = pixels.data();
        c.settings.image.width = img.width;
        c.settings.image.height = img.height;
        c.settings.image.lineDelta = img.width;
        c.linear.polarity = 1;
        c.linear.moduleTenths = 50;
        c.linear.moduleEstimate = 5;
        c.toolbox.refEdgeStrength = 40;
        c.result.status = 0;
    }

    // `strengths`: the two edge strengths of the second side's trace, whose
    // smaller is the method's edge-threshold numerator.
    int32_t runFrom(const DmRendered &img, const Start &s,
                    const int32_t (&strengths)[2] = {60, 45}) {
        auto at = [&](int k) { return FixPoint{img.centre[k][0], img.centre[k][1]}; };
        SecondMethodArgs args{};
        const FixPoint a = at(s.firstFrom), b = at(s.firstTo);
        fxmtdr00(&args.firstSide, a.x, a.y, b.x, b.y);
        second = BorderRecord{};
        const FixPoint c = at(s.corner), e = at(s.secondTo);
        fxmtdr00(&second.line, c.x, c.y, e.x, e.y);
        second.strength[0] = strengths[0];
        second.strength[1] = strengths[1];
        args.secondSide = &second;
        args.corner = c;
        args.sign = s.sign;
        args.mode = s.mode;
        return lctd2dfc(ctx.get(), args);
    }

    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }

    // Largest distance (pixels) of a result corner from the true outer corner.
    double cornerError(const DmRendered &img) const {
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            const double dx = ctx->result.corners[k][0] - img.outer[k][0] / 1024.0;
            const double dy = ctx->result.corners[k][1] - img.outer[k][1] / 1024.0;
            worst = std::max(worst, std::hypot(dx, dy));
        }
        return worst;
    }

    std::string cornerText(const DmRendered &img) const {
        std::string s;
        for (int k = 0; k < 4; ++k)
            s += std::to_string(ctx->result.corners[k][0]) + "," +
                 std::to_string(ctx->result.corners[k][1]) + " vs " +
                 std::to_string(img.outer[k][0] / 1024.0) + "," +
                 std::to_string(img.outer[k][1] / 1024.0) + "; ";
        return s;
    }

    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
    BorderRecord second{};
};

// The starts of each mode: the L corner (mode 3, either sign), the top-left
// corner with the dotted top side (mode 0) and the bottom-right corner with
// the dotted right side (mode 2).
const Start kStarts[] = {
    {3, 3, 2, 0, 1, 3},  // L corner, first side the bottom one
    {3, 0, 3, 2, -1, 3}, // L corner, first side the left one, toward the corner
    {0, 0, 3, 1, 1, 0},  // top-left: solid left side down, dotted top side
    {2, 3, 2, 1, -1, 2}, // bottom-right: solid bottom side, dotted right side
};

// The frame the method built its grid in, from the start record after the
// orientation step. Side A and side B leave the start corner into the
// symbol, and the corner's side checks order them so that B's direction
// lies three quarters of a turn on from A's (image angles growing from +x
// towards +y); with the first locator's segment running so that the
// symbol lies on its left-hand normal, every start has one frame: from the
// L corner A runs right along the bottom and B up the left side (either
// sign), from the top-left corner A runs down the solid left side and B
// right along the dotted top, from the bottom-right corner A runs up the
// dotted right side and B left along the bottom. The grid's rows count
// along B and its columns along A, so only a transposition (top-left), a
// reflection across the anti-diagonal (bottom-right) and an exchange of
// the rows (L corner) bring the start record to its corner of the reading
// orientation (row 0 at the top, the solid sides left and at the bottom):
// the grid of the bottom-right start with its columns exchanged within
// each row instead is the reading grid turned a quarter, and that of the
// L corner reflected across its anti-diagonal after the row exchange is
// the reading grid mirrored; neither samples (built so, 2 of 46 starts of
// the first-region table read).
void expectStartFrame(const DecoderContext &ctx, const DmRendered &img, unsigned start, int32_t n) {
    struct Frame {
        int aFrom, aTo, bFrom, bTo; // corner modules giving A's and B's directions
        int32_t row, column;        // where the start record lies after the step
    };
    const Frame frames[4] = {
        {3, 2, 3, 0, n, 0}, {3, 2, 3, 0, n, 0}, {0, 3, 0, 1, 0, 0}, {2, 1, 2, 3, n, n}};
    const Frame &f = frames[start];
    auto unit = [&](int from, int to) {
        const double dx = img.centre[to][0] - img.centre[from][0];
        const double dy = img.centre[to][1] - img.centre[from][1];
        const double l = std::hypot(dx, dy);
        return std::pair<double, double>{dx / l, dy / l};
    };
    const CrossingRecord &rec = ctx.dm.crossings.cell[f.row * DM_CROSSING_SIDE + f.column];
    const auto a = unit(f.aFrom, f.aTo), b = unit(f.bFrom, f.bTo);
    // Within 25 degrees of the sides' chords (the warped symbols curve).
    EXPECT_GT((rec.dirA.x * a.first + rec.dirA.y * a.second) / 1024, 0.9)
        << "dirA " << rec.dirA.x << "," << rec.dirA.y;
    EXPECT_GT((rec.dirB.x * b.first + rec.dirB.y * b.second) / 1024, 0.9)
        << "dirB " << rec.dirB.x << "," << rec.dirB.y;
    const int corner = kStarts[start].corner;
    const double off =
        std::hypot(rec.point.x - img.centre[corner][0], rec.point.y - img.centre[corner][1]) / 1024;
    EXPECT_LT(off, 3.0) << "start record at " << rec.point.x / 1024 << "," << rec.point.y / 1024;
}

TEST_F(DmSecondTest, DecodesFromTheTrueCornerInEveryMode) {
    struct Case {
        SymbolSize size;
        double moduleSize;
        double angle;
        double cylinder; // in symbol widths
        double barrel;
        unsigned starts; // bit k: kStarts[k]
    };
    const Case cases[] = {
        {k64, 4, 8, 0, 0, 0xF},
        {k96, 4, 20, 0.7, 0.05, 0xF},
        {k120, 3.5, 350, 0, 0.03, 0xF},
        {k144, 3, 5, 0.8, 0.05, 0xF},
    };
    for (const Case &c : cases) {
        const std::string data = digitsFor(c.size.modules * 2, c.size.modules);
        const DmRendered img = render(c.size, data, c.moduleSize, c.angle,
                                      c.cylinder * c.size.modules * c.moduleSize, c.barrel);
        for (unsigned k = 0; k < 4; ++k) {
            if ((c.starts & (1u << k)) == 0)
                continue;
            const Start &s = kStarts[k];
            useImage(img);
            SCOPED_TRACE(::testing::Message() << c.size.modules << " at " << c.moduleSize
                                              << " px, mode " << s.mode << " sign " << s.sign);
            EXPECT_EQ(runFrom(img, s), 0);
            EXPECT_EQ(text(), data);
            EXPECT_LE(cornerError(img), 1.5) << cornerText(img);
            EXPECT_EQ(ctx->result.status, StatusFoundDataMatrix);
            expectStartFrame(*ctx, img, k, c.size.regions);
        }
    }
}

// The first region's size comes from its two dotted lines, each found as
// the probe across the region with most elements (the first of the
// highest count, later ones of that count within half a region joined,
// widened over the counts within 2 of it), looked for over 20 bar pitches
// from 8 pitches off the corner. A probe running along the border between
// two module lines sees three grey levels and finds an edge at every change
// of either line: beside the next region's solid line it counts as many
// elements as the dotted line, and between two lines of data modules it
// can count as many or more. Where such a probe comes first with the
// highest count, or stands more than 2 above the counts beside it, it is
// taken, the region's size comes out wrong (22 or 26 for 16) and the start
// gives up (-1): it never misreads. How often depends on the probes' edge
// threshold, half the smaller edge strength of the second side's trace,
// held between 2 and 32 grey levels a pixel: the first locator's border
// probes measure 180 to 195 on the solid sides of these renders (dark 25
// on light 225) and 66 to 105 on the dotted ones, so it hands over a
// threshold of 32; handed over 45 (a threshold of 22) the half-contrast
// edges of the border probes count almost everywhere.
// Symbols of two regions a side (and four-region ones at 5 px), flat and
// warped on a cylinder of 0.7 symbol widths, from the true corner of each
// start: what reads has the region's size, the exact text and corners
// within 1.5 px; the starts that read stay at or above the floor.
TEST_F(DmSecondTest, FirstRegionSizeFromTheDottedLinesInEveryMode) {
    struct Case {
        SymbolSize size;
        double moduleSize;
        double angle;
        double cylinder; // in symbol widths
        unsigned starts; // bit k: kStarts[k]
    };
    constexpr SymbolSize k32{32, 2, "--vers=10"};
    constexpr SymbolSize k36{36, 2, "--vers=11"};
    constexpr SymbolSize k40{40, 2, "--vers=12"};
    constexpr SymbolSize k44{44, 2, "--vers=13"};
    constexpr SymbolSize k48{48, 2, "--vers=14"};
    constexpr SymbolSize k52{52, 2, "--vers=15"};
    const Case cases[] = {
        {k32, 5, 8, 0, 0xF},    {k36, 5, 8, 0, 0xF},     {k40, 5, 8, 0, 0xF},
        {k44, 5, 8, 0, 0xF},    {k48, 5, 8, 0, 0xF},     {k52, 4, 8, 0, 0xF},
        {k64, 5, 8, 0, 0xF},    {k96, 5, 8, 0, 0xF},     {k32, 4, 20, 0.7, 0x3},
        {k40, 4, 20, 0.7, 0xB}, {k44, 4, 200, 0.7, 0xB}, {k48, 4, 20, 0.7, 0xB},
        {k52, 4, 20, 0.7, 0xB},
    };
    // The second side's strengths: as the first locator measures them (the
    // L corner's second side is solid, the others' dotted), and weak ones.
    struct HandOver {
        const char *name;
        int32_t solid[2];
        int32_t dotted[2];
    };
    const HandOver handOvers[] = {{"measured", {190, 180}, {100, 70}},
                                  {"weak", {60, 45}, {60, 45}}};
    int reads[2] = {}, starts[2] = {};
    for (const Case &c : cases) {
        const std::string data = digitsFor(c.size.modules * 2, c.size.modules);
        const DmRendered img =
            render(c.size, data, c.moduleSize, c.angle, c.cylinder * c.size.modules * c.moduleSize,
                   c.cylinder > 0 ? 0.05 : 0);
        for (int h = 0; h < 2; ++h) {
            for (unsigned k = 0; k < 4; ++k) {
                if ((c.starts & (1u << k)) == 0)
                    continue;
                const Start &s = kStarts[k];
                useImage(img);
                SCOPED_TRACE(::testing::Message()
                             << handOvers[h].name << " strengths, " << c.size.modules << " at "
                             << c.moduleSize << " px, angle " << c.angle << ", cylinder "
                             << c.cylinder << ", mode " << s.mode << " sign " << s.sign);
                ++starts[h];
                const int32_t r =
                    runFrom(img, s, s.mode == 3 ? handOvers[h].solid : handOvers[h].dotted);
                EXPECT_TRUE(r == 0 || r == -1) << r;
                if (r != 0) {
                    EXPECT_EQ(ctx->result.dataLength, 0);
                    continue;
                }
                ++reads[h];
                const int32_t region = c.size.modules / c.size.regions;
                EXPECT_EQ(ctx->dm.multi.modulesAlongA, region);
                EXPECT_EQ(ctx->dm.multi.modulesAlongB, region);
                EXPECT_EQ(text(), data);
                EXPECT_LE(cornerError(img), 1.5) << cornerText(img);
            }
        }
    }
    std::printf("first-region starts, measured strengths: %d of %d read\n", reads[0], starts[0]);
    std::printf("first-region starts, weak strengths: %d of %d read\n", reads[1], starts[1]);
    // Measured strengths: 41 of the 46 read. Lost are the flat 48 from the
    // top-left and the bottom-right corner and the flat 96 from the top-left
    // one (a probe between two data lines ties the dotted line's count
    // before it), and the warped 52 from both L-corner starts (the dotted
    // line curves away from the straight probes, and one along data counts
    // more).
    EXPECT_GE(reads[0], 40);
    // Weak strengths: 28 of the 46 read: 22 of the 26 L-corner starts (not
    // the flat 96 nor the warped 52, either sign) and 6 of the 20
    // dotted-side starts (the flat 52 and 64 from the top-left corner, the
    // flat 48, 52 and 96 and the warped 52 from the bottom-right one).
    EXPECT_GE(reads[1], 27);
}

// The crossing grid of the strongly warped 144 built from each start lies
// on the region boundary lines: every crossing within a module of the true
// one. From the dotted right side (mode 2) the first step, from the corner
// module to the next region's solid line, spans 23 modules, not 24; a pitch
// counted over 24 came out 4 % short, and with the module width growing
// across the cylinder the next boundaries were predicted beyond the line
// searches' reach, which took columns of data modules for them (3 to 27
// modules off in the upper rows).
TEST_F(DmSecondTest, WarpedGridFromEachStartLiesOnTheBoundaryLines) {
    const std::string data = digitsFor(k144.modules * 2, k144.modules);
    const DmRendered img = render(k144, data, 3, 5, 0.8 * k144.modules * 3, 0.05);
    for (const Start &s : kStarts) {
        useImage(img);
        SCOPED_TRACE(::testing::Message() << "mode " << s.mode << " sign " << s.sign);
        EXPECT_EQ(runFrom(img, s), 0);
        DmCrossingLayout layout;
        layout.regionsPerSide = k144.regions;
        layout.mode = s.mode;
        CrossingGrid truth{};
        dmBuildCrossingGrid(img, layout, truth);
        for (int r = 0; r <= k144.regions; ++r) {
            for (int c = 0; c <= k144.regions; ++c) {
                const CrossingRecord &got = dmCrossing(&ctx->dm.crossings, r, c);
                const CrossingRecord &want = dmCrossing(&truth, r, c);
                const double off =
                    std::hypot(got.point.x - want.point.x, got.point.y - want.point.y) /
                    std::min(want.pitchA, want.pitchB);
                EXPECT_LE(off, 1.0) << "crossing " << r << ", " << c;
            }
        }
    }
}

TEST_F(DmSecondTest, StopsAtOnceAndRefusesUnknownModes) {
    const DmRendered img = render(k64, digitsFor(100, 3), 4, 8, 0, 0);
    useImage(img);
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(runFrom(img, kStarts[0]), 999);
    useImage(img);
    Start odd = kStarts[0];
    odd.mode = 1;
    EXPECT_EQ(runFrom(img, odd), -1);
    // The caller's side record is left as the first locator traced it.
    useImage(img);
    EXPECT_EQ(runFrom(img, kStarts[1]), 0);
    FixLine traced{};
    fxmtdr00(&traced, img.centre[3][0], img.centre[3][1], img.centre[2][0], img.centre[2][1]);
    EXPECT_EQ(std::memcmp(&traced, &second.line, sizeof traced), 0);
}

// The found-symbol status is set as soon as the first ring of crossings
// stands, even when the symbol then fails to read: here the quarter of the
// symbol away from the L corner is wiped out. On a blank image no ring
// stands and the status stays as it was.
TEST_F(DmSecondTest, FoundStatusOnceTheFirstRingStands) {
    const DmRendered img = render(k64, digitsFor(100, 3), 4, 8, 0, 0);
    useImage(img);
    const uint8_t ground = pixels[0];
    const int midX = (img.outer[0][0] + img.outer[2][0]) / 2048;
    const int midY = (img.outer[0][1] + img.outer[2][1]) / 2048;
    for (int y = 0; y < midY; ++y)
        for (int x = midX; x < img.width; ++x)
            pixels[static_cast<size_t>(y * img.width + x)] = ground;
    EXPECT_EQ(runFrom(img, kStarts[0]), -1);
    EXPECT_EQ(ctx->result.status, StatusFoundDataMatrix);
    EXPECT_EQ(ctx->result.dataLength, 0);

    useImage(img);
    std::fill(pixels.begin(), pixels.end(), ground);
    EXPECT_EQ(runFrom(img, kStarts[0]), -1);
    EXPECT_EQ(ctx->result.status, 0);
}

// Drawn test images: rectangles on a light ground, and the context set up
// to probe them.
class DmLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        fakeclock_setAutoAdvance(0);
        ctx.reset(new DecoderContext());
        canvas(400, 400);
    }

    void canvas(int w, int h) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w * h), 220);
        DecoderContext &c = *ctx;
        c.settings.image.pixels = pixels.data();
        c.settings.image.width = w;
        c.settings.image.height = h;
        c.settings.image.lineDelta = w;
        c.linear.polarity = 1;
        c.linear.moduleEstimate = 4;
        c.linear.moduleTenths = 40;
        c.toolbox.refEdgeStrength = 40;
    }

    // Pixels x0 <= x < x1, y0 <= y < y1.
    void fill(int x0, int y0, int x1, int y1, uint8_t level = 30) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                pixels[static_cast<size_t>(y * width + x)] = level;
    }

    // A row of alternating runs from x0 (dark first) across y0 .. y0 + 8,
    // run k `widths[k]` pixels wide.
    int drawRuns(int x0, int y0, const std::vector<int> &widths) {
        int x = x0;
        for (size_t k = 0; k < widths.size(); ++k) {
            if (k % 2 == 0)
                fill(x, y0, x + widths[k], y0 + 8);
            x += widths[k];
        }
        return x;
    }

    // The same down a column.
    void drawRunsDown(int x0, int y0, const std::vector<int> &widths) {
        int y = y0;
        for (size_t k = 0; k < widths.size(); ++k) {
            if (k % 2 == 0)
                fill(x0, y, x0 + 8, y + widths[k]);
            y += widths[k];
        }
    }

    static FixPoint at(double x, double y) {
        return FixPoint{static_cast<int32_t>(std::lround(x * 1024)),
                        static_cast<int32_t>(std::lround(y * 1024))};
    }

    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

constexpr UnitVector kRight{1024, 0};
constexpr UnitVector kDown{0, 1024};
constexpr UnitVector kUp{0, -1024};

TEST_F(DmLineTest, TimingSideOfOneModuleRunsScoresFullAndGivesItsPitch) {
    // 22 modules of 6 pixels from x = 40; the side runs from the centre of
    // module 0 (the solid line it starts on) to that of module 20.
    drawRuns(40, 100, std::vector<int>(22, 6));
    FixPoint end = at(42.5 + 20 * 6 + 2, 103.5);
    int32_t score = 0, pitch = 0;
    ASSERT_EQ(
        checkTimingSide(ctx.get(), &end, &score, &pitch, at(42.5, 103.5), kDown, 6 * 1024, 20, 0),
        0);
    EXPECT_EQ(score, 100);
    // The end moved onto the centre of the last run, the pitch is the side
    // over n - 1.
    EXPECT_NEAR(end.x / 1024.0, 42.5 + 20 * 6, 0.6);
    EXPECT_NEAR(pitch, 20 * 6 * 1024 / 19, 40);
}

TEST_F(DmLineTest, WideRunsCountAsOddModuleNumbers) {
    struct Case {
        int wide;      // width of run 5, pixels (the module is 10)
        int32_t count; // modules it counts as
    };
    const Case cases[] = {{30, 3}, {22, 3}, {36, 5}, {10, 0}};
    for (const Case &c : cases) {
        canvas(400, 300);
        std::vector<int> widths(22, 10);
        widths[5] = c.wide;
        drawRuns(20, 100, widths);
        const double lastCentre = 19.5 + 20 * 10 + (c.wide - 10) + 5;
        FixPoint end = at(lastCentre, 103.5);
        TimingSideDiagnosis diag{};
        const int32_t score =
            scoreTimingSide(ctx.get(), &diag, &end, at(24.5, 103.5), 10 * 1024, 20, 0);
        SCOPED_TRACE(c.wide);
        if (c.count == 0) {
            EXPECT_EQ(score, 100);
            EXPECT_EQ(diag.flags, 0);
        } else {
            EXPECT_EQ(score, 95);
            EXPECT_EQ(diag.flags, 2);
            EXPECT_EQ(diag.count, c.count);
        }
        EXPECT_NEAR(diag.width, 10 * 1024, 110);
    }
}

TEST_F(DmLineTest, TimingSideWithoutEdgesScoresNothingAndKeepsItsEnd) {
    const FixPoint start = at(40, 100), original = at(160, 100);
    FixPoint end = original;
    TimingSideDiagnosis diag{};
    EXPECT_EQ(scoreTimingSide(ctx.get(), &diag, &end, start, 6 * 1024, 20, 1), 0);
    EXPECT_EQ(diag.flags, 7);
    EXPECT_EQ(diag.count, 20);
    // The sideways sweep finds nothing better and restores the end; the
    // whole check then stops without sliding.
    int32_t score = -1;
    EXPECT_EQ(sweepTimingEnd(ctx.get(), &diag, &end, &score, start, 6 * 1024, 20), 0);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(end.x, original.x);
    EXPECT_EQ(end.y, original.y);
    int32_t pitch = 0;
    EXPECT_EQ(checkTimingSide(ctx.get(), &end, &score, &pitch, start, kDown, 6 * 1024, 20, 1), 0);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(pitch, 6 * 1024);
}

TEST_F(DmLineTest, SweepMovesASideThatMissedItsLineOntoIt) {
    drawRuns(40, 100, std::vector<int>(22, 6));
    // The start on the line, the end 5 pixels below its centre row.
    FixPoint end = at(42.5 + 20 * 6, 108.5);
    TimingSideDiagnosis diag{};
    int32_t score = 0;
    ASSERT_EQ(sweepTimingEnd(ctx.get(), &diag, &end, &score, at(42.5, 103.5), 6 * 1024, 20), 0);
    EXPECT_GE(score, 20);
    EXPECT_LT(std::abs(end.y / 1024.0 - 103.5), 3.0);
}

// Where the best line the sweep finds scores 20 to 89 (here four runs
// three modules wide among ten of one module), the end is only brought onto
// that line: projected onto it, it keeps its distance along the side
// instead of moving to the centre of the last run as a full score's end
// does.
TEST_F(DmLineTest, SweepProjectsTheEndOntoALineOfMiddlingScore) {
    struct Case {
        std::vector<int> widths; // 22 modules of 6 pixels in all
        bool full;               // the line scores 90 or more
    };
    const Case cases[] = {
        {std::vector<int>(22, 6), true},
        {{6, 6, 18, 6, 6, 18, 6, 6, 18, 6, 6, 18, 6, 6}, false},
    };
    for (const Case &c : cases) {
        canvas(400, 400);
        drawRuns(40, 100, c.widths);
        // The end 2 pixels beyond the centre of module 20 and 5 below the
        // runs' centre row.
        FixPoint end = at(42.5 + 20 * 6 + 2, 108.5);
        TimingSideDiagnosis diag{};
        int32_t score = 0;
        SCOPED_TRACE(c.full ? "full score" : "middling score");
        ASSERT_EQ(sweepTimingEnd(ctx.get(), &diag, &end, &score, at(42.5, 103.5), 6 * 1024, 20), 0);
        // On the runs (rows 100 to 107), no longer 5 below them.
        EXPECT_GE(end.y / 1024.0, 100.0);
        EXPECT_LE(end.y / 1024.0, 108.0);
        if (c.full) {
            EXPECT_GE(score, 90);
            EXPECT_NEAR(end.x / 1024.0, 42.5 + 20 * 6, 0.6);
        } else {
            EXPECT_GE(score, 20);
            EXPECT_LT(score, 90);
            EXPECT_NEAR(end.x / 1024.0, 42.5 + 20 * 6 + 2, 0.3);
        }
    }
}

TEST_F(DmLineTest, SolidLineSearchFindsTheBarAndRefusesWidePitches) {
    fill(20, 100, 300, 106); // a bar 6 pixels thick, centre row 102.5
    const FixPoint n = at(40, 110);
    const int32_t off =
        searchSolidLine(ctx.get(), n, kRight, kDown, 6 * 1024, 6 * 1024, 10, 0, 100, 100);
    EXPECT_GE(off, -10);
    EXPECT_LE(off, -5);
    // A pitch across of 74 pixels would sweep more than 512 lines.
    EXPECT_EQ(searchSolidLine(ctx.get(), n, kRight, kDown, 6 * 1024, 74 * 1024, 10, 0, 100, 100),
              DM_LINE_NOT_FOUND);
    // A bar no darker than its surroundings is no line.
    canvas(400, 400);
    EXPECT_EQ(searchSolidLine(ctx.get(), n, kRight, kDown, 6 * 1024, 6 * 1024, 10, 0, 100, 100),
              DM_LINE_NOT_FOUND);
}

// A boundary bar 4 pixels thick that leans against the direction the
// search is given (taken over from a neighbour crossing that was filled in,
// or where the boundary lines converge): over 16 modules of 4 pixels the
// straight lines drift off the bar onto the light ground and none is dark
// enough. Turned up to 6 degrees the search finds the bar where it passes
// the searched point, probing one way or both ways; with nothing dark it
// finds nothing.
TEST_F(DmLineTest, TurnedSolidLineSearchFindsALeaningBar) {
    struct Case {
        double lean;      // slope of the bar against kRight
        int32_t both;     // probe both ways from the point
        bool straightToo; // the straight search finds it as well
    };
    const Case cases[] = {{0.09, 0, false}, {-0.09, 0, false}, {0.06, 1, false}, {0.0, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "lean " << c.lean << " both " << c.both);
        canvas(400, 400);
        for (int x = 0; x < width; ++x) {
            const double centre = 150 + (x + 0.5 - 140) * c.lean;
            for (int y = 0; y < height; ++y)
                if (std::fabs(y + 0.5 - centre) < 2)
                    pixels[static_cast<size_t>(y * width + x)] = 30;
        }
        const FixPoint n = at(140, 158);
        const int32_t straight =
            searchSolidLine(ctx.get(), n, kRight, kDown, 4 * 1024, 4 * 1024, 16, c.both, 30, 40);
        EXPECT_EQ(straight != DM_LINE_NOT_FOUND, c.straightToo);
        const int32_t off = searchTurnedSolidLine(ctx.get(), n, kRight, kDown, 4 * 1024, 4 * 1024,
                                                  16, c.both, 30, 40);
        EXPECT_GE(off, -9);
        EXPECT_LE(off, -7);
    }
    canvas(400, 400);
    EXPECT_EQ(searchTurnedSolidLine(ctx.get(), at(140, 158), kRight, kDown, 4 * 1024, 4 * 1024, 16,
                                    0, 30, 40),
              DM_LINE_NOT_FOUND);
}

// The turned search picks the boundary from the line means of the turn
// holding the darkest line (the first of equally dark ones): over random
// leaning bars on a noisy ground, searched in random directions, it gives
// what the straight search gives along that turn.
TEST_F(DmLineTest, TurnedSolidLineSearchPicksAlongItsDarkestTurn) {
    static const int32_t kTurn[3][2] = {{36, 1023}, {71, 1021}, {107, 1018}};
    std::mt19937 rng(4711u);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int32_t found = 0, missed = 0;
    for (int trial = 0; trial < 80; ++trial) {
        SCOPED_TRACE(trial);
        canvas(240, 240);
        for (uint8_t &p : pixels)
            p = static_cast<uint8_t>(draw(150, 230));
        const int bars = draw(1, 3);
        for (int b = 0; b < bars; ++b) {
            const double lean = draw(-12, 12) / 100.0;
            const int centre = draw(90, 150);
            const int grey = draw(20, 120);
            for (int x = 0; x < width; ++x) {
                const double c = centre + (x + 0.5 - 120) * lean;
                for (int y = 0; y < height; ++y)
                    if (std::fabs(y + 0.5 - c) < 2)
                        pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(grey);
            }
        }
        const double angle = draw(-20, 20) * 3.14159265 / 180;
        const UnitVector u{static_cast<int32_t>(std::lround(1024 * std::cos(angle))),
                           static_cast<int32_t>(std::lround(1024 * std::sin(angle)))};
        const UnitVector v{-u.y, u.x};
        const int nx = draw(110, 130);
        const int ny = draw(110, 130);
        const FixPoint n = at(nx + 0.3, ny + 0.6);
        const int32_t both = draw(0, 1);
        const int32_t k = draw(6, 16);
        const int32_t pitch = draw(3, 5) * 1024;
        const int32_t darkRef = draw(20, 120);
        const int32_t threshold = draw(20, 120);
        const int32_t lines = 2 * ((7 * (pitch / 1024) + 1) / 2);
        int32_t bestDark = 256;
        UnitVector best = u;
        for (const auto &t : kTurn) {
            for (int32_t sign = -1; sign <= 1; sign += 2) {
                const int32_t sn = sign * t[0], cs = t[1];
                const UnitVector w{(u.x * cs - u.y * sn) / 1024, (u.x * sn + u.y * cs) / 1024};
                searchSolidLine(ctx.get(), n, w, v, pitch, pitch, k, both, darkRef, threshold);
                const int32_t *values = ctx->dm.secondWork.values;
                const int32_t darkest = *std::min_element(values, values + lines);
                if (darkest < bestDark) {
                    bestDark = darkest;
                    best = w;
                }
            }
        }
        const int32_t want =
            searchSolidLine(ctx.get(), n, best, v, pitch, pitch, k, both, darkRef, threshold);
        EXPECT_EQ(
            searchTurnedSolidLine(ctx.get(), n, u, v, pitch, pitch, k, both, darkRef, threshold),
            want);
        if (want == DM_LINE_NOT_FOUND)
            ++missed;
        else
            ++found;
    }
    EXPECT_GT(found, 20);
    EXPECT_GT(missed, 5);
}

// A drawn L of two 4-pixel bars (grey 30 on 220): every line of the corner
// threshold stays on a bar, so the corner threshold alone is the bars' own
// grey, 30. Taken as it is, the solid-line searches would refuse a region
// boundary that is dark but broken by light pixels (a straight probe along
// a boundary line that bends on a curved surface does the same); the
// threshold is taken halfway between the darkest and the lightest grey
// across the sides, 125. Ten grey levels above the bars (40, as it was)
// still refused a boundary whose best line has a mean of 68.
TEST_F(DmLineTest, CornerThresholdStandsAboveTheBarsOwnGrey) {
    fill(98, 298, 300, 302);
    fill(98, 100, 102, 302);
    FixPoint corner = at(99.5, 299.5);
    const FixPoint alongA = at(250, 299.5), alongB = at(99.5, 150);
    FixLine sideA{}, sideB{};
    fxmtdr00(&sideA, corner.x, corner.y, alongA.x, alongA.y);
    fxmtdr00(&sideB, corner.x, corner.y, alongB.x, alongB.y);
    MultiRegionState st{};
    st.mode = 3;
    ASSERT_EQ(checkCornerSides(ctx.get(), &st, &corner, &sideA, &sideB), 0);
    EXPECT_EQ(st.startThreshold, 125);
    EXPECT_EQ(st.diagonalThreshold, 125);

    // Boundary bars with a light gap every 40 pixels: 4 pixels (best line's
    // mean 49) and 8 pixels (mean 68).
    struct Case {
        int y;   // the bar's top row
        int gap; // pixels
    };
    for (const Case c : {Case{200, 4}, Case{150, 8}}) {
        SCOPED_TRACE(c.gap);
        for (int x = 120; x < 330; x += 40)
            fill(x, c.y, x + 40 - c.gap, c.y + 4);
        const FixPoint n = at(130, c.y + 6);
        const int32_t off = searchSolidLine(ctx.get(), n, kRight, kDown, 4 * 1024, 4 * 1024, 40, 0,
                                            30, st.startThreshold);
        EXPECT_GE(off, -6);
        EXPECT_LE(off, -3);
        EXPECT_EQ(searchSolidLine(ctx.get(), n, kRight, kDown, 4 * 1024, 4 * 1024, 40, 0, 30, 30),
                  DM_LINE_NOT_FOUND);
        if (c.gap == 8) {
            EXPECT_EQ(
                searchSolidLine(ctx.get(), n, kRight, kDown, 4 * 1024, 4 * 1024, 40, 0, 30, 40),
                DM_LINE_NOT_FOUND);
        }
    }
}

// A solid side one pixel thick (row 300, a 3 px module foreshortened) seen
// from a corner half a pixel off it: every line a whole pixel from the
// corner runs between pixel rows (mean 125 against a bar of 30) and the
// side was refused; the line through the middle of the row is found and
// the corner moved onto it. A dotted side of one-pixel rows is still
// refused, and a side of whole-pixel bars is centred as before.
TEST_F(DmLineTest, SolidSideOnePixelThickIsFoundBetweenWholePixelLines) {
    struct Case {
        double cornerY;
        int dash; // pixels of bar, then as many of gap; 0 solid
        int thickness;
        int32_t result;
        double centredY;
    };
    const Case cases[] = {
        {300.5, 0, 1, 0, 300.0},  {299.5, 0, 1, 0, 300.0}, {301.5, 0, 1, 0, 300.0},
        {300.5, 4, 1, -1, 300.5}, {304.0, 0, 4, 0, 302.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "corner at " << c.cornerY << ", dash " << c.dash
                                          << ", thickness " << c.thickness);
        canvas(400, 400);
        for (int x = 100; x < 380; ++x)
            if (c.dash == 0 || (x - 100) / c.dash % 2 == 0)
                fill(x, 300, x + 1, 300 + c.thickness);
        FixPoint corner = at(120, c.cornerY);
        const FixPoint along = at(300, c.cornerY);
        FixLine side{};
        fxmtdr00(&side, corner.x, corner.y, along.x, along.y);
        EXPECT_EQ(centreOnSolidSide(ctx.get(), &corner, &side, 30), c.result);
        EXPECT_NEAR(corner.x / 1024.0, 120, 0.01);
        EXPECT_NEAR(corner.y / 1024.0, c.centredY, 0.01);
    }
}

// A 4-pixel bar that leans 0.1 pixel across per pixel down: from a point on
// it (105, 150), the crossing 100 pixels further down lies 10 pixels across
// from where the old direction predicts it (105, 250). The search through
// the known point finds it, within the sweep and on either side.
TEST_F(DmLineTest, SolidLineFromAKnownPointFollowsALeaningBar) {
    for (const double lean : {0.1, -0.1, 0.0}) {
        canvas(400, 400);
        for (int y = 40; y < 320; ++y) {
            const double centre = 105 + (y + 0.5 - 150) * lean;
            for (int x = 0; x < width; ++x)
                if (std::fabs(x + 0.5 - centre) < 2)
                    pixels[static_cast<size_t>(y * width + x)] = 30;
        }
        SCOPED_TRACE(lean);
        const int32_t expected = static_cast<int32_t>(std::lround(100 * lean));
        const int32_t off =
            searchSolidLineFrom(ctx.get(), at(105, 150), at(105, 250), kRight, 4 * 1024, 30, 100);
        EXPECT_GE(off, expected - 1);
        EXPECT_LE(off, expected + 1);
    }
    // Nothing dark near the predicted point: no line.
    canvas(400, 400);
    EXPECT_EQ(searchSolidLineFrom(ctx.get(), at(105, 150), at(105, 250), kRight, 4 * 1024, 30, 100),
              DM_LINE_NOT_FOUND);
    // A pitch across of 74 pixels would sweep more than 512 lines.
    EXPECT_EQ(
        searchSolidLineFrom(ctx.get(), at(105, 150), at(105, 250), kRight, 74 * 1024, 30, 100),
        DM_LINE_NOT_FOUND);
}

// A solid side 4 pixels wide (the symbol's outer column, centre x 101.5)
// with the quiet zone on one side and random 4-pixel data modules on the
// other, drawn upright and lying down. From points up to about a pitch to
// either side the side's centre is found within an eighth of a pitch; a
// point whose range (a pitch and a half) ends on the side, and a blank
// canvas, keep the point.
TEST_F(DmLineTest, CentreOnAStraightSolidSide) {
    for (const bool upright : {true, false}) {
        canvas(400, 400);
        std::mt19937 rng(7);
        auto put = [&](int across, int along, uint8_t level) {
            const int x = upright ? across : along, y = upright ? along : across;
            pixels[static_cast<size_t>(y * width + x)] = level;
        };
        for (int along = 40; along < 360; ++along)
            for (int across = 100; across < 104; ++across)
                put(across, along, 30);
        for (int row = 10; row < 90; ++row)
            for (int column = 26; column < 40; ++column)
                if (rng() % 2 == 0)
                    for (int i = 0; i < 16; ++i)
                        put(4 * column + i % 4, 4 * row + i / 4, 30);
        const UnitVector u = upright ? kDown : kRight, v = upright ? kRight : kDown;
        auto point = [&](double across) { return upright ? at(across, 200) : at(200, across); };
        for (const double start : {98.0, 99.5, 101.5, 103.0, 105.0, 95.5, 107.5}) {
            SCOPED_TRACE(::testing::Message()
                         << (upright ? "upright" : "lying") << " from " << start);
            FixPoint p = point(start);
            const int32_t r =
                centreOnStraightSolidLine(ctx.get(), &p, u, v, 14 * 4 * 1024, 1, 4 * 1024);
            const double across = (upright ? p.x : p.y) / 1024.0;
            const double along = (upright ? p.y : p.x) / 1024.0;
            EXPECT_NEAR(along, 200, 0.01);
            if (start < 96 || start > 107) {
                // The range ends 6 pixels on, on the side.
                EXPECT_EQ(r, -1);
                EXPECT_NEAR(across, start, 0.01);
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_NEAR(across, 101.5, 0.25);
            }
        }
    }
    canvas(400, 400);
    FixPoint p = at(101.5, 200);
    EXPECT_EQ(centreOnStraightSolidLine(ctx.get(), &p, kDown, kRight, 56 * 1024, 1, 4 * 1024), -1);
    EXPECT_EQ(p.x, at(101.5, 200).x);
}

TEST_F(DmLineTest, DottedLineSearchRangeStopsAt127Pixels) {
    canvas(360, 420);
    drawRuns(40, 200, std::vector<int>(31, 6)); // centre row 203.5
    struct Case {
        double below; // pixels from the line's centre row
        bool found;
    };
    // An offset of -99 pixels is an offset like any other.
    for (const Case c : {Case{100, true}, Case{140, false}, Case{-99, true}}) {
        const FixPoint n = at(60, 203.5 + c.below);
        const int32_t off =
            searchDottedLine(ctx.get(), n, kRight, kUp, 6 * 1024, 40 * 1024, 10, 0, 20);
        SCOPED_TRACE(c.below);
        if (c.found) {
            EXPECT_NEAR(off, c.below, 3);
        } else {
            EXPECT_EQ(off, DM_LINE_NOT_FOUND);
        }
    }
}

TEST(DmDottedEdges, RegularisedToTheWantedModuleCount) {
    struct Case {
        std::vector<int32_t> widths; // tenths
        int32_t n;
        int32_t result;
        std::vector<int32_t> out;
    };
    const std::vector<Case> cases = {
        {std::vector<int32_t>(65, 60), 10, -1, {}},
        {std::vector<int32_t>(10, 60), 8, 0, std::vector<int32_t>(8, 60)},
        {std::vector<int32_t>(5, 60), 8, 1, std::vector<int32_t>(8, 60)},
        // A run three modules wide (a light module missed) is split.
        {{60, 60, 180, 60, 60}, 7, 1, std::vector<int32_t>(7, 60)},
        // At the end a cut-off run becomes two modules.
        {{60, 60, 60, 60, 130}, 6, 1, {60, 60, 60, 60, 65, 65}},
        // A short last run takes the module width.
        {{60, 60, 60, 40}, 4, 0, {60, 60, 60, 60}},
        {{60, 60, 600, 60}, 4, -1, {}},
    };
    for (const Case &c : cases) {
        ProbeEdgeSlot slot{};
        slot.count = static_cast<int32_t>(c.widths.size());
        slot.edges[0] = 15;
        for (size_t k = 0; k < c.widths.size(); ++k) {
            slot.widths[k] = c.widths[k];
            slot.edges[k + 1] = slot.edges[k] + c.widths[k];
        }
        SCOPED_TRACE(c.widths.size());
        ASSERT_EQ(regulariseDottedEdges(&slot, c.n), c.result);
        if (c.result < 0)
            continue;
        ASSERT_EQ(slot.count, c.n);
        for (int32_t k = 0; k < c.n; ++k) {
            EXPECT_EQ(slot.widths[k], c.out[static_cast<size_t>(k)]) << k;
            EXPECT_EQ(slot.edges[k + 1] - slot.edges[k], slot.widths[k]) << k;
        }
        EXPECT_EQ(slot.edges[0], 15);
    }
}

TEST(DmScaleRatio, FirstAndLastQuarters) {
    const int32_t three[] = {40, 50, 60};
    EXPECT_EQ(moduleScaleRatio(50, three, 3), 1024);
    const int32_t growing[] = {40, 40, 40, 40, 50, 50, 50, 50};
    EXPECT_EQ(moduleScaleRatio(45, growing, 8), 1280);
    // Widths far from the reference are left out; a quarter without any
    // takes the reference.
    const int32_t odd[] = {40, 200, 45, 45, 45, 45, 45, 200};
    EXPECT_EQ(moduleScaleRatio(40, odd, 8), 1152);
}

TEST_F(DmLineTest, RecountOnTheFirstInnerCrossing) {
    struct Case {
        int firstRuns;
        int secondRuns;
        int32_t counts; // modules per region before
        int32_t expected;
    };
    const Case cases[] = {{21, 19, 20, 22}, {19, 19, 19, 19}, {27, 19, 20, 20}, {21, 27, 20, 22}};
    for (const Case &c : cases) {
        canvas(400, 400);
        // Crossing (1, 1) at (300, 300), (1, 0) at (100, 300) on the same
        // boundary row and (0, 1) at (300, 100) on the same column; the
        // lines run one module before them (x - A - B), along y = 296 and
        // x = 296.
        CrossingGrid grid{};
        auto set = [&](int r, int col, double x, double y, int32_t count) {
            CrossingRecord &rec = dmCrossing(&grid, r, col);
            rec.point = at(x, y);
            rec.dirA = kRight;
            rec.dirB = kDown;
            rec.pitchA = rec.pitchB = 4 * 1024;
            rec.cornerCount = count;
        };
        set(1, 1, 300, 300, 4);
        set(1, 0, 100, 300, 2);
        set(0, 1, 300, 100, 2);
        drawRuns(104, 292, std::vector<int>(static_cast<size_t>(c.firstRuns), 6));
        drawRunsDown(292, 104, std::vector<int>(static_cast<size_t>(c.secondRuns), 6));
        int32_t countA = c.counts, countB = c.counts;
        SCOPED_TRACE(c.firstRuns);
        ASSERT_EQ(lctd3rcr(ctx.get(), &countB, &countA, 3, &grid), 0);
        EXPECT_EQ(countA, c.expected);
        EXPECT_EQ(countB, c.expected);
    }
    CrossingGrid grid{};
    int32_t a = 20, b = 20;
    EXPECT_EQ(lctd3rcr(ctx.get(), &b, &a, 1, &grid), -1);
    EXPECT_EQ(lctd3va0(ctx.get(), &grid, 0, 20, 1, 0), 0);
}

// The first region's module count decides before any crossing search:
// more than 26 or 9 and fewer give up, a stop request is honoured between.
TEST_F(DmLineTest, FirstRegionCountGate) {
    struct Case {
        int32_t modules;
        bool stop;
        int32_t expected;
    };
    const Case cases[] = {{10, false, 0},  {26, false, 0}, {27, false, -1},
                          {40, false, -1}, {9, false, -1}, {0, false, -1},
                          {20, true, 999}, {27, true, -1}, {9, true, 999}};
    for (const Case &c : cases) {
        ctx->settings.stopFlag = c.stop ? 1 : 0;
        EXPECT_EQ(checkFirstRegionCount(ctx.get(), c.modules), c.expected)
            << c.modules << (c.stop ? " with a stop request" : "");
    }
}

TEST_F(DmLineTest, RingWithoutContrastIsGivenUpOutsideTheLastRing) {
    for (const int ring : {0, 2}) {
        CrossingGrid grid{};
        for (int r = 0; r <= ring; ++r) {
            for (int c = 0; c <= ring; ++c) {
                CrossingRecord &rec = dmCrossing(&grid, r, c);
                rec.point = at(60 + 60 * c, 60 + 60 * r);
                rec.dirA = kRight;
                rec.dirB = kDown;
                rec.pitchA = rec.pitchB = 4 * 1024;
            }
        }
        MultiRegionState st{};
        st.mode = 0;
        st.modulesAlongA = st.modulesAlongB = 14;
        st.scaleA = st.scaleB = 1024;
        st.edgeNumerator = 20;
        EXPECT_EQ(buildCrossingRing(ctx.get(), &st, &grid, ring), -1) << ring;
        EXPECT_EQ(st.lastRing, 0);
    }
}

TEST_F(DmLineTest, CrossingSpacingComparesRowsAndColumnsEachAmongThemselves) {
    // Crossings 40 pixels apart along the rows and 110 apart down the
    // columns: each list is even, though the columns are far wider than
    // the rows.
    CrossingGrid grid{};
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 2; ++c)
            dmCrossing(&grid, r, c).point = at(20 + 40 * c, 20 + 110 * r);
    EXPECT_EQ(checkCrossingSpacing(ctx.get(), &grid, 2), 0);
    dmCrossing(&grid, 2, 2).point = at(300, 320);
    EXPECT_EQ(checkCrossingSpacing(ctx.get(), &grid, 2), -1);
    dmCrossing(&grid, 2, 2).point = dmCrossing(&grid, 2, 1).point;
    EXPECT_EQ(checkCrossingSpacing(ctx.get(), &grid, 2), -1);
}

// A start that failed is not followed again in the same decode; skipped,
// it leaves the module estimate as its failure left it and, like every
// failing start, the reference edge strength as it found it. An L-corner
// start (mode 3) is the same start whatever strength it is handed (it
// measures its own before reading one); moved or turned at all, or with
// another module estimate, it is followed (a start near a failed one can
// read: a warped 120 does). A dotted-side start (mode 2) handed another
// strength or moved at all is followed.
TEST_F(DmLineTest, FailedStartIsNotFollowedAgain) {
    struct Case {
        int32_t mode;
        int32_t strength; // reference edge strength at the second hand-over
        double shift;     // pixels the second hand-over's corner lies off
        double turn;      // degrees the second hand-over's second side is turned
        int32_t tenths;   // module estimate of the second hand-over
        bool skipped;
    };
    const Case cases[] = {
        {3, 40, 0, 0, 40, true},  {3, 90, 0, 0, 40, true},  {3, 90, 1.5, 2, 40, false},
        {3, 40, 3, 0, 40, false}, {3, 40, 0, 5, 40, false}, {3, 40, 0, 0, 50, false},
        {2, 40, 0, 0, 40, true},  {2, 90, 0, 0, 40, false}, {2, 40, 1, 0, 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << ", strength " << c.strength << ", shift " << c.shift
                     << ", turn " << c.turn << ", tenths " << c.tenths);
        ctx.reset(new DecoderContext());
        canvas(400, 400);
        SecondMethodArgs args{};
        fxmtdr00(&args.firstSide, at(100, 300).x, at(100, 300).y, at(300, 300).x, at(300, 300).y);
        BorderRecord side{};
        fxmtdr00(&side.line, at(100, 300).x, at(100, 300).y, at(100, 100).x, at(100, 100).y);
        side.strength[0] = side.strength[1] = 60;
        args.secondSide = &side;
        args.corner = at(100, 300);
        args.sign = 1;
        args.mode = c.mode;
        // Nothing on the blank canvas: the start fails.
        ASSERT_EQ(lctd2dfc(ctx.get(), args), -1);
        ASSERT_EQ(ctx->dm.secondFailedCount, 1);
        const int32_t estimateLeft = ctx->linear.moduleEstimate;
        ctx->toolbox.refEdgeStrength = c.strength;
        ctx->linear.moduleEstimate = 9;
        ctx->linear.moduleTenths = c.tenths;
        const double a = c.turn * M_PI / 180;
        fxmtdr00(&side.line, at(100, 300).x, at(100, 300).y,
                 at(100 + 200 * std::sin(a), 300 - 200 * std::cos(a)).x,
                 at(100 + 200 * std::sin(a), 300 - 200 * std::cos(a)).y);
        args.corner = at(100 + c.shift, 300);
        EXPECT_EQ(lctd2dfc(ctx.get(), args), -1);
        EXPECT_EQ(ctx->dm.secondFailedCount, c.skipped ? 1 : 2);
        if (c.skipped) {
            EXPECT_EQ(ctx->toolbox.refEdgeStrength, c.strength);
            EXPECT_EQ(ctx->linear.moduleEstimate, estimateLeft);
        }
    }
}

// Random side records, corners and grids: every search stays inside its
// image, grid and work lists (the sanitizers watch).
TEST_F(DmLineTest, RandomStartsAndGridsAreHandledSafely) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> grey(0, 255);
    canvas(200, 160);
    for (uint8_t &p : pixels)
        p = static_cast<uint8_t>(grey(rng));
    for (int k = 0; k < 40; ++k)
        fill(static_cast<int>(rng() % 200), static_cast<int>(rng() % 160),
             static_cast<int>(rng() % 200), static_cast<int>(rng() % 160));
    auto anyPoint = [&] {
        return FixPoint{static_cast<int32_t>(rng() % (400 * 1024)) - 100 * 1024,
                        static_cast<int32_t>(rng() % (360 * 1024)) - 100 * 1024};
    };
    auto anyDir = [&] {
        const double a = (rng() % 3600) / 1800.0 * 3.14159265;
        return UnitVector{static_cast<int32_t>(std::lround(std::cos(a) * 1024)),
                          static_cast<int32_t>(std::lround(std::sin(a) * 1024))};
    };
    for (int i = 0; i < 150; ++i) {
        ctx->linear.moduleTenths = static_cast<int32_t>(rng() % 200);
        ctx->linear.polarity = rng() % 2 ? 1 : -1;
        SecondMethodArgs args{};
        const FixPoint a = anyPoint(), b = anyPoint();
        fxmtdr00(&args.firstSide, a.x, a.y, b.x, b.y);
        BorderRecord side{};
        const UnitVector d = anyDir();
        side.line.dirX = d.x;
        side.line.dirY = d.y;
        side.strength[0] = static_cast<int32_t>(rng() % 300);
        side.strength[1] = static_cast<int32_t>(rng() % 300);
        args.secondSide = &side;
        args.corner = anyPoint();
        args.sign = rng() % 2 ? 1 : -1;
        args.mode = static_cast<int32_t>(rng() % 5);
        const int32_t r = lctd2dfc(ctx.get(), args);
        EXPECT_TRUE(r == 0 || r == -1) << r;
    }
    for (int i = 0; i < 200; ++i) {
        CrossingGrid grid{};
        for (CrossingRecord &rec : grid.cell) {
            rec.point = anyPoint();
            rec.dirA = anyDir();
            rec.dirB = anyDir();
            rec.pitchA = static_cast<int32_t>(rng() % (80 * 1024));
            rec.pitchB = static_cast<int32_t>(rng() % (80 * 1024));
            rec.cornerCount = 1 << (rng() % 3);
            for (FixPoint &c : rec.corner)
                c = anyPoint();
        }
        MultiRegionState st{};
        st.mode = static_cast<int32_t>(rng() % 4);
        st.modulesAlongA = static_cast<int32_t>(rng() % 30);
        st.modulesAlongB = static_cast<int32_t>(rng() % 30);
        st.scaleA = static_cast<int32_t>(rng() % 3000);
        st.scaleB = static_cast<int32_t>(rng() % 3000);
        st.edgeNumerator = static_cast<int32_t>(rng() % 200);
        st.lastRing = static_cast<int32_t>(rng() % 2);
        const int32_t ring = static_cast<int32_t>(rng() % 7) - 1;
        const int32_t kind = static_cast<int32_t>(rng() % 7) - 1;
        const int32_t row = static_cast<int32_t>(rng() % 9) - 1;
        const int32_t col = static_cast<int32_t>(rng() % 9) - 1;
        switch (i % 4) {
        case 0:
            buildCrossingRing(ctx.get(), &st, &grid, ring);
            break;
        case 1:
            locateCrossing(ctx.get(), &grid, &st, row, col, kind);
            break;
        case 2:
            lctd3va0(ctx.get(), &grid, 3, st.modulesAlongA, ring, st.lastRing);
            break;
        default: {
            int32_t median = 0;
            measureBoundaryModules(ctx.get(), &median, &grid, st.edgeNumerator, row, col,
                                   static_cast<int32_t>(rng() % 2));
            dmAssignCornersAndOrient(&grid, st.mode, row);
            checkCrossingSpacing(ctx.get(), &grid, col);
            break;
        }
        }
    }
}

// Strongly warped large symbols that the first locator alone does not
// read: through KXD_Decode they read with the high-density option (683),
// by the second locator, exactly once.
TEST(DmSecondImage, WarpedLargeSymbolsReadOnlyWithTheHighDensityOption) {
    struct Case {
        const char *version;
        int modules;
        double moduleSize;
        double cylinder; // in symbol widths
        double angle;
        const char *text;
        double cornerTolerance; // pixels; 0: not checked
    };
    static const char *const kText120 =
        "81599418566001735175986372366983864483678244976915242518626674925340066826240004"
        "10800802275310347023120633383530919453605649246160667056222597681537073937285220"
        "70874014353139231455025336344855674312991411332045514156515419852828073536336768"
        "89033755848834833333374016204995699413101942265287215200862601866399531440915410"
        "94888273553353493306254814903779921531398940468888061352205739009384823181443015"
        "95351537332620445797944551582039370253006503892206";
    static const char *const kText144 =
        "07162021832200238786391106533565933369800252326018733653537045459675314289841230"
        "95164431735760814113352270798459790172970477530169472021990933428788886383974752"
        "51853469201632364364893400794483653607633355451313977742601724700464443946339285"
        "19305874784466383609330654180537620450638782107774770532175096596363070676285638"
        "41702943267345565497651234211447631815877526720495548051938899242846978594192227"
        "82672278295673750753274231797521942110059231566480461116284205182641533975866240"
        "83390291437357247534547563669800785897618997788800380646417327936273299845044106"
        "6078171876421552945421249113704873410968";
    const Case cases[] = {
        {"--vers=22", 120, 5, 0.7, 47, kText120, 1.5},
        {"--vers=24", 144, 4, 0.7, 49, kText144, 1.5},
    };
    for (const Case &c : cases) {
        SymbolModules m;
        std::string err;
        ZintOptions zo;
        zo.extraArgs = {c.version};
        ASSERT_TRUE(modules_from_zint("DATAMATRIX", c.text, m, err, zo)) << err;
        SymbolPlacement sp;
        sp.modules = &m;
        sp.moduleSize = c.moduleSize;
        sp.angleDeg = c.angle;
        sp.cylinderRadius = static_cast<int>(c.cylinder * c.modules * c.moduleSize);
        sp.perspective = toolkit_tilt_homography(25, 0, 1000);
        RenderOptions ro;
        ro.width = 1280;
        ro.height = 960;
        ro.barrelK = 0.05;
        RenderedSymbol truth;
        const GreyImage img = render_symbol(sp, ro, &truth, &err);
        ASSERT_GT(img.width, 0) << err;
        SCOPED_TRACE(c.version);
        {
            // Without the option: the text or nothing.
            TestDecoder plain;
            plain.decode(img);
            for (const Delivered &d : plain.results)
                EXPECT_EQ(d.text, c.text);
        }
        // With it, the second locator reads it.
        TestDecoder dense({{683, 1}});
        secondLocatorReads = 0;
        dense.decode(img);
        EXPECT_GE(secondLocatorReads, 1);
        ASSERT_EQ(dense.results.size(), 1u);
        EXPECT_EQ(dense.results[0].text, c.text);
        if (c.cornerTolerance > 0) {
            EXPECT_LE(cornerError(dense.results[0], truth), c.cornerTolerance);
        }
    }
}

} // namespace

namespace {

// One warped shot of a large symbol in a 1280 x 960 frame with 5 % barrel
// distortion; the text is digitsFor(2 x modules, seed).
struct WarpedShot {
    const SymbolSize *size;
    double moduleSize;
    double cylinder; // radius in symbol widths
    double tilt;     // degrees about the horizontal axis
    double angle;
    uint32_t seed;
    bool firstLocatorFails; // read only through the second locator
};

GreyImage renderWarped(const WarpedShot &s, const std::string &text, RenderedSymbol *truth,
                       bool lightOnDark = false) {
    SymbolModules m;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {s.size->version};
    EXPECT_TRUE(modules_from_zint("DATAMATRIX", text, m, err, zo)) << err;
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = s.moduleSize;
    sp.angleDeg = s.angle;
    sp.cylinderRadius = static_cast<int>(s.cylinder * s.size->modules * s.moduleSize);
    sp.perspective = toolkit_tilt_homography(s.tilt, 0, 1000);
    sp.lightOnDark = lightOnDark;
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.barrelK = 0.05;
    const GreyImage img = render_symbol(sp, ro, truth, &err);
    EXPECT_GT(img.width, 0) << err;
    return img;
}

// The results of one decode of the image, with or without the high-density
// option (one decoder handle lives at a time); the second locator's reads go
// to `secondReads`.
std::vector<Delivered> decodeWarped(const GreyImage &img, bool highDensity,
                                    int *secondReads = nullptr) {
    TestDecoder d(highDensity ? std::vector<std::pair<int, int>>{{683, 1}}
                              : std::vector<std::pair<int, int>>{});
    secondLocatorReads = 0;
    d.decode(img);
    if (secondReads != nullptr)
        *secondReads = secondLocatorReads;
    return d.results;
}

// Renders the shot and decodes it with the high-density option: one result,
// the exact text, its corners within `cornerTolerance` px of the symbol's;
// with `plainUnread`, a shot the first locator fails is read by the second
// locator the option hands it to, and without the option gives its text
// or nothing (weak side edges hand a symbol over without the option too,
// so whether the plain search reads it is not the option's to decide).
void expectWarpedShotRead(const WarpedShot &shot, double cornerTolerance, bool plainUnread) {
    const std::string text = digitsFor(shot.size->modules * 2, shot.seed);
    RenderedSymbol truth;
    const GreyImage img = renderWarped(shot, text, &truth);
    SCOPED_TRACE(::testing::Message() << shot.size->modules << " at " << shot.moduleSize
                                      << " px, cylinder " << shot.cylinder << ", tilt " << shot.tilt
                                      << ", angle " << shot.angle << ", seed " << shot.seed);
    if (plainUnread && shot.firstLocatorFails) {
        for (const Delivered &d : decodeWarped(img, false))
            EXPECT_EQ(d.text, text);
    }
    int secondReads = 0;
    const std::vector<Delivered> dense = decodeWarped(img, true, &secondReads);
    if (plainUnread && shot.firstLocatorFails) {
        EXPECT_GE(secondReads, 1);
    }
    ASSERT_EQ(dense.size(), 1u);
    EXPECT_EQ(dense[0].text, text);
    EXPECT_LE(cornerError(dense[0], truth), cornerTolerance);
}

// Corners not checked.
constexpr double kAnyCorners = std::numeric_limits<double>::infinity();

} // namespace

// Read rates over size, module size and warp strength (cylinder radius in
// symbol widths, tilt, angle) with and without the high-density option.
// The first locator reads the warped 64s and 96s up to tilt 30 by itself;
// the 120s, the 144s, the 96s at tilt 35 and the 64s at tilt 45 and 50
// below it does not read, and the second locator reads most of them: of the
// 3 px shots the 120, the 144 and the 64 at 0.7, not the 64 at 0.6 (its
// solid side from the L corner is a pixel thick, and no start centres on
// it) nor the 144 of 4 px at tilt 25 and angle 48. The 64 of 5 px at
// tilt 45 and angle 43 reads without the option as well, through the
// hand-over the first locator makes for weak side edges (which needs no
// option), since thin solid sides are looked for half a pixel apart.
// The 96 and the 120 of 4 px at tilt 35 to 45, the 144 of 5 px at tilt 35
// (or at tilt 20 turned a quarter) and a 64 of 3 px at tilt 45 the first
// locator does not read either, and the second reads them with corners
// within 1.5 px.
// Floors: the option's read count and the reads whose corners lie within
// 1.5 px; never a misread, never two results, and the hard shots that read
// with the option are read by the second locator.
TEST(DmSecondImage, WarpedRateTableStaysAboveItsFloor) {
    const WarpedShot shots[] = {
        {&k64, 4, 0.7, 25, 43, 108, false},   {&k64, 5, 0.6, 30, 48, 117, false},
        {&k96, 4, 0.6, 20, 48, 125, false},   {&k96, 5, 0.7, 30, 43, 146, false},
        {&k120, 5, 0.6, 25, 48, 163, true},   {&k120, 5, 0.6, 30, 43, 164, true},
        {&k120, 5, 0.7, 30, 43, 170, true},   {&k120, 5, 0.7, 30, 48, 171, true},
        {&k144, 4, 0.6, 20, 48, 173, true},   {&k144, 4, 0.6, 25, 48, 175, true},
        {&k144, 4, 0.6, 30, 43, 176, true},   {&k144, 4, 0.7, 20, 43, 178, true},
        {&k144, 4, 0.7, 20, 48, 179, true},   {&k144, 4, 0.7, 25, 43, 180, true},
        {&k144, 4, 0.7, 25, 48, 181, true},   {&k144, 4, 0.7, 30, 48, 183, true},
        {&k96, 5, 0.6, 35, 48, 434, true},    {&k96, 5, 0.6, 35, 43, 384, true},
        {&k96, 5, 0.6, 35, 43, 403, true},    {&k144, 4, 0.7, 35, 43, 624, true},
        {&k96, 5, 0.6, 35, 43, 410, true},    {&k64, 4, 0.6, 45, 225, 1154, true},
        {&k64, 4, 0.6, 45, 300, 1155, true},  {&k64, 4, 0.6, 45, 315, 1156, true},
        {&k64, 5, 0.5, 45, 43, 1166, false},  {&k64, 5, 0.5, 50, 225, 1178, true},
        {&k64, 5, 0.6, 45, 300, 1187, true},  {&k64, 3, 0.6, 45, 43, 1118, true},
        {&k64, 3, 0.7, 45, 300, 5060, true},  {&k120, 3, 0.7, 35, 43, 5173, true},
        {&k144, 3, 0.6, 25, 225, 5207, true}, {&k96, 4, 0.6, 40, 48, 2, true},
        {&k96, 4, 0.7, 45, 300, 1, true},     {&k120, 4, 0.6, 40, 225, 1, true},
        {&k120, 4, 0.6, 35, 200, 1, true},    {&k144, 5, 0.6, 35, 48, 1, true},
        {&k144, 5, 0.5, 20, 90, 1, true},     {&k64, 3, 0.7, 45, 300, 1, true},
    };
    int plainReads = 0, denseReads = 0, hardReads = 0, accurate = 0;
    for (const WarpedShot &shot : shots) {
        const std::string text = digitsFor(shot.size->modules * 2, shot.seed);
        RenderedSymbol truth;
        const GreyImage img = renderWarped(shot, text, &truth);
        SCOPED_TRACE(::testing::Message()
                     << shot.size->modules << " at " << shot.moduleSize << " px, cylinder "
                     << shot.cylinder << ", tilt " << shot.tilt << ", angle " << shot.angle);
        int secondReads = 0;
        const std::vector<Delivered> plain = decodeWarped(img, false);
        const std::vector<Delivered> dense = decodeWarped(img, true, &secondReads);
        for (const std::vector<Delivered> *results : {&plain, &dense}) {
            EXPECT_LE(results->size(), 1u);
            for (const Delivered &d : *results)
                EXPECT_EQ(d.text, text);
        }
        if (!shot.firstLocatorFails) {
            EXPECT_EQ(plain.size(), 1u);
        } else if (!dense.empty()) {
            EXPECT_GE(secondReads, 1);
        }
        EXPECT_GE(dense.size(), plain.size());
        plainReads += plain.empty() ? 0 : 1;
        if (!dense.empty()) {
            ++denseReads;
            hardReads += shot.firstLocatorFails ? 1 : 0;
            accurate += cornerError(dense[0], truth) <= 1.5 ? 1 : 0;
        }
    }
    std::printf("warped rate table: %zu shots, %d read without the option, %d with it (%d of "
                "them only with it), %d with corners within 1.5 px\n",
                std::size(shots), plainReads, denseReads, hardReads, accurate);
    // 31 read only with the option and 36 within 1.5 px (two of them since
    // the corners are placed from the outer edges past inner module edges);
    // the floors stand there. (The 64 of 3 px seed 5060 reads since a grid
    // built with the higher of the first region's two counts is sampled with
    // the lower one as well, when the first ring's crossings span the region
    // by it.)
    EXPECT_GE(hardReads, 31);
    EXPECT_GE(accurate, 36);
}

// Warped shots read with the high-density option only since (1) a start
// corner centred on a warped bar keeps its grey threshold halfway between
// bar and background, (2) the timing-side check keeps the crossings both
// line searches located unless their side counts out, and (3) an outer
// corner that its search missed is placed where the outer sides meet:
// one result, exact text, corners within 1.5 px.
TEST(DmSecondImage, WarpedShotsReadFromWellCentredStartsReportTheSymbolsCorners) {
    const WarpedShot shots[] = {
        {&k96, 5, 0.6, 35, 200, 722, true},
        {&k120, 5, 0.6, 35, 200, 758, true},
        {&k144, 4, 0.7, 40, 43, 798, true},
    };
    for (const WarpedShot &shot : shots)
        expectWarpedShotRead(shot, 1.5, false);
}

// Warped shots whose region grid runs a module or two along a side near
// one corner: the probes of the light modules there stop at the edge of a
// dark module inside the side, and the symbol's corner is placed from the
// outer edge through the other probes' points; where the corner modules lie
// two modules inside the other side (3042, 3082) its probes reach further
// out, and where only one side's edge shows (403) the corner moves onto
// it. Before, the corner fell back to the grid's corner module, 2-9 px
// off. One result, exact text, corners within 1.5 px; the hard shots are
// read by the second locator.
TEST(DmSecondImage, WarpedShotsPlaceTheirCornersPastInnerModuleEdges) {
    const WarpedShot shots[] = {
        {&k96, 5, 0.7, 35, 225, 3041, false}, {&k96, 5, 0.6, 30, 225, 3025, false},
        {&k120, 5, 0.6, 35, 200, 3078, true}, {&k120, 5, 0.7, 30, 200, 3086, true},
        {&k120, 5, 0.7, 40, 200, 3094, true}, {&k120, 5, 0.7, 30, 225, 2022, true},
        {&k120, 5, 0.7, 40, 225, 2024, true}, {&k64, 4, 0.6, 45, 315, 1156, true},
        {&k96, 5, 0.7, 35, 200, 3042, false}, {&k120, 5, 0.6, 40, 200, 3082, true},
        {&k96, 5, 0.6, 35, 43, 403, true},
    };
    for (const WarpedShot &shot : shots)
        expectWarpedShotRead(shot, 1.5, true);
}

// Warped 64s of 3 px modules, tilted 45 degrees on a cylinder of 0.7 symbol
// widths, which the first locator does not read: the modules shrink to two
// pixels across, and the first region's dotted lines count 18 and 16
// modules on seed 5060, whose grid stands only with the higher count and
// decodes only with the lower. One result, exact text, corners within
// 1.5 px, read by the second locator.
TEST(DmSecondImage, WarpedSixtyFoursOfThreePixelModulesReadWithTheOptionOnly) {
    const WarpedShot shots[] = {
        {&k64, 3, 0.7, 45, 300, 5060, true},
        {&k64, 3, 0.7, 45, 300, 6024, true},
        {&k64, 3, 0.7, 45, 300, 7008, true},
    };
    for (const WarpedShot &shot : shots)
        expectWarpedShotRead(shot, 1.5, true);
}

namespace {

// Digits of a 31-bit congruential sequence, as the command-line shots use.
std::string lcgDigits(int n, uint32_t seed) {
    std::string s;
    uint32_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        s += static_cast<char>('0' + (x >> 16) % 10);
    }
    return s;
}

// Warped 144 x 144 symbols of 3 px modules in a 1280 x 960 frame with 5 %
// barrel distortion, turned 225 degrees and tilted 35, one per placement
// centre (negative: the frame's centre).
GreyImage renderWarped144(const SymbolModules &m, double cylinder,
                          const std::vector<std::pair<double, double>> &centres) {
    std::vector<SymbolPlacement> place;
    for (const auto &c : centres) {
        SymbolPlacement sp;
        sp.modules = &m;
        sp.moduleSize = 3;
        sp.angleDeg = 225;
        sp.cylinderRadius = 144 * 3 * cylinder;
        sp.perspective = toolkit_tilt_homography(35, 0, 1000);
        sp.centreX = c.first;
        sp.centreY = c.second;
        place.push_back(sp);
    }
    RenderOptions ro;
    ro.width = 1280;
    ro.height = 960;
    ro.barrelK = 0.05;
    std::string err;
    const GreyImage img = render_symbols(place, ro, nullptr, &err);
    EXPECT_GT(img.width, 0) << err;
    return img;
}

} // namespace

// Shots where one hand-over reads the symbol with a corner some pixels off
// and a later one reads it again: the later read's centre lies inside the
// area already found, so the symbol is reported once, with its exact text.
TEST(DmSecondImage, SymbolReadTwiceThroughHandOversIsDeliveredOnce) {
    const struct {
        double cylinder;
        uint32_t seed;
    } shots[] = {{0.7, 3}, {0.8, 1}, {0.8, 2}};
    for (const auto &shot : shots) {
        SCOPED_TRACE(::testing::Message()
                     << "cylinder " << shot.cylinder << ", seed " << shot.seed);
        const std::string text = lcgDigits(288, shot.seed);
        SymbolModules m;
        std::string err;
        ZintOptions zo;
        zo.extraArgs = {k144.version};
        ASSERT_TRUE(modules_from_zint("DATAMATRIX", text, m, err, zo)) << err;
        const std::vector<Delivered> dense =
            decodeWarped(renderWarped144(m, shot.cylinder, {{-1, -1}}), true);
        EXPECT_EQ(dense.size(), 1u);
        for (const Delivered &d : dense)
            EXPECT_EQ(d.text, text);
    }
}

// Two identical symbols side by side in one frame are two symbols: each is
// delivered, each at its own place.
TEST(DmSecondImage, IdenticalSymbolsSideBySideAreBothDelivered) {
    const std::string text = lcgDigits(288, 3);
    SymbolModules m;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {k144.version};
    ASSERT_TRUE(modules_from_zint("DATAMATRIX", text, m, err, zo)) << err;
    const std::vector<Delivered> dense =
        decodeWarped(renderWarped144(m, 0.7, {{340, 480}, {940, 480}}), true);
    ASSERT_EQ(dense.size(), 2u);
    int32_t centreX[2] = {};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dense[i].text, text);
        for (const auto &corner : dense[i].corners)
            centreX[i] += corner[0] / 4;
    }
    EXPECT_GT(std::abs(centreX[0] - centreX[1]), 400);
}

// The grid of every mode ends in one orientation, the one the
// multi-region sampler reads: region row 0 at the top, the solid sides left
// and at the bottom. The method's columns run along side A and its rows
// along side B from the start corner: from the top-left corner (mode 0) A
// runs down the solid left side and B along the dotted top; from the
// bottom-right corner (mode 2) A runs up the dotted right side and B left
// along the solid bottom; from the L corner (mode 3) A runs right along the
// bottom and B up the left side. After the step every crossing lies at its
// place on a 4 x 4 region grid, the outer corners carry the kinds of the
// corner table (top-left 0, top-right 2, bottom-left 5, bottom-right 7)
// whatever the mode, and the regions handed to the sampler have their
// corners at the region corners.
TEST(DmCrossingOrientation, EveryModeEndsWithTheSolidSidesLeftAndAtTheBottom) {
    constexpr int32_t n = 4;
    constexpr int32_t kRegion = 40 * 1024; // pixels a region, Q10
    constexpr int32_t kPitch = kRegion / 10;
    const FixPoint topLeft{100 * 1024, 120 * 1024};
    auto at = [&](int32_t row, int32_t column) {
        return FixPoint{topLeft.x + column * kRegion, topLeft.y + row * kRegion};
    };
    struct Frame {
        int32_t mode;
        FixPoint start;
        UnitVector dirA, dirB;
    };
    const Frame frames[] = {
        {0, at(0, 0), {0, 1024}, {1024, 0}},
        {2, at(n, n), {0, -1024}, {-1024, 0}},
        {3, at(n, 0), {1024, 0}, {0, -1024}},
    };
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.mode);
        CrossingGrid grid{};
        for (int32_t r = 0; r <= n; ++r) {
            for (int32_t c = 0; c <= n; ++c) {
                CrossingRecord &rec = dmCrossing(&grid, r, c);
                rec.point = FixPoint{
                    f.start.x + c * kRegion / 1024 * f.dirA.x + r * kRegion / 1024 * f.dirB.x,
                    f.start.y + c * kRegion / 1024 * f.dirA.y + r * kRegion / 1024 * f.dirB.y};
                rec.dirA = f.dirA;
                rec.dirB = f.dirB;
                rec.pitchA = rec.pitchB = kPitch;
            }
        }
        dmAssignCornersAndOrient(&grid, f.mode, n);
        for (int32_t r = 0; r <= n; ++r)
            for (int32_t c = 0; c <= n; ++c) {
                const FixPoint p = dmCrossing(&grid, r, c).point;
                EXPECT_TRUE(p.x == at(r, c).x && p.y == at(r, c).y) << r << ", " << c;
            }
        EXPECT_EQ(dmCrossing(&grid, 0, 0).kind, 0);
        EXPECT_EQ(dmCrossing(&grid, 0, n).kind, 2);
        EXPECT_EQ(dmCrossing(&grid, n, 0).kind, 5);
        EXPECT_EQ(dmCrossing(&grid, n, n).kind, 7);
        GridRegion regions[n * n];
        ASSERT_EQ(lctd2fdr(regions, n, n, 10, 10, reinterpret_cast<const GridCrossing *>(grid.cell),
                           (n + 1) * (n + 1)),
                  n * n);
        for (const GridRegion &g : regions) {
            const FixPoint want[4] = {at(g.row, g.column), at(g.row, g.column + 1),
                                      at(g.row + 1, g.column + 1), at(g.row + 1, g.column)};
            for (int k = 0; k < 4; ++k) {
                const double off =
                    std::hypot(g.corner[k].x - want[k].x, g.corner[k].y - want[k].y) / kPitch;
                EXPECT_LE(off, 1.5) << "region " << g.row << ", " << g.column << " corner " << k;
            }
        }
    }
}

// The start corner of a dotted-side start, handed over a module or two
// along its solid side from the true corner (the side's trace stopped
// short where it fades), is moved along that side onto the line of the
// crossings located on the dotted side; not beyond two pitches, not from
// crossings that were filled in, and never for an L-corner start. The
// frame is turned by 30 degrees; pitch 5 px, regions of 24 modules.
TEST(DmStartCorner, MovesAlongTheSolidSideOntoTheDottedSide) {
    struct Case {
        int32_t mode;
        double shift;    // pitches along the solid side, into the symbol
        int32_t status2; // status of the second dotted-side crossing
        bool moves;
    };
    const Case cases[] = {{2, 1.5, 0, true},  {2, -1.0, 0, true}, {0, 1.5, 0, true},
                          {2, 2.5, 0, false}, {2, 1.5, 4, false}, {3, 1.5, 0, false}};
    const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
    // Frame axes: the solid side runs along +e, the dotted side along +f.
    const double ex = c, ey = s, fx = -s, fy = c;
    auto pt = [&](double along, double across) {
        return FixPoint{static_cast<int32_t>(std::lround((500 + along * ex + across * fx) * 1024)),
                        static_cast<int32_t>(std::lround((400 + along * ey + across * fy) * 1024))};
    };
    const UnitVector solid{static_cast<int32_t>(std::lround(ex * 1024)),
                           static_cast<int32_t>(std::lround(ey * 1024))};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " shift " << k.shift);
        CrossingGrid grid{};
        const bool dottedRow = k.mode == 2;
        CrossingRecord &corner = dmCrossing(&grid, 0, 0);
        corner.point = pt(k.shift * 5, 0);
        (dottedRow ? corner.dirB : corner.dirA) = solid;
        corner.pitchA = corner.pitchB = 5 * 1024;
        CrossingRecord &p1 = dottedRow ? dmCrossing(&grid, 0, 1) : dmCrossing(&grid, 1, 0);
        CrossingRecord &p2 = dottedRow ? dmCrossing(&grid, 0, 2) : dmCrossing(&grid, 2, 0);
        p1.point = pt(0, 120);
        p2.point = pt(0, 240);
        p2.status = k.status2;
        const FixPoint before = corner.point;
        placeStartCornerOnDottedSide(&grid, k.mode);
        const FixPoint want = k.moves ? pt(0, 0) : before;
        EXPECT_LE(std::abs(corner.point.x - want.x), 52);
        EXPECT_LE(std::abs(corner.point.y - want.y), 52);
    }
}

// The outer corner (3, 3) of a last ring that its own search missed is put
// where the line through the last two crossings located on the last row
// meets the line through the last two on the last column (both bend 0.1
// pixel per pixel: they meet at (322.2, 322.2), not where the filled corner
// lay); it stays where it was when any of the four was only filled in, or
// when the ring has fewer than two crossings on each side before it.
TEST(DmOuterCorner, PlacedWhereTheOuterSidesMeet) {
    struct Case {
        int32_t d;
        int32_t status; // of crossing (d - 2, d); the others are located
        bool moves;
    };
    const Case cases[] = {{3, 0, true}, {3, 1, true}, {3, 4, false}, {3, -1, false}, {2, 0, false}};
    auto fix = [](double x, double y) {
        return FixPoint{static_cast<int32_t>(std::lround(x * 1024)),
                        static_cast<int32_t>(std::lround(y * 1024))};
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "d " << k.d << " status " << k.status);
        CrossingGrid grid{};
        const int32_t d = k.d;
        dmCrossing(&grid, d, d - 2).point = fix(100, 300);
        dmCrossing(&grid, d, d - 1).point = fix(200, 310);
        dmCrossing(&grid, d - 2, d).point = fix(300, 100);
        dmCrossing(&grid, d - 1, d).point = fix(310, 200);
        dmCrossing(&grid, d, d - 1).status = 1;
        dmCrossing(&grid, d - 1, d).status = 1;
        dmCrossing(&grid, d - 2, d).status = k.status;
        CrossingRecord &corner = dmCrossing(&grid, d, d);
        corner.point = fix(310, 330);
        corner.status = 4;
        placeOuterCornerOnSides(&grid, d);
        const double x = corner.point.x / 1024.0, y = corner.point.y / 1024.0;
        EXPECT_NEAR(x, k.moves ? 322.2 : 310, 0.3);
        EXPECT_NEAR(y, k.moves ? 322.2 : 330, 0.3);
        EXPECT_EQ(corner.status, 4);
    }
}

TEST_F(DmLineTest, LastRingCornerIsPlacedOnTheRegionsLastModule) {
    // The outer dotted border of the last region, drawn from the crossing
    // module (dark, on the solid boundary line) to the corner module, which
    // is light as on a symbol's dotted corner; the quiet zone lies beyond.
    // The corner placed from the crossing lands on the region's last module
    // or on the dark one before it, never past the region.
    struct Case {
        int32_t which; // 1: along A (a row), 0: along B (a column)
        int32_t count; // modules per region
        int pitch;     // pixels
    };
    const Case cases[] = {{1, 20, 6}, {1, 24, 6}, {0, 20, 6}, {0, 24, 5}, {1, 16, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "which " << c.which << " count " << c.count);
        canvas(400, 400);
        const std::vector<int> runs(static_cast<size_t>(c.count - 1), c.pitch);
        const double half = c.pitch / 2.0;
        if (c.which == 1)
            drawRuns(40, 100, runs);
        else
            drawRunsDown(100, 40, runs);
        CrossingGrid grid{};
        MultiRegionState st{};
        st.modulesAlongA = st.modulesAlongB = c.count;
        st.edgeNumerator = 8;
        CrossingRecord &from = c.which == 1 ? dmCrossing(&grid, 1, 0) : dmCrossing(&grid, 0, 1);
        from.point = c.which == 1 ? at(40 + half, 104) : at(104, 40 + half);
        from.dirA = kRight;
        from.dirB = kDown;
        from.pitchA = from.pitchB = c.pitch * 1024;
        ASSERT_EQ(placeLastRingCrossing(ctx.get(), &grid, &st, 1, c.which), 0);
        const FixPoint p = dmCrossing(&grid, 1, 1).point;
        const double along = (c.which == 1 ? p.x : p.y) / 1024.0 - 40 - half;
        const double module = along / c.pitch;
        EXPECT_GE(module, c.count - 2 - 0.25);
        EXPECT_LE(module, c.count - 1 + 0.25);
        EXPECT_NEAR((c.which == 1 ? p.y : p.x) / 1024.0, 104, 0.5);
    }
}

// A warped 120 x 120 that reads from a later start (the corner with a dotted
// side). That side's outer crossings are not found on the far half of the
// side; they used to be filled along the side's straight continuation, which
// runs off the curved symbol, and the far corner came out 38 px (over seven
// modules) off. Every reported corner lies within two modules (10 px) of the
// symbol's own; the far corners within a module.
TEST(DmSecondImage, WarpedShotFromADottedSideStartReportsTheSymbolsCorners) {
    const WarpedShot shot{&k120, 5, 0.7, 30, 43, 170, true};
    const std::string text = digitsFor(shot.size->modules * 2, shot.seed);
    RenderedSymbol truth;
    const GreyImage img = renderWarped(shot, text, &truth);
    const std::vector<Delivered> dense = decodeWarped(img, true);
    ASSERT_EQ(dense.size(), 1u);
    EXPECT_EQ(dense[0].text, text);
    std::string corners;
    for (int k = 0; k < 4; ++k)
        corners += std::to_string(dense[0].corners[k][0]) + "," +
                   std::to_string(dense[0].corners[k][1]) + " vs " +
                   std::to_string(truth.corners[k].x) + "," + std::to_string(truth.corners[k].y) +
                   "; ";
    EXPECT_LE(cornerError(dense[0], truth), 2 * shot.moduleSize) << corners;
    // The corner opposite the start and the two beside it.
    for (int k : {0, 1, 3})
        EXPECT_LE(std::hypot(dense[0].corners[k][0] - (truth.corners[k].x - 0.5),
                             dense[0].corners[k][1] - (truth.corners[k].y - 0.5)),
                  shot.moduleSize)
            << corners;
}

// Warped 144s read with the high-density option whose corners come from a
// dotted-side start only once its grid is rebuilt with the first step's
// pitch over the 23 modules it spans (before, another start read them with
// corners 2.3 to 2.9 px off): one result, exact text, corners within 1.5 px.
TEST(DmSecondImage, WarpedShotsFromADottedSideRetryReportTheSymbolsCorners) {
    const WarpedShot shots[] = {
        {&k144, 4, 0.7, 20, 130, 583, false},
        {&k144, 4, 0.7, 35, 130, 589, false},
    };
    for (const WarpedShot &shot : shots)
        expectWarpedShotRead(shot, 1.5, false);
}

// The second locator follows dark-on-light candidates only. A warped 120
// that reads only with the high-density option reads from a start handed
// over; rendered light on dark it stays unread (the second locator would
// read it if its light-on-dark candidates were handed over), and every start
// the second locator gave up was a dark-on-light one.
TEST(DmSecondImage, LightOnDarkCandidatesAreNeverHandedOver) {
    const WarpedShot shot{&k120, 5, 0.7, 30, 43, 170, true};
    const std::string text = digitsFor(shot.size->modules * 2, shot.seed);
    for (bool lightOnDark : {false, true}) {
        SCOPED_TRACE(lightOnDark ? "light on dark" : "dark on light");
        RenderedSymbol truth;
        const GreyImage img = renderWarped(shot, text, &truth, lightOnDark);
        TestDecoder dense({{683, 1}});
        dense.decode(img);
        if (lightOnDark) {
            EXPECT_TRUE(dense.results.empty());
        } else {
            ASSERT_EQ(dense.results.size(), 1u);
            EXPECT_EQ(dense.results[0].text, text);
        }
        const DataMatrixState &dm = kxd_context()->dm;
        for (int32_t i = 0; i < dm.secondFailedCount && i < DM_SECOND_FAILED_STARTS; ++i)
            EXPECT_EQ(dm.secondFailed[i].start.polarity, 1) << "failed start " << i;
    }
}

// Warped 96 and 120 of 4 px modules at steep tilt were read twice: first
// with a corner pulled in by up to 24 px, then again from a start at the
// true corner, outside that first outline. One result each, exact text.
TEST(DmSecondImage, WarpedSymbolReadFromTwoStartsIsDeliveredOnce) {
    const WarpedShot shots[] = {
        {&k96, 4, 0.7, 45, 225, 3, true},
        {&k120, 4, 0.7, 45, 225, 3, true},
    };
    for (const WarpedShot &shot : shots)
        expectWarpedShotRead(shot, kAnyCorners, false);
}
