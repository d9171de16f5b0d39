// GS1 DataBar Omnidirectional, Truncated, Stacked and Stacked
// Omnidirectional: finders and characters of one scan line voted into a
// state kept over the lines of a region, decoded once all four characters
// agree.
#include <cstring>

#include "databar/databar_api.h"
#include "databar/databar_common.h"
#include "databar/fields.h"
#include "frame/context.h"

namespace {

// State words.
constexpr int32_t kValue = 0, kFinder = 4, kWeight = 8, kCount = 12, kCurrentFinder = 16,
                  kComplete = 17, kAltValue = 18, kAltWeight = 22, kAltFinder = 26;
// The pairs whose characters the last line read: the first and last edge
// index on that line of the left pair (words 30, 31) and of the right pair
// (32, 33), which of the two it read (bits 0 and 1) and whose finder ran
// against the line (bits 2 and 3).
constexpr int32_t kPairEdges = 30, kPairsRead = 34;
static_assert(kPairsRead < kDataBarOmniStateWords, "state words");

// Finder patterns, first two elements (the rest follow from 15 modules).
constexpr int32_t kFinderFirst[9][2] = {{3, 8}, {3, 5}, {3, 3}, {3, 1}, {2, 7},
                                        {2, 5}, {2, 3}, {1, 5}, {1, 3}};

struct CharGroup {
    int32_t oddModules, evenModules, oddWidest, evenWidest, oddCount, evenCount, offset;
};
// Outside characters (16 modules) and inside characters (15 modules).
constexpr CharGroup kOutside[5] = {{12, 4, 8, 1, 161, 1, 0},
                                   {10, 6, 6, 3, 80, 10, 161},
                                   {8, 8, 4, 5, 31, 34, 961},
                                   {6, 10, 3, 6, 10, 70, 2015},
                                   {4, 12, 1, 8, 1, 126, 2715}};
constexpr CharGroup kInside[4] = {{5, 10, 2, 7, 4, 84, 0},
                                  {7, 8, 4, 5, 20, 35, 336},
                                  {9, 6, 6, 3, 48, 10, 1036},
                                  {11, 4, 8, 1, 81, 1, 1516}};

// Checksum weights: 3 to the power 8 * slot + element, mod 79.
struct Weights {
    int32_t w[4][8];
    constexpr Weights() : w{} {
        int32_t p = 1;
        for (auto &slot : w)
            for (int32_t &x : slot) {
                x = p;
                p = p * 3 % 79;
            }
    }
};
constexpr Weights kWeights;

int32_t setSum(const int32_t *m, int32_t first) {
    return m[first] + m[first + 2] + m[first + 4] + m[first + 6];
}
int32_t setWidest(const int32_t *m, int32_t first) {
    int32_t w = 0;
    for (int32_t k = first; k < 8; k += 2)
        w = m[k] > w ? m[k] : w;
    return w;
}
bool setHasNarrow(const int32_t *m, int32_t first) {
    for (int32_t k = first; k < 8; k += 2)
        if (m[k] == 1)
            return true;
    return false;
}

// Value of a character from its module widths, -1 when it is none.
int32_t charValue(const int32_t *m, bool outside) {
    const int32_t oddSum = setSum(m, 0), evenSum = setSum(m, 1);
    const CharGroup *groups = outside ? kOutside : kInside;
    const int32_t n = outside ? 5 : 4;
    int32_t odd[4], even[4];
    for (int32_t k = 0; k < 4; ++k) {
        odd[k] = m[2 * k];
        even[k] = m[2 * k + 1];
    }
    for (int32_t g = 0; g < n; ++g) {
        const CharGroup &G = groups[g];
        if (oddSum != G.oddModules)
            continue;
        if (evenSum != G.evenModules || setWidest(m, 0) > G.oddWidest ||
            setWidest(m, 1) > G.evenWidest)
            return -1;
        if (outside) {
            if (!setHasNarrow(m, 1))
                return -1;
            const int32_t vo = dbdecd05(odd, 4, G.oddWidest, 1);
            const int32_t ve = dbdecd05(even, 4, G.evenWidest, 0);
            if (vo >= G.oddCount || ve >= G.evenCount)
                return -1;
            return vo * G.evenCount + ve + G.offset;
        }
        if (!setHasNarrow(m, 0) || m[0] > 4)
            return -1;
        const int32_t vo = dbdecd05(odd, 4, G.oddWidest, 0);
        const int32_t ve = dbdecd05(even, 4, G.evenWidest, 1);
        if (vo >= G.oddCount || ve >= G.evenCount)
            return -1;
        return ve * G.oddCount + vo + G.offset;
    }
    return -1;
}

// Reads a character and votes it into its slot; true when the slot holds
// a confident reading afterwards.
bool readDataBarPairChar(int32_t *state, int32_t *deviations, int32_t slot, const int32_t *e,
                         int32_t a) {
    const bool outside = slot == 0 || slot == 2;
    int32_t m[8];
    int32_t unit = 0;
    if (!dataBarCharModules(e, outside ? 16 : 15, a, m, &unit))
        return false;
    const int32_t value = charValue(m, outside);
    if (value < 0)
        return false;
    int32_t weight = 0;
    for (int32_t k = 0; k < 8; ++k)
        weight = (weight + m[k] * kWeights.w[slot][k]) % 79;
    const int64_t x = dataBarCharGrowth(e, m, unit);
    const int64_t dev = x >= 0 ? (x + 2) / 4 : -((2 - x + 3) / 4); // floor((x - 2) / 4)
    deviations[1] = static_cast<int32_t>(dev);
    const int64_t diff = int64_t{deviations[0]} - dev;
    if (diff > 350 || diff < -350)
        return false;
    state[kComplete] = 0;
    const DataBarVoteSlots slots = {state + kValue,    state + kFinder,   state + kWeight,
                                    state + kCount,    state + kAltValue, state + kAltWeight,
                                    state + kAltFinder};
    dataBarVote(slots, slot, value, state[kCurrentFinder], weight);
    bool complete = true;
    for (int32_t s = 0; s < 4; ++s)
        complete = complete && state[kValue + s] != -1 && state[kCount + s] >= 1;
    if (complete && state[kFinder] == state[kFinder + 1] &&
        state[kFinder + 2] == state[kFinder + 3])
        state[kComplete] = 1;
    return state[kCount + slot] > 0;
}

// Finder value (0..8) of the finder at w[0..4] read forward or reversed,
// -1 none; its bar growth goes to deviations[0].
int32_t readDataBarFinder(const int32_t *w, bool forward, int32_t *deviations) {
    int32_t e0 = 0, e1 = 0, growth = 0;
    if (!dataBarFinderModules(w, forward, 1000, &e0, &e1, &growth))
        return -1;
    for (int32_t f = 0; f < 9; ++f) {
        if (kFinderFirst[f][0] == e0 && kFinderFirst[f][1] == e1) {
            deviations[0] = growth;
            return f;
        }
    }
    return -1;
}

// Snaps the finder at i and the character beside it to whole modules when
// the finder is clearly wider than that character (a blurred small
// symbol). true when widths changed.
bool snapDataBarWidths(int32_t *w, int32_t count, int32_t i, bool forward) {
    int64_t finderSum = 0;
    for (int32_t k = 0; k < 5; ++k)
        finderSum += w[i + k];
    int64_t m = (finderSum + 7) / 15;
    if (m == 0)
        m = 1;
    const int64_t h = m / 2;
    const int32_t e = (i & 1) == 0 ? 2 : 1;
    const bool odd = (i & 1) != 0;
    int64_t C = 0, F = finderSum;
    if (i - 8 < e) {
        if (count <= i + 12 + e)
            return false;
        for (int32_t k = i + 5; k <= i + 12; ++k)
            C += w[k];
        if ((forward && !odd) || (!forward && odd))
            F += m;
    } else {
        for (int32_t k = i - 8; k <= i - 1; ++k)
            C += w[k];
        if ((forward && odd) || (!forward && !odd))
            F += m;
    }
    if (F <= 0)
        return false;
    const int64_t ratio = 100 * (F - C) / F;
    if (ratio < 10 || ratio > 45)
        return false;
    auto snap = [&](int32_t k, int64_t divisor, int64_t rounding) {
        if (divisor <= 0)
            divisor = 1;
        int64_t n = (w[k] + rounding) / divisor;
        if (n < 1)
            n = 1;
        w[k] = static_cast<int32_t>(m * n);
    };
    if (i - 8 >= e) {
        int64_t r = 9 * int64_t{w[i - 8 - e]} / 10;
        if (r == 0)
            r = 1;
        for (int32_t k = i - 8; k <= i - 6; ++k)
            snap(k, r, r / 2);
        for (int32_t k = i - 5; k <= i - 3; ++k)
            snap(k, (r + m) / 2, (r + m) / 4);
        for (int32_t k = i - 2; k <= i - 1; ++k)
            snap(k, m, h);
    }
    if (i + 12 + e < count) {
        int64_t r = 9 * int64_t{w[i + 12 + e]} / 10;
        if (r == 0)
            r = 1;
        for (int32_t k = i + 10; k <= i + 12; ++k)
            snap(k, r, r / 2);
        for (int32_t k = i + 7; k <= i + 9; ++k)
            snap(k, (r + m) / 2, (r + m) / 4);
        for (int32_t k = i + 5; k <= i + 6; ++k)
            snap(k, m, h);
    }
    for (int32_t k = i; k < i + 5; ++k)
        snap(k, m, h);
    return true;
}

// A symbol put together from characters of several lines: true when this
// line read a character for the first time beside the other character of
// its pair that earlier lines had read at least twice. Those lines crossed
// the same pair and found no such character, so this line may have left
// the row (a line nearly along a short stacked row drifts into the
// separator, whose elements can pass for a character, and the checksum
// lets one such in 79 through): the character waits for a second read.
bool dataBarOmniUnconfirmed(const int32_t *counts, const int32_t *before, uint32_t lineSlots) {
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t partner = s ^ 1;
        if ((lineSlots >> s & 1u) != 0 && (lineSlots >> partner & 1u) != 0 && counts[s] == 1 &&
            before[s] == 0 && before[partner] >= 2)
            return true;
    }
    return false;
}

