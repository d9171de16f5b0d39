// Codeword patterns and clusters: the rounding limits of the t-values, every
// value of the three clusters from its ideal widths in both reading
// directions, and the two-line reader's start/stop test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "frame/context.h"
#include "stacked/pdf417.h"
#include "stacked/stacked_api.h"
#include "linear/line_util.h"
#include "support/context.h"

namespace {

using Widths = std::array<int32_t, 8>;

// The ideal widths of a value in 1/1024 module: a sum of 17 x 1024, so that
// each t-value is exactly the sum of two widths.
Widths idealQ10(int32_t cluster, int32_t value) {
    int32_t w[8] = {};
    EXPECT_TRUE(pdf417_idealWidths(cluster, value, w)) << cluster << "/" << value;
    Widths out{};
    for (int k = 0; k < 8; ++k)
        out[static_cast<size_t>(k)] = 1024 * w[k];
    return out;
}

TEST(Pdf417Codeword, EveryValueOfEveryClusterRoundTripsBothWays) {
    auto ctx = zeroedContext();
    for (int32_t cluster : {0, 3, 6}) {
        for (int32_t value = 0; value < 929; ++value) {
            int32_t w[8] = {};
            ASSERT_TRUE(pdf417_idealWidths(cluster, value, w));
            int32_t sum = 0;
            for (int32_t x : w) {
                EXPECT_GE(x, 1);
                EXPECT_LE(x, 6);
                sum += x;
            }
            ASSERT_EQ(sum, 17) << cluster << "/" << value;
            int32_t pattern = 0, ambiguity = 0;
            ASSERT_EQ(codepdf_getCluster(&pattern, &ambiguity, w, 1), cluster) << value;
            EXPECT_EQ(ambiguity, 0);
            EXPECT_EQ(lookupCodeword(cluster, pattern), value);
            int32_t quality = 0;
            EXPECT_EQ(cdpfgc00(ctx.get(), &quality, &pattern, 0, cluster, w, 1), value);
            EXPECT_EQ(quality, 1024);

            // The same codeword seen from its other side: widths mirrored,
            // read in direction 2.
            int32_t m[8];
            std::reverse_copy(w, w + 8, m);
            int32_t mPattern = 0, mAmbiguity = 0;
            ASSERT_EQ(codepdf_getCluster(&mPattern, &mAmbiguity, m, 2), cluster) << value;
            EXPECT_EQ(mPattern, pattern);
            EXPECT_EQ(cdpfgc00(ctx.get(), &quality, &mPattern, 0, cluster, m, 2), value);
        }
    }
    int32_t w[8];
    EXPECT_FALSE(pdf417_idealWidths(1, 0, w));
    EXPECT_FALSE(pdf417_idealWidths(0, 929, w));
    EXPECT_FALSE(pdf417_idealWidths(0, -1, w));
    EXPECT_EQ(lookupCodeword(1, 0x123456), -1);
}

// t1 moved off its whole value by a fraction (the last space takes up the
// difference, so no other t-value changes): 392 to 631 of 1024 is doubtful,
// 391 and 632 are not; 1535 of 1024 is no codeword, 1536 rounds to 2 (its
// fraction of one half is doubtful).
TEST(Pdf417Codeword, TValueFractionsAndTheSmallestTValue) {
    // A value of cluster 0 whose first bar and space are one module each
    // (t1 = 2) and one whose t1 is 3 or more.
    int32_t narrow = -1, wide = -1;
    for (int32_t v = 0; v < 929 && (narrow < 0 || wide < 0); ++v) {
        const Widths w = idealQ10(0, v);
        if (w[0] == 1024 && w[1] == 1024 && narrow < 0)
            narrow = v;
        if (w[0] + w[1] >= 3 * 1024 && w[0] >= 2 * 1024 && wide < 0)
            wide = v;
    }
    ASSERT_GE(narrow, 0);
    ASSERT_GE(wide, 0);

    struct Case {
        int32_t value;
        int32_t shift;     // added to w1 (t1), taken from w8
        int32_t cluster;   // expected result
        int32_t ambiguity; // t1's field
        int32_t roundsBy;  // rounded t1 minus the ideal t1
    };
    const Case cases[] = {
        {wide, 392, 0, 1, 0},  {wide, 391, 0, 0, 0},    {wide, -393, 0, 2, 0},
        {wide, -392, 0, 0, 0}, {narrow, -512, 0, 2, 0}, // t1 = 1536: rounds to 2
    };
    for (const Case &c : cases) {
        Widths w = idealQ10(0, c.value);
        const int32_t t1 = (w[0] + w[1]) >> 10;
        w[0] += c.shift;
        w[7] -= c.shift;
        int32_t pattern = 0, ambiguity = 0;
        EXPECT_EQ(codepdf_getCluster(&pattern, &ambiguity, w.data(), 1), c.cluster)
            << c.value << " " << c.shift;
        EXPECT_EQ((ambiguity >> 20) & 0xF, c.ambiguity) << c.value << " " << c.shift;
        EXPECT_EQ((ambiguity & 0xFFFFF), 0);
        EXPECT_EQ((pattern >> 20) & 0xF, t1 + c.roundsBy) << c.value << " " << c.shift;
    }
    // 1535 of 1024: the codeword is refused, its pattern is -1.
    Widths w = idealQ10(0, narrow);
    w[0] -= 513;
    w[7] += 513;
    int32_t pattern = 0, ambiguity = 0;
    EXPECT_EQ(codepdf_getCluster(&pattern, &ambiguity, w.data(), 1), -1);
    EXPECT_EQ(pattern, -1);
}

// Widths half way between two codewords whose t-sequences differ in one
// t-value: that t-value is doubtful and the two are the candidates. The one
// whose ideal widths correlate better by more than 4 (of 1024) is read;
// candidates of equal quality give -1.
TEST(Pdf417Codeword, DoubtfulPatternResolvedByCorrelationAndEqualCandidatesRefused) {
    auto ctx = zeroedContext();
    int clear = 0, equal = 0;
    for (int32_t cluster : {0, 3, 6}) {
        for (int32_t va = 0; va < 929; ++va) {
            int32_t a[8];
            ASSERT_TRUE(pdf417_idealWidths(cluster, va, a));
            for (int32_t vb = va + 1; vb < 929; ++vb) {
                int32_t b[8];
                ASSERT_TRUE(pdf417_idealWidths(cluster, vb, b));
                int differing = 0, step = 0;
                for (int k = 0; k < 6; ++k) {
                    const int32_t d = (b[k] + b[k + 1]) - (a[k] + a[k + 1]);
                    if (d != 0) {
                        ++differing;
                        step = d;
                    }
                }
                if (differing != 1 || (step != 1 && step != -1))
                    continue;
                int32_t m[8];
                for (int k = 0; k < 8; ++k)
                    m[k] = a[k] + b[k];
                int32_t pattern = 0, ambiguity = 0;
                if (codepdf_getCluster(&pattern, &ambiguity, m, 1) != cluster || ambiguity == 0)
                    continue;
                const int32_t qa = std::abs(uil1cc00(m, a, 8)), qb = std::abs(uil1cc00(m, b, 8));
                if (qa <= 699 || qb <= 699)
                    continue;
                ctx->stacked.seventhDistance = 512 * (a[6] + a[7] + b[6] + b[7]);
                int32_t quality = 0, p = pattern;
                const int32_t got = cdpfgc00(ctx.get(), &quality, &p, ambiguity, cluster, m, 1);
                if (std::abs(qa - qb) <= 4) {
                    ++equal;
                    EXPECT_EQ(got, -1) << cluster << ": " << va << " / " << vb;
                } else {
                    ++clear;
                    const int32_t want = qa > qb ? va : vb;
                    EXPECT_EQ(got, want) << cluster << ": " << va << " / " << vb;
                    EXPECT_EQ(quality, std::max(qa, qb));
                    int32_t ideal[8];
                    ASSERT_TRUE(pdf417_idealWidths(cluster, want, ideal));
                    int32_t canonical = 0, none = 0;
                    codepdf_getCluster(&canonical, &none, ideal, 1);
                    EXPECT_EQ(p, canonical);
                }
            }
        }
    }
    EXPECT_GT(equal, 0);
    EXPECT_GT(clear, 0);
}

// The two-line reader's start/stop test on element widths (bar first, in
// tenths): the start pattern 8 1 1 1 1 1 1 3 and the stop pattern
// 7 1 1 3 1 1 1 2 1 at 10 tenths a module, the widest bar first (mode 0).
TEST(Pdf417Codeword, TwoLineStartStopTestByMode) {
    auto edgesOf = [](const std::vector<int32_t> &w) {
        std::vector<int32_t> e{0};
        for (int32_t x : w)
            e.push_back(e.back() + x);
        return e;
    };
    const std::vector<int32_t> start = {80, 10, 10, 10, 10, 10, 10, 30, 10, 10};
    const std::vector<int32_t> stop = {70, 10, 10, 30, 10, 10, 10, 20, 10, 10};
    const auto se = edgesOf(start), te = edgesOf(stop);
    EXPECT_EQ(cdpfss00(se.data(), start.data(), 10, 10, 0), 1);
    EXPECT_EQ(cdpfss00(te.data(), stop.data(), 10, 10, 0), 2);
    // Any mode other than 0, 7, 8 finds nothing.
    for (int32_t mode : {1, 2, 6, 9, -1, 100})
        EXPECT_EQ(cdpfss00(se.data(), start.data(), 10, 10, mode), 0) << mode;
    EXPECT_EQ(cdpfss00(nullptr, start.data(), 10, 10, 0), 0);
    EXPECT_EQ(cdpfss00(se.data(), nullptr, 10, 10, 0), 0);
    // Noise: a start with uneven elements is no start.
    std::vector<int32_t> bad = start;
    bad[7] = 60;
    const auto be = edgesOf(bad);
    EXPECT_EQ(cdpfss00(be.data(), bad.data(), 10, 10, 0), 0);
}

} // namespace
