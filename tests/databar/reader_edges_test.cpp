// Edge cases of the DataBar readers on crafted scan states and lines:
// voting, finder pairs, checksums, the Expanded encodation methods and
// their rejections, and the Limited reader's line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databar/databar_api.h"
#include "databar/databar_common.h"
#include "databar_support.h"

namespace {

// A line without finders: the readers go straight to their state.
std::vector<int32_t> plainLine() {
    return std::vector<int32_t>(12, 30);
}

TEST(DataBarVote, AlternatesTakeOverOnlyAfterTheSlotLostItsConfidence) {
    int32_t value[1] = {-1}, finder[1] = {0}, weight[1] = {0}, count[1] = {0};
    int32_t altValue[1] = {-1}, altWeight[1] = {0}, altFinder[1] = {0};
    const DataBarVoteSlots s = {value, finder, weight, count, altValue, altWeight, altFinder};
    struct Step {
        int32_t value, finder;
        int32_t wantValue, wantCount, wantAlt;
    };
    const Step steps[] = {
        {5, 1, 5, 1, -1}, // empty slot: stored
        {5, 1, 5, 2, -1}, // agreeing: confidence up
        {7, 1, 5, 1, 7},  // disagreeing: down, becomes the alternate
        {7, 1, 5, 0, 7},  // the alternate again: down to 0
        {7, 1, 7, 1, 5},  // again at 0: the two change places
        {9, 2, 7, 1, 9},  // a third reading replaces the alternate
        {7, 2, 7, 1, 7},  // same value, other finder: a different reading
        {7, 1, 7, 2, 7},  {7, 1, 7, 3, 7}, {7, 1, 7, 3, 7}, // at most 3
    };
    for (const Step &st : steps) {
        dataBarVote(s, 0, st.value, st.finder, 10 * st.value);
        EXPECT_EQ(value[0], st.wantValue);
        EXPECT_EQ(count[0], st.wantCount);
        EXPECT_EQ(altValue[0], st.wantAlt);
        EXPECT_EQ(weight[0], 10 * value[0]);
    }
}

// A complete Omnidirectional state with the given finders, weights zero.
void completeOmni(DataBarLineState &d, const int32_t values[4], int32_t leftFinder,
                  int32_t rightFinder) {
    resetStates(d);
    for (int32_t s = 0; s < 4; ++s) {
        d.omni[s] = values[s];
        d.omni[4 + s] = s < 2 ? leftFinder : rightFinder;
        d.omni[8 + s] = 0;
        d.omni[12 + s] = 1;
    }
    d.omni[17] = 1;
}

TEST(DataBarOmniState, FinderPairsChecksumsAndValue) {
    const int32_t zeros[4] = {0, 0, 0, 0};
    struct Case {
        int32_t left, right;
        int32_t code;
    };
    // Weights sum to 0: only the pair (0, 0) agrees; 9 * 0 + 8 and 9 * 8 + 0
    // are pairs the standard leaves out.
    const Case cases[] = {{0, 0, 1}, {0, 8, -2}, {8, 0, -2}, {0, 1, -3}, {8, 8, -3}};
    for (const Case &c : cases) {
        DataBarLineState d;
        completeOmni(d, zeros, c.left, c.right);
        const LineResult r = readOmni(d, plainLine());
        EXPECT_EQ(r.code, c.code) << c.left << " " << c.right;
        if (c.code == 1) {
            EXPECT_EQ(r.text, gtinText("0000000000000"));
        }
        // A complete state answers the same on every line until a vote.
        EXPECT_EQ(readOmni(d, plainLine()).code, c.code);
    }
    // V of exactly 10^13: linkage, thirteen zeros.
    const int32_t ten13[4] = {1380, 202, 621, 1489};
    DataBarLineState d;
    completeOmni(d, ten13, 0, 0);
    const LineResult r = readOmni(d, plainLine());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, gtinText("0000000000000"));
    const int32_t below[4] = {1380, 202, 621, 1488};
    completeOmni(d, below, 0, 0);
    EXPECT_EQ(readOmni(d, plainLine()).text, gtinText("9999999999999"));
}

