// Decimation and up-sampling into the work buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/found_symbols.h"
#include "frame/frame_hooks.h"
#include "frame/resample.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

// Makes `img` the caller's image of the decode (current and full-resolution).
void useImage(DecoderContext *ctx, std::vector<uint8_t> &img, int w, int h) {
    describeImage(ctx, img, w, h);
    toolbox_beginDecode(ctx);
}

std::vector<uint8_t> gradient(int w, int h) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x + 3 * y);
    return img;
}

} // namespace

TEST(Resample, SubsamplingSteps) {
    auto ctx = zeroedContext();
    auto img = gradient(10, 10);
    std::vector<uint8_t> out(100, 0xEE);
    ASSERT_EQ(percdm01(ctx.get(), out.data(), img.data(), 10, 10, 10, 1, 2), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[10], 6); // row 2
    EXPECT_EQ(out[49], 9 + 24);
    EXPECT_EQ(out[50], 0xEE); // 10 x 5 written
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(percdm01(ctx.get(), out.data(), img.data(), 10, 10, 10, 2, 2), 0);
    EXPECT_EQ(out[6], 2 + 6);
    EXPECT_EQ(out[25], 0xEE); // 5 x 5 written
    // In place.
    auto copy = img;
    ASSERT_EQ(percdm01(ctx.get(), copy.data(), copy.data(), 10, 10, 10, 2, 2), 0);
    EXPECT_EQ(copy[24], 8 + 24);
    // A stop request ends it with 999.
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(percdm01(ctx.get(), out.data(), img.data(), 10, 10, 10, 2, 2), 999);
}

TEST(Resample, HalvingAWindowRespectsTheWorkBuffer) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(2218u * 2218u, 7);
    useImage(ctx.get(), img, 2218, 2218);
    EXPECT_EQ(percdm00(ctx.get(), 0, 0, 2218, 2218), -1); // 1109 x 1109 > 1,228,800
    ASSERT_EQ(percdm00(ctx.get(), 0, 0, 2216, 2218), 0);  // 1108 x 1109
    EXPECT_EQ(ctx->toolbox.workWidth, 1108);
    EXPECT_EQ(ctx->toolbox.workHeight, 1109);
    // A window reaching past the image is refused.
    EXPECT_EQ(percdm00(ctx.get(), 10, 0, 2216, 100), -1);
    EXPECT_EQ(percdm00(ctx.get(), -1, 0, 100, 100), -1);
}

TEST(Resample, ShapeDependentFactors) {
    auto ctx = zeroedContext();
    auto img = gradient(400, 400);
    useImage(ctx.get(), img, 400, 400);
    struct Case {
        int w, h, sx, sy, ow, oh;
    } cases[] = {{400, 40, 1, 0, 200, 40}, {40, 400, 0, 1, 40, 200}, {400, 400, 1, 1, 200, 200}};
    for (const auto &c : cases) {
        int32_t sx = -1, sy = -1;
        ASSERT_EQ(percdm03(ctx.get(), &sx, &sy, 0, 0, c.w, c.h), 0);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
        EXPECT_EQ(ctx->toolbox.workWidth, c.ow);
        EXPECT_EQ(ctx->toolbox.workHeight, c.oh);
    }
}

TEST(Resample, QuarterSizeWithReplicatedBorder) {
    auto ctx = zeroedContext();
    auto img = gradient(640, 480);
    useImage(ctx.get(), img, 640, 480);
    ASSERT_EQ(percdm02(ctx.get(), 32), 0);
    const ToolboxState &t = ctx->toolbox;
    ASSERT_EQ(t.workWidth, 224);
    ASSERT_EQ(t.workHeight, 184);
    const uint8_t *w = t.workPixels;
    for (int r = 0; r < 32; ++r)
        for (int x = 0; x < 224; ++x)
            ASSERT_EQ(w[r * 224 + x], w[32 * 224 + x]);
    for (int r = 152; r < 184; ++r)
        for (int x = 0; x < 224; ++x)
            ASSERT_EQ(w[r * 224 + x], w[151 * 224 + x]);
    // Work pixel (40, 40) is source pixel (32, 32); mapping agrees.
    EXPECT_EQ(w[40 * 224 + 40], img[32 * 640 + 32]);
    EXPECT_EQ(w[40 * 224 + 10], img[32 * 640 + 0]);    // left border
    EXPECT_EQ(w[40 * 224 + 220], img[32 * 640 + 636]); // right border
    ctx->toolbox.workImageFlags = 0x140;
    ctx->toolbox.workOriginX = ctx->toolbox.workOriginY = 32;
    int32_t p[2] = {40, 40};
    uiiyct00(ctx.get(), p);
    EXPECT_EQ(p[0], 32);
    EXPECT_EQ(p[1], 32);
}

