// The bull's-eye test: its run-ratio tables, rendered QR finders, Aztec and
// MaxiCode bull's-eyes, a finder cut by the image edge, and what the search
// hands on to the Aztec and MaxiCode locators.
#include <algorithm>
#include <cmath>
#include <random>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aztec/bullseye.h"
#include "clutter.h"
#include "aztec/locator_api.h"
#include "frame/search_locators.h"
#include "frame/probes.h"
#include "frame/geometry.h"
#include "render.h"
#include "support/points.h"
#include "search_support.h"

namespace {

int32_t draw(std::mt19937 &g, int32_t lo, int32_t hi);

class BullsEyeTest : public SearchTest {
  protected:
    void use(const GreyImage &img) {
        image = img;
        describe(image.pixels.data(), image.width, image.height);
        freezeSettings();
    }
    // The walker's probe for a five-run window of this span (pixels).
    static EdgeProbe walkerProbe(int32_t span, int32_t polarity, bool row = true) {
        EdgeProbe p{};
        lctd2pb0(&p, row ? 1024 : 0, row ? 0 : 1024, span + 4, polarity, 3, 0);
        return p;
    }
    struct Ring {
        int32_t cls;
        FixPoint centre, points[3];
        int32_t direction[2], size;
    };
    Ring test(EdgeProbe probe, int32_t x, int32_t y, bool row, int32_t mode) {
        Ring r{};
        r.cls = lctavl00(ctx, &probe, &r.centre, r.points, r.direction, &r.size, x, y,
                         row ? 1024 : 0, row ? 0 : 1024, mode);
        return r;
    }
    // What a probe leaves: its answer, the ray slot, and the profile's
    // first 256 samples and slopes.
    struct RayOutcome {
        int32_t n;
        ProbeEdgeSlot slot;
        std::vector<int32_t> samples, slopes;
    };
    // Reads *p with poeeEg01's mode 2 (reader 0), the ray along the line
    // (1) or the ray that ends at its first edges (2), after overwriting the
    // slot and the profile's samples and slopes with values of that reader's
    // own.
    RayOutcome readRay(EdgeProbe *p, int32_t which) {
        ProbeEdgeSlot &slot = ctx->toolbox.slots[1];
        std::fill(std::begin(slot.edges), std::end(slot.edges), 7777 + which);
        std::fill(std::begin(slot.widths), std::end(slot.widths), 5555 + which);
        slot.count = 3333 + which;
        std::fill(ctx->linear.profile.samples, ctx->linear.profile.samples + 256, -1 - which);
        std::fill(ctx->linear.profile.derivative, ctx->linear.profile.derivative + 256, -3 - which);
        RayOutcome o;
        o.n = which == 0   ? poeeEg01(ctx, p, 1, 2)
              : which == 1 ? bullseye_lineRay(ctx, p, 1)
                           : bullseye_lineRayFirstEdges(ctx, p, 1);
        o.slot = slot;
        o.samples.assign(ctx->linear.profile.samples, ctx->linear.profile.samples + 256);
        o.slopes.assign(ctx->linear.profile.derivative, ctx->linear.profile.derivative + 256);
        return o;
    }
    // A random test window on the picture in use (near the middle of a
    // square-ring picture), with its span, polarity, direction, mode,
    // derivative span, module estimate and ring limit, drawn in that order.
    struct Window {
        int32_t x, y, span, polarity;
        bool row;
        int32_t mode, derivativeSpan, moduleEstimate, limit;
    };
    Window drawWindow(std::mt19937 &g, int32_t i, bool rings) const {
        Window w{};
        w.x = rings ? draw(g, 52, 67) : draw(g, -4, image.width + 3);
        w.y = rings ? draw(g, 42, 57) : draw(g, -4, image.height + 3);
        w.span = draw(g, 5, 60 + 10 * (i % 4));
        w.polarity = draw(g, 0, 1) == 0 ? 1 : -1;
        w.row = draw(g, 0, 4) < 3;
        w.mode = draw(g, 0, 6) == 0 ? 1 : 0;
        w.derivativeSpan = draw(g, 0, 3) == 0 ? 2 : 1;
        w.moduleEstimate = draw(g, 0, 1) == 0 ? 3 : 8;
        w.limit = draw(g, 0, 3) == 0 ? 3 : 0;
        return w;
    }
    GreyImage image;
};

double px(int32_t v) {
    return v / 1024.0;
}

TEST(RingRatios, FiveRunForm) {
    struct Case {
        int32_t runs[5];
        int32_t pass;
    } cases[] = {
        {{10, 10, 30, 10, 10}, 1}, // a QR finder's 1:1:3:1:1
        {{10, 10, 10, 10, 10}, 0}, // equal rings: the centre is no three modules
        {{10, 10, 42, 10, 10}, 0}, // 2e against f = 60: exactly 1.4
        {{10, 10, 43, 10, 10}, 0},
        {{10, 10, 41, 10, 10}, 1},
        {{17, 10, 40, 10, 10}, 0}, // outer runs 1.7 apart
        {{16, 10, 40, 10, 10}, 1},
        {{10, 22, 40, 20, 10}, 1}, // inner 2.2 times the outer: first rule
        {{10, 30, 50, 25, 12}, 1}, // second rule: every ratio below 1.5 and 3.2
        {{10, 33, 52, 28, 11}, 0}, // inner 3.3 times the outer
    };
    for (const Case &c : cases)
        EXPECT_EQ(testRingRunRatios(c.runs, RING_FIVE_RUNS), c.pass)
            << c.runs[0] << " " << c.runs[1] << " " << c.runs[2] << " " << c.runs[3] << " "
            << c.runs[4];
}

TEST(RingRatios, FourRunForm) {
    struct Case {
        int32_t runs[4];
        int32_t pass;
    } cases[] = {
        {{10, 10, 30, 10}, 1}, // outer, inner, centre, inner of a cut finder
        {{10, 10, 25, 11}, 1}, // 31 against 25: below 1.25
        {{10, 10, 24, 10}, 0}, // 30 against 24: exactly 1.25
        {{10, 12, 30, 8}, 1},  // inner runs 1.5 apart; the centre 1.5 times their sum
        {{5, 15, 30, 10}, 0},  // the centre exactly 1.2 times the inner runs' sum
        {{14, 10, 30, 6}, 0},  // exactly 1.875 times
        {{14, 10, 29, 6}, 1},  // 1.81 times
    };
    for (const Case &c : cases)
        EXPECT_EQ(testRingRunRatios(c.runs, RING_FOUR_RUNS), c.pass)
            << c.runs[0] << " " << c.runs[1] << " " << c.runs[2] << " " << c.runs[3];
}

TEST(RingRatios, HypothesisPointsAndSums) {
    const int32_t runs[5] = {30, 30, 90, 30, 30};
    FixPoint back{}, forward{};
    int32_t outer = 0, centreSum = 0;
    ASSERT_EQ(testRingHypothesis(&back, &forward, &outer, &centreSum, runs, 100 << 10, 50 << 10,
                                 1024, 0, 75, 76, RING_FIVE_RUNS),
              1);
    // The distances are taken in whole pixels (tenths divided first).
    EXPECT_EQ(back.x, 93 << 10);
    EXPECT_EQ(forward.x, 107 << 10);
    EXPECT_EQ(back.y, 50 << 10);
    EXPECT_EQ(outer, 30);
    EXPECT_EQ(centreSum, 150);
    const int32_t equal[5] = {30, 30, 30, 30, 30};
    EXPECT_EQ(testRingHypothesis(&back, &forward, &outer, &centreSum, equal, 0, 0, 1024, 0, 75, 75,
                                 RING_FIVE_RUNS),
              0);
}

// A QR finder crossed through its middle along a row and along a column:
// at least two rings, the centre within half a module, the first point at
// the centre and the other two half a module inside the centre block's
// edges, across the probe that crossed it.
TEST_F(BullsEyeTest, QrFinderThroughItsCentre) {
    for (double module : {2.0, 3.0, 5.0})
        for (double angle : {0.0, 30.0})
            for (bool row : {true, false}) {
                SCOPED_TRACE(testing::Message() << "module " << module << " angle " << angle
                                                << (row ? " row" : " column"));
                SymbolModules m;
                std::string err;
                ASSERT_TRUE(modules_from_zint("QRCODE", "ring", m, err));
                SymbolPlacement p;
                p.modules = &m;
                p.moduleSize = module;
                p.angleDeg = angle;
                p.quietZone = 6;
                RenderOptions o;
                o.width = 240;
                o.height = 240;
                use(render_symbol(p, o));
                const FixPoint c = modulePoint(p, o, image, 3.5, 3.5);
                const double cx = px(c.x), cy = px(c.y);
                const Ring r = test(walkerProbe(static_cast<int32_t>(7 * module), -1, row),
                                    static_cast<int32_t>(std::lround(cx)),
                                    static_cast<int32_t>(std::lround(cy)), row, 0);
                EXPECT_GE(r.cls, 2);
                EXPECT_LE(r.cls, 3);
                EXPECT_LT(std::hypot(px(r.centre.x) - cx, px(r.centre.y) - cy), module / 2);
                EXPECT_LT(std::hypot(px(r.points[0].x) - cx, px(r.points[0].y) - cy), module / 2);
                for (int k = 1; k < 3; ++k) {
                    const double d = std::hypot(px(r.points[k].x) - cx, px(r.points[k].y) - cy);
                    EXPECT_NEAR(d, module, module / 2 + 0.5) << k;
                }
                // The diameter of the smallest crossing: five modules, in tenths.
                EXPECT_NEAR(r.size, 50 * module, 10 * module);
                EXPECT_GE(ctx->toolbox.refEdgeStrength, 8);
            }
}

TEST_F(BullsEyeTest, AztecBullsEyesThroughTheMergedCentreRun) {
    // A compact and a full-range symbol. Every ring of the bull's-eye is one
    // module, so a point on the light ring around the centre module sees a
    // one-module centre run: the plain hypothesis fails and the centre run
    // merged with the next two runs on one side passes, centred on the
    // bull's-eye, where the crossing confirms at least two rings.
    for (const char *vers : {"--vers=2", "--vers=6"}) {
        for (double angle : {0.0, 10.0}) {
            SCOPED_TRACE(testing::Message() << vers << " angle " << angle);
            SymbolModules m;
            std::string err;
            ZintOptions zo;
            zo.extraArgs = {vers};
            ASSERT_TRUE(modules_from_zint("AZTEC", "bull's-eye", m, err, zo));
            SymbolPlacement p;
            p.modules = &m;
            p.moduleSize = 4;
            p.angleDeg = angle;
            RenderOptions o;
            use(render_symbol(p, o));
            const double mid = m.cols / 2.0;
            const FixPoint c = modulePoint(p, o, image, mid, mid);
            for (double ring : {-1.0, 1.0}) {
                const FixPoint q = modulePoint(p, o, image, mid + ring, mid);
                const Ring r = test(walkerProbe(20, 1), fixRound(q.x), fixRound(q.y), true, 0);
                EXPECT_GE(r.cls, 2) << ring;
                EXPECT_LT(std::hypot(px(r.centre.x - c.x), px(r.centre.y - c.y)), 2.0) << ring;
            }
        }
    }
}

TEST_F(BullsEyeTest, QrFinderLimitEndsTheTestPastThreeRings) {
    // Under the QR Code finder's limit of three rings the test of an Aztec
    // bull's-eye ends at the first diagonal pair that finds more: the class
    // stays above three (the QR Code finder leaves it) and the probe is left
    // along that diagonal, not along the last. A QR finder's test, whose
    // class stays within three, answers the same with and without the limit.
    SymbolModules az;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=6"};
    ASSERT_TRUE(modules_from_zint("AZTEC", "ring limit", az, err, zo));
    SymbolPlacement p;
    p.modules = &az;
    p.moduleSize = 4;
    p.angleDeg = 10;
    RenderOptions o;
    use(render_symbol(p, o));
    const double mid = az.cols / 2.0;
    const FixPoint q = modulePoint(p, o, image, mid + 1, mid);
    struct Case {
        int32_t limit;
        int32_t stepX, stepY; // the last pair's direction
    } cases[] = {{0, 392, 946}, {3, 946, 392}};
    for (const Case &c : cases) {
        ctx->aztec.ringLimit = c.limit;
        EdgeProbe probe = walkerProbe(20, 1);
        Ring r{};
        r.cls = lctavl00(ctx, &probe, &r.centre, r.points, r.direction, &r.size, fixRound(q.x),
                         fixRound(q.y), 1024, 0, 0);
        EXPECT_GT(r.cls, 3) << c.limit;
        EXPECT_EQ(probe.stepX, c.stepX) << c.limit;
        EXPECT_EQ(probe.stepY, c.stepY) << c.limit;
    }

    SymbolModules qr;
    ASSERT_TRUE(modules_from_zint("QRCODE", "ring limit", qr, err));
    p.modules = &qr;
    p.moduleSize = 3;
    p.angleDeg = 30;
    p.quietZone = 6;
    o.width = 240;
    o.height = 240;
    use(render_symbol(p, o));
    const FixPoint f = modulePoint(p, o, image, 3.5, 3.5);
    Ring plain{}, limited{};
    for (int32_t limit : {0, 3}) {
        ctx->aztec.ringLimit = limit;
        (limit == 0 ? plain : limited) =
            test(walkerProbe(21, -1), fixRound(f.x), fixRound(f.y), true, 0);
    }
    ctx->aztec.ringLimit = 0;
    EXPECT_GE(plain.cls, 2);
    EXPECT_LE(plain.cls, 3);
    EXPECT_EQ(limited.cls, plain.cls);
    EXPECT_EQ(limited.centre.x, plain.centre.x);
    EXPECT_EQ(limited.centre.y, plain.centre.y);
    EXPECT_EQ(limited.size, plain.size);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(limited.points[k].x, plain.points[k].x) << k;
        EXPECT_EQ(limited.points[k].y, plain.points[k].y) << k;
    }
}

