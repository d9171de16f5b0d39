// The steps of Aztec locating and ring sampling on rendered symbols: the
// axis probes across the bull's-eye (ends, side directions, the chord test
// of circular rings), the square fit and its ring class, one ring side
// refined onto its modules or left as predicted, the grey reader at the
// image border, the 15 x 15 core sampled against zint's modules, the
// decode driver's side module sizes from a located square, and its refusal
// of a square whose inner rings are no bull's-eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "aztec_support.h"
#include "clutter.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

struct Vec2 {
    double x, y;
};

// Centre of module (col, row) in the decoder's pixel coordinates, from the
// rendered symbol's outer corners (the renderer puts a pixel's centre at
// x + 0.5).
Vec2 moduleCentre(const RenderedSymbol &s, int n, double col, double row) {
    const double u = (col + 0.5) / n, v = (row + 0.5) / n;
    const auto &c = s.corners;
    return Vec2{(1 - u) * (1 - v) * c[0].x + u * (1 - v) * c[1].x + u * v * c[2].x +
                    (1 - u) * v * c[3].x - 0.5,
                (1 - u) * (1 - v) * c[0].y + u * (1 - v) * c[1].y + u * v * c[2].y +
                    (1 - u) * v * c[3].y - 0.5};
}

FixPoint fix(Vec2 p) {
    return FixPoint{static_cast<int32_t>(std::lround(p.x * 1024)),
                    static_cast<int32_t>(std::lround(p.y * 1024))};
}

Vec2 pixels(FixPoint p) {
    return Vec2{p.x / 1024.0, p.y / 1024.0};
}

double dist(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Q10 unit vector from a to b.
UnitVector unit(Vec2 a, Vec2 b) {
    const double l = dist(a, b);
    return UnitVector{static_cast<int32_t>(std::lround((b.x - a.x) / l * 1024)),
                      static_cast<int32_t>(std::lround((b.y - a.y) / l * 1024))};
}

EdgeProbe probeOfLength(int32_t length) {
    EdgeProbe p{};
    p.length = length;
    p.polaritySign = 1;
    p.span = 1;
    p.ratioNum = 8;
    p.ratioDen = 2;
    return p;
}

struct Rendered {
    GreyImage img;
    RenderedSymbol truth;
    int n = 0;
};

Rendered render(int vers, double module, double angle, double blur = 0) {
    static const char *kText[] = {"AZ1", "Aztec 2", "Aztec three layers",
                                  "Aztec compact with four layers 0123456789"};
    Rendered r;
    SymbolPlacement p;
    p.moduleSize = module;
    p.angleDeg = angle;
    const std::string data = vers <= 4 ? kText[vers - 1] : "Full range two layers";
    RenderOptions o;
    o.blurSigma = blur;
    r.img = renderAztec(data, {"--vers=" + std::to_string(vers)}, p, o, &r.truth, &r.n);
    return r;
}

// The two axes as the region entry probes them: the first across the
// symbol's columns, the second along the side direction it measured.
struct Axes {
    FixPoint ends[4];
    UnitVector sides[4];
    int32_t ringWidth = 0, diameter = 0;
};

bool probeAxes(DecoderContext *ctx, EdgeProbe *probe, const Rendered &r, double module, Axes *a) {
    const int c = r.n / 2;
    const Vec2 centre = moduleCentre(r.truth, r.n, c, c);
    const UnitVector along =
        unit(moduleCentre(r.truth, r.n, c - 1, c), moduleCentre(r.truth, r.n, c + 1, c));
    const FixPoint starts[3] = {fix(centre), fix(moduleCentre(r.truth, r.n, c - 1, c)),
                                fix(moduleCentre(r.truth, r.n, c + 1, c))};
    FixPoint ends[2];
    UnitVector sides[2];
    if (probeBullseyeAxis(ctx, probe, ends, sides, &a->ringWidth, &a->diameter, starts, -along.y,
                          along.x) != 0)
        return false;
    const UnitVector d{-along.y, along.x};
    const int64_t half = static_cast<int64_t>(module * 512);
    const FixPoint starts2[3] = {fix(centre),
                                 FixPoint{static_cast<int32_t>(ends[0].x + d.x * half / 1024),
                                          static_cast<int32_t>(ends[0].y + d.y * half / 1024)},
                                 FixPoint{static_cast<int32_t>(ends[1].x - d.x * half / 1024),
                                          static_cast<int32_t>(ends[1].y - d.y * half / 1024)}};
    FixPoint ends2[2];
    UnitVector sides2[2];
    int32_t w2 = 0, d2 = 0;
    if (probeBullseyeAxis(ctx, probe, ends2, sides2, &w2, &d2, starts2, sides[0].x, sides[0].y) !=
        0)
        return false;
    const FixPoint e[4] = {ends[0], ends[1], ends2[0], ends2[1]};
    const UnitVector s[4] = {sides[0], sides[1], sides2[0], sides2[1]};
    for (int k = 0; k < 4; ++k) {
        a->ends[k] = e[k];
        a->sides[k] = s[k];
    }
    return true;
}

// Fabric and a dot display, 200 x 160 pixels, each added to `scenes` as a
// scene of that image with its other fields as they start.
template <typename Scene> void addClutterScenes(std::vector<Scene> *scenes) {
    for (ClutterKind kind : {ClutterKind::Fabric, ClutterKind::Dots}) {
        ClutterScene scene;
        scene.kind = kind;
        scene.width = 200;
        scene.height = 160;
        std::string err;
        Scene sc;
        sc.img = clutter_render(scene, &err);
        ASSERT_EQ(sc.img.width, 200) << err;
        scenes->push_back(std::move(sc));
    }
}

// Three ray pairs across the bull's-eye: the ends are the inner edge of the
// second dark ring, 1.5 modules out; the side directions run along the
// square's sides, across the axis; ring width a module, diameter five.
TEST(AztecLocate, AxisEndsAndSideDirections) {
    for (double angle : {0.0, 20.0, 65.0}) {
        SCOPED_TRACE(angle);
        const Rendered r = render(2, 4, angle);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        const Vec2 centre = moduleCentre(r.truth, r.n, c, c);
        const UnitVector along =
            unit(moduleCentre(r.truth, r.n, c - 1, c), moduleCentre(r.truth, r.n, c + 1, c));
        EdgeProbe probe = probeOfLength(30);
        const FixPoint starts[3] = {fix(centre), fix(moduleCentre(r.truth, r.n, c - 1, c)),
                                    fix(moduleCentre(r.truth, r.n, c + 1, c))};
        FixPoint ends[2];
        UnitVector sides[2];
        int32_t ringWidth = 0, diameter = 0;
        ASSERT_EQ(probeBullseyeAxis(ctx, &probe, ends, sides, &ringWidth, &diameter, starts,
                                    -along.y, along.x),
                  0);
        EXPECT_NEAR(dist(pixels(ends[0]), centre), 6.0, 0.6);
        EXPECT_NEAR(dist(pixels(ends[1]), centre), 6.0, 0.6);
        EXPECT_NEAR(dist(pixels(ends[0]), pixels(ends[1])), 12.0, 0.8);
        for (const UnitVector &s : sides) {
            const double cosine = (s.x * along.x + s.y * along.y) / (1024.0 * 1024.0);
            EXPECT_GT(cosine, 0.99);
        }
        EXPECT_NEAR(ringWidth, 40, 6);
        EXPECT_NEAR(diameter, 200, 12);
    }
}

// Rings of 12 px probed from the centre and 11 px beside it: circular
// rings still pass each ring-pair test, but the chord through the centre
// is more than 5% longer than both others and the axis is refused; square
// rings keep the chord length and the axis stands.
TEST(AztecLocate, CircularRingsFailTheChordTest) {
    for (int circular = 0; circular < 2; ++circular) {
        SCOPED_TRACE(circular ? "circular" : "square");
        GreyImage img;
        img.width = img.height = 300;
        img.pixels.assign(300 * 300, 220);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const double dx = std::fabs(x - 150.0), dy = std::fabs(y - 150.0);
                const double r = circular ? std::hypot(dx, dy) : std::max(dx, dy);
                const int ring = static_cast<int>(r / 12.0 + 0.5);
                if (ring < 7 && ring % 2 == 0)
                    img.pixels[static_cast<size_t>(y * 300 + x)] = 30;
            }
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        EdgeProbe probe = probeOfLength(90);
        const FixPoint starts[3] = {
            {150 * 1024, 150 * 1024}, {139 * 1024, 150 * 1024}, {161 * 1024, 150 * 1024}};
        FixPoint ends[2];
        UnitVector sides[2];
        int32_t ringWidth = 0, diameter = 0;
        EXPECT_EQ(
            probeBullseyeAxis(ctx, &probe, ends, sides, &ringWidth, &diameter, starts, 0, 1024),
            circular ? -2 : 0);
    }
}

