// Local measurements around a candidate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/probes.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

// A vertical border at x = 20: light to the left, a dark band of `band[row]`
// pixels, light again.
struct BandImage {
    int w = 80, h = 60;
    std::vector<uint8_t> px;
    explicit BandImage(int defaultBand) : px(80 * 60, 220) {
        for (int y = 0; y < h; ++y)
            setBand(y, defaultBand);
    }
    void setBand(int y, int width) {
        for (int x = 0; x < w; ++x)
            px[y * w + x] = (x >= 20 && x < 20 + width) ? 30 : 220;
    }
    // A band whose right edge ends part-way into a pixel.
    void setFractionalBand(int y, double width) {
        const int whole = static_cast<int>(width);
        setBand(y, whole);
        px[y * w + 20 + whole] = static_cast<uint8_t>(220 - (width - whole) * 190 + 0.5);
    }
    void setPattern(int y, int period) {
        for (int x = 0; x < w; ++x)
            px[y * w + x] = (x >= 20 && ((x - 20) / period) % 2 == 0) ? 30 : 220;
    }
};

EdgeProbe acrossProbe() {
    EdgeProbe p{};
    lctd2pb0(&p, 1024, 0, 0, 1, 2, 20);
    return p;
}

} // namespace

TEST(Measure, ModuleWidthFromFiveProbes) {
    auto ctx = zeroedContext();
    ctx->linear.moduleEstimate = 4;
    ctx->toolbox.refEdgeStrength = 20;
    BandImage img(6);
    describeImage(ctx.get(), img.px, img.w, img.h);
    EdgeProbe p = acrossProbe();
    // Probe rows 30, 34, 26, 38, 22; each sees the band's two edges.
    EXPECT_EQ(uiiygt00(ctx.get(), 20 * 1024, 30 * 1024, 0, 1024, &p, 10), 6);
    EXPECT_EQ(ctx->linear.moduleTenths, 60);
    EXPECT_EQ(p.length, 14);
    // The smallest first width wins.
    img.setBand(34, 5);
    EXPECT_EQ(uiiygt00(ctx.get(), 20 * 1024, 30 * 1024, 0, 1024, &p, 10), 5);
    EXPECT_EQ(ctx->linear.moduleTenths, 50);
    // Sub-pixel widths: 2.4 pixels give 3 (the minimum), 5.7 give 6.
    for (auto [band, tenths, result] : {std::tuple{2.4, 24, 3}, {5.7, 57, 6}}) {
        for (int y = 0; y < img.h; ++y)
            img.setFractionalBand(y, band);
        EXPECT_EQ(uiiygt00(ctx.get(), 20 * 1024, 30 * 1024, 0, 1024, &p, 10), result) << band;
        EXPECT_EQ(ctx->linear.moduleTenths, tenths) << band;
    }
    // Narrow bands give at least 3 pixels.
    for (int y = 0; y < img.h; ++y)
        img.setBand(y, 2);
    EXPECT_EQ(uiiygt00(ctx.get(), 20 * 1024, 30 * 1024, 0, 1024, &p, 10), 3);
    EXPECT_EQ(ctx->linear.moduleTenths, 20);
    // The same multi-edge pattern on every probe: -3.
    for (int y = 0; y < img.h; ++y)
        img.setPattern(y, 6);
    EXPECT_EQ(uiiygt00(ctx.get(), 20 * 1024, 30 * 1024, 0, 1024, &p, 30), -3);
    // Only three good probes: -2.
    for (int y = 0; y < img.h; ++y)
        img.setBand(y, 6);
    for (int y : {22, 38})
        img.setBand(y, 0);
    EXPECT_EQ(uiiygt00(ctx.get(), 20 * 1024, 30 * 1024, 0, 1024, &p, 10), -2);
    // The first probe outside the image: -1 at once.
    EXPECT_EQ(uiiygt00(ctx.get(), 1024, 30 * 1024, 0, 1024, &p, 10), -1);
}