TEST_F(BullsEyeTest, FinderCutByTheImageEdgeIsTheTolerantForm) {
    // A QR finder (8 pixels a module) whose left outer ring is cut to five
    // pixels by the image's edge: behind the point the ray finds a single
    // width, so the strict form sees no pattern; the tolerant form reads the
    // four runs there, confirms one ring and marks the cut side (backward
    // along a row: mark 1; the forward ray, with two widths, is marked as
    // well).
    SymbolModules m;
    std::string err;
    ASSERT_TRUE(modules_from_zint("QRCODE", "cut", m, err));
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = 8;
    p.quietZone = 4;
    RenderOptions o;
    const GreyImage whole = render_symbol(p, o);
    ASSERT_GT(whole.width, 0);
    // Crop the image so that five pixels of the outer ring's eight remain.
    const Point2 left = render_map_point(p, o, whole.width, whole.height, 0, 3.5);
    const Point2 mid = render_map_point(p, o, whole.width, whole.height, 3.5, 3.5);
    const int crop = static_cast<int>(std::lround(left.x)) + 3;
    GreyImage cut;
    cut.width = whole.width - crop;
    cut.height = whole.height;
    cut.pixels.resize(static_cast<size_t>(cut.width) * cut.height);
    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x)
            cut.pixels[static_cast<size_t>(y) * cut.width + x] =
                whole.pixels[static_cast<size_t>(y) * whole.width + x + crop];
    use(cut);
    const double cx = mid.x - 0.5 - crop, cy = mid.y - 0.5;
    // A point in the centre block, right of its middle (the window the
    // walker would see starts at the light ring).
    const int32_t x = static_cast<int32_t>(std::lround(cx)) + 6;
    const int32_t y = static_cast<int32_t>(std::lround(cy));
    // Long enough to leave the image behind the point, so that the ray is
    // shortened to reach just past the cut ring.
    EdgeProbe probe = walkerProbe(10, -1);
    probe.length = 39;
    int32_t *marks = ctx->qr.finder.directionMarks;
    for (int k = 0; k < 4; ++k)
        marks[k] = 0;
    EXPECT_EQ(test(probe, x, y, true, 0).cls, -1);
    for (int k = 0; k < 4; ++k)
        marks[k] = 0;
    const Ring r = test(probe, x, y, true, 1);
    EXPECT_EQ(r.cls, 1);
    EXPECT_EQ(marks[1], -1);
    EXPECT_EQ(marks[2], 0);
    EXPECT_EQ(marks[3], 0);
    EXPECT_LT(std::hypot(px(r.centre.x) - cx, px(r.centre.y) - cy), 2.5);
}

