// Image filters: flat images stay flat, single-pixel responses stay centred
// on the pixel, and the min/max filter never writes past its rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/filters.h"

namespace {

// Rows are packed without padding, so callers pass the width itself as the line delta.
std::vector<uint8_t> flat(int w, int h, uint8_t v) {
    return std::vector<uint8_t>(w * h, v);
}

} // namespace

// Each filter gets a freshly filled image, so a change made by one cannot show up as a failure of
// the next. Zero and 255 are among the values because clipping or a rounding term that carried too
// far would show there first.
TEST(Filters, FlatImageStaysFlat) {
    const int w = 12, h = 9;
    for (uint8_t v : {0, 1, 77, 128, 254, 255}) {
        for (int mode : {0, 1}) {
            auto img = flat(w, h, v);
            // Mode 1 keeps flat images only because its weights add up to eight: the sum is v + 4v
            // + 3v + 4, and (8v + 4) >> 3 is v again.
            perclp00(img.data(), w, h, w, mode);
            for (uint8_t p : img)
                ASSERT_EQ(p, v) << "perclp00 mode " << mode;
        }
        auto img = flat(w, h, v);
        // The sharpening subtracts all eight neighbours from nine times the centre, so a flat
        // window gives 9v - 8v = v.
        perchp00(img.data(), w, h, w);
        for (uint8_t p : img)
            ASSERT_EQ(p, v);
        img = flat(w, h, v);
        percbg00(img.data(), w, h);
        for (uint8_t p : img)
            ASSERT_EQ(p, v);
        img = flat(w, h, v);
        percbd00(img.data(), w, h);
        for (uint8_t p : img)
            ASSERT_EQ(p, v);
        // The work buffer is handed over uninitialised and shared by both modes, so a result must
        // not depend on what it held before.
        uint8_t rows[kMinMaxRowBufferBytes];
        for (int mode : {2, 3}) {
            img = flat(w, h, v);
            EXPECT_EQ(percmp00(img.data(), rows, w, h, w, mode), 0);
            for (uint8_t p : img)
                ASSERT_EQ(p, v);
        }
        img = flat(w, h, v);
        meanFilterBordered(img.data(), img.data(), w, h);
        for (uint8_t p : img)
            ASSERT_EQ(p, v);
        // The target starts at zero, so for the non-zero values the comparison also proves that
        // the border pixels were written and not just the inner ones.
        std::vector<uint8_t> dst(w * h);
        meanFilterBordered(dst.data(), img.data(), w, h);
        EXPECT_EQ(dst, img);
        for (int mode : {0, 1, 3, 4, 6}) {
            // One value comes out per whole 3x3 window, hence two fewer columns and rows than the
            // image: 10 x 7 here. The fill of -1 cannot equal any v, so a skipped element fails.
            std::vector<int16_t> out((w - 2) * (h - 2), -1);
            ASSERT_EQ(perchp01(out.data(), img.data(), w, 0, 0, w - 2, h - 2, mode), 0);
            for (int16_t p : out)
                ASSERT_EQ(p, v) << "perchp01 mode " << mode;
        }
    }
}

