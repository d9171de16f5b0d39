// Random profiles through the low-resolution readers with every symbology
// enabled: random levels, random runs of bars and spaces, and lengths up to
// the profile's 2048 samples. Nothing may read or write outside the block,
// and a read reports ends inside the profile.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lowres_support.h"

namespace {

TEST(LowResFuzz, RandomProfilesStayInBounds) {
    ProfileReader reader({{126, 1}, {241, 3}});
    std::mt19937 rng(4711);
    for (int k = 0; k < 400; ++k) {
        const int n = static_cast<int>(rng() % 2049);
        std::vector<int32_t> s;
        s.reserve(static_cast<size_t>(n));
        const int kind = k % 3;
        while (static_cast<int>(s.size()) < n) {
            if (kind == 0) {
                s.push_back(static_cast<int32_t>(rng() % 256));
                continue;
            }
            // Runs of one to eight samples at two or several levels.
            const int32_t level =
                kind == 1 ? ((rng() & 1) ? 210 : 40) : static_cast<int32_t>(rng() % 256);
            const int run = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < run && static_cast<int>(s.size()) < n; ++i)
                s.push_back(level);
        }
        const LineRead r = reader.read(s);
        ASSERT_TRUE(r.result == 0 || r.result == -1) << k;
        if (r.decoded) {
            EXPECT_GE(r.start, 0);
            EXPECT_LT(r.start, n);
            EXPECT_GE(r.end, 0);
            EXPECT_LT(r.end, n);
        }
    }
}

} // namespace
