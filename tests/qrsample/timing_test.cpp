// The timing-pattern sampler on rendered symbols with their exact reference
// quadrilateral: rotated, mirrored, off the image edge; the timing grid; the
// alignment coordinates and the bordered grey read.
#include <gtest/gtest.h>

#include <string>

#include "qr/qr_sample.h"
#include "qrsample_support.h"
#include "support/image_description.h"

using namespace qrsampletest;

namespace {

// The image must be described before sampling, as the context may still refer to an earlier one.
// All four pitches are equal because these symbols are placed without perspective.
int32_t sampleTiming(DecoderContext *ctx, const RenderedQr &q) {
    describeImage(ctx, q.image);
    return qsmlue00(ctx, &q.quad, q.version, q.pitch, q.pitch, q.pitch, q.pitch, 1);
}

std::string textFor(int version) {
    return "KX4270 timing v" + std::to_string(version);
}

TEST(QrTimingSampler, Versions1To20Rotated30Degrees) {
    auto ctx = makeContext();
    int read = 0;
    for (int v = 1; v <= 20; ++v) {
        SymbolPlacement place;
        // Cycles through 3 to 6 pixels: version 1 gets 4, version 3 gets 6 and version 4 gets 3.
        place.moduleSize = 3 + (v % 4);
        place.angleDeg = 30;
        place.quietZone = 6;
        RenderOptions opts;
        RenderedQr q;
        ASSERT_TRUE(renderQr(&q, v, textFor(v), place, opts)) << v;
        // The context serves all versions, so length and flags are cleared to keep an earlier
        // result from passing as this one.
        ctx->result.dataLength = 0;
        ctx->result.resultFlags = 0;
        const int32_t r = sampleTiming(ctx.get(), q);
        // A non-fatal check lets the remaining versions run after a failure; the count after the
        // loop covers the total.
        EXPECT_EQ(r, 0) << "version " << v << " at " << place.moduleSize << " px";
        if (r == 0) {
            EXPECT_EQ(resultText(ctx.get()), q.text);
            EXPECT_EQ(ctx->result.resultFlags & 1, 0);
            ++read;
        }
    }
    EXPECT_EQ(read, 20);
}

TEST(QrTimingSampler, ResultCornersAreTheCornerModules) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 5;
    place.angleDeg = 30;
    RenderOptions opts;
    RenderedQr q;
    ASSERT_TRUE(renderQr(&q, 3, textFor(3), place, opts));
    ASSERT_EQ(sampleTiming(ctx.get(), q), 0);
    for (int k = 0; k < 4; ++k) {
        // Result corners are in pixels and the reference in 1/1024 pixel. The tolerance of 1.5
        // pixels is 0.3 of a 5-pixel module.
        EXPECT_NEAR(ctx->result.corners[k][0], q.cornerModules[k].x / 1024.0, 1.5) << k;
        EXPECT_NEAR(ctx->result.corners[k][1], q.cornerModules[k].y / 1024.0, 1.5) << k;
    }
}

TEST(QrTimingSampler, MirroredSymbolNeedsTheMirrorOption) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 4;
    place.angleDeg = 30;
    place.mirror = true;
    RenderOptions opts;
    RenderedQr q;
    // The last argument labels the quad clockwise on the mirrored image, so the sampled matrix
    // comes out transposed and fails until the option is set.
    ASSERT_TRUE(renderQr(&q, 5, textFor(5), place, opts, true));
    EXPECT_EQ(sampleTiming(ctx.get(), q), -1);
    ctx->settings.mirrorOptions = 2; // property 218
    ctx->result.resultFlags = 0;
    ASSERT_EQ(sampleTiming(ctx.get(), q), 0);
    EXPECT_EQ(resultText(ctx.get()), q.text);
    // Bit 0 of the flags marks a symbol that was read mirrored.
    EXPECT_EQ(ctx->result.resultFlags & 1, 1);

    // A plain symbol with the option on reads first time, unflagged.
    place.mirror = false;
    ASSERT_TRUE(renderQr(&q, 5, textFor(5), place, opts));
    ctx->result.resultFlags = 0;
    ASSERT_EQ(sampleTiming(ctx.get(), q), 0);
    EXPECT_EQ(ctx->result.resultFlags & 1, 0);
}

