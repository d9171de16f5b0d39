// Code 49: rows of four 16-module words between a start pattern and a stop
// bar, stacked two to eight high. The linear engine reads one row through
// the start, decode and get-data slots here; the symbol reader then walks
// from that row up and down to the other rows, finding each by edge probes
// one row height further on, reads them, checks the symbol and decodes its
// text.
#include "stacked/code49.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/geometry.h"
#include "frame/result.h"
#include "linear/engine.h"
#include "stacked/code49_words.h"
#include "stacked/row_walk.h"
#include "stacked/stacked_api.h"

namespace {

constexpr uint32_t kCode49Ex = 0x200;
constexpr int32_t kWordValues = 2401;
constexpr int32_t kRowModules = 70;
constexpr int32_t kLastRow = 7;
constexpr int32_t kNumericShift = 48;

// Keys sorted for the lookup: key * 8192 + table index.
constexpr std::array<uint64_t, kCode49WordTableSize - 2> kSortedKeys = [] {
    std::array<uint64_t, kCode49WordTableSize - 2> a{};
    for (int32_t i = 1; i < kCode49WordTableSize - 1; ++i)
        a[static_cast<size_t>(i - 1)] =
            static_cast<uint64_t>(code49WordTable[i]) * 8192u + static_cast<uint64_t>(i);
    std::sort(a.begin(), a.end());
    return a;
}();

// Check weights: one sequence, the three tables start at its first,
// second and third element.
constexpr int32_t kWeights[34] = {1,  9,  31, 26, 2,  12, 17, 23, 37, 18, 22, 6,
                                  27, 44, 15, 43, 39, 11, 13, 5,  41, 33, 36, 8,
                                  4,  32, 3,  19, 40, 25, 29, 10, 24, 30};
constexpr int32_t kWeightTable = 32;
int32_t weight(int32_t table, int32_t i) {
    return i >= 0 && i < kWeightTable ? kWeights[table + i] : 0;
}

constexpr char kBaseSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// For each ASCII code, the base character a shift turns into it (0 none).
constexpr std::array<char, 128> kShiftTable = [] {
    std::array<char, 128> t{};
    t[0] = ' ';
    for (int i = 0; i < 26; ++i)
        t[static_cast<size_t>(1 + i)] = static_cast<char>('A' + i);
    for (int i = 0; i < 5; ++i)
        t[static_cast<size_t>(27 + i)] = static_cast<char>('1' + i);
    for (int i = 0; i < 6; ++i)
        t[static_cast<size_t>(59 + i)] = static_cast<char>('1' + i);
    const char after91[] = "7890-.";
    for (int i = 0; i < 6; ++i)
        t[static_cast<size_t>(91 + i)] = after91[i];
    for (int i = 0; i < 26; ++i)
        t[static_cast<size_t>(97 + i)] = static_cast<char>('A' + i);
    const char after123[] = "$/+% ";
    for (int i = 0; i < 5; ++i)
        t[static_cast<size_t>(123 + i)] = after123[i];
    return t;
}();

// The characters of Shift 1 beyond the control codes.
constexpr char kShift1From[] = "67890-.$/+";
constexpr char kShift1To[] = "!\"#&'()*,:";

int32_t shifted(int32_t shift, char base) {
    if (shift == 1) {
        for (int32_t p = 0; p < 32; ++p)
            if (kShiftTable[static_cast<size_t>(p)] == base)
                return p;
        for (int32_t k = 0; kShift1From[k] != 0; ++k)
            if (kShift1From[k] == base)
                return static_cast<uint8_t>(kShift1To[k]);
        return -1;
    }
    for (int32_t p = 59; p < 128; ++p) {
        if (p == 65)
            p = 91;
        if (kShiftTable[static_cast<size_t>(p)] == base)
            return p;
    }
    return -1;
}

// Writes v as `width` digits (zero-padded), or without leading zeros when
// width is 0.
bool putDigits(uint8_t *text, int32_t capacity, int32_t &n, int32_t v, int32_t width) {
    char d[12];
    int32_t k = 0;
    do {
        d[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && k < 11);
    while (k < width)
        d[k++] = '0';
    if (n + k > capacity)
        return false;
    while (k > 0)
        text[n++] = static_cast<uint8_t>(d[--k]);
    return true;
}

// A numeric group of three characters: five digits, or four for values
// from 100000 on. Numeric mode takes the characters up to the next numeric
// shift in such groups; a pair left at its end gives three digits, a single
// character its value.
bool putGroup(uint8_t *text, int32_t capacity, int32_t &n, int32_t a, int32_t b, int32_t c) {
    const int32_t v = a * 2304 + b * 48 + c;
    return v >= 100000 ? putDigits(text, capacity, n, v - 100000, 4)
                       : putDigits(text, capacity, n, v, 5);
}

struct StreamChar {
    int32_t value;
    int32_t row;
    int32_t position;
};

} // namespace

int32_t code49_wordKey(const int32_t *w) {
    int64_t total = 0;
    for (int32_t i = 0; i < 8; ++i) {
        if (w[i] <= 0)
            return -1;
        total += w[i];
    }
    int32_t key = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const int64_t t = (static_cast<int64_t>(w[i]) + w[i + 1]) * 160 / total;
        int32_t c;
        if (t < 15)
            c = 1;
        else if (t <= 25)
            c = 2;
        else
            c = static_cast<int32_t>((t + 4) / 10);
        if (c > 9) // no word has a pair of ten modules or more
            return -1;
        key = key * 10 + c;
    }
    return key;
}