constexpr int32_t kFirstElementModules[9] = {3, 3, 3, 3, 2, 2, 2, 1, 1};

} // namespace

void dbdecd03(int32_t *state, int32_t *extent) {
    state[kPairsRead] = 0;
    for (int32_t s = 0; s < 4; ++s) {
        state[kValue + s] = -1;
        state[kAltValue + s] = -1;
        state[kCount + s] = 0;
    }
    state[kComplete] = 0;
    for (int32_t k = 0; k < 4; ++k)
        extent[k] = -1;
}

void dbdecd03(DecoderContext *ctx) {
    DataBarLineState &d = ctx->linear.databar;
    dbdecd03(d.omni, d.omniExtent);
    d.stackedRead = 0;
    // A row hint left by another region's half read belongs to no symbol
    // of this state: a single-row symbol read next is no stacked one.
    d.rowHint = 0;
    d.pairsMet = 0;
    d.rowsDoubted = 0;
}

bool dataBarPairRead(const int32_t *state, int32_t side, int32_t *first, int32_t *last) {
    if (side < 0 || side > 1 || (state[kPairsRead] & (1 << side)) == 0)
        return false;
    *first = state[kPairEdges + 2 * side];
    *last = state[kPairEdges + 2 * side + 1];
    return true;
}

void dataBarDropPair(int32_t *state, int32_t side) {
    if (side < 0 || side > 1)
        return;
    for (int32_t s = 2 * side; s < 2 * side + 2; ++s) {
        state[kValue + s] = -1;
        state[kAltValue + s] = -1;
        state[kCount + s] = 0;
    }
    state[kComplete] = 0;
}

