// The QR outline and sampling route: finder records from the exact geometry
// of rotated, tilted zint renders, the borders traced beyond the outer
// finders, the centre of module (N - 7, N - 7), the skew test and the route
// to the timing or the alignment sampler.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/geometry.h"
#include "modules.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_outline.h"
#include "qrsample_support.h"
#include "support/image_description.h"
#include "support/points.h"

using namespace qrsampletest;

namespace {

// How a scene is rendered: version, module size, angle, perspective, the
// corner slot the finders are labelled from and the shear of one finder.
struct RenderCase {
    int version = 2;
    double moduleSize = 4;
    double angle = 30;
    double tiltX = 8; // degrees, mild perspective
    double tiltY = 5;
    int slot = 0;
    double shearDeg = 0; // shear of the corner-1 finder about its centre
};

// A rendered symbol with the finder records a locator would hand over.
struct Scene {
    RenderCase renderCase;
    SymbolModules modules;
    SymbolPlacement place;   // the symbol
    SymbolPlacement sheared; // the corner-1 finder (equal to place unless sheared)
    RenderOptions opts;
    GreyImage image;
    std::string text;
    int side = 0;
    QrFinderRecord finders[4]{};
    QrFinderTriple triple{0, 1, 2, 0};
    int32_t d01 = 0, d02 = 0;

    FixPoint at(double u, double v) const { return modulePoint(place, opts, image, u, v); }
};

double pixels(FixPoint a, FixPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y) / 1024.0;
}

// Side points (top, right, bottom, left), corner points (top-left,
// top-right, bottom-right, bottom-left) and centre of the finder whose
// top-left module is (row r, column c), labelled from slot a.
void fillFinder(QrFinderRecord *f, const Scene &s, const SymbolPlacement &pl, int r, int c, int a) {
    auto pt = [&](double u, double v) { return modulePoint(pl, s.opts, s.image, u, v); };
    const FixPoint sides[4] = {pt(c + 3.5, r + 0.5), pt(c + 6.5, r + 3.5), pt(c + 3.5, r + 6.5),
                               pt(c + 0.5, r + 3.5)};
    const FixPoint corners[4] = {pt(c + 0.5, r + 0.5), pt(c + 6.5, r + 0.5), pt(c + 6.5, r + 6.5),
                                 pt(c + 0.5, r + 6.5)};
    *f = QrFinderRecord{};
    for (int k = 0; k < 4; ++k) {
        f->side[(a + k) & 3] = sides[k];
        f->corner[(a + k) & 3] = corners[k];
    }
    f->centre = pt(c + 3.5, r + 3.5);
    f->width[0] = static_cast<int32_t>(std::lround(pixels(sides[3], sides[1]) * 1024 / 6));
    f->width[1] = static_cast<int32_t>(std::lround(pixels(sides[0], sides[2]) * 1024 / 6));
}

// Inside the convex quadrilateral (corners in order)?
bool inside(const Point2 q[4], double x, double y) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const Point2 a = q[k], b = q[(k + 1) & 3];
        const double c = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const int s = c > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