int32_t code49_lookupKey(int32_t key, int32_t *parity) {
    if (key <= 0)
        return -1;
    const uint64_t lo = static_cast<uint64_t>(key) * 8192u;
    const auto it = std::lower_bound(kSortedKeys.begin(), kSortedKeys.end(), lo);
    if (it == kSortedKeys.end() || *it / 8192u != static_cast<uint64_t>(key))
        return -1;
    const int32_t index = static_cast<int32_t>(*it % 8192u);
    if (parity != nullptr)
        *parity = (index - 1) % 2;
    return (index - 1) / 2;
}

int32_t decodeCode49WordDir(const int32_t *widths, int32_t direction, int32_t *parity) {
    int32_t w[8];
    for (int32_t i = 0; i < 8; ++i)
        w[i] = direction == 2 ? widths[7 - i] : widths[i];
    return code49_lookupKey(code49_wordKey(w), parity);
}

int32_t decodeCode49Word(const int32_t *widths) {
    return decodeCode49WordDir(widths, 1, nullptr);
}

int32_t code49_rowOfParity(int32_t bits) {
    // Word parities of rows 0..6 (bit k: word k odd); the last row is all even.
    static constexpr int32_t kRowParity[7] = {0x9, 0xA, 0x3, 0xC, 0x5, 0x6, 0xF};
    if (bits == 0)
        return kLastRow;
    for (int32_t r = 0; r < 7; ++r)
        if (kRowParity[r] == bits)
            return r;
    return -1;
}

