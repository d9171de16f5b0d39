// The symbol's last steps once its codewords are read: unread codewords as
// erasures, error correction with the level's reserve, the length
// descriptor and the symbol sizes that are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/settings.h"
#include "stacked/pdf417.h"
#include "support/context.h"

namespace {

// Check codewords of a PDF417 over GF(929): the generator has the roots
// 3^1 .. 3^k; the codewords are the negated remainder.
std::vector<int32_t> withCheck(std::vector<int32_t> data, int32_t k) {
    std::vector<int32_t> g = {1}; // lowest power first
    int32_t root = 1;
    for (int32_t i = 1; i <= k; ++i) {
        root = root * 3 % 929;
        std::vector<int32_t> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j + 1] = (next[j + 1] + g[j]) % 929;
            next[j] = (next[j] + 929 - g[j] * root % 929) % 929;
        }
        g = next;
    }
    std::vector<int32_t> rem(static_cast<size_t>(k), 0); // rem[k-1] highest
    for (int32_t d : data) {
        const int32_t t = (d + rem[static_cast<size_t>(k - 1)]) % 929;
        for (int32_t j = k - 1; j >= 1; --j)
            rem[static_cast<size_t>(j)] =
                (rem[static_cast<size_t>(j - 1)] + 929 - t * g[static_cast<size_t>(j)] % 929) % 929;
        rem[0] = (929 - t * g[0] % 929) % 929;
    }
    for (int32_t j = k - 1; j >= 0; --j)
        data.push_back((929 - rem[static_cast<size_t>(j)]) % 929);
    return data;
}

struct Symbol {
    int32_t rows, columns, level;
    std::vector<int32_t> codewords;
};

// "ABCD" padded with 900 to fill rows x columns with the level's check
// codewords, the length descriptor first.
Symbol makeSymbol(int32_t rows, int32_t columns, int32_t level) {
    const int32_t n = rows * columns, ec = pdf417_ecCount(level);
    std::vector<int32_t> data = {n - ec, 1, 63};
    while (static_cast<int32_t>(data.size()) < n - ec)
        data.push_back(900);
    return {rows, columns, level, withCheck(data, ec)};
}

struct Finished {
    int32_t result;
    std::string text;
    int32_t quality, errors, erasures;
};

// Damaged: position -> value (-1 an unread codeword).
Finished finish(const Symbol &s, const std::vector<std::pair<int32_t, int32_t>> &damage) {
    auto ctx = zeroedContext();
    ctx->linear.locatorId = kPdfLocator;
    ctx->active.activeSymbologyMask = SYM_PDF417;
    CodewordGrid &g = ctx->stacked.grid;
    g.rows = s.rows;
    g.columns = s.columns;
    for (size_t i = 0; i < s.codewords.size() && i < static_cast<size_t>(kPdfMaxCodewords); ++i)
        g.codewords[i] = s.codewords[i];
    for (const auto &d : damage)
        g.codewords[d.first] = d.second;
    Finished f{};
    f.result = pdf417_correctAndFinish(ctx.get(), pdf417_ecCount(s.level), s.level);
    f.text.assign(reinterpret_cast<const char *>(ctx->result.data),
                  static_cast<size_t>(f.result == 0 ? ctx->result.dataLength : 0));
    f.quality = ctx->result.quality;
    f.errors = ctx->result.auxWord1;
    f.erasures = ctx->result.auxWord2;
    return f;
}

TEST(Pdf417Correction, LevelCodewordCounts) {
    for (int32_t level = 0; level <= 8; ++level)
        EXPECT_EQ(pdf417_ecCount(level), 2 << level) << level;
    EXPECT_EQ(pdf417_ecCount(9), 0);
    EXPECT_EQ(pdf417_ecCount(-1), 0);
}

// 2 x errors + erasures up to the check codewords less the reserve (2 at
// level 0 or beyond three errors, else 3) read; one more is refused, never
// delivered as something else.
TEST(Pdf417Correction, ErrorsAndErasuresUpToTheReserve) {
    struct Case {
        int32_t level, errors, erasures;
        bool reads;
    };
    const Case cases[] = {
        {2, 0, 0, true},  {2, 2, 1, true},   {2, 2, 2, false},  {2, 0, 5, true},  {2, 0, 6, false},
        {2, 3, 0, false}, {4, 14, 2, true},  {4, 14, 3, false}, {4, 0, 29, true}, {4, 0, 30, false},
        {1, 0, 1, true},  {1, 1, 0, false},  {0, 0, 0, true},   {3, 4, 6, true},  {3, 4, 7, false},
        {3, 2, 9, true},  {3, 2, 10, false},
    };
    for (const Case &c : cases) {
        const Symbol s = makeSymbol(12, 4, c.level);
        std::vector<std::pair<int32_t, int32_t>> damage;
        int32_t at = 1;
        for (int32_t e = 0; e < c.errors; ++e, at += 2)
            damage.push_back({at, (s.codewords[static_cast<size_t>(at)] + 17 + e) % 929});
        for (int32_t e = 0; e < c.erasures; ++e, at += 1)
            damage.push_back({at, -1});
        const Finished f = finish(s, damage);
        const std::string name = "level " + std::to_string(c.level) + ", " +
                                 std::to_string(c.errors) + " errors, " +
                                 std::to_string(c.erasures) + " erasures";
        if (c.reads) {
            EXPECT_EQ(f.result, 0) << name;
            EXPECT_EQ(f.text, "ABCD") << name;
            EXPECT_EQ(f.errors, c.errors) << name;
            EXPECT_EQ(f.erasures, c.erasures) << name;
            if (c.errors + c.erasures > 0)
                EXPECT_LT(f.quality, 100) << name;
            else
                EXPECT_EQ(f.quality, 100) << name;
        } else {
            EXPECT_NE(f.result, 0) << name;
            EXPECT_TRUE(f.result == -4 || f.result == -5) << name << ": " << f.result;
            EXPECT_EQ(f.text, "") << name;
        }
    }
}

TEST(Pdf417Correction, SizesAndLengthDescriptorsRefused) {
    // Two codewords at level 0 leave no data.
    EXPECT_EQ(finish(makeSymbol(2, 1, 0), {}).result, -4);
    // More than 928 codewords is no symbol.
    Symbol big = makeSymbol(30, 30, 2);
    big.rows = 31;
    EXPECT_EQ(finish(big, {}).result, -4);
    EXPECT_EQ(finish(makeSymbol(90, 10, 5), {}).result, 0);
    // A length descriptor below 1 fails as a data error; one beyond the
    // data is held to the data.
    Symbol s = makeSymbol(6, 3, 1);
    std::vector<int32_t> data(s.codewords.begin(), s.codewords.end() - 4);
    data[0] = 0;
    s.codewords = withCheck(data, 4);
    EXPECT_EQ(finish(s, {}).result, -6);
    s = makeSymbol(6, 3, 1);
    data.assign(s.codewords.begin(), s.codewords.end() - 4);
    data[0] = 500;
    s.codewords = withCheck(data, 4);
    const Finished f = finish(s, {});
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.text, "ABCD");
    // A descriptor of 2 ends the data after "AB".
    data[0] = 2;
    s.codewords = withCheck(data, 4);
    EXPECT_EQ(finish(s, {}).text, "AB");
}

} // namespace
