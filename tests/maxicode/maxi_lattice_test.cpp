// The lattice steps of the MaxiCode locator on rendered symbols whose true
// geometry the renderer gives: the axis refinement of small blurred
// modules and of an axis given three degrees off, and a bull's-eye centre
// put off by the bull's-eye test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aztec/locator_api.h"
#include "aztec/maxi.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "maxi_support.h"
#include "support/context.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/zint_symbol.h"

namespace {

// A rendered symbol with the image positions of its bull's-eye centre and
// of the six module centres around it (decoder's pixel convention).
struct Placed {
    GreyImage img;
    Point2 eye;
    UnitVector u[6]; // ordered by angle: u[k + 1] is 60 degrees on from u[k]
};

Point2 modulePoint(const SymbolPlacement &p, const RenderOptions &o, const GreyImage &img, int row,
                   int col) {
    const Point2 m = maxicode_module_centre(row, col);
    Point2 t = render_map_point(p, o, img.width, img.height, m.x, m.y);
    t.x -= 0.5;
    t.y -= 0.5;
    return t;
}

Placed place(const SymbolModules &m, SymbolPlacement p, RenderOptions o) {
    Placed out;
    p.modules = &m;
    o.supersample = std::min(o.supersample, 4);
    out.img = renderMaxiModules(m, p, o);
    out.eye = modulePoint(p, o, out.img, 16, 14);
    // The eye's neighbours in its own row and in rows 15 and 17.
    static constexpr int kAround[6][2] = {{16, 15}, {15, 14}, {15, 13},
                                          {16, 13}, {17, 13}, {17, 14}};
    double angle[6];
    for (int k = 0; k < 6; ++k) {
        const Point2 q = modulePoint(p, o, out.img, kAround[k][0], kAround[k][1]);
        angle[k] = std::atan2(q.y - out.eye.y, q.x - out.eye.x);
    }
    std::sort(angle, angle + 6);
    for (int k = 0; k < 6; ++k)
        out.u[k] = UnitVector{static_cast<int32_t>(std::lround(1024 * std::cos(angle[k]))),
                              static_cast<int32_t>(std::lround(1024 * std::sin(angle[k])))};
    return out;
}

double angleOf(UnitVector u) {
    return std::atan2(static_cast<double>(u.y), static_cast<double>(u.x)) * 180 / 3.14159265358979;
}

// Small modules under blur and noise: each axis, given at its true angle,
// stays within the half-degree step of the refinement (the outer trials,
// where the two lines share a module row over half their length whatever
// the turn, must not win over the peak).
TEST(MaxiLattice, AxisOfSmallBlurredModulesStays) {
    auto ctx = zeroedContext();
    int shots = 0;
    double worst = 0;
    for (const GridShot &s : gridShots()) {
        if (s.module > 3 || !s.rough || s.angle >= 90)
            continue;
        SCOPED_TRACE(gridShotName(s));
        const std::string text = gridRandomText(s.seed, 20);
        SymbolPlacement p;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        p.quietZone = 4;
        const SymbolModules &m = zintSymbol("MAXICODE", text, {"--mode=4"}, 1);
        Placed pl = place(m, p, gridShotOptions(s));
        ctx->settings.image.pixels = pl.img.pixels.data();
        ctx->settings.image.width = pl.img.width;
        ctx->settings.image.height = pl.img.height;
        ctx->settings.image.lineDelta = pl.img.width;
        int32_t W[6];
        for (int k = 0; k < 6; ++k)
            W[k] = static_cast<int32_t>(std::lround(s.module * 1024));
        const int32_t cx = static_cast<int32_t>(std::lround(pl.eye.x * 1024));
        const int32_t cy = static_cast<int32_t>(std::lround(pl.eye.y * 1024));
        for (int a = 0; a < 3; ++a) {
            UnitVector u[6];
            std::copy(pl.u, pl.u + 6, u);
            int32_t best = 0;
            ASSERT_GE(refineAxisAngle(ctx.get(), u, &best, W, cx, cy, a), 0) << a;
            for (int k : {a, a + 3}) {
                double turn = std::fabs(angleOf(u[k]) - angleOf(pl.u[k]));
                turn = std::min(turn, 360 - turn);
                worst = std::max(worst, turn);
                EXPECT_LT(turn, 0.6) << "axis " << a;
            }
        }
        ++shots;
    }
    EXPECT_GE(shots, 6);
    std::printf("largest turn %.2f degrees over %d shots\n", worst, shots);
}

// An axis given three degrees off (as the spectrum gives one of a label
// tilted by 40 degrees and more): the first round's trials reach two
// degrees and leave it at least a degree and a half off; the wider round
// of a steeply tilted symbol turns it to within a degree.
TEST(MaxiLattice, WideRoundTurnsAnAxisThreeDegreesOff) {
    auto ctx = zeroedContext();
    int checked = 0;
    for (const double module : {5.0, 8.0})
        for (const double angle : {0.0, 17.0, 41.0}) {
            SymbolPlacement p;
            p.moduleSize = module;
            p.angleDeg = angle;
            p.quietZone = 4;
            RenderOptions o;
            o.supersample = 4;
            o.seed = static_cast<uint32_t>(module * 10 + angle);
            o.blurSigma = 0.8;
            o.noiseSigma = 5;
            const SymbolModules &m =
                zintSymbol("MAXICODE", "Axis three degrees off", {"--mode=4"}, 1);
            Placed pl = place(m, p, o);
            ctx->settings.image.pixels = pl.img.pixels.data();
            ctx->settings.image.width = pl.img.width;
            ctx->settings.image.height = pl.img.height;
            ctx->settings.image.lineDelta = pl.img.width;
            int32_t W[6];
            for (int k = 0; k < 6; ++k)
                W[k] = static_cast<int32_t>(std::lround(module * 1024));
            const int32_t cx = static_cast<int32_t>(std::lround(pl.eye.x * 1024));
            const int32_t cy = static_cast<int32_t>(std::lround(pl.eye.y * 1024));
            for (int a = 0; a < 3; ++a)
                for (const double off : {-3.0, 3.0})
                    for (const bool wide : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << module << " px, turned " << angle << ", axis " << a
                                     << " off " << off << (wide ? ", wide" : ""));
                        UnitVector u[6];
                        std::copy(pl.u, pl.u + 6, u);
                        for (int k : {a, a + 3}) {
                            const double t =
                                std::atan2(u[k].y, u[k].x) + off * 3.14159265358979 / 180;
                            u[k] =
                                UnitVector{static_cast<int32_t>(std::lround(1024 * std::cos(t))),
                                           static_cast<int32_t>(std::lround(1024 * std::sin(t)))};
                        }
                        int32_t best = 0;
                        ASSERT_GE(refineAxisAngle(ctx.get(), u, &best, W, cx, cy, a, wide), 0);
                        for (int k : {a, a + 3}) {
                            double miss = std::fabs(angleOf(u[k]) - angleOf(pl.u[k]));
                            miss = std::min(miss, 360 - miss);
                            if (wide)
                                EXPECT_LT(miss, 1.0);
                            else
                                EXPECT_GT(miss, 1.4);
                        }
                        ++checked;
                    }
        }
    EXPECT_EQ(checked, 72);
}

