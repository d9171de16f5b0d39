// Read rate of Code 128 through KXD_Decode over module sizes, angles, blur
// and noise: a regression floor and no misread.
#include <gtest/gtest.h>

#include <cstdio>

#include "linepath_support.h"

namespace {

TEST(LinePathRate, Code128ReadRateFloorAndNoMisread) {
    const char *text = "Kx-7 ab19";
    const SymbolModules &m = zintSymbol("CODE128", text);
    ASSERT_GT(m.cols, 0);
    const double modules[] = {1.5, 2.0, 3.0, 4.0};
    const double angles[] = {0, 55, 100, 170, 235, 310};
    const double blurNoise[][2] = {{0.5, 3.0}, {1.3, 12.0}};
    LineDecoder dec;
    int reads = 0, total = 0, misreads = 0;
    uint32_t seed = 11;
    for (double mod : modules) {
        int row = 0, rowTotal = 0;
        for (double a : angles) {
            for (const auto &bn : blurNoise) {
                dec.decode(renderShot(m, {mod, a, bn[0], bn[1], seed++, 10}, nullptr));
                ++total;
                ++rowTotal;
                bool good = false;
                for (const Delivered &d : dec.results) {
                    if (d.text == text && d.symbology == (1u << 13))
                        good = true;
                    else
                        ++misreads;
                }
                if (good) {
                    ++reads;
                    ++row;
                }
            }
        }
        std::printf("module %.1f px: %d of %d\n", mod, row, rowTotal);
    }
    std::printf("Code 128 read rate through KXD_Decode: %d of %d\n", reads, total);
    EXPECT_EQ(misreads, 0);
    // Measured 42 of 48 (the misses are 1.5 px modules under the heavier
    // blur); the floor stands one under: room for a small change, not for a
    // lost size.
    EXPECT_GE(reads, 41);
}

} // namespace
