// Read-rate floor of Trelmark from images: module sizes 2-5 px, three
// angles, clean, tilted, blurred and noisy shots. The rate may only rise;
// a wrong text is never accepted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/shot.h"
#include "trelmark_encode.h"

namespace {

TEST(TrelmarkRate, FloorAndNoMisread) {
    const struct {
        int32_t rows, columns;
        const char *text;
    } symbols[] = {{1, 7, "one row 42"}, {4, 5, "rate table 2026"}};
    const std::vector<double> modules = {2, 3, 4, 5};
    const std::vector<double> angles = {0, 33, 90};
    const std::vector<RateCondition> conditions = {
        {"clean", 0, 0, 0}, {"tilt 20", 20, 0, 0}, {"blur 0.8", 0, 0.8, 0}, {"noise 10", 0, 0, 10}};
    ShotTally total;
    for (const auto &s : symbols) {
        SymbolModules m;
        std::string err;
        ASSERT_TRUE(trelmark_symbol(s.text, s.rows, s.columns, 0, true, m, err)) << err;
        tallyConditions(m, s.text, std::to_string(s.rows) + "x" + std::to_string(s.columns),
                        conditions, 47, modules, angles,
                        {{decoderParam_enableAll, 0}, {decoderParam_TRMKenable, 1}}, &total);
    }
    const int32_t reads = total.reads, shots = total.shots, misreads = total.misreads;
    std::printf("Trelmark read rate %d/%d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, 73); // 75 of 96 when set
}

} // namespace