bool dataBarPairReversed(const int32_t *state, int32_t side) {
    return side >= 0 && side <= 1 && (state[kPairsRead] & (4 << side)) != 0;
}

int32_t dataBarPairsSameWay(const int32_t first[4], const int32_t second[4]) {
    const int64_t dot = (int64_t{first[2]} - first[0]) * (int64_t{second[2]} - second[0]) +
                        (int64_t{first[3]} - first[1]) * (int64_t{second[3]} - second[1]);
    return dot > 0 ? 1 : 0;
}

int32_t dataBarPairsFollowAcross(const int32_t first[4], const int32_t second[4],
                                 const UnitVector &along) {
    // Positions along the direction (1/1024 pixel) from the first pair's
    // first edge.
    auto at = [&](const int32_t *p) {
        return ((int64_t{p[0]} - first[0]) * along.x + (int64_t{p[1]} - first[1]) * along.y) / 1024;
    };
    const int64_t a0 = at(first), a1 = at(first + 2), b0 = at(second), b1 = at(second + 2);
    const int64_t aLo = a0 < a1 ? a0 : a1, aHi = a0 < a1 ? a1 : a0;
    const int64_t bLo = b0 < b1 ? b0 : b1, bHi = b0 < b1 ? b1 : b0;
    const int64_t shorter = aHi - aLo < bHi - bLo ? aHi - aLo : bHi - bLo;
    if (shorter <= 0)
        return 0;
    const int64_t overlap = (aHi < bHi ? aHi : bHi) - (aLo > bLo ? aLo : bLo);
    return 2 * overlap < shorter ? 1 : 0;
}

