// Scratched, blotted and partly covered linear symbols read through
// KXD_Decode without a misread.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/decoder_harness.h"
#include "kxd.h"
#include "support/scenes.h"

namespace {

struct Symbol {
    const char *type;
    const char *data;
    const char *text;
    double startModules; // width of the start character
};

const Symbol kSymbols[] = {
    {"CODE39", "ABC-1234", "ABC-1234", 13},
    {"CODE128", "KX4270 Region", "KX4270 Region", 11},
    {"C25INTER", "12345678", "12345678", 4},
    {"EANX", "590123412345", "5901234123457", 3},
};

enum Damage { TwoDark, ThreeLight, Blot, StartCovered };
const char *kDamageNames[] = {"two dark scratches", "three light scratches", "blot",
                              "start covered"};

Scene damaged(const SymbolModules &m, const Symbol &s, Damage d, double module, double angle,
              uint32_t seed) {
    Scene sc;
    sc.module = module;
    sc.angle = angle;
    sc.blur = 0.6;
    sc.noise = 3;
    sc.seed = seed;
    const double w = m.cols, h = m.height();
    switch (d) {
    case TwoDark:
        sc.scratches = {{w * 0.3, h * 0.5, 30, 1, true}, {w * 0.7, h * 0.4, -25, 1.5, true}};
        break;
    case ThreeLight:
        sc.scratches = {{w * 0.25, h * 0.5, 20, 1.5, false},
                        {w * 0.5, h * 0.3, -35, 1, false},
                        {w * 0.75, h * 0.6, 45, 2, false}};
        break;
    case Blot:
        sc.covers = {{w * 0.35, h * 0.2, w * 0.6, h * 0.6, 25}};
        break;
    case StartCovered:
        sc.covers = {{-2, -1, s.startModules, h * 0.5, 25}};
        break;
    }
    return sc;
}

// Two dark scratches, three light ones, a blot over 40 percent of the bar
// height and the start character covered on the upper half of the lines,
// each at 2 and 3 px/module and three angles: exact text or nothing.
TEST(RegionDamage, ScratchedBlottedAndCoveredReadWithoutMisread) {
    int total = 0;
    for (const Symbol &s : kSymbols) {
        const SymbolModules &m = zintSymbol(s.type, s.data, {}, 30);
        ASSERT_GT(m.cols, 0) << s.type;
        TestDecoder dec;
        for (Damage d : {TwoDark, ThreeLight, Blot, StartCovered}) {
            int reads = 0;
            uint32_t seed = 1;
            for (double module : {2.0, 3.0})
                for (double angle : {30.0, 180.0, 300.0}) {
                    SCOPED_TRACE(testing::Message() << s.type << ", " << kDamageNames[d] << ", "
                                                    << module << " px, " << angle << " degrees");
                    dec.decode(renderScene(m, damaged(m, s, d, module, angle, seed++), nullptr));
                    EXPECT_LE(dec.results.size(), 1u);
                    for (const Delivered &r : dec.results) {
                        EXPECT_EQ(r.text, s.text);
                        reads += r.text == s.text;
                    }
                }
            std::printf("%-9s %-22s %d/6\n", s.type, kDamageNames[d], reads);
            total += reads;
        }
    }
    // Measured 95 of 96 (three light scratches over EAN-13: 5 of 6); the
    // floor stands one under.
    EXPECT_GE(total, 94);
}

} // namespace
