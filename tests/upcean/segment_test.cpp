// The UPC-E segment check on rendered images: a UPC-E with its quiet zone
// passes, the left half of an EAN-13 (guard, six digits and the centre
// guard, which a UPC-E reading could take for its own end guard) is vetoed
// by the bars beyond it, read either way along the lines.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/fixmath.h"
#include "linear/engine.h"
#include "linear/neighbours.h"
#include "linear/upcean.h"
#include "render.h"
#include "upcean_support.h"
#include "support/image_description.h"

namespace {

constexpr uint32_t kSegmentCheck = 1u << 28;

struct Image {
    GreyImage img;
    SymbolPlacement place;
    RenderOptions opts;
    SymbolModules m;
};

Image renderOf(const char *type, const char *data, double size, double angle) {
    Image r;
    std::string err;
    ZintOptions z;
    z.linearHeight = 24;
    EXPECT_TRUE(modules_from_zint(type, data, r.m, err, z)) << err;
    r.place.modules = &r.m;
    r.place.moduleSize = size;
    r.place.angleDeg = angle;
    r.img = render_symbol(r.place, r.opts, nullptr, &err);
    EXPECT_GT(r.img.width, 0) << err;
    return r;
}

// The driver's nine lines across modules u0..u1 of the symbol, each running
// from 6 samples before u0 to 6 after u1. `order` 1 reads from u0 along the
// lines, 2 from u1 against them. Fills the line records and the span
// record and returns the step vectors.
void placeLines(DecoderContext *ctx, const Image &im, double u0, double u1, int order,
                int32_t steps[4]) {
    const double h = im.m.height();
    auto at = [&](double u, double v) {
        return render_map_point(im.place, im.opts, im.img.width, im.img.height, u, v);
    };
    const Point2 P0 = at(u0, 0), P1 = at(u1, 0), P2 = at(u1, h), P3 = at(u0, h);
    const double len = std::hypot(P1.x - P0.x, P1.y - P0.y);
    const double ux = (P1.x - P0.x) / len, uy = (P1.y - P0.y) / len;
    const double dAx = (P3.x - P0.x) / 9, dAy = (P3.y - P0.y) / 9;
    const double dBx = (P2.x - P1.x) / 9, dBy = (P2.y - P1.y) / 9;
    LinearState &lin = ctx->linear;
    for (int i = 0; i < 9; ++i) {
        const double t = i + 0.5;
        lin.lineStarts[i][0] = static_cast<int32_t>(std::lround((P0.x - 6 * ux + t * dAx) * 1024));
        lin.lineStarts[i][1] = static_cast<int32_t>(std::lround((P0.y - 6 * uy + t * dAy) * 1024));
        lin.lineEnds[i][0] = static_cast<int32_t>(std::lround((P1.x + 6 * ux + t * dBx) * 1024));
        lin.lineEnds[i][1] = static_cast<int32_t>(std::lround((P1.y + 6 * uy + t * dBy) * 1024));
    }
    steps[0] = static_cast<int32_t>(std::lround(dAx * 1024));
    steps[1] = static_cast<int32_t>(std::lround(dAy * 1024));
    steps[2] = static_cast<int32_t>(std::lround(dBx * 1024));
    steps[3] = static_cast<int32_t>(std::lround(dBy * 1024));
    // The span record a UPC-E read of these modules leaves: its first edge
    // 6 samples into the line in reading order, its last one past it.
    lin.upceSpanOrder = order;
    lin.upceSpanFirst = 60;
    lin.upceSpanLast = 60 + static_cast<int32_t>(std::lround((u1 - u0) * im.place.moduleSize * 10));
}

int32_t check(const Image &im, double u0, double u1, int order, int32_t linesDone,
              double moduleSize) {
    auto ctx = makeUpcContext();
    describeImage(ctx.get(), im.img);
    ctx->active.activeSymbologyOptions = kSegmentCheck;
    ctx->linear.locatorId = LinUpcE;
    ctx->linear.minProfileContrast = 20;
    const int32_t module = static_cast<int32_t>(moduleSize * 10);
    ctx->linear.moduleEstimate = module;
    ctx->linear.farModuleEstimate = module;
    ctx->linear.barModuleEstimate = module;
    ctx->linear.spaceModuleEstimate = module;
    ctx->linear.charWidthEstimate = 7 * module;
    int32_t steps[4];
    placeLines(ctx.get(), im, u0, u1, order, steps);
    return cduchcc00(ctx.get(), ctx->linear.lineStarts, ctx->linear.lineEnds, steps[0], steps[1],
                     steps[2], steps[3], linesDone, 0, 1, 9);
}

TEST(UpcESegmentCheck, QuietZonePassesBarsBeyondTheEndVeto) {
    for (const double size : {2.0, 3.0}) {
        for (const double angle : {0.0, 12.0}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " angle " << angle);
            const Image upce = renderOf("UPCE", "0123456", size, angle);
            // Read forward and read backward (the end guard met first).
            EXPECT_EQ(check(upce, 0, 51, 1, 16, size), 0);
            EXPECT_EQ(check(upce, 0, 51, 2, 16, size), 0);
            // The EAN-13's first 51 modules end inside its right half.
            const Image ean = renderOf("EANX", "590123412345", size, angle);
            EXPECT_EQ(check(ean, 0, 51, 1, 16, size), 1);
            // Lines not yet reached are extended from the last one.
            EXPECT_EQ(check(ean, 0, 51, 1, 3, size), 1);
            // Read from the other end: modules 44..95 with bars before them.
            EXPECT_EQ(check(ean, 44, 95, 2, 16, size), 1);
        }
    }
}

