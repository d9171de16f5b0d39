// Edge probes: band limits, edge selection modes, diagnostics, border probe,
// and a rendered straight edge found to a fraction of a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/geometry.h"
#include "frame/probes.h"
#include "linear/profile.h"
#include "render.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

// Image whose columns follow a 1-D grey profile (constant down each column).
std::vector<uint8_t> columnsImage(const std::vector<int> &cols, int h) {
    std::vector<uint8_t> img(cols.size() * h);
    for (int y = 0; y < h; ++y)
        for (size_t x = 0; x < cols.size(); ++x)
            img[y * cols.size() + x] = static_cast<uint8_t>(cols[x]);
    return img;
}

// A horizontal single-line probe starting at pixel (x, y).
EdgeProbe rowProbe(int x, int y, int length, int polarity, int num, int den) {
    EdgeProbe p{};
    lctd2pb0(&p, 1024, 0, length, polarity, den, num);
    p.startX = x * 1024;
    p.startY = y * 1024;
    return p;
}

// Profile: 200 for x < 10, 50 for 10..19, 200 for 20..29, 50 from 30 (falls, rises, falls).
std::vector<int> fallRiseFall(int w) {
    std::vector<int> c(w);
    for (int x = 0; x < w; ++x)
        c[x] = (x < 10 || (x >= 20 && x < 30)) ? 200 : 50;
    return c;
}

// The same sequence of numbers in [lo, hi] for a seed.
struct SeededNumbers {
    uint32_t r;
    int32_t operator()(int32_t lo, int32_t hi) {
        r = r * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((r >> 8) % static_cast<uint32_t>(hi - lo + 1));
    }
};

// A w x h picture of random blocks of `cell` pixels with grey noise of
// +-15, made the context's image (`img` holds its pixels).
void describeRandomBlocks(DecoderContext *ctx, std::vector<uint8_t> &img, int w, int h, int cell,
                          SeededNumbers &next) {
    std::vector<int32_t> cells(static_cast<size_t>(w / cell + 1) * (h / cell + 1));
    for (int32_t &c : cells)
        c = next(20, 230);
    img.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(
                cells[static_cast<size_t>(y / cell) * (w / cell + 1) + x / cell] + next(-15, 15));
    describeImage(ctx, img, w, h);
}

// A random probe of trial `trial` over a w x h picture: any direction (one
// in four along an axis), both polarities, lengths from `lowest` to 30,
// threshold ratios of 1 to 60 over 1 to `mostSpan`, bands of 0 to 3 lines
// either side, spans 1 to 3, starting up to two pixels beyond the
// picture's border.
EdgeProbe randomProbe(int trial, int32_t lowest, int32_t mostSpan, int w, int h,
                      SeededNumbers &next) {
    const double angle = next(0, 3599) * 3.14159265358979 / 1800;
    const bool axis = trial % 4 == 0;
    // Drawn one at a time: the order in which a call's arguments are
    // evaluated is the compiler's, and the draws must not depend on it.
    const int32_t ratioNum = next(1, 60);
    const int32_t ratioDen = next(1, mostSpan);
    const int32_t length = next(lowest, 30);
    EdgeProbe p{};
    lctd2pb0(
        &p,
        axis ? (trial % 8 ? 1024 : 0) : static_cast<int32_t>(std::lround(1024 * std::cos(angle))),
        axis ? (trial % 8 ? 0 : -1024) : static_cast<int32_t>(std::lround(1024 * std::sin(angle))),
        length, trial % 3 ? 1 : -1, ratioDen, ratioNum);
    p.startX = next(-2 * 1024, (w + 2) * 1024);
    p.startY = next(-2 * 1024, (h + 2) * 1024);
    p.halfWidth = next(0, 3);
    p.span = next(1, 3);
    return p;
}

} // namespace

TEST(Probes, LengthLimitAndImageTestOrder) {
    auto ctx = zeroedContext();
    const int w = 2100, h = 12;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h, 100);
    describeImage(ctx.get(), img, w, h);
    EdgeProbe p = rowProbe(10, 5, 2040, 1, 10, 1);
    p.span = 4;
    EXPECT_EQ(poeeEg02(ctx.get(), &p), 2040);
    p.span = 5;
    EXPECT_EQ(poeeEg02(ctx.get(), &p), kProbeTooLong);
    // Too long and outside: the image test comes first.
    p.startY = (h - 1) * 1024;
    EXPECT_EQ(poeeEg02(ctx.get(), &p), kProbeOutside);
}

TEST(Probes, BandTouchingTheBorderIsRefused) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(40 * 40, 100);
    describeImage(ctx.get(), img, 40, 40);
    // A row probe whose first margin sample falls on column 0.
    EdgeProbe p = rowProbe(1, 20, 10, 1, 10, 1);
    EXPECT_EQ(poeeEg02(ctx.get(), &p), kProbeOutside);
    p.startX = 2 * 1024;
    EXPECT_EQ(poeeEg02(ctx.get(), &p), 10);
    // A band of half-width 2 reaching row H - 1.
    p.halfWidth = 2;
    p.startY = 37 * 1024;
    EXPECT_EQ(poeeEg02(ctx.get(), &p), kProbeOutside);
    p.startY = 36 * 1024;
    EXPECT_EQ(poeeEg02(ctx.get(), &p), 10);
    EXPECT_EQ(p.normaliser, 5);
    // The slot is untouched by a refused probe.
    ctx->toolbox.slots[0].count = 77;
    p.startY = 37 * 1024;
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 1), kProbeOutside);
    EXPECT_EQ(ctx->toolbox.slots[0].count, 77);
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 3, 1), kProbeTooLong); // no such slot
}

TEST(Probes, AlternatingEdgesFollowPolarity) {
    auto ctx = zeroedContext();
    auto img = columnsImage(fallRiseFall(40), 12);
    describeImage(ctx.get(), img, 40, 12);
    EdgeProbe p = rowProbe(3, 6, 33, 1, 10, 1);
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 0, 1), 2); // three edges, two widths
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    // Edges between 9|10, 19|20, 29|30: sample 6.5, 16.5, 26.5 from start 3.
    EXPECT_EQ(s.edges[0], 65);
    EXPECT_EQ(s.edges[1], 165);
    EXPECT_EQ(s.edges[2], 265);
    EXPECT_EQ(s.widths[0], 100);
    EXPECT_EQ(s.widths[1], 100);
    EXPECT_EQ(p.edgeStrength[0], 150);
    EXPECT_EQ(p.edgeLevel[0], 125);
    EXPECT_EQ(p.maxSlope, 150);
    EXPECT_EQ(p.minSlope, -150);
    // With polarity -1 the first rise is the first edge.
    p.polaritySign = -1;
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 1, 1), 1);
    EXPECT_EQ(ctx->toolbox.slots[1].edges[0], 165);
    // Mode 8 keeps only the falls, mode 16 only the rises.
    p.polaritySign = 1;
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 0, 8), 1);
    EXPECT_EQ(s.edges[1], 265);
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 0, 16), 0);
    EXPECT_EQ(s.edges[0], 165);
}

TEST(Probes, SameSignExtremaReplaceOnlyWhenStronger) {
    auto ctx = zeroedContext();
    // 200 | 50 (fall) | 120 (rise 70) | 130 gap | 250 (rise 120 later) | ...
    std::vector<int> c(40, 200);
    for (int x = 10; x < 15; ++x)
        c[x] = 50;
    for (int x = 15; x < 20; ++x)
        c[x] = 120;
    for (int x = 20; x < 40; ++x)
        c[x] = 240; // a stronger rise follows the first
    auto img = columnsImage(c, 12);
    describeImage(ctx.get(), img, 40, 12);
    EdgeProbe p = rowProbe(3, 6, 33, 1, 10, 1);
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 0, 1), 1);
    EXPECT_EQ(ctx->toolbox.slots[0].edges[1], 165); // the stronger rise at 19|20
    // A weaker second rise is ignored.
    for (int x = 20; x < 40; ++x)
        c[x] = 150;
    img = columnsImage(c, 12);
    describeImage(ctx.get(), img, 40, 12);
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 0, 1), 1);
    EXPECT_EQ(ctx->toolbox.slots[0].edges[1], 115);
}