TEST(Resample, BinomialHalfSize) {
    auto ctx = zeroedContext();
    struct Case {
        int w, h, a, b;
    } cases[] = {{640, 480, 318, 238}, {642, 482, 320, 240}, {12, 12, 4, 4}};
    for (const auto &c : cases) {
        std::vector<uint8_t> img(static_cast<size_t>(c.w) * c.h, 90);
        useImage(ctx.get(), img, c.w, c.h);
        ASSERT_EQ(percdg00(ctx.get()), 0);
        EXPECT_EQ(ctx->toolbox.workWidth, c.a);
        EXPECT_EQ(ctx->toolbox.workHeight, c.b);
        EXPECT_EQ(ctx->toolbox.workPixels[c.a * c.b - 1], 90);
    }
    // (9 - 2) / 2 = 3 columns: too small.
    std::vector<uint8_t> small(9 * 40, 90);
    useImage(ctx.get(), small, 9, 40);
    EXPECT_EQ(percdg00(ctx.get()), -1);
}

TEST(Resample, UpsamplingOfBorderedSixteenBitImages) {
    for (auto [value, expect] : {std::pair{100, 100}, {300, 255}, {-5, 0}}) {
        std::vector<int16_t> src(5 * 4, static_cast<int16_t>(value));
        std::vector<uint8_t> dst(6 * 4, 1);
        percdsd0(dst.data(), src.data(), 3, 2);
        for (uint8_t v : dst)
            EXPECT_EQ(v, expect) << value;
        percdsd1(dst.data(), src.data(), 3, 2);
        for (uint8_t v : dst)
            EXPECT_EQ(v, expect) << value;
    }
    // The four sub-pixels lean towards their near neighbours.
    std::vector<int16_t> src(3 * 3, 0);
    src[1] = 160; // above the centre
    src[4] = 100;
    uint8_t dst[4];
    percdsd0(dst, src.data(), 1, 1);
    EXPECT_EQ(dst[0], (6 * 100 + 4 * 160) >> 4);
    EXPECT_EQ(dst[2], (6 * 100 + 160) >> 4);
    std::vector<uint8_t> bytes(3 * 3, 50);
    bytes[4] = 150;
    percddf0(dst, bytes.data(), 3, 0, 0, 1, 1);
    for (uint8_t v : dst)
        EXPECT_EQ(v, static_cast<uint8_t>(150 * 0.6f + 100 * 0.25f - 100 * 0.05f));
}