TEST_F(BullsEyeTest, FirstEdgesThreeTimesApartAreRefused) {
    // A dark bar from x 21 to 32 between light gaps of 4 and dark rings of
    // 4 pixels. From x 26 the pair sees 1:1:3:1:1 (two rings); from x 23
    // the first edges lie 2.5 and 9.5 pixels away: refused before any ratio.
    std::vector<uint8_t> px(100 * 60, 220);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x >= 13 && x <= 16) || (x >= 21 && x <= 32) || (x >= 37 && x <= 40))
                px[static_cast<size_t>(y) * 100 + x] = 30;
    describe(px.data(), 100, 60);
    freezeSettings();
    auto pairAt = [&](int32_t x) {
        EdgeProbe probe{};
        lctd2pb0(&probe, 1024, 0, 16, -1, 3, 0);
        probe.startX = x << 10;
        probe.startY = 30 << 10;
        FixPoint back[2], forward[2];
        int32_t diameter = 0, ringWidth = 0;
        return probeRingPair(ctx, &probe, back, forward, &diameter, &ringWidth, 0, 0, 0);
    };
    EXPECT_EQ(pairAt(26), 2);
    EXPECT_EQ(pairAt(23), 0);
    EXPECT_EQ(ctx->toolbox.slots[1].edges[0], 95);
    EXPECT_EQ(ctx->toolbox.slots[2].edges[0], 25);
}

TEST_F(BullsEyeTest, PairWithoutAForwardWidthMarksItsSidesOnlyWhenAsked) {
    // Dark bars of 4 pixels from x 14 to 40 and flat grey beyond: from x 45
    // the forward ray finds no edge, the backward one several. The pair fails
    // either way; asked for the side marks, it marks the forward side, and
    // the backward side only where that ray finds fewer than two edges (from
    // x 80, flat on both sides).
    std::vector<uint8_t> px(100 * 60, 220);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x >= 14 && x <= 17) || (x >= 22 && x <= 25) || (x >= 30 && x <= 33) ||
                (x >= 37 && x <= 40))
                px[static_cast<size_t>(y) * 100 + x] = 30;
    describe(px.data(), 100, 60);
    freezeSettings();
    int32_t *marks = ctx->qr.finder.directionMarks;
    struct Case {
        int32_t x, markSides;
        int32_t forwardMark, backwardMark;
    } cases[] = {{45, 1, -1, 0}, {80, 1, -1, -1}, {45, 0, 0, 0}, {80, 0, 0, 0}};
    for (const Case &c : cases) {
        std::fill(marks, marks + 4, 0);
        EdgeProbe probe{};
        lctd2pb0(&probe, 1024, 0, 24, -1, 3, 0);
        probe.startX = c.x << 10;
        probe.startY = 30 << 10;
        FixPoint back[2], forward[2];
        int32_t diameter = 0, ringWidth = 0;
        EXPECT_EQ(
            probeRingPair(ctx, &probe, back, forward, &diameter, &ringWidth, 0, 0, c.markSides), 0)
            << c.x << " " << c.markSides;
        EXPECT_EQ(marks[0], c.forwardMark) << c.x << " " << c.markSides;
        EXPECT_EQ(marks[1], c.backwardMark) << c.x << " " << c.markSides;
        EXPECT_EQ(marks[2], 0);
        EXPECT_EQ(marks[3], 0);
        // The probe is left at the centre along the pair's direction.
        EXPECT_EQ(probe.startX, c.x << 10);
        EXPECT_EQ(probe.stepX, 1024);
    }
}

// ---------------------------------------------------------------------------
// Through KXD_Decode: bull's-eyes the sweep finds reach the Aztec locator
// and, when that finds nothing, the MaxiCode locator.

struct RouteCalls {
    int32_t lastRingClass = -1;
    std::vector<int32_t> aztecClasses; // the ring class before each Aztec call
    std::vector<int32_t> maxiClasses;  // and before each MaxiCode call
    std::vector<FixPoint> maxiCentres;
};
RouteCalls gRoute;