TEST(Probes, ModeTwoThresholdFromTheWeakerSlope) {
    auto ctx = zeroedContext();
    // Fall of 50, rise of 200, then a fall of 20 and a rise of 20.
    std::vector<int> c(60, 100);
    for (int x = 10; x < 20; ++x)
        c[x] = 50;
    for (int x = 20; x < 30; ++x)
        c[x] = 250;
    for (int x = 30; x < 40; ++x)
        c[x] = 230;
    for (int x = 40; x < 60; ++x)
        c[x] = 250;
    auto img = columnsImage(c, 12);
    describeImage(ctx.get(), img, 60, 12);
    EdgeProbe p = rowProbe(3, 6, 50, 1, 4, 2);
    ctx->linear.moduleEstimate = 10;
    // Threshold 50 x normaliser / 2 = 25: the fall and rise of 20 are not edges.
    ASSERT_EQ(poeeEg01(ctx.get(), &p, 0, 2), 1);
    EXPECT_EQ(p.maxSlope, 200);
    EXPECT_EQ(p.minSlope, -50);
    // Mode 1 with ratio 4 / 2 (raised to 2 x normaliser) finds them.
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 1), 3);
    // A small module estimate halves the mode-2 threshold: 12 < 20.
    ctx->linear.moduleEstimate = 4;
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 2), 3);
    // The weaker extreme itself is no edge at threshold equality.
    p.ratioDen = 1;
    ctx->linear.moduleEstimate = 10;
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 2), -1);
}

TEST(Probes, ModeFourDiagnostics) {
    auto ctx = zeroedContext();
    EdgeProbe p = rowProbe(3, 6, 30, 1, 200, 1); // threshold 32: weak edges fail
    // Only rises: D never negative.
    std::vector<int> up(40, 100);
    for (int x = 20; x < 40; ++x)
        up[x] = 120;
    auto img = columnsImage(up, 12);
    describeImage(ctx.get(), img, 40, 12);
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 4), -3);
    EXPECT_EQ(ctx->toolbox.slots[0].count, -1);
    // A weak fall in the far half: -1; in the near half: -2.
    std::vector<int> far(40, 120);
    for (int x = 28; x < 40; ++x)
        far[x] = 100;
    img = columnsImage(far, 12);
    describeImage(ctx.get(), img, 40, 12);
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 4), -1);
    std::vector<int> nearFall(40, 120);
    for (int x = 8; x < 40; ++x)
        nearFall[x] = 100;
    img = columnsImage(nearFall, 12);
    describeImage(ctx.get(), img, 40, 12);
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 4), -2);
    // One strong fall: count 0, and the point comes back from poeeEg00.
    std::vector<int> fall(40, 220);
    for (int x = 15; x < 40; ++x)
        fall[x] = 30;
    img = columnsImage(fall, 12);
    describeImage(ctx.get(), img, 40, 12);
    FixPoint pt{};
    EXPECT_EQ(poeeEg00(ctx.get(), &p, &pt, 0), 0);
    EXPECT_EQ(pt.x, 14 * 1024 + 512);
    EXPECT_EQ(pt.y, 6 * 1024);
}

TEST(Probes, SideProbeRetriesTowardsTheEdge) {
    auto ctx = zeroedContext();
    // A gentle ramp from x = 49 and a sharp fall at 54|55.
    std::vector<int> c(80, 220);
    for (int x = 49; x < 55; ++x)
        c[x] = 220 - 5 * (x - 48);
    for (int x = 55; x < 80; ++x)
        c[x] = 30;
    auto img = columnsImage(c, 12);
    describeImage(ctx.get(), img, 80, 12);
    EdgeProbe p = rowProbe(0, 0, 20, 1, 20, 1);
    p.normalX = 0;
    p.normalY = 1024;
    FixPoint pt{};
    // Centred on x = 40 (samples 30..49) only the ramp's weak start is seen, in
    // the far half: the probe is moved to start at the centre and finds the fall.
    ASSERT_EQ(poeeEg03(ctx.get(), &pt, &p, 40 * 1024, 5 * 1024, 1), 0);
    EXPECT_EQ(p.startX, 40 * 1024);
    EXPECT_GT(pt.x, 54 * 1024);
    EXPECT_LT(pt.x, 55 * 1024);
    EXPECT_EQ(pt.y, 6 * 1024);
    // Near the image border the probe is retried at half length.
    std::vector<int> d(30, 220);
    for (int x = 15; x < 30; ++x)
        d[x] = 30;
    img = columnsImage(d, 12);
    describeImage(ctx.get(), img, 30, 12);
    ASSERT_EQ(poeeEg03(ctx.get(), &pt, &p, 14 * 1024, 5 * 1024, 0), 0);
    EXPECT_EQ(pt.x, 14 * 1024 + 512);
    EXPECT_EQ(p.length, 20); // restored
}

TEST(Probes, SingleLineFirstEdge) {
    auto ctx = zeroedContext();
    auto img = columnsImage(fallRiseFall(40), 12);
    describeImage(ctx.get(), img, 40, 12);
    EdgeProbe p = rowProbe(3, 6, 30, 1, 20, 1);
    p.halfWidth = 3;
    FixPoint pt{};
    int32_t pos = 0, strength = 0;
    ASSERT_EQ(poeeMe00(ctx.get(), &p, &pt, &pos, &strength, 0), 0);
    EXPECT_EQ(p.halfWidth, 0);
    EXPECT_EQ(pos, 65);
    EXPECT_EQ(strength, 150);
    EXPECT_EQ(pt.x, 3 * 1024 + 6 * 1024 + 512);
    // Threshold above every slope: nothing.
    p.ratioNum = 400;
    EXPECT_EQ(poeeFr01(ctx.get(), &p, 0), -1);
    EXPECT_EQ(ctx->toolbox.slots[0].count, -1);
    // Outside and too long.
    EdgeProbe q = rowProbe(0, 6, 10, 1, 20, 1);
    EXPECT_EQ(poeeFr01(ctx.get(), &q, 0), kProbeOutside);
}

TEST(Probes, StrengthsAndScanLineConversion) {
    auto ctx = zeroedContext();
    auto img = columnsImage(fallRiseFall(40), 12);
    describeImage(ctx.get(), img, 40, 12);
    EdgeProbe p = rowProbe(3, 6, 33, 1, 10, 1);
    int32_t strengths[2] = {-1, -1};
    ASSERT_EQ(poeeEs00(ctx.get(), &p, strengths, 2, 0), 2);
    EXPECT_EQ(strengths[0], 150);
    EXPECT_EQ(strengths[1], 150);
    ASSERT_EQ(poeeEc00(ctx.get(), &p, 3, 36), 5);
    const ScanLineEdges &l = ctx->toolbox.scanLine;
    EXPECT_EQ(l.position[0], 3);
    EXPECT_EQ(l.strength[0], 0);
    // 3 + 6.5 = 9.5 rounds to 10.
    EXPECT_EQ(l.position[1], 10);
    EXPECT_LT(l.strength[1], 0);
    EXPECT_EQ(l.position[2], -20);
    EXPECT_GT(l.strength[2], 0);
    EXPECT_EQ(l.position[3], 30);
    EXPECT_EQ(l.position[4], 36);
    EXPECT_EQ(l.strength[4], 0);
    // A probe of fewer than 3 samples gives the two sentinels only.
    EdgeProbe s = rowProbe(3, 6, 2, 1, 10, 1);
    EXPECT_EQ(poeeEc00(ctx.get(), &s, 3, 5), 2);
}

