// Timing-side measurement of the multi-region sampler: the edge-list repair
// on hand-made edge lists, and the side measurements on drawn timing rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "datamatrix/dm_multi.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"

namespace {

constexpr int32_t P = 1024; // one pixel

// An edge slot from edge positions (tenths of a sample).
ProbeEdgeSlot slotOf(const std::vector<int32_t> &edges) {
    ProbeEdgeSlot s{};
    for (size_t k = 0; k < edges.size(); ++k) {
        s.edges[k] = edges[k];
        if (k > 0) {
            s.widths[k - 1] = edges[k] - edges[k - 1];
        }
    }
    s.count = static_cast<int32_t>(edges.size()) - 1;
    return s;
}

// Edges every `step` tenths from `first`, `count` of them.
std::vector<int32_t> evenEdges(int32_t first, int32_t step, int count) {
    std::vector<int32_t> e;
    for (int k = 0; k < count; ++k) {
        e.push_back(first + k * step);
    }
    return e;
}

std::vector<int32_t> edgesOf(const ProbeEdgeSlot &s, int n) {
    return std::vector<int32_t>(s.edges, s.edges + n);
}

// Module pitch of 4 pixels: a nominal step of 40 tenths.
constexpr int32_t kPitch = 4 * P;

TEST(DmTimingRepair, CleanAndExtraRunsStayAsMeasured) {
    // Exactly n runs: left as measured.
    ProbeEdgeSlot s = slotOf(evenEdges(40, 40, 17));
    EXPECT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 16), 0);
    EXPECT_EQ(s.count, 16);
    EXPECT_EQ(edgesOf(s, 17), evenEdges(40, 40, 17));
    // More runs than modules and no gap: cut to n, the first edges kept.
    s = slotOf(evenEdges(40, 40, 25));
    EXPECT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 16), 0);
    EXPECT_EQ(s.count, 16);
    EXPECT_EQ(edgesOf(s, 17), evenEdges(40, 40, 17));
}

TEST(DmTimingRepair, ShortListsAreContinuedAtTheStep) {
    // 12 runs of 38 tenths (the median is the step): 4 edges appended.
    ProbeEdgeSlot s = slotOf(evenEdges(40, 38, 13));
    EXPECT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 16), 1);
    EXPECT_EQ(s.count, 16);
    EXPECT_EQ(edgesOf(s, 17), evenEdges(40, 38, 17));
    // Runs more than twice the nominal width: the nominal width is the step,
    // so they hold missed edges (the last one, cut short, is halved).
    s = slotOf(evenEdges(40, 90, 3));
    EXPECT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 6), 1);
    EXPECT_EQ(edgesOf(s, 7), (std::vector<int32_t>{40, 70, 100, 130, 175, 215, 255}));
    // A narrow last run (a stray edge beyond the side) is left out.
    std::vector<int32_t> e = evenEdges(40, 40, 11);
    e.push_back(e.back() + 12);
    s = slotOf(e);
    EXPECT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 16), 1);
    EXPECT_EQ(edgesOf(s, 17), evenEdges(40, 40, 17));
}

TEST(DmTimingRepair, WideRunsAreSplit) {
    // A missed dark module: a light run three modules wide becomes thirds.
    std::vector<int32_t> e = {40, 80, 120, 160, 280, 320, 360, 400};
    ProbeEdgeSlot s = slotOf(e);
    ASSERT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 9), 1);
    EXPECT_EQ(edgesOf(s, 10),
              (std::vector<int32_t>{40, 80, 120, 160, 200, 240, 280, 320, 360, 400}));
    // Five and seven modules wide: fifths and sevenths.
    s = slotOf({40, 80, 280, 320, 600, 640});
    ASSERT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 15), 1);
    EXPECT_EQ(edgesOf(s, 16), (std::vector<int32_t>{40, 80, 120, 160, 200, 240, 280, 320, 360, 400,
                                                    440, 480, 520, 560, 600, 640}));
    // The last run three steps wide but its third below every measured
    // width: halves (a run cut by the end of the probe).
    s = slotOf({40, 90, 140, 190, 240, 290, 395});
    ASSERT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 8), 1);
    EXPECT_EQ(s.edges[5], 290);
    EXPECT_EQ(s.edges[6], 290 + 52);
}