TEST(Filters, SinglePixelResponses) {
    const int w = 12, h = 12;
    // The mean spreads a bright pixel over the nine pixels centred on it (not
    // shifted); a pixel on an edge or in a corner reaches the edge pixels
    // next to it through their nearest window.
    struct Dot {
        // The bright pixel is at (x, y); x0..x1 and y0..y1 are the inclusive block it may reach.
        // For a dot at (0, 0) that is 0..1 both ways: the window centred on (1, 1) holds it and is
        // repeated on the edge, while the window centred on (2, 2) starts at column 1 and misses
        // it.
        int x, y, x0, x1, y0, y1;
    };
    auto img = flat(w, h, 0);
    img[5 * w + 5] = 255;
    perclp00(img.data(), w, h, w, 1);
    EXPECT_EQ(img[5 * w + 5], (255 + 4) >> 3); // the weighted mean's centre weight
    for (const Dot &d : {Dot{5, 5, 4, 6, 4, 6}, Dot{0, 0, 0, 1, 0, 1},
                         Dot{w - 1, h - 1, w - 2, w - 1, h - 2, h - 1}, Dot{0, 6, 0, 1, 5, 7},
                         Dot{6, h - 1, 5, 7, h - 2, h - 1}}) {
        // The plain mean gives 255 / 9 = 28 everywhere in the block. The weighted mean differs by
        // position, 32 beside the dot and (191 + 4) >> 3 = 24 diagonally from it, so mode 1 is
        // only checked for being above zero.
        for (int mode : {0, 1}) {
            auto img = flat(w, h, 0);
            img[d.y * w + d.x] = 255;
            perclp00(img.data(), w, h, w, mode);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool block = x >= d.x0 && x <= d.x1 && y >= d.y0 && y <= d.y1;
                    const uint8_t v = img[y * w + x];
                    if (!block)
                        ASSERT_EQ(v, 0) << d.x << "," << d.y << " at " << x << "," << y;
                    else if (mode == 0)
                        ASSERT_EQ(v, 28) << d.x << "," << d.y << " at " << x << "," << y;
                    else
                        ASSERT_GT(v, 0) << d.x << "," << d.y << " at " << x << "," << y;
                }
        }
    }
    // Sharpening a lone dot has to leave the image as it was: the centre's 9 * 255 clips to 255,
    // and each neighbour's 0 - 255 clips to 0.
    img = flat(w, h, 0);
    img[5 * w + 5] = 255;
    perchp00(img.data(), w, h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(img[y * w + x], (x == 5 && y == 5) ? 255 : 0) << x << "," << y;
    // The binomial and cross blurs spread a bright pixel by their weights
    // over the window centred on it, in a corner and on an edge too (edge
    // pixels repeat their inner neighbours).
    struct Blur {
        void (*filter)(uint8_t *, int32_t, int32_t);
        // Results for a window whose centre is on the dot, one step from it along an axis, or
        // diagonal to it.
        int centre, side, corner;
    };
    // The shifts truncate, so the binomial values are 63, 31 and 15, and the cross values 127, 31
    // and 0.
    for (const Blur &b : {Blur{percbg00, (4 * 255) >> 4, (2 * 255) >> 4, 255 >> 4},
                          Blur{percbd00, (4 * 255) >> 3, 255 >> 3, 0}}) {
        for (const Dot &d :
             {Dot{5, 5, 4, 6, 4, 6}, Dot{0, 0, 0, 1, 0, 1},
              Dot{w - 1, h - 1, w - 2, w - 1, h - 2, h - 1}, Dot{6, h - 1, 5, 7, h - 2, h - 1}}) {
            auto img = flat(w, h, 0);
            img[d.y * w + d.x] = 255;
            b.filter(img.data(), w, h);
            // The window centre nearest to each pixel: edge pixels take
            // their inner neighbour's result.
            auto inner = [](int v, int n) { return v < 1 ? 1 : (v > n - 2 ? n - 2 : v); };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The distance is measured from the window centre that supplies the pixel, not
                    // from the pixel itself. With the dot at (0, 0), pixel (0, 0) takes its value
                    // from centre (1, 1), a diagonal step away, so the binomial gives 15 there and
                    // the cross blur loses the dot altogether.
                    const int cx = inner(x, w), cy = inner(y, h);
                    const int dx = std::abs(cx - d.x), dy = std::abs(cy - d.y);
                    const int expected = dx > 1 || dy > 1 ? 0
                                         : dx + dy == 0   ? b.centre
                                         : dx + dy == 1   ? b.side
                                                          : b.corner;
                    ASSERT_EQ(img[y * w + x], expected)
                        << d.x << "," << d.y << " at " << x << "," << y;
                }
        }
    }
    // The minimum filter removes a white dot on black and spreads a black
    // pixel on white to the nine pixels around it.
    uint8_t rows[kMinMaxRowBufferBytes];
    img = flat(w, h, 0);
    img[5 * w + 5] = 255;
    // Any window holding the dot also holds zeros, so the minimum is zero throughout.
    percmp00(img.data(), rows, w, h, w, 2);
    for (uint8_t p : img)
        ASSERT_EQ(p, 0);
    img = flat(w, h, 255);
    img[5 * w + 5] = 0;
    percmp00(img.data(), rows, w, h, w, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool block = x >= 4 && x <= 6 && y >= 4 && y <= 6;
            ASSERT_EQ(img[y * w + x], block ? 0 : 255) << x << "," << y;
        }
    // Border rows and columns keep their values.
    img = flat(w, h, 100);
    // Two different corner values tell copied borders from filtered ones: under the maximum, the 3
    // would become 100 if the corner were filtered.
    img[0] = 3;
    img[w * h - 1] = 250;
    percmp00(img.data(), rows, w, h, w, 3);
    EXPECT_EQ(img[0], 3);
    EXPECT_EQ(img[w * h - 1], 250);
    // This window includes the corner's 3 but the maximum ignores it; the window of the next pixel
    // checked touches the last corner and so takes its 250.
    EXPECT_EQ(img[w + 1], 100);
    EXPECT_EQ(img[(h - 2) * w + w - 2], 250);
}