TEST(Probes, ScanLineConversionKeepsWithinTheList) {
    auto ctx = zeroedContext();
    // 2000 columns alternating every pixel pair: about 1000 edges.
    std::vector<int> c(2040);
    for (size_t x = 0; x < c.size(); ++x)
        c[x] = (x / 2) % 2 ? 30 : 220;
    auto img = columnsImage(c, 8);
    describeImage(ctx.get(), img, static_cast<int>(c.size()), 8);
    EdgeProbe p = rowProbe(5, 4, 2000, 1, 10, 1);
    EXPECT_EQ(poeeEc00(ctx.get(), &p, 5, 2005), kScanLineEntries);
    EXPECT_EQ(ctx->toolbox.scanLine.position[kScanLineEntries - 1], 2005);
    // The edge slots stop at 512 edges.
    EXPECT_EQ(poeeEg01(ctx.get(), &p, 0, 1), kSlotMaxEdges - 1);
}

TEST(Probes, BorderProbeAndAcceptance) {
    auto ctx = zeroedContext();
    // A vertical border: dark left of x = 30, light right of it.
    std::vector<int> c(60, 220);
    for (int x = 0; x < 30; ++x)
        c[x] = 30;
    auto img = columnsImage(c, 60);
    describeImage(ctx.get(), img, 60, 60);
    // The probe runs right to left (light to dark) and steps down the border.
    EdgeProbe p{};
    lctd2pb0(&p, -1024, 0, 20, 1, 1, 20);
    p.normalX = 0;
    p.normalY = 1024;
    p.halfWidth = 8;
    BorderRecord b{};
    BorderStart st{30 * 1024, 20 * 1024, 0, 0};
    ASSERT_EQ(poeeBr00(ctx.get(), &b, &p, &st), 0);
    EXPECT_EQ(b.first.x, 29 * 1024 + 512);
    EXPECT_EQ(b.first.y, 28 * 1024);
    EXPECT_EQ(b.second.x, 29 * 1024 + 512);
    EXPECT_EQ(b.second.y, 44 * 1024);
    EXPECT_EQ(b.line.orientation, -1);
    EXPECT_EQ(b.line.dirX, 0);
    EXPECT_EQ(b.line.dirY, 1024);
    EXPECT_EQ(p.ratioNum, 20); // restored
    EXPECT_EQ(p.normalY, 1024);
    const int32_t s = b.level[0] + b.level[1];
    ASSERT_EQ(s, 250);
    // Accepted strictly between refEdgeLevel and 4 x refEdgeLevel.
    struct Case {
        int32_t ref, result;
    } cases[] = {{250, -1}, {249, 0}, {63, 0}, {62, -1}, {0, -1}};
    for (const auto &cs : cases) {
        ctx->toolbox.refEdgeLevel = cs.ref;
        FixLine out{9, 9, 9, 9, 9};
        EXPECT_EQ(poeeBr01(ctx.get(), &out, 30 * 1024, 20 * 1024, &p), cs.result) << cs.ref;
        if (cs.result == 0) {
            EXPECT_EQ(out.dirY, 1024);
        }
    }
    // No border under the probe: no first point.
    std::vector<uint8_t> flat(60 * 60, 128);
    describeImage(ctx.get(), flat, 60, 60);
    EXPECT_EQ(poeeBr00(ctx.get(), &b, &p, &st), -3);
}

TEST(Probes, RenderedEdgeAtThirtyDegrees) {
    auto ctx = zeroedContext();
    // One dark module, 120 pixels wide, turned by 30 degrees.
    SymbolModules m;
    m.cols = 1;
    m.rows = 1;
    m.cells = {1};
    m.rowHeights = {1.0};
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = 120;
    sp.angleDeg = 30;
    sp.quietZone = 0.5;
    RenderOptions ro;
    ro.width = 300;
    ro.height = 300;
    ro.darkLevel = 30;
    ro.lightLevel = 220;
    ro.blurSigma = 0.7;
    RenderedSymbol placed;
    GreyImage img = render_symbol(sp, ro, &placed);
    ASSERT_EQ(img.width, 300);
    describeImage(ctx.get(), img.pixels.data(), img.width, img.height, img.width);
    // Side from corner 0 to corner 1; toolkit pixel (x, y) covers [x, x + 1),
    // so our pixel-centre coordinates are the toolkit's minus one half.
    const Point2 a = placed.corners[0], b = placed.corners[1];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    const Point2 c = placed.corners[2];
    // Outward normal: away from the opposite corner.
    double nx = -uy, ny = ux;
    if ((c.x - a.x) * nx + (c.y - a.y) * ny > 0)
        nx = -nx, ny = -ny;
    for (double t : {0.3, 0.5, 0.7}) {
        const double ex = a.x + t * (b.x - a.x) - 0.5, ey = a.y + t * (b.y - a.y) - 0.5;
        // Probe from outside (light) inwards (dark), 30 samples centred on the edge + 3 px.
        EdgeProbe p{};
        const int32_t sx = static_cast<int32_t>(std::lround(-nx * 1024));
        const int32_t sy = static_cast<int32_t>(std::lround(-ny * 1024));
        lctd2pb0(&p, sx, sy, 30, 1, 1, 20);
        p.startX = static_cast<int32_t>(std::lround((ex + nx * 18) * 1024));
        p.startY = static_cast<int32_t>(std::lround((ey + ny * 18) * 1024));
        FixPoint pt{};
        ASSERT_EQ(poeeEg00(ctx.get(), &p, &pt, 0), 0) << t;
        const double px = pt.x / 1024.0, py = pt.y / 1024.0;
        const double dist = (px - ex) * nx + (py - ey) * ny;
        EXPECT_LT(std::fabs(dist), 0.2) << "t=" << t << " found (" << px << "," << py << ")";
        // A band probe (5 lines) agrees too.
        p.halfWidth = 2;
        p.startX = static_cast<int32_t>(std::lround((ex + nx * 18) * 1024));
        p.startY = static_cast<int32_t>(std::lround((ey + ny * 18) * 1024));
        ASSERT_EQ(poeeEg00(ctx.get(), &p, &pt, 0), 0) << t;
        const double d2 = (pt.x / 1024.0 - ex) * nx + (pt.y / 1024.0 - ey) * ny;
        EXPECT_LT(std::fabs(d2), 0.5) << "band t=" << t;
    }
}