int32_t code49_decodeSymbol(const int32_t rows[][8], int32_t R, uint8_t *text, int32_t capacity,
                            int32_t *length, int32_t *modifier) {
    if (R < 2 || R > kCode49MaxRows)
        return -1;
    const int32_t L = R - 1;
    auto W = [&](int32_t r, int32_t k) { return rows[r][2 * k] * 49 + rows[r][2 * k + 1]; };
    for (int32_t r = 0; r < R; ++r) {
        int32_t sum = 0;
        for (int32_t k = 0; k < 8; ++k) {
            if (rows[r][k] < 0 || rows[r][k] > 48)
                return -1;
            if (k < 7)
                sum += rows[r][k];
        }
        if (sum % 49 != rows[r][7])
            return -1;
    }
    const int32_t n = rows[L][6];
    int64_t a = static_cast<int64_t>(weight(1, 4 * L)) * W(L, 0) + 16 * n;
    int64_t b = static_cast<int64_t>(weight(0, 4 * L + 1)) * W(L, 1) + 20 * n +
                static_cast<int64_t>(weight(0, 4 * L)) * W(L, 0);
    int64_t c = 38 * n;
    for (int32_t r = 0; r < L; ++r) {
        for (int32_t k = 0; k < 4; ++k) {
            a += static_cast<int64_t>(weight(1, 4 * r + k)) * W(r, k);
            b += static_cast<int64_t>(weight(0, 4 * r + k)) * W(r, k);
            c += static_cast<int64_t>(weight(2, 4 * r + k)) * W(r, k);
        }
    }
    if (a % kWordValues != W(L, 1) || b % kWordValues != W(L, 2))
        return -1;
    if (R >= 7 && c % kWordValues != W(L, 0))
        return -1;

    // The data characters in reading order.
    StreamChar s[kCode49MaxRows * 7];
    int32_t N = 0;
    for (int32_t r = 0; r < L; ++r)
        for (int32_t p = 0; p < 7; ++p)
            s[N++] = {rows[r][p], r, p};
    if (R < 7) {
        s[N++] = {rows[L][0], L, 0};
        s[N++] = {rows[L][1], L, 1};
    }
    // Trailing numeric shifts fill the symbol and carry nothing.
    while (N > 0 && s[N - 1].value == kNumericShift)
        --N;

    const int32_t mode = n - 7 * (R - 2);
    bool numeric = mode == 2;
    int32_t shift = mode == 4 ? 1 : mode == 5 ? 2 : 0;
    int32_t out = 0, mod = 0;
    for (int32_t i = 0; i < N;) {
        if (numeric) {
            int32_t j = i;
            while (j < N && s[j].value != kNumericShift)
                ++j;
            int32_t k = i;
            for (; k + 3 <= j; k += 3)
                if (!putGroup(text, capacity, out, s[k].value, s[k + 1].value, s[k + 2].value))
                    return -1;
            if (j - k == 2 && !putDigits(text, capacity, out, s[k].value * 48 + s[k + 1].value, 3))
                return -1;
            if (j - k == 1 && !putDigits(text, capacity, out, s[k].value, 0))
                return -1;
            i = j < N ? j + 1 : j; // the numeric shift ends numeric mode
            numeric = false;
            continue;
        }
        const StreamChar &ch = s[i];
        const int32_t v = ch.value;
        if (v == 43 || v == 44) {
            if (shift != 0)
                return -1;
            shift = v - 42;
            ++i;
            continue;
        }
        if (v >= 45 && v <= 47) {
            if (shift != 0)
                return -1;
            const bool first = ch.row == 0 && ch.position == 0;
            const bool second = ch.row == 0 && ch.position == 1;
            if (v == 45 && first)
                mod = 1;
            else if (v == 45 && second)
                mod = 2;
            else if (v == 46 && first)
                mod = 4;
            else if (v == 45) {
                // A function 1 elsewhere separates fields.
                if (out >= capacity)
                    return -1;
                text[out++] = 29;
            }
            ++i;
            continue;
        }
        if (v == kNumericShift) {
            // A numeric shift turns to numeric mode until the next one.
            if (shift != 0)
                return -1;
            numeric = true;
            ++i;
            continue;
        }
        int32_t byte = static_cast<uint8_t>(kBaseSet[v]);
        if (shift != 0) {
            byte = shifted(shift, kBaseSet[v]);
            if (byte < 0)
                return -1;
            shift = 0;
        }
        if (out >= capacity)
            return -1;
        text[out++] = static_cast<uint8_t>(byte);
        ++i;
    }
    if (shift != 0)
        return -1;
    *length = out;
    *modifier = mod;
    return 0;
}

// --- Linear slots -------------------------------------------------------

int32_t cd4str00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    if (count < 10)
        return 0;
    const int64_t m = (static_cast<int64_t>(edges[10]) - edges[2]) / 16;
    const int64_t pair = static_cast<int64_t>(edges[2]) - edges[0];
    // Each start element lies within half a module of one module, as the row
    // decode asks: a line it would refuse does not take part in the start
    // search of the other symbologies.
    const int64_t bar0 = static_cast<int64_t>(edges[1]) - edges[0];
    if (m > 0 && pair * 12 > 20 * m && pair * 10 < 24 * m && 2 * std::llabs(bar0 - m) <= m &&
        2 * std::llabs(pair - 2 * bar0) <= bar0 && decodeCode49Word(widths + 2) >= 0) {
        // The module estimates are edge distances: the element widths
        // of the front end may be grey areas, fit only for ratios.
        *barOut = *spaceOut = edges[1] - edges[0];
        return 1;
    }
    const int64_t m2 = (static_cast<int64_t>(edges[9]) - edges[1]) / 16;
    const int64_t stop = static_cast<int64_t>(edges[1]) - edges[0];
    if (m2 > 0 && stop * 15 > 40 * m2 && stop < 6 * m2 && decodeCode49WordDir(widths + 1, 2) >= 0) {
        *barOut = *spaceOut = stop / 4;
        return 2;
    }
    return 0;
}

