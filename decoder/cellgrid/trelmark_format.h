// Constants and small routines of the Trelmark format shared by the decoder
// and the test encoder: the scrambling registers, the error-correction
// levels and the 4-of-16 block code.
#pragma once

#include <stdint.h>

// Values of the prime field of the codewords.
constexpr int32_t kTrelmarkPrime = 1789;
// First data codeword of a symbol in CSI mode.
constexpr int32_t kTrelmarkCsiMark = 1376;

// Tap words of the permutation registers of 4 to 10 bits and of the three
// whitening registers of 8, 9 and 10 bits (right-shifting Galois registers,
// each of maximal period 2^w - 1).
constexpr uint32_t kTrelmarkPermutationTaps[7] = {0xC, 0x14, 0x30, 0x60, 0xB8, 0x110, 0x240};
constexpr uint32_t kTrelmarkWhiteningTaps[3] = {0x8E, 0x108, 0x204};
// Seeds taken when the low bits of a seed value are all zero.
constexpr uint32_t kTrelmarkPermutationSubstitute = 0x5;
constexpr uint32_t kTrelmarkWhiteningSubstitutes[3] = {0xA5, 0x15A, 0x2B4};
// The inner layer's seed value when the data codewords sum to a multiple
// of the prime (or there are none).
constexpr int32_t kTrelmarkSeedSubstitute = 1000;

// One step of a right-shifting Galois register.
constexpr uint32_t trelmarkStep(uint32_t s, uint32_t taps) {
    return (s >> 1) ^ ((s & 1u) != 0 ? taps : 0u);
}

// The period of a register from state 1 (2^w - 1 when maximal).
constexpr uint32_t trelmarkPeriod(uint32_t taps, int32_t width) {
    uint32_t s = 1, n = 0;
    do {
        s = trelmarkStep(s, taps);
        ++n;
    } while (s != 1 && n <= (1u << width));
    return n;
}

// The permutation register's width for k values.
constexpr int32_t trelmarkPermutationWidth(int32_t k) {
    return k < 16 ? 4 : k < 32 ? 5 : k < 64 ? 6 : k < 128 ? 7 : k < 256 ? 8 : k < 512 ? 9 : 10;
}

// Error-correction codewords of a symbol of n codewords: level 0 high,
// level 1 low.
constexpr int32_t trelmarkCheckCount(int32_t n, int32_t level) {
    return level == 0 ? n / 4 + 6 : (n / 4 + 1) / 2 + 3;
}

// Binomial coefficient C(n, k) for the small values of the block code.
constexpr int32_t trelmarkChoose(int32_t n, int32_t k) {
    if (k < 0 || n < k)
        return 0;
    int64_t r = 1;
    for (int32_t i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return static_cast<int32_t>(r);
}

// Rank of the 4-element subset {p[0] < p[1] < p[2] < p[3]} of 0..15 among
// all 1,820 in lexicographic order.
constexpr int32_t trelmarkRank(const int32_t p[4]) {
    int32_t rank = 0, from = 0;
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t x = from; x < p[k]; ++x)
            rank += trelmarkChoose(15 - x, 3 - k);
        from = p[k] + 1;
    }
    return rank;
}

static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[0], 4) == 15);
static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[1], 5) == 31);
static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[2], 6) == 63);
static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[3], 7) == 127);
static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[4], 8) == 255);
static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[5], 9) == 511);
static_assert(trelmarkPeriod(kTrelmarkPermutationTaps[6], 10) == 1023);
static_assert(trelmarkPeriod(kTrelmarkWhiteningTaps[0], 8) == 255);
static_assert(trelmarkPeriod(kTrelmarkWhiteningTaps[1], 9) == 511);
static_assert(trelmarkPeriod(kTrelmarkWhiteningTaps[2], 10) == 1023);

// The permutation of k values seeded from `seed`: position[i] is where
// received value i goes (0-based). k at most 1023.
inline void trelmarkPermutation(int32_t k, uint32_t seed, int32_t *position) {
    const int32_t w = trelmarkPermutationWidth(k);
    const uint32_t taps = kTrelmarkPermutationTaps[w - 4];
    uint32_t s = seed & ((1u << w) - 1);
    if (s == 0)
        s = kTrelmarkPermutationSubstitute;
    for (int32_t i = 0; i < k; ++i) {
        do
            s = trelmarkStep(s, taps);
        while (s > static_cast<uint32_t>(k));
        position[i] = static_cast<int32_t>(s) - 1;
    }
}

// The whitening registers seeded from `seed`.
struct TrelmarkWhitening {
    uint32_t s[3];
    explicit TrelmarkWhitening(uint32_t seed) {
        for (int32_t r = 0; r < 3; ++r) {
            s[r] = seed & ((1u << (8 + r)) - 1);
            if (s[r] == 0)
                s[r] = kTrelmarkWhiteningSubstitutes[r];
        }
    }
    // Steps all three and gives the value added to a codeword.
    int32_t next() {
        int32_t v = -1;
        for (int32_t r = 0; r < 3; ++r) {
            s[r] = trelmarkStep(s[r], kTrelmarkWhiteningTaps[r]);
            v += static_cast<int32_t>(s[r]);
        }
        return v;
    }
};