// The band's slopes equal the plain sums over its profile for every span,
// both polarities, single lines and bands, on and between pixel centres;
// a band's profile sums the nearest pixels across it.
TEST(Probes, BandSlopesAreThePlainSumsOfTheProfile) {
    auto ctx = zeroedContext();
    const int w = 120, h = 80;
    const std::vector<uint8_t> img = randomPixels(w, h, 12345u);
    describeImage(ctx.get(), img, w, h);
    struct Step {
        int32_t x, y;
    };
    const Step steps[] = {{1024, 0}, {0, -1024}, {887, 512}, {-724, 724}};
    for (const Step st : steps)
        for (int32_t span = 1; span <= 4; ++span)
            for (int32_t half = 0; half <= 2; ++half)
                for (int32_t polarity : {1, -1})
                    for (int32_t offset : {0, 300}) {
                        EdgeProbe p{};
                        lctd2pb0(&p, st.x, st.y, 30, polarity, 1, 1);
                        p.startX = 60 * 1024 + offset;
                        p.startY = 40 * 1024 + offset;
                        p.span = span;
                        p.halfWidth = half;
                        ASSERT_EQ(poeeEg02(ctx.get(), &p), 30);
                        const int32_t *prof = ctx->linear.profile.samples;
                        const int32_t *d = ctx->linear.profile.derivative;
                        // A band samples the nearest pixels across its width.
                        for (int32_t k = 0; half > 0 && k < 30 + 2 * span; ++k) {
                            int32_t sum = 0;
                            for (int32_t j = -half; j <= half; ++j) {
                                const int64_t x =
                                    p.startX + int64_t{k - span} * p.stepX + int64_t{j} * p.normalX;
                                const int64_t y =
                                    p.startY + int64_t{k - span} * p.stepY + int64_t{j} * p.normalY;
                                sum += img[((y + 512) >> 10) * w + ((x + 512) >> 10)];
                            }
                            EXPECT_EQ(prof[k], sum) << span << " " << half << " " << k;
                        }
                        int32_t mx = 0, mn = 0;
                        for (int32_t k = 0; k < 30; ++k) {
                            int32_t s = 0;
                            for (int32_t m = 0; m < span; ++m)
                                s += prof[k + span + 1 + m] - prof[k + span - 1 - m];
                            s *= polarity;
                            EXPECT_EQ(d[k], s) << span << " " << half << " " << polarity;
                            mx = std::max(mx, s);
                            mn = std::min(mn, s);
                        }
                        const int32_t norm = span * (2 * half + 1);
                        EXPECT_EQ(p.normaliser, norm);
                        EXPECT_EQ(p.maxSlope, mx / norm);
                        EXPECT_EQ(p.minSlope, mn / norm);
                    }
}

// A bilinear band (a single line, or a band of a six-sample probe) is the
// sum of the bilinear values across it: in the four axis directions with a
// start between pixel centres (rounded along the axis, so one fraction
// remains), along whole-pixel diagonals (both fractions kept) and along
// directions between pixels.
TEST(Probes, BilinearBandsAreThePlainBilinearSums) {
    auto ctx = zeroedContext();
    const int w = 140, h = 110;
    const std::vector<uint8_t> img = randomPixels(w, h, 777u);
    describeImage(ctx.get(), img, w, h);
    struct Case {
        int32_t stepX, stepY, fracX, fracY;
    };
    const Case cases[] = {{1024, 0, 0, 300},      {1024, 0, 1023, 1},     {-1024, 0, 0, 700},
                          {0, 1024, 300, 0},      {0, -1024, 5, 0},       {0, 1024, 300, 700},
                          {-1024, 0, 512, 511},   {1024, 0, 300, 0},      {0, -1024, 0, 900},
                          {1024, 1024, 300, 700}, {-1024, 2048, 5, 1000}, {2048, -1024, 0, 0},
                          {887, 512, 300, 700},   {-724, 724, 0, 0},      {-300, -979, 1000, 17}};
    for (const Case &cs : cases)
        for (const auto &[length, half] : {std::pair{6, 0}, std::pair{6, 3}, std::pair{25, 0}})
            for (int32_t span : {1, 2}) {
                EdgeProbe p{};
                lctd2pb0(&p, cs.stepX, cs.stepY, length, 1, 1, 1);
                p.startX = 60 * 1024 + cs.fracX;
                p.startY = 50 * 1024 + cs.fracY;
                p.span = span;
                p.halfWidth = half;
                ASSERT_EQ(poeeEg02(ctx.get(), &p), length);
                // An axis-parallel probe starts on the pixel centre along its axis.
                EXPECT_EQ(p.startX & 1023, cs.stepY == 0 ? 0 : cs.fracX);
                EXPECT_EQ(p.startY & 1023, cs.stepX == 0 ? 0 : cs.fracY);
                const int32_t x0 = p.startX, y0 = p.startY;
                const int32_t *prof = ctx->linear.profile.samples;
                for (int32_t k = 0; k < length + 2 * span; ++k) {
                    int32_t sum = 0;
                    for (int32_t j = -half; j <= half; ++j)
                        sum += fxmtbl01(img.data(), w, x0 + (k - span) * p.stepX + j * p.normalX,
                                        y0 + (k - span) * p.stepY + j * p.normalY);
                    EXPECT_EQ(prof[k], sum) << cs.stepX << " " << cs.stepY << " " << cs.fracX << " "
                                            << cs.fracY << " " << length << " " << half << " " << k;
                }
            }
}

// Turned bands (one, three and five lines, in any direction that is not
// along an axis) are the plain sums of their lines' values: bilinear for a
// single line and for six-sample probes, the nearest pixels otherwise,
// each line's position worked out from the start with its own multiples
// of the step and the normal. Thousands of random directions, starts and
// spans, so that every carry of a line's position from the last one's and
// every order of the lines occurs.
TEST(Probes, TurnedBandsAreThePlainSumsOfTheirLines) {
    auto ctx = zeroedContext();
    const int w = 100, h = 90;
    const std::vector<uint8_t> img = randomPixels(w, h, 4242u);
    describeImage(ctx.get(), img, w, h);
    SeededNumbers next{97};
    int bilinearBands = 0, nearestBands = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        const double angle = next(0, 3599) * 3.14159265358979 / 1800;
        const int32_t stepX = static_cast<int32_t>(std::lround(1024 * std::cos(angle)));
        const int32_t stepY = static_cast<int32_t>(std::lround(1024 * std::sin(angle)));
        if (((stepX | stepY) & 1023) == 0)
            continue;
        const int32_t half = trial % 3;
        const int32_t length = trial % 4 == 0 ? 6 : next(4, 12);
        EdgeProbe p{};
        lctd2pb0(&p, stepX, stepY, length, trial % 2 ? 1 : -1, 1, 1);
        p.startX = next(30 * 1024, 70 * 1024);
        p.startY = next(30 * 1024, 60 * 1024);
        p.halfWidth = half;
        p.span = next(1, 3);
        ASSERT_EQ(poeeEg02(ctx.get(), &p), length) << trial;
        const bool bilinear = half == 0 || length == 6;
        ++(bilinear ? bilinearBands : nearestBands);
        const int32_t *prof = ctx->linear.profile.samples;
        for (int32_t k = 0; k < length + 2 * p.span; ++k) {
            int32_t sum = 0;
            for (int32_t j = -half; j <= half; ++j) {
                const int64_t x = p.startX + int64_t{k - p.span} * p.stepX + int64_t{j} * p.normalX;
                const int64_t y = p.startY + int64_t{k - p.span} * p.stepY + int64_t{j} * p.normalY;
                sum += bilinear ? fxmtbl01(img.data(), w, static_cast<int32_t>(x),
                                           static_cast<int32_t>(y))
                                : img[static_cast<size_t>((y + 512) >> 10) * w + ((x + 512) >> 10)];
            }
            ASSERT_EQ(prof[k], sum) << trial << " " << stepX << " " << stepY << " " << half << " "
                                    << length << " " << k;
        }
    }
    EXPECT_GT(bilinearBands, 2500);
    EXPECT_GT(nearestBands, 2500);
}

