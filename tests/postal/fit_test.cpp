// The postal reader's fit of the bars' pitch and phase on the projection
// along the bars.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "postal_support.h"

namespace {

// The fit scores every phase of a pitch at once: each bar placed once, its
// scores at the phases a bin apart summed in blocks. Those scores are the
// ones each phase gets on its own, over random projections: empty bins
// (three in four on the axes) or none, both bin sizes, the seed in the
// middle or an eighth of the bins from an end (bars beyond the table), and
// pitches of 1.2 to 6 pixels (from 5 to 24 phases, every block size).
TEST(PostalFit, PhasesScoredAtOnceAsEachOnItsOwn) {
    auto ctx = postalContext();
    const int32_t bins = postal_projectionBins();
    std::vector<int32_t> pair(static_cast<size_t>(3 * bins));
    std::mt19937 rng(2718);
    int32_t compared = 0;
    for (int32_t c = 0; c < 300; ++c) {
        const uint32_t emptyIn4 = c % 4;
        for (int32_t &g : pair) {
            const uint32_t empty = rng() % 4;
            const int32_t grey = static_cast<int32_t>(rng() % 256);
            g = empty < emptyIn4 ? -1 : grey;
        }
        const int32_t perPx = c % 2 == 0 ? 4 : 2;
        const int32_t place = (c / 2) % 3;
        const int32_t origin = bins / 2 + (place - 1) * bins * 3 / 8;
        const int64_t pitch = 1229 + static_cast<int64_t>(rng() % (6 * 1024 - 1229));
        const int64_t shift = static_cast<int64_t>(rng() % 1024);
        const int64_t phase = -pitch / 2 + shift - 512;
        int32_t count = 0;
        for (int64_t f = -pitch / 2; f < pitch / 2; f += 256)
            ++count;
        int64_t atOnce[64], each[64];
        ASSERT_EQ(postal_fitScoresForTests(ctx.get(), pair.data(), perPx, origin, pitch, phase,
                                           count, false, atOnce),
                  count);
        ASSERT_EQ(postal_fitScoresForTests(ctx.get(), pair.data(), perPx, origin, pitch, phase,
                                           count, true, each),
                  count);
        for (int32_t j = 0; j < count; ++j, ++compared)
            ASSERT_EQ(atOnce[j], each[j]) << "case " << c << " pitch " << pitch << " perPx "
                                          << perPx << " origin " << origin << " phase " << j;
    }
    EXPECT_GT(compared, 300 * 5);
}

} // namespace