// Expanded state for n symbol characters whose weights are zero: the check
// character is 211 * (n - 4) (or `check`); the data characters, 12 bits
// each in finder-sequence order, from `bits` (linkage, method header and
// data, padded with zeros).
void fillExpanded(DataBarLineState &d, int32_t n, const std::string &bits, int32_t check = -1) {
    static const int8_t seq[10][11] = {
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
    resetStates(d);
    int32_t *v = d.expanded, *w = d.expanded + 48, *c = d.expanded + 72;
    auto put = [&](int32_t slot, int32_t value) {
        v[slot] = value;
        w[slot] = 0;
        c[slot] = 1;
    };
    put(0, check >= 0 ? check : 211 * (n - 4));
    std::string b;
    for (char ch : bits)
        if (ch == '0' || ch == '1')
            b.push_back(ch);
    b.resize(static_cast<size_t>(12 * (n - 1)), '0');
    const int32_t row = (n - 3) / 2;
    for (int32_t u = 1; u < n; ++u)
        put(2 * seq[row][u / 2] + (u & 1),
            std::stoi(b.substr(static_cast<size_t>(12 * (u - 1)), 12), nullptr, 2));
}

std::string bin(int32_t value, int32_t bits) {
    std::string s;
    for (int32_t k = bits - 1; k >= 0; --k)
        s.push_back(k < 31 && ((value >> k) & 1) ? '1' : '0');
    return s;
}

// Item number 9001234567890 (groups 001 234 567 890), check digit 8.
const std::string kItem = bin(1, 10) + bin(234, 10) + bin(567, 10) + bin(890, 10);
#define ITEM "0190012345678908"

TEST(DataBarExpandedState, MethodsAndRejections) {
    struct Case {
        const char *name;
        int32_t n;
        std::string bits; // linkage, header, data
        int32_t code;
        const char *text;
    };
    const Case cases[] = {
        {"0101 weight 10000 is AI 3203", 6, "0 0101" + kItem + bin(10000, 15), 1,
         ITEM "3203000000"},
        {"0101 weight 9999 is AI 3202", 6, "0 0101" + kItem + bin(9999, 15), 1, ITEM "3202009999"},
        {"0100 with linkage", 6, "1 0100" + kItem + bin(1750, 15), 2, ITEM "3103001750"},
        {"0100 of the wrong length", 8, "0 0100" + kItem + bin(1750, 15), 0, ""},
        {"0111 date 38400 writes no date", 8,
         "0 0111 00 0" + kItem + bin(0, 4) + bin(1750, 16) + bin(38400, 16), 1, ITEM "3100001750"},
        {"0111 date 38399 with AI 17", 8,
         "0 0111 11 0" + kItem + bin(0, 4) + bin(1750, 16) + bin(38399, 16), 1,
         ITEM "3100001750"
              "17991231"},
        {"0111 weight 999999", 8,
         "0 0111 00 1" + kItem + bin(999999 >> 16, 4) + bin(999999 & 0xffff, 16) + bin(0, 16), 1,
         ITEM "3209099999"
              "11000100"},
        {"0111 weight above 999999", 8,
         "0 0111 00 0" + kItem + bin(1000000 >> 16, 4) + bin(1000000 & 0xffff, 16) + bin(0, 16), 0,
         ""},
        {"01100 price", 6, "0 01100 00" + kItem + "11" + bin(12, 7), 1,
         ITEM "3923"
              "04"},
        {"01101 currency 999", 7, "0 01101 10" + kItem + "01" + bin(999, 10) + bin(12, 7), 1,
         ITEM "3931999"
              "04"},
        {"01101 currency above 999", 7, "0 01101 10" + kItem + "01" + bin(1000, 10) + bin(12, 7), 0,
         ""},
        {"group above 999", 6, "0 0100" + bin(1000, 10) + bin(0, 45), 0, ""},
        {"method 1 digit 9", 5, "0 1 10" + bin(9, 4) + kItem, 1, ITEM},
        {"method 1 digit above 9", 5, "0 1 10" + bin(10, 4) + kItem, 0, ""},
        {"a failed general-purpose field", 4, "0 00 00 0000 00100 11111110", 0, ""},
    };
    for (const Case &c : cases) {
        DataBarLineState d;
        fillExpanded(d, c.n, c.bits);
        const LineResult r = readExpanded(d, plainLine());
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
    }
    // A failed general-purpose field resets the state.
    DataBarLineState d;
    fillExpanded(d, 4, "0 00 00 0000 00100 11111110");
    readExpanded(d, plainLine());
    EXPECT_EQ(d.expanded[0], -1);
    EXPECT_EQ(d.expanded[72 + 1], 0);
}

TEST(DataBarExpandedState, CheckCharacterAndSequence) {
    // Method 00 with variable-length bits that must agree with N = 4.
    DataBarLineState d;
    fillExpanded(d, 4, "0 00 00 0001100");
    LineResult r = readExpanded(d, plainLine());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.text, "04");
    fillExpanded(d, 4, "0 00 10 0001100");
    EXPECT_EQ(readExpanded(d, plainLine()).code, 0) << "odd/even bit wrong";
    fillExpanded(d, 4, "0 00 01 0001100");
    EXPECT_EQ(readExpanded(d, plainLine()).code, 0) << "more-than-14 bit wrong";
    // A check character naming more than 22 characters has no sequence.
    fillExpanded(d, 4, "0 00 00 0001100", 211 * 19);
    EXPECT_EQ(readExpanded(d, plainLine()).code, 0);
    // Checksum mismatch: nothing, the state stays for later lines.
    fillExpanded(d, 4, "0 00 00 0001100", 1);
    EXPECT_EQ(readExpanded(d, plainLine()).code, 0);
    EXPECT_EQ(d.expanded[0], 1);
    // A missing character on a short line: a row of a stacked symbol, the
    // row hint ceil(N / characters present).
    fillExpanded(d, 6, "0 0100" + kItem + bin(1750, 15));
    d.expanded[72 + 6] = 0; // sequence position 2 (before B2)
    r = readExpanded(d, plainLine());
    EXPECT_EQ(r.code, 52);
    EXPECT_EQ(d.rowHint, 3);
    // The same on a line that runs on past the characters present.
    EXPECT_EQ(readExpanded(d, std::vector<int32_t>(32, 30)).code, -52);
    // The check character missing: 50 on a short line, 0 on a long one.
    fillExpanded(d, 6, "0 0100" + kItem + bin(1750, 15));
    d.expanded[72] = 0;
    d.expanded[72 + 6] = d.expanded[72 + 7] = 2; // one pair established
    EXPECT_EQ(readExpanded(d, plainLine()).code, 50);
    EXPECT_EQ(readExpanded(d, std::vector<int32_t>(32, 30)).code, 0);
}