// A mode 4 symbol of 4.5-pixel modules turned half a turn, slightly
// blurred and noisy on a light grey, for the two tests of the bull's-eye's
// ray checks below.
Placed placeTurnedMaxi(const std::string &text) {
    const SymbolModules &m = zintSymbol("MAXICODE", text, {"--mode=4"}, 1);
    SymbolPlacement p;
    p.moduleSize = 4.5;
    p.angleDeg = 180;
    p.quietZone = 4;
    RenderOptions o;
    o.supersample = 4;
    o.seed = 85;
    o.blurSigma = 0.7;
    o.noiseSigma = 8;
    o.lightLevel = 190;
    return place(m, p, o);
}

// A centre that the bull's-eye test put a ring or two off (as it does on
// some 4.5-pixel symbols) fails at the ray checks, before a grid is built
// and its corners recorded: the true centre's candidates stay free to read
// the symbol.
TEST(MaxiLattice, CentreARingOffFailsBeforeCoveringTheSymbol) {
    TestDecoder dec({{104, 1}});
    const std::string text = "Centre off by a ring";
    const Placed pl = placeTurnedMaxi(text);
    // The diameter of the second dark ring (tenths of a pixel), as the
    // bull's-eye test measures it.
    const int32_t diameter = 186;
    const struct {
        double dx, dy;
    } offsets[] = {{-7.3, -0.3}, {7.0, 0.5}, {0.4, -7.2}, {-5.0, 5.0}};
    for (const auto &off : offsets) {
        SCOPED_TRACE(testing::Message() << off.dx << ", " << off.dy);
        DecoderContext *ctx = dec.prepare(pl.img);
        ASSERT_NE(ctx, nullptr);
        const FixPoint wrong{static_cast<int32_t>(std::lround((pl.eye.x + off.dx) * 1024)),
                             static_cast<int32_t>(std::lround((pl.eye.y + off.dy) * 1024))};
        EXPECT_EQ(lctmfo00(ctx, wrong, diameter), -1);
        EXPECT_TRUE(dec.results.empty());
        EXPECT_EQ(uiiyet00(ctx, 4, static_cast<int32_t>(pl.eye.x), static_cast<int32_t>(pl.eye.y)),
                  0);
    }
    DecoderContext *ctx = dec.prepare(pl.img);
    const FixPoint eye{static_cast<int32_t>(std::lround(pl.eye.x * 1024)),
                       static_cast<int32_t>(std::lround(pl.eye.y * 1024))};
    lctmfo00(ctx, eye, diameter);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, text);
}