namespace {

bool nearNarrow(int64_t w, int64_t narrow) {
    return narrow > 0 && 2 * std::llabs(w - narrow) <= narrow;
}
bool stopBar(int64_t w, int64_t narrow) {
    return narrow > 0 && w * 15 > 40 * narrow && w < 6 * narrow;
}

} // namespace

int32_t cd4dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    if (count < 10)
        return kLinearNothing;
    const bool forward = direction == 1;
    int32_t expected = lin.firstCharWidth;
    if (expected <= 0)
        expected = forward ? edges[10] - edges[2] : edges[9] - edges[1];
    if (expected <= 0)
        return kLinearNothing;
    // The start and stop elements are measured against the module of the
    // expected word (16 modules), taken on this line's scale.
    const int64_t narrow = expected / 16;
    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    bool startSeen = false, stopSeen = false;
    int32_t idx;
    if (forward) {
        const int64_t w0 = edges[1] - edges[0], w1 = edges[2] - edges[1];
        if (!nearNarrow(w0, narrow) || !nearNarrow(w1, w0))
            return kLinearNothing;
        startSeen = true;
        idx = 2;
    } else {
        if (!stopBar(edges[1] - edges[0], narrow))
            return kLinearNothing;
        stopSeen = true;
        idx = 1;
    }
    int32_t x = edges[idx], words = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t store = forward ? k : 99 - k;
        values[store] = -1;
        qualities[store] = 0;
        const int32_t r = cd1gcp00(&idx, &x, edges, count, 8, expected / 8 + 1);
        if (r == -1)
            break;
        const int32_t width = r == 0 ? edges[idx + 8] - edges[idx] : 0;
        int32_t parity = 0, v = -1;
        if (r == 0 && static_cast<int64_t>(width) * 12 > static_cast<int64_t>(expected) * 10 &&
            static_cast<int64_t>(width) * 10 < static_cast<int64_t>(expected) * 12)
            v = decodeCode49WordDir(widths + idx, direction, &parity);
        if (v < 0) {
            x += expected;
            continue;
        }
        // The parity rides along with the value so that the vote keeps it.
        values[store] = v + kWordValues * parity;
        qualities[store] = 80;
        ++words;
        expected = width;
        idx += 8;
        x = edges[idx];
        if (k == 3 && idx < count) {
            if (forward) {
                if (stopBar(edges[idx + 1] - edges[idx], narrow))
                    stopSeen = true;
            } else if (idx + 1 < count) {
                const int64_t a = edges[idx + 1] - edges[idx];
                const int64_t b = edges[idx + 2] - edges[idx + 1];
                if (nearNarrow(b, narrow) && nearNarrow(b, a))
                    startSeen = true;
            }
            if (startSeen && stopSeen)
                cd1snc00(ctx, 4);
        }
    }
    if (startSeen && stopSeen && words == 4)
        return linear_finishCompleteLine(ctx, slot, direction, forward, values, qualities, 4,
                                         cd4gtD00, kLinearPartial);
    if (words < 3) {
        lin.lineCharCount[slot] = 0;
        return kLinearNothing;
    }
    lin.lineCharCount[slot] = 4;
    return kLinearPartial;
}

int32_t cd4gtD00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    if (values == nullptr || count != 4)
        return 0;
    int32_t c[8], parity = 0, sum = 0;
    for (int32_t k = 0; k < 4; ++k) {
        if (values[k] < 0 || values[k] >= 2 * kWordValues)
            return 0;
        const int32_t v = values[k] % kWordValues;
        parity |= (values[k] / kWordValues) << k;
        c[2 * k] = v / 49;
        c[2 * k + 1] = v % 49;
    }
    for (int32_t k = 0; k < 7; ++k)
        sum += c[k];
    if (sum % 49 != c[7] || code49_rowOfParity(parity) < 0)
        return 0;
    DecodeResult &r = ctx->result;
    for (int32_t k = 0; k < 8; ++k)
        r.data[k] = static_cast<uint8_t>(c[k]);
    r.dataLength = 8;
    r.symbology = 0;
    r.symbologyEx = kCode49Ex;
    r.aimSymbology = 'T';
    r.aimModifier = '0';
    ctx->stacked.code49RowParity = parity;
    ctx->toolbox.geometry.rows = 0;
    ctx->toolbox.geometry.columns = kRowModules;
    return 1;
}

// --- Symbol reader ------------------------------------------------------

