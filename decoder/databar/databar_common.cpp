/*
 * Turns the raw element widths of a scan line into DataBar finder and character module counts and
 * keeps the readings of several lines in arrays the caller owns. A cheap ratio test picks finder
 * candidates, the finder's modules then give the starting element for its neighbour characters,
 * and each character reading is voted into its slot. Widths are summed over adjacent bar and
 * space, so uniform bar growth cancels out; the growth itself is returned separately.
 */
#include "databar/databar_common.h"

#include "databar/fields.h"

int32_t dataBarFinderDirection(const int32_t *w) {
    // Integer bounds for a ratio from 19/24 to 25/28: widths 1,8,4,1,1 give 12/14, which passes.
    const int64_t f12 = int64_t{w[1]} + w[2];
    const int64_t f14 = f12 + w[3] + w[4];
    if (19 * f14 <= 24 * f12 && 28 * f12 <= 25 * f14)
        return 1;
    const int64_t f23 = int64_t{w[2]} + w[3];
    const int64_t f03 = int64_t{w[0]} + w[1] + f23;
    if (19 * f03 <= 24 * f23 && 28 * f23 <= 25 * f03)
        return 2;
    return 0;
}

bool dataBarFinderModules(const int32_t *w, bool forward, int64_t per, int32_t *e0out,
                          int32_t *e1out, int32_t *growth) {
    // Distances from the finder's wide end: P1..P4.
    int64_t P[4];
    for (int32_t k = 0; k < 4; ++k)
        P[k] = forward ? int64_t{w[k]} + w[k + 1] : int64_t{w[3 - k]} + w[4 - k];
    const int64_t e0raw = forward ? w[0] : w[4];
    // The first four elements from the wide end span 14 modules, so this is the module width
    // scaled by `per`.
    const int64_t unit = (per * (P[0] + P[2]) + 7) / 14;
    if (unit <= 0)
        return false;
    int64_t mod[4];
    for (int32_t k = 0; k < 4; ++k)
        mod[k] = (per * P[k] + unit / 2) / unit;
    if (mod[3] != 2 || mod[0] + mod[2] != 14)
        return false;
    // The last two elements are one module each, which lets the others be peeled off: sums 9, 10,
    // 5, 2 give e2 = 4, e1 = 6, e0 = 3.
    const int64_t e2 = mod[2] - 1, e1 = mod[1] - e2, e0 = mod[0] - e1;
    if (e0 < 1 || e0 > 3 || e1 < 1 || e1 > 8)
        return false;
    // Positive when elements 0 and 2 measure narrower than their modules.
    const int64_t x = per * (e0 + e2) - (per * per * (e0raw + w[2]) + unit / 2) / unit;
    *growth = static_cast<int32_t>(x >= 0 ? (x + 1) / 2 : (x - 1) / 2);
    *e0out = static_cast<int32_t>(e0);
    *e1out = static_cast<int32_t>(e1);
    return true;
}

bool dataBarCharModules(const int32_t *e, int32_t modules, int32_t a, int32_t *m, int32_t *unit) {
    int64_t sum = 0;
    for (int32_t k = 0; k < 8; ++k)
        sum += e[k];
    const int64_t u = 1000 * sum / modules;
    if (u <= 0)
        return false;
    *unit = static_cast<int32_t>(u);
    // Works outward from the finder: each pair sum less the element just solved gives the next.
    // With 10 width units per module, a = 1 and a pair of 40, m[7] is 3. On failure m is left
    // partly written.
    int64_t next = a;
    for (int32_t k = 7; k >= 0; --k) {
        const int64_t pair = (1000 * (int64_t{e[k]} + e[k + 1]) + u / 2) / u;
        const int64_t w = pair - next;
        if (w <= 0)
            return false;
        m[k] = static_cast<int32_t>(w);
        next = w;
    }
    return true;
}

int64_t dataBarCharGrowth(const int32_t *e, const int32_t *m, int32_t unit) {
    const int64_t mod = int64_t{m[0]} + m[2] + m[4] + m[6];
    const int64_t raw = int64_t{e[0]} + e[2] + e[4] + e[6];
    return 1000 * mod - (1000000 * raw + unit / 2) / unit;
}

void dataBarVote(const DataBarVoteSlots &s, int32_t slot, int32_t value, int32_t finder,
                 int32_t weight) {
    if (s.value[slot] == -1) {
        s.value[slot] = value;
        s.finder[slot] = finder;
        s.weight[slot] = weight;
        s.count[slot] = 1;
        return;
    }
    // The cap of 3 bounds how many contrary readings a slot withstands: from 3, the fourth reading
    // of the same rival replaces it.
    if (s.value[slot] == value && s.finder[slot] == finder) {
        if (s.count[slot] < 3)
            ++s.count[slot];
        return;
    }
    if (s.altValue[slot] == -1) {
        if (s.count[slot] > 0)
            --s.count[slot];
    } else if (s.altValue[slot] == value && s.altFinder[slot] == finder) {
        if (s.count[slot] > 0) {
            --s.count[slot];
        } else {
            // The alternate has been read again after the slot lost its
            // confidence: the two change places.
            const int32_t v = s.value[slot], f = s.finder[slot], g = s.weight[slot];
            s.value[slot] = s.altValue[slot];
            s.finder[slot] = s.altFinder[slot];
            s.weight[slot] = s.altWeight[slot];
            s.altValue[slot] = v;
            s.altFinder[slot] = f;
            s.altWeight[slot] = g;
            s.count[slot] = 1;
        }
        return;
    }
    // A rival differing from the stored alternate replaces it without lowering the count.
    s.altValue[slot] = value;
    s.altWeight[slot] = weight;
    s.altFinder[slot] = finder;
}

void dataBarWidenExtent(int32_t *extent, bool alongLine, int32_t i) {
    // Low comes out even and high odd for either parity of i (9 gives 0 and 23), so a low never
    // equals the unset mark -1. Neither is clamped to the line.
    const int32_t low = (i & 1) != 0 ? i - 9 : i - 10;
    const int32_t high = (i & 1) != 0 ? i + 14 : i + 15;
    if (alongLine) {
        if (extent[0] == -1 || low < extent[0])
            extent[0] = low;
        if (high > extent[1])
            extent[1] = high;
    } else {
        if (high > extent[2])
            extent[2] = high;
        if (extent[3] == -1 || low < extent[3])
            extent[3] = low;
    }
}

void dataBarItemText(uint8_t *text, int64_t value) {
    text[0] = '0';
    text[1] = '1';
    // Fills from the last digit backward, padding with zeros; value must not be negative, and
    // digits above the thirteenth are dropped.
    for (int32_t k = 12; k >= 0; --k) {
        text[2 + k] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    }
    dbdecd08(text + 2);
}
