// Row reading and the start/stop tests on hand-made profiles and edge
// lists: the brightening of dim rows, the derivative tries' threshold
// floor, the evening-out of edge-to-similar-edge distances, the engine's
// start/stop test and the two-line reader's test in all its modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/context.h"
#include "linear/engine.h"
#include "stacked/stacked_api.h"
#include "support/context.h"

namespace {

std::vector<int32_t> edgesOf(const std::vector<int32_t> &widths) {
    std::vector<int32_t> e{0};
    for (int32_t w : widths)
        e.push_back(e.back() + w);
    return e;
}

void setProfile(DecoderContext &ctx, const std::vector<int32_t> &samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        ctx.linear.profile.samples[i] = samples[i];
    ctx.linear.profile.count = static_cast<int32_t>(samples.size());
}

// Contrast mode 2 brightens the profile with the levels the previous call
// stored: gain 215040 / high level (at most 3072), 1152 when the high level
// is above 190, 3072 when the low level is 19 or less.
TEST(Pdf417Row, DimProfilesAreBrightenedByTheStoredLevels) {
    struct Case {
        int32_t levelMin, levelMax, polarity;
        int32_t in, out;
    };
    const Case cases[] = {
        {40, 150, 1, 100, 139},  // gain 1433
        {40, 200, 1, 100, 112},  // gain 1152
        {10, 100, 1, 60, 180},   // gain 3072
        {10, 100, 1, 100, 255},  // gain 3072, held at 255
        {105, 215, 2, 200, 179}, // inverted: levels 40 and 150, 55 -> 76
        {0, 0, 1, 100, 100},     // nothing stored: unchanged
    };
    for (const Case &c : cases) {
        auto ctx = zeroedContext();
        ctx->linear.locatorId = LinPdf417;
        setProfile(*ctx, std::vector<int32_t>(40, c.in));
        ctx->toolbox.slots[1].levelMin = c.levelMin;
        ctx->toolbox.slots[1].levelMax = c.levelMax;
        sml1gt02(ctx.get(), 0, 0, 0, 0, 0, 110, 0, 2, c.polarity);
        EXPECT_EQ(ctx->linear.profile.samples[10], c.out)
            << c.levelMin << "/" << c.levelMax << " polarity " << c.polarity;
    }
}

// Twelve elements of four samples between two grey levels: a step of 10
// gives derivative peaks of 10, halved below the floor of 6, so no
// derivative try; a step of 12 gives tries that find the elements.
TEST(Pdf417Row, DerivativeTriesNeedPeaksOfTwelve) {
    for (int32_t step : {10, 12}) {
        auto ctx = zeroedContext();
        ctx->linear.locatorId = LinPdf417;
        ctx->linear.moduleEstimate = 20;
        ctx->linear.samplingStep = 1;
        std::vector<int32_t> s;
        for (int k = 0; k < 12; ++k)
            for (int i = 0; i < 4; ++i)
                s.push_back((k & 1) != 0 ? 100 : 100 + step);
        setProfile(*ctx, s);
        sml1gt02(ctx.get(), 0, 0, 0, 0, 0, 110, 0, 0, 1);
        if (step == 10)
            EXPECT_EQ(ctx->toolbox.slots[1].count, 0);
        else
            EXPECT_GE(ctx->toolbox.slots[1].count, 8);
    }
}

// The distance between two like edges whose profile levels differ: the
// edge with the lower level moves along the profile to the higher level,
// falling edges backwards, rising ones forwards, the crossing taken on the
// pair of samples where it lies.
TEST(Pdf417Row, LikeEdgesAreMovedToTheSameLevel) {
    // Light 220, dark 40; falling ramps at samples 2-4 and 11-13, rising
    // ones at 6-7 and 15-16.
    const std::vector<int32_t> profile = {220, 220, 200, 120, 40, 40,  40,  200, 220, 220, 220,
                                          180, 60,  40,  40,  40, 220, 220, 220, 220, 220};
    struct Case {
        std::vector<int32_t> edges;
        int32_t count;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        // Edge 0 at level 160, edge 2 at 120: edge 2 moves back to 160,
        // between samples 11 and 12 (111.7, the later tenth).
        {{25, 65, 115, 155}, 2, {87}},
        // Edge 0 at level 80 moves back to edge 2's 120, on its own pair
        // of samples (3-4); edge 1 (88) moves forward to edge 3's 130.
        {{35, 63, 115, 155}, 3, {85, 90}},
        // Equal levels: nothing moves.
        {{30, 65, 115, 155}, 2, {85}},
    };
    for (const Case &c : cases) {
        auto ctx = zeroedContext();
        setProfile(*ctx, profile);
        for (size_t k = 0; k < c.edges.size(); ++k)
            ctx->toolbox.slots[1].edges[k] = c.edges[k];
        std::vector<int32_t> d;
        for (size_t k = 0; k + 2 < c.edges.size(); ++k)
            d.push_back(c.edges[k + 2] - c.edges[k]);
        TSeqBalance(d.data(), ctx.get(), c.count, 1);
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_EQ(d[k], c.want[k]) << "edges from " << c.edges[0] << ", distance " << k;
    }
}

// The engine's start/stop test on element widths in tenths of a sample,
// three samples a module: the start pattern 8 1 1 1 1 1 1 3 read forwards
// and the stop pattern read backwards (1 2 1 1 1 3 1 1 7).
TEST(Pdf417Row, EngineStartStopTest) {
    struct Case {
        const char *name;
        std::vector<int32_t> widths;
        int32_t samplingStep, result, outA, outB, firstEdge;
    };
    const Case cases[] = {
        {"start", {240, 30, 30, 30, 30, 30, 30, 90}, 1, 1, 30, 30, 0},
        {"start, 7 elements", {240, 30, 30, 30, 30, 30, 30}, 1, 1, 30, 30, 0},
        // Two samples a module: six samples over the three narrow bars.
        {"7 elements of 6 samples", {160, 20, 20, 20, 20, 20, 20}, 1, 0, 0, 0, 0},
        {"8 elements of 6 samples", {160, 20, 20, 20, 20, 20, 20, 60}, 1, 1, 20, 20, 0},
        {"7 elements, half samples", {160, 20, 20, 20, 20, 20, 20}, 0, 1, 20, 20, 0},
        // The wide bar merged with a dark margin: the first edge moves to 8
        // modules before the second, at most back to 0.
        {"merged wide bar", {400, 30, 30, 30, 30, 30, 30, 90}, 1, 1, 30, 30, 160},
        {"short wide bar", {150, 30, 30, 30, 30, 30, 30, 90}, 1, 1, 30, 30, 0},
        {"short 3-module space", {240, 30, 30, 30, 30, 30, 30, 40}, 1, 0, 0, 0, 0},
        {"uneven bars", {240, 30, 30, 30, 80, 30, 30, 90}, 1, 0, 0, 0, 0},
        {"stop backwards", {30, 60, 30, 30, 30, 90, 30, 30, 210}, 1, 2, 30, 30, 0},
        {"stop, 8 elements", {30, 60, 30, 30, 30, 90, 30, 44}, 1, 2, 30, 30, 0},
        {"stop, 8 elements, wide last", {30, 60, 30, 30, 30, 90, 30, 45}, 1, 0, 0, 0, 0},
        // A first bar too wide: the first edge moves to one module before
        // the second.
        {"stop, merged first bar", {90, 60, 30, 30, 30, 90, 30, 30, 250}, 1, 2, 30, 30, 60},
        // The 7-module bar outside both ranges.
        {"stop, short last bar", {30, 60, 30, 30, 30, 90, 30, 30, 120}, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        auto ctx = zeroedContext();
        ctx->linear.samplingStep = c.samplingStep;
        std::vector<int32_t> e = edgesOf(c.widths);
        int32_t a = 0, b = 0;
        EXPECT_EQ(cdpftr00(ctx.get(), &a, &b, e.data(), c.widths.data(),
                           static_cast<int32_t>(c.widths.size())),
                  c.result)
            << c.name;
        if (c.result == 0)
            continue;
        EXPECT_EQ(a, c.outA) << c.name;
        EXPECT_EQ(b, c.outB) << c.name;
        EXPECT_EQ(e[0], c.firstEdge) << c.name;
    }
}

// The two-line reader's test in its backward modes: mode 7 tells a start
// (its fourth element narrow) from a stop (wide), mode 8 reads a stop one
// element later; bar and space modules 10.
TEST(Pdf417Row, TwoLineBackwardModes) {
    struct Case {
        const char *name;
        std::vector<int32_t> widths;
        int32_t mode, result;
    };
    const Case cases[] = {
        {"start backwards", {30, 10, 10, 10, 10, 10, 10, 80, 10}, 7, 1},
        {"start backwards, short space", {15, 10, 10, 10, 10, 10, 10, 80, 10}, 7, 0},
        {"start backwards, short bar", {30, 10, 10, 10, 10, 10, 10, 60, 10}, 7, 0},
        {"fourth element of 2 modules", {30, 10, 10, 10, 20, 10, 10, 80, 10}, 7, 0},
        {"stop backwards", {20, 10, 10, 10, 30, 10, 10, 70, 10}, 7, 2},
        {"stop backwards, wide space", {40, 10, 10, 10, 30, 10, 10, 70, 10}, 7, 0},
        {"stop backwards, short bar", {20, 10, 10, 10, 30, 10, 10, 50, 10}, 7, 0},
        {"stop one element on", {10, 20, 10, 10, 10, 30, 10, 10, 70}, 8, 2},
        {"stop one element on, narrow space", {10, 20, 10, 10, 10, 15, 10, 10, 70}, 8, 0},
        {"start in mode 8", {10, 30, 10, 10, 10, 10, 10, 10, 80}, 8, 0},
    };
    for (const Case &c : cases) {
        const std::vector<int32_t> e = edgesOf(c.widths);
        EXPECT_EQ(cdpfss00(e.data(), c.widths.data(), 10, 10, c.mode), c.result) << c.name;
    }
}

} // namespace