TEST(Resample, DoubledWindowAndQuadCrop) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(200 * 100, 60);
    useImage(ctx.get(), img, 200, 100);
    ASSERT_EQ(percdsf0(ctx.get(), 10, 10, 40, 30, 1), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 80);
    EXPECT_EQ(ctx->toolbox.workHeight, 60);
    EXPECT_EQ(ctx->toolbox.workPixels[30 * 80 + 30], 60);
    EXPECT_EQ(percdsf0(ctx.get(), 190, 10, 40, 30, 1), -1); // outside
    // Crop around a quad: box x 3..20 with margin 5 starts below 0.
    SymbolQuad in{{{3 * 1024, 20 * 1024},
                   {20 * 1024, 20 * 1024},
                   {20 * 1024, 40 * 1024},
                   {3 * 1024, 40 * 1024}}};
    SymbolQuad out{};
    FixPoint origin{};
    EXPECT_EQ(percbz00(ctx.get(), &out, &in, &origin, 5), -1);
    // Box 10..20 x 20..40 grown by 5: 5..25 (21 columns, odd) gains one column.
    in.corner[0].x = in.corner[3].x = 10 * 1024;
    ASSERT_EQ(percbz00(ctx.get(), &out, &in, &origin, 5), 0);
    EXPECT_EQ(origin.x, 5 * 1024);
    EXPECT_EQ(origin.y, 15 * 1024);
    EXPECT_EQ(ctx->toolbox.workWidth, 2 * 22);
    EXPECT_EQ(ctx->toolbox.workHeight, 2 * 32); // 15..45 is 31 rows, one more
    EXPECT_EQ(ctx->settings.image.pixels, ctx->toolbox.workPixels);
    EXPECT_EQ(ctx->settings.image.width, 44);
    EXPECT_EQ(out.corner[0].x, 2 * 5 * 1024);
    EXPECT_EQ(out.corner[2].y, 2 * 25 * 1024);
    // Now the current image is the work buffer: neither the grey image nor
    // the half-size buffer, so up-sampling refuses.
    EXPECT_EQ(percdsf0(ctx.get(), 0, 0, 4, 4, 1), -1);
    percrd00(ctx.get());
    EXPECT_EQ(ctx->settings.image.pixels, img.data());
    EXPECT_EQ(ctx->settings.image.width, 200);
    percrd00(ctx.get()); // nothing saved: nothing happens
    EXPECT_EQ(ctx->settings.image.pixels, img.data());
}

// Plain doubling: each pixel of the window a 2 x 2 block of its own level,
// nothing smoothed (a one-pixel line keeps its level); windows that leave
// the image or outgrow the work image, and a current image that is not the
// caller's, are refused.
TEST(Resample, PlainDoublingKeepsEachPixel) {
    auto ctx = zeroedContext();
    auto img = gradient(60, 40);
    img[12 * 60 + 21] = 0; // a single dark pixel
    useImage(ctx.get(), img, 60, 40);
    ASSERT_EQ(tbxDoubleWindow(ctx.get(), 20, 10, 7, 5), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 14);
    EXPECT_EQ(ctx->toolbox.workHeight, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(ctx->toolbox.workPixels[y * 14 + x], img[(10 + y / 2) * 60 + 20 + x / 2])
                << x << "," << y;
    EXPECT_EQ(ctx->toolbox.workPixels[4 * 14 + 2], 0);
    EXPECT_EQ(ctx->toolbox.workPixels[5 * 14 + 3], 0);
    EXPECT_EQ(tbxDoubleWindow(ctx.get(), 55, 10, 7, 5), -1);     // past the right edge
    EXPECT_EQ(tbxDoubleWindow(ctx.get(), -1, 10, 7, 5), -1);     // before the left edge
    EXPECT_EQ(tbxDoubleWindow(ctx.get(), 0, 0, -1, 5), -1);      // negative size
    EXPECT_EQ(tbxDoubleWindow(ctx.get(), 0, 0, 2000, 2000), -1); // larger than the image
    percmd00(ctx.get());
    EXPECT_EQ(tbxDoubleWindow(ctx.get(), 0, 0, 4, 4), -1); // on the work image
    percrd00(ctx.get());
}

TEST(Resample, HalfSizeBufferCopiesTheFullImageWindow) {
    auto ctx = zeroedContext();
    auto full = gradient(100, 80);
    useImage(ctx.get(), full, 100, 80);
    std::vector<uint8_t> half(50 * 40, 0);
    ctx->settings.image.decimatedBuffer = half.data();
    describeImage(ctx.get(), half, 50, 40);
    ASSERT_EQ(percdsf0(ctx.get(), 5, 4, 10, 6, 0), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 20);
    EXPECT_EQ(ctx->toolbox.workPixels[0], full[8 * 100 + 10]);
    EXPECT_EQ(ctx->toolbox.workPixels[20 + 3], full[9 * 100 + 13]);
    ASSERT_EQ(percdsf1(ctx.get(), 5, 4, 10, 6, 1), 0);
    EXPECT_EQ(ctx->toolbox.workPixels[20 + 3], full[9 * 100 + 13]);
    EXPECT_EQ(percdsf0(ctx.get(), 45, 4, 10, 6, 0), -1); // past the full image
}

TEST(Resample, RegionPathSharpenedWindows) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(120 * 90, 80);
    useImage(ctx.get(), img, 120, 90);
    ASSERT_EQ(percdsf1(ctx.get(), 10, 10, 50, 40, 1), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 100);
    EXPECT_EQ(ctx->toolbox.workHeight, 80);
    for (int i = 0; i < 100 * 80; ++i)
        ASSERT_EQ(ctx->toolbox.workPixels[i], 80);
    EXPECT_EQ(percdsf1(ctx.get(), 10, 10, 50, 40, 3), -1);
    EXPECT_EQ(percdsf1(ctx.get(), 10, 10, 700, 700, 1), -1);
    // Near the right edge the width shrinks to fit: x' = 98, w' = 120 - 98 - 4.
    ASSERT_EQ(percdsf1(ctx.get(), 100, 10, 50, 40, 2), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 2 * 18);
    ASSERT_EQ(percbpf0(ctx.get(), 10, 10, 50, 40, 0), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 50);
    for (int i = 0; i < 50 * 40; ++i)
        ASSERT_EQ(ctx->toolbox.workPixels[i], 80);
    ASSERT_EQ(percbpf0(ctx.get(), 10, 10, 50, 40, 1), 0);
    EXPECT_EQ(ctx->toolbox.workWidth, 25);
    EXPECT_EQ(ctx->toolbox.workHeight, 20);
    for (int i = 0; i < 25 * 20; ++i)
        ASSERT_EQ(ctx->toolbox.workPixels[i], 80);
    EXPECT_EQ(percbpf0(ctx.get(), 115, 10, 50, 40, 1), -1);
    // Another image than the decode's: the sharpened 2x window is refused.
    std::vector<uint8_t> other(120 * 90, 1);
    describeImage(ctx.get(), other, 120, 90);
    EXPECT_EQ(percdsf1(ctx.get(), 10, 10, 50, 40, 1), -2);
}

