// The finder probe test and the side trace on a rendered finder.
#include <gtest/gtest.h>

#include "frame/probes.h"
#include "qr/qr_finder_fit.h"
#include "qrsample_support.h"
#include "support/image_description.h"

using namespace qrsampletest;

namespace {

struct FinderScene {
    RenderedQr q;
    SymbolPlacement place;
    RenderOptions opts;
};

void setUp(DecoderContext *ctx, FinderScene *s, double contrastScale = 1.0) {
    s->place.moduleSize = 5;
    s->place.quietZone = 4;
    s->opts.contrast = contrastScale;
    ASSERT_TRUE(renderQr(&s->q, 2, "finder", s->place, s->opts));
    describeImage(ctx, s->q.image);
    QrFinderCandidate &c = ctx->qr.finder;
    c.moduleWidth = 50;
    c.darkWidth = 50;
    c.polarity = 1;
    c.scanSampleStep = 1;
}

// Image position of module-space (u, v) of the upright render.
FixPoint modulePoint(const FinderScene &s, double u, double v) {
    const FixPoint c0 = s.q.quad.corner[0]; // centre of module (6, 6)
    return FixPoint{c0.x + static_cast<int32_t>((u - 6.5) * 5 * 1024),
                    c0.y + static_cast<int32_t>((v - 6.5) * 5 * 1024)};
}

// A probe across the top-left finder through its centre row, left to right.
EdgeProbe crossing(const FinderScene &s) {
    EdgeProbe p{};
    const FixPoint start = modulePoint(s, -1.5, 3.5);
    lctd2pb0(&p, 1024, 0, 10 * 5, 1, 3, 0);
    p.startX = start.x;
    p.startY = start.y;
    return p;
}

TEST(QrFinderProbe, RenderedFinderPassesAndTracesItsCentreBlock) {
    auto ctx = makeContext();
    FinderScene s;
    setUp(ctx.get(), &s);
    EdgeProbe p = crossing(s);
    EXPECT_EQ(testFinderProbe(ctx.get(), &p, 0, 0), 1);
    p = crossing(s);
    FixPoint pts[3];
    int32_t width = 0;
    const int32_t steps = traceFinderSide(ctx.get(), pts, &width, &p, 0);
    // From the centre row to the top of the 3 x 3 block: about 1.5 modules.
    EXPECT_GE(steps, 6);
    EXPECT_LE(steps, 10);
    EXPECT_NEAR(width, 35, 2);
    // The near and far ring points lie on the centre lines of the ring.
    const FixPoint nearTruth = modulePoint(s, 0.5, 2.0);
    const FixPoint farTruth = modulePoint(s, 6.5, 2.0);
    EXPECT_NEAR(pts[0].x, nearTruth.x, 5 * 512);
    EXPECT_NEAR(pts[2].x, farTruth.x, 5 * 512);
    EXPECT_NEAR(pts[1].x, (nearTruth.x + farTruth.x) / 2, 5 * 512);
    EXPECT_NEAR(pts[0].y, nearTruth.y, 5 * 1024);
    EXPECT_EQ(ctx->qr.finder.moduleEstimate, 30 * width / 7);
}

TEST(QrFinderProbe, RefusedCrossings) {
    auto ctx = makeContext();
    FinderScene s;
    setUp(ctx.get(), &s);
    // Through the finder's top ring: one long bar, not 1:1:3:1:1.
    EdgeProbe p = crossing(s);
    const FixPoint top = modulePoint(s, -1.5, 0.5);
    p.startX = top.x;
    p.startY = top.y;
    EXPECT_EQ(testFinderProbe(ctx.get(), &p, 0, 0), 0);
    // A bad slot number.
    p = crossing(s);
    EXPECT_EQ(testFinderProbe(ctx.get(), &p, kProbeSlotCount, 0), 0);
    // Low contrast: the derivative extremes stay below 8.
    FinderScene flat;
    setUp(ctx.get(), &flat, 0.02);
    p = crossing(flat);
    EXPECT_EQ(testFinderProbe(ctx.get(), &p, 0, 0), 0);
    FixPoint pts[3];
    int32_t width = 0;
    p = crossing(flat);
    EXPECT_EQ(traceFinderSide(ctx.get(), pts, &width, &p, 0), 0);
}

} // namespace
