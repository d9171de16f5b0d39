// GS1 DataBar Expanded and Expanded Stacked: characters voted by the finder
// they were read beside, over the lines of a region; once the finder
// sequence named by the check character is present, the checksum and the
// data (encodation method, compressed fields, general-purpose field).
#include <cstdio>
#include <cstring>

#include "databar/databar_api.h"
#include "databar/databar_common.h"
#include "databar/fields.h"
#include "frame/context.h"

namespace {

constexpr int32_t kSlots = 24;
constexpr int32_t kValue = 0, kFinder = 24, kWeight = 48, kCount = 72, kCurrentFinder = 96,
                  kAltValue = 97, kAltWeight = 121, kAltFinder = 145, kRowLinks = 169,
                  kLineAcrossRows = 170, kLinePairs = 171;
static_assert(kLinePairs < kDataBarExpandedStateWords, "state words");
// Finders a line may place (a symbol has at most 11 pairs).
constexpr int32_t kLineFinders = 16;

// Finder patterns A..F by their first two elements.
constexpr int32_t kFinderFirst[6][2] = {{1, 8}, {3, 6}, {3, 4}, {3, 2}, {2, 6}, {2, 2}};

struct CharGroup {
    int32_t oddModules, evenModules, oddWidest, evenWidest, oddCount, evenCount, offset;
};
constexpr CharGroup kGroups[5] = {{12, 5, 7, 2, 87, 4, 0},
                                  {10, 7, 5, 4, 52, 20, 348},
                                  {8, 9, 4, 5, 30, 52, 1388},
                                  {6, 11, 3, 6, 10, 104, 2948},
                                  {4, 13, 1, 8, 1, 204, 3988}};

// Finder sequences by number of symbol characters (row (N - 3) / 2), as
// codes A1 = 0, A2 = 1, B1 = 2 ... F2 = 11; -1 ends a row.
constexpr int8_t kSequences[10][11] = {
    {0, 1, -1},
    {0, 3, 2, -1},
    {0, 5, 2, 7, -1},
    {0, 9, 2, 7, 4, -1},
    {0, 9, 2, 7, 6, 11, -1},
    {0, 9, 2, 7, 8, 11, 10, -1},
    {0, 1, 2, 3, 4, 5, 6, 7, -1},
    {0, 1, 2, 3, 4, 5, 6, 9, 8, -1},
    {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, -1},
    {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10},
};

// Checksum weights of slot s >= 1: 3 to the power 8 * (s - 1) + element,
// mod 211 (the check character's slot 0 has none).
struct Weights {
    int32_t w[kSlots][8];
    constexpr Weights() : w{} {
        int32_t p = 1;
        for (int32_t s = 1; s < kSlots; ++s)
            for (int32_t k = 0; k < 8; ++k) {
                w[s][k] = p;
                p = p * 3 % 211;
            }
    }
};
constexpr Weights kWeights;

constexpr int32_t kFirstElementModules[6] = {1, 3, 3, 3, 2, 2};

int32_t charValue(const int32_t *m) {
    int32_t odd[4], even[4], oddSum = 0, evenSum = 0, oddWidest = 0, evenWidest = 0;
    bool narrow = false;
    for (int32_t k = 0; k < 4; ++k) {
        odd[k] = m[2 * k];
        even[k] = m[2 * k + 1];
        oddSum += odd[k];
        evenSum += even[k];
        oddWidest = odd[k] > oddWidest ? odd[k] : oddWidest;
        evenWidest = even[k] > evenWidest ? even[k] : evenWidest;
        narrow = narrow || odd[k] == 1;
    }
    if ((oddSum & 1) != 0 || oddSum < 4 || oddSum > 12 || m[0] > 4 || !narrow)
        return -1;
    const CharGroup &G = kGroups[(12 - oddSum) / 2];
    if (evenSum != G.evenModules || oddWidest > G.oddWidest || evenWidest > G.evenWidest)
        return -1;
    const int32_t vo = dbdecd05(odd, 4, G.oddWidest, 0);
    const int32_t ve = dbdecd05(even, 4, G.evenWidest, 1);
    if (vo >= G.oddCount || ve >= G.evenCount)
        return -1;
    const int32_t v = vo * G.evenCount + ve + G.offset;
    return v <= 4095 ? v : -1;
}

// Reads a character for `slot`; true when its value was decoded.
bool readExpandedChar(int32_t *state, int32_t *deviations, int32_t slot, const int32_t *e,
                      int32_t a) {
    int32_t m[8];
    int32_t unit = 0;
    if (!dataBarCharModules(e, 17, a, m, &unit))
        return false;
    const int32_t value = charValue(m);
    if (value < 0)
        return false;
    int32_t weight = 0;
    for (int32_t k = 0; k < 8; ++k)
        weight = (weight + m[k] * kWeights.w[slot][k]) % 211;
    const int64_t x = dataBarCharGrowth(e, m, unit);
    const int64_t dev = x >= 0 ? (x + 2) / 4 : (x - 2) / 4;
    deviations[1] = static_cast<int32_t>(dev);
    const int64_t diff = int64_t{deviations[0]} - dev;
    if (diff <= 300 && diff >= -300) {
        const DataBarVoteSlots slots = {state + kValue,    state + kFinder,   state + kWeight,
                                        state + kCount,    state + kAltValue, state + kAltWeight,
                                        state + kAltFinder};
        dataBarVote(slots, slot, value, state[kCurrentFinder], weight);
    }
    return true;
}

int32_t readExpandedFinder(const int32_t *w, bool forward, int32_t *deviations) {
    int32_t e0 = 0, e1 = 0, growth = 0;
    if (!dataBarFinderModules(w, forward, 1024, &e0, &e1, &growth))
        return -1;
    for (int32_t f = 0; f < 6; ++f) {
        if (kFinderFirst[f][0] == e0 && kFinderFirst[f][1] == e1) {
            deviations[0] = growth;
            return f;
        }
    }
    return -1;
}

int32_t sequenceSlot(int32_t row, int32_t u) {
    return 2 * kSequences[row][u / 2] + (u & 1);
}

// The pairs that a line showed side by side in one row. Each pair (a
// character, its finder, a character) takes exactly 21 elements, so two
// finders read on one line along one row lie 21 elements apart for each
// pair between them, both read the same way and the later pair further
// along that way. A line crossing from one row of a stacked symbol into
// another meets the other row's pairs at other distances, or read the
// other way, or in the wrong order. Bit p of state[kRowLinks] records pairs
// p and p + 1 seen in one row (over the lines of a region);
// state[kLineAcrossRows] is 1 when two of this line's pairs lie otherwise (a
// line crossing rows, or noise), and state[kLinePairs] counts the pairs
// this line read.
void linkRowPairs(int32_t *state, const int32_t codes[], const int32_t at[], const bool along[],
                  int32_t finders) {
    state[kLineAcrossRows] = 0;
    state[kLinePairs] = 0;
    if (state[kCount] < 1 || state[kValue] < 0 || state[kValue] / 211 > 18)
        return;
    const int32_t n = state[kValue] / 211 + 4;
    const int32_t row = (n - 3) / 2, pairs = (n + 1) / 2;
    int32_t pos[kLineFinders];
    uint32_t seen = 0;
    for (int32_t k = 0; k < finders; ++k) {
        pos[k] = -1;
        for (int32_t p = 0; p < pairs; ++p)
            if (kSequences[row][p] == codes[k])
                pos[k] = p;
        if (pos[k] >= 0 && (seen & (1u << pos[k])) == 0) {
            seen |= 1u << pos[k];
            ++state[kLinePairs];
        }
    }
    for (int32_t a = 0; a < finders; ++a)
        for (int32_t b = a + 1; b < finders; ++b) {
            if (pos[a] < 0 || pos[b] < 0 || pos[a] == pos[b])
                continue;
            const int32_t lo = pos[a] < pos[b] ? pos[a] : pos[b];
            const int32_t hi = pos[a] < pos[b] ? pos[b] : pos[a];
            const int32_t apart = at[a] < at[b] ? at[b] - at[a] : at[a] - at[b];
            const int32_t off = apart - 21 * (hi - lo);
            // The pairs of one row read the same way, the later one further
            // along that way.
            const bool later = (pos[b] > pos[a]) == (at[b] > at[a]);
            if (off < -2 || off > 2 || along[a] != along[b] || later != along[a]) {
                state[kLineAcrossRows] = 1;
                continue;
            }
            for (int32_t p = lo; p < hi; ++p)
                state[kRowLinks] |= 1 << p;
        }
}

// The data of a complete symbol of n characters: 1 + linkage, or 0.
int32_t decodeExpandedData(const int32_t *state, int32_t n, int32_t row, uint8_t *text) {
    const int32_t F = state[kValue + 1];
    const int32_t linkage = (F >> 11) & 1;
    int32_t a = 0, g = 0, fixedLength = 0, method = 0;
    bool variable = false;
    if ((F >> 10) & 1) {
        method = 1, a = 8, g = 44, variable = true;
    } else if (((F >> 9) & 1) == 0) {
        method = 0, a = 7, g = 0, variable = true;
    } else {
        const int32_t h = (F >> 7) & 3; // the two bits after "01"
        if (h == 0 || h == 1) {
            method = h == 0 ? 4 : 5, a = 7, g = 55, fixedLength = 6;
        } else if (h == 2) {
            method = ((F >> 6) & 1) == 0 ? 12 : 13, a = 4, variable = true;
            g = method == 12 ? 42 : 52;
        } else {
            method = 7, a = 4, g = 76, fixedLength = 8;
        }
    }
    if (variable) {
        const int32_t vl = (F >> a) & 3;
        if (((vl >> 1) & 1) != (n & 1) || (vl & 1) != (n > 14 ? 1 : 0))
            return 0;
    } else if (n != fixedLength) {
        return 0;
    }
    uint16_t bits[20] = {};
    const int32_t total = a + 12 * (n - 2);
    dbdecd07(bits, 0, a, F & ((1 << a) - 1));
    for (int32_t u = 2; u < n; ++u)
        dbdecd07(bits, a + 12 * (u - 2), 12, state[kValue + sequenceSlot(row, u)]);
    if (g > total)
        return 0;

    uint8_t buf[kDataBarTextSize];
    FieldText out{buf, 0, kDataBarTextSize};
    if (method != 0) {
        buf[0] = '0';
        buf[1] = '1';
        int32_t itemStart = 0;
        if (method == 1) {
            const int32_t d = dbdecd06(bits, 0, 4);
            if (d > 9)
                return 0;
            buf[2] = static_cast<uint8_t>('0' + d);
            itemStart = 4;
        } else {
            buf[2] = '9';
        }
        if (dbdecd0A(bits, itemStart, buf + 2) != 0)
            return 0;
        out.length = 16;
        char fixed[32] = {};
        if (method == 4 || method == 5) {
            int32_t weight = dbdecd06(bits, 40, 15);
            int32_t ai = method == 4 ? 3103 : 3202;
            if (method == 5 && weight >= 10000) {
                ai = 3203;
                weight -= 10000;
            }
            std::snprintf(fixed, sizeof fixed, "%04d%06d", static_cast<int>(ai),
                          static_cast<int>(weight));
        } else if (method == 12) {
            std::snprintf(fixed, sizeof fixed, "%04d",
                          static_cast<int>(3920 + dbdecd06(bits, 40, 2)));
        } else if (method == 13) {
            const int32_t currency = dbdecd06(bits, 42, 10);
            if (currency > 999)
                return 0;
            std::snprintf(fixed, sizeof fixed, "%04d%03d",
                          static_cast<int>(3930 + dbdecd06(bits, 40, 2)),
                          static_cast<int>(currency));
        } else if (method == 7) {
            const int32_t w = dbdecd06(bits, 40, 4) * 65536 + dbdecd06(bits, 44, 16);
            if (w > 999999)
                return 0;
            const int32_t z = (F >> 4) & 1, xy = (F >> 5) & 3;
            const int32_t D = dbdecd06(bits, 60, 16);
            const int32_t n0 = std::snprintf(fixed, sizeof fixed, "%04d%06d",
                                             static_cast<int>((z != 0 ? 3200 : 3100) + w / 100000),
                                             static_cast<int>(w % 100000));
            if (D < 38400)
                std::snprintf(fixed + n0, sizeof fixed - static_cast<size_t>(n0),
                              "%02d%02d%02d%02d", static_cast<int>(11 + 2 * xy),
                              static_cast<int>(D / 384), static_cast<int>((D % 384) / 32 + 1),
                              static_cast<int>(D % 32));
        }
        fieldPutText(&out, fixed);
    }
    if (dbdecd0B(bits, g, total, &out, kFieldNumeric) != 1)
        return -1;
    std::memcpy(text, buf, static_cast<size_t>(out.length) + 1);
    return 1 + linkage;
}

} // namespace

