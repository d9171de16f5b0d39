// The AGC's own image-quality analysis and its settings: the grey range,
// saturation and glare, the edge lines, the window kept inside the field
// whatever its size and shifts, and the settings that are only stored.
#include <gtest/gtest.h>

#include <memory>

#include "agc_support.h"
#include "kxerrors.h"

namespace {

using agctest::Frame;

class Quality : public ::testing::Test {
  protected:
    void SetUp() override { agctest::boot(); }
    void TearDown() override { agc_testReset(); }
    static void set(int index, int value) { ASSERT_EQ(agc_setParam(index, value), 0) << index; }
};

TEST_F(Quality, AUniformGreyHasNoEdgesAndNoQuality) {
    Frame f(640, 480, 100);
    EXPECT_EQ(analyzeImageQuality(&f.field), 0);
    const AgcResults_ &r = f.field.agcResults;
    EXPECT_EQ(r.mid_percent, 39);
    EXPECT_EQ(r.edge, 0);
    EXPECT_EQ(r.quality, 0);
    EXPECT_EQ(r.glareFactor, 1);
    EXPECT_EQ(agc_analyze(&f.field, agcAnalysis_quality), 0);
    EXPECT_EQ(agc_analyze(&f.field, agcAnalysis_nothing), 0);
}

// Bright columns at the right of the window: the share of the sampled
// pixels at 249 and above decides between plain, saturated and glare.
TEST_F(Quality, BrightPixelsOfAFifthOfTheSamplesMeanSaturation) {
    struct Case {
        int brightColumns;
        uint8_t level;
        int glare;
    } cases[] = {
        {60, 250, 2}, // 20 % of the samples
        {57, 250, 1}, // 19 %
        {60, 248, 1}, // below the brightest seven bins
        {150, 255, 2},
    };
    for (const Case &c : cases) {
        Frame f(300, 300, 100); // the factory window: the whole field, rows 1 to 299
        for (int y = 0; y < 300; ++y)
            for (int x = 300 - c.brightColumns; x < 300; ++x)
                f.at(x, y) = c.level;
        analyzeImageQuality(&f.field);
        EXPECT_EQ(f.field.agcResults.glareFactor, c.glare)
            << c.brightColumns << " at " << int(c.level);
    }
}

TEST_F(Quality, StrongEdgesInTheMiddleRangeGiveFullQuality) {
    Frame f(640, 480, 60);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            f.at(x, y) = ((x / 6) % 2) ? 200 : 60;
    EXPECT_EQ(analyzeImageQuality(&f.field), 100);
    EXPECT_EQ(f.field.agcResults.edge, 140);
    EXPECT_EQ(f.field.agcResults.mid_percent, (60 + 70) * 100 / 256);
    // The same pattern at the dark end: no quality.
    for (uint8_t &p : f.pixels)
        p = p == 200 ? 12 : 0;
    EXPECT_EQ(analyzeImageQuality(&f.field), 0);
    EXPECT_EQ(f.field.agcResults.edge, 12);
}

// Bright dots on the rows that seven edge lines take (window rows 37, 74,
// ..., 259 of a 300-row window) and at columns no line takes: only seven
// lines see them.
TEST_F(Quality, NoEdgeLinesSetMeansSeven) {
    const int columns[] = {11, 52, 93, 134, 176, 217};
    struct Case {
        int lines, edge;
    } cases[] = {{0, 255}, {7, 255}, {11, 0}, {6, 0}, {8, 0}, {14, 0}};
    for (const Case &c : cases) {
        Frame f(400, 400, 0); // the window at 50, 50
        for (int i = 1; i <= 7; ++i)
            for (int x : columns)
                f.at(50 + x, 50 + 37 * i) = 255;
        set(agcParam_edgeDetectLines, c.lines);
        analyzeImageQuality(&f.field);
        EXPECT_EQ(f.field.agcResults.edge, c.edge) << c.lines << " lines";
    }
}

// Windows larger than the field, shifted far off it or of no height are
// kept inside the field: the analysis reads only the field's own buffer
// (an exact allocation, watched by the address sanitizer) and the outline
// is drawn inside it.
TEST_F(Quality, TheWindowStaysInsideTheField) {
    struct Case {
        const char *name;
        int width, height, winW, winH, dx, dy;
        bool draw;
        int quality;
    } cases[] = {
        {"shifted far right", 400, 400, 300, 300, 100000, 0, true, 100},
        {"shifted far left and up", 400, 400, 300, 300, -100000, -100000, true, 0},
        {"larger than the field", 64, 48, 3000, 3000, 5, 5, true, 0},
        {"one line", 640, 1, 300, 300, 0, 0, true, 0},
        {"two lines", 640, 2, 300, 300, 0, 0, true, 0},
        {"no width", 640, 480, 0, 300, 0, 0, true, 0},
        {"negative height", 640, 480, 300, -20, 0, 0, false, 0},
        {"largest shifts", 400, 400, 300, 300, INT32_MAX, INT32_MIN, true, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t n = size_t(c.width) * size_t(c.height);
        std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
        // Stripes in the right 100 columns (all of a narrow field), the
        // rest plain.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                buf[size_t(y) * size_t(c.width) + size_t(x)] =
                    (x >= c.width - 100 && (x / 4) % 2) ? 200 : 60;
        AgcImageField_ field{};
        field.pixels = buf.get();
        field.fullImageWidth = uint32_t(c.width);
        field.width = uint16_t(c.width);
        field.height = uint16_t(c.height);
        field.size = uint32_t(n);
        set(agcParam_contrastWindowWidth, c.winW);
        set(agcParam_contrastWindowHeight, c.winH);
        set(agcParam_contrastWindowXOffset, c.dx);
        set(agcParam_contrastWindowYOffset, c.dy);
        set(agcParam_enableWindowShifting, 1);
        set(agcParam_enableWindowEdgeDrawing, c.draw ? 1 : 0);
        EXPECT_EQ(analyzeImageQuality(&field), c.quality);
    }
}

TEST_F(Quality, TheOutlineIsDrawnAroundTheWindow) {
    Frame f(400, 400, 60);
    set(agcParam_enableWindowEdgeDrawing, 1);
    analyzeImageQuality(&f.field);
    // The window: columns 50 to 349, rows 50 to 350; the outline on its
    // left and top, the column right of it and row 350.
    EXPECT_EQ(f.at(50, 200), 255);
    EXPECT_EQ(f.at(350, 200), 255);
    EXPECT_EQ(f.at(200, 50), 255);
    EXPECT_EQ(f.at(200, 350), 255);
    EXPECT_EQ(f.at(49, 200), 60);
    EXPECT_EQ(f.at(351, 200), 60);
    EXPECT_EQ(f.at(200, 49), 60);
    EXPECT_EQ(f.at(200, 351), 60);
    EXPECT_EQ(f.at(200, 200), 60);
}

TEST_F(Quality, SettingsKeptIgnoredAndRefused) {
    intptr_t v = -1;
    // The obsolete time limits and quality levels: accepted, read as 0.
    for (int index = agcParam_minTimeLimit; index <= agcParam_lowQualityPercent; ++index) {
        EXPECT_EQ(agc_setParam(index, 99), 0);
        v = -1;
        EXPECT_EQ(agc_getParam(index, &v), 0);
        EXPECT_EQ(v, 0);
    }
    // RDILIO: accepted, and its get writes nothing.
    EXPECT_EQ(agc_setParam(agcParam_useIRForMotion, 1), 0);
    v = 1234;
    EXPECT_EQ(agc_getParam(agcParam_useIRForMotion, &v), 0);
    EXPECT_EQ(v, 1234);
    for (int index : {0, 20, 22, 33, 34, 37, 41, 52, 56, 131, -1, 1000}) {
        EXPECT_EQ(agc_setParam(index, 1), ERR_NOTSUPP) << index;
        EXPECT_EQ(agc_getParam(index, &v), ERR_NOTSUPP) << index;
    }
    struct Case {
        int index;
        intptr_t factory;
    } kept[] = {{9, 8},  {10, 200}, {11, 85}, {12, 200}, {13, 300}, {14, 300}, {15, 0},
                {16, 0}, {17, 0},   {18, 0},  {19, 227}, {21, 25},  {23, 11},  {24, 7},
                {25, 3}, {29, 95},  {30, 20}, {35, 20},  {36, 30},  {54, 250}, {55, 10}};
    for (const Case &c : kept) {
        EXPECT_EQ(agc_getParam(c.index, &v), 0);
        EXPECT_EQ(v, c.factory) << c.index;
        EXPECT_EQ(agc_setParam(c.index, 321), 0);
        EXPECT_EQ(agc_getParam(c.index, &v), 0);
        EXPECT_EQ(v, 321) << c.index;
    }
    EXPECT_EQ(agc_getQDIllumOffTimeout(), 321u);
    EXPECT_EQ(agc_getDimRedBrightness(), 321u);
}

} // namespace