std::unique_ptr<Scene> makeScene(const RenderCase &rc, const std::string &text = "") {
    auto s = std::make_unique<Scene>();
    s->renderCase = rc;
    s->text = text.empty() ? "outline v" + std::to_string(rc.version) : text;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(rc.version)};
    if (!modules_from_zint("QRCODE", s->text, s->modules, err, zo))
        return nullptr;
    const int n = s->modules.cols;
    s->side = n;
    const int size = static_cast<int>((n + 12) * rc.moduleSize * 1.45) + 8;
    s->opts.width = size;
    s->opts.height = size;
    s->place.modules = &s->modules;
    s->place.moduleSize = rc.moduleSize;
    s->place.angleDeg = rc.angle;
    s->place.quietZone = 6;
    s->place.centreX = size / 2.0;
    s->place.centreY = size / 2.0;
    if (rc.tiltX != 0 || rc.tiltY != 0)
        s->place.perspective = toolkit_tilt_homography(rc.tiltX, rc.tiltY, 2000);
    s->image = render_symbol(s->place, s->opts, nullptr, &err);
    if (s->image.width == 0)
        return nullptr;
    s->sheared = s->place;
    if (rc.shearDeg != 0) {
        // y' = y + t (x - cx) about the corner-1 finder's centre: its rows
        // tilt, its columns stay.
        const Point2 c = render_map_point(s->place, s->opts, size, size, n - 3.5, 3.5);
        const double cx = c.x - s->place.centreX;
        const double t = std::tan(rc.shearDeg * M_PI / 180);
        s->sheared.perspective = {1, 0, 0, t, 1, -t * cx, 0, 0, 1};
        const GreyImage sh = render_symbol(s->sheared, s->opts, nullptr, &err);
        if (sh.width != size)
            return nullptr;
        Point2 box[4];
        const double uv[4][2] = {{n - 8.6, -1.0}, {n + 1.0, -1.0}, {n + 1.0, 8.6}, {n - 8.6, 8.6}};
        for (int k = 0; k < 4; ++k)
            box[k] = render_map_point(s->place, s->opts, size, size, uv[k][0], uv[k][1]);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (inside(box, x + 0.5, y + 0.5))
                    s->image.at(x, y) = sh.at(x, y);
    }
    const int a = rc.slot;
    fillFinder(&s->finders[0], *s, s->place, 0, 0, a);
    fillFinder(&s->finders[1], *s, s->sheared, 0, n - 7, a);
    fillFinder(&s->finders[2], *s, s->place, n - 7, 0, a);
    s->triple = QrFinderTriple{0, 1, 2, a};
    s->d01 = static_cast<int32_t>(pixels(s->finders[0].centre, s->finders[1].centre));
    s->d02 = static_cast<int32_t>(pixels(s->finders[0].centre, s->finders[2].centre));
    if (n != 4 * rc.version + 17)
        return nullptr;
    return s;
}

int32_t runOutline(DecoderContext *ctx, Scene &s, int32_t upsampled = -1) {
    describeImage(ctx, s.image);
    ctx->result.dataLength = 0;
    return qcregt00(ctx, s.finders, &s.triple, s.renderCase.slot, s.d01, s.d02,
                    s.renderCase.version, upsampled);
}

// Every corner module of the symbol lies within `tol` pixels of a result corner.
void expectCornersNear(const DecoderContext *ctx, const Scene &s, double tol) {
    const int n = s.side;
    const double uv[4][2] = {{0.5, 0.5}, {n - 0.5, 0.5}, {n - 0.5, n - 0.5}, {0.5, n - 0.5}};
    for (const auto &p : uv) {
        const FixPoint t = s.at(p[0], p[1]);
        double best = 1e9;
        for (const auto &c : ctx->result.corners)
            best = std::min(best, std::hypot(c[0] - t.x / 1024.0, c[1] - t.y / 1024.0));
        EXPECT_LT(best, tol) << "corner module at " << p[0] << ", " << p[1];
    }
}

TEST(QrOutline, DecodesRotatedTiltedSymbols) {
    auto ctx = makeContext();
    const RenderCase renderCases[] = {
        {1, 4, 30, 8, 5, 0, 0},  {1, 3, 30, 8, 5, 2, 0},  {2, 3, 30, 8, 5, 0, 0},
        {2, 5, 30, -6, 8, 1, 0}, {7, 4, 30, 8, 5, 0, 0},  {7, 3, 30, 8, -5, 3, 0},
        {21, 3, 30, 8, 5, 0, 0}, {30, 3, 30, 6, 4, 0, 0},
    };
    for (const RenderCase &rc : renderCases) {
        auto s = makeScene(rc);
        ASSERT_TRUE(s) << rc.version;
        const int32_t r = runOutline(ctx.get(), *s);
        EXPECT_EQ(r, 0) << "version " << rc.version << " at " << rc.moduleSize << " px, slot "
                        << rc.slot;
        if (r == 0) {
            EXPECT_EQ(resultText(ctx.get()), s->text);
            expectCornersNear(ctx.get(), *s, 2.0);
        }
    }
}

TEST(QrOutline, OuterOutlineIsStoredWhenAsked) {
    auto ctx = makeContext();
    ctx->active.activeGeneralOptions = 0x8;
    auto s = makeScene({7, 4, 30, 8, 5, 0, 0});
    ASSERT_TRUE(s);
    ASSERT_EQ(runOutline(ctx.get(), *s), 0);
    const int n = s->side;
    const FixPoint truth[4] = {s->at(0, 0), s->at(n, 0), s->at(n, n), s->at(0, n)};
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(pixels(ctx->qr.outline[k], truth[k]), 1.5) << k;
    // Without the option the outline words stay untouched.
    auto ctx2 = makeContext();
    ASSERT_EQ(runOutline(ctx2.get(), *s), 0);
    EXPECT_EQ(ctx2->qr.outline[2].x, 0);
    EXPECT_EQ(ctx2->qr.outline[2].y, 0);
}

