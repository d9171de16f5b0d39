// Read rate of DotCode over a table of dot pitch, dot size, angle, tilt,
// blur, noise and textured background: never a misread, and at least the
// reads measured when the reader was built (a regression floor).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render.h"
#include "support/decoder_harness.h"
#include "support/random_text.h"

namespace {

// Reads measured over the table (68 of 70; 56 before rows of dots seen on
// any sweep line led to the enlarged second look), less a margin.
constexpr int kFloor = 66;

struct Condition {
    const char *name;
    double dotSize;
    double tilt;
    double blur;
    double noise;
    double texture;
};

TEST(DotCodeRate, TableOfConditions) {
    const std::vector<Condition> conditions = {
        {"clean", 0.75, 0, 0, 0, 0},       {"small dots", 0.6, 0, 0, 0, 0},
        {"large dots", 0.9, 0, 0, 0, 0},   {"tilt 25", 0.75, 25, 0, 0, 0},
        {"blur 1", 0.75, 0, 1.0, 0, 0},    {"noise 10", 0.75, 0, 0, 10, 0},
        {"texture 25", 0.75, 0, 0, 0, 25},
    };
    const double pitches[] = {4, 5, 6, 8, 10};
    const double angles[] = {30, 135};
    int reads = 0, shots = 0, misreads = 0;
    for (const Condition &c : conditions) {
        int condReads = 0;
        for (double pitch : pitches) {
            for (double angle : angles) {
                const std::string data = "Rate " + std::to_string(static_cast<int>(pitch)) + "/" +
                                         std::to_string(static_cast<int>(angle));
                SymbolPlacement p;
                p.moduleSize = pitch;
                p.angleDeg = angle;
                p.dots = true;
                p.dotDiameter = c.dotSize;
                p.dotJitter = 0.1;
                p.quietZone = 6;
                p.perspective = toolkit_tilt_homography(c.tilt, c.tilt / 2, 1000);
                RenderOptions o;
                o.blurSigma = c.blur;
                o.noiseSigma = c.noise;
                o.texture = c.texture;
                o.seed = static_cast<uint32_t>(shots + 1);
                ZintOptions z;
                z.extraArgs = {"--cols=24"};
                std::string err;
                const GreyImage img = render_zint("DOTCODE", data, p, o, nullptr, &err, z);
                ASSERT_GT(img.width, 0) << err;
                TestDecoder dec({{133, 1}});
                dec.decode(img);
                ++shots;
                for (const Delivered &d : dec.results) {
                    if (d.text == data) {
                        ++reads;
                        ++condReads;
                    } else {
                        ++misreads;
                        ADD_FAILURE() << c.name << " " << pitch << " px " << angle
                                      << " deg: misread '" << d.text << "'";
                    }
                }
            }
        }
        std::printf("DotCode %-12s %2d of %zu\n", c.name, condReads,
                    std::size(pitches) * std::size(angles));
    }
    std::printf("DotCode rate %d of %d, %d misreads\n", reads, shots, misreads);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, kFloor);
}

// Light dots on a dark ground, read with the polarity property at 0 (either
// polarity) and -1 (light on dark only): random data, pitches 4 to 10 px,
// plain and under blur and noise, every 60 degrees (the blurred row turned
// by a further 30). Never a wrong text.
TEST(DotCodeRate, LightOnDarkRows) {
    const Condition conditions[] = {{"clean", 0.75, 0, 0, 0, 0},
                                    {"blur 0.7, noise 8", 0.75, 0, 0.7, 8, 0}};
    const double pitches[] = {4, 5, 6, 8, 10};
    int reads = 0, shots = 0, misreads = 0;
    for (size_t row = 0; row < std::size(conditions); ++row) {
        const Condition &c = conditions[row];
        for (int polarity : {0, -1}) {
            int rowReads = 0, rowShots = 0;
            for (double pitch : pitches) {
                for (int angle = static_cast<int>(row) * 30; angle < 360; angle += 60) {
                    const std::string data = randomText(static_cast<uint32_t>(shots + 215), 14);
                    SymbolPlacement p;
                    p.moduleSize = pitch;
                    p.angleDeg = angle;
                    p.dots = true;
                    p.dotDiameter = c.dotSize;
                    p.dotJitter = 0.1;
                    p.quietZone = 6;
                    p.lightOnDark = true;
                    RenderOptions o;
                    o.blurSigma = c.blur;
                    o.noiseSigma = c.noise;
                    o.supersample = 4;
                    o.seed = static_cast<uint32_t>(shots + 1);
                    ZintOptions z;
                    z.extraArgs = {"--cols=24"};
                    std::string err;
                    const GreyImage img = render_zint("DOTCODE", data, p, o, nullptr, &err, z);
                    ASSERT_GT(img.width, 0) << err;
                    TestDecoder dec({{133, 1}, {215, polarity}});
                    dec.decode(img);
                    ++shots;
                    ++rowShots;
                    bool read = false;
                    for (const Delivered &d : dec.results) {
                        if (d.text == data) {
                            ++reads;
                            ++rowReads;
                            read = true;
                        } else {
                            ++misreads;
                            ADD_FAILURE() << c.name << " " << pitch << " px " << angle
                                          << " deg: misread '" << d.text << "'";
                        }
                    }
                    if (!read)
                        std::printf("not read: %s, polarity %d, %.0f px, %d deg\n", c.name,
                                    polarity, pitch, angle);
                }
            }
            std::printf("DotCode light on dark, polarity %2d, %-18s %2d of %d\n", polarity, c.name,
                        rowReads, rowShots);
        }
    }
    std::printf("DotCode light on dark %d of %d, %d misreads\n", reads, shots, misreads);
    EXPECT_EQ(misreads, 0);
    // 120 of 120 when measured (84 before the second look at small dots, 113
    // before rows of dots seen on any sweep line led to it).
    EXPECT_GE(reads, 118);
}

} // namespace