// Bands of every total length (the samples and the spans either side) from
// 2 to 44, in every direction, of 1, 3, 5 and 7 lines, bilinear and nearest
// pixels, are the plain sums of their lines' values, and their slopes the
// plain differences: on pictures whose rows are exactly as wide as the
// picture, longer (a line step past the width) and too long or too wide for
// the probe's 16-bit row products (where it takes its other form). Starts
// lie anywhere the band fits, often against the border, so that the last
// pixels of a line are read at the picture's edge. The oracle is the plain
// weighted sum of a sample's four pixels.
TEST(Probes, BandsOfEveryLengthAreThePlainSumsOfTheirLines) {
    struct Picture {
        int32_t width, height, lineDelta;
    };
    const Picture pictures[] = {{90, 70, 90}, {90, 70, 131}, {60, 40, 33000}, {32770, 48, 32770}};
    auto plainBilinear = [](const uint8_t *px, int32_t ld, int64_t x, int64_t y) {
        const int64_t fx = x & 1023, fy = y & 1023;
        const uint8_t *q = px + (y >> 10) * ld + (x >> 10);
        const int64_t sum = (1024 - fx) * (1024 - fy) * q[0] + fx * (1024 - fy) * q[1] +
                            (1024 - fx) * fy * q[ld] + fx * fy * q[ld + 1];
        return static_cast<int32_t>(sum >> 20);
    };
    SeededNumbers next{2027};
    for (const Picture &pic : pictures) {
        const std::vector<uint8_t> img =
            randomPixels(pic.lineDelta, pic.height, static_cast<uint32_t>(pic.lineDelta));
        auto ctx = zeroedContext();
        describeImage(ctx.get(), img.data(), pic.width, pic.height, pic.lineDelta);
        // Counts of measured bands by total length modulo 4 and by form.
        int32_t measured[4][2] = {};
        for (int trial = 0; trial < 12000; ++trial) {
            const int32_t length = next(0, 38);
            const int32_t span = next(1, 3);
            const int32_t half = next(0, 3);
            const int32_t turn = next(0, 3599);
            const double angle = turn * 3.14159265358979 / 1800;
            const int32_t stepX = static_cast<int32_t>(std::lround(1024 * std::cos(angle)));
            const int32_t stepY = static_cast<int32_t>(std::lround(1024 * std::sin(angle)));
            EdgeProbe p{};
            lctd2pb0(&p, stepX, stepY, length, trial % 2 ? 1 : -1, 1, 1);
            p.halfWidth = half;
            p.span = span;
            // The band reaches about (length + 2 * span) pixels along and
            // `half` across; start where most bands fit, a third of them
            // near a corner.
            const int32_t reach = length + 2 * span + half + 2;
            const int32_t maxX = std::max<int32_t>(2, pic.width - 2) * 1024;
            const int32_t maxY = std::max<int32_t>(2, pic.height - 2) * 1024;
            if (trial % 3 == 0) {
                const int32_t cornerX = stepX >= 0 ? 2 * 1024 : maxX;
                const int32_t cornerY = stepY >= 0 ? 2 * 1024 : maxY;
                p.startX = cornerX + next(-1024, 1024);
                p.startY = cornerY + next(-1024, 1024);
            } else {
                const int32_t farX = std::min(maxX, (2 * reach + 4) * 1024);
                const int32_t farY = std::min(maxY, (2 * reach + 4) * 1024);
                p.startX = next(1024, farX);
                p.startY = next(1024, farY);
            }
            const int32_t got = poeeEg02(ctx.get(), &p);
            if (got == kProbeOutside)
                continue;
            ASSERT_EQ(got, length) << trial;
            const bool bilinear = half == 0 || length == 6;
            const int32_t total = length + 2 * span;
            ++measured[total % 4][bilinear ? 1 : 0];
            const int32_t *prof = ctx->linear.profile.samples;
            for (int32_t k = 0; k < total; ++k) {
                int32_t sum = 0;
                for (int32_t j = -half; j <= half; ++j) {
                    const int64_t x = p.startX + int64_t{k - span} * stepX + int64_t{j} * p.normalX;
                    const int64_t y = p.startY + int64_t{k - span} * stepY + int64_t{j} * p.normalY;
                    sum += bilinear ? plainBilinear(img.data(), pic.lineDelta, x, y)
                                    : img[static_cast<size_t>((y + 512) >> 10) * pic.lineDelta +
                                          static_cast<size_t>((x + 512) >> 10)];
                }
                ASSERT_EQ(prof[k], sum)
                    << pic.lineDelta << " " << trial << " " << stepX << " " << stepY << " " << half
                    << " " << length << " " << span << " " << k;
            }
            const int32_t *d = ctx->linear.profile.derivative;
            int32_t mx = 0, mn = 0;
            for (int32_t k = 0; k < length; ++k) {
                int32_t slope = 0;
                for (int32_t m = 0; m < span; ++m)
                    slope += prof[k + span + 1 + m] - prof[k + span - 1 - m];
                slope *= trial % 2 ? 1 : -1;
                ASSERT_EQ(d[k], slope) << pic.lineDelta << " " << trial << " " << k;
                mx = std::max(mx, slope);
                mn = std::min(mn, slope);
            }
            const int32_t norm = span * (2 * half + 1);
            ASSERT_EQ(p.maxSlope, mx / norm) << trial;
            ASSERT_EQ(p.minSlope, mn / norm) << trial;
        }
        for (int32_t tail = 0; tail < 4; ++tail)
            for (int32_t form = 0; form < 2; ++form)
                EXPECT_GT(measured[tail][form], 150) << pic.lineDelta << " " << tail << " " << form;
    }
}

// A probe is refused as outside exactly when one of its band's four
// corners, rounded to whole pixels, leaves 1..W-2 or 1..H-2: random probes
// in every direction, near and across the border, against the corners.
TEST(Probes, OutsideExactlyWhenACornerLeavesTheImage) {
    auto ctx = zeroedContext();
    const int w = 60, h = 45;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h, 100);
    describeImage(ctx.get(), img, w, h);
    uint32_t r = 99;
    auto next = [&r](int32_t lo, int32_t hi) {
        r = r * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((r >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    int outside = 0, inside = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const double angle = next(0, 3599) * 3.14159265358979 / 1800;
        const int32_t stepX =
            trial % 5 == 0 ? 0 : static_cast<int32_t>(std::lround(1024 * std::cos(angle)));
        const int32_t stepY = trial % 5 == 0
                                  ? (trial % 2 ? 1024 : -1024)
                                  : static_cast<int32_t>(std::lround(1024 * std::sin(angle)));
        EdgeProbe p{};
        lctd2pb0(&p, stepX, stepY, next(-2, 40), 1, 1, 1);
        p.startX = next(-4 * 1024, (w + 4) * 1024);
        p.startY = next(-4 * 1024, (h + 4) * 1024);
        p.halfWidth = next(0, 4);
        p.span = next(1, 3);
        const int32_t got = poeeEg02(ctx.get(), &p); // rounds an axis probe's start first
        const int64_t c = p.span, a = p.halfWidth, n = p.length;
        bool out = false;
        for (int64_t k : {-c, n + c})
            for (int64_t j : {-a, a}) {
                const int64_t x = (p.startX + k * p.stepX + j * p.normalX + 512) >> 10;
                const int64_t y = (p.startY + k * p.stepY + j * p.normalY + 512) >> 10;
                out = out || x < 1 || y < 1 || x > w - 2 || y > h - 2;
            }
        if (out) {
            ++outside;
            EXPECT_EQ(got, kProbeOutside) << trial;
        } else {
            ++inside;
            EXPECT_EQ(got, n < 0 ? kProbeTooLong : n) << trial;
        }
    }
    EXPECT_GT(outside, 1000);
    EXPECT_GT(inside, 300);
}

// The cheap look at a probe's first slopes never misses a first edge that
// the full probe in mode 1 finds at index `last` or before: over random
// probes in every direction, bands and lengths (near and across the image
// border, so that some bands reach it) on a picture of random blocks, a
// "no" always goes with a full probe that finds no edge or a first edge
// past sample last + 1/2, and the answer is the full derivative's own
// (a fall beyond the threshold that is a local least slope at 1..last)
// whenever the look is shorter than the probe.
TEST(Probes, FallWithinAgreesWithTheFullProbe) {
    auto ctx = zeroedContext();
    const int w = 90, h = 70;
    SeededNumbers next{4242};
    std::vector<uint8_t> img;
    describeRandomBlocks(ctx.get(), img, w, h, 3, next);
    int refused = 0, outside = 0, found = 0, shortcut = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        EdgeProbe p = randomProbe(trial, 4, 3, w, h, next);
        const int32_t last = next(1, 12);
        const EdgeProbe before = p;
        const bool may = probes_fallWithin(ctx.get(), &p, last);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << trial;
        EdgeProbe full = p;
        const int32_t n = poeeEg01(ctx.get(), &full, 0, 1);
        // The look samples as the full probe does: never six samples with a
        // band wider than a line (those sample bilinearly).
        const int32_t look = last + 2 == 6 && p.halfWidth > 0 ? 7 : last + 2;
        const bool lookShorter = p.length != 6 && look < p.length;
        if (!may) {
            ++refused;
            if (n >= 0)
                EXPECT_GT(ctx->toolbox.slots[0].edges[0], 10 * last + 5) << trial;
            else
                ++outside;
        }
        if (n >= 0 && ctx->toolbox.slots[0].edges[0] <= 10 * last + 5)
            ++found;
        if (n == kProbeOutside || !lookShorter)
            continue;
        ++shortcut;
        const int32_t *d = ctx->linear.profile.derivative;
        int32_t t = static_cast<int32_t>(int64_t{full.normaliser} * full.ratioNum / full.ratioDen);
        t = std::clamp(t, 2 * full.normaliser, 32 * full.normaliser);
        bool fall = false;
        for (int32_t i = 1; i <= last; ++i)
            fall = fall || (d[i] < -t && d[i] < d[i - 1] && d[i] <= d[i + 1]);
        EXPECT_EQ(may, fall) << trial;
    }
    EXPECT_GT(refused, 1000);
    EXPECT_GT(outside, 200);
    EXPECT_GT(found, 1000);
    EXPECT_GT(shortcut, 2000);
}