TEST(QrOutline, VersionOneIsAlsoTriedAsModelOne) {
    // Neither QR Code nor QR Model 1 enabled: attempt 0 does not run, yet
    // version 1 is sampled once more (as QR Model 1) from the centre built
    // out of 11/21 of the better-matched sides; the Model 2 symbol decodes.
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask = 0;
    auto s1 = makeScene({1, 4, 30, 8, 5, 0, 0});
    ASSERT_TRUE(s1);
    ASSERT_EQ(runOutline(ctx.get(), *s1), 0);
    EXPECT_EQ(resultText(ctx.get()), s1->text);
    expectCornersNear(ctx.get(), *s1, 2.0);
    // Version 2 gets no second attempt while QR Model 1 is off.
    auto s2 = makeScene({2, 4, 30, 8, 5, 0, 0});
    ASSERT_TRUE(s2);
    ctx->matrix.moduleMatrix.rows = 0;
    EXPECT_EQ(runOutline(ctx.get(), *s2), -1);
    EXPECT_EQ(ctx->matrix.moduleMatrix.rows, 0);
}

QrReferenceQuad exactQuad(const Scene &s) {
    const int n = s.side;
    const double a = 6.5, b = n - 6.5;
    return QrReferenceQuad{{s.at(a, a), s.at(b, a), s.at(b, b), s.at(a, b)}};
}

TEST(QrOutline, RouteTimingFirstThenAlignment) {
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask = SYM_QRCODE | SYM_QRMODEL1;
    EdgeProbe *probe = &ctx->toolbox.probe;
    struct Case {
        int version;
        double shiftModules; // corner 2 moved off along the diagonal
        int32_t result;
        bool alignment; // alignment patterns counted
    };
    const Case cases[] = {
        {7, 0, 0, false},  // timing decodes
        {7, 2, 0, true},   // timing misses, the alignment grid finds the pattern
        {20, 0, 0, false}, // the largest version of the timing route
        {21, 0, 0, true},  // straight to the alignment route
    };
    for (const Case &c : cases) {
        auto s = makeScene({c.version, 3, 30, 6, 4, 0, 0});
        ASSERT_TRUE(s);
        describeImage(ctx.get(), s->image);
        QrReferenceQuad quad = exactQuad(*s);
        const int32_t shift =
            static_cast<int32_t>(c.shiftModules * s->renderCase.moduleSize * 1024 / std::sqrt(2.0));
        quad.corner[2].x += shift;
        quad.corner[2].y += shift;
        int32_t count = -5;
        ctx->result.dataLength = 0;
        EXPECT_EQ(chooseQrSampling(ctx.get(), &quad, probe, s->finders, &s->triple, &count, 0,
                                   c.version, SYM_QRCODE),
                  c.result)
            << c.version;
        EXPECT_EQ(resultText(ctx.get()), s->text) << c.version;
        if (c.alignment)
            EXPECT_GT(count, 0) << c.version;
        else
            EXPECT_EQ(count, 0) << c.version;
        // As QR Model 1, nothing above version 14 is ever sampled.
        if (c.version > 14) {
            quad = exactQuad(*s);
            ctx->matrix.moduleMatrix.rows = 0;
            EXPECT_EQ(chooseQrSampling(ctx.get(), &quad, probe, s->finders, &s->triple, &count, 0,
                                       c.version, SYM_QRMODEL1),
                      -1);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(ctx->matrix.moduleMatrix.rows, 0);
        }
    }
}

TEST(QrOutline, ModelOneOfVersion15IsNeverSampled) {
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask = SYM_QRMODEL1;
    auto s = makeScene({15, 3, 30, 6, 4, 0, 0});
    ASSERT_TRUE(s);
    ctx->matrix.moduleMatrix.rows = 0;
    EXPECT_EQ(runOutline(ctx.get(), *s), -1);
    EXPECT_EQ(ctx->matrix.moduleMatrix.rows, 0);
    // Version 14 is sampled (and the Model 2 symbol read) as QR Model 1.
    auto s14 = makeScene({14, 3, 30, 6, 4, 0, 0});
    ASSERT_TRUE(s14);
    EXPECT_EQ(runOutline(ctx.get(), *s14), 0);
    EXPECT_EQ(ctx->matrix.moduleMatrix.rows, 4 * 14 + 17);
}

