// Trelmark test encoder. It keeps its own copy of the format's constants
// and registers (not the decoder's), so that a change on either side shows
// as symbols that no longer read.
#include "trelmark_encode.h"

#include "modules.h"

namespace {

// The field of the codewords, and the first data codeword of CSI mode.
constexpr int32_t kP = 1789;
constexpr int32_t kCsiMark = 1376;

// The scrambling registers: right-shifting Galois registers, the
// permutation's of 4 to 10 bits by the number of values, the three
// whitening registers of 8, 9 and 10 bits; seeds for low bits all zero.
constexpr uint32_t kPermutationTaps[7] = {0xC, 0x14, 0x30, 0x60, 0xB8, 0x110, 0x240};
constexpr uint32_t kWhiteningTaps[3] = {0x8E, 0x108, 0x204};
constexpr uint32_t kPermutationSubstitute = 0x5;
constexpr uint32_t kWhiteningSubstitutes[3] = {0xA5, 0x15A, 0x2B4};
// The inner layer's seed when the data sum to a multiple of the field.
constexpr int32_t kSeedSubstitute = 1000;

// A nonzero state never becomes zero, since the taps include the register's top bit; a zero state
// would stay zero for good, which is why the callers replace a zero seed.
uint32_t registerStep(uint32_t s, uint32_t taps) {
    return (s >> 1) ^ ((s & 1u) != 0 ? taps : 0u);
}

// position[i]: where value i of k goes, from the register seeded with `seed`.
void permutation(int32_t k, uint32_t seed, int32_t *position) {
    // The narrowest register with k < 2^w, but at least 4 bits. k must stay at or below 1023, or
    // positions would repeat; the largest grid has 596 codewords.
    int32_t w = 4;
    while (w < 10 && k >= (1 << w))
        ++w;
    const uint32_t taps = kPermutationTaps[w - 4];
    uint32_t s = seed & ((1u << w) - 1);
    if (s == 0)
        s = kPermutationSubstitute;
    for (int32_t i = 0; i < k; ++i) {
        // The register runs through the values 1 to 2^w - 1 once each, so dropping those above k
        // leaves each of 1 to k exactly once. With k = 12 and seed 12 the states 6, 3, 13, 10 give
        // positions 5, 2, (13 skipped), 9.
        do
            s = registerStep(s, taps);
        while (s > static_cast<uint32_t>(k));
        position[i] = static_cast<int32_t>(s) - 1;
    }
}

// The three whitening registers; next() steps them and gives the value
// the decoder adds (their sum less one).
struct Whitening {
    uint32_t s[3];
    explicit Whitening(uint32_t seed) {
        for (int32_t r = 0; r < 3; ++r) {
            s[r] = seed & ((1u << (8 + r)) - 1);
            if (s[r] == 0)
                s[r] = kWhiteningSubstitutes[r];
        }
    }
    // Each register is at least 1 after a step, so the value lies between 2 and 255 + 511 + 1023 -
    // 1 = 1788, the largest field element. Seed 12 steps all three registers to 6 and gives 17.
    // Calls advance the state, so values must be whitened in index order.
    int32_t next() {
        int32_t v = -1;
        for (int32_t r = 0; r < 3; ++r) {
            s[r] = registerStep(s[r], kWhiteningTaps[r]);
            v += static_cast<int32_t>(s[r]);
        }
        return v;
    }
};

// Error-correction codewords of n: level 0 high, 1 low.
int32_t checkCount(int32_t n, int32_t level) {
    // n is four times the cell count, so n / 4 is exact. For 12 codewords the high level gives 9
    // checks and the low one 5; any level other than 0 counts as low.
    return level == 0 ? n / 4 + 6 : (n / 4 + 1) / 2 + 3;
}

int32_t choose(int32_t n, int32_t k) {
    if (k < 0 || n < k)
        return 0;
    int64_t r = 1;
    // The division is exact at each step, because r is then itself a binomial coefficient, of n -
    // k + i over i.
    for (int32_t i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return static_cast<int32_t>(r);
}

int32_t mod(int64_t v) {
    // The remainder of a negative value is negative in C++, so it is moved up into 0 to 1788.
    const int64_t r = v % kP;
    return static_cast<int32_t>(r < 0 ? r + kP : r);
}

int32_t power2(int32_t e) {
    int64_t r = 1;
    for (int32_t i = 0; i < e; ++i)
        r = r * 2 % kP;
    return static_cast<int32_t>(r);
}

// Systematic Reed-Solomon: data first, then e check codewords, so that the
// codeword polynomial (first value highest) vanishes at 2^1 .. 2^e.
std::vector<int32_t> rsEncode(const std::vector<int32_t> &data, int32_t e) {
    // The generator, highest power first with a leading 1, is multiplied by (x - 2^i) in each
    // round.
    std::vector<int64_t> g = {1};
    for (int32_t i = 1; i <= e; ++i) {
        const int32_t root = power2(i);
        std::vector<int64_t> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k] = mod(next[k] + g[k]);
            next[k + 1] = mod(next[k + 1] - g[k] * root);
        }
        g = next;
    }
    std::vector<int64_t> rem(static_cast<size_t>(e), 0);
    for (int32_t d : data) {
        // One step of long division by g: f is the leading coefficient to cancel, and the
        // remainder shifts up one place. It needs e of at least 1, which checkCount ensures.
        const int64_t f = mod(d + rem[0]);
        for (int32_t k = 0; k < e; ++k) {
            const int64_t nextRem = k + 1 < e ? rem[static_cast<size_t>(k) + 1] : 0;
            rem[static_cast<size_t>(k)] = mod(nextRem - f * g[static_cast<size_t>(k) + 1]);
        }
    }
    std::vector<int32_t> out = data;
    // Negating the remainder makes the whole polynomial divisible by g. With e = 1 and data {5}
    // the remainder is 10 and the check 1779; at x = 2 that is 5 * 2 + 1779 = 1789, which is 0 in
    // the field.
    for (int64_t r : rem)
        out.push_back(mod(-r));
    return out;
}