// A walk step's first edge is poeeEg01's first edge in mode 1: over random
// probes in every direction, bands, spans, lengths and both polarities on a
// picture of random blocks (near and across the image border), the answer
// (border, no edge, an edge) is the full probe's, and with an edge its
// position, index, strength and level, the slopes and the normaliser are
// those the full probe leaves. Thresholds run from below the noise to
// above most blocks' steps, so that falls stronger than the first one
// before a rise (which replace it) occur.
TEST(Probes, FirstEdgeAgreesWithTheFullProbe) {
    auto ctx = zeroedContext();
    const int w = 90, h = 70;
    SeededNumbers next{777};
    std::vector<uint8_t> img;
    describeRandomBlocks(ctx.get(), img, w, h, 2, next);
    int outside = 0, none = 0, found = 0, replaced = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        EdgeProbe p = randomProbe(trial, 3, 4, w, h, next);
        EdgeProbe full = p;
        const int32_t n = poeeEg01(ctx.get(), &full, 0, 1);
        const ProbeEdgeSlot want = ctx->toolbox.slots[0];
        // The selection's first fall, before any stronger fall replaced it.
        const int32_t *d = ctx->linear.profile.derivative;
        int32_t firstFall = -1;
        if (n >= 0) {
            const int32_t t = std::clamp(
                static_cast<int32_t>(int64_t{full.normaliser} * full.ratioNum / full.ratioDen),
                2 * full.normaliser, 32 * full.normaliser);
            for (int32_t i = 1; firstFall < 0 && i + 1 < full.length; ++i)
                if (d[i] < -t && d[i] < d[i - 1] && d[i] <= d[i + 1])
                    firstFall = i;
        }
        ctx->toolbox.slots[0] = ProbeEdgeSlot{};
        const int32_t got = probes_firstEdge(ctx.get(), &p, 0);
        const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        if (n == kProbeOutside || n == kProbeTooLong) {
            ++outside;
            EXPECT_EQ(got, n) << trial;
            continue;
        }
        if (n < 0) {
            ++none;
            EXPECT_EQ(got, -1) << trial;
            EXPECT_EQ(s.count, -1) << trial;
            continue;
        }
        ++found;
        if (firstFall != full.edgeIndex[0])
            ++replaced;
        ASSERT_EQ(got, 0) << trial;
        EXPECT_EQ(s.count, 0) << trial;
        EXPECT_EQ(s.edges[0], want.edges[0]) << trial;
        EXPECT_EQ(p.edgeIndex[0], full.edgeIndex[0]) << trial;
        EXPECT_EQ(p.edgeStrength[0], full.edgeStrength[0]) << trial;
        EXPECT_EQ(p.edgeLevel[0], full.edgeLevel[0]) << trial;
        EXPECT_EQ(p.maxSlope, full.maxSlope) << trial;
        EXPECT_EQ(p.minSlope, full.minSlope) << trial;
        EXPECT_EQ(p.normaliser, full.normaliser) << trial;
        EXPECT_EQ(p.startX, full.startX) << trial;
        EXPECT_EQ(p.startY, full.startY) << trial;
    }
    EXPECT_GT(outside, 2000);
    EXPECT_GT(none, 1000);
    EXPECT_GT(found, 5000);
    EXPECT_GT(replaced, 200);
}

// The probe's results never change with how it computes them: over random
// probes of every sampling form (whole-pixel bands, axis probes between
// pixel centres, turned bilinear lines and nearest-pixel bands, six-sample
// bands), every span, band width, polarity and edge selection mode, near
// and across the picture's border and with lengths the probe refuses,
// a digest of the return values, the probes as left, the slots, the
// profiles and the slopes is the one recorded when the probe was known
// good. Any changed value, however rare, changes the digest.
TEST(Probes, ResultsOfManyRandomProbesAreUnchanged) {
    auto ctx = zeroedContext();
    const int w = 90, h = 70;
    SeededNumbers next{31337};
    std::vector<uint8_t> img;
    describeRandomBlocks(ctx.get(), img, w, h, 2, next);
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](const void *data, size_t bytes) {
        const auto *b = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < bytes; ++i)
            digest = (digest ^ b[i]) * 1099511628211ull;
    };
    const int32_t modes[] = {0, 1, 2, 4, 8, 16};
    int measured = 0;
    for (int trial = 0; trial < 40000; ++trial) {
        EdgeProbe p = randomProbe(trial, 3, 4, w, h, next);
        const int32_t form = next(0, 9);
        if (form == 0) { // whole pixels: start, step and normal
            p.startX &= ~1023;
            p.startY &= ~1023;
        } else if (form == 1) { // a refused length
            p.length = next(-3, -1);
        } else if (form == 2) { // a span the probe corrects
            p.span = 0;
        } else if (form == 3) {
            p.length = 6;
        } else if (form == 4) {
            p.length = next(2030, 2050);
        }
        const int32_t mode = modes[next(0, 5)];
        const int32_t slot = next(0, 2);
        ctx->linear.moduleEstimate = next(3, 6);
        ctx->toolbox.slots[slot] = ProbeEdgeSlot{};
        const int32_t got =
            trial % 2 ? poeeEg01(ctx.get(), &p, slot, mode) : poeeEg02(ctx.get(), &p);
        mix(&got, sizeof got);
        mix(&p, sizeof p);
        const int32_t n = trial % 2 ? p.length : got;
        if (trial % 2) {
            const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
            mix(&s.count, sizeof s.count);
            if (s.count >= 0) {
                mix(s.edges, sizeof(int32_t) * (s.count + 1));
                mix(s.widths, sizeof(int32_t) * s.count);
            }
        }
        if (n >= 0 && got != kProbeOutside && got != kProbeTooLong) {
            ++measured;
            mix(ctx->linear.profile.samples, sizeof(int32_t) * (n + 2 * p.span));
            mix(ctx->linear.profile.derivative, sizeof(int32_t) * n);
        }
    }
    EXPECT_GT(measured, 18000); // 18,802 measured
    EXPECT_EQ(digest, 9841272631050022330ull);
}