TEST(QrTimingSampler, LightOnDarkReadsWithReversePolarity) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 4;
    place.angleDeg = 30;
    place.lightOnDark = true;
    RenderOptions opts;
    RenderedQr q;
    ASSERT_TRUE(renderQr(&q, 4, textFor(4), place, opts));
    // Replaces the polarity of 1 set by makeContext; it has to match the light-on-dark render.
    ctx->linear.polarity = -1;
    ASSERT_EQ(sampleTiming(ctx.get(), q), 0);
    EXPECT_EQ(resultText(ctx.get()), q.text);
}

TEST(QrTimingSampler, SymbolCrossingTheImageBorderStaysInBounds) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 4;
    place.quietZone = 4;
    RenderOptions opts;
    RenderedQr q;
    ASSERT_TRUE(renderQr(&q, 2, textFor(2), place, opts));
    // Shift the quad so that the first rows and columns lie off the image:
    // the sampler must read them as dark and not touch pixels outside.
    for (auto &c : q.quad.corner) {
        // 30 pixels are 7.5 modules of 4 pixels, so even the samples that stay inside the image
        // miss their own modules and the read has to fail.
        c.x -= 30 * 1024;
        c.y -= 30 * 1024;
    }
    EXPECT_EQ(sampleTiming(ctx.get(), q), -1);
    // A wild quad far off the image fails without reading outside it.
    for (auto &c : q.quad.corner) {
        // The offset alone is about 97,656 pixels, yet the products still fit in 32 bits.
        c.x = c.x * 7 + 100000000;
        c.y = -c.y * 5;
    }
    EXPECT_EQ(sampleTiming(ctx.get(), q), -1);
}

TEST(QrTimingSampler, StopFlagEndsTheSampling) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 4;
    RenderOptions opts;
    RenderedQr q;
    ASSERT_TRUE(renderQr(&q, 2, textFor(2), place, opts));
    ctx->settings.stopFlag = 1;
    // Stopping has its own code, distinct from the -1 of a failed read.
    EXPECT_EQ(sampleTiming(ctx.get(), q), 999);
}

TEST(QrTimingGrid, CleanTimingLineCentresEveryModuleBetweenItsEdges) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 6;
    RenderOptions opts;
    RenderedQr q;
    ASSERT_TRUE(renderQr(&q, 3, textFor(3), place, opts));
    describeImage(ctx.get(), q.image);
    const int n = q.side;
    TimingGrid measured{}, plain{};
    UnitVector u{};
    // This call gets a probe and measures the edges in the image; the later one passes null and
    // yields the evenly divided grid for comparison.
    const int32_t L =
        placeTimingGridLines(ctx.get(), &u, &ctx->toolbox.probe, &measured, q.quad.corner[0],
                             q.quad.corner[1], q.pitch, q.pitch, n, 1);
    // The length is in 1/16 pixel. Version 3 has n = 29, so the corner modules 6 and 22 are 16
    // modules or 96 pixels apart, which gives 1536.
    EXPECT_NEAR(L, (n - 13) * 6 * 16, 2);
    // For n = 29 the count is 15, as many as the modules 7 to 21 strictly between the two corners.
    EXPECT_EQ(ctx->toolbox.slots[0].count + 1, n - 13);
    placeTimingGridLines(ctx.get(), &u, nullptr, &plain, q.quad.corner[0], q.quad.corner[1],
                         q.pitch, q.pitch, n, 0);
    // Positions are in 1/1024 pixel along the line, counted from module 6, hence 64 * L at module
    // n - 7. The six modules beyond each corner are extrapolated by the pitch, so module 0 lies at
    // -6 * 6144 = -36864.
    EXPECT_EQ(plain.pos[6], 0);
    EXPECT_EQ(plain.pos[n - 7], 64 * L);
    EXPECT_EQ(plain.pos[0], -6 * q.pitch);
    EXPECT_EQ(plain.pos[n - 1], 64 * L + 6 * q.pitch);
    for (int k = 7; k <= n - 8; ++k) {
        // Exact geometry: every measured centre within a tenth of a module.
        EXPECT_NEAR(measured.pos[k], (k - 6) * 6 * 1024, 6 * 1024 / 10) << k;
        EXPECT_NEAR(plain.pos[k], (k - 6) * 6 * 1024, 64) << k;
    }
}