// One of the twelve rays broken on one side (its first dark ring lightened
// along the ray) leaves one pair of first edges that differ out of six: the
// symmetry test passes, and it refuses a candidate early only once the pairs
// still to come could no longer bring the share below its limit. The symbol
// reads from its bull's-eye.
TEST(MaxiLattice, OneRayBrokenOnOneSideStillReads) {
    TestDecoder dec({{104, 1}});
    const std::string text = "One ray broken";
    Placed pl = placeTurnedMaxi(text);
    const int32_t diameter = 186;
    GreyImage &img = pl.img;
    auto at = [&](int x, int y) -> uint8_t & {
        return img.pixels[static_cast<size_t>(y) * img.width + x];
    };
    // The first dark run along the first ray (towards +x) from the centre.
    const int y0 = static_cast<int>(std::lround(pl.eye.y));
    const int x0 = static_cast<int>(std::lround(pl.eye.x));
    int lo = 255, hi = 0;
    for (int x = x0; x < x0 + 20; ++x) {
        lo = std::min<int>(lo, at(x, y0));
        hi = std::max<int>(hi, at(x, y0));
    }
    const int mid = (lo + hi) / 2;
    int start = x0;
    while (start < x0 + 20 && at(start, y0) > mid)
        ++start;
    int end = start;
    while (end < x0 + 20 && at(end, y0) <= mid)
        ++end;
    ASSERT_LT(end, x0 + 20);
    ASSERT_GT(end - start, 2);
    for (int y = y0 - 1; y <= y0 + 1; ++y)
        for (int x = start - 1; x <= end; ++x)
            at(x, y) = 190;
    DecoderContext *ctx = dec.prepare(img);
    ASSERT_NE(ctx, nullptr);
    const FixPoint eye{static_cast<int32_t>(std::lround(pl.eye.x * 1024)),
                       static_cast<int32_t>(std::lround(pl.eye.y * 1024))};
    lctmfo00(ctx, eye, diameter);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, text);
}

} // namespace