// An axis needs two of its three ring pairs: the pair through the centre
// may fail when the two beside it pass (their ends are averaged), and two
// failed pairs refuse the axis whatever the third would find. A start far
// outside the rings finds no edge.
TEST(AztecLocate, AxisStandsOnTwoOfItsThreePairs) {
    GreyImage img;
    img.width = img.height = 300;
    img.pixels.assign(300 * 300, 220);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            const double r = std::max(std::fabs(x - 150.0), std::fabs(y - 150.0));
            const int ring = static_cast<int>(r / 12.0 + 0.5);
            if (ring < 7 && ring % 2 == 0)
                img.pixels[static_cast<size_t>(y * 300 + x)] = 30;
        }
    const FixPoint centre{150 * 1024, 150 * 1024}, left{139 * 1024, 150 * 1024},
        right{161 * 1024, 150 * 1024}, away{30 * 1024, 150 * 1024}, far{270 * 1024, 150 * 1024};
    struct Case {
        FixPoint starts[3];
        int32_t result;
    } cases[] = {
        {{centre, left, right}, 0}, {{away, left, right}, 0},  {{centre, away, right}, 0},
        {{centre, left, far}, 0},   {{away, far, centre}, -1}, {{away, centre, far}, -1},
        {{centre, away, far}, -1},
    };
    for (const Case &c : cases) {
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        EdgeProbe probe = probeOfLength(90);
        FixPoint ends[2];
        UnitVector sides[2];
        int32_t ringWidth = 0, diameter = 0;
        EXPECT_EQ(
            probeBullseyeAxis(ctx, &probe, ends, sides, &ringWidth, &diameter, c.starts, 0, 1024),
            c.result)
            << c.starts[0].x / 1024 << " " << c.starts[1].x / 1024 << " " << c.starts[2].x / 1024;
        if (c.result == 0 && c.starts[0].x != centre.x) {
            // The ends halfway between those of the pairs beside the centre.
            EXPECT_NEAR(ends[0].x / 1024.0, 150.0, 1.0);
            EXPECT_NEAR(ends[1].x / 1024.0, 150.0, 1.0);
        }
    }
}

// The square from the two axes: its corners on the corner modules of the
// 7 x 7 ring; a full-range bull's-eye (a light ring inside its outer dark
// ring) gives class 5, a compact one, whose mode message lies in the ring
// of the inner lines, class 3.
TEST(AztecLocate, SquareCornersAndRingClass) {
    struct Case {
        int vers;
        double angle;
        int cls;
    };
    for (const Case &k : {Case{2, 10, 3}, Case{6, 10, 5}, Case{6, 200, 5}, Case{3, 33, 3}}) {
        SCOPED_TRACE(testing::Message() << "vers " << k.vers << ", " << k.angle << " degrees");
        const Rendered r = render(k.vers, 4, k.angle);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        EdgeProbe probe = probeOfLength(30);
        Axes a;
        ASSERT_TRUE(probeAxes(ctx, &probe, r, 4, &a));
        ctx->aztec.moduleEstimate[2] = ctx->aztec.moduleEstimate[3] = 4;
        probe.halfWidth = 6;
        BullseyeFrame frame{};
        EXPECT_EQ(fitBullseyeSquare(ctx, &probe, &frame, a.ends, a.sides, 0), k.cls);
        const int c = r.n / 2;
        const Vec2 expected[4] = {
            moduleCentre(r.truth, r.n, c - 3, c - 3), moduleCentre(r.truth, r.n, c + 3, c - 3),
            moduleCentre(r.truth, r.n, c + 3, c + 3), moduleCentre(r.truth, r.n, c - 3, c + 3)};
        for (const BullseyeSide &s : frame.side) {
            double nearest = 1e9;
            for (const Vec2 &e : expected)
                nearest = std::min(nearest, dist(pixels(s.corner), e));
            EXPECT_LT(nearest, 1.0);
            EXPECT_NEAR(s.firstA, 40, 6);
            EXPECT_NEAR(s.firstB, 40, 6);
        }
    }
}

// The square fit reads the ring check on the corners it found before it
// measures the class: a full-range bull's-eye passes (class 5, and the
// frame carries the passed check); the same square with the corners of ring
// 4 (three modules each, away from the lines the fit probes) lightened
// fails it (class 3 unmeasured, the frame carries the failure). The driver
// answers as it does when it reads the check itself: the first square
// reads, the second is refused before the core.
TEST(AztecLocate, SquareFitCarriesTheRingCheck) {
    const Rendered r = render(6, 4, 10);
    const int c = r.n / 2;
    Axes a;
    {
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        EdgeProbe probe = probeOfLength(30);
        ASSERT_TRUE(probeAxes(ctx, &probe, r, 4, &a));
    }
    GreyImage broken = r.img;
    uint8_t lightest = 0;
    for (uint8_t v : broken.pixels)
        lightest = std::max(lightest, v);
    for (int row = c - 4; row <= c + 4; ++row)
        for (int col = c - 4; col <= c + 4; ++col) {
            const int dr = std::abs(row - c), dc = std::abs(col - c);
            if (std::max(dr, dc) != 4 || std::min(dr, dc) < 3)
                continue;
            const Vec2 m = moduleCentre(r.truth, r.n, col, row);
            for (int y = static_cast<int>(m.y) - 3; y <= static_cast<int>(m.y) + 3; ++y)
                for (int x = static_cast<int>(m.x) - 3; x <= static_cast<int>(m.x) + 3; ++x)
                    if (std::hypot(x - m.x, y - m.y) < 2.6)
                        broken.pixels[static_cast<size_t>(y * broken.width + x)] = lightest;
        }
    struct Case {
        const GreyImage *img;
        int32_t cls, ringCheck, decoded;
    } cases[] = {{&r.img, 5, 1, 0}, {&broken, 3, -1, -3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ringCheck);
        for (int carried = 0; carried < 2; ++carried) {
            TestDecoder dec;
            DecoderContext *ctx = dec.prepare(*k.img);
            ASSERT_NE(ctx, nullptr);
            EdgeProbe probe = probeOfLength(30);
            ctx->aztec.moduleEstimate[2] = ctx->aztec.moduleEstimate[3] = 4;
            probe.halfWidth = 6;
            BullseyeFrame frame{};
            const int32_t cls = fitBullseyeSquare(ctx, &probe, &frame, a.ends, a.sides, 0);
            EXPECT_EQ(cls, k.cls);
            EXPECT_EQ(frame.ringCheck, k.ringCheck);
            if (carried == 0)
                frame.ringCheck = 0;
            ctx->toolbox.probe = probeOfLength(10);
            EXPECT_EQ(asmldc00(ctx, &frame, cls), k.decoded) << carried;
            EXPECT_EQ(dec.results.size(), k.decoded == 0 ? 1u : 0u) << carried;
        }
    }
}