int32_t watchRing(DecoderContext *ctx, EdgeProbe *probe, FixPoint *centre, FixPoint points[3],
                  int32_t direction[2], int32_t *size, int32_t x, int32_t y, int32_t dx, int32_t dy,
                  int32_t shifted) {
    gRoute.lastRingClass = searchLocatorsDefault.lctavl00(ctx, probe, centre, points, direction,
                                                          size, x, y, dx, dy, shifted);
    return gRoute.lastRingClass;
}
int32_t watchAztec(DecoderContext *, EdgeProbe *, FixPoint *, int32_t, int32_t, int32_t) {
    gRoute.aztecClasses.push_back(gRoute.lastRingClass);
    return -1;
}
int32_t watchMaxi(DecoderContext *, FixPoint centre, int32_t) {
    gRoute.maxiClasses.push_back(gRoute.lastRingClass);
    gRoute.maxiCentres.push_back(centre);
    return -1;
}

// Decodes with only the given enables.
void decodeWith(const GreyImage &img, const std::vector<int> &enables) {
    SearchLocators table = searchLocatorsDefault;
    table.lctavl00 = watchRing;
    table.lctarf00 = watchAztec;
    table.lctmfo00 = watchMaxi;
    gRoute = RouteCalls{};
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    ASSERT_EQ(KXD_Create(), 1);
    KXD_SetInt(1, decoderParam_enableAll, 0);
    for (int id : enables)
        KXD_SetInt(1, id, 1);
    KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, decoderParam_imageWidth, img.width);
    KXD_SetInt(1, decoderParam_imageHeight, img.height);
    KXD_SetInt(1, decoderParam_imageLineDelta, img.width);
    search_setLocatorsForTests(&table);
    KXD_Decode(1);
    search_setLocatorsForTests(nullptr);
    kxd_resetLibraryForTests();
}

TEST(BullsEyeRoute, AztecBullsEyesReachTheAztecLocator) {
    for (const char *vers : {"--vers=2", "--vers=6"}) {
        SCOPED_TRACE(vers);
        SymbolModules m;
        std::string err;
        ZintOptions zo;
        zo.extraArgs = {vers};
        ASSERT_TRUE(modules_from_zint("AZTEC", "bull's-eye route", m, err, zo));
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        p.angleDeg = 15;
        RenderOptions o;
        o.width = 320;
        o.height = 240;
        decodeWith(render_symbol(p, o), {decoderParam_AZTCenable});
        ASSERT_FALSE(gRoute.aztecClasses.empty());
        for (int32_t cls : gRoute.aztecClasses)
            EXPECT_GE(cls, 2);
    }
}

// A MaxiCode bull's-eye: a light centre and three dark rings, each ring
// and gap one unit wide, drawn on a light ground.
GreyImage maxiBullsEye(double unit, double cx, double cy) {
    GreyImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            int dark = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double r =
                        std::hypot(x + (sx + 0.5) / 4 - cx, y + (sy + 0.5) / 4 - cy) / unit;
                    dark += (r >= 1 && r < 6 && static_cast<int>(r) % 2 == 1) ? 1 : 0;
                }
            img.pixels[static_cast<size_t>(y) * img.width + x] =
                static_cast<uint8_t>(225 - dark * 200 / 16);
        }
    return img;
}

TEST(BullsEyeRoute, MaxiCodeBullsEyeReachesTheMaxiCodeLocator) {
    const double cx = 161.3, cy = 118.7;
    const GreyImage img = maxiBullsEye(4, cx, cy);
    decodeWith(img, {decoderParam_MAXCenable});
    ASSERT_FALSE(gRoute.maxiClasses.empty());
    // Every hand-over after two rings or more; on the full-size pass one at
    // the bull's-eye's centre (the half-size pass hands over its own
    // coordinates).
    double nearest = 1e9;
    for (size_t k = 0; k < gRoute.maxiClasses.size(); ++k) {
        EXPECT_GE(gRoute.maxiClasses[k], 2);
        nearest = std::min(nearest, std::hypot(px(gRoute.maxiCentres[k].x) - (cx - 0.5),
                                               px(gRoute.maxiCentres[k].y) - (cy - 0.5)));
    }
    EXPECT_LT(nearest, 1.0);
    // Without MaxiCode no MaxiCode call.
    decodeWith(img, {decoderParam_AZTCenable});
    EXPECT_TRUE(gRoute.maxiClasses.empty());
}

// Random points, directions and modes on random blocky images: every ray
// stays inside the image and every result is one the callers know.
TEST_F(BullsEyeTest, RandomCandidatesStayInBounds) {
    std::mt19937 rng(4711);
    std::vector<uint8_t> pixels(160 * 120);
    std::uniform_int_distribution<int> coin(0, 99), coord(-20, 180);
    const int32_t dirs[][2] = {{1024, 0}, {0, 1024}, {724, 724}, {-1024, 0}, {392, -946}};
    for (int iter = 0; iter < 400; ++iter) {
        const int block = 1 + iter % 7;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                pixels[static_cast<size_t>(y) * 160 + x] =
                    ((x / block) % 2 == (y / block) % 3 % 2 || coin(rng) < 10) ? 30 : 220;
        describe(pixels.data(), 160, 120);
        freezeSettings();
        EdgeProbe probe{};
        const auto &d = dirs[iter % 5];
        lctd2pb0(&probe, d[0], d[1], 1 + iter % 60, iter % 2 ? 1 : -1, 3, 0);
        Ring r = test(probe, coord(rng), coord(rng), iter % 2 == 0, iter % 3 == 0 ? 1 : 0);
        EXPECT_TRUE(r.cls == -1 || r.cls == -3 || (r.cls >= 1 && r.cls < 512)) << r.cls;
    }
}

// A draw from lo to hi from the generator's own numbers (the same on every
// platform).
int32_t draw(std::mt19937 &g, int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(g() % static_cast<uint32_t>(hi - lo + 1));
}

// Runs of random widths and levels along the rows, each row of its own, with
// grain; every third image turned a quarter (runs down the columns).
GreyImage randomRuns(std::mt19937 &g, int32_t width, int32_t height, int32_t widest, bool columns) {
    GreyImage img;
    img.width = width;
    img.height = height;
    img.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t line = 0; line < (columns ? width : height); ++line) {
        bool isDark = line % 2 == 0;
        for (int32_t at = 0; at < (columns ? height : width);) {
            const int32_t w = draw(g, 1, widest);
            const int32_t level = isDark ? draw(g, 0, 90) : draw(g, 140, 255);
            for (int32_t k = 0; k < w && at < (columns ? height : width); ++k, ++at) {
                const int32_t grain = draw(g, -12, 12);
                const int32_t x = columns ? line : at, y = columns ? at : line;
                img.pixels[static_cast<size_t>(y) * width + x] =
                    static_cast<uint8_t>(std::clamp(level + grain, 0, 255));
            }
            isDark = !isDark;
        }
    }
    return img;
}