TEST(DmTimingRepair, UnrepairableLists) {
    struct Case {
        const char *what;
        std::vector<int32_t> edges;
        int n;
    };
    std::vector<int32_t> manyRuns = evenEdges(40, 40, 101);
    const Case cases[] = {
        {"a run of eight steps", {40, 80, 120, 440, 480}, 16},
        {"a run narrower than a quarter step", {40, 80, 89, 210, 250}, 16},
        {"a first edge beyond the leading positions", evenEdges(25 * 40 + 1, 40, 6), 30},
        {"more than 99 runs", manyRuns, 16},
    };
    for (const Case &c : cases) {
        ProbeEdgeSlot s = slotOf(c.edges);
        EXPECT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, c.n), -1) << c.what;
    }
    // A first edge 22 steps in: the missed edges are put back before it.
    ProbeEdgeSlot s = slotOf(evenEdges(22 * 40, 40, 4));
    ASSERT_EQ(completeTimingEdges(&s, 0, 0, 1024, 0, kPitch, 24), 1);
    EXPECT_EQ(edgesOf(s, 25), evenEdges(2 * 40, 40, 25));
}

// Drawn timing rows: modules of `m` pixels along x, dark at even indices.
class DmTimingSide : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        ctx.reset(new DecoderContext());
        image(200, 60);
    }
    void image(int w, int h) {
        pixels.assign(static_cast<size_t>(w * h), 220);
        ctx->settings.image.pixels = pixels.data();
        ctx->settings.image.width = w;
        ctx->settings.image.height = h;
        ctx->settings.image.lineDelta = w;
        ctx->linear.polarity = 1;
        ctx->linear.moduleEstimate = 4;
    }
    // Module k covers x0 + k m .. x0 + (k + 1) m - 1 on rows y0 .. y1.
    void timingRow(int x0, int m, int count, int y0, int y1, std::vector<int> light = {}) {
        const int w = ctx->settings.image.width;
        for (int k = 0; k < count; k += 2) {
            bool skip = false;
            for (int l : light) {
                skip = skip || l == k;
            }
            for (int x = x0 + k * m; x < x0 + (k + 1) * m && !skip; ++x) {
                for (int y = y0; y <= y1; ++y) {
                    pixels[static_cast<size_t>(y * w + x)] = 30;
                }
            }
        }
    }
    // Centre of module k in the decoder's pixel convention.
    static FixPoint centre(int x0, int m, int k, int y) {
        return FixPoint{static_cast<int32_t>((x0 + k * m) * P + (m - 1) * P / 2), y * P};
    }
    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
};

TEST_F(DmTimingSide, CleanSideGivesItsModuleCentres) {
    timingRow(20, 5, 16, 20, 40);
    FixPoint A = centre(20, 5, 0, 30);
    FixPoint B = centre(20, 5, 15, 30);
    // The locator's ends are a little off; the measurement puts them right.
    A.x += 700;
    B.y -= 900;
    FixPoint centres[16];
    ASSERT_EQ(measureTimingCentres(ctx.get(), centres, &A, &B, 16, 5 * P, 1), 0);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(centres[k].x, centre(20, 5, k, 30).x, 160) << k;
        EXPECT_NEAR(centres[k].y, 30 * P, 1000) << k;
    }
    EXPECT_EQ(A.x, centres[0].x);
    EXPECT_EQ(B.x, centres[15].x);
    EXPECT_GT(ctx->toolbox.refEdgeStrength, 20);
}

TEST_F(DmTimingSide, MissedDarkModuleIsSplitIntoThirds) {
    timingRow(20, 5, 16, 20, 40, {6});
    FixPoint A = centre(20, 5, 0, 30);
    FixPoint B = centre(20, 5, 15, 30);
    FixPoint centres[16];
    ASSERT_EQ(measureTimingCentres(ctx.get(), centres, &A, &B, 16, 5 * P, 1), 0);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(centres[k].x, centre(20, 5, k, 30).x, 400) << k;
    }
    int32_t fractions[16];
    A = centre(20, 5, 0, 30);
    B = centre(20, 5, 15, 30);
    ASSERT_EQ(measureTimingFractions(ctx.get(), fractions, &A, &B, 5 * P, 15 * P, 16, 5 * P, 1), 0);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(fractions[k], k * 1024 / 15, 12) << k;
    }
}

TEST_F(DmTimingSide, UnrepairableSideFailsOrFallsBackToEvenSpacing) {
    // Nine light modules in a row: a run of more than 8 steps.
    timingRow(20, 5, 24, 20, 40, {6, 8, 10, 12});
    FixPoint A = centre(20, 5, 0, 30);
    FixPoint B = centre(20, 5, 23, 30);
    FixPoint centres[24];
    EXPECT_EQ(measureTimingCentres(ctx.get(), centres, &A, &B, 24, 5 * P, 1), -1);
    int32_t fractions[24];
    const FixPoint B0 = B;
    ASSERT_EQ(measureTimingFractions(ctx.get(), fractions, &A, &B, 5 * P, 10 * P, 24, 5 * P, 1), 0);
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(fractions[k], (512 + k * ((1 << 20) / 23)) >> 10) << k;
    }
    EXPECT_EQ(fractions[23], 1024);
    // The ends stay: B where the extension left it.
    EXPECT_EQ(A.x, centre(20, 5, 0, 30).x);
    EXPECT_EQ(B.x, B0.x + 10 * P);
    // Even spacing over fewer than two modules is refused.
    B = B0;
    EXPECT_EQ(measureTimingFractions(ctx.get(), fractions, &A, &B, 5 * P, 10 * P, 1, 5 * P, 1), -1);
    EXPECT_EQ(measureTimingFractions(ctx.get(), fractions, &A, &B, 5 * P, 10 * P, 0, 5 * P, 1), -1);
}