TEST(Measure, ModuleWidthOnBothSidesOfABorder) {
    auto ctx = zeroedContext();
    ctx->linear.moduleEstimate = 6;
    ctx->toolbox.refEdgeStrength = 20;
    // Along the probe (upwards from row 35): light, a sharp fall at 3.5, dark,
    // a rise through a mid grey at 8.0, light, a sharp fall at 12.5, dark.
    const int w = 80, h = 50;
    auto rowValue = [](int row) {
        const int k = 35 - row;
        if (k <= 3)
            return 220;
        if (k <= 7)
            return 30;
        if (k == 8)
            return 125;
        if (k <= 12)
            return 220;
        return 30;
    };
    std::vector<uint8_t> img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = static_cast<uint8_t>(x < 40 ? rowValue(y) : 128);
    describeImage(ctx.get(), img, w, h);
    EdgeProbe p{};
    p.polaritySign = 1;
    const FixPoint ends[2] = {{20 * 1024, 30 * 1024}, {60 * 1024, 30 * 1024}};
    // Only the first side shows the pattern: its first width, 45 tenths.
    EXPECT_EQ(uiiygt01(ctx.get(), ends, 1024, 0, &p, 40), 5);
    EXPECT_EQ(ctx->linear.moduleTenths, 45);
    EXPECT_EQ(ctx->toolbox.slots[0].count, 2);
    // Both sides yield widths: 0.
    for (int y = 0; y < h; ++y)
        for (int x = 40; x < w; ++x)
            img[y * w + x] = static_cast<uint8_t>(rowValue(y));
    ctx->linear.moduleTenths = 0;
    EXPECT_EQ(uiiygt01(ctx.get(), ends, 1024, 0, &p, 40), 0);
    EXPECT_EQ(ctx->linear.moduleTenths, 0);
    // Neither side: 0.
    std::fill(img.begin(), img.end(), 128);
    EXPECT_EQ(uiiygt01(ctx.get(), ends, 1024, 0, &p, 40), 0);
}

TEST(Measure, BorderTrackingStopsWhenFull) {
    auto ctx = zeroedContext();
    const int w = 100, h = 400;
    std::vector<uint8_t> img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[y * w + x] = x < 50 ? 220 : 30;
    describeImage(ctx.get(), img, w, h);
    ctx->linear.moduleEstimate = 4;
    EdgeProbe p = acrossProbe();
    p.halfWidth = 1;
    FixPoint end{-1, -1};
    int32_t strength = 20;
    ctx->active.activeSearchOptions = 1u << 22;
    ctx->toolbox.borderTrack.trackCount = 0;
    EXPECT_EQ(uiiyta00(ctx.get(), &end, 50 * 1024, 10 * 1024, 0, 1024, &strength, &p, 1), 50);
    EXPECT_EQ(ctx->toolbox.borderTrack.trackCount, 50);
    EXPECT_EQ(end.x, -1); // not written when full
    EXPECT_EQ(p.halfWidth, 1);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(ctx->toolbox.borderTrack.trackX[i], 49 * 1024 + 512);
    // Without the short-track option it runs to the image's end.
    ctx->active.activeSearchOptions = 0;
    ctx->toolbox.borderTrack.trackCount = 0;
    strength = 20;
    const int32_t n = uiiyta00(ctx.get(), &end, 50 * 1024, 10 * 1024, 0, 1024, &strength, &p, 1);
    EXPECT_GT(n, 80);
    EXPECT_LT(n, 256);
    EXPECT_EQ(ctx->toolbox.borderTrack.trackCount, n);
    EXPECT_GT(end.y, 380 * 1024);
    EXPECT_EQ(end.x, 49 * 1024 + 512);
}

TEST(Measure, TextureTest) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> flatImg(400 * 300, 128);
    describeImage(ctx.get(), flatImg, 400, 300);
    int32_t mean = -1, range = -1;
    EXPECT_EQ(uiiycc00(ctx.get(), 1024, 0, &mean, &range), 0);
    EXPECT_EQ(ctx->linear.moduleEstimate, 5);
    // Dots two pixels apart along the probe line: ten equal widths within 20 samples.
    std::vector<uint8_t> dots(400 * 300, 220);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; x += 4)
            dots[y * 400 + x] = dots[y * 400 + x + 1] = 40;
    describeImage(ctx.get(), dots, 400, 300);
    EXPECT_EQ(uiiycc00(ctx.get(), 1024, 0, &mean, &range), 1);
}