void dbdecd04(int32_t *state, int32_t *extent) {
    for (int32_t s = 0; s < kSlots; ++s) {
        state[kValue + s] = -1;
        state[kAltValue + s] = -1;
        state[kCount + s] = 0;
    }
    state[kRowLinks] = 0;
    state[kLineAcrossRows] = 0;
    state[kLinePairs] = 0;
    for (int32_t k = 0; k < 4; ++k)
        extent[k] = -1;
}

void dbdecd04(DecoderContext *ctx) {
    DataBarLineState &d = ctx->linear.databar;
    dbdecd04(d.expanded, d.expandedExtent);
}

int32_t dbdecd02(int32_t *state, int32_t *deviations, int32_t *widths, int32_t count, uint8_t *text,
                 int32_t *firstIndex, int32_t *lastIndex, int32_t *rowHint, int32_t *extent) {
    if (state == nullptr || widths == nullptr || count < 5)
        return 0;
    int32_t misses = 0, alongLine = 0, againstLine = 0, reversedEven = 0;
    int32_t lineCodes[kLineFinders], lineAt[kLineFinders], lineFinders = 0;
    bool lineAlong[kLineFinders];
    for (int32_t i = 0; i < count - 4; ++i) {
        const int32_t dir = dataBarFinderDirection(widths + i);
        if (dir == 0) {
            if (++misses >= 31)
                return 0;
            continue;
        }
        misses = 0;
        const bool forward = dir == 1;
        const int32_t f = readExpandedFinder(widths + i, forward, deviations);
        state[kCurrentFinder] = f;
        if (f < 0)
            continue;
        const bool odd = (i & 1) != 0;
        if (!forward && !odd)
            ++reversedEven;
        const int64_t S =
            forward ? int64_t{widths[i]} + widths[i + 1] + widths[i + 2] + widths[i + 3]
                    : int64_t{widths[i + 1]} + widths[i + 2] + widths[i + 3] + widths[i + 4];
        // k of the characters before and after; which one lies at the
        // finder's wide end; the reading direction of the pair.
        const int32_t kBefore = forward ? (odd ? 0 : 3) : (odd ? 1 : 2);
        const int32_t kAfter = forward ? (odd ? 1 : 2) : (odd ? 0 : 3);
        const bool directionA = forward == odd;
        bool charRead = false;
        for (int32_t side = 0; side < 2; ++side) {
            int32_t e[9];
            if (side == 0) {
                if (i < 8)
                    continue;
                for (int32_t k = 0; k < 9; ++k)
                    e[k] = widths[i - 8 + k];
            } else {
                if (i > count - 13)
                    continue;
                for (int32_t k = 0; k < 9; ++k)
                    e[k] = widths[i + 12 - k];
            }
            int64_t C = 0;
            for (int32_t k = 0; k < 8; ++k)
                C += e[k];
            if (!(27 * C <= 35 * S && 33 * S <= 29 * C))
                continue;
            // The finder's wide end lies before a forward finder.
            const bool wideEnd = (side == 0) == forward;
            const int32_t a = wideEnd ? kFirstElementModules[f] : 1;
            const int32_t slot = 4 * f + (side == 0 ? kBefore : kAfter);
            if (readExpandedChar(state, deviations, slot, e, a)) {
                (directionA ? alongLine : againstLine) += 1;
                dataBarWidenExtent(extent, directionA, i);
                charRead = true;
            }
        }
        // Both characters of a pair take the finder's code (A1 = 0 ... F2 = 11).
        if (charRead && lineFinders < kLineFinders) {
            lineCodes[lineFinders] = 2 * f + (kBefore >= 2 ? 1 : 0);
            lineAlong[lineFinders] = directionA;
            lineAt[lineFinders++] = i;
        }
    }
    linkRowPairs(state, lineCodes, lineAt, lineAlong, lineFinders);

    int32_t code = 0;
    int32_t n = 0;
    const int32_t *c = state + kCount;
    const int32_t *v = state + kValue;
    if (c[0] < 1 || c[1] < 1) {
        int32_t o = 0;
        for (int32_t k = 0; k < 12; ++k)
            if (v[2 * k] != -1 && v[2 * k + 1] != -1 && c[2 * k] + c[2 * k + 1] > 2)
                ++o;
        code = -100 - o;
    } else if (v[0] / 211 > 18) {
        code = 0; // no finder sequence has that many characters
    } else {
        n = v[0] / 211 + 4;
        const int32_t row = (n - 3) / 2;
        for (int32_t u = 2; u < n && code == 0; ++u)
            if (c[sequenceSlot(row, u)] < 1)
                code = -200 - u;
        if (code == 0) {
            int32_t sum = state[kWeight + 1];
            for (int32_t u = 2; u < n; ++u)
                sum = (sum + state[kWeight + sequenceSlot(row, u)]) % 211;
            if (sum % 211 == v[0] % 211) {
                code = decodeExpandedData(state, n, row, text);
                if (code < 0) {
                    dbdecd04(state, extent);
                    code = 0;
                }
            }
        }
    }

    if (alongLine > againstLine) {
        *firstIndex = extent[0];
        *lastIndex = extent[1];
    } else if (againstLine > alongLine) {
        *firstIndex = extent[2];
        *lastIndex = extent[3];
    }
    if (code <= -200) {
        const int32_t u = -200 - code;
        const int32_t rowCode = reversedEven > 0 ? 51 : 52;
        if ((21 * u) / 2 + 9 < count)
            return -rowCode;
        // A row holds an even number of characters: a first row that
        // lacks its last one on this line holds one more.
        const int32_t perRow = u + (u & 1);
        *rowHint = (n + perRow - 1) / perRow;
        return rowCode;
    }
    if (code <= -100) {
        const int32_t o = -100 - code;
        return 21 * o + 9 < count ? 0 : 50;
    }
    return code;
}