TEST(QrOutline, BorderFarOffTheFinderAxisIsReplaced) {
    const FixPoint side{100 * 1024, 50 * 1024};
    const UnitVector across{1024, 0}, along{0, 1024};
    for (double deg : {-5.0, -3.5, -2.0, 0.0, 2.5, 4.0}) {
        const double r = deg * M_PI / 180;
        FixLine border{};
        ASSERT_EQ(fxmtdr00(&border, 104 * 1024, 0,
                           static_cast<int32_t>((104 + 200 * std::sin(r)) * 1024),
                           static_cast<int32_t>(200 * std::cos(r) * 1024)),
                  0);
        const FixLine before = border;
        const int32_t replaced = replaceOffAxisBorder(&border, side, across, along, 6);
        EXPECT_EQ(replaced, std::fabs(deg) > 3 ? 1 : 0) << deg;
        if (replaced == 1) {
            // Through the side point moved half a module outwards, along the axis.
            FixPoint p{};
            FixLine row{};
            ASSERT_EQ(fxmtln00(&row, 0, 50 * 1024, 200 * 1024, 50 * 1024), 0);
            ASSERT_EQ(fxmtpi00(&p, border, row), 0);
            EXPECT_NEAR(p.x, 103 * 1024, 8);
            EXPECT_NEAR(p.y, 50 * 1024, 8);
            EXPECT_EQ(border.dirX, 0);
            EXPECT_EQ(std::abs(border.dirY), 1024);
        } else {
            EXPECT_EQ(border.slope, before.slope);
            EXPECT_EQ(border.intercept, before.intercept);
        }
    }
}

TEST(QrOutline, ShearedFinderIsFlaggedSkewedAndDecodes) {
    auto ctx = makeContext();
    for (int v : {4, 9}) {
        auto s = makeScene({v, 5, 0, 0, 0, 0, 6});
        ASSERT_TRUE(s);
        EXPECT_EQ(runOutline(ctx.get(), *s), 0) << v;
        EXPECT_EQ(resultText(ctx.get()), s->text) << v;
        EXPECT_EQ(s->finders[1].skewed, 1) << v;
        EXPECT_EQ(s->finders[2].skewed, 0) << v;
        // The corner-2 axes point from that corner into the symbol.
        EXPECT_LT(s->finders[3].axis[0].x, -900) << v;
        EXPECT_LT(s->finders[3].axis[1].y, -900) << v;
    }
    // The same symbols unsheared are not flagged.
    for (int v : {4, 9}) {
        auto s = makeScene({v, 5, 0, 0, 0, 0, 0});
        ASSERT_TRUE(s);
        EXPECT_EQ(runOutline(ctx.get(), *s), 0) << v;
        EXPECT_EQ(s->finders[1].skewed, 0) << v;
        EXPECT_EQ(s->finders[2].skewed, 0) << v;
    }
}

TEST(QrOutline, SmallPitchesAreNeverFlaggedSkewed) {
    auto ctx = makeContext();
    for (int32_t upsampled : {0, -1}) {
        auto s = makeScene({4, 3, 0, 0, 0, 0, 8});
        ASSERT_TRUE(s);
        s->finders[1].skewed = 1; // left over from an earlier candidate
        runOutline(ctx.get(), *s, upsampled);
        EXPECT_EQ(s->finders[1].skewed, 0);
        EXPECT_EQ(s->finders[2].skewed, 0);
    }
}

TEST(QrOutline, BorderCutByTheImageEdge) {
    auto ctx = makeContext();
    auto s = makeScene({20, 3, 0, 0, 0, 0, 0});
    ASSERT_TRUE(s);
    const int n = s->side;
    // The image ends a third of a module beyond the symbol's right border:
    // no probe can start outside the border there.
    const FixPoint right = s->at(n + 0.3, n / 2.0);
    GreyImage cut = s->image;
    describeImage(ctx.get(), cut);
    ctx->settings.image.width = right.x / 1024;
    ctx->result.dataLength = 0;
    EXPECT_EQ(qcregt00(ctx.get(), s->finders, &s->triple, 0, s->d01, s->d02, 20, -1), -27);
}