// Square rings `module` pixels wide round the middle of a 120 x 100 image,
// out to its edge, dark and light with grain of +-20.
GreyImage squareRings(std::mt19937 &g, int32_t module) {
    GreyImage img;
    img.width = 120;
    img.height = 100;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            const int32_t ring =
                std::max(std::abs(2 * x - 119), std::abs(2 * y - 99)) / (2 * module);
            const int32_t grain = draw(g, -20, 20);
            img.pixels[static_cast<size_t>(y) * img.width + x] =
                static_cast<uint8_t>(std::clamp((ring % 2 ? 200 : 50) + grain, 0, 255));
        }
    return img;
}

// Folds values into a digest (FNV-1a over their bytes).
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(int64_t v) {
        for (int b = 0; b < 8; ++b) {
            h ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
};

// The ray along the line against poeeEg01's mode 2 on random run images and
// cluttered scenes (a dot display straight and turned, fabric, halftone
// print, wood): probes along rows and columns both ways from pixel centres,
// of every length up to past the image, both derivative spans and
// polarities, both threshold halvings, starts between pixels (rounded
// along the ray, blended across it), and some the ray hands on (a band
// three lines wide, a slanted step or normal, other spans).
// The answer, the slot, the probe and the profile and slopes agree, with
// the scratch arrays overwritten between the two.
TEST_F(BullsEyeTest, LineRayReadsAsTheGeneralProbe) {
    std::mt19937 g(31337);
    std::vector<GreyImage> images;
    for (int32_t i = 0; i < 6; ++i)
        images.push_back(randomRuns(g, 120 + 20 * i, 90 + 10 * i, 2 + i, i % 2 == 1));
    struct Scene {
        ClutterKind kind;
        double angle;
    };
    for (const Scene sc :
         {Scene{ClutterKind::Dots, 0}, Scene{ClutterKind::Dots, 20}, Scene{ClutterKind::Fabric, 0},
          Scene{ClutterKind::Halftone, 0}, Scene{ClutterKind::Wood, 0}}) {
        ClutterScene scene;
        scene.kind = sc.kind;
        scene.width = 320;
        scene.height = 240;
        scene.angleDeg = sc.angle;
        images.push_back(clutter_render(scene));
    }
    const int32_t steps[][2] = {{1024, 0}, {-1024, 0}, {0, 1024}, {0, -1024}, {724, 724}};
    int32_t direct = 0, edges = 0, cut = 0;
    for (const GreyImage &img : images) {
        use(img);
        for (int32_t i = 0; i < 2000; ++i) {
            EdgeProbe probe{};
            const int32_t dir = draw(g, 0, 19) == 0 ? 4 : draw(g, 0, 3);
            const int32_t length = draw(g, 1, 200);
            const int32_t polarity = draw(g, 0, 1) == 0 ? 1 : -1;
            lctd2pb0(&probe, steps[dir][0], steps[dir][1], length, polarity, 3, 0);
            probe.normalX = -steps[dir][1];
            probe.normalY = steps[dir][0];
            probe.startX = draw(g, -3, img.width + 2) * 1024;
            probe.startY = draw(g, -3, img.height + 2) * 1024;
            probe.span = draw(g, 0, 2) == 0 ? 2 : 1;
            const int32_t odd = draw(g, 0, 39);
            if (odd == 0)
                probe.startX += draw(g, 1, 1023);
            else if (odd == 4)
                probe.startY += draw(g, 1, 1023);
            else if (odd == 5)
                probe.normalX += draw(g, 1, 1023);
            else if (odd == 1)
                probe.halfWidth = 1;
            else if (odd == 2)
                probe.span = draw(g, 0, 1) == 0 ? 0 : 3;
            else if (odd == 3)
                probe.ratioDen = draw(g, 0, 2);
            ctx->linear.moduleEstimate = draw(g, 0, 1) == 0 ? 4 : 5;
            EdgeProbe a = probe, b = probe, c = probe;
            const RayOutcome out[3] = {readRay(&a, 0), readRay(&b, 1), readRay(&c, 2)};
            const std::string where = std::to_string(i) + " at " +
                                      std::to_string(probe.startX / 1024) + "," +
                                      std::to_string(probe.startY / 1024);
            ASSERT_EQ(out[0].n, out[1].n) << where;
            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << where;
            const int32_t n = out[0].n;
            // The ray ended at its first edges: the general probe's answer
            // up to that many widths, and its probe records.
            const int32_t head = n < kBullseyeRayEdges - 1 ? n : kBullseyeRayEdges - 1;
            ASSERT_EQ(head, out[2].n) << where;
            ASSERT_EQ(0, std::memcmp(&a, &c, sizeof a)) << where;
            if (n < 0 && out[0].slot.count == 3333) {
                ASSERT_EQ(out[2].slot.count, 3335) << where;
                continue; // no profile read
            }
            ASSERT_EQ(out[0].slot.count, out[1].slot.count) << where;
            ASSERT_EQ(std::min(out[0].slot.count, kBullseyeRayEdges - 1), out[2].slot.count)
                << where;
            for (int32_t k = 0; k <= head && k < kSlotMaxEdges; ++k)
                ASSERT_EQ(out[0].slot.edges[k], out[2].slot.edges[k]) << where << " edge " << k;
            for (int32_t k = 0; k < head; ++k)
                ASSERT_EQ(out[0].slot.widths[k], out[2].slot.widths[k]) << where;
            for (int32_t k = 0; k <= n && k < kSlotMaxEdges; ++k)
                ASSERT_EQ(out[0].slot.edges[k], out[1].slot.edges[k]) << where << " edge " << k;
            for (int32_t k = 0; k < n && k < kSlotMaxEdges; ++k)
                ASSERT_EQ(out[0].slot.widths[k], out[1].slot.widths[k]) << where;
            const int32_t read = probe.length + 2 * (a.span > 0 ? a.span : 1);
            for (int32_t k = 0; k < read && k < 256; ++k) {
                ASSERT_EQ(out[0].samples[k], out[1].samples[k]) << where << " sample " << k;
                ASSERT_EQ(out[0].samples[k], out[2].samples[k]) << where << " sample " << k;
            }
            for (int32_t k = 0; k < probe.length && k < 256; ++k) {
                ASSERT_EQ(out[0].slopes[k], out[1].slopes[k]) << where << " slope " << k;
                ASSERT_EQ(out[0].slopes[k], out[2].slopes[k]) << where << " slope " << k;
            }
            cut += n > head ? 1 : 0;
            const bool straight = dir < 4 && odd > 5;
            direct += straight && n >= 0 ? 1 : 0;
            edges += n > 0 ? n : 0;
        }
    }
    EXPECT_GT(direct, 5000);
    EXPECT_GT(edges, 50000);
    EXPECT_GT(cut, 5000); // rays with more edges than their first
}

// Every ray length from 3 to 48 samples (each remainder of the blocks of
// eight the ray may read at a time) and some longer ones, against poeeEg01's
// mode 2: along rows and columns both ways, both derivative spans and
// polarities, from pixel centres and with a fraction across the ray (the
// blend with the next row or column), with the band starting or ending on
// the picture's border pixels or lying inside. One picture holds noise over
// the whole grey range, the other only black and white, so that slopes over
// span 2 reach 510 either way. The answer, the probe (with its largest and
// smallest slope), the slot, the samples and the slopes agree.
TEST_F(BullsEyeTest, LineRayOfEveryLengthReadsAsTheGeneralProbe) {
    std::mt19937 g(4242);
    std::vector<GreyImage> images;
    for (const bool twoTone : {false, true}) {
        GreyImage img;
        img.width = twoTone ? 150 : 170;
        img.height = twoTone ? 170 : 150;
        img.pixels.resize(static_cast<size_t>(img.width) * img.height);
        for (uint8_t &v : img.pixels) {
            const int32_t grey = draw(g, 0, 255);
            v = static_cast<uint8_t>(twoTone ? (grey < 128 ? 0 : 255) : grey);
        }
        images.push_back(img);
    }
    std::vector<int32_t> lengths;
    for (int32_t n = 3; n <= 48; ++n)
        lengths.push_back(n);
    for (const int32_t n : {63, 64, 65, 100, 137, 140})
        lengths.push_back(n);
    const int32_t steps[][2] = {{1024, 0}, {-1024, 0}, {0, 1024}, {0, -1024}};
    const int32_t fractions[] = {0, 1, 512, 1023, -1};
    int32_t compared = 0;
    for (const GreyImage &img : images) {
        use(img);
        for (const int32_t n : lengths) {
            for (const auto &step : steps) {
                for (const int32_t span : {1, 2}) {
                    for (const int32_t fraction : fractions) {
                        for (int32_t place = 0; place < 3; ++place) {
                            EdgeProbe probe{};
                            const int32_t polarity = draw(g, 0, 1) == 0 ? 1 : -1;
                            lctd2pb0(&probe, step[0], step[1], n, polarity, 3, 0);
                            probe.normalX = -step[1];
                            probe.normalY = step[0];
                            probe.span = span;
                            const bool row = step[1] == 0;
                            const int32_t dir = (row ? step[0] : step[1]) > 0 ? 1 : -1;
                            const int32_t extent = row ? img.width : img.height;
                            // The ray's first pixel: the band (span samples
                            // before it, n + span after) starts on pixel 1,
                            // ends on the last but one, or lies inside.
                            int32_t first;
                            if (place == 0)
                                first = dir > 0 ? 1 + span : extent - 2 - span;
                            else if (place == 1)
                                first = dir > 0 ? extent - 2 - n - span : 1 + n + span;
                            else
                                first = dir > 0 ? draw(g, 1 + span, extent - 2 - n - span)
                                                : draw(g, 1 + n + span, extent - 2 - span);
                            const int32_t across = draw(g, 1, (row ? img.height : img.width) - 3);
                            const int32_t frac = fraction < 0 ? draw(g, 2, 1022) : fraction;
                            probe.startX = (row ? first : across) * 1024 + (row ? 0 : frac);
                            probe.startY = (row ? across : first) * 1024 + (row ? frac : 0);
                            ctx->linear.moduleEstimate = draw(g, 0, 1) == 0 ? 4 : 5;
                            EdgeProbe a = probe, b = probe, c = probe;
                            const RayOutcome out[3] = {readRay(&a, 0), readRay(&b, 1),
                                                       readRay(&c, 2)};
                            const std::string where =
                                "length " + std::to_string(n) + " step " + std::to_string(step[0]) +
                                "," + std::to_string(step[1]) + " span " + std::to_string(span) +
                                " fraction " + std::to_string(frac) + " place " +
                                std::to_string(place);
                            ASSERT_EQ(out[0].n, out[1].n) << where;
                            ASSERT_NE(out[0].n, kProbeOutside) << where; // every band lies inside
                            ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << where;
                            const int32_t edges = out[0].n;
                            ASSERT_EQ(out[0].slot.count, out[1].slot.count) << where;
                            for (int32_t k = 0; k <= edges && k < kSlotMaxEdges; ++k)
                                ASSERT_EQ(out[0].slot.edges[k], out[1].slot.edges[k]) << where;
                            for (int32_t k = 0; k < edges && k < kSlotMaxEdges; ++k)
                                ASSERT_EQ(out[0].slot.widths[k], out[1].slot.widths[k]) << where;
                            // Nothing is written past the band and the slopes.
                            for (int32_t k = 0; k < 256; ++k)
                                ASSERT_EQ(k < n + 2 * span ? out[0].samples[k] : -2,
                                          out[1].samples[k])
                                    << where << " sample " << k;
                            for (int32_t k = 0; k < 256; ++k)
                                ASSERT_EQ(k < n ? out[0].slopes[k] : -4, out[1].slopes[k])
                                    << where << " slope " << k;
                            // The ray ended at its first edges: the same up
                            // to them.
                            const int32_t head = std::min(edges, kBullseyeRayEdges - 1);
                            ASSERT_EQ(head, out[2].n) << where;
                            ASSERT_EQ(0, std::memcmp(&a, &c, sizeof a)) << where;
                            ASSERT_EQ(std::min(out[0].slot.count, kBullseyeRayEdges - 1),
                                      out[2].slot.count)
                                << where;
                            for (int32_t k = 0; k <= head; ++k)
                                ASSERT_EQ(out[0].slot.edges[k], out[2].slot.edges[k]) << where;
                            for (int32_t k = 0; k < head; ++k)
                                ASSERT_EQ(out[0].slot.widths[k], out[2].slot.widths[k]) << where;
                            for (int32_t k = 0; k < 256; ++k)
                                ASSERT_EQ(k < n + 2 * span ? out[0].samples[k] : -3,
                                          out[2].samples[k])
                                    << where << " sample " << k;
                            for (int32_t k = 0; k < 256; ++k)
                                ASSERT_EQ(k < n ? out[0].slopes[k] : -5, out[2].slopes[k])
                                    << where << " slope " << k;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 52 * 4 * 2 * 5 * 3);
}

// Rays long enough to meet more edges than a slot keeps: stripes two
// pixels wide (and a grain of a few grey levels) give an edge every second
// sample, so rays of about a thousand samples cross the slot's limit. The
// ray along the line keeps the same edges as the general probe, up to the
// same limit, in both directions and both polarities.
TEST_F(BullsEyeTest, LineRayStopsAtTheSlotsEdgeLimitAsTheGeneralProbe) {
    GreyImage img;
    img.width = 1300;
    img.height = 6;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
            img.at(x, y) = static_cast<uint8_t>((x / 2) % 2 == 0 ? 40 + (x * 7 + y) % 5
                                                                 : 210 - (x * 3 + y) % 4);
    use(img);
    int32_t capped = 0, below = 0;
    for (int32_t length = 1000; length <= 1060; length += 2) {
        for (const int32_t step : {1024, -1024}) {
            for (const int32_t polarity : {1, -1}) {
                EdgeProbe probe{};
                lctd2pb0(&probe, step, 0, length, polarity, 3, 0);
                probe.normalX = 0;
                probe.normalY = step;
                probe.startX = (step > 0 ? 3 : img.width - 4) * 1024;
                probe.startY = 3 * 1024;
                EdgeProbe a = probe, b = probe;
                const int32_t na = poeeEg01(ctx, &a, 1, 2);
                const ProbeEdgeSlot general = ctx->toolbox.slots[1];
                const int32_t nb = bullseye_lineRay(ctx, &b, 1);
                const ProbeEdgeSlot &line = ctx->toolbox.slots[1];
                const std::string where = std::to_string(length) + " step " + std::to_string(step) +
                                          " polarity " + std::to_string(polarity);
                ASSERT_EQ(na, nb) << where;
                ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << where;
                for (int32_t k = 0; k <= na && k < kSlotMaxEdges; ++k)
                    ASSERT_EQ(general.edges[k], line.edges[k]) << where << " edge " << k;
                capped += na == kSlotMaxEdges - 1 ? 1 : 0;
                below += na > 400 && na < kSlotMaxEdges - 1 ? 1 : 0;
            }
        }
    }
    // Both sides of the limit are met.
    EXPECT_GT(capped, 10);
    EXPECT_GT(below, 10);
}

// The bull's-eye test on many windows along rows and columns of random run
// images, with random points, spans, polarities, modes, derivative spans,
// module estimates and ring limits. Every output is folded into the digest:
// the answer, the centre, points, direction and size, the probe as the test
// leaves it, both ray slots, the side marks, the module estimates, the
// reference edge strength and the last probe's profile and slopes. The
// figure was taken from the test before its rays along the line were read
// directly: any change to an answer or to what a test leaves behind changes
// it.
TEST_F(BullsEyeTest, WindowsAlongTheLineGiveTheRecordedDigest) {
    std::mt19937 g(90210);
    Digest digest;
    int32_t passed = 0, tests = 0;
    for (int32_t i = 0; i < 16; ++i) {
        if (i < 12) {
            use(randomRuns(g, 96 + 16 * i, 80 + 8 * i, 2 + i % 6, i % 3 == 1));
        } else {
            // Square rings of 2 to 5 pixels round the middle, out to the
            // image's edge, with grain: windows near the middle pass.
            use(squareRings(g, i - 10));
        }
        const bool rings = i >= 12;
        for (int32_t w = 0; w < 1500; ++w) {
            const Window win = drawWindow(g, i, rings);
            const int32_t x = win.x, y = win.y, span = win.span, polarity = win.polarity;
            const bool row = win.row;
            const int32_t mode = win.mode, derivativeSpan = win.derivativeSpan;
            const int32_t moduleEstimate = win.moduleEstimate, limit = win.limit;
            EdgeProbe probe = walkerProbe(span, polarity, row);
            probe.span = derivativeSpan;
            ctx->linear.moduleEstimate = moduleEstimate;
            ctx->aztec.ringLimit = limit;
            std::memset(ctx->qr.finder.directionMarks, 0, sizeof ctx->qr.finder.directionMarks);
            Ring r{};
            r.cls = lctavl00(ctx, &probe, &r.centre, r.points, r.direction, &r.size, x, y,
                             row ? 1024 : 0, row ? 0 : 1024, mode);
            ctx->aztec.ringLimit = 0;
            ++tests;
            passed += r.cls >= 1 ? 1 : 0;
            for (const int64_t v :
                 {int64_t{r.cls}, int64_t{r.centre.x}, int64_t{r.centre.y}, int64_t{r.size},
                  int64_t{r.direction[0]}, int64_t{r.direction[1]}, int64_t{probe.span},
                  int64_t{probe.length}, int64_t{probe.startX}, int64_t{probe.startY},
                  int64_t{probe.stepX}, int64_t{probe.stepY}, int64_t{probe.normaliser},
                  int64_t{probe.minSlope}, int64_t{probe.maxSlope},
                  int64_t{ctx->toolbox.refEdgeStrength}})
                digest.add(v);
            for (const FixPoint &pt : r.points) {
                digest.add(pt.x);
                digest.add(pt.y);
            }
            for (int32_t k = 0; k < 2; ++k) {
                digest.add(probe.edgeLevel[k]);
                digest.add(probe.edgeStrength[k]);
                digest.add(probe.edgeIndex[k]);
            }
            for (int32_t slot = 1; slot <= 2; ++slot) {
                const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
                digest.add(s.count);
                for (int32_t k = 0; k <= s.count && k < kSlotMaxEdges; ++k)
                    digest.add(s.edges[k]);
                for (int32_t k = 0; k < s.count && k < kSlotMaxEdges; ++k)
                    digest.add(s.widths[k]);
            }
            for (const int32_t m : ctx->qr.finder.directionMarks)
                digest.add(m);
            for (const int32_t m : ctx->aztec.moduleEstimate)
                digest.add(m);
            for (int32_t k = 0; k < probe.length + 4 && k < kProbeMaxSamples; ++k) {
                digest.add(ctx->linear.profile.samples[k]);
                digest.add(ctx->linear.profile.derivative[k]);
            }
        }
    }
    EXPECT_EQ(tests, 24000);
    EXPECT_GT(passed, 1000);
    EXPECT_EQ(digest.h, 0x2798644a14dff063ull)
        << std::hex << digest.h << std::dec << " passed " << passed;
}

// The test as the walker runs it, for its answers only (its rays along the
// line ending at their first edges), against the test on whole rays, on
// windows of random run images, square rings and two cluttered scenes (a
// dot display and a halftone print) with random points, spans, polarities,
// modes, derivative spans, module estimates and ring limits. Everything the
// walker reads agrees: the answer, centre, points, direction and size, the
// probe as the test leaves it, the side marks, the module estimates, the
// reference edge strength and the last profile and slopes; the slots agree
// as far as the rays along the line keep them. The answers are folded into a
// figure taken from the test before its rays could end early.
TEST_F(BullsEyeTest, WindowsReadForTheirAnswersAsWithWholeRays) {
    std::mt19937 g(60606);
    Digest digest;
    int32_t passed = 0, cut = 0;
    for (int32_t i = 0; i < 18; ++i) {
        if (i < 12) {
            use(randomRuns(g, 96 + 16 * i, 80 + 8 * i, 2 + i % 6, i % 3 == 1));
        } else if (i < 16) {
            use(squareRings(g, i - 10));
        } else {
            ClutterScene scene;
            scene.kind = i == 16 ? ClutterKind::Dots : ClutterKind::Halftone;
            scene.width = 320;
            scene.height = 240;
            use(clutter_render(scene));
        }
        const bool rings = i >= 12 && i < 16;
        for (int32_t w = 0; w < 700; ++w) {
            const Window win = drawWindow(g, i, rings);
            const int32_t x = win.x, y = win.y, span = win.span, polarity = win.polarity;
            const bool row = win.row;
            const int32_t mode = win.mode, derivativeSpan = win.derivativeSpan;
            const int32_t moduleEstimate = win.moduleEstimate, limit = win.limit;
            struct Outcome {
                Ring r;
                EdgeProbe probe;
                ProbeEdgeSlot slots[2];
                int32_t marks[4], modules[4], strength;
                std::vector<int32_t> samples, slopes;
            } out[2];
            for (int32_t answersOnly = 0; answersOnly < 2; ++answersOnly) {
                Outcome &o = out[answersOnly];
                o.probe = walkerProbe(span, polarity, row);
                o.probe.span = derivativeSpan;
                ctx->linear.moduleEstimate = moduleEstimate;
                ctx->aztec.ringLimit = limit;
                ctx->aztec.answersOnly = static_cast<uint8_t>(answersOnly);
                std::memset(ctx->qr.finder.directionMarks, 0, sizeof ctx->qr.finder.directionMarks);
                std::memset(ctx->aztec.moduleEstimate, 0, sizeof ctx->aztec.moduleEstimate);
                ctx->toolbox.refEdgeStrength = 0;
                // A ray that leaves the image writes no slot or profile:
                // both runs start from the same ones.
                for (int32_t k = 1; k <= 2; ++k)
                    std::memset(&ctx->toolbox.slots[k], 0, sizeof ctx->toolbox.slots[k]);
                std::memset(ctx->linear.profile.samples, 0, sizeof ctx->linear.profile.samples);
                std::memset(ctx->linear.profile.derivative, 0,
                            sizeof ctx->linear.profile.derivative);
                o.r = Ring{};
                o.r.cls = lctavl00(ctx, &o.probe, &o.r.centre, o.r.points, o.r.direction, &o.r.size,
                                   x, y, row ? 1024 : 0, row ? 0 : 1024, mode);
                ctx->aztec.ringLimit = 0;
                ctx->aztec.answersOnly = 0;
                o.slots[0] = ctx->toolbox.slots[1];
                o.slots[1] = ctx->toolbox.slots[2];
                std::memcpy(o.marks, ctx->qr.finder.directionMarks, sizeof o.marks);
                std::memcpy(o.modules, ctx->aztec.moduleEstimate, sizeof o.modules);
                o.strength = ctx->toolbox.refEdgeStrength;
                const int32_t read = std::min(o.probe.length + 4, kProbeMaxSamples);
                o.samples.assign(ctx->linear.profile.samples, ctx->linear.profile.samples + read);
                o.slopes.assign(ctx->linear.profile.derivative,
                                ctx->linear.profile.derivative + read);
            }
            const Outcome &whole = out[0], &head = out[1];
            const std::string where = "image " + std::to_string(i) + " window " +
                                      std::to_string(w) + " at " + std::to_string(x) + "," +
                                      std::to_string(y);
            ASSERT_EQ(whole.r.cls, head.r.cls) << where;
            ASSERT_EQ(whole.r.centre.x, head.r.centre.x) << where;
            ASSERT_EQ(whole.r.centre.y, head.r.centre.y) << where;
            for (int32_t k = 0; k < 3; ++k) {
                ASSERT_EQ(whole.r.points[k].x, head.r.points[k].x) << where;
                ASSERT_EQ(whole.r.points[k].y, head.r.points[k].y) << where;
            }
            ASSERT_EQ(whole.r.direction[0], head.r.direction[0]) << where;
            ASSERT_EQ(whole.r.direction[1], head.r.direction[1]) << where;
            ASSERT_EQ(whole.r.size, head.r.size) << where;
            ASSERT_EQ(0, std::memcmp(&whole.probe, &head.probe, sizeof whole.probe)) << where;
            ASSERT_EQ(0, std::memcmp(whole.marks, head.marks, sizeof whole.marks)) << where;
            ASSERT_EQ(0, std::memcmp(whole.modules, head.modules, sizeof whole.modules)) << where;
            ASSERT_EQ(whole.strength, head.strength) << where;
            ASSERT_EQ(whole.samples, head.samples) << where;
            ASSERT_EQ(whole.slopes, head.slopes) << where;
            for (int32_t k = 0; k < 2; ++k) {
                const ProbeEdgeSlot &a = whole.slots[k], &b = head.slots[k];
                const int32_t kept = std::min(a.count, kBullseyeRayEdges - 1);
                ASSERT_TRUE(b.count == a.count || b.count == kept) << where << " slot " << k;
                cut += b.count != a.count ? 1 : 0;
                for (int32_t e = 0; e <= b.count && e < kSlotMaxEdges; ++e)
                    ASSERT_EQ(a.edges[e], b.edges[e]) << where << " slot " << k << " edge " << e;
                for (int32_t e = 0; e < b.count && e < kSlotMaxEdges; ++e)
                    ASSERT_EQ(a.widths[e], b.widths[e]) << where << " slot " << k;
                // The slot as far as the ray along the line keeps it.
                digest.add(kept);
                for (int32_t e = 0; e <= kept; ++e)
                    digest.add(b.edges[e]);
            }
            passed += head.r.cls >= 1 ? 1 : 0;
            for (const int64_t v :
                 {int64_t{head.r.cls}, int64_t{head.r.centre.x}, int64_t{head.r.centre.y},
                  int64_t{head.r.size}, int64_t{head.r.direction[0]}, int64_t{head.r.direction[1]},
                  int64_t{head.probe.span}, int64_t{head.probe.length}, int64_t{head.probe.startX},
                  int64_t{head.probe.startY}, int64_t{head.probe.minSlope},
                  int64_t{head.probe.maxSlope}, int64_t{head.strength}})
                digest.add(v);
            for (const FixPoint &pt : head.r.points) {
                digest.add(pt.x);
                digest.add(pt.y);
            }
            for (const int32_t m : head.marks)
                digest.add(m);
            for (const int32_t m : head.modules)
                digest.add(m);
            for (size_t k = 0; k < head.samples.size(); ++k) {
                digest.add(head.samples[k]);
                digest.add(head.slopes[k]);
            }
        }
    }
    EXPECT_GT(passed, 300);
    EXPECT_GT(cut, 3000); // tests whose rays along the line were cut
    EXPECT_EQ(digest.h, 0x73768a3368b14391ull)
        << std::hex << digest.h << std::dec << " passed " << passed << " cut " << cut;
}

} // namespace
