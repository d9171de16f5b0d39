/*
 * Fills ctx->dotcode with test symbols along two routes. One runs zint, parses its dump into a
 * module grid and copies the dots out; the other computes masked codewords, check codewords and
 * dot order itself. Both write sampleOdd lines of sampleEven / 2 dots, one line after another, so
 * index line * (even / 2) + dot means the same in either.
 */
#include "dotcode_support.h"

#include <map>
#include <tuple>

#include "cellgrid/dotcode.h"
#include "frame/context.h"

// A failed zint run returns an empty grid that is not cached, so the next call tries again.
SymbolModules dotSymbol(const std::string &data, const std::vector<std::string> &extra) {
    static std::map<std::pair<std::string, std::vector<std::string>>, SymbolModules> cache;
    const auto key = std::make_pair(data, extra);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    std::vector<std::string> argv = {"zint", "-b", "DOTCODE", "--dump", "-d", data};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string out, err;
    SymbolModules m;
    if (toolkit_run_command(argv, out, err) != 0)
        return m;
    // The width: a DotCode symbol's rows alternate their dot positions, so
    // the padded dump is cut at the widest row's last dot or the one after.
    std::string e;
    modules_parse_dump(out, m, e);
    // A last column without dots is still part of the symbol when the row
    // count and column count would otherwise have the same parity.
    if (((m.cols + m.rows) & 1) == 0) {
        // With 14 rows and 20 columns the sum 34 is even, so the dump is parsed again at 21
        // columns; if that fails, the narrower grid stays.
        SymbolModules wide;
        if (modules_parse_dump(out, wide, e, m.cols + 1))
            m = wide;
    }
    cache.emplace(key, m);
    return m;
}

void dotSampleFromModules(DecoderContext *ctx, const SymbolModules &m) {
    DotCodeState &s = ctx->dotcode;
    int32_t k = 0;
    if (m.rows % 2 == 0) {
        s.sampleEven = m.rows;
        s.sampleOdd = m.cols;
        for (int c = 0; c < m.cols; ++c)
            for (int r = 0; r < m.rows; ++r)
                if ((r + c) % 2 == 0)
                    s.sample[k++] = m.dark(c, r) ? 1 : 0;
    } else {
        s.sampleEven = m.cols;
        s.sampleOdd = m.rows;
        for (int r = m.rows - 1; r >= 0; --r)
            for (int c = 0; c < m.cols; ++c)
                if ((r + c) % 2 == 0)
                    s.sample[k++] = m.dark(c, r) ? 1 : 0;
    }
}

// Data and check codewords share n places: nd data need nd / 2 + 3 checks. For even 14, odd 21: d
// = 147, n = 16, q = 4, and 13 < 14 admits one more, giving 9 data and 7 checks.
int dotDataCapacity(int even, int odd) {
    const int d = odd * (even / 2);
    const int n = (d - 2) / 9;
    const int q = (n - 3) / 3;
    return 2 * q + (3 * q + 1 < n - 2 ? 1 : 0);
}

void dotEncodeSample(DecoderContext *ctx, const std::vector<int> &data, int mask, int even, int odd,
                     const std::vector<int> &invalid) {
    // Indexed by the mask, which must be 0 to 3. With mask 2, value 100 at k = 20 becomes (100 +
    // 140) % 113 = 14.
    static const int kFactor[4] = {0, 3, 7, 17};
    const int nd = static_cast<int>(data.size());
    const int nc = nd / 2 + 3;
    std::vector<int> cw;
    cw.push_back(mask);
    for (int k = 0; k < nd; ++k)
        cw.push_back((data[static_cast<size_t>(k)] + k * kFactor[mask]) % 113);
    // Check codewords: the remainder of c(x) x^nc by the generator with
    // roots 3^1 .. 3^nc over GF(113), c_0 the highest power.
    std::vector<int> g = {1};
    int root = 3;
    // Each pass multiplies g by (x - root): {1} becomes {1, 110}, then {1, 101, 27}.
    for (int i = 0; i < nc; ++i) {
        std::vector<int> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j] = (next[j] + g[j]) % 113;
            next[j + 1] = (next[j + 1] + 113 - g[j] * root % 113) % 113;
        }
        g = next;
        root = root * 3 % 113;
    }
    std::vector<int> rem(cw.begin(), cw.end());
    rem.resize(cw.size() + static_cast<size_t>(nc), 0);
    for (size_t i = 0; i < cw.size(); ++i) {
        const int f = rem[i];
        if (f == 0)
            continue;
        // g[0] is 1, so rem[i] itself is the quotient term and needs no inverse.
        for (size_t j = 1; j < g.size(); ++j)
            rem[i + j] = (rem[i + j] + 113 - f * g[j] % 113) % 113;
    }
    // The negated remainder makes the whole codeword polynomial divisible by g. The offset uses nd
    // because cw grows in this loop.
    for (int i = 0; i < nc; ++i)
        cw.push_back((113 - rem[static_cast<size_t>(1 + nd + i)]) % 113);
    // The dot stream: mask, patterns, spare dots set; corners last.
    const int perLine = even / 2, d = odd * perLine;
    std::vector<int> bits;
    bits.push_back(cw[0] >> 1);
    bits.push_back(cw[0] & 1);
    for (size_t j = 1; j < cw.size(); ++j) {
        int p = dotPattern(cw[j]);
        for (int bad : invalid)
            if (bad == static_cast<int>(j))
                p = 0x1ff;
        for (int b = 8; b >= 0; --b)
            bits.push_back((p >> b) & 1);
    }
    while (static_cast<int>(bits.size()) < d)
        bits.push_back(1);
    const int last = perLine - 1;
    // The last six bits of the stream land here; for d = 147 these are positions 146, 6, 139, 13,
    // 140 and 0.
    const int corners[6] = {(odd - 1) * perLine + last, last,
                            (odd - 2) * perLine + last, perLine + last,
                            (odd - 1) * perLine,        0};
    std::vector<int> order;
    for (int p = 0; p < d; ++p) {
        bool corner = false;
        for (int c : corners)
            corner = corner || c == p;
        if (!corner)
            order.push_back(p);
    }
    for (int c : corners)
        order.push_back(c);
    DotCodeState &s = ctx->dotcode;
    for (int i = 0; i < d; ++i)
        s.sample[order[static_cast<size_t>(i)]] =
            static_cast<uint8_t>(bits[static_cast<size_t>(i)]);
    s.sampleEven = even;
    s.sampleOdd = odd;
}