namespace {

// How a Code 49 row's boundaries are measured: up to 16 elements, every
// second one from the fourth (the spaces, clear of the separator bars)
// among the first 35, each wider than a fifth of the mean module; the two
// distances of a pair sum to more than three modules; fits within 200.
constexpr RowBorderRule kBorders{16, 3, 2, 35, 5, 3, 200, 2};

FixPoint cornerPoint(const int32_t corners[8], int32_t k) {
    return FixPoint{corners[2 * k] * 1024, corners[2 * k + 1] * 1024};
}

FixPoint between(const FixPoint &a, const FixPoint &b, int32_t num, int32_t den) {
    return FixPoint{static_cast<int32_t>(a.x + (int64_t{b.x} - a.x) * num / den),
                    static_cast<int32_t>(a.y + (int64_t{b.y} - a.y) * num / den)};
}

// One end of the decoded row: three probes along the row towards it from
// outside, at a quarter, half and three quarters of the way from corner
// `a` to corner `b` (the row's short side at that end). The middle probe's
// edge is the end of the centre line, the line through the three edges the
// bar direction there (oriented from a to b). `inward` points along the
// row into it. False when a probe finds no edge or the fit fails.
bool probeRowEnd(DecoderContext *ctx, const FixPoint &a, const FixPoint &b,
                 const UnitVector &inward, int32_t X, FixPoint *end, UnitVector *bars) {
    const int32_t sign = ctx->linear.polarity == -1 ? -1 : 1;
    FixPoint pts[3];
    int32_t xs[3], ys[3];
    for (int32_t k = 0; k < 3; ++k) {
        const FixPoint from = rowWalk_move(between(a, b, k + 1, 4), inward, -4 * int64_t{X} * 1024);
        const int32_t d = rowWalk_probeEdge(ctx, from, inward, 12 * X, sign, X / 4 + 1, X / 3 + 1);
        if (d < 0)
            return false;
        pts[k] = rowWalk_move(from, inward, int64_t{d} * 1024 / 10);
        xs[k] = pts[k].x;
        ys[k] = pts[k].y;
    }
    FixLine line{};
    if (fxmtln01(&line, xs, ys, 3, 8) < 0)
        return false;
    UnitVector u{line.dirX, line.dirY};
    if (int64_t{u.x} * (int64_t{b.x} - a.x) + int64_t{u.y} * (int64_t{b.y} - a.y) < 0)
        u = UnitVector{-u.x, -u.y};
    if (u.x == 0 && u.y == 0)
        return false;
    *end = pts[1];
    *bars = u;
    return true;
}

// The row height: the distance of the row's two corners at its first end,
// plus the separator's module.
int32_t rowHeight(const RowGeometry &row, int32_t X) {
    UnitVector u{0, 0};
    return rowWalk_unit(&u, row.quad[0], row.quad[3]) + X;
}

// The search one row height beyond `row` on side `side` (-1 towards
// corners 0-1, +1 towards 3-2), along the bar directions at the ends.
RowSearch nextRow(const RowSearch &s, const RowGeometry &row, int32_t side) {
    RowSearch next = s;
    const int64_t h = int64_t{rowHeight(row, s.module)} * 1024 * side;
    next.first = rowWalk_move(row.first, s.acrossFirst, h);
    next.last = rowWalk_move(row.last, s.acrossLast, h);
    next.along = row.along;
    return next;
}

// Decodes the row of `row` through the linear tables: 0 a Code 49 row (its
// characters in `chars`), -1 not, 999 stop.
int32_t readRow(DecoderContext *ctx, const RowGeometry &row, const RowSearch &s, int32_t chars[8]) {
    if (!rowWalk_setCorners(ctx, row, s, 0))
        return -1;
    const int32_t got = cd1dcd00(ctx);
    if (got == kLinearStop || uiiytp00(ctx) != 0)
        return kLinearStop;
    const DecodeResult &r = ctx->result;
    if (got != 0 || r.symbologyEx != kCode49Ex || r.dataLength != 8)
        return -1;
    for (int32_t k = 0; k < 8; ++k)
        chars[k] = r.data[k];
    return 0;
}

constexpr int32_t kWalkRows = 9;

} // namespace