// The edges a probe stores lie where the sub-sample rule (sml1cm00) puts
// them on the probe's own slopes: over random probes in every direction,
// band, span, length and polarity, with every edge selection and the walk
// step's first edge, on a picture of random blocks without noise (so that
// sharp block borders give runs of equal slopes, which take the rule's
// flat-run case) and one with noise (ordinary extrema), the first two
// edges of each slot are sml1cm00 of the derivative at the stored indices.
TEST(Probes, StoredEdgesFollowTheSubSampleRule) {
    auto ctx = zeroedContext();
    const int w = 90, h = 70;
    SeededNumbers next{2468};
    std::vector<uint8_t> noisy;
    describeRandomBlocks(ctx.get(), noisy, w, h, 3, next);
    std::vector<uint8_t> clean(noisy.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            clean[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(40 + 60 * ((x / 4 + 3 * (y / 5)) % 3));
    const int32_t modes[] = {0, 1, 4, 8, 16};
    int flat = 0, plain = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        describeImage(ctx.get(), trial % 2 ? clean : noisy, w, h);
        EdgeProbe p = randomProbe(trial, 3, 4, w, h, next);
        const int32_t mode = modes[next(0, 4)];
        const bool walkStep = trial % 3 == 0;
        ctx->toolbox.slots[0] = ProbeEdgeSlot{};
        const int32_t got =
            walkStep ? probes_firstEdge(ctx.get(), &p, 0) : poeeEg01(ctx.get(), &p, 0, mode);
        const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        if (got < 0 || s.count < 0)
            continue;
        const int32_t *d = ctx->linear.profile.derivative;
        const int32_t n = p.length;
        for (int32_t e = 0; e < 2 && e <= s.count; ++e) {
            const int32_t i = p.edgeIndex[e];
            ASSERT_GE(i, 1) << trial;
            ASSERT_LE(i, n - 2) << trial;
            ++(d[i + 1] == d[i] ? flat : plain);
            EXPECT_EQ(s.edges[e], sml1cm00(d, i, n)) << trial << " edge " << e;
        }
    }
    EXPECT_GT(flat, 1500);  // 2,016
    EXPECT_GT(plain, 8000); // 9,826
}

namespace {

// The edge selection written out plainly: falls and rises beyond t that
// are extrema (ties to the right), minima only (mode 8), maxima only (16),
// or alternating from a fall, a stronger edge of the same sign replacing
// the last one or, with `add`, joining it.
std::vector<int32_t> plainSelection(const int32_t *d, int32_t n, int32_t t, int32_t mode,
                                    bool add) {
    std::vector<int32_t> out;
    int32_t last = 0;
    for (int32_t i = 1; i + 1 < n; ++i) {
        const bool fall = d[i] < -t && d[i] < d[i - 1] && d[i] <= d[i + 1];
        const bool rise = d[i] > t && d[i] > d[i - 1] && d[i] >= d[i + 1];
        if ((mode & 8) != 0) {
            if (fall)
                out.push_back(i);
            continue;
        }
        if ((mode & 16) != 0) {
            if (rise)
                out.push_back(i);
            continue;
        }
        if (!fall && !rise)
            continue;
        const int32_t sign = fall ? -1 : 1;
        if (last == 0 && sign > 0)
            continue;
        if (sign != last) {
            out.push_back(i);
            last = sign;
        } else if (int64_t{sign} * d[i] > int64_t{sign} * d[out.back()]) {
            if (add)
                out.push_back(i);
            else
                out.back() = i;
        }
    }
    return out;
}

} // namespace

// Every selection (each mode, with and without adding stronger edges of the
// same sign, and the strength probe) keeps the edges the plain rule picks
// from the slopes the probe leaves: the slot's count and the first two
// edges' indices. Half the probes take a threshold at their own strongest
// slope (within one normaliser), so that bands whose slopes all stay within
// the threshold, and bands with one slope just beyond it, occur often.
TEST(Probes, SelectionsKeepThePlainRulesEdges) {
    auto ctx = zeroedContext();
    const int w = 90, h = 70;
    SeededNumbers next{8642};
    std::vector<uint8_t> img;
    describeRandomBlocks(ctx.get(), img, w, h, 2, next);
    const int32_t modes[] = {0, 1, 4, 8, 16, -1}; // -1: the strength probe
    int none = 0, some = 0, many = 0;
    for (int trial = 0; trial < 30000; ++trial) {
        EdgeProbe p = randomProbe(trial, 3, 4, w, h, next);
        const int32_t mode = modes[next(0, 5)];
        const bool add = next(0, 1) == 1;
        ctx->active.activeGeneralOptions = add ? 8u : 0u;
        if (trial % 2) {
            EdgeProbe q = p;
            if (poeeEg02(ctx.get(), &q) < 0)
                continue;
            const bool byFall = next(0, 1) == 1;
            const int32_t strongest = byFall ? -q.minSlope : q.maxSlope;
            const int32_t nudge = next(0, 1);
            p.ratioNum = strongest + nudge;
            p.ratioDen = 1;
        }
        ctx->toolbox.slots[0] = ProbeEdgeSlot{};
        int32_t got;
        int32_t strengths[4];
        if (mode < 0)
            got = poeeEs00(ctx.get(), &p, strengths, 4, 0);
        else
            got = poeeEg01(ctx.get(), &p, 0, mode);
        if (got == kProbeOutside || got == kProbeTooLong)
            continue;
        const int32_t norm = p.normaliser;
        int64_t t = int64_t{norm} * p.ratioNum / p.ratioDen;
        if (mode < 0) {
            t = std::max<int64_t>(t, p.ratioNum < 15 ? 2 * norm : 7 * norm);
            t = std::min<int64_t>(t, 32 * norm);
        } else {
            t = std::clamp<int64_t>(t, 2 * norm, 32 * norm);
        }
        const std::vector<int32_t> want =
            plainSelection(ctx->linear.profile.derivative, p.length, static_cast<int32_t>(t),
                           mode < 0 ? 1 : mode, add && mode == 4);
        const int32_t count = static_cast<int32_t>(want.size());
        none += count == 0;
        some += count == 1;
        many += count > 1;
        const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        ASSERT_EQ(s.count, count - 1) << trial;
        for (int32_t e = 0; e < count && e < 2; ++e)
            EXPECT_EQ(p.edgeIndex[e], want[static_cast<size_t>(e)]) << trial << " " << e;
    }
    EXPECT_GT(none, 2000);
    EXPECT_GT(some, 2000);
    EXPECT_GT(many, 2000);
}

// Bands with more edges than a slot holds: every selection (each mode, and
// the alternating one with stronger edges of the same sign added) stops at
// the slot's 512 edges exactly where the plain rule's list, cut to 512
// entries, ends, and every stored edge lies where the sub-sample rule puts
// that list's edge. A dark column every third pixel, then dark and light
// pixel pairs, with noise: the long probes see a fall and a rise every
// three or four slopes, of varying strength.
TEST(Probes, SelectionsStopAtTheSlotsCapacity) {
    auto ctx = zeroedContext();
    SeededNumbers next{97531};
    std::vector<int> c(2060);
    for (size_t x = 0; x < c.size(); ++x) {
        const bool dark = x < 1030 ? x % 3 == 0 : x / 2 % 2 == 1;
        c[x] = (dark ? 40 : 200) + next(-30, 30);
    }
    auto img = columnsImage(c, 8);
    describeImage(ctx.get(), img, static_cast<int>(c.size()), 8);
    struct Case {
        int32_t mode;
        bool add;
        int32_t length, ratioNum;
    };
    const Case cases[] = {{1, false, 2046, 10}, {4, false, 2046, 10},  {4, true, 2046, 10},
                          {8, false, 2046, 10}, {16, false, 2046, 10}, {1, false, 1100, 40},
                          {4, true, 1030, 25},  {8, false, 2030, 60}};
    for (const Case &k : cases) {
        ctx->active.activeGeneralOptions = k.add ? 8u : 0u;
        EdgeProbe p = rowProbe(2, 4, k.length, 1, k.ratioNum, 1);
        ctx->toolbox.slots[0] = ProbeEdgeSlot{};
        const int32_t got = poeeEg01(ctx.get(), &p, 0, k.mode);
        ASSERT_GE(got, 0) << k.mode;
        const int32_t *d = ctx->linear.profile.derivative;
        const int32_t t = std::clamp(k.ratioNum, 2, 32);
        std::vector<int32_t> want = plainSelection(d, k.length, t, k.mode, k.add && k.mode == 4);
        ASSERT_GT(want.size(), size_t{kSlotMaxEdges}) << k.mode;
        want.resize(kSlotMaxEdges);
        const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        ASSERT_EQ(s.count, kSlotMaxEdges - 1) << k.mode;
        for (int32_t e = 0; e < kSlotMaxEdges; ++e)
            ASSERT_EQ(s.edges[e], sml1cm00(d, want[static_cast<size_t>(e)], k.length))
                << k.mode << " edge " << e;
    }
}

// Bands on pixel centres along a column or a row, in either direction, of
// one to seven lines and every total length from 2 to 44, are the plain
// sums of their pixels: starts anywhere the band fits, a third of them
// against the picture's left, right, top or bottom border (so that a
// band's last column is the picture's last but one), on a picture whose
// rows are exactly as wide as the picture and on one with a longer line
// step. The oracle is each sample's pixels read one by one from their
// positions; the slopes are the plain differences.
TEST(Probes, AxisBandsOnPixelCentresAreThePlainSums) {
    struct Picture {
        int32_t width, height, lineDelta;
    };
    const Picture pictures[] = {{64, 60, 64}, {50, 58, 77}};
    struct Axis {
        int32_t stepX, stepY;
    };
    const Axis axes[] = {{0, 1024}, {0, -1024}, {1024, 0}, {-1024, 0}, {0, 2048}, {-2048, 0}};
    SeededNumbers next{5151};
    for (const Picture &pic : pictures) {
        const std::vector<uint8_t> img =
            randomPixels(pic.lineDelta, pic.height, static_cast<uint32_t>(pic.lineDelta) + 7u);
        auto ctx = zeroedContext();
        describeImage(ctx.get(), img.data(), pic.width, pic.height, pic.lineDelta);
        int32_t measured[4][8] = {}; // by total length modulo 4 and by lines
        for (int trial = 0; trial < 20000; ++trial) {
            const Axis axis = axes[next(0, 5)];
            const int32_t span = next(1, 3);
            const int32_t half = next(0, 3);
            const int32_t length = next(0, 44 - 2 * span);
            EdgeProbe p{};
            lctd2pb0(&p, axis.stepX, axis.stepY, length, trial % 2 ? 1 : -1, 1, 1);
            p.halfWidth = half;
            p.span = span;
            p.startX = next(1, pic.width - 2) * 1024;
            p.startY = next(1, pic.height - 2) * 1024;
            if (trial % 3 == 0) {
                // Against a border across the band: its outer line on the
                // first or the last column (row) a band may reach.
                const bool alongColumn = axis.stepX == 0;
                const int32_t edge = next(0, 1);
                if (alongColumn)
                    p.startX = (edge ? pic.width - 2 - half : 1 + half) * 1024;
                else
                    p.startY = (edge ? pic.height - 2 - half : 1 + half) * 1024;
            }
            const int32_t got = poeeEg02(ctx.get(), &p);
            if (got == kProbeOutside)
                continue;
            ASSERT_EQ(got, length) << trial;
            const int32_t total = length + 2 * span;
            ++measured[total % 4][2 * half + 1];
            // On pixel centres a bilinear value is the pixel itself.
            const int32_t *prof = ctx->linear.profile.samples;
            for (int32_t k = 0; k < total; ++k) {
                int32_t sum = 0;
                for (int32_t j = -half; j <= half; ++j) {
                    const int64_t x =
                        (p.startX + int64_t{k - span} * p.stepX + int64_t{j} * p.normalX) >> 10;
                    const int64_t y =
                        (p.startY + int64_t{k - span} * p.stepY + int64_t{j} * p.normalY) >> 10;
                    sum += img[static_cast<size_t>(y * pic.lineDelta + x)];
                }
                ASSERT_EQ(prof[k], sum) << pic.lineDelta << " " << trial << " " << axis.stepX << " "
                                        << axis.stepY << " " << half << " " << total << " " << k;
            }
            const int32_t *d = ctx->linear.profile.derivative;
            for (int32_t k = 0; k < length; ++k) {
                int32_t slope = 0;
                for (int32_t m = 0; m < span; ++m)
                    slope += prof[k + span + 1 + m] - prof[k + span - 1 - m];
                ASSERT_EQ(d[k], trial % 2 ? slope : -slope) << trial << " " << k;
            }
        }
        for (int32_t tail = 0; tail < 4; ++tail)
            for (int32_t lines : {1, 3, 5, 7})
                EXPECT_GT(measured[tail][lines], 100)
                    << pic.lineDelta << " " << tail << " " << lines;
    }
}

// The slopes' largest and smallest stay exact where the band is so wide and
// the contrast so high that slopes pass 16 bits: a black and white step
// under bands of up to 81 lines and spans 1 and 2, both polarities and
// directions, against the plain extremes of the slopes the probe stores.
// Bands with a normaliser of 128 or less (slopes within 16 bits) and above
// it both occur.
TEST(Probes, ExtremeSlopesOfWideBandsAreExact) {
    auto ctx = zeroedContext();
    const int w = 120, h = 200;
    std::vector<int> cols(w);
    for (int x = 0; x < w; ++x)
        cols[x] = x < 60 ? 255 : 0;
    const std::vector<uint8_t> img = columnsImage(cols, h);
    describeImage(ctx.get(), img, w, h);
    int narrow = 0, wide = 0;
    for (int32_t half : {0, 1, 20, 31, 32, 40, 63})
        for (int32_t span : {1, 2})
            for (int32_t polarity : {1, -1})
                for (int32_t stepX : {1024, -1024})
                    for (int32_t length : {4, 6, 11, 30}) {
                        EdgeProbe p{};
                        lctd2pb0(&p, stepX, 0, length, polarity, 1, 1);
                        p.startX = (stepX > 0 ? 60 - length / 2 : 59 + length / 2) * 1024;
                        p.startY = 100 * 1024;
                        p.halfWidth = half;
                        p.span = span;
                        ASSERT_EQ(poeeEg02(ctx.get(), &p), length);
                        const int32_t *d = ctx->linear.profile.derivative;
                        int32_t mx = 0, mn = 0;
                        for (int32_t k = 0; k < length; ++k) {
                            mx = std::max(mx, d[k]);
                            mn = std::min(mn, d[k]);
                        }
                        const int32_t norm = span * (2 * half + 1);
                        ASSERT_EQ(p.normaliser, norm);
                        // The step lies inside every band: one slope reaches
                        // the full contrast of all its lines.
                        EXPECT_EQ(std::max(mx, -mn), 255 * norm) << half << " " << span;
                        EXPECT_EQ(p.maxSlope, mx / norm) << half << " " << span << " " << length;
                        EXPECT_EQ(p.minSlope, mn / norm) << half << " " << span << " " << length;
                        ++(norm <= 128 ? narrow : wide);
                    }
    EXPECT_GT(narrow, 40);
    EXPECT_GT(wide, 40);
}