// The square fit as it was first written, kept as the reference: both
// lines of each side drawn as the probes find them, the inner corners
// before the ring check. lineCountOut tells a square of fewer than eight
// lines (ring check left unread) from one whose inner corners failed.
int32_t referenceSideLines(DecoderContext *ctx, FixLine linesOut[2], BullseyeSide *side,
                           EdgeProbe *probe, const FixPoint starts[2],
                           const UnitVector directions[2], UnitVector normal, int32_t reverse) {
    FixPoint points[2][2];
    int32_t measureA[2][2] = {}, measureB[2][2] = {}, found[2], strength[2];
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t dx = reverse ? -directions[k].x : directions[k].x;
        const int32_t dy = reverse ? -directions[k].y : directions[k].y;
        probe->startX = starts[k].x;
        probe->startY = starts[k].y;
        probe->stepX = dx;
        probe->stepY = dy;
        probe->normalX = normal.x;
        probe->normalY = normal.y;
        found[k] = probeSideEdges(ctx, points[k], measureA[k], measureB[k], probe, k + 1);
        if (found[k] == 0)
            return -(k + 1);
        strength[k] = probe->edgeStrength[0];
    }
    if (fxmtln00(&linesOut[0], points[0][0].x, points[0][0].y, points[1][0].x, points[1][0].y) != 0)
        return -1;
    side->firstA = (measureA[0][0] + measureA[1][0]) / 2;
    side->firstB = (measureB[0][0] + measureB[1][0]) / 2;
    side->secondA = side->secondB = 0;
    side->strength = (strength[0] + strength[1]) / 2;
    if (found[0] < 2 || found[1] < 2 ||
        fxmtln00(&linesOut[1], points[0][1].x, points[0][1].y, points[1][1].x, points[1][1].y) != 0)
        return 1;
    side->secondA = (measureA[0][1] + measureA[1][1]) / 2;
    side->secondB = (measureB[0][1] + measureB[1][1]) / 2;
    return 2;
}

int32_t referenceSquareFit(DecoderContext *ctx, EdgeProbe *probe, BullseyeFrame *frameOut,
                           const FixPoint axisEnds[4], const UnitVector sideDirections[4],
                           int32_t *lineCountOut) {
    const FixPoint P[4] = {axisEnds[0], axisEnds[2], axisEnds[1], axisEnds[3]};
    const UnitVector D[4] = {sideDirections[0], sideDirections[2], sideDirections[1],
                             sideDirections[3]};
    static constexpr int32_t kOrder[4][4] = {
        {1, 0, 1, 0}, {3, 0, 3, 1}, {2, 1, 2, 0}, {0, 1, 0, 1}};
    FixLine lines[4][2];
    BullseyeSide sides[4] = {};
    int32_t lineCount = 0;
    *lineCountOut = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t *f = kOrder[k];
        const FixPoint starts[2] = {P[f[1]], P[f[1] + 2]};
        const UnitVector dirs[2] = {D[f[1]], D[f[1] + 2]};
        const int32_t n =
            referenceSideLines(ctx, lines[f[0]], &sides[f[0]], probe, starts, dirs, D[f[2]], f[3]);
        if (n < 1)
            return -(k + 1);
        lineCount += n;
    }
    *lineCountOut = lineCount;
    FixPoint corners[4];
    for (int32_t k = 0; k < 4; ++k) {
        if (fxmtpi00(&corners[k], lines[k][0], lines[(k + 3) % 4][0]) != 0)
            return -(k + 1);
        sides[k].corner = corners[k];
        frameOut->side[k] = sides[k];
    }
    frameOut->ringCheck = 0;
    if (lineCount < 8)
        return 3;
    FixPoint inner[4];
    for (int32_t k = 0; k < 4; ++k)
        if (fxmtpi00(&inner[k], lines[k][1], lines[(k + 3) % 4][1]) != 0)
            return 3;
    frameOut->ringCheck = bullseyeRingsAlternate(ctx, corners) ? 1 : -1;
    if (frameOut->ringCheck < 0)
        return 3;
    const EdgeProbe saved = *probe;
    int32_t sum = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint a = inner[k], b = inner[(k + 1) % 4];
        UnitVector u{};
        const int32_t length = clamp32(azUnitBetween(&u, a, b) / 1024);
        if (length < 2) {
            sum += 1;
            continue;
        }
        probe->startX = a.x;
        probe->startY = a.y;
        probe->stepX = u.x;
        probe->stepY = u.y;
        probe->normalX = -u.y;
        probe->normalY = u.x;
        probe->length = length;
        probe->ratioNum = 3 * sides[k].strength / 4;
        probe->ratioDen = 1;
        const int32_t n = poeeEg01(ctx, probe, 1, 1);
        sum += n >= -1 ? n : 1;
    }
    *probe = saved;
    return sum < 1 ? 5 : 3;
}