TEST(UpcESegmentCheck, UnusableArgumentsNeverVeto) {
    const Image ean = renderOf("EANX", "590123412345", 3.0, 0);
    auto ctx = makeUpcContext();
    // No span record, a wrong mode or too many lines: no veto, no access
    // past the line records.
    EXPECT_EQ(
        cduchcc00(ctx.get(), ctx->linear.lineStarts, ctx->linear.lineEnds, 0, 0, 0, 0, 16, 0, 1, 9),
        0);
    ctx->linear.upceSpanOrder = 1;
    ctx->linear.upceSpanFirst = 60;
    ctx->linear.upceSpanLast = 1600;
    EXPECT_EQ(
        cduchcc00(ctx.get(), ctx->linear.lineStarts, ctx->linear.lineEnds, 0, 0, 0, 0, 16, 0, 2, 9),
        0);
    EXPECT_EQ(cduchcc00(ctx.get(), ctx->linear.lineStarts, ctx->linear.lineEnds, 0, 0, 0, 0, 16, 0,
                        1, 10),
              0);
    // No image.
    EXPECT_EQ(
        cduchcc00(ctx.get(), ctx->linear.lineStarts, ctx->linear.lineEnds, 0, 0, 0, 0, 16, 0, 1, 9),
        0);
}

// Through the 17-line driver with the check on: a UPC-E still reads, in
// both orientations, and the read leaves its span record.
TEST(UpcESegmentCheck, DriverReadsARealUpcE) {
    for (const double angle : {0.0, 180.0}) {
        SCOPED_TRACE(angle);
        SymbolModules m;
        std::string err;
        ZintOptions z;
        z.linearHeight = 24;
        ASSERT_TRUE(modules_from_zint("UPCE", "0123456", m, err, z)) << err;
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = 2.5;
        place.angleDeg = angle;
        RenderOptions opts;
        RenderedSymbol where;
        const GreyImage img = render_symbol(place, opts, &where, &err);
        ASSERT_GT(img.width, 0) << err;
        auto ctx = makeUpcContext();
        describeImage(ctx.get(), img);
        ctx->active.activeSymbologyOptions = kSegmentCheck;
        ctx->linear.locatorId = LinUpcE;
        ctx->linear.minProfileContrast = 20;
        ctx->linear.moduleEstimate = 25;
        ctx->toolbox.slots[0].levelMax = 250;
        for (int k = 0; k < 4; ++k) {
            ctx->result.corners[k][0] = static_cast<int32_t>(std::lround(where.corners[k].x));
            ctx->result.corners[k][1] = static_cast<int32_t>(std::lround(where.corners[k].y));
        }
        ASSERT_EQ(cd1dcd00(ctx.get()), 0);
        EXPECT_EQ(resultText(ctx.get()), "01234565");
        EXPECT_GE(ctx->linear.upceSpanOrder, 1);
        EXPECT_GT(ctx->linear.upceSpanLast, ctx->linear.upceSpanFirst);
    }
}

} // namespace
