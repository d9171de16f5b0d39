// The enhanced re-decode's work image made only along its lines: every
// pixel made so is the pixel of the whole image, and a re-decode reads the
// same whichever way its image was made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/toolbox_state.h"
#include "kxd.h"
#include "linear/region.h"
#include "support/decoder_harness.h"
#include "support/scenes.h"
#include "support/zint_symbol.h"

namespace {

int32_t draw(std::mt19937 &rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// Noise over blocks and stripes of random greys, some dark, some light.
GreyImage busyImage(std::mt19937 &rng, int32_t width, int32_t height) {
    GreyImage img;
    img.width = width;
    img.height = height;
    img.pixels.assign(static_cast<size_t>(width) * height, 128);
    for (int32_t k = 0; k < 60; ++k) {
        const int32_t x0 = draw(rng, 0, width - 1);
        const int32_t y0 = draw(rng, 0, height - 1);
        const int32_t w = draw(rng, 1, 40);
        const int32_t h = draw(rng, 1, 40);
        const int32_t grey = draw(rng, 0, 255);
        for (int32_t y = y0; y < y0 + h && y < height; ++y)
            for (int32_t x = x0; x < x0 + w && x < width; ++x)
                img.at(x, y) = static_cast<uint8_t>(grey);
    }
    for (uint8_t &p : img.pixels) {
        const int32_t v = p + draw(rng, -40, 40);
        p = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return img;
}

void poison(DecoderContext *ctx, std::mt19937 &rng) {
    uint8_t *px = ctx->toolbox.workPixels;
    for (int32_t i = 0; i < kWorkImageBytes; ++i)
        px[i] = static_cast<uint8_t>(rng());
}

TEST(EnhancedImage, PartsMadeAlongTheLinesEqualTheWholeImage) {
    // Modules (tenths) choosing each form: doubled without smoothing, with
    // the light and the heavier smoothing, kept, halved.
    const int32_t modules[] = {9, 15, 20, 30, 45};
    std::mt19937 rng(20261218);
    TestDecoder dec;
    const GreyImage img = busyImage(rng, 300, 220);
    DecoderContext *ctx = dec.prepare(img);
    int32_t compared = 0, edges = 0;
    for (int32_t c = 0; c < 200; ++c) {
        const int32_t module = modules[c % 5];
        const int32_t x = draw(rng, 0, 80);
        const int32_t y = draw(rng, 0, 60);
        const int32_t w = 2 * draw(rng, 8, 110);
        const int32_t h = 2 * draw(rng, 8, 80);
        SCOPED_TRACE(::testing::Message() << "case " << c << " module " << module << " window " << x
                                          << "," << y << " " << w << "x" << h);
        if (region_makeEnhancedImage(ctx, x, y, w, h, module, nullptr) != 0)
            continue;
        const int32_t W = ctx->toolbox.workWidth, H = ctx->toolbox.workHeight;
        const std::vector<uint8_t> whole(ctx->toolbox.workPixels,
                                         ctx->toolbox.workPixels + int64_t{W} * H);
        // A part anywhere, often reaching the image's edge rows and
        // columns (which repeat their neighbours).
        // One draw a statement (the order of draws within an expression
        // differs between compilers).
        int32_t part[4];
        const int32_t edgeMask = draw(rng, 0, 15);
        part[0] = draw(rng, 0, W - 1);
        part[1] = draw(rng, 0, H - 1);
        part[2] = draw(rng, part[0], W - 1);
        part[3] = draw(rng, part[1], H - 1);
        if (edgeMask & 1)
            part[0] = 0;
        if (edgeMask & 2)
            part[1] = 0;
        if (edgeMask & 4)
            part[2] = W - 1;
        if (edgeMask & 8)
            part[3] = H - 1;
        edges += part[0] == 0 || part[1] == 0 || part[2] == W - 1 || part[3] == H - 1;
        poison(ctx, rng);
        ASSERT_EQ(region_makeEnhancedImage(ctx, x, y, w, h, module, part), 0);
        ASSERT_EQ(ctx->toolbox.workWidth, W);
        ASSERT_EQ(ctx->toolbox.workHeight, H);
        int32_t differ = 0;
        for (int32_t v = part[1]; v <= part[3]; ++v)
            for (int32_t u = part[0]; u <= part[2]; ++u)
                differ += ctx->toolbox.workPixels[int64_t{v} * W + u] != whole[int64_t{v} * W + u];
        EXPECT_EQ(differ, 0);
        ++compared;
    }
    // Most windows lie inside the image and give an image either way.
    EXPECT_GE(compared, 150);
    EXPECT_GE(edges, 60);
}

struct Outcome {
    int32_t result = 0;
    std::string text;
    uint32_t symbology = 0;
    uint64_t workImage = 0; // a hash of the work image left by a read
    int32_t corners[4][2] = {};
    bool operator==(const Outcome &o) const {
        return result == o.result && text == o.text && symbology == o.symbology &&
               workImage == o.workImage && std::memcmp(corners, o.corners, sizeof corners) == 0;
    }
};

// The re-decode of a turned symbol's region, its work image made whole or
// along its lines, on a work buffer full of noise before.
Outcome redecode(const SymbolModules &m, const Scene &scene, bool cut, bool whole,
                 uint32_t noiseSeed) {
    TestDecoder dec;
    RenderedSymbol where;
    const GreyImage img = renderScene(m, scene, &where);
    DecoderContext *ctx = dec.prepare(img);
    int32_t corner[4][2];
    for (int k = 0; k < 4; ++k) {
        corner[k][0] = static_cast<int32_t>(where.corners[k].x);
        corner[k][1] = static_cast<int32_t>(where.corners[k].y);
    }
    // The near side along the first bar (corners 0 and 3), the far side
    // along the last.
    const double ax = corner[1][0] - corner[0][0], ay = corner[1][1] - corner[0][1];
    const double length = std::hypot(ax, ay);
    const UnitVector across{static_cast<int32_t>(std::lround(1024 * ax / length)),
                            static_cast<int32_t>(std::lround(1024 * ay / length))};
    LinearState &lin = ctx->linear;
    lin.moduleEstimate = lin.barModuleEstimate = lin.spaceModuleEstimate =
        static_cast<int32_t>(scene.module * 10);
    lin.samplingStep = 1;
    std::mt19937 rng(noiseSeed);
    poison(ctx, rng);
    region_setEnhanceWholeForTests(whole);
    if (cut) {
        // Only the first half of the bars: no read.
        for (int k : {1, 2}) {
            const int32_t *nearCorner = corner[k == 1 ? 0 : 3];
            corner[k][0] = (corner[k][0] + nearCorner[0]) / 2;
            corner[k][1] = (corner[k][1] + nearCorner[1]) / 2;
        }
    }
    Outcome o;
    o.result = region_redecodeEnhanced(ctx, corner[0], corner[3], corner[1], corner[2], across);
    region_setEnhanceWholeForTests(false);
    if (o.result == 0) {
        o.text.assign(reinterpret_cast<const char *>(ctx->result.data),
                      static_cast<size_t>(ctx->result.dataLength));
        o.symbology = ctx->result.symbology;
        // What follows a read may look anywhere: the whole image is there.
        const int64_t size = int64_t{ctx->toolbox.workWidth} * ctx->toolbox.workHeight;
        uint64_t hash = 1469598103934665603ull;
        for (int64_t i = 0; i < size; ++i)
            hash = (hash ^ ctx->toolbox.workPixels[i]) * 1099511628211ull;
        o.workImage = hash;
    }
    std::memcpy(o.corners, ctx->result.corners, sizeof o.corners);
    return o;
}

TEST(EnhancedImage, ReDecodesReadTheSameWhicheverWayTheImageWasMade) {
    struct Symbol {
        const char *type, *data;
    };
    const Symbol symbols[] = {
        {"CODE128", "Enhanced 42"}, {"CODE39", "ALONG"}, {"EANX", "123456789012"}};
    const double modules[] = {1.0, 1.5, 2.0, 3.0, 4.5};
    int32_t reads = 0, cases = 0;
    for (int32_t c = 0; c < 30; ++c) {
        const Symbol &s = symbols[c % 3];
        Scene scene;
        scene.module = modules[c % 5];
        scene.angle = 7 + 23 * c % 180;
        scene.blur = 0.3 * (c % 3);
        scene.noise = 4;
        scene.seed = static_cast<uint32_t>(c + 1);
        // Every fourth region holds only half of the symbol's bars.
        const bool cut = c % 4 == 3;
        const SymbolModules m = zintSymbol(s.type, s.data, {}, 12);
        SCOPED_TRACE(::testing::Message() << "case " << c << " " << s.type << " module "
                                          << scene.module << " angle " << scene.angle);
        const Outcome before = redecode(m, scene, cut, true, 1000 + c);
        const Outcome after = redecode(m, scene, cut, false, 2000 + c);
        EXPECT_TRUE(before == after)
            << before.result << " " << before.text << " / " << after.result << " " << after.text;
        reads += before.result == 0;
        ++cases;
    }
    // Both reads and failures are compared.
    EXPECT_GE(reads, 8);
    EXPECT_LE(reads, cases - 4);
}

} // namespace