// The square fit draws the inner lines and corners only for a square whose
// ring check passed (they serve the class alone, and the driver refuses the
// others before it reads it). On random axes over compact and full-range
// bull's-eyes (the true axes moved up to a module, the side directions
// turned a little), fabric and a dot display it gives the class, corners,
// measures, check and probe of the fit as first written; where that fit
// left the check unread after its inner corners failed, the check now
// carried is the driver's own answer on the same corners.
TEST(AztecLocate, SquareFitAsTheReferenceWithInnerLinesDrawnLate) {
    std::mt19937 rng(11);
    struct Scene {
        GreyImage img;
        Axes axes;
        double module = 0;
        bool bullseye = false;
    };
    std::vector<Scene> scenes;
    ASSERT_NO_FATAL_FAILURE(addClutterScenes(&scenes));
    for (int vers : {2, 3, 6}) {
        const double module = 4;
        const Rendered r = render(vers, module, 13.0 * vers, vers == 3 ? 0.6 : 0);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        EdgeProbe probe = probeOfLength(30);
        Scene sc;
        ASSERT_TRUE(probeAxes(ctx, &probe, r, module, &sc.axes)) << vers;
        sc.img = r.img;
        sc.module = module;
        sc.bullseye = true;
        scenes.push_back(std::move(sc));
    }
    int counts[5] = {}; // side failed, fewer lines, refused, class 3, class 5
    for (const Scene &sc : scenes) {
        TestDecoder decNew, decOld;
        DecoderContext *ctxNew = decNew.prepare(sc.img);
        DecoderContext *ctxOld = decOld.prepare(sc.img);
        ASSERT_NE(ctxNew, nullptr);
        ASSERT_NE(ctxOld, nullptr);
        for (int i = 0; i < 300; ++i) {
            FixPoint ends[4];
            UnitVector sides[4];
            double m = sc.module;
            if (sc.bullseye) {
                for (int k = 0; k < 4; ++k) {
                    const int32_t jx = static_cast<int32_t>(rng() % 2049) - 1024;
                    const int32_t jy = static_cast<int32_t>(rng() % 2049) - 1024;
                    ends[k] = FixPoint{sc.axes.ends[k].x + static_cast<int32_t>(jx * m) / 2,
                                       sc.axes.ends[k].y + static_cast<int32_t>(jy * m) / 2};
                    const double t = (static_cast<int>(rng() % 9) - 4) * 0.02;
                    const double x = sc.axes.sides[k].x, y = sc.axes.sides[k].y;
                    sides[k] = UnitVector{static_cast<int32_t>(std::lround(x - t * y)),
                                          static_cast<int32_t>(std::lround(y + t * x))};
                }
            } else {
                m = (20 + static_cast<int>(rng() % 30)) / 10.0;
                const double cx = 20 + rng() % (sc.img.width - 40);
                const double cy = 20 + rng() % (sc.img.height - 40);
                const double a = (rng() % 360) * M_PI / 180, c = std::cos(a), s = std::sin(a);
                // First axis along (c, s), its sides across it; the second
                // axis across, its sides along.
                const double r = 1.5 * m;
                ends[0] = fix(Vec2{cx - r * c, cy - r * s});
                ends[1] = fix(Vec2{cx + r * c, cy + r * s});
                ends[2] = fix(Vec2{cx + r * s, cy - r * c});
                ends[3] = fix(Vec2{cx - r * s, cy + r * c});
                const UnitVector across{static_cast<int32_t>(std::lround(-s * 1024)),
                                        static_cast<int32_t>(std::lround(c * 1024))};
                const UnitVector along{static_cast<int32_t>(std::lround(c * 1024)),
                                       static_cast<int32_t>(std::lround(s * 1024))};
                sides[0] = sides[1] = across;
                sides[2] = sides[3] = along;
            }
            const int32_t moduleWhole = std::max(1, static_cast<int32_t>(std::lround(m)));
            EdgeProbe pNew = probeOfLength(static_cast<int32_t>(8 * m));
            pNew.halfWidth = std::max(1, 3 * moduleWhole / 2);
            EdgeProbe pOld = pNew;
            for (DecoderContext *ctx : {ctxNew, ctxOld})
                ctx->aztec.moduleEstimate[2] = ctx->aztec.moduleEstimate[3] = moduleWhole;
            BullseyeFrame fNew{}, fOld{};
            int32_t lineCount = 0;
            const int32_t cNew = fitBullseyeSquare(ctxNew, &pNew, &fNew, ends, sides, 0);
            const int32_t cOld = referenceSquareFit(ctxOld, &pOld, &fOld, ends, sides, &lineCount);
            SCOPED_TRACE(testing::Message() << "scene " << &sc - scenes.data() << ", axes " << i);
            ASSERT_EQ(cNew, cOld);
            const int32_t probeNew[] = {pNew.startX,    pNew.startY,         pNew.stepX,
                                        pNew.stepY,     pNew.normalX,        pNew.normalY,
                                        pNew.length,    pNew.ratioNum,       pNew.ratioDen,
                                        pNew.halfWidth, pNew.edgeStrength[0]};
            const int32_t probeOld[] = {pOld.startX,    pOld.startY,         pOld.stepX,
                                        pOld.stepY,     pOld.normalX,        pOld.normalY,
                                        pOld.length,    pOld.ratioNum,       pOld.ratioDen,
                                        pOld.halfWidth, pOld.edgeStrength[0]};
            ASSERT_EQ(std::memcmp(probeNew, probeOld, sizeof probeNew), 0);
            if (cOld < 0) {
                ++counts[0];
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const BullseyeSide &a = fNew.side[k], &b = fOld.side[k];
                ASSERT_EQ(a.corner.x, b.corner.x) << k;
                ASSERT_EQ(a.corner.y, b.corner.y) << k;
                ASSERT_EQ(a.firstA, b.firstA) << k;
                ASSERT_EQ(a.firstB, b.firstB) << k;
                ASSERT_EQ(a.secondA, b.secondA) << k;
                ASSERT_EQ(a.secondB, b.secondB) << k;
                ASSERT_EQ(a.strength, b.strength) << k;
            }
            if (fOld.ringCheck == 0 && lineCount == 8) {
                FixPoint quad[4];
                for (int k = 0; k < 4; ++k)
                    quad[k] = fOld.side[k].corner;
                ASSERT_EQ(fNew.ringCheck, bullseyeRingsAlternate(ctxOld, quad) ? 1 : -1);
            } else {
                ASSERT_EQ(fNew.ringCheck, fOld.ringCheck);
            }
            ++counts[lineCount < 8 ? 1 : fNew.ringCheck < 0 ? 2 : cNew == 3 ? 3 : 4];
        }
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_GT(counts[k], 5) << k;
}

// The first axis' directions turned either way, kept for the last direction,
// are those the turn gives afresh, for a run of directions that repeat and
// that share one coordinate with the one before (and a zero vector, whose
// turn fails).
TEST(AztecLocate, TurnedDirectionsKeptAsTheTurnGives) {
    std::mt19937 rng(5);
    const UnitVector pool[] = {{1024, 0},   {1024, 5},   {3, 0},      {0, 1024},
                               {-1024, 0},  {-392, 946}, {-392, 945}, {724, 724},
                               {-724, 724}, {0, 0},      {946, -392}, {946, 392}};
    TestDecoder dec;
    GreyImage img;
    img.width = img.height = 32;
    img.pixels.assign(32 * 32, 128);
    DecoderContext *ctx = dec.prepare(img);
    ASSERT_NE(ctx, nullptr);
    int kept = 0, failed = 0;
    UnitVector last{7, 7};
    for (int i = 0; i < 2000; ++i) {
        const UnitVector d = pool[rng() % (sizeof pool / sizeof pool[0])];
        kept += d.x == last.x && d.y == last.y;
        last = d;
        UnitVector plus{-9, -9}, minus{-9, -9}, p{}, m{};
        const int32_t ok = azTurnedDirections(ctx, d, &plus, &minus);
        const bool fresh = fxmtgt02(&p, d.x, d.y, 200) != 0 && fxmtgt02(&m, d.x, d.y, -200) != 0;
        ASSERT_EQ(ok, fresh ? 1 : 0) << i;
        failed += !fresh;
        if (!fresh)
            continue;
        ASSERT_EQ(plus.x, p.x) << i;
        ASSERT_EQ(plus.y, p.y) << i;
        ASSERT_EQ(minus.x, m.x) << i;
        ASSERT_EQ(minus.y, m.y) << i;
    }
    EXPECT_GT(kept, 50);
    EXPECT_GT(failed, 50);
}

// One ring side: points predicted 0.7 pixel off the middle of a 4-pixel row
// of modules move onto it and the line follows; on a plain image nothing
// is found and the evenly spaced predictions and the size stay.
TEST(AztecRings, SideRefinedOntoItsModulesOrLeftAsPredicted) {
    for (int plain = 0; plain < 2; ++plain) {
        SCOPED_TRACE(plain ? "plain" : "row of modules");
        GreyImage img;
        img.width = 100;
        img.height = 80;
        img.pixels.assign(100 * 80, 210);
        if (!plain)
            for (int y = 28; y < 32; ++y)
                for (int x = 10; x < 90; ++x)
                    img.pixels[static_cast<size_t>(y * 100 + x)] = 40;
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = mm.columns = 15;
        const int32_t count = 9;
        for (int j = 0; j < count; ++j)
            mm.samplePoints[j] = FixPoint{(30 + 4 * j) * 1024, 30 * 1024 + 205}; // 0.7 px low
        EdgeProbe probe = probeOfLength(4);
        probe.stepX = 0;
        probe.stepY = -1024; // outward: up
        probe.ratioNum = 60;
        probe.ratioDen = 2;
        FixLine line{};
        int32_t size = 0, offset = 0, width = 0;
        refineRingSide(ctx, &line, &probe, &size, &offset, &width, 0, 0, 40, mm.samplePoints[0],
                       mm.samplePoints[count - 1], 0, count, 1);
        for (int j = 0; j < count; ++j) {
            const FixPoint p = mm.samplePoints[j];
            EXPECT_NEAR(p.x / 1024.0, 30 + 4 * j, 0.05) << j;
            EXPECT_NEAR(p.y / 1024.0, plain ? 30.2 : 29.5, plain ? 0.001 : 0.25) << j;
        }
        EXPECT_EQ(line.orientation, 1);
        EXPECT_NEAR(line.intercept / 1024.0, plain ? 30.2 : 29.5, 0.25);
        EXPECT_EQ(size, 40);
        if (plain)
            EXPECT_EQ(offset, 0);
        else
            EXPECT_NEAR(offset, 40, 5);
    }
}

// The grey reader: 0 within a pixel of the left and top borders and beyond
// width - 2 / height - 2, never 0 inside, inverted for reversed polarity.
TEST(AztecRings, GreyValuesAtTheBorderAndReversed) {
    GreyImage img;
    img.width = 50;
    img.height = 40;
    img.pixels.assign(50 * 40, 0);
    for (int x = 0; x < 50; ++x)
        img.pixels[static_cast<size_t>(20 * 50 + x)] = 100;
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(img);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(asmlgc00(ctx, 1023, 10 * 1024, 0), 0);
    EXPECT_EQ(asmlgc00(ctx, 10 * 1024, 1023, 0), 0);
    EXPECT_EQ(asmlgc00(ctx, 48 * 1024 + 1, 10 * 1024, 0), 0);
    EXPECT_EQ(asmlgc00(ctx, 10 * 1024, 38 * 1024 + 1, 1), 0);
    EXPECT_EQ(asmlgc00(ctx, 1024, 1024, 0), 1);
    EXPECT_EQ(asmlgc00(ctx, 10 * 1024, 20 * 1024, 0), 100);
    ctx->linear.polarity = -1;
    EXPECT_EQ(asmlgc00(ctx, 10 * 1024, 20 * 1024, 0), 155);
    EXPECT_EQ(asmlgc00(ctx, 10 * 1024, 10 * 1024, 0), 255);
}

// The 15 x 15 core from the 7 x 7 ring's corners: rings 0-3 spaced inside
// the square, 4-7 measured, every module as zint drew it.
TEST(AztecRings, CoreSampledAsDrawn) {
    for (double angle : {0.0, 30.0, 160.0}) {
        SCOPED_TRACE(angle);
        const Rendered r = render(3, 3, angle);
        const SymbolModules &m = zintSymbol("AZTEC", "Aztec three layers", {"--vers=3"}, 1);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        FixPoint quad[4] = {fix(moduleCentre(r.truth, r.n, c - 3, c - 3)),
                            fix(moduleCentre(r.truth, r.n, c + 3, c - 3)),
                            fix(moduleCentre(r.truth, r.n, c + 3, c + 3)),
                            fix(moduleCentre(r.truth, r.n, c - 3, c + 3))};
        int32_t sizes[4] = {30, 30, 30, 30};
        const int32_t strengths[4] = {40, 40, 40, 40};
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = mm.columns = 15;
        EdgeProbe probe = probeOfLength(10);
        ASSERT_EQ(sampleAztecRings(ctx, &probe, quad, sizes, strengths, 1, 1), 0);
        int wrong = 0;
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col)
                wrong += (mm.modules[row * 15 + col] != 0) != m.dark(c - 7 + col, c - 7 + row);
        EXPECT_EQ(wrong, 0);
        // The quad ends on the corners of the outermost ring.
        EXPECT_LT(dist(pixels(quad[0]), moduleCentre(r.truth, r.n, c - 7, c - 7)), 1.0);
        EXPECT_LT(dist(pixels(quad[2]), moduleCentre(r.truth, r.n, c + 7, c + 7)), 1.0);
    }
}