TEST(Measure, SharpenedGreyHistogramAndTravel) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(40 * 40, 100);
    describeImage(ctx.get(), img, 40, 40);
    EXPECT_EQ(uiiygH00(ctx.get(), 1, 10), 0);
    EXPECT_EQ(uiiygH00(ctx.get(), 38, 10), 0);
    EXPECT_EQ(uiiygH00(ctx.get(), 10, 10), 100);
    // A brighter pixel: its own sharpened value 9 x 160 - 800 clamps at 255,
    // each neighbour gives 900 - 860 = 40: (255 + 8 x 40) / 9.
    img[10 * 40 + 10] = 160;
    EXPECT_EQ(uiiygH00(ctx.get(), 10, 10), (255 + 8 * 40) / 9);
    img[10 * 40 + 10] = 100;
    // Grey at a point.
    EXPECT_EQ(dsmlgcv0(ctx.get(), 10 * 1024, 10 * 1024, 0), 100);
    EXPECT_EQ(dsmlgcv0(ctx.get(), 10 * 1024, 10 * 1024, 1), 100);
    EXPECT_EQ(dsmlgcv0(ctx.get(), 1000, 10 * 1024, 0), 0);
    EXPECT_EQ(dsmlgcv0(ctx.get(), 39 * 1024, 10 * 1024, 0), 0);
    ctx->linear.polarity = -1;
    EXPECT_EQ(dsmlgcv0(ctx.get(), 10 * 1024, 10 * 1024, 0), 155);
    std::vector<uint8_t> allWhite(40 * 40, 255);
    describeImage(ctx.get(), allWhite, 40, 40);
    EXPECT_EQ(dsmlgcv0(ctx.get(), 10 * 1024, 10 * 1024, 0), 1); // 0 becomes 1
    ctx->linear.polarity = 1;

    // Histogram of a 100 x 100 window: half dark (20), half bright (200).
    std::vector<uint8_t> win(120 * 110, 20);
    for (int y = 0; y < 110; ++y)
        for (int x = 60; x < 120; ++x)
            win[y * 120 + x] = 200;
    int32_t hist[256];
    int32_t low = -1, high = -1, dark = -1;
    uiiygw00(win.data(), hist, &low, &high, &dark, 120, 10, 5, 100, 100, 8);
    int32_t counted = 0;
    for (int v : hist)
        counted += v;
    EXPECT_EQ(counted, 10000); // row step 8 becomes 1 below 16,384 pixels
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 200);
    EXPECT_EQ(dark, 50);
    // Wide windows that are nearly all white report 255 at once.
    std::vector<uint8_t> white(300 * 4, 255);
    uiiygw00(white.data(), hist, &low, &high, &dark, 300, 0, 0, 300, 4, 1);
    EXPECT_EQ(high, 255);
    EXPECT_EQ(dark, 0);

    // Travel along a line inside a box.
    FixLine flat{1, 0, 500 * 1024, 1024, 0};
    // The intercept lies outside the minor bounds: the slope becomes 1 and the
    // target is where that line meets the bound, (100 - 500) * 1024 pixels away.
    EXPECT_EQ(uiiygs00(&flat, 0, 1024, 100, 0, 1000, 0, 100), (100 - 500) * 1024);
    EXPECT_EQ(flat.slope, 1);
    FixLine diag{1, 1024, 0, 724, 724};
    // From x = 0 in steps of one pixel: the minor bound 50 is met at x = 50.
    EXPECT_EQ(uiiygs00(&diag, 0, 1024, 200, 0, 1000, 0, 50), 50);
    // c < 1 heads for the far major bound.
    EXPECT_EQ(uiiygs00(&diag, 0, 1024, 0, 0, 40, 0, 100), 40);
}

TEST(Measure, BrightLevelOfWideWindowsWithSaturatedPixels) {
    // 300 x 60 = 18,000 samples, g = 2,250: the share of 255 picks the level.
    struct Case {
        int white, grey, greyLevel, dark, high, low, darkPercent;
    } cases[] = {
        {14000, 4000, 100, 0, 255, 0, 0},      // at least N - 2g: 255 at once
        {12000, 6000, 100, 0, 254, 100, 33},   // at least N - 3g
        {10000, 8000, 100, 0, 253, 100, 44},   // at least N - 4g
        {3000, 5000, 200, 10000, 200, 50, 55}, // bin 255 skipped, g = N / 16
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> img;
        img.insert(img.end(), c.white, 255);
        img.insert(img.end(), c.grey, static_cast<uint8_t>(c.greyLevel));
        img.insert(img.end(), c.dark, 50);
        ASSERT_EQ(img.size(), 18000u);
        int32_t hist[256], low = -1, high = -1, dark = -1;
        uiiygw00(img.data(), hist, &low, &high, &dark, 300, 0, 0, 300, 60, 1);
        EXPECT_EQ(high, c.high) << c.white;
        if (c.high != 255) {
            EXPECT_EQ(low, c.low) << c.white;
            EXPECT_EQ(dark, c.darkPercent) << c.white;
        } else {
            EXPECT_EQ(dark, 0);
        }
    }
}

