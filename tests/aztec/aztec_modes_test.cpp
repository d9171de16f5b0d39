// The character modes of the Aztec data decoder on hand-made bit streams:
// FNC1 by position, ECI designators and doubled backslashes, the reserved
// flag, structured-append headers, both binary-shift lengths, stuffed bits
// and a message too long for the result's data field.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "aztec/aztec_decode.h"
#include "support/context.h"

namespace {

// Codes as (value, bits) packed into codewords of `width` bits with the
// stuffing of the symbol (a codeword whose first width - 1 bits are equal
// gets the other value as its last bit) and padded with ones.
std::vector<uint16_t> pack(const std::vector<std::pair<int, int>> &codes, int width) {
    std::vector<int> bits;
    for (const auto &[value, n] : codes)
        for (int k = n - 1; k >= 0; --k)
            bits.push_back((value >> k) & 1);
    std::vector<uint16_t> words;
    size_t i = 0;
    while (i < bits.size()) {
        int w = 0, taken = 0;
        for (; taken < width - 1; ++taken)
            w = (w << 1) | (i + taken < bits.size() ? bits[i + taken] : 1);
        i += width - 1;
        const int top = (1 << (width - 1)) - 1;
        if (w == 0 || w == top) {
            w = (w << 1) | (w == 0 ? 1 : 0);
        } else {
            w = (w << 1) | (i < bits.size() ? bits[i] : 1);
            ++i;
        }
        words.push_back(static_cast<uint16_t>(w));
    }
    return words;
}

// Upper-mode codes of letters and the shifts and latches used below.
constexpr int kPS = 0, kSpace = 1, kML = 29, kDL = 30, kBS = 31, kUL = 29, kPL = 30;
int letter(char c) {
    return c - 'A' + 2;
}
int digit(char c) {
    return c - '0' + 2;
}

struct Outcome {
    int32_t result;
    std::string data;
    int32_t flags;
    int32_t position, count;
};

Outcome run(const std::vector<std::pair<int, int>> &codes, uint32_t transmit = 0, int width = 8) {
    auto ctx = zeroedContext();
    ctx->active.activeTransmitOptions = transmit;
    const std::vector<uint16_t> w = pack(codes, width);
    AztecResultFlags f{};
    Outcome r{};
    r.result = aztecDecodeCodewords(ctx.get(), &f, w.data(), static_cast<int32_t>(w.size()), width);
    r.data.assign(reinterpret_cast<const char *>(ctx->result.data),
                  static_cast<size_t>(ctx->result.dataLength));
    r.flags = f.flags;
    r.position = f.position;
    r.count = f.count;
    return r;
}

// FLG(n) is P/S, Punct code 0 and three bits.
std::vector<std::pair<int, int>> flag(int n) {
    return {{kPS, 5}, {0, 5}, {n, 3}};
}

std::vector<std::pair<int, int>> cat(std::vector<std::vector<std::pair<int, int>>> parts) {
    std::vector<std::pair<int, int>> all;
    for (auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// FNC1 first: flag 1 and no character; after one letter, or after two
// digits: flag 2 and no character; at position 1 or 2 otherwise nothing;
// from position 3 on the group separator.
TEST(AztecModes, Fnc1ByPosition) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> codes;
        std::string data;
        int32_t flags;
    };
    const std::vector<Case> cases = {
        {"first", cat({flag(0), {{letter('A'), 5}, {letter('B'), 5}}}), "AB", 1},
        {"after a letter", cat({{{letter('A'), 5}}, flag(0), {{letter('B'), 5}}}), "AB", 2},
        // In Digit mode P/S is a 4-bit code; U/L (14) returns to Upper.
        {"after two digits",
         {{kDL, 5},
          {digit('1'), 4},
          {digit('2'), 4},
          {0, 4},
          {0, 5},
          {0, 3},
          {14, 4},
          {letter('C'), 5}},
         "12C",
         2},
        {"after one digit",
         {{kDL, 5}, {digit('7'), 4}, {0, 4}, {0, 5}, {0, 3}, {14, 4}, {letter('D'), 5}},
         "7D",
         0},
        {"later",
         cat({{{letter('A'), 5}, {letter('B'), 5}, {letter('C'), 5}}, flag(0), {{letter('D'), 5}}}),
         "ABC\x1d"
         "D",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.codes);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.flags, c.flags);
    }
}

// ECI 3 with the designator option: a backslash and six digits, and every
// later backslash doubled; without it the number is dropped. FLG(7) and a
// non-digit in the number fail.
TEST(AztecModes, EciFlags) {
    // Mixed latch, backslash (Mixed 21), Upper latch.
    const std::vector<std::pair<int, int>> backslash = {{kML, 5}, {21, 5}, {kUL, 5}};
    const auto eci3 = cat({flag(1), {{digit('3'), 4}}, {{letter('A'), 5}}, backslash});
    Outcome r = run(eci3, 0x10000u);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.data, "\\000003A\\\\");
    EXPECT_EQ(r.flags, AZ_FLAG_ECI);
    r = run(eci3, 0);
    EXPECT_EQ(r.data, "A\\\\");
    const auto six = cat({flag(6),
                          {{digit('1'), 4},
                           {digit('2'), 4},
                           {digit('3'), 4},
                           {digit('4'), 4},
                           {digit('5'), 4},
                           {digit('6'), 4}},
                          {{letter('Z'), 5}}});
    EXPECT_EQ(run(six, 0x10000u).data, "\\123456Z");
    EXPECT_EQ(run(cat({flag(7), {{letter('A'), 5}}})).result, -3);
    EXPECT_EQ(run(cat({flag(2), {{digit('1'), 4}, {12, 4}}, {{letter('A'), 5}}})).result, -4);
}