// The ring sampler reads a compact first pass's outward edges from the
// derivatives its probe offset estimate kept. Over random squares on
// compact symbols (every module size from 1.5 to 5.5 px, turned, blurred;
// the first upright and sharp)
// and on fabric, the core and the compact sizes sample exactly as with
// every outward edge probed afresh: the same module values, sampling
// points, corners and side sizes.
TEST(AztecRings, KeptOutwardEdgesSampleAsFreshProbes) {
    struct Outcome {
        int32_t rc = 0;
        FixPoint quad[4] = {};
        int32_t sizes[4] = {};
        std::vector<uint8_t> modules;
        std::vector<FixPoint> points;
    };
    auto sample = [](DecoderContext *ctx, const FixPoint quad[4], const int32_t sizes[4],
                     const int32_t strengths[4], int32_t size, int32_t firstPass, bool keep) {
        aztec_setOutwardProbeReuseForTests(keep ? 1 : 0);
        Outcome o;
        std::memcpy(o.quad, quad, sizeof o.quad);
        std::memcpy(o.sizes, sizes, sizeof o.sizes);
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = mm.columns = size;
        EdgeProbe probe = probeOfLength(10);
        o.rc = sampleAztecRings(ctx, &probe, o.quad, o.sizes, strengths, 1, firstPass);
        aztec_setOutwardProbeReuseForTests(1);
        o.modules.assign(mm.modules, mm.modules + size * size);
        o.points.assign(mm.samplePoints, mm.samplePoints + size * size);
        return o;
    };
    auto same = [](const Outcome &a, const Outcome &b) {
        bool eq = a.rc == b.rc && a.modules == b.modules;
        for (int k = 0; k < 4; ++k)
            eq = eq && a.quad[k].x == b.quad[k].x && a.quad[k].y == b.quad[k].y &&
                 a.sizes[k] == b.sizes[k];
        for (size_t k = 0; eq && k < a.points.size(); ++k)
            eq = a.points[k].x == b.points[k].x && a.points[k].y == b.points[k].y;
        return eq;
    };
    std::mt19937 rng(32);
    static const int32_t kSizes[4] = {15, 19, 23, 27};
    auto check = [&](DecoderContext *ctx, const Vec2 centre, double module, double angle) {
        const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        static const int kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        FixPoint quad[4];
        int32_t sizes[4], strengths[4];
        for (int k = 0; k < 4; ++k) {
            // Each corner up to a fifth of a module off the ring's corner.
            const int jx = static_cast<int>(rng() % 41) - 20;
            const int jy = static_cast<int>(rng() % 41) - 20;
            const double dx = 3 * module * kSigns[k][0] + module * jx / 100;
            const double dy = 3 * module * kSigns[k][1] + module * jy / 100;
            quad[k] = fix(Vec2{centre.x + c * dx - s * dy, centre.y + s * dx + c * dy});
            const int percent = 90 + static_cast<int>(rng() % 21);
            sizes[k] = static_cast<int32_t>(std::lround(module * percent / 10));
            strengths[k] = 10 + static_cast<int32_t>(rng() % 60);
        }
        const int32_t size = kSizes[rng() % 4];
        const int32_t firstPass = rng() % 5 == 0 ? 0 : 1;
        SCOPED_TRACE(testing::Message() << "size " << size << ", first pass " << firstPass);
        const Outcome fresh = sample(ctx, quad, sizes, strengths, size, firstPass, false);
        const Outcome kept = sample(ctx, quad, sizes, strengths, size, firstPass, true);
        EXPECT_TRUE(same(fresh, kept));
        return fresh.rc == 0;
    };
    int sampled = 0;
    for (int i = 0; i < 24; ++i) {
        const int vers = 1 + static_cast<int>(rng() % 4);
        const double module = 1.5 + (rng() % 41) / 10.0;
        // The first ones upright and sharp: edges of whole pixels, whose
        // derivative peaks are flat runs that may reach a probe's end.
        const double angle = i < 8 ? 90 * (i % 4) : rng() % 360;
        const double blur = i < 8 ? 0 : (rng() % 9) / 10.0;
        SCOPED_TRACE(testing::Message() << "vers " << vers << ", " << module << " px, " << angle
                                        << " degrees, blur " << blur);
        const Rendered r = render(vers, module, angle, blur);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        for (int k = 0; k < 3; ++k)
            sampled += check(ctx, moduleCentre(r.truth, r.n, c, c), module, angle);
    }
    ClutterScene scene;
    scene.kind = ClutterKind::Fabric;
    scene.width = 320;
    scene.height = 240;
    std::string err;
    const GreyImage fabric = clutter_render(scene, &err);
    ASSERT_EQ(fabric.width, 320) << err;
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(fabric);
    ASSERT_NE(ctx, nullptr);
    for (int i = 0; i < 60; ++i) {
        const Vec2 centre{40.0 + rng() % 240, 40.0 + rng() % 160};
        const double module = 1.5 + (rng() % 41) / 10.0;
        const double angle = rng() % 360;
        SCOPED_TRACE(testing::Message()
                     << "fabric at " << centre.x << ", " << centre.y << ", " << module << " px");
        sampled += check(ctx, centre, module, angle);
    }
    EXPECT_GT(sampled, 100);
}

