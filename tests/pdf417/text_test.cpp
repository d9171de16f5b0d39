// High-level decoding of data codewords into text: compaction modes and
// their latches, macro blocks, ECI escapes in both forms, the Code 128
// emulation codewords and every error.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stacked/pdf417.h"

namespace {

// Bytes as base-900 codewords, five for six bytes (most significant first).
std::vector<int32_t> sixBytes(const std::string &b) {
    uint64_t v = 0;
    for (unsigned char ch : b)
        v = v * 256 + ch;
    std::vector<int32_t> out(5);
    for (int k = 4; k >= 0; --k) {
        out[static_cast<size_t>(k)] = static_cast<int32_t>(v % 900);
        v /= 900;
    }
    return out;
}

// A numeric group: "1" and the digits as a base-900 number.
std::vector<int32_t> numeric(const std::string &digits) {
    std::string n = "1" + digits;
    std::vector<int32_t> out;
    while (n != "0" && !n.empty()) {
        std::string q;
        int32_t r = 0;
        for (char ch : n) {
            r = r * 10 + (ch - '0');
            if (!q.empty() || r / 900 != 0)
                q += static_cast<char>('0' + r / 900);
            r %= 900;
        }
        out.insert(out.begin(), r);
        n = q.empty() ? "0" : q;
    }
    return out;
}
const std::string kDigits44 = "12345678901234567890123456789012345678901234";

std::vector<int32_t> join(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Decoded {
    int32_t result;
    std::string text;
    int32_t modifier;
    PdfTextFlags flags;
};

Decoded decode(const std::vector<int32_t> &cw, uint32_t options = 0, int32_t capacity = 4096) {
    std::vector<uint8_t> out(4096, 0xEE);
    Decoded d{};
    d.flags.options = options;
    d.modifier = '0';
    int32_t length = -1;
    d.result = dcddgd00(out.data(), cw.data(), &length, &d.flags, static_cast<int32_t>(cw.size()),
                        &d.modifier, capacity);
    EXPECT_GE(length, 0);
    EXPECT_LE(length, capacity);
    if (length >= 0)
        d.text.assign(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(length));
    // Nothing is written past the length.
    if (length >= 0 && length < 4096) {
        EXPECT_EQ(out[static_cast<size_t>(length)], 0xEE);
    }
    return d;
}

TEST(Pdf417Text, CodewordsToText) {
    struct Case {
        const char *name;
        std::vector<int32_t> cw;
        uint32_t options;
        std::string text;
        int32_t modifier;
        uint32_t flags;
    };
    const std::string gs = "\x1d", rs = "\x1e";
    const std::vector<Case> cases = {
        {"text pairs", {1, 63}, 0, "ABCD", '0', 0},
        // 27 latches lower, 28 mixed, 25 punctuation, 29 back to alpha.
        {"sub-modes", {27 * 30 + 0, 28 * 30 + 1, 25 * 30 + 10, 29 * 30 + 1}, 0, "a1!B", '0', 0},
        {"shift to punctuation for one", {29 * 30 + 10, 1}, 0, "!AB", '0', 0},
        {"900 twice is one latch", {1, 900, 900, 1}, 0, "ABAB", '0', 0},
        {"901: five before 900 are single bytes",
         {901, 'a', 'b', 'c', 'd', 'e', 900, 1},
         0,
         "abcdeAB",
         '0',
         0},
        {"901: six bytes in five codewords, then one", join({{901}, sixBytes("abcdef"), {'g'}}), 0,
         "abcdefg", '0', 0},
        {"924: groups of five", join({{924}, sixBytes(std::string("\x00\xff\x80zZ!", 6))}), 0,
         std::string("\x00\xff\x80zZ!", 6), '0', 0},
        {"913: one byte, then the text mode again",
         {913, 200, 1},
         0,
         "\xc8"
         "AB",
         '0',
         0},
        {"numeric group", {902, 1, 223}, 0, "123", '0', 0},
        // Fifteen codewords end a group; the next starts afresh (its own
        // leading 1).
        {"numeric: a new group after fifteen", join({{902}, numeric(kDigits44), {1, 223}}), 0,
         kDigits44 + "123", '0', 0},
        {"903 first: modifier 3, nothing written", {903, 1}, 0, "AB", '3', 0},
        {"903 later: GS and alpha", {1, 903, 1}, 0, "AB" + gs + "AB", '0', 0},
        {"903 twice: no GS between", {1, 903, 903, 1}, 0, "ABAB", '0', 0},
        {"904 later: GS and mixed", {1, 904, 1}, 0, "AB" + gs + "01", '0', 0},
        // 905 writes "01" and latches numeric; the group is followed by the
        // sum of its digits as a digit character.
        {"905: 01, numeric, the digit sum after it",
         {1, 905, 1, 223},
         0,
         "AB" + gs + "011236",
         '0',
         0},
        {"905 first: modifier 3, the digit sum", {905, 902, 1, 223}, 0, "1236", '3', 0},
        {"908 first: modifier 4", {908, 1}, 0, "AB", '4', 0},
        {"911 first: modifier 5, numeric", {911, 1, 223}, 0, "123", '5', 0},
        {"908 later keeps the modifier", {1, 908, 1}, 0, "ABAB", '0', 0},
        {"908 later with emulation anywhere",
         {1, 908, 1},
         kPdfOptionEmulationAnywhere,
         "ABAB",
         '4',
         0},
        {"914: 10 and numeric", {914, 1, 223}, 0, "10123", '0', 0},
        {"915: 21 and numeric", {915, 1, 223}, 0, "21123", '0', 0},
        {"921 first: reader initialisation", {921, 1}, 0, "AB", '0', kPdfFlagReaderInit},
        {"916 envelope", {916, 1, 223}, 0, "[)>" + rs + "05" + gs + "123" + rs + "\x04", '0', 0},
        {"917 envelope in mixed", {917, 1}, 0, "[)>" + rs + "06" + gs + "01" + rs + "\x04", '0', 0},
        {"922", {1, 922}, 0, "AB\\MZ", '0', 0},
        {"922 GLI", {1, 922}, kPdfOptionGli, "AB\\922", '0', 0},
        {"923 with a numeric field", {923, 1, 1, 223}, 0, "\\MO1123", '0', 0},
        {"923 with a text field", {923, 0, 1}, 0, "\\MO0AB", '0', 0},
        {"923 GLI", {923, 1, 1, 223}, kPdfOptionGli, "\\9231\\123", '0', 0},
        {"927 ECI", {927, 26, 1}, 0, "\\000026AB", '0', kPdfFlagEci},
        {"926 ECI 0,0", {926, 0, 0}, 0, "\\000900", '0', kPdfFlagEci},
        {"925 ECI", {925, 5}, 0, "\\810905", '0', kPdfFlagEci},
        {"927 GLI", {927, 26}, kPdfOptionGli, "\\927\\026", '0', kPdfFlagEci},
        {"926 GLI", {926, 1, 2}, kPdfOptionGli, "\\926\\001\\002", '0', kPdfFlagEci},
        {"928 segment 0", {1, 928, 0, 0, 123}, 0, "AB\\MI00000\\MF123\\MY", '0', kPdfFlagMacro},
        // Segment index 100000 + 3 as written by encoders: its last five
        // digits; two file-ID codewords.
        {"928 segment 100003",
         {1, 928, 111, 103, 12, 345},
         0,
         "AB\\MI00003\\MF012345\\MY",
         '0',
         kPdfFlagMacro},
        {"928 GLI",
         {928, 0, 7, 12},
         kPdfOptionGli,
         "\\92800007\\012\\927\\000",
         '0',
         kPdfFlagMacro},
        {"918, 919, 920 ignored", {918, 1, 919, 920}, 0, "AB", '0', 0},
        // MicroPDF417 starting with a codeword of 900 or more starts in
        // byte compaction.
        {"micro starts in bytes", {913, 65}, kPdfOptionMicro, "A", '0', 0},
    };
    for (const Case &c : cases) {
        const Decoded d = decode(c.cw, c.options);
        EXPECT_EQ(d.result, 0) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(d.modifier, c.modifier) << c.name;
        EXPECT_EQ(d.flags.flagsOut, c.flags) << c.name;
    }
    // The segment index and file ID are returned.
    const Decoded m = decode({928, 111, 103, 12, 345});
    EXPECT_EQ(m.flags.segmentIndex, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.flags.fileId), 3), "345");
}

