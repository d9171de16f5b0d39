// Detection rates of the region analyses (24-26) on rendered symbols, their
// false alarms on textures and blank scenes, and the motion rate over shift
// and noise: a regression floor. The table is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "analysis_support.h"
#include "kxd.h"

namespace {

struct Shot {
    // The angle is in degrees; blur and noise are the sigmas given to the renderer.
    double module, angle, blur, noise, light;
};

// Six shots for each of the four symbols make the 24 tries per analysis that the floors below
// refer to.
constexpr Shot kShots[] = {
    {1.5, 0, 0.5, 3, 0},  {2, 33, 0.6, 5, 0.3}, {3, 90, 0.8, 4, 0},
    {4, 12, 1.0, 8, 0.5}, {5, 58, 0.7, 3, 0.2}, {6, 125, 1.2, 6, 0.4},
};

struct Symbol {
    const char *type;
    const char *data;
};

constexpr Symbol kSymbols[] = {
    {"CODE128", "KX4270-RATE-01"},
    {"EANX", "590123412345"},
    {"QRCODE", "https://example.com/rate/0123456789"},
    {"DATAMATRIX", "RATE TABLE 0123456789 ABC"},
};

struct Counts {
    // The first three count the shots in which property 24, 25 or 26 gave a positive answer; shots
    // is their common denominator.
    int probes = 0, spectrum = 0, both = 0, shots = 0;
};

TEST(AnalysisRates, RegionsFalseAlarmsAndMotion) {
    TestDecoder d;
    Counts total;
    std::printf("%-11s %7s %7s %7s\n", "symbol", "24", "25", "26");
    for (const Symbol &s : kSymbols) {
        Counts c;
        // The seed restarts for each symbol, so every symbol meets its six shots with the same
        // seeds, 11 to 16.
        uint32_t seed = 11;
        for (const Shot &shot : kShots) {
            const GreyImage img = symbolImage(s.type, s.data, 640, 480, shot.module, shot.angle,
                                              shot.blur, shot.noise, shot.light, seed++);
            describeImage(d, img);
            // The window is centred on the symbol: 192 + 256 / 2 = 320 and 112 + 256 / 2 = 240,
            // the middle of a 640 x 480 image.
            setWindow(d, 192, 112, 256, 256);
            // Each comparison adds 0 or 1. Zero and negative answers both count as no region
            // found.
            c.probes += getInt(d, 24) > 0;
            c.spectrum += getInt(d, 25) > 0;
            c.both += getInt(d, 26) > 0;
            c.shots++;
        }
        std::printf("%-11s %4d/%-2d %4d/%-2d %4d/%-2d\n", s.type, c.probes, c.shots, c.spectrum,
                    c.shots, c.both, c.shots);
        total.probes += c.probes;
        total.spectrum += c.spectrum;
        total.both += c.both;
        total.shots += c.shots;
    }
    // Floors just below the rates measured when the table was made (24:
    // 15/24, 25: 18/24, 26: 18/24; the probe pairs look for bars, so the
    // matrix symbols come mostly from the spectrum).
    EXPECT_GE(total.probes, 14);
    // The floors leave room for one lost shot with the probes and two with the other analyses; a
    // larger drop fails the test.
    EXPECT_GE(total.spectrum, 16);
    EXPECT_GE(total.both, 16);

    // False alarms: textured, plain and unevenly lit scenes without a symbol.
    int alarms = 0, scenes = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const GreyImage textured = blankScene(640, 480, 10.0 * seed, 0.8, 2, 0, seed);
        // The seed also sets the difficulty: from 1 to 4, noise rises from 2 to 8 and uneven light
        // from 0.2 to 0.8, while the textured scene goes from 10 to 40.
        const GreyImage blank = blankScene(640, 480, 0, 0.5, 2.0 * seed, 0.2 * seed, seed);
        for (const GreyImage *img : {&textured, &blank}) {
            describeImage(d, *img);
            setWindow(d, 192, 112, 256, 256);
            const int32_t r24 = getInt(d, 24), r25 = getInt(d, 25), r26 = getInt(d, 26);
            alarms += (r24 > 0) + (r25 > 0) + (r26 > 0);
            // Each scene is asked three questions, so 4 seeds x 2 scenes x 3 properties give 24
            // chances of a false alarm, of which 2 may occur.
            scenes += 3;
        }
    }
    std::printf("false alarms %d/%d\n", alarms, scenes);
    EXPECT_LE(alarms, 2);

    // Motion: a textured scene shifted by 0..16 pixels under noise.
    d.set(300, OpModeMotion);
    int moved = 0, still = 0, small = 0, movedShots = 0, stillShots = 0, smallShots = 0;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 1);
    for (int shift : {0, 2, 4, 8, 16}) {
        for (double sigma : {0.0, 3.0, 6.0}) {
            // The seed depends on the shift alone, so the three noise levels of one shift are
            // compared on the same texture.
            const GreyImage base = textureImage(640, 480, 10, 110, 40 + shift);
            GreyImage next = base;
            for (int y = 0; y < next.height; ++y)
                for (int x = 0; x < next.width; ++x) {
                    // The content moves left by shift pixels and wraps round at the right edge, so
                    // no blank strip appears there. Only the second frame gets noise.
                    const double v = base.at((x + shift) % base.width, y) + sigma * noise(rng);
                    // Clamping comes before the cast because noise can push a value out of the
                    // byte range.
                    next.at(x, y) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            describeImage(d, base);
            // With 47 set to 1 the first frame becomes the reference; with 0 the second is
            // compared with it. Swapping the two steps would compare against the previous pair.
            d.set(47, 1);
            KXD_Operate(d.handle());
            describeImage(d, next);
            d.set(47, 0);
            KXD_Operate(d.handle());
            const bool motion = getInt(d, 420) == 30;
            // Shifts of 4, 8 and 16 pixels at three noise levels give 9 pairs that must all be
            // detected. The 2-pixel shift needs one hit in 3, and the 3 unshifted pairs must give
            // none.
            if (shift >= 4) {
                moved += motion;
                movedShots++;
            } else if (shift > 0) {
                small += motion;
                smallShots++;
            } else {
                still += motion;
                stillShots++;
            }
        }
    }
    std::printf("motion: shifts of 4-16 px %d/%d, 2 px %d/%d, noise only %d/%d\n", moved,
                movedShots, small, smallShots, still, stillShots);
    EXPECT_EQ(moved, movedShots);
    EXPECT_GE(small, 1);
    EXPECT_EQ(still, 0);
}

} // namespace