TEST_F(DmTimingSide, NoEdgeAtAnyOffsetFails) {
    FixPoint A{30 * P, 30 * P};
    FixPoint B{100 * P, 30 * P};
    FixPoint centres[16];
    int32_t fractions[16];
    EXPECT_EQ(measureTimingCentres(ctx.get(), centres, &A, &B, 16, 5 * P, 1), -1);
    EXPECT_EQ(measureTimingFractions(ctx.get(), fractions, &A, &B, 5 * P, 0, 16, 5 * P, 1), -1);
    EXPECT_EQ(measureTimingFractionsOnce(ctx.get(), fractions, A.x, A.y, &B, 5 * P, 16), -1);
    const FixPoint before = B;
    EXPECT_EQ(refineTimingEnds(ctx.get(), &A, &B, 16, 5 * P, 1), 0);
    EXPECT_EQ(B.x, before.x);
}

TEST_F(DmTimingSide, FractionsFromTheCallersProbeNeedSixteenModules) {
    timingRow(20, 5, 16, 20, 40);
    FixPoint A = centre(20, 5, 0, 30);
    FixPoint B = centre(20, 5, 15, 30);
    EdgeProbe &probe = ctx->toolbox.probe;
    auto runProbe = [&] {
        lctd2pb0(&probe, 1024, 0, 85, 1, 1, 30);
        probe.startX = A.x - 5 * P;
        probe.startY = A.y;
        return poeeEg01(ctx.get(), &probe, 0, 1);
    };
    int32_t fractions[16];
    ASSERT_GT(runProbe(), 0);
    EXPECT_EQ(timingFractionsFromProbe(ctx.get(), fractions, &A, &B, 5 * P, 5 * P, 15), -1);
    ASSERT_GT(runProbe(), 0);
    ASSERT_EQ(timingFractionsFromProbe(ctx.get(), fractions, &A, &B, 5 * P, 5 * P, 16), 0);
    EXPECT_EQ(fractions[0], 0);
    EXPECT_NEAR(fractions[8], 8 * 1024 / 15, 8);
    EXPECT_EQ(fractions[15], 1024);
    EXPECT_NEAR(A.x, centre(20, 5, 0, 30).x, 200);
    EXPECT_NEAR(B.x, centre(20, 5, 15, 30).x, 200);
    // An empty slot is refused.
    ctx->toolbox.slots[0].count = -1;
    EXPECT_EQ(timingFractionsFromProbe(ctx.get(), fractions, &A, &B, 5 * P, 5 * P, 16), -1);
}

TEST_F(DmTimingSide, FarEndNearTheBorderIsPulledInside) {
    // Nothing to measure: the far end two pixels from the right border is
    // pulled to three pixels from it and stays there.
    image(110, 60);
    FixPoint A{20 * P, 30 * P};
    FixPoint B{108 * P, 30 * P};
    ASSERT_EQ(refineTimingEnds(ctx.get(), &A, &B, 18, 5 * P, 1), 0);
    EXPECT_EQ(B.x, 106 * P);
    EXPECT_EQ(B.y, 30 * P);
    B = FixPoint{108 * P, 30 * P};
    int32_t fractions[17];
    EXPECT_EQ(measureTimingFractionsOnce(ctx.get(), fractions, A.x, A.y, &B, 5 * P, 17), -1);
    EXPECT_EQ(B.x, 106 * P);
    // A side extended beyond the border: the probe ends at the pulled end
    // and the side is measured.
    timingRow(20, 5, 17, 20, 40);
    A = centre(20, 5, 0, 30);
    B = centre(20, 5, 16, 30);
    ASSERT_EQ(measureTimingFractions(ctx.get(), fractions, &A, &B, 5 * P, 20 * P, 17, 5 * P, 1), 0);
    const EdgeProbe &probe = ctx->toolbox.probe;
    EXPECT_EQ(probe.length, 106 - 17);
    EXPECT_NEAR(B.x, centre(20, 5, 16, 30).x, 300);
    EXPECT_NEAR(fractions[8], 8 * 1024 / 16, 10);
}

} // namespace