// The doubling (its sums taken in 16 bits) against plain 32-bit sums on
// random bordered images across the sharpenings' whole range, a quarter
// of the values at its ends (where a narrower sum would wrap), widths past
// a vector's eight pixels and odd ones.
TEST(Resample, DoublingMatchesPlainSums) {
    std::srand(5);
    for (const auto &[w, h] : {std::pair{1, 1}, {7, 3}, {8, 2}, {9, 5}, {33, 4}, {130, 3}}) {
        const int sd = w + 2;
        std::vector<int16_t> src(static_cast<size_t>(sd) * (h + 2));
        for (int16_t &v : src) {
            const bool end = std::rand() % 4 == 0;
            const int r = std::rand();
            v = static_cast<int16_t>(end ? (r % 2 != 0 ? 2047 : -2047) : r % 4095 - 2047);
        }
        std::vector<uint8_t> dst(static_cast<size_t>(4) * w * h + 1, 77);
        percdsd0(dst.data(), src.data(), w, h);
        EXPECT_EQ(dst.back(), 77) << "written past the image";
        auto clampByte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int16_t *p = src.data() + static_cast<size_t>(j + 1) * sd + i + 1;
                const int m = p[0], u = p[-sd], d = p[sd], l = p[-1], r = p[1];
                const int near[4] = {u + l, u + r, d + l, d + r};
                const int far[4] = {d + r, d + l, u + r, u + l};
                for (int k = 0; k < 4; ++k) {
                    const size_t at = static_cast<size_t>(2 * j + k / 2) * 2 * w + 2 * i + k % 2;
                    ASSERT_EQ(dst[at], clampByte((6 * m + 4 * near[k] + far[k]) >> 4))
                        << w << "x" << h << " at " << i << "," << j << " sub-pixel " << k;
                }
            }
    }
}