// Scrambles values as the decoder's layer undoes it: whitening subtracted,
// then the permutation applied.
std::vector<int32_t> scramble(const std::vector<int32_t> &values, uint32_t seed) {
    const int32_t k = static_cast<int32_t>(values.size());
    std::vector<int32_t> whitened(values.size());
    Whitening w(seed);
    for (int32_t i = 0; i < k; ++i)
        whitened[static_cast<size_t>(i)] = mod(values[static_cast<size_t>(i)] - w.next());
    std::vector<int32_t> position(values.size());
    permutation(k, seed, position.data());
    std::vector<int32_t> out(values.size());
    // Output i is taken from position[i], so undoing it means storing value i at position[i] first
    // and adding the whitening afterwards, in index order.
    for (int32_t i = 0; i < k; ++i)
        out[static_cast<size_t>(i)] =
            whitened[static_cast<size_t>(position[static_cast<size_t>(i)])];
    return out;
}

// Turns a rank into the rank-th set of four ascending positions out of 16, in lexicographic order:
// 0 gives 0, 1, 2, 3 and 455 gives 1, 2, 3, 4. The rank must be below 1820, the number of such
// sets, or the search finds no end; field elements reach only 1788.
void unrank(int32_t rank, int32_t p[4]) {
    int32_t from = 0;
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t x = from;; ++x) {
            // The number of sets that have x as their k-th position, given the earlier ones; the
            // rank skips that many when it lies beyond them.
            const int32_t c = choose(15 - x, 3 - k);
            if (rank < c) {
                p[k] = x;
                from = x + 1;
                break;
            }
            rank -= c;
        }
    }
}

} // namespace

