// The scan-line profile synthesiser: levels, length, reading direction,
// blur and noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "profile.h"

namespace {

SymbolModules modulesOf(const std::string &bits) {
    SymbolModules m;
    for (char c : bits)
        m.cells.push_back(c == '1');
    m.cols = static_cast<int>(bits.size());
    m.rows = 1;
    m.rowHeights = {1};
    return m;
}

TEST(ProfileSynth, SharpBlurredReversedAndNoisy) {
    const SymbolModules m = modulesOf("1101001");
    ProfileOptions o;
    o.samplesPerModule = 4;
    o.blurSigma = 0;
    o.quietZone = 2;
    o.darkLevel = 30;
    o.lightLevel = 220;
    const std::vector<int32_t> sharp = synth_profile(m, o);
    ASSERT_EQ(sharp.size(), 44u);
    const std::string expected = "00110100100";
    for (size_t i = 0; i < sharp.size(); ++i)
        EXPECT_EQ(sharp[i], expected[i / 4] == '1' ? 30 : 220) << i;
    // Half a sample of phase puts a sample across each edge.
    o.phase = 0.5;
    EXPECT_EQ(synth_profile(m, o)[7], 125);
    o.phase = 0;
    o.reversed = true;
    std::vector<int32_t> reversed = synth_profile(m, o);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, sharp);
    // Blur takes the depth out of a lone narrow bar more than a wide one.
    o.reversed = false;
    o.blurSigma = 0.6;
    const std::vector<int32_t> blurred = synth_profile(m, o);
    EXPECT_GT(blurred[8 * 4 + 2], blurred[2 * 4 + 4]);
    EXPECT_GT(blurred[8 * 4 + 2], 60);
    // Noise is repeatable by its seed.
    o.noiseSigma = 5;
    EXPECT_EQ(synth_profile(m, o), synth_profile(m, o));
    EXPECT_NE(synth_profile(m, o), blurred);
}

} // namespace