TEST(QrOutline, StopRequestReturnsAtOnce) {
    auto ctx = makeContext();
    auto s = makeScene({2, 4, 30, 8, 5, 0, 0});
    ASSERT_TRUE(s);
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(runOutline(ctx.get(), *s), 999);
}

TEST(QrOutline, AlignmentCentreFoundFromNearbyStarts) {
    auto ctx = makeContext();
    auto s = makeScene({7, 5, 30, 0, 0, 0, 0});
    ASSERT_TRUE(s);
    describeImage(ctx.get(), s->image);
    const int n = s->side;
    const FixPoint truth = s->at(n - 6.5, n - 6.5);
    // Rows and columns of the symbol.
    UnitVector d1{}, d2{};
    fxmtgt01(&d1, s->at(0, 0).x, s->at(0, 0).y, s->at(n, 0).x, s->at(n, 0).y, 6);
    fxmtgt01(&d2, s->at(0, 0).x, s->at(0, 0).y, s->at(0, n).x, s->at(0, n).y, 6);
    EdgeProbe probe{};
    probe.span = 1;
    probe.ratioNum = 40;
    probe.ratioDen = 4;
    probe.polaritySign = 1;
    const double starts[][2] = {{0, 0}, {1, 0}, {0, -1}, {1.4, 0.9}, {-1.2, 0.3}};
    for (int32_t skewed : {0, 1})
        for (const auto &st : starts) {
            FixPoint p = s->at(n - 6.5 + st[0], n - 6.5 + st[1]);
            int32_t w1 = 0, w2 = 0;
            ASSERT_EQ(centreAlignmentModule(ctx.get(), &p, &probe, &w1, &w2, d1, d2, 5, 5, skewed),
                      0)
                << st[0] << ", " << st[1];
            EXPECT_LT(pixels(p, truth), 0.7) << st[0] << ", " << st[1];
            EXPECT_NEAR(w1, 15, 1);
            EXPECT_NEAR(w2, 15, 1);
        }
    // Far from any pattern (inside the quiet zone) nothing is found and the
    // point stays.
    FixPoint far = s->at(-3, n / 2.0);
    const FixPoint before = far;
    int32_t w1 = 0, w2 = 0;
    EXPECT_EQ(centreAlignmentModule(ctx.get(), &far, &probe, &w1, &w2, d1, d2, 5, 5, 0), -1);
    EXPECT_EQ(far.x, before.x);
    EXPECT_EQ(far.y, before.y);
}

// A striped fixture 80 pixels wide, every row alike: light, with runs of
// dark ('#') or dark grey ('+') columns.
struct Stripe {
    int from;
    int to;
    char kind;
};

GreyImage stripes(const std::vector<Stripe> &runs) {
    GreyImage img;
    img.width = 80;
    img.height = 21;
    img.pixels.assign(static_cast<size_t>(img.width * img.height), 210);
    for (const Stripe &r : runs)
        for (int y = 0; y < img.height; ++y)
            for (int x = r.from; x < r.to; ++x)
                img.at(x, y) = r.kind == '#' ? 20 : 110;
    return img;
}

