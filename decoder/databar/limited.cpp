// GS1 DataBar Limited: a window of three characters slid along one scan
// line's edge positions, with the module size interpolated along the
// window (perspective); the first window whose check character agrees with
// the checksum of the two data characters is the read.
#include "databar/databar_api.h"
#include "databar/databar_common.h"
#include "databar/fields.h"

namespace {

struct CharGroup {
    int32_t oddModules, evenModules, oddWidest, evenWidest, oddCount, evenCount, offset;
};
constexpr CharGroup kGroups[7] = {
    {17, 9, 6, 3, 6538, 28, 0},         {13, 13, 5, 4, 875, 728, 183064},
    {9, 17, 3, 6, 28, 6454, 820064},    {15, 11, 5, 4, 2415, 203, 1000776},
    {11, 15, 4, 5, 203, 2408, 1491021}, {19, 7, 8, 1, 17094, 1, 1979845},
    {7, 19, 1, 8, 1, 16632, 1996939},
};

// Check value of the check character by the values of its two element
// sets (six elements of 8 modules each), -1 no check character.
constexpr int8_t kCheckValues[21][21] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
    {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41},
    {42, 43, -1, 44, -1, -1, -1, -1, -1, -1, 45, -1, -1, -1, -1, 46, -1, -1, -1, -1, -1},
    {47, 48, 49, 50, -1, -1, -1, -1, -1, -1, 51, 52, 53, 54, 55, 56, 57, -1, -1, 58, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {59, 60, 61, 62, 63, -1, 64, -1, -1, -1, -1, -1, -1, -1, -1, 65, 66, 67, 68, 69, 70},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {71, 72, 73, 74, 75, 76, 77, 78, -1, -1, 79, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, 80, 81, 82, 83, 84, -1, 85, 86, -1, -1, 87, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, 88, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};

// Checksum weights: 3 to the power of the element's place (left character
// 0..13, right character 14..27), mod 89.
struct Weights {
    int32_t w[28];
    constexpr Weights() : w{} {
        int32_t p = 1;
        for (int32_t &x : w) {
            x = p;
            p = p * 3 % 89;
        }
    }
};
constexpr Weights kWeights;

int64_t roundDiv(int64_t a, int64_t b) {
    return (a + b / 2) / b;
}

// Module widths of 14 elements w (hundredths of a module) with module size
// M (1/1024 hundredth); one end fixed at `fixed` modules (the last element
// when fromEnd, else the first). false when an element is 0 or less.
bool normaliseLimitedChar(const int32_t *w, int64_t M, bool fromEnd, int64_t fixed, int32_t *m) {
    if (M <= 0 || fixed <= 0)
        return false;
    if (fromEnd) {
        m[13] = static_cast<int32_t>(fixed);
        for (int32_t k = 12; k >= 0; --k) {
            const int64_t v = roundDiv(1024 * (int64_t{w[k]} + w[k + 1]), M) - m[k + 1];
            if (v <= 0)
                return false;
            m[k] = static_cast<int32_t>(v);
        }
    } else {
        m[0] = static_cast<int32_t>(fixed);
        for (int32_t k = 1; k < 14; ++k) {
            const int64_t v = roundDiv(1024 * (int64_t{w[k - 1]} + w[k]), M) - m[k - 1];
            if (v <= 0)
                return false;
            m[k] = static_cast<int32_t>(v);
        }
    }
    return true;
}

int32_t readLimitedCheckChar(const int32_t *m) {
    int32_t a[6], b[6], sa = 0, sb = 0;
    for (int32_t k = 0; k < 6; ++k) {
        a[k] = m[2 * k];
        b[k] = m[2 * k + 1];
        if (a[k] > 3 || b[k] > 3)
            return -1;
        sa += a[k];
        sb += b[k];
    }
    if (sa != 8 || sb != 8)
        return -1;
    const int32_t va = dbdecd05(a, 6, 3, 1), vb = dbdecd05(b, 6, 3, 0);
    if (va < 0 || va > 20 || vb < 0 || vb > 20)
        return -1;
    return kCheckValues[va][vb];
}

// Value of a data character, -1 none; adds its weighted widths to sum.
int32_t readLimitedChar(const int32_t *m, int32_t weightBase, int32_t *sum) {
    int32_t odd[7], even[7], so = 0, se = 0, wo = 0, we = 0;
    bool narrow = false;
    for (int32_t k = 0; k < 7; ++k) {
        odd[k] = m[2 * k];
        even[k] = m[2 * k + 1];
        so += odd[k];
        se += even[k];
        wo = odd[k] > wo ? odd[k] : wo;
        we = even[k] > we ? even[k] : we;
        narrow = narrow || even[k] == 1;
    }
    for (int32_t k = 0; k < 14; ++k)
        *sum = (*sum + m[k] * kWeights.w[weightBase + k]) % 89;
    if ((so & 1) == 0 || so < 7 || so > 19 || !narrow)
        return -1;
    for (const CharGroup &G : kGroups) {
        if (G.oddModules != so)
            continue;
        if (se != G.evenModules || wo > G.oddWidest || we > G.evenWidest)
            return -1;
        const int32_t vo = dbdecd05(odd, 7, G.oddWidest, 1);
        const int32_t ve = dbdecd05(even, 7, G.evenWidest, 0);
        if (vo >= G.oddCount || ve >= G.evenCount)
            return -1;
        return vo * G.evenCount + G.offset + ve;
    }
    return -1;
}

// Element widths of the window at s in hundredths of a module, symbol
// order, with the scale interpolated between the characters' centres.
void windowWidths(const int32_t *P, int32_t s, int32_t *w) {
    const int64_t W1 = int64_t{P[s + 14]} - P[s], W2 = int64_t{P[s + 28]} - P[s + 14],
                  W3 = int64_t{P[s + 42]} - P[s + 28];
    const int64_t c1 = 26 * 65536 / W1, c2 = 18 * 65536 / W2, c3 = 26 * 65536 / W3;
    // Gradients in Q16 of the scale unit per doubled position.
    const int64_t d12 = int64_t{P[s + 28]} - P[s], d23 = int64_t{P[s + 42]} - P[s + 14];
    const int64_t g12 = d12 > 0 ? (c2 - c1) * 65536 / d12 : 0;
    const int64_t g23 = d23 > 0 ? (c3 - c2) * 65536 / d23 : 0;
    const int64_t centre1 = int64_t{P[s]} + P[s + 14];
    const int64_t centre2 = int64_t{P[s + 14]} + P[s + 28];
    const int64_t centre3 = int64_t{P[s + 28]} + P[s + 42];
    int64_t acc = 0, prev = 0;
    int32_t line[42];
    for (int32_t j = 0; j < 42; ++j) {
        const int32_t k = s + j;
        const int64_t at = int64_t{P[k]} + P[k + 1];
        int64_t scale;
        if (j < 14)
            scale = c1 + g12 * (at - centre1) / 65536;
        else if (j < 28)
            scale = c2 + g23 * (at - centre2) / 65536;
        else
            scale = c3 + g23 * (at - centre3) / 65536;
        acc += scale * (int64_t{P[k + 1]} - P[k]) * 100;
        const int64_t pos = acc / 65536;
        line[j] = static_cast<int32_t>(pos - prev);
        prev = pos;
    }
    const bool lineOrder = (s & 1) != 0;
    for (int32_t j = 0; j < 42; ++j)
        w[j] = lineOrder ? line[j] : line[41 - j];
}

} // namespace

int32_t dbdecd01(const int32_t *P, int32_t count, uint8_t *text, int32_t *firstIndex,
                 int32_t *lastIndex) {
    if (P == nullptr || count <= 42)
        return 0;
    // Every window that fits the line (a symbol read right to left may end
    // the line at its guard).
    for (int32_t s = 0; s <= count - 42; ++s) {
        const int64_t W1 = int64_t{P[s + 14]} - P[s], W2 = int64_t{P[s + 28]} - P[s + 14],
                      W3 = int64_t{P[s + 42]} - P[s + 28];
        if (W1 <= 0 || W2 <= 0 || W3 <= 0)
            continue;
        // Plausible check character: 15.5 to 19.5 modules at the scale
        // interpolated to its centre.
        const int64_t scale1 = 26 * 1024 / W1, scale3 = 26 * 1024 / W3;
        const int64_t span = (int64_t{P[s + 28]} + P[s + 42]) - (int64_t{P[s]} + P[s + 14]);
        if (span <= 0)
            continue;
        const int64_t gradient = (scale3 - scale1) * 65536 / span;
        const int64_t at = (int64_t{P[s + 14]} + P[s + 28]) - (int64_t{P[s]} + P[s + 14]);
        const int64_t middle = W2 * (scale1 * 65536 + at * gradient) / 65536;
        if (middle < 15873 || middle > 19967)
            continue;
        int32_t w[42];
        windowWidths(P, s, w);
        int64_t L = 0, K = 0, R = 0;
        for (int32_t j = 0; j < 14; ++j) {
            L += w[j];
            K += w[14 + j];
            R += w[28 + j];
        }
        const int64_t end2 = 36 * (int64_t{w[26]} + w[27]);
        if (!(3 * K <= end2 && end2 <= 5 * K && 36 * (int64_t{w[24]} + w[25]) >= 5 * K))
            continue;
        int32_t mk[14], ml[14], mr[14];
        const int64_t Mk = 1024 * K / 18, Ml = 1024 * L / 26, Mr = 1024 * R / 26;
        if (!normaliseLimitedChar(w + 14, Mk, true, 1, mk))
            continue;
        const int64_t leftEnd = roundDiv(1024 * (int64_t{w[13]} + w[14]), Mk) - mk[0];
        const int64_t rightStart = roundDiv(1024 * (int64_t{w[27]} + w[28]), Mk) - 1;
        if (!normaliseLimitedChar(w, Ml, true, leftEnd, ml) ||
            !normaliseLimitedChar(w + 28, Mr, false, rightStart, mr))
            continue;
        const int32_t check = readLimitedCheckChar(mk);
        int32_t sum = 0;
        const int32_t left = readLimitedChar(ml, 0, &sum);
        const int32_t right = readLimitedChar(mr, 14, &sum);
        if (check < 0 || left < 0 || right < 0 || sum != check)
            continue;
        int64_t v = int64_t{left} * 2013571 + right;
        int32_t result = 1;
        if (v >= 2015133531096LL) {
            v -= 2015133531096LL;
            result = 2;
        }
        dataBarItemText(text, v);
        // The elements beside the symbol, -1 where the line has none.
        const int32_t first = (s & 1) != 0 ? s - 1 : s + 43;
        const int32_t last = (s & 1) != 0 ? s + 44 : s - 2;
        *firstIndex = first >= 0 && first < count ? first : -1;
        *lastIndex = last >= 0 && last < count ? last : -1;
        return result;
    }
    return 0;
}