// A blurred core at 2 px a module, its rings placed exactly: the grey
// values are read at the sampling points, not as a 3 x 3 mean wider than a
// module (which read 35 of the 675 modules wrong), so every module reads as
// zint drew it.
TEST(AztecRings, SmallModulesReadAtTheirPoints) {
    const SymbolModules &m = zintSymbol("AZTEC", "Aztec three layers", {"--vers=3"}, 1);
    for (double angle : {0.0, 30.0, 160.0}) {
        SCOPED_TRACE(angle);
        const Rendered r = render(3, 2, angle, 0.6);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        mm.rows = mm.columns = 15;
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col)
                mm.samplePoints[row * 15 + col] =
                    fix(moduleCentre(r.truth, r.n, c - 7 + col, c - 7 + row));
        // The measured rings keep points that lie on their modules.
        FixPoint quad[4] = {fix(moduleCentre(r.truth, r.n, c - 3, c - 3)),
                            fix(moduleCentre(r.truth, r.n, c + 3, c - 3)),
                            fix(moduleCentre(r.truth, r.n, c + 3, c + 3)),
                            fix(moduleCentre(r.truth, r.n, c - 3, c + 3))};
        int32_t sizes[4] = {20, 20, 20, 20};
        const int32_t strengths[4] = {1000, 1000, 1000, 1000}; // no edge moves a point
        EdgeProbe probe = probeOfLength(10);
        ASSERT_EQ(sampleAztecRings(ctx, &probe, quad, sizes, strengths, 1, 1), 0);
        int wrong = 0;
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col)
                wrong += (mm.modules[row * 15 + col] != 0) != m.dark(c - 7 + col, c - 7 + row);
        EXPECT_EQ(wrong, 0);
    }
}

// The square displaced off the 7 x 7 ring's corner modules (moved a third
// of a module, grown by a twelfth, one side sheared) on 2 and 2.5 px
// modules under blur: fitted to the bull's-eye's rings, every corner comes
// back within a fifth of a module of its module's centre. On a plain image
// there is no contrast to fit and the square stays.
TEST(AztecRings, SquareFittedToTheBullseyeRings) {
    struct Case {
        double module, angle, blur;
    };
    const Case cases[] = {{2.0, 0, 0.8}, {2.0, 33, 1.0}, {2.5, 71, 0.8}, {2.5, 140, 1.0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.module << " px, " << k.angle << " degrees");
        const Rendered r = render(2, k.module, k.angle, k.blur);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        const Vec2 truth[4] = {
            moduleCentre(r.truth, r.n, c - 3, c - 3), moduleCentre(r.truth, r.n, c + 3, c - 3),
            moduleCentre(r.truth, r.n, c + 3, c + 3), moduleCentre(r.truth, r.n, c - 3, c + 3)};
        const Vec2 centre = moduleCentre(r.truth, r.n, c, c);
        FixPoint quad[4];
        double before = 0;
        for (int q = 0; q < 4; ++q) {
            Vec2 p{centre.x + (truth[q].x - centre.x) * 17 / 16 + k.module / 4,
                   centre.y + (truth[q].y - centre.y) * 17 / 16};
            if (q == 1)
                p.y += k.module / 5;
            quad[q] = fix(p);
            before = std::max(before, dist(p, truth[q]) / k.module);
        }
        ASSERT_GT(before, 0.3);
        EXPECT_EQ(fitSquareToBullseyeRings(ctx, quad, static_cast<int32_t>(k.module * 10)), 1);
        for (int q = 0; q < 4; ++q)
            EXPECT_LT(dist(pixels(quad[q]), truth[q]) / k.module, 0.2) << "corner " << q;
    }
    GreyImage plain;
    plain.width = plain.height = 60;
    plain.pixels.assign(60 * 60, 200);
    TestDecoder dec;
    DecoderContext *ctx = dec.prepare(plain);
    ASSERT_NE(ctx, nullptr);
    FixPoint quad[4] = {{24 * 1024, 24 * 1024},
                        {36 * 1024, 24 * 1024},
                        {36 * 1024, 36 * 1024},
                        {24 * 1024, 36 * 1024}};
    EXPECT_EQ(fitSquareToBullseyeRings(ctx, quad, 20), 0);
    EXPECT_EQ(quad[2].x, 36 * 1024);
    EXPECT_EQ(quad[2].y, 36 * 1024);
}

// The side module sizes of a located square: measures that read a quarter
// too wide (as the side probes read small blurred rings) step every ring
// measured outside the bull's-eye a quarter module too far, and the symbol
// does not read; the pitch the square's own corners show across each side
// takes their place, and the symbol reads as with true measures. Measures
// that agree with the square are kept.
TEST(AztecDriver, SideSizesFollowTheSquareWhereMeasuresDisagree) {
    for (int32_t measure : {30, 38, 23}) {
        SCOPED_TRACE(testing::Message() << "measures " << measure << " tenths for 3 px");
        const Rendered r = render(3, 3, 20);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        const Vec2 corners[4] = {
            moduleCentre(r.truth, r.n, c - 3, c - 3), moduleCentre(r.truth, r.n, c + 3, c - 3),
            moduleCentre(r.truth, r.n, c + 3, c + 3), moduleCentre(r.truth, r.n, c - 3, c + 3)};
        BullseyeFrame frame{};
        for (int k = 0; k < 4; ++k) {
            BullseyeSide &s = frame.side[k];
            s.corner = fix(corners[k]);
            s.firstA = s.firstB = measure;
            s.strength = 40;
        }
        ctx->toolbox.probe = probeOfLength(10);
        EXPECT_EQ(asmldc00(ctx, &frame, 3), 0);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "Aztec three layers");
    }
}