TEST(QrAlignmentRecords, CoordinatesOfAVersion) {
    int32_t coord[7], off[7];
    // Version 1 has no alignment patterns, and 0 and 41 are outside the version range; all three
    // give a count of zero.
    EXPECT_EQ(qainfa01(coord, off, 1), 0);
    EXPECT_EQ(qainfa01(coord, off, 0), 0);
    EXPECT_EQ(qainfa01(coord, off, 41), 0);
    ASSERT_EQ(qainfa01(coord, off, 2), 2);
    // Version 2 has 25 modules a side and its last coordinate is 25 - 7 = 18. Offsets count from
    // module 6, hence 12.
    EXPECT_EQ(coord[1], 18);
    EXPECT_EQ(off[1], 12);
    for (int v = 2; v <= 40; ++v) {
        const int n = qainfa01(coord, off, v);
        // The count grows by one at version 7 and every seventh version after it.
        EXPECT_EQ(n, v < 7 ? 2 : v < 14 ? 3 : v < 21 ? 4 : v < 28 ? 5 : v < 35 ? 6 : 7) << v;
        EXPECT_EQ(coord[0], 6);
        // Version 40 has 177 modules a side, so its last coordinate is 170 and its offset 164.
        EXPECT_EQ(coord[n - 1], 4 * v + 17 - 7) << v;
        EXPECT_EQ(off[n - 1], 4 * v + 17 - 13) << v;
    }
}

TEST(QrAlignmentRecords, GreyReadChecksTheBorder) {
    auto ctx = makeContext();
    GreyImage img;
    img.width = 20;
    img.height = 10;
    // The first 200 is the pixel count of 20 by 10, the second the grey value.
    img.pixels.assign(200, 200);
    img.at(5, 5) = 0;
    describeImage(ctx.get(), img);
    // Zero is reserved for points outside the permitted area, so a black pixel reads as 1.
    EXPECT_EQ(qaingc00(ctx.get(), 5 * 1024, 5 * 1024), 1); // black, never 0
    EXPECT_EQ(qaingc00(ctx.get(), 8 * 1024, 5 * 1024), 200);
    // The right limit is width - 2, inclusive: 18 * 1024 still reads and one unit more does not.
    // Likewise 8 * 1024 is the lower limit for a height of 10, and 1023 falls just short of the
    // one-pixel border on the left.
    EXPECT_EQ(qaingc00(ctx.get(), 18 * 1024 + 1, 5 * 1024), 0);
    EXPECT_EQ(qaingc00(ctx.get(), 18 * 1024, 5 * 1024), 200);
    EXPECT_EQ(qaingc00(ctx.get(), 1023, 5 * 1024), 0);
    EXPECT_EQ(qaingc00(ctx.get(), 5 * 1024, 8 * 1024 + 1), 0);
    EXPECT_EQ(qaingc00(ctx.get(), 5 * 1024, -5), 0);
    // Extreme coordinates must be refused as well, without overflow turning them into valid
    // positions.
    EXPECT_EQ(qaingc00(ctx.get(), INT32_MAX, INT32_MIN), 0);
}

} // namespace