TEST(Pdf417Text, ErrorsStopWithTheTextSoFar) {
    struct Case {
        const char *name;
        std::vector<int32_t> cw;
        int32_t result;
        std::string text; // written before the error, closing texts included
    };
    const std::vector<Case> cases = {
        // Lower: 27 shifts to alpha, whose 28 (a latch) is the shifted
        // character.
        {"latch as the shifted character", {1, 27 * 30 + 27, 28 * 30}, -1, "AB"},
        {"byte above 255 after 913", {1, 913, 300}, -3, "AB"},
        {"byte above 255 in 901", {901, 65, 256}, -3, "A"},
        {"921 not first", {1, 921}, -6, "AB"},
        {"923 at the end", {1, 923, 1}, -7, "AB"},
        {"928 at the end", {1, 928, 0, 0}, -7, "AB"},
        {"923 designator", {923, 20, 1}, -8, ""},
        {"916 not first", {1, 916}, -9, "AB"},
        {"917 not first", {1, 917}, -9, "AB"},
        {"924 group cut short", {1, 924, 1, 2, 3}, -10, "AB"},
        {"924 group cut by 900", {924, 1, 2, 3, 4, 900, 1}, -10, ""},
        {"macro closed after an error", {928, 0, 0, 5, 921}, -6, "\\MI00000\\MF005\\MY"},
    };
    for (const Case &c : cases) {
        const Decoded d = decode(c.cw);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
    // More text than the buffer holds: -11, nothing written past it.
    const Decoded full = decode(std::vector<int32_t>(40, 1), 0, 10);
    EXPECT_EQ(full.result, -11);
    EXPECT_LE(full.text.size(), 10u);
}

// Random codewords (any value 0..928, some out of range) in every option
// and buffer size: an error or text, never a write past the buffer.
TEST(Pdf417Text, RandomCodewordsStayInTheBuffer) {
    std::mt19937 rng(417);
    for (int round = 0; round < 20000; ++round) {
        std::vector<int32_t> cw(rng() % 120);
        for (int32_t &c : cw) {
            const uint32_t r = rng() % 16;
            c = r < 6    ? static_cast<int32_t>(900 + rng() % 29)
                : r == 6 ? static_cast<int32_t>(rng() % 2000) - 500
                         : static_cast<int32_t>(rng() % 900);
        }
        const uint32_t options = rng() % 16;
        const int32_t capacity = static_cast<int32_t>(rng() % 300);
        const Decoded d = decode(cw, options, capacity);
        EXPECT_LE(d.result, 0);
        EXPECT_LE(static_cast<int32_t>(d.text.size()), capacity);
    }
}

} // namespace