TEST(Filters, MinMaxRefusesImagesWiderThanItsRows) {
    const int w = kMinMaxMaxWidth + 1, h = 4;
    // The size is widened before the multiplication, so the product is not formed in int.
    std::vector<uint8_t> img(static_cast<size_t>(w) * h, 9);
    img[w + 5] = 200;
    // Sixteen marker bytes follow the buffer's stated size, so a write past the end changes 0xAB
    // instead of going unnoticed.
    std::vector<uint8_t> rows(kMinMaxRowBufferBytes + 16, 0xAB);
    EXPECT_EQ(percmp00(img.data(), rows.data(), w, h, w, 3), -1);
    // The pixel to the left of the 200 would have become 200 under the maximum, so a 9 shows that
    // the refusal came before any filtering.
    EXPECT_EQ(img[w + 4], 9); // untouched
    for (size_t i = kMinMaxRowBufferBytes; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], 0xAB);
    // The widest accepted image fills the buffer exactly.
    std::vector<uint8_t> ok(static_cast<size_t>(kMinMaxMaxWidth) * h, 9);
    ok[kMinMaxMaxWidth + 5] = 200;
    EXPECT_EQ(percmp00(ok.data(), rows.data(), kMinMaxMaxWidth, h, kMinMaxMaxWidth, 3), 0);
    // The counterpart of the refused case: at the widest accepted width the same neighbour does
    // take the 200.
    EXPECT_EQ(ok[kMinMaxMaxWidth + 4], 200);
    for (size_t i = kMinMaxRowBufferBytes; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], 0xAB);
}

// An image one or two pixels wide has no 3x3 window, whatever its height; the height of 3 shows
// that too small a width is enough on its own.
TEST(Filters, TinyImagesAreLeftAlone) {
    for (int w : {1, 2}) {
        for (int h : {1, 2, 3}) {
            std::vector<uint8_t> img(w * h, 50);
            // One pixel must differ, since a flat image would pass even if it were filtered.
            img[0] = 200;
            const auto before = img;
            perclp00(img.data(), w, h, w, 0);
            perchp00(img.data(), w, h, w);
            percbg00(img.data(), w, h);
            percbd00(img.data(), w, h);
            uint8_t rows[kMinMaxRowBufferBytes];
            percmp00(img.data(), rows, w, h, w, 2);
            meanFilterBordered(img.data(), img.data(), w, h);
            EXPECT_EQ(img, before) << w << "x" << h;
        }
    }
    // A single pixel image through the bordered mean into another buffer.
    uint8_t one = 42, out = 0;
    // With separate buffers, leaving the image alone means copying it: the target has to receive
    // the 42 rather than keep its 0.
    meanFilterBordered(&out, &one, 1, 1);
    EXPECT_EQ(out, 42);
}