// Works greedily from left to right without looking ahead: "ab" becomes 1, "12" becomes 1036 and
// "A" becomes 1189 in the default mode. In CSI mode "ab" becomes 513, after the two leading
// codewords.
std::vector<int32_t> trelmark_encodeText(const std::string &text, bool csi) {
    // Where the code ranges of the two modes begin.
    const int32_t pairBase = csi ? 512 : 0, digitBase = csi ? 0 : 1024,
                  singleBase = csi ? 103 : 1124, highBase = csi ? 256 : 1378;
    std::vector<int32_t> out;
    if (csi) {
        out.push_back(kCsiMark);
        out.push_back(0);
    }
    auto pairChar = [csi](unsigned char c) {
        return (c >= 'a' && c <= 'z') ? c - 'a'
               : c == '.'             ? 26
               : c == '/'             ? 27
               : (csi && c == '|')    ? 28
                                      : -1;
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char d = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (i + 1 < text.size() && pairChar(c) >= 0 && pairChar(d) >= 0) {
            out.push_back(pairBase + 32 * pairChar(c) + pairChar(d));
            i += 2;
        } else if (i + 1 < text.size() && c >= '0' && c <= '9' && d >= '0' && d <= '9') {
            out.push_back(digitBase + 10 * (c - '0') + (d - '0'));
            i += 2;
        } else {
            // The byte is unsigned here, so values from 128 up reach the high range, which starts
            // at 1378 + 128 = 1506, or 384 in CSI mode.
            out.push_back((c < 128 ? singleBase : highBase) + c);
            ++i;
        }
    }
    return out;
}

std::vector<int32_t> trelmark_symbolCodewords(const std::vector<int32_t> &data, int32_t cells,
                                              int32_t level, bool scrambled) {
    // Three cells at level 0 give n = 12, e = 9 and m = 3. An empty result tells the caller that
    // the data do not fit.
    const int32_t n = 4 * cells, e = checkCount(n, level), m = n - e;
    if (m < 1 || static_cast<int32_t>(data.size()) > m)
        return {};
    std::vector<int32_t> payload = data;
    const bool csi = !data.empty() && data[0] == kCsiMark;
    // The padding value depends on the mode, and neither is a codeword that trelmark_encodeText
    // produces for characters in that mode.
    payload.resize(static_cast<size_t>(m), csi ? 100 : 1505);
    std::vector<int32_t> inner = payload;
    if (scrambled) {
        int64_t sum = 0;
        for (int32_t v : payload)
            sum += v;
        // The layer's seed is the payload's own sum, which the layer preserves, so a reader can
        // find it from the scrambled values alone.
        const int32_t t = mod(sum) == 0 ? kSeedSubstitute : mod(sum);
        // The first m - 1 go through the layer; the last makes the sum of
        // the layer's output agree with the payload's sum.
        std::vector<int32_t> layered(static_cast<size_t>(m));
        Whitening w(static_cast<uint32_t>(t));
        int64_t part = 0;
        for (int32_t i = 0; i + 1 < m; ++i) {
            layered[static_cast<size_t>(i)] = mod(payload[static_cast<size_t>(i)] - w.next());
            part += layered[static_cast<size_t>(i)];
        }
        // The last value takes no whitening of its own. For payload {1, 1505, 1505} the sum is
        // 3011 and t = 1222; the first two become 1494 and 437, and the last 3011 - 1931 = 1080,
        // so the sum modulo 1789 is still 1222.
        layered[static_cast<size_t>(m) - 1] = mod(sum - part);
        std::vector<int32_t> position(static_cast<size_t>(m));
        permutation(m, static_cast<uint32_t>(t), position.data());
        for (int32_t i = 0; i < m; ++i)
            inner[static_cast<size_t>(i)] =
                layered[static_cast<size_t>(position[static_cast<size_t>(i)])];
    }
    // The check codewords cover the inner layer's output, while the outer layer covers data and
    // checks alike. Its seed is n, known from the grid size, so it can be undone before error
    // correction.
    std::vector<int32_t> full = rsEncode(inner, e);
    return scrambled ? scramble(full, static_cast<uint32_t>(n)) : full;
}