int32_t dataBarExpandedCharacters(const int32_t *state) {
    if (state == nullptr || state[kCount] < 1 || state[kValue] < 0)
        return -1;
    return state[kValue] / 211 + 4;
}

int32_t dataBarExpandedRows(const int32_t *state, int32_t count) {
    if (state == nullptr || state[kCount] < 1 || state[kValue] < 0)
        return -1;
    const int32_t n = state[kValue] / 211 + 4;
    // A line whose pairs lie at other distances than one row's crossed rows
    // (or noise), and one that read less than half of the symbol's pairs
    // may have crossed into another row or run on beside the symbol: its
    // element count tells nothing of the symbol's length.
    if (state[kLineAcrossRows] != 0 || 2 * state[kLinePairs] < (n + 1) / 2)
        return 1;
    // A symbol's n characters take about 21 elements a pair; a line that
    // crossed a single-row symbol and left it early lacks less than one
    // character's 8 of them.
    return count + 8 < 21 * n / 2 ? 1 : 0;
}

int32_t dataBarExpandedOneRow(const int32_t *state) {
    if (state == nullptr || state[kCount] < 1 || state[kValue] < 0 || state[kValue] / 211 > 18)
        return -1;
    const int32_t pairs = (state[kValue] / 211 + 5) / 2;
    const int32_t all = (1 << (pairs - 1)) - 1;
    return (state[kRowLinks] & all) == all ? 1 : 0;
}
