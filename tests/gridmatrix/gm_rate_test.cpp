// Read-rate floor of Grid Matrix from images: module sizes 2-5 px, three
// angles, clean, tilted, blurred and noisy shots. The rate may only rise;
// a wrong text is never accepted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

TEST(GridMatrixRate, FloorAndNoMisread) {
    const struct {
        int vers;
        const char *text;
    } symbols[] = {{2, "GM RATE 2"}, {6, "Grid Matrix rate table 2026"}};
    const std::vector<double> modules = {2, 3, 4, 5};
    const std::vector<double> angles = {0, 33, 90};
    const std::vector<RateCondition> conditions = {
        {"clean", 0, 0, 0}, {"tilt 20", 20, 0, 0}, {"blur 0.8", 0, 0.8, 0}, {"noise 10", 0, 0, 10}};
    ShotTally total;
    for (const auto &s : symbols) {
        const SymbolModules &m =
            zintSymbol("GRIDMATRIX", s.text, {"--vers=" + std::to_string(s.vers)}, 1);
        tallyConditions(m, s.text, "version " + std::to_string(s.vers), conditions, 47, modules,
                        angles, {{decoderParam_enableAll, 0}, {decoderParam_GDMXenable, 1}},
                        &total);
    }
    const int32_t reads = total.reads, shots = total.shots, misreads = total.misreads;
    std::printf("Grid Matrix read rate %d/%d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    // 95 of 96 measured; 72 (none at 2 px) before small symbols were
    // searched once more enlarged.
    EXPECT_GE(reads, 93);
}

} // namespace
