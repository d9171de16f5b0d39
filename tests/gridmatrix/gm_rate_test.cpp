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
    struct Condition {
        const char *name;
        double tilt, blur, noise;
    };
    const Condition conditions[] = {
        {"clean", 0, 0, 0}, {"tilt 20", 20, 0, 0}, {"blur 0.8", 0, 0.8, 0}, {"noise 10", 0, 0, 10}};
    int32_t reads = 0, shots = 0, misreads = 0;
    for (const auto &s : symbols) {
        const SymbolModules &m =
            zintSymbol("GRIDMATRIX", s.text, {"--vers=" + std::to_string(s.vers)}, 1);
        for (const Condition &c : conditions) {
            ShotConditions base;
            base.tilt = c.tilt;
            base.blur = c.blur;
            base.noise = c.noise;
            base.seed = 47;
            const ShotTally r =
                tallyShots(m, s.text, base, modules, angles,
                           {{decoderParam_enableAll, 0}, {decoderParam_GDMXenable, 1}});
            misreads += r.misreads;
            std::printf("version %d %-9s %2d/%2d\n", s.vers, c.name, r.reads, r.shots);
            reads += r.reads;
            shots += r.shots;
        }
    }
    std::printf("Grid Matrix read rate %d/%d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, 70); // 74 of 96 when set
}

} // namespace