TEST(DataBarExpandedLine, ThirtyOnePositionsWithoutFinderEndTheLine) {
    const auto rows = zintRows("DBAR_EXP", "[01]90012345678908[3103]001750");
    ASSERT_EQ(rows.size(), 1u);
    // The first finder lies 9 elements into the symbol.
    for (int32_t lead : {18, 24}) {
        std::vector<int32_t> w(static_cast<size_t>(lead), 30);
        const auto symbol = lineWidths(rows[0], {30, 0, 0, false, 1});
        w.insert(w.end(), symbol.begin(), symbol.end());
        DataBarLineState d;
        resetStates(d);
        EXPECT_EQ(readExpanded(d, w).code, lead == 18 ? 1 : 0) << lead;
    }
}

TEST(DataBarLimitedLine, EndsAndShortLines) {
    const auto rows = zintRows("DBAR_LTD", "0123456789012");
    ASSERT_EQ(rows.size(), 1u);
    const auto w = lineWidths(rows[0], {30, 0, 0, false, 1});
    ASSERT_EQ(w.size(), 45u);
    // Read from the line's own guard: the element beside the left guard is
    // outside the line (-1), the one after the right character inside.
    LineResult r = readLimited(w);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, -1);
    std::vector<int32_t> rev(w.rbegin(), w.rend());
    r = readLimited(rev);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.first, -1);
    EXPECT_EQ(r.last, 0);
    // 42 elements or fewer: nothing.
    EXPECT_EQ(readLimited(std::vector<int32_t>(w.begin(), w.begin() + 42)).code, 0);
    EXPECT_EQ(readLimited(std::vector<int32_t>(w.begin() + 1, w.begin() + 43)).code, 0);
}

} // namespace