TEST(Filters, BorderedMeanInPlaceReadsTheSmoothedRowAbove) {
    const int w = 5, h = 4;
    std::vector<uint8_t> src = {0,  0,  0,  0,  0,  //
                                90, 90, 90, 90, 90, //
                                0,  0,  0,  0,  0,  //
                                0,  0,  0,  0,  0};
    std::vector<uint8_t> dst(w * h);
    meanFilterBordered(dst.data(), src.data(), w, h);
    // Windows centred on rows 1 and 2 each contain the row of 90s once, so both give 3 * 90 / 9 =
    // 30 when source and target are separate.
    EXPECT_EQ(dst[1 * w + 2], 30);
    EXPECT_EQ(dst[2 * w + 2], 30);
    EXPECT_EQ(dst[1 * w + 0], 90); // first and last pixels copied
    auto in = src;
    meanFilterBordered(in.data(), in.data(), w, h);
    // Had the left neighbour been read after its own smoothing, this would be (30 + 90 + 90) / 9 =
    // 23.
    EXPECT_EQ(in[1 * w + 2], 30);
    EXPECT_EQ(in[1 * w + 1], 30); // its own row is read unsmoothed
    // Row 2 reads the smoothed row 1: (30 + 30 + 30) / 9 = 10.
    EXPECT_EQ(in[2 * w + 2], 10);
}