// Draws each cell as 10 by 10 modules: a one-module ring around four 4 by 4 blocks, one codeword
// each, in the order top left, top right, bottom left, bottom right. Cells take codewords row by
// row.
std::vector<uint8_t> trelmark_cellModules(const std::vector<int32_t> &codewords, int32_t rows,
                                          int32_t columns) {
    const int32_t stride = 10 * columns;
    std::vector<uint8_t> out(static_cast<size_t>(100 * rows * columns), 0);
    static const int32_t origins[4][2] = {{1, 1}, {1, 5}, {5, 1}, {5, 5}};
    size_t k = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // Rings alternate like a chessboard, starting with 1 at the top left, so that
            // neighbouring cells differ at their shared edge.
            const uint8_t ring = ((r + c) & 1) == 0 ? 1 : 0;
            for (int32_t i = 0; i < 10; ++i)
                for (int32_t j = 0; j < 10; ++j)
                    if (i == 0 || j == 0 || i == 9 || j == 9)
                        out[static_cast<size_t>((10 * r + i) * stride + 10 * c + j)] = ring;
            for (int32_t b = 0; b < 4; ++b, ++k) {
                // Blocks past the end of the codewords are drawn as value 0.
                const int32_t value = k < codewords.size() ? codewords[k] : 0;
                int32_t p[4];
                unrank(value, p);
                // Even blocks have four 1s among 0s and odd blocks four 0s among 1s, so a cell's
                // interior holds 32 of each whatever its data.
                const uint8_t minority = (b & 1) == 0 ? 1 : 0;
                for (int32_t q = 0; q < 16; ++q) {
                    const bool inMinority = q == p[0] || q == p[1] || q == p[2] || q == p[3];
                    out[static_cast<size_t>((10 * r + origins[b][0] + q / 4) * stride + 10 * c +
                                            origins[b][1] + q % 4)] =
                        inMinority ? minority : static_cast<uint8_t>(1 - minority);
                }
            }
        }
    return out;
}

// The start pattern fills 9 columns; the rest is blank, one column for several rows and eight for
// a single row.
int32_t trelmark_startWidth(int32_t rows) {
    return rows == 1 ? 17 : 10;
}

std::vector<uint8_t> trelmark_symbolModules(const std::vector<int32_t> &codewords, int32_t rows,
                                            int32_t columns) {
    const std::vector<uint8_t> cells = trelmark_cellModules(codewords, rows, columns);
    const int32_t w = trelmark_startWidth(rows), inner = 10 * columns, stride = w + inner;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * 10 * static_cast<size_t>(rows), 0);
    for (int32_t y = 0; y < 10 * rows; ++y) {
        uint8_t *line = &out[static_cast<size_t>(y) * static_cast<size_t>(stride)];
        // Each module line starts with 1 1 1 1 1 0 1 0 1; the columns from there to w keep their
        // initial 0.
        for (int32_t x = 0; x < 9; ++x)
            line[x] = (x < 5 || x == 6 || x == 8) ? 1 : 0;
        for (int32_t x = 0; x < inner; ++x)
            line[w + x] =
                cells[static_cast<size_t>(y) * static_cast<size_t>(inner) + static_cast<size_t>(x)];
    }
    return out;
}

// On failure `err` is set and `out` is left as it was; on success `err` is not touched. A grid of
// 1 by 3 cells gives 10 rows and 17 + 30 = 47 columns.
bool trelmark_symbol(const std::string &text, int32_t rows, int32_t columns, int32_t level,
                     bool scrambled, SymbolModules &out, std::string &err, bool csi) {
    if (rows < 1 || columns < 1 || rows * columns < 3 || rows * columns > 149) {
        err = "Trelmark grids hold 3 to 149 cells";
        return false;
    }
    const std::vector<int32_t> cw =
        trelmark_symbolCodewords(trelmark_encodeText(text, csi), rows * columns, level, scrambled);
    if (cw.empty()) {
        err = "data do not fit the grid at that level";
        return false;
    }
    out = SymbolModules{};
    out.cells = trelmark_symbolModules(cw, rows, columns);
    out.rows = 10 * rows;
    out.cols = trelmark_startWidth(rows) + 10 * columns;
    out.rowHeights.assign(static_cast<size_t>(out.rows), 1.0);
    return true;
}