int32_t dbdecd00(int32_t *state, int32_t *deviations, int32_t *widths, int32_t count, uint8_t *text,
                 int32_t *firstIndex, int32_t *lastIndex, int32_t *scratch, int32_t *rowHint,
                 int32_t *extent) {
    if (state == nullptr || widths == nullptr || scratch == nullptr || count < 9)
        return -1;
    std::memcpy(scratch, widths, sizeof(int32_t) * static_cast<size_t>(count));
    int32_t code = 0, finders = 0;
    uint32_t lineSlots = 0; // characters read on this line, a bit a slot
    const int32_t before[4] = {state[kCount], state[kCount + 1], state[kCount + 2],
                               state[kCount + 3]}; // votes before this line
    bool changed = false, rowPair = false;
    state[kPairsRead] = 0;
    for (int32_t i = 4; i < count - 4; ++i) {
        if (changed) {
            std::memcpy(widths, scratch, sizeof(int32_t) * static_cast<size_t>(count));
            changed = false;
        }
        const int32_t dir = dataBarFinderDirection(widths + i);
        if (dir == 0)
            continue;
        const bool forward = dir == 1;
        changed = snapDataBarWidths(widths, count, i, forward);
        const int32_t f = readDataBarFinder(widths + i, forward, deviations);
        state[kCurrentFinder] = f;
        if (f < 0)
            continue;
        ++finders;
        const bool odd = (i & 1) != 0;
        const int64_t S =
            forward ? int64_t{widths[i]} + widths[i + 1] + widths[i + 2] + widths[i + 3]
                    : int64_t{widths[i + 1]} + widths[i + 2] + widths[i + 3] + widths[i + 4];
        // Slots of the characters beside this finder.
        const int32_t outsideSlot = odd ? 0 : 2;
        const int32_t insideSlot = outsideSlot + 1;
        // Elements of the character before (far end first) and after.
        auto charBefore = [&](int32_t *e) {
            for (int32_t k = 0; k < 9; ++k)
                e[k] = widths[i - 8 + k];
        };
        auto charAfter = [&](int32_t *e) {
            for (int32_t k = 0; k < 9; ++k)
                e[k] = widths[i + 12 - k];
        };
        auto charSum = [](const int32_t *e) {
            int64_t c = 0;
            for (int32_t k = 0; k < 8; ++k)
                c += e[k];
            return c;
        };
        int32_t e[9];
        bool outsideRead = false;
        auto pairRead = [&]() {
            const int32_t side = outsideSlot / 2;
            state[kPairEdges + 2 * side] = i >= 8 ? i - 8 : 0;
            state[kPairEdges + 2 * side + 1] = i + 13 <= count ? i + 13 : count;
            state[kPairsRead] |= (1 << side) | (forward ? 0 : 4 << side);
        };
        // Outside character: before a forward finder, after a reversed one.
        const bool outsideRoom = forward ? i >= 8 : i <= count - 13;
        if (outsideRoom) {
            if (forward)
                charBefore(e);
            else
                charAfter(e);
            const int64_t C = charSum(e);
            if (27 * C <= 33 * S && 31 * S <= 29 * C &&
                readDataBarPairChar(state, deviations, outsideSlot, e, kFirstElementModules[f])) {
                code = forward ? (odd ? 11 : 41) : (odd ? 31 : 21);
                dataBarWidenExtent(extent, code == 11 || code == 21, i);
                outsideRead = true;
                pairRead();
                lineSlots |= 1u << outsideSlot;
            }
        }
        const bool insideRoom = forward ? i <= count - 13 : i >= 8;
        if (insideRoom) {
            if (forward)
                charAfter(e);
            else
                charBefore(e);
            const int64_t C = charSum(e);
            if (27 * C <= 31 * S && S <= C &&
                readDataBarPairChar(state, deviations, insideSlot, e, 1)) {
                ++code;
                pairRead();
                lineSlots |= 1u << insideSlot;
                // The pair fills the line but for a guard's two elements
                // at either end: the line crossed a row of a stacked
                // symbol (across a single-row symbol the other pair's
                // characters follow).
                rowPair = rowPair || (outsideRead && i <= 10 && i >= count - 15);
            }
        }
    }
    if (changed)
        std::memcpy(widths, scratch, sizeof(int32_t) * static_cast<size_t>(count));

    if (code >= 31) {
        *firstIndex = extent[2];
        *lastIndex = extent[3];
    } else if (code >= 11) {
        *firstIndex = extent[0];
        *lastIndex = extent[1];
    }

    // A held symbol keeps every character and the row hint for the line
    // that reads this one again.
    if (state[kComplete] != 0 && lineSlots != 0xF &&
        dataBarOmniUnconfirmed(state + kCount, before, lineSlots)) {
        state[kComplete] = 0;
        return -1;
    }

    if (state[kComplete] == 0) {
        if (finders != 1 || code % 10 != 2)
            return -1;
        *rowHint = 1;
        const int32_t *c = state + kCount;
        const bool left = c[0] >= 1 && c[1] >= 1 && c[0] + c[1] > 2;
        const bool right = c[2] >= 1 && c[3] >= 1 && c[2] + c[3] > 2;
        const int32_t clearFrom = left ? 2 : right ? 0 : -1;
        if (clearFrom < 0)
            return -1;
        for (int32_t s = clearFrom; s < clearFrom + 2; ++s) {
            if (state[kCount + s] > 0) {
                state[kValue + s] = -1;
                state[kCount + s] = 0;
            }
        }
        return code - 1;
    }

    // Stacked: the other pair was read as a row earlier, or this line read
    // its pair as a row.
    *rowHint = finders == 1 && (*rowHint == 1 || rowPair) ? 2 : 0;
    int32_t c = 9 * state[kFinder] + state[kFinder + 2];
    if (c == 8 || c == 72)
        return -2;
    c -= (c > 8 ? 1 : 0) + (c > 72 ? 1 : 0);
    int32_t sum = 0;
    for (int32_t s = 0; s < 4; ++s)
        sum = (sum + state[kWeight + s]) % 79;
    if (sum != c)
        return -3;
    int64_t v = (1597 * int64_t{state[kValue]} + state[kValue + 1]) * 4537077 +
                1597 * int64_t{state[kValue + 2]} + state[kValue + 3];
    int32_t result = 1;
    if (v >= 10000000000000LL) {
        v -= 10000000000000LL;
        result = 2;
    }
    dataBarItemText(text, v);
    return result;
}
