// Exposure statistics read through KXD_Get: the combined exposure word (48),
// the exposure scale with its history (28, 29) and the bright level with its
// edge quality (21, 22, 407, 499).
#include <gtest/gtest.h>

#include "analysis_support.h"
#include "kxd.h"

namespace {

struct WordCase {
    int level;
    int32_t scale, quality, code;
};

TEST(ExposureWord, UniformWindows) {
    const WordCase cases[] = {{128, 90, 0, 1}, {255, 20, 0, 4}, {0, 10000, 0, 1}};
    for (const WordCase &c : cases) {
        TestDecoder d;
        const GreyImage img = uniformImage(640, 480, c.level);
        describeImage(d, img);
        const uint32_t word = static_cast<uint32_t>(getInt(d, 48));
        EXPECT_EQ(static_cast<int32_t>(word >> 16), c.scale) << c.level;
        EXPECT_EQ(static_cast<int32_t>((word >> 8) & 0xff), c.quality) << c.level;
        EXPECT_EQ(static_cast<int32_t>(word & 0xff), c.code) << c.level;
    }
    TestDecoder d;
    const GreyImage img = uniformImage(640, 480, 128);
    describeImage(d, img);
    EXPECT_EQ(getInt(d, 48), 0x005A0001);
}

TEST(ExposureWord, SymbolGivesEdgeQualityAndTinyWindowFallsBack) {
    TestDecoder d;
    const GreyImage img = symbolImage("CODE128", "ANALYSE42", 640, 480, 3, 0);
    describeImage(d, img);
    const uint32_t word = static_cast<uint32_t>(getInt(d, 48));
    EXPECT_GT((word >> 8) & 0xff, 0u);
    EXPECT_LE((word >> 8) & 0xff, 100u);
    // A window of a few pixels, or one outside the image: scale 100,
    // quality 0, code 1.
    setWindow(d, 100, 100, 8, 8);
    EXPECT_EQ(getInt(d, 48), 0x00640001);
    setWindow(d, 700, 100, 50, 50);
    EXPECT_EQ(getInt(d, 48), 0x00640001);
}

TEST(ExposureScale, HistoryFollowsTheFrames) {
    const GreyImage bright = uniformImage(640, 480, 230);
    const GreyImage right = uniformImage(640, 480, 115);
    {
        TestDecoder d;
        describeImage(d, bright);
        EXPECT_EQ(getInt(d, 28), 60);
        EXPECT_EQ(getInt(d, 432), 230);
        describeImage(d, right);
        EXPECT_EQ(getInt(d, 29), 100);
        EXPECT_EQ(getInt(d, 432), 115);
    }

    // A window too small to measure answers 100 and keeps the history: the
    // next frames continue as if it had not been asked.
    TestDecoder e;
    describeImage(e, bright);
    EXPECT_EQ(getInt(e, 28), 60);
    setWindow(e, 700, 0, 10, 10);
    EXPECT_EQ(getInt(e, 29), 100);
    setWindow(e, 0, 0, 0, 0);
    describeImage(e, right);
    EXPECT_EQ(getInt(e, 29), 100);
}

TEST(ExposureScale, AnalysisImageAndZeroReference) {
    TestDecoder d;
    const GreyImage search = uniformImage(640, 480, 115);
    const GreyImage agc = uniformImage(640, 480, 230);
    describeImage(d, search);
    KXD_Set(d.handle(), 50, reinterpret_cast<intptr_t>(agc.pixels.data()));
    EXPECT_EQ(getInt(d, 28), 60);
    EXPECT_EQ(getInt(d, 432), 230);
    KXD_Set(d.handle(), 50, 0);

    // Desired light 0 makes a zero scale; the next frame restarts the
    // history instead of dividing by it.
    d.set(30, 0);
    const GreyImage grey = uniformImage(640, 480, 100);
    describeImage(d, grey);
    const int32_t first = getInt(d, 28);
    EXPECT_GE(first, 10);
    EXPECT_EQ(getInt(d, 29), first);
    d.set(30, 115);
    const GreyImage dim = uniformImage(640, 480, 50);
    describeImage(d, dim);
    const int32_t next = getInt(d, 29);
    EXPECT_GE(next, 10);
    EXPECT_LE(next, 5000);
}

TEST(Brightness, QualityOfASymbolAndOfAPlainWindow) {
    TestDecoder d;
    const GreyImage img = symbolImage("CODE128", "QUALITY-7", 400, 200, 3, 0);
    describeImage(d, img);
    setWindow(d, 60, 40, 280, 120);
    const int32_t level = getInt(d, 22);
    EXPECT_GT(level, 180);
    const int32_t quality = getInt(d, 407);
    EXPECT_GE(quality, 1);
    EXPECT_LE(quality, 100);
    const uint32_t word = static_cast<uint32_t>(getInt(d, 499));
    EXPECT_GT((word >> 10) & 0x3ff, 0u); // edges along horizontal probe lines
    EXPECT_EQ(getInt(d, 21), level);
    // Property 21 clears what 22 wrote.
    EXPECT_EQ(getInt(d, 407), 0);
    EXPECT_EQ(getInt(d, 499), 0);

    const GreyImage plain = uniformImage(400, 200, 180);
    describeImage(d, plain);
    EXPECT_EQ(getInt(d, 22), 180);
    EXPECT_EQ(getInt(d, 407), 0);
    EXPECT_EQ(getInt(d, 499), 0);
}

TEST(Brightness, SquareAndTinyWindows) {
    TestDecoder d;
    const GreyImage img = symbolImage("CODE128", "SQUARE", 400, 300, 3, 0);
    describeImage(d, img);
    setWindow(d, 50, 50, 201, 200);
    getInt(d, 22);
    EXPECT_EQ(getInt(d, 305), 201);
    // Under 17 pixels the window cannot shrink by 8 on each side: its bright
    // level without quality.
    const GreyImage plain = uniformImage(400, 300, 90);
    describeImage(d, plain);
    setWindow(d, 390, 290, 40, 40);
    EXPECT_EQ(getInt(d, 22), 90);
    EXPECT_EQ(getInt(d, 407), 0);
    setWindow(d, 500, 0, 40, 40);
    EXPECT_EQ(getInt(d, 21), 0);
}

} // namespace