// The border walk's results never change with how its steps compute them:
// over walks from random points in every direction (and along the axes),
// modules of 2 to 6 pixels, bands of 0 to 3 lines either side, spans of 1
// and 2, both polarities and with or without the etched and short-track
// options, on a picture of noisy random blocks beside turned stripes, a
// digest of each walk's count, end, strength, tracked points, the probe
// as left and the first slot is the one recorded when the walk was known
// good. Any changed value, however rare, changes the digest.
TEST(Measure, WalksOverRandomPicturesAreUnchanged) {
    auto ctx = zeroedContext();
    const int w = 160, h = 120;
    uint32_t r = 8086;
    auto next = [&r](int32_t lo, int32_t hi) {
        r = r * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((r >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    std::vector<int32_t> cells(static_cast<size_t>(w / 5 + 1) * (h / 5 + 1));
    for (int32_t &c : cells)
        c = next(30, 220);
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int32_t noise = next(-10, 10);
            const int32_t along = x * 940 + y * 342; // stripes turned 20 degrees, 7 px wide
            const int32_t base = x < w / 2 ? cells[static_cast<size_t>(y / 5) * (w / 5 + 1) + x / 5]
                                           : ((along / 7000) % 2 ? 200 : 50);
            img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(base + noise);
        }
    describeImage(ctx.get(), img, w, h);
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](const void *data, size_t bytes) {
        const auto *b = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < bytes; ++i)
            digest = (digest ^ b[i]) * 1099511628211ull;
    };
    int32_t walked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        int32_t ux = 1024, uy = 0;
        if (trial % 4 == 0) {
            ux = trial % 8 ? 0 : 1024;
            uy = trial % 8 ? 1024 : 0;
        } else {
            const double angle = next(0, 3599) * 3.14159265358979 / 1800;
            ux = static_cast<int32_t>(std::lround(1024 * std::cos(angle)));
            uy = static_cast<int32_t>(std::lround(1024 * std::sin(angle)));
        }
        const int32_t m = next(2, 6);
        const int32_t halfWidth = next(0, 3);
        const int32_t span = next(1, 2);
        const int32_t polarity = next(0, 1) ? 1 : -1;
        const int32_t options = next(0, 3);
        const int32_t x = next(0, w * 1024);
        const int32_t y = next(0, h * 1024);
        int32_t strength = next(4, 40);
        ctx->linear.moduleEstimate = m;
        ctx->active.activeSearchOptions =
            ((options & 1) ? 1u << 2 : 0u) | ((options & 2) ? 1u << 22 : 0u);
        ctx->toolbox.borderTrack.trackCount = 0;
        ctx->toolbox.slots[0] = ProbeEdgeSlot{};
        EdgeProbe p{};
        lctd2pb0(&p, uy, -ux, 0, polarity, 2, strength);
        p.normalX = ux;
        p.normalY = uy;
        p.halfWidth = halfWidth;
        p.span = span;
        FixPoint end{-1, -1};
        const int32_t n = uiiyta00(ctx.get(), &end, x, y, ux, uy, &strength, &p, polarity);
        if (n > 0)
            ++walked;
        mix(&n, sizeof n);
        mix(&end, sizeof end);
        mix(&strength, sizeof strength);
        mix(&p, sizeof p);
        const BorderTrack &track = ctx->toolbox.borderTrack;
        mix(&track.trackCount, sizeof track.trackCount);
        mix(track.trackX, sizeof(int32_t) * track.trackCount);
        mix(track.trackY, sizeof(int32_t) * track.trackCount);
        const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        mix(&s.count, sizeof s.count);
        if (s.count >= 0)
            mix(s.edges, sizeof(int32_t) * (s.count + 1));
    }
    EXPECT_GT(walked, 900); // 981 walks tracked a point or more
    EXPECT_EQ(digest, 1903082878252260521ull);
}
