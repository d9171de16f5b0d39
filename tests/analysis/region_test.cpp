// Barcode-region analyses (24-26), the phone-screen test (27) and the
// spectrum decision on hand-made spectra.
#include <gtest/gtest.h>

#include <vector>

#include "analysis_support.h"
#include "kxd.h"
#include "frame/context.h"
#include "verify/analysis.h"

namespace {

int32_t hundreds(int32_t v) {
    return v / 100;
}

TEST(RegionProbes, DirectionOfTheBarsGivesTheStage) {
    struct Case {
        double angle;
        int32_t stageA, stageB; // accepted result hundreds
    };
    // Slanted bars: a pair accepts them while its 14-pixel offset shifts
    // their crossing by less than 19.9 samples, so the vertical and
    // horizontal pairs, which run first, answer for every angle.
    const Case cases[] = {{0, 2, 2}, {90, 1, 1}, {30, 1, 4}, {45, 1, 4}, {60, 1, 4}, {150, 1, 4}};
    TestDecoder d;
    for (const Case &c : cases) {
        const GreyImage img = symbolImage("CODE128", "REGION-2468", 400, 400, 3, c.angle);
        describeImage(d, img);
        setWindow(d, 80, 80, 240, 240);
        const int32_t r = getInt(d, 24);
        EXPECT_TRUE(hundreds(r) >= c.stageA && hundreds(r) <= c.stageB) << c.angle << ": " << r;
        // Mode 4 answers the same when the probes match.
        EXPECT_EQ(getInt(d, 26), r) << c.angle;
    }
    // Equal stripes are no barcode.
    for (bool vertical : {true, false}) {
        const GreyImage stripes = stripeImage(400, 400, 12, vertical);
        describeImage(d, stripes);
        EXPECT_EQ(getInt(d, 24), 0) << vertical;
    }
    const GreyImage plain = uniformImage(400, 400, 200);
    describeImage(d, plain);
    EXPECT_EQ(getInt(d, 24), 0);
}

TEST(RegionProbes, MotionModeProbesItsFixedWindow) {
    TestDecoder d;
    GreyImage img = uniformImage(1280, 960, 200);
    const GreyImage sym = symbolImage("CODE128", "FIXED-WINDOW", 640, 300, 3, 0);
    for (int y = 0; y < sym.height; ++y)
        for (int x = 0; x < sym.width; ++x)
            img.at(320 + x, 350 + y) = sym.at(x, y);
    describeImage(d, img);
    setWindow(d, 0, 0, 200, 200);
    EXPECT_EQ(getInt(d, 24), 0);
    d.set(300, 2);
    EXPECT_EQ(hundreds(getInt(d, 24)), 2);
}

TEST(RegionSpectrum, QrCodeFillingTheCentreBlock) {
    TestDecoder d;
    const GreyImage img =
        symbolImage("QRCODE", "https://example.com/spectrum/analysis/12345", 400, 400, 4, 10);
    describeImage(d, img);
    EXPECT_GT(getInt(d, 25), 0);
    const GreyImage plain = uniformImage(400, 400, 200);
    describeImage(d, plain);
    EXPECT_LE(getInt(d, 25), 0);
    // An image smaller than the block has no spectrum.
    const GreyImage small = uniformImage(100, 100, 200);
    describeImage(d, small);
    EXPECT_EQ(getInt(d, 25), 0);
}

// A 3 x 3 peak: the centre and two neighbours above 40 % of it.
void putPeak(std::vector<int32_t> &sp, int x, int y, int32_t value) {
    sp[y * 128 + x] = value;
    sp[y * 128 + x + 1] = value * 6 / 10;
    sp[(y + 1) * 128 + x] = value * 6 / 10;
}

TEST(RegionSpectrum, HandMadeSpectra) {
    std::vector<int32_t> sp(128 * 128, 0);
    putPeak(sp, 84, 54, 1000); // radius 22
    putPeak(sp, 54, 44, 900);  // the main peak turned by 90 degrees
    EXPECT_EQ(analyseSpectrum(sp.data()), 44);
    // Peaks near the block's edges: the boxes and rays stay inside.
    std::vector<int32_t> edge(128 * 128, 0);
    putPeak(edge, 112, 15, 1000);
    putPeak(edge, 0, 0, 800);
    const int32_t r = analyseSpectrum(edge.data());
    EXPECT_TRUE(r == 44 || r == 22 || (r >= -11 && r <= 4)) << r;
    // A plain block has no pattern.
    std::vector<int32_t> zero(128 * 128, 0);
    EXPECT_EQ(analyseSpectrum(zero.data()), 0);
    EXPECT_EQ(classifySpectrumPeak(edge.data(), 127, 127, 1000, 2), 1);
}

TEST(RegionSpectrum, WindowSpectrumOnlyForSmallWindowsInsideTheImage) {
    TestDecoder d;
    const GreyImage img = symbolImage("QRCODE", "SPECTRUM", 400, 300, 4, 0);
    DecoderContext *ctx = d.prepare(img);
    ASSERT_NE(ctx, nullptr);
    struct Case {
        int x, y, width, height;
        bool served;
    };
    const Case cases[] = {{136, 86, 128, 128, true},  {150, 100, 64, 40, true},
                          {136, 86, 129, 128, false}, {300, 200, 128, 128, false},
                          {-1, 0, 64, 64, false},     {0, 0, 0, 0, false}};
    for (const Case &c : cases) {
        setWindow(d, c.x, c.y, c.width, c.height);
        EXPECT_EQ(ptengs00(ctx) != nullptr, c.served) << c.x << " " << c.width;
    }
}

TEST(RegionWidths, WindowsAndAlignments) {
    const int32_t bars[6] = {30, 60, 20, 90, 30, 60};
    const int32_t shifted[6] = {60, 20, 90, 30, 60, 20};
    const int32_t even[6] = {30, 30, 30, 30, 30, 30};
    EXPECT_EQ(widthWindowsMatch(bars, bars), 1);
    EXPECT_EQ(widthWindowsMatch(even, even), 0);
    EXPECT_EQ(widthSequencesMatch(bars, 6, shifted, 6), 1);
    const int32_t off[6] = {45, 75, 35, 105, 45, 75};
    EXPECT_EQ(widthSequencesMatch(bars, 6, off, 6), 0);
    EXPECT_EQ(widthSequencesMatch(bars, 3, bars, 6), 0);
}

GreyImage screenScene(int bandRow, int bandRows, int areaTop, int areaBottom) {
    GreyImage img = uniformImage(640, 480, 30);
    for (int y = areaTop; y < areaBottom; ++y)
        for (int x = 0; x < 640; ++x)
            img.at(x, y) = 200;
    for (int y = bandRow; y < bandRow + bandRows; ++y)
        for (int x = 0; x < 640; ++x)
            img.at(x, y) = 255;
    return img;
}

TEST(PhoneScreen, SaturatedBandAndBrightArea) {
    TestDecoder d;
    struct Case {
        int bandRow, bandRows, areaTop, areaBottom;
        int32_t expected;
    };
    const Case cases[] = {
        {200, 20, 0, 0, 501},     // a band 10 sampled rows high on dark
        {200, 20, 120, 300, 0},   // inside a bright area 40 sampled rows above it
        {200, 20, 180, 300, 501}, // the area begins only 10 sampled rows above
        {200, 0, 0, 480, 0},      // bright without a band
        {200, 6, 0, 0, 0},        // a band of 3 sampled rows
    };
    for (const Case &c : cases) {
        const GreyImage img = screenScene(c.bandRow, c.bandRows, c.areaTop, c.areaBottom);
        describeImage(d, img);
        EXPECT_EQ(getInt(d, 27), c.expected) << c.bandRows << " " << c.areaTop;
    }
    // A window taller than the row counts the work buffer holds.
    GreyImage tall = uniformImage(64, 4400, 30);
    for (int y = 100; y < 120; ++y)
        for (int x = 0; x < 64; ++x)
            tall.at(x, y) = 255;
    describeImage(d, tall);
    EXPECT_EQ(getInt(d, 27), 501);
    // A window outside the image.
    describeImage(d, tall);
    setWindow(d, 100, 0, 10, 10);
    EXPECT_EQ(getInt(d, 27), 0);
}

} // namespace
