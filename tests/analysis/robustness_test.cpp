// Every analysis on random images, windows and settings: no read outside
// the image (AddressSanitizer) and answers in their ranges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis_support.h"
#include "kxd.h"

namespace {

TEST(AnalysisRobustness, RandomImagesWindowsAndSettings) {
    std::mt19937 rng(2026);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One decoder serves all rounds, so the state left by one image size meets the next size.
    TestDecoder d;
    const int sizes[][2] = {{1, 1},     {17, 16},   {130, 129},  {300, 300},
                            {640, 258}, {641, 480}, {1280, 960}, {512, 1300}};
    // 48 rounds use each of the eight sizes six times.
    for (int round = 0; round < 48; ++round) {
        const auto &size = sizes[round % 8];
        const int width = size[0], height = size[1];
        const int lineDelta = width + pick(0, 3);
        // The buffer ends exactly with the last row, so AddressSanitizer reports a read beyond it;
        // a read into a row's padding goes unnoticed.
        std::vector<uint8_t> pixels(static_cast<size_t>(lineDelta) * height);
        const int style = pick(0, 3);
        // The styles are noise, about a tenth saturated pixels on dark, stripes of 7 bytes (5 for
        // i = 0 to 6, 250 for 7 to 13) and full saturation.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(style == 0   ? pick(0, 255)
                                             : style == 1 ? (pick(0, 9) == 0 ? 255 : 20)
                                             : style == 2 ? ((i / 7) % 2 ? 250 : 5)
                                                          : 255);
        // describeImage would set the line delta to the width, so the padded rows need the four
        // properties set directly.
        KXD_Set(d.handle(), 0, reinterpret_cast<intptr_t>(pixels.data()));
        d.set(1, width);
        d.set(2, height);
        d.set(3, lineDelta);
        // Windows may start outside the image, extend past it or have a negative size.
        setWindow(d, pick(-50, width + 10), pick(-50, height + 10), pick(-10, width + 300),
                  pick(-10, height + 300));
        d.set(300, pick(0, 3) == 0 ? 2 : 0);
        d.set(46, pick(0, 5));
        d.set(49, pick(0, 6));
        d.set(30, pick(0, 255));
        // 21 comes before 22 because reading it clears the quality that 22 leaves for 407.
        // Properties without a range check below are read only for their memory accesses.
        for (int id : {21, 22, 24, 25, 26, 27, 28, 29, 39, 48}) {
            const int32_t v = getInt(d, id);
            if (id == 21 || id == 22) {
                EXPECT_GE(v, 0);
                EXPECT_LE(v, 255);
            }
            // The range must hold even when property 30 was drawn as 0.
            if (id == 28 || id == 29) {
                EXPECT_GE(v, 10);
                EXPECT_LE(v, 5000);
            }
            if (id == 27) {
                EXPECT_TRUE(v == 0 || v == 501);
            }
        }
        const int32_t quality = getInt(d, 407);
        EXPECT_GE(quality, -100);
        EXPECT_LE(quality, 100);
        // With 47 at 0, mode 2 may meet a reference taken from a frame of another size.
        d.set(47, pick(0, 1));
        d.set(45, pick(0, 7));
        for (int mode : {2, 3}) {
            d.set(300, mode);
            EXPECT_EQ(KXD_Operate(d.handle()), 0);
            const int32_t status = getInt(d, 420);
            EXPECT_TRUE(status == 0 || status == 1 || status == 20 || status == 30) << status;
        }
    }
}

} // namespace