int32_t cd4lad00(DecoderContext *ctx, const int32_t corners[8]) {
    DecodeResult &r = ctx->result;
    LinearState &lin = ctx->linear;
    const FixPoint E[4] = {cornerPoint(corners, 0), cornerPoint(corners, 1),
                           cornerPoint(corners, 2), cornerPoint(corners, 3)};
    const FixPoint mid = between(between(E[0], E[2], 1, 2), between(E[1], E[3], 1, 2), 1, 2);
    if (r.symbologyEx != kCode49Ex || r.dataLength != 8 ||
        stacked_insideFoundSymbol(ctx, static_cast<float>(mid.x) / 1024.0f,
                                  static_cast<float>(mid.y) / 1024.0f, kCode49Ex))
        return rowWalk_fail(ctx);
    // The symbol buffer: rows in the order read, the seed row first.
    int32_t(*buffer)[8] = ctx->stacked.code49.chars;
    for (int32_t k = 0; k < 8; ++k)
        buffer[0][k] = r.data[k];
    // The mean estimate is in tenths of a sample; samples are half a pixel
    // (step 0), a pixel (1) or two (2).
    const int32_t keepStep = lin.samplingStep, keepMean = lin.moduleEstimate;
    const int32_t step10 = keepStep == 2 ? 20 : (keepStep == 0 ? 5 : 10);
    const int32_t X = (keepMean * step10 / 10 + 5) / 10;
    if (X < 1)
        return rowWalk_fail(ctx);

    // The decoded row's ends and the bar directions there.
    RowSearch s{};
    s.module = X;
    s.pitch = 10 * X;
    UnitVector along{0, 0};
    if (rowWalk_unit(&along, between(E[0], E[3], 1, 2), between(E[1], E[2], 1, 2)) == 0)
        return rowWalk_fail(ctx);
    const UnitVector back{-along.x, -along.y};
    if (!probeRowEnd(ctx, E[0], E[3], along, X, &s.first, &s.acrossFirst) ||
        !probeRowEnd(ctx, E[1], E[2], back, X, &s.last, &s.acrossLast))
        return uiiytp00(ctx) != 0 ? kLinearStop : rowWalk_fail(ctx);
    if (uiiytp00(ctx) != 0)
        return kLinearStop;
    s.along = along;
    RowGeometry seed{};
    int32_t got = rowWalk_findRow(ctx, s, kBorders, &seed);
    if (got == kLinearStop)
        return kLinearStop;
    if (got != 0)
        return rowWalk_fail(ctx);

    // The walk: up from the decoded row (from corner 3 towards corner 0)
    // until a row fails, then down from it until a row fails.
    RowGeometry top = seed, bottom = seed, row = seed;
    int32_t count = 1, above = -1, side = -1;
    while (count < kWalkRows) {
        const RowSearch next = nextRow(s, row, side);
        RowGeometry found{};
        got = rowWalk_findRow(ctx, next, kBorders, &found);
        if (got == 0)
            got = readRow(ctx, found, next, buffer[count]);
        if (got == kLinearStop) {
            lin.samplingStep = keepStep;
            lin.moduleEstimate = keepMean;
            return kLinearStop;
        }
        if (got == 0) {
            ++count;
            row = found;
            (side < 0 ? top : bottom) = found;
            continue;
        }
        if (side > 0)
            break;
        above = count - 1;
        side = 1;
        row = seed;
    }
    lin.samplingStep = keepStep;
    lin.moduleEstimate = keepMean;
    if (above < 0)
        return rowWalk_fail(ctx);

    // Top row first: the rows read upwards in reverse, then the decoded
    // row and the rows below it.
    int32_t chars[kWalkRows][8];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t from = i < above ? above - i : (i == above ? 0 : i);
        for (int32_t k = 0; k < 8; ++k)
            chars[i][k] = buffer[from][k];
    }
    int32_t len = 0, modifier = 0;
    if (code49_decodeSymbol(chars, count, r.data, RESULT_DATA_SIZE, &len, &modifier) != 0)
        return rowWalk_fail(ctx);
    r.dataLength = len;
    r.symbology = 0;
    r.symbologyEx = kCode49Ex;
    r.aimSymbology = 'T';
    r.aimModifier = static_cast<uint8_t>('0' + modifier);
    const FixPoint q[4] = {top.quad[0], top.quad[1], bottom.quad[2], bottom.quad[3]};
    for (int k = 0; k < 4; ++k) {
        r.corners[k][0] = fixRound(q[k].x);
        r.corners[k][1] = fixRound(q[k].y);
    }
    return 0;
}