// A square located off on 2 and 2.5 px modules (moved a fifth of a module
// and grown by a sixteenth): read from it as it stands, the rings outside
// the bull's-eye fall between the modules and nothing reads; the reader
// fits the square to the bull's-eye's rings and reads the symbol from
// there.
TEST(AztecDriver, SquareOffOnSmallModulesReadsFromTheRings) {
    struct Case {
        int vers;
        double module, angle;
    };
    const Case cases[] = {{1, 2.5, 80}, {1, 2.0, 150}, {2, 2.0, 300}, {3, 2.0, 110},
                          {3, 2.5, 20}, {4, 2.5, 47},  {4, 2.0, 250}};
    static const char *kText[] = {"AZ1", "Aztec 2", "Aztec three layers",
                                  "Aztec compact with four layers 0123456789"};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.vers << " layers, " << k.module << " px");
        const Rendered r = render(k.vers, k.module, k.angle, 0.8);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        const Vec2 centre = moduleCentre(r.truth, r.n, c, c);
        const Vec2 corners[4] = {
            moduleCentre(r.truth, r.n, c - 3, c - 3), moduleCentre(r.truth, r.n, c + 3, c - 3),
            moduleCentre(r.truth, r.n, c + 3, c + 3), moduleCentre(r.truth, r.n, c - 3, c + 3)};
        BullseyeFrame frame{};
        for (int q = 0; q < 4; ++q) {
            BullseyeSide &s = frame.side[q];
            s.corner = fix(Vec2{centre.x + (corners[q].x - centre.x) * 17 / 16 + k.module / 5,
                                centre.y + (corners[q].y - centre.y) * 17 / 16 - k.module / 6});
            s.firstA = s.firstB = static_cast<int32_t>(k.module * 10 * 17 / 16);
            s.strength = 20;
        }
        ctx->toolbox.probe = probeOfLength(10);
        EXPECT_EQ(asmldc00(ctx, &frame, 3), 0);
        EXPECT_EQ(dec.results.size(), 1u);
        if (!dec.results.empty()) {
            EXPECT_EQ(dec.results[0].text, kText[k.vers - 1]);
        }
    }
}

// The ring check written out plainly: rings 0 to 3 spaced inside the square
// and ring 4 one module step outside it, each read at two points a module
// side; the means of the even and the odd inner rings and the grey between
// them; every ring out to 4 (3 when a point of ring 4 lies outside the
// image; true when one of rings 0 to 3 does) with no more than a quarter
// of its points on the wrong side. 0 when the rings hold, else the first
// ring that does not.
int plainRingCheck(const DecoderContext *ctx, const FixPoint quad[4]) {
    const ImageView img = tbxCurrentImage(ctx);
    const int64_t maxX = int64_t{img.width - 2} * 1024, maxY = int64_t{img.height - 2} * 1024;
    std::vector<int32_t> grey[5];
    auto read = [&](const FixPoint corners[4], int r) {
        for (int k = 0; k < (r > 0 ? 4 : 1); ++k) {
            const FixPoint a = corners[k], b = corners[(k + 1) % 4];
            const int steps = r > 0 ? 2 * r : 1;
            for (int j = 0; j < steps; ++j) {
                const int64_t x = a.x + (int64_t{b.x} - a.x) * j / steps;
                const int64_t y = a.y + (int64_t{b.y} - a.y) * j / steps;
                if (x < 0 || y < 0 || x > maxX || y > maxY)
                    return false;
                grey[r].push_back(fxmtbl01Wide(img.pixels, img.lineDelta, x, y));
            }
        }
        return true;
    };
    FixPoint corners[4];
    std::copy(quad, quad + 4, corners);
    for (int r = 3; r >= 0; --r) {
        if (!read(corners, r))
            return 0;
        if (r > 0)
            aztecRingInside(corners, r);
    }
    FixPoint outer[4];
    for (int k = 0; k < 4; ++k) {
        const FixPoint c = quad[k], next = quad[(k + 1) % 4], before = quad[(k + 3) % 4];
        outer[k] =
            FixPoint{clamp32(c.x + (int64_t{c.x} - next.x) / 6 + (int64_t{c.x} - before.x) / 6),
                     clamp32(c.y + (int64_t{c.y} - next.y) / 6 + (int64_t{c.y} - before.y) / 6)};
    }
    const int last = read(outer, 4) ? 4 : 3;
    int64_t sums[2] = {};
    for (int r = 0; r <= 3; ++r)
        for (int32_t v : grey[r])
            sums[r & 1] += v;
    const int64_t even = sums[0] / 17, odd = sums[1] / 32, middle = (even + odd) / 2;
    for (int r = 1; r <= last; ++r) {
        const bool light = ((r & 1) == 0) == (even > odd);
        int wrong = 0;
        for (int32_t v : grey[r])
            wrong += light ? v <= middle : v >= middle;
        if (4 * wrong > static_cast<int>(grey[r].size()))
            return r;
    }
    return 0;
}

// The driver's ring check (which reads ring 4 only for a square whose inner
// rings hold) decides as the plain rule on random squares over fabric, a
// dot display and compact symbols, some reaching past the image's border:
// squares it passes, squares that ring 4 refuses, squares refused inside.
// Squares whose points leave the image pass.
TEST(AztecDriver, RingCheckDecidesAsThePlainRule) {
    std::mt19937 rng(7);
    struct Scene {
        GreyImage img;
        bool bullseye = false; // every fourth square round its centre
        Vec2 centre{};
        double module = 0, angle = 0;
    };
    std::vector<Scene> scenes;
    ASSERT_NO_FATAL_FAILURE(addClutterScenes(&scenes));
    for (int vers = 1; vers <= 4; ++vers) {
        Scene sc;
        sc.bullseye = true;
        sc.module = 2.5 + vers / 2.0;
        sc.angle = 20.0 * vers;
        const Rendered r = render(vers, sc.module, sc.angle, 0.5);
        sc.img = r.img;
        sc.centre = moduleCentre(r.truth, r.n, r.n / 2, r.n / 2);
        scenes.push_back(std::move(sc));
    }
    // Rings that alternate out to ring 3 round a 4 px module, ring 4 light
    // or checked as a weave breaks it up; the third at the image's left
    // edge, where ring 4 leaves the image.
    for (int variant = 0; variant < 3; ++variant) {
        constexpr int kModule = 4, kSide = 120;
        const int left = variant == 2 ? 14 - 7 * kModule : 60 - 7 * kModule - kModule / 2;
        const int top = 60 - 7 * kModule - kModule / 2;
        Scene sc;
        sc.bullseye = true;
        sc.module = kModule;
        sc.centre =
            Vec2{left + 7 * kModule + (kModule - 1) / 2.0, top + 7 * kModule + (kModule - 1) / 2.0};
        sc.img.width = sc.img.height = kSide;
        sc.img.pixels.assign(kSide * kSide, 200);
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col) {
                const int d = std::max(std::abs(row - 7), std::abs(col - 7));
                const bool dark = d < 4 ? (d & 1) == 0 : variant == 1 && ((row + col) & 1) == 0;
                for (int y = 0; y < kModule && dark; ++y)
                    for (int x = 0; x < kModule; ++x)
                        if (left + col * kModule + x >= 0)
                            sc.img.pixels[(top + row * kModule + y) * kSide + left + col * kModule +
                                          x] = 30;
            }
        scenes.push_back(std::move(sc));
    }
    int passed = 0, outerRefused = 0, innerRefused = 0;
    for (const Scene &sc : scenes) {
        const GreyImage &img = sc.img;
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        for (int i = 0; i < 400; ++i) {
            // Centres over the whole image and the margin round it; a
            // bull's-eye gets every fourth square, near its own module size
            // and turn.
            const bool onCentre = sc.bullseye && i % 4 == 0;
            Vec2 centre{static_cast<double>(static_cast<int>(rng() % (img.width + 20)) - 10),
                        static_cast<double>(static_cast<int>(rng() % (img.height + 20)) - 10)};
            double m = (15 + static_cast<int>(rng() % 50)) / 10.0;
            double turn = rng() % 360;
            const int jitter = static_cast<int>(rng() % 7) - 3;
            if (onCentre) {
                centre = sc.centre;
                m = sc.module * (95 + static_cast<int>(rng() % 11)) / 100;
                turn = sc.angle + static_cast<int>(rng() % 5) - 2;
            }
            const double a = turn * M_PI / 180, c = std::cos(a), s = std::sin(a);
            static const int kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            FixPoint quad[4];
            for (int k = 0; k < 4; ++k) {
                const double dx = 3 * m * kSigns[k][0] + jitter * m / 10;
                const double dy = 3 * m * kSigns[k][1];
                quad[k] = fix(Vec2{centre.x + c * dx - s * dy, centre.y + s * dx + c * dy});
            }
            const int refusedAt = plainRingCheck(ctx, quad);
            ASSERT_EQ(bullseyeRingsAlternate(ctx, quad), refusedAt == 0)
                << "scene " << &sc - scenes.data() << ", square " << i;
            passed += refusedAt == 0;
            outerRefused += refusedAt == 4;
            innerRefused += refusedAt > 0 && refusedAt < 4;
        }
    }
    EXPECT_GT(passed, 20);
    EXPECT_GT(outerRefused, 20);
    EXPECT_GT(innerRefused, 20);
}

