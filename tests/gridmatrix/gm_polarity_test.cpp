// Light Grid Matrix symbols on a dark ground, read with the polarity
// property at 0 (either polarity) and -1 (light on dark only): random
// data, 2.5 to 6 px a module at every 15 degrees, plain and under blur
// and noise. Never a wrong text; the floor sits a few reads under what
// the table measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd_properties.h"
#include "support/random_text.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

TEST(GridMatrixPolarity, LightOnDarkRateTableAndNoMisread) {
    const struct { int vers, length; } symbols[] = {{2, 10}, {5, 40}};
    const std::vector<double> modules = {2.5, 3, 3.5, 4.5, 6};
    std::vector<double> angles;
    for (int a = 0; a < 360; a += 30)
        angles.push_back(a);
    const std::vector<RateCondition> conditions = {{"plain", 0, 0, 0},
                                                   {"blur 0.7, noise 8", 0, 0.7, 8}};
    ShotTally total;
    for (const auto &s : symbols) {
        const std::string text = randomText(214 + static_cast<uint32_t>(s.vers), s.length);
        const SymbolModules &m =
            zintSymbol("GRIDMATRIX", text, {"--vers=" + std::to_string(s.vers)});
        ASSERT_GT(m.cols, 0) << text;
        tallyLightOnDark(m, text, "Grid Matrix version " + std::to_string(s.vers), conditions, 13,
                         modules, angles, 15, decoderParam_GDMXpolarity,
                         {{decoderParam_enableAll, 0}, {decoderParam_GDMXenable, 1}}, &total);
    }
    std::printf("Grid Matrix light on dark: %d of %d, %d misreads\n", total.reads, total.shots,
                total.misreads);
    EXPECT_EQ(total.misreads, 0);
    // 236 of 240 measured (232 when the table was set up).
    EXPECT_GE(total.reads, 234);
}

} // namespace
