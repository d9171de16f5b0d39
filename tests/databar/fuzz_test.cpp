// Random element widths and random component data: the readers and the
// composite decoder never read or write out of bounds and answer only
// their documented codes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "databar/composite.h"
#include "databar/databar_api.h"
#include "databar_support.h"

namespace {

// The fixed seed repeats the same 3000 lines on every run, so a failure can be replayed. The omni
// and expanded readers share one state, while the limited reader gets the widths alone.
TEST(DataBarFuzz, RandomLines) {
    std::mt19937 rng(41);
    DataBarLineState d;
    resetStates(d);
    for (int iter = 0; iter < 3000; ++iter) {
        // From 0 to 119 elements, so empty lines are tried too.
        const int32_t n = static_cast<int32_t>(rng() % 120);
        std::vector<int32_t> w(static_cast<size_t>(n));
        const int32_t unit = 5 + static_cast<int32_t>(rng() % 40);
        // With unit from 5 to 44, widths run from 5 * 1 - 3 = 2 to 44 * 9 + 3 = 399: the jitter
        // never gives a zero or negative element.
        for (int32_t &x : w)
            x = unit * (1 + static_cast<int32_t>(rng() % 9)) + static_cast<int32_t>(rng() % 7) - 3;
        if (iter % 500 == 0)
            resetStates(d); // also keep states over many lines
        const LineResult o = readOmni(d, w);
        EXPECT_TRUE(o.code == -1 || o.code == -2 || o.code == -3 || o.code == 1 || o.code == 2 ||
                    o.code == 11 || o.code == 21 || o.code == 31 || o.code == 41)
            << o.code;
        const LineResult e = readExpanded(d, w);
        EXPECT_TRUE(e.code == 0 || e.code == 1 || e.code == 2 || e.code == 50 || e.code == 51 ||
                    e.code == 52 || e.code == -51 || e.code == -52)
            << e.code;
        EXPECT_LT(e.text.size(), static_cast<size_t>(kDataBarTextSize));
        const LineResult l = readLimited(w);
        EXPECT_TRUE(l.code >= 0 && l.code <= 2);
        // The indexes are checked only for a nonzero code, and -1 is accepted for either end.
        if (l.code > 0) {
            EXPECT_GE(l.first, -1);
            EXPECT_LT(l.first, n);
            EXPECT_GE(l.last, -1);
            EXPECT_LT(l.last, n);
        }
    }
}

TEST(DataBarFuzz, RandomComponentData) {
    std::mt19937 rng(4141);
    for (int iter = 0; iter < 3000; ++iter) {
        uint16_t bits[400];
        for (uint16_t &b : bits)
            b = static_cast<uint16_t>(rng());
        // The 400 words hold 400 * 16 = 6400 bits; the modulus lets total reach exactly that.
        const int32_t total = static_cast<int32_t>(rng() % 6401);
        const int32_t capacity = 1 + static_cast<int32_t>(rng() % 300);
        std::vector<uint8_t> text(static_cast<size_t>(capacity) + 8, 0xee);
        // Starts at -1 so that a call leaving it unset fails below, whichever code it returns.
        int32_t length = -1;
        const int32_t r = dbdecd09Field(bits, total, text.data(), capacity, &length);
        EXPECT_TRUE(r == 0 || r == -1);
        // These two stop the test before length is used as an index into text.
        ASSERT_GE(length, 0);
        ASSERT_LT(length, capacity);
        EXPECT_EQ(text[static_cast<size_t>(length)], 0);
        for (size_t k = static_cast<size_t>(capacity); k < text.size(); ++k)
            ASSERT_EQ(text[k], 0xee) << "written past the capacity";
        std::vector<int32_t> cw(static_cast<size_t>(rng() % 700));
        for (int32_t &c : cw)
            c = static_cast<int32_t>(rng() % 935);
        uint16_t cwBits[400] = {};
        const int32_t got =
            compositeCodewordBits(cw.data(), static_cast<int32_t>(cw.size()), cwBits);
        // As many bits as cwBits holds, even for the longest input of 699 codewords.
        EXPECT_LE(got, 6400);
    }
}

} // namespace