// Structured append: ML UL at the start, an optional identifier between
// spaces, then the position and count letters, which leave the data.
TEST(AztecModes, StructuredAppendHeaders) {
    const std::vector<std::pair<int, int>> start = {{kML, 5}, {kUL, 5}};
    Outcome r = run(cat({start, {{letter('C'), 5}, {letter('E'), 5}, {letter('X'), 5}}}));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.data, "X");
    EXPECT_EQ(r.flags, AZ_FLAG_STRUCTURED_APPEND);
    EXPECT_EQ(r.position, 3);
    EXPECT_EQ(r.count, 5);
    r = run(cat({start,
                 {{kSpace, 5},
                  {letter('I'), 5},
                  {letter('D'), 5},
                  {kSpace, 5},
                  {letter('B'), 5},
                  {letter('B'), 5},
                  {letter('Y'), 5}}}));
    EXPECT_EQ(r.data, "Y");
    EXPECT_EQ(r.position, 2);
    EXPECT_EQ(r.count, 2);
    // Count below position.
    EXPECT_EQ(run(cat({start, {{letter('E'), 5}, {letter('C'), 5}, {letter('X'), 5}}})).result, -7);
}

// Binary shift with a 5-bit length and with the 11-bit length beyond 31;
// stuffed bits (codewords 1 and all-ones minus 1) carry width - 1 bits.
TEST(AztecModes, BinaryShiftsAndStuffing) {
    std::vector<std::pair<int, int>> codes = {{kBS, 5}, {3, 5}, {0x00, 8}, {0x5c, 8}, {0xff, 8}};
    Outcome r = run(codes, 0, 6);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.data, std::string("\x00\x5c\xff", 3));
    codes = {{kBS, 5}, {0, 5}, {40 - 31, 11}};
    std::string expect;
    for (int k = 0; k < 40; ++k) {
        codes.push_back({k * 5 & 0xff, 8});
        expect += static_cast<char>(k * 5 & 0xff);
    }
    codes.push_back({letter('Q'), 5});
    for (int width : {6, 8, 10, 12}) {
        SCOPED_TRACE(width);
        r = run(codes, 0, width);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.data, expect + "Q");
    }
}

// Binary shift from a shift: in Digit mode U/S (Digit code 15) and then
// B/S (Upper code 31) ends after its bytes in Upper, so the following
// 5-bit codes are letters. "3333h3i3jITIT" read with the bytes returning
// to Digit gave "3333h3i3j33333" (the letters' 5-bit codes taken as 4-bit
// digits). From Lower the same: U/S, B/S, then Upper.
TEST(AztecModes, BinaryShiftFromAShiftEndsInUpper) {
    constexpr int kDigitUS = 15, kLowerUS = 28, kLL = 28;
    auto bytes = [](char c) { return std::vector<std::pair<int, int>>{{kBS, 5}, {1, 5}, {c, 8}}; };
    auto d = [](char c) { return std::vector<std::pair<int, int>>{{digit(c), 4}}; };
    auto upper = [](char c) { return std::vector<std::pair<int, int>>{{letter(c), 5}}; };
    const std::vector<std::pair<int, int>> us = {{kDigitUS, 4}};
    // D/L 3333, U/S B/S "h", D/L 3, U/S B/S "i", D/L 3, U/S B/S "j", then
    // Upper I T I T.
    const auto digits = cat({{{kDL, 5}},
                             d('3'),
                             d('3'),
                             d('3'),
                             d('3'),
                             us,
                             bytes('h'),
                             {{kDL, 5}},
                             d('3'),
                             us,
                             bytes('i'),
                             {{kDL, 5}},
                             d('3'),
                             us,
                             bytes('j'),
                             upper('I'),
                             upper('T'),
                             upper('I'),
                             upper('T')});
    // L/L "ab", U/S B/S "!", then Upper Q.
    const auto lower =
        cat({{{kLL, 5}}, {{2, 5}}, {{3, 5}}, {{kLowerUS, 5}}, bytes('!'), upper('Q')});
    const struct {
        std::vector<std::pair<int, int>> codes;
        const char *text;
    } cases[] = {{digits, "3333h3i3jITIT"}, {lower, "ab!Q"}};
    for (const auto &c : cases)
        for (int width : {6, 8, 10}) {
            const Outcome r = run(c.codes, 0, width);
            EXPECT_EQ(r.result, 0) << c.text << " width " << width;
            EXPECT_EQ(r.data, c.text) << "width " << width;
        }
}

// A message longer than the data field fails without writing past it:
// CR LF pairs from Punct code 2 over the largest symbol's bits.
TEST(AztecModes, MessageLongerThanTheDataFieldFails) {
    std::vector<std::pair<int, int>> codes = {{kML, 5}, {kPL, 5}};
    for (int k = 0; k < 3800; ++k)
        codes.push_back({2, 5});
    const Outcome r = run(codes, 0, 12);
    EXPECT_EQ(r.result, -8);
    EXPECT_TRUE(r.data.empty());
}

} // namespace