TEST(Filters, SixteenBitHighPassAndSmoothing) {
    std::vector<uint8_t> img(5 * 5, 10);
    // The centre is 20, and the four side neighbours and the four corners each sum to 40; the
    // expected values below are built from these.
    img[2 * 5 + 2] = 20;
    int16_t out[9];
    // The offsets name the window's top left pixel, not its centre: starting at (1, 1), the single
    // window is centred on (2, 2). The result is 180 - 80 = 100.
    ASSERT_EQ(perchp01(out, img.data(), 5, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(out[0], 9 * 20 - 2 * 40);
    ASSERT_EQ(perchp01(out, img.data(), 5, 1, 1, 1, 1, 1), 0);
    EXPECT_EQ(out[0], 3 * 20 + 20 - 40);
    ASSERT_EQ(perchp01(out, img.data(), 5, 1, 1, 1, 1, 3), 0);
    EXPECT_EQ(out[0], 20 + ((80 - 40) * 3 >> 2));
    ASSERT_EQ(perchp01(out, img.data(), 5, 1, 1, 1, 1, 6), 0);
    EXPECT_EQ(out[0], 20 + ((80 - 40) * 3 >> 1));
    // Negative kernel values shift arithmetically.
    std::vector<uint8_t> dip(3 * 3, 10);
    dip[4] = 0;
    ASSERT_EQ(perchp01(out, dip.data(), 3, 0, 0, 1, 1, 3), 0);
    // The result is -120 >> 2 = -30, stored with its sign: this output is not clipped to the byte
    // range.
    EXPECT_EQ(out[0], 0 + ((0 - 40) * 3 >> 2));
    // A marker value shows that an unsupported mode returns -1 without touching the output.
    out[0] = 1234;
    EXPECT_EQ(perchp01(out, img.data(), 5, 0, 0, 1, 1, 5), -1);
    EXPECT_EQ(out[0], 1234);

    // Four by four values give two by two results, since the input needs a one-value frame around
    // the output.
    std::vector<int16_t> v(4 * 4);
    uint8_t b[4];
    for (auto [value, mode, expect] : {std::tuple{3000, 1, 255},
                                       {-10, 1, 0},
                                       {100, 1, 100},
                                       {100, 2, 100},
                                       {300, 2, 255},
                                       {-1, 2, 0}}) {
        std::fill(v.begin(), v.end(), static_cast<int16_t>(value));
        percbsl0(b, v.data(), 2, 2, mode);
        for (uint8_t p : b)
            EXPECT_EQ(p, expect) << value << " mode " << mode;
    }
    EXPECT_EQ(getMin(3, -1, 2), -1);
    EXPECT_EQ(getMax(3, -1, 2), 3);
}

// The 3x3 filters against plain per-window sums on random images, windows
// and line deltas: every kernel, negative and clipped results, rows wider
// than the 256-pixel blocks the in-place sharpening makes its rows in, the
// one-pixel frame round a window.
TEST(Filters, WindowFiltersMatchPlainWindowSums) {
    std::srand(7);
    struct Case {
        // Unused bytes between the end of one row and the start of the next; the line delta is w +
        // pad.
        int w, h, pad;
    };
    // In place: the result lands on the window's centre; the frame repeats
    // its inner neighbours. The blurs take the width as their line delta.
    struct InPlace {
        const char *name;
        void (*run)(uint8_t *, int, int, int);
        // False for filters that take no line delta; they are skipped when the rows are padded.
        bool ownDelta;
        // Gives the unclipped result from the centre, the sum of its four side neighbours and the
        // sum of its four corners; the comparison below does the clipping.
        int (*kernel)(int centre, int cross, int corners);
    };
    const InPlace inPlace[] = {
        {"mean", [](uint8_t *p, int w, int h, int d) { perclp00(p, w, h, d, 0); }, true,
         [](int m, int cr, int co) { return (m + cr + co) / 9; }},
        {"weighted mean", [](uint8_t *p, int w, int h, int d) { perclp00(p, w, h, d, 1); }, true,
         [](int m, int cr, int co) { return (m + cr + ((co * 3) >> 2) + 4) >> 3; }},
        {"sharpen", [](uint8_t *p, int w, int h, int d) { perchp00(p, w, h, d); }, true,
         [](int m, int cr, int co) { return 9 * m - cr - co; }},
        {"binomial", [](uint8_t *p, int w, int h, int) { percbg00(p, w, h); }, false,
         [](int m, int cr, int co) { return (4 * m + 2 * cr + co) >> 4; }},
        {"cross", [](uint8_t *p, int w, int h, int) { percbd00(p, w, h); }, false,
         [](int m, int cr, int) { return (4 * m + cr) >> 3; }},
    };
    // The widths surround the 256-pixel block: 258 has exactly 256 window centres, 259 has one
    // more, and 600 needs several blocks. The 3x3 image has a single window, whose result must
    // fill all nine pixels.
    for (const Case c : {Case{3, 3, 0}, Case{4, 5, 3}, Case{17, 9, 0}, Case{255, 4, 1},
                         Case{256, 3, 0}, Case{258, 4, 0}, Case{259, 6, 5}, Case{600, 7, 2}}) {
        const int d = c.w + c.pad;
        std::vector<uint8_t> img(static_cast<size_t>(d) * c.h);
        // About a quarter of the pixels are forced to 0 or 255, which drives the sharpening beyond
        // both ends of the byte range often.
        for (uint8_t &p : img)
            p = static_cast<uint8_t>(std::rand() % 4 == 0 ? (std::rand() % 2) * 255
                                                          : std::rand() % 256);
        // Reads the unfiltered image, never the filtered copy, so the expected sums are free of
        // in-place effects.
        auto at = [&](int x, int y) { return int{img[static_cast<size_t>(y) * d + x]}; };
        auto sums = [&](int x, int y, int *cross, int *corners) {
            *cross = at(x, y - 1) + at(x - 1, y) + at(x + 1, y) + at(x, y + 1);
            *corners = at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
        };
        auto inner = [](int v, int n) { return v < 1 ? 1 : (v > n - 2 ? n - 2 : v); };
        for (const InPlace &f : inPlace) {
            if (!f.ownDelta && c.pad != 0)
                continue;
            auto out = img;
            f.run(out.data(), c.w, c.h, d);
            // The columns run to the line delta rather than the width, so the padding is checked
            // for stray writes too.
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < d; ++x) {
                    const size_t i = static_cast<size_t>(y) * d + x;
                    if (x >= c.w) {
                        ASSERT_EQ(out[i], img[i]) << f.name << ": written past the row";
                        continue;
                    }
                    const int cx = inner(x, c.w), cy = inner(y, c.h);
                    int cross, corners;
                    sums(cx, cy, &cross, &corners);
                    const int v = f.kernel(at(cx, cy), cross, corners);
                    ASSERT_EQ(out[i], v < 0 ? 0 : (v > 255 ? 255 : v))
                        << f.name << " " << c.w << "x" << c.h << " at " << x << "," << y;
                }
        }
        // Into 16 bits: windows from (x0, y0), every mode's kernel.
        const int x0 = c.w > 4 ? 1 : 0, y0 = c.h > 4 ? 1 : 0;
        // Counts of windows that still fit after the offset. A 17x9 image starts at (1, 1) and
        // leaves 14 x 6.
        const int ww = c.w - 2 - x0, wh = c.h - 2 - y0;
        for (int mode : {0, 1, 3, 4, 6}) {
            std::vector<int16_t> out(static_cast<size_t>(ww) * wh + 1, 12345);
            ASSERT_EQ(perchp01(out.data(), img.data(), d, x0, y0, ww, wh, mode), 0);
            EXPECT_EQ(out.back(), 12345) << "written past the windows";
            for (int j = 0; j < wh; ++j)
                for (int i = 0; i < ww; ++i) {
                    // A window's centre lies one pixel right of and below its top left corner.
                    const int x = x0 + i + 1, y = y0 + j + 1, m = at(x, y);
                    int cross, corners;
                    sums(x, y, &cross, &corners);
                    const int v = mode == 0   ? 9 * m - 2 * cross
                                  : mode == 1 ? 3 * m + (cross >> 1) - corners
                                  : mode == 3 ? m + (((4 * m - cross) * 3) >> 2)
                                  : mode == 4 ? 5 * m - cross
                                              : m + (((4 * m - cross) * 3) >> 1);
                    ASSERT_EQ(out[static_cast<size_t>(j) * ww + i], v)
                        << c.w << "x" << c.h << " mode " << mode << " at " << i << "," << j;
                }
        }
    }
}

// The 16-bit rows of the resampling (sums taken in 16 bits) against plain
// 32-bit window sums, on random values across the sharpening's whole range
// (a quarter of them at its ends, where a narrower sum would wrap), and
// the clamped rows of percbsl0 built from them.
TEST(Filters, SixteenBitRowsMatchPlainWindowSums) {
    std::srand(11);
    auto clampByte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    for (const int count : {1, 7, 8, 9, 31, 64, 257}) {
        // Halving reads windows starting at every second column, the last ending at column 2 *
        // count, so a row needs at least 2 * count + 1 values.
        const int stride = 2 * count + 3;
        std::vector<int16_t> v(static_cast<size_t>(stride) * 3);
        for (int16_t &p : v) {
            const bool end = std::rand() % 4 == 0;
            const int r = std::rand();
            // Values stay within -2047..2047. The heaviest kernel has weights adding up to 16, and
            // 16 * 2047 = 32752 still fits in 16 bits.
            p = static_cast<int16_t>(end ? (r % 2 != 0 ? 2047 : -2047) : r % 4095 - 2047);
        }
        auto at = [&](int x, int y) { return int{v[static_cast<size_t>(y) * stride + x]}; };
        auto cross = [&](int x) { return at(x + 1, 0) + at(x, 1) + at(x + 2, 1) + at(x + 1, 2); };
        auto corners = [&](int x) { return at(x, 0) + at(x + 2, 0) + at(x, 2) + at(x + 2, 2); };
        std::vector<uint8_t> out(static_cast<size_t>(count) + 1, 77);
        filters_crossRow16(out.data(), v.data(), stride, count);
        // Output i comes from the window starting at column i, so its centre is i + 1; the halving
        // below starts at 2k and centres on 2k + 1.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[i], clampByte((4 * at(i + 1, 1) + cross(i)) >> 3)) << count << " " << i;
        EXPECT_EQ(out[count], 77) << "written past the row";
        filters_halfRow16(out.data(), v.data(), stride, count);
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(out[k],
                      clampByte((corners(2 * k) + 2 * cross(2 * k) + 4 * at(2 * k + 1, 1)) >> 4))
                << count << " " << k;
        EXPECT_EQ(out[count], 77) << "written past the row";
        // percbsl0's rows are the windows of a (count + 2)-wide image.
        std::vector<int16_t> img(static_cast<size_t>(count + 2) * 4);
        // The values are taken in sequence, ignoring the source's row length, so the rows here do
        // not line up with the rows of v.
        for (size_t i = 0; i < img.size(); ++i)
            img[i] = v[i % v.size()];
        std::vector<uint8_t> sl(static_cast<size_t>(count) * 2);
        percbsl0(sl.data(), img.data(), count, 2, 1);
        const int d = count + 2;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < count; ++i) {
                // Points at the window's top left value, which makes p[d + 1] its centre.
                const int16_t *p = img.data() + static_cast<size_t>(j) * d + i;
                const int s = 4 * p[d + 1] + p[1] + p[d] + p[d + 2] + p[2 * d + 1];
                ASSERT_EQ(sl[static_cast<size_t>(j) * count + i], clampByte(s >> 3))
                    << count << " " << i << "," << j;
            }
    }
}