TEST(QrOutline, CentreBetweenEdgesCodes) {
    // Pitch 6: d = 10 pixels, probes of 20 samples; an element must span
    // 12 pixels, a re-searched edge lie 2 pixels beyond its start.
    struct Case {
        const char *name;
        std::vector<Stripe> runs; // the point sits at column 30
        int32_t result;
        double centre; // column of the centre on success
        int32_t width;
    };
    const Case cases[] = {
        // Both edges found, far enough apart: midway between them.
        {"both", {{8, 20, '#'}, {40, 52, '#'}}, 0, 29.5, 20},
        // Two near edges (a light ring): the weaker side is searched again
        // from the other edge moved d back, and the pair spans the element.
        {"ring", {{10, 17, '#'}, {22, 28, '+'}, {33, 40, '#'}}, 0, 24.5, 16},
        // Only a far forward edge; nothing behind it: -2.
        {"no back", {{44, 60, '#'}}, -2, 0, 0},
        // Only a far forward edge; the edge behind it lies too near: -3.
        {"near back", {{25, 33, '#'}, {44, 60, '#'}}, -3, 0, 0},
        // Only a far backward edge; nothing ahead of it: -4.
        {"no ahead", {{0, 16, '#'}}, -4, 0, 0},
        // Two near edges, the backward one stronger; the edge ahead of the
        // forward re-search lies too near: -5.
        {"near ahead", {{14, 28, '#'}, {33, 36, '+'}, {40, 45, '#'}}, -5, 0, 0},
        // No edge at all, or only a near one: -6.
        {"flat", {}, -6, 0, 0},
        {"one near", {{33, 40, '#'}}, -6, 0, 0},
    };
    for (const Case &c : cases) {
        auto ctx = makeContext();
        const GreyImage img = stripes(c.runs);
        describeImage(ctx.get(), img);
        EdgeProbe probe{};
        probe.span = 1;
        probe.ratioNum = 20;
        probe.ratioDen = 2;
        probe.polaritySign = 1;
        FixPoint p{30 * 1024, 10 * 1024};
        int32_t width = -1;
        const int32_t r = centreBetweenEdges(ctx.get(), &p, &probe, &width, UnitVector{1024, 0},
                                             UnitVector{0, 1024}, 6, 3);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == 0 && c.result == 0) {
            EXPECT_NEAR(p.x / 1024.0, c.centre, 0.6) << c.name;
            EXPECT_EQ(p.y, 10 * 1024) << c.name;
            EXPECT_NEAR(width, c.width, 1) << c.name;
        } else {
            EXPECT_EQ(p.x, 30 * 1024) << c.name;
        }
    }
}

} // namespace

namespace {

TEST(QrOutline, LightOnDarkSymbol) {
    auto ctx = makeContext();
    ctx->linear.polarity = -1;
    auto s = makeScene({7, 4, 30, 8, 5, 0, 0});
    ASSERT_TRUE(s);
    for (uint8_t &p : s->image.pixels)
        p = static_cast<uint8_t>(255 - p);
    EXPECT_EQ(runOutline(ctx.get(), *s), 0);
    EXPECT_EQ(resultText(ctx.get()), s->text);
}

// Finder records from the image or from nowhere: whatever they hold, the
// outline answers with one of its results and reads nothing outside the image.
TEST(QrOutline, RandomRecordsNeverBreakIt) {
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask = SYM_QRCODE | SYM_QRMODEL1;
    auto s = makeScene({2, 3, 30, 8, 5, 0, 0});
    ASSERT_TRUE(s);
    describeImage(ctx.get(), s->image);
    const int w = s->image.width, h = s->image.height;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto coord = [&](int extent) {
        return static_cast<int32_t>(next() % static_cast<uint32_t>((extent + 80) * 1024)) -
               40 * 1024;
    };
    for (int iter = 0; iter < 600; ++iter) {
        QrFinderRecord f[4];
        for (int k = 0; k < 4; ++k) {
            f[k] = s->finders[k];
            if (next() % 3 == 0)
                continue; // keep some true records
            for (FixPoint &p : f[k].side)
                p = next() % 4 == 0 ? f[k].centre : FixPoint{coord(w), coord(h)};
            f[k].centre = FixPoint{coord(w), coord(h)};
            for (FixPoint &p : f[k].corner)
                p = FixPoint{coord(w), coord(h)};
            f[k].width[0] = static_cast<int32_t>(next() % (30 * 1024)) - 1024;
            f[k].width[1] = static_cast<int32_t>(next() % (30 * 1024)) - 1024;
            f[k].synthesised = static_cast<int32_t>(next() % 2);
        }
        const QrFinderTriple t{0, 1, 2, static_cast<int32_t>(next() % 4)};
        const int32_t version = static_cast<int32_t>(next() % 12); // 0 to 11
        const int32_t d01 = static_cast<int32_t>(next() % 400),
                      d02 = static_cast<int32_t>(next() % 400);
        ctx->qr.finder.ringCandidate = static_cast<int32_t>(next() % 2);
        for (FixPoint &p : ctx->qr.ringCorners)
            p = FixPoint{coord(w), coord(h)};
        ctx->result.dataLength = 0;
        const int32_t r =
            qcregt00(ctx.get(), f, &t, t.slot, d01, d02, version, next() % 2 == 0 ? 0 : -1);
        ASSERT_TRUE(r == 0 || r == -27 || r == -1 || (r < 0 && r > -100)) << iter << ": " << r;
    }
}

} // namespace
