// Outside input through the two-line reader: random images and segments
// (inside, across and outside the image, degenerate) and random element
// widths never crash it and never read.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "databar/reader_api.h"
#include "databar/twoline.h"
#include "frame/context.h"
#include "support/decoder_harness.h"

namespace {

// The generator has a fixed seed and a sequence set by the C++ standard, so a failing image and
// segment come back on the next run. Eight images with 40 segments each give 320 attempts.
TEST(TwoLineFuzz, RandomImagesAndSegments) {
    std::mt19937 rng(7);
    TestDecoder dec({{165, 1}, {110, 1}, {111, 1}, {113, 1}, {115, 1}, {540, 1}});
    for (int image = 0; image < 8; ++image) {
        GreyImage img;
        img.width = 64 + static_cast<int>(rng() % 200);
        img.height = 64 + static_cast<int>(rng() % 150);
        img.pixels.resize(static_cast<size_t>(img.width) * img.height);
        // Stripes of random widths with noise: many edges, few symbols.
        int x0 = 0;
        std::vector<uint8_t> column(static_cast<size_t>(img.width));
        bool dark = false;
        while (x0 < img.width) {
            const int w = 1 + static_cast<int>(rng() % 6);
            for (int x = x0; x < x0 + w && x < img.width; ++x)
                column[static_cast<size_t>(x)] = dark ? 30 : 220;
            dark = !dark;
            x0 += w;
        }
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // The noise is -20 to 20, so dark pixels land in 10..50 and light ones in
                // 200..240. The clamp below matters only if those levels or the noise are widened.
                const int v = column[static_cast<size_t>(x)] + static_cast<int>(rng() % 41) - 20;
                img.pixels[static_cast<size_t>(y) * img.width + x] =
                    static_cast<uint8_t>(v < 0     ? 0
                                         : v > 255 ? 255
                                                   : v);
            }
        for (int k = 0; k < 40; ++k) {
            DecoderContext *ctx = dec.prepare(img);
            // About a quarter of the draws give -99..0, a quarter size..size+99 and half a place
            // inside. Each coordinate is drawn on its own, so one end may lie outside while the
            // other is inside. The cast comes before the minus so that the negation is signed.
            auto coord = [&](int size) {
                switch (rng() % 4) {
                case 0:
                    return -static_cast<int32_t>(rng() % 100);
                case 1:
                    return size + static_cast<int32_t>(rng() % 100);
                default:
                    return static_cast<int32_t>(rng() % static_cast<uint32_t>(size));
                }
            };
            int32_t a[2] = {coord(img.width), coord(img.height)};
            int32_t b[2] = {coord(img.width), coord(img.height)};
            // Segments 0, 10, 20 and 30 of each image shrink to a single point, the zero-length
            // case.
            if (k % 10 == 0) {
                b[0] = a[0];
                b[1] = a[1];
            }
            ctx->linear.moduleEstimate = static_cast<int32_t>(rng() % 9);
            ctx->linear.polarity = (rng() & 1) ? 1 : -1;
            ctx->toolbox.refEdgeStrength = static_cast<int32_t>(rng() % 200);
            // The read runs only after a preparation that returned 0, so a nonzero result from
            // either step counts as no read.
            int32_t r = rbs1dpb0(ctx, a, b, 5, 15, 15);
            if (r == 0)
                r = rbs1dc00(ctx, a[0], a[1], b[0], b[1], 15);
            EXPECT_NE(r, 0) << "read random stripes";
        }
    }
}

TEST(TwoLineFuzz, RandomWidths) {
    std::mt19937 rng(11);
    int32_t w[8], e[8];
    for (int k = 0; k < 20000; ++k) {
        for (int i = 0; i < 8; ++i) {
            // Widths are 0..199, zero included; every seventh round shifts them to -50..149, so
            // the running sums in e can also step backwards. Widths 3, 5, 2 give edges 3, 8, 10.
            w[i] = static_cast<int32_t>(rng() % 200) - (k % 7 == 0 ? 50 : 0);
            e[i] = (i == 0 ? 0 : e[i - 1]) + w[i];
        }
        const int32_t v = b42xgdc0(w, 1 + static_cast<int32_t>(rng() % 2));
        EXPECT_GE(v, -1);
        EXPECT_LE(v, 34);
        const int32_t s = cdbsat00(e, static_cast<int32_t>(rng() % 6));
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 2);
    }
}

} // namespace