// A dot-matrix display crosses a scan line as a bull's-eye does (dot, gap,
// dot, gap, dot): squares located round a dot, a module half the dots'
// pitch, are what the display hands the driver. Off the axes and diagonals
// its rings break into dots and gaps, and the driver refuses the square
// before it samples the core (the sampling points stay as they were).
// The real bull's-eyes of the table still read through the same driver.
TEST(AztecDriver, DotDisplaySquaresRefusedBeforeTheCore) {
    ClutterScene scene;
    scene.width = scene.height = 160;
    std::string err;
    const GreyImage dots = clutter_render(scene, &err);
    ASSERT_EQ(dots.width, 160) << err;
    struct Square {
        double cx, cy; // centre, decoder pixels
        double module; // pixels
        double angle;  // degrees
    };
    // Dot centres lie at 8 k + 3.5 (pixel centres at whole coordinates).
    const Square squares[] = {{67.5, 67.5, 4, 0},  {75.5, 59.5, 4, 0}, {67.5, 75.5, 4, 2},
                              {83.5, 83.5, 4, -2}, {71.5, 67.5, 4, 0}, {67.5, 67.5, 8, 0}};
    for (const Square &q : squares) {
        SCOPED_TRACE(testing::Message() << q.cx << ", " << q.cy << " module " << q.module);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(dots);
        ASSERT_NE(ctx, nullptr);
        const double a = q.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        static const int kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        BullseyeFrame frame{};
        for (int k = 0; k < 4; ++k) {
            const double dx = 3 * q.module * kSigns[k][0], dy = 3 * q.module * kSigns[k][1];
            BullseyeSide &side = frame.side[k];
            side.corner = fix(Vec2{q.cx + c * dx - s * dy, q.cy + s * dx + c * dy});
            side.firstA = side.firstB = static_cast<int32_t>(10 * q.module);
            side.strength = 40;
        }
        ctx->toolbox.probe = probeOfLength(10);
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        for (FixPoint &p : mm.samplePoints)
            p = FixPoint{-1, -1};
        EXPECT_EQ(asmldc00(ctx, &frame, 3), -3);
        EXPECT_TRUE(std::all_of(std::begin(mm.samplePoints), std::end(mm.samplePoints),
                                [](FixPoint p) { return p.x == -1 && p.y == -1; }));
        EXPECT_TRUE(dec.results.empty());
    }
    struct Symbol {
        int vers;
        double module, angle, blur;
    };
    const Symbol symbols[] = {{3, 3, 0, 0},    {3, 3, 160, 0}, {2, 2.5, 30, 0.5},
                              {4, 4, 75, 0.8}, {1, 5, 10, 0},  {4, 3, 200, 0.5}};
    for (const Symbol &sym : symbols) {
        SCOPED_TRACE(testing::Message() << "vers " << sym.vers << ", " << sym.module << " px, "
                                        << sym.angle << " degrees");
        const Rendered r = render(sym.vers, sym.module, sym.angle, sym.blur);
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(r.img);
        ASSERT_NE(ctx, nullptr);
        const int c = r.n / 2;
        BullseyeFrame frame{};
        static const int kSigns[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
        for (int k = 0; k < 4; ++k) {
            BullseyeSide &side = frame.side[k];
            side.corner = fix(moduleCentre(r.truth, r.n, c + kSigns[k][0], c + kSigns[k][1]));
            side.firstA = side.firstB = static_cast<int32_t>(std::lround(10 * sym.module));
            side.strength = 40;
        }
        ctx->toolbox.probe = probeOfLength(10);
        EXPECT_EQ(asmldc00(ctx, &frame, 3), 0);
        ASSERT_EQ(dec.results.size(), 1u);
    }
}

// Rings round a centre that alternate dark and light out to ring 3 and
// then break up, as a weave's threads often do round a crossing: the square
// of ring 3 passes every test on it, and the driver refuses it before it
// samples the core when ring 4 (the bull's-eye's outer dark ring) is as
// much light as dark. With ring 4 dark the square goes on to the sampler,
// which reads nothing there (no mode message).
TEST(AztecDriver, SquaresWhoseRingFourBreaksUpRefusedBeforeTheCore) {
    struct Case {
        const char *ring4; // "dark", "light" or "checked"
        bool sampled;
    };
    const Case cases[] = {{"dark", true}, {"light", false}, {"checked", false}};
    constexpr int kModule = 4, kSide = 160, kOrigin = 80 - 7 * kModule - kModule / 2;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ring4);
        GreyImage img;
        img.width = img.height = kSide;
        img.pixels.assign(kSide * kSide, 200);
        // Modules of a 15 x 15 core at kOrigin; ring d is Chebyshev distance d
        // from module (7, 7). Rings 5 to 7 are checked as well.
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col) {
                const int d = std::max(std::abs(row - 7), std::abs(col - 7));
                bool dark = (d & 1) == 0;
                if (d == 4 && k.ring4[0] != 'd')
                    dark = k.ring4[0] == 'c' && ((row + col) & 1) == 0;
                if (d > 4)
                    dark = ((row + col) & 1) == 0;
                if (!dark)
                    continue;
                for (int y = 0; y < kModule; ++y)
                    for (int x = 0; x < kModule; ++x)
                        img.pixels[(kOrigin + row * kModule + y) * kSide + kOrigin + col * kModule +
                                   x] = 30;
            }
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        static const int kSigns[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
        BullseyeFrame frame{};
        for (int q = 0; q < 4; ++q) {
            const double centre = kOrigin + 7 * kModule + (kModule - 1) / 2.0;
            BullseyeSide &side = frame.side[q];
            side.corner =
                fix(Vec2{centre + kSigns[q][0] * kModule, centre + kSigns[q][1] * kModule});
            side.firstA = side.firstB = 10 * kModule;
            side.strength = 40;
        }
        ctx->toolbox.probe = probeOfLength(10);
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        for (FixPoint &p : mm.samplePoints)
            p = FixPoint{-1, -1};
        EXPECT_EQ(asmldc00(ctx, &frame, 3), -3);
        const bool untouched = std::all_of(std::begin(mm.samplePoints), std::end(mm.samplePoints),
                                           [](FixPoint p) { return p.x == -1 && p.y == -1; });
        EXPECT_EQ(untouched, !k.sampled);
        EXPECT_TRUE(dec.results.empty());
    }
}

} // namespace
