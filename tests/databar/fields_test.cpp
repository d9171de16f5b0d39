// Value, bit buffer and general-purpose field helpers, and the composite
// data field, on hand-made bit strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "databar/composite.h"
#include "databar/databar_api.h"
#include "databar/fields.h"
#include "frame/context.h"
#include "frame/result.h"
#include "support/context.h"

namespace {

// A bit buffer from a string of '0' and '1' (spaces ignored).
struct Bits {
    uint16_t words[400] = {};
    int32_t count = 0;
    explicit Bits(const std::string &s) {
        for (char c : s) {
            if (c != '0' && c != '1')
                continue;
            if (c == '1')
                words[count >> 4] =
                    static_cast<uint16_t>(words[count >> 4] | (1u << (15 - (count & 15))));
            ++count;
        }
    }
};

std::string field(const std::string &bits, int32_t mode, int32_t *ok = nullptr) {
    Bits b(bits);
    uint8_t text[64] = {};
    FieldText out{text, 0, sizeof text};
    const int32_t r = dbdecd0B(b.words, 0, b.count, &out, mode);
    if (ok != nullptr)
        *ok = r;
    return std::string(reinterpret_cast<const char *>(text));
}

TEST(DataBarFields, WidthsToValue) {
    // Every pattern of a set maps to a distinct value from 0 up: four
    // elements of 8 modules, widest 4, with and without a one-module
    // element required.
    for (int32_t flag : {0, 1}) {
        std::vector<int32_t> seen;
        for (int a = 1; a <= 4; ++a)
            for (int b = 1; b <= 4; ++b)
                for (int c = 1; c <= 4; ++c) {
                    const int d = 8 - a - b - c;
                    if (d < 1 || d > 4)
                        continue;
                    if (flag == 0 && a != 1 && b != 1 && c != 1 && d != 1)
                        continue;
                    const int32_t w[4] = {a, b, c, d};
                    seen.push_back(dbdecd05(w, 4, 4, flag));
                }
        std::sort(seen.begin(), seen.end());
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_EQ(seen[k], static_cast<int32_t>(k)) << "flag " << flag;
    }
}

TEST(DataBarFields, BitBufferAndCheckDigit) {
    uint16_t bits[120] = {};
    dbdecd07(bits, 5, 12, 0xabc);
    EXPECT_EQ(dbdecd06(bits, 5, 12), 0xabc);
    EXPECT_EQ(dbdecd06(bits, 4, 1), 0);
    dbdecd07(bits, 1601, 4, 15); // beyond its reach: nothing written
    EXPECT_EQ(dbdecd06(bits, 1601, 4), 0);
    dbdecd07(bits, 1600, 4, 15);
    EXPECT_EQ(dbdecd06(bits, 1600, 4), 15);
    uint8_t digits[15] = "0950110153000";
    dbdecd08(digits);
    EXPECT_STREQ(reinterpret_cast<char *>(digits), "09501101530003");
    // Groups above 999 are no item number.
    Bits groups("0000000001 1111100111 0000000000 0000000000");
    uint8_t text[16] = "0";
    EXPECT_EQ(dbdecd0A(groups.words, 0, text), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(text), "00019990000006");
    Bits over("1111101000 0000000000 0000000000 0000000000");
    EXPECT_EQ(dbdecd0A(over.words, 0, text), -1);
}

struct FieldCase {
    const char *name;
    const char *bits;
    int32_t mode;
    const char *text;
    int32_t ok;
};

TEST(DataBarFields, GeneralPurposeField) {
    const FieldCase cases[] = {
        {"numeric pair", "0001100", kFieldNumeric, "04", 1},
        {"four bits 0000 end", "0000", kFieldNumeric, "", 1},
        {"four bits 0001 digit", "0001", kFieldNumeric, "0", 1},
        {"numeric FNC1 pair", "1111101 0001100", kFieldNumeric,
         "\x1d"
         "704",
         1},
        {"trailing FNC1 dropped", "0001011 0010010", kFieldNumeric, "030", 1},
        {"latch to alphanumeric", "0000 100000 100001", kFieldNumeric, "AB", 1},
        {"alphanumeric 63", "111111 0010010", kFieldAlphanumeric, "^0", 1},
        {"alphanumeric punctuation", "111010 111011 111100 111101 111110", kFieldAlphanumeric,
         "*,-./", 1},
        {"alphanumeric five bits left", "100000 00101", kFieldAlphanumeric, "A0", 1},
        {"latch to ISO/IEC 646", "00100 1110001 11111011 11110000", kFieldAlphanumeric, "x_+", 1},
        {"ISO/IEC 646 254 is an error", "11111110", kFieldIso646, "", 0},
        {"ISO/IEC 646 255 keeps what came before", "1000000 11111111", kFieldIso646, "A", 0},
        {"ISO/IEC 646 seven bits left", "1011001", kFieldIso646, "Z", 1},
        {"ISO/IEC 646 253", "11111101 0010010", kFieldIso646, "^0", 1},
        {"empty field at the start", "", kFieldNumeric, "", 1},
    };
    for (const FieldCase &c : cases) {
        int32_t ok = -1;
        const std::string got = field(c.bits, c.mode, &ok);
        EXPECT_EQ(got, c.text) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

// A general-purpose field built here by the rules of ISO/IEC 24724
// (general-purpose compaction): numeric pairs (v = 11 d1 + d2 + 8, GS as
// the digit 10) in 7 bits, the latch 0000 to alphanumeric; alphanumeric
// digits as 5-bit d + 5, letters 6-bit 32 + l, FNC1 01111, the latch
// 00100 to ISO/IEC 646; ISO/IEC 646 digits 5-bit d + 5, capitals 7-bit
// 64 + l, lower case 7-bit 90 + l, FNC1 01111. After FNC1 in the
// alphanumeric or ISO/IEC 646 encodation the field goes on in numeric.
struct FieldWriter {
    std::string bits;
    void put(int value, int n) {
        for (int k = n - 1; k >= 0; --k)
            bits += ((value >> k) & 1) ? '1' : '0';
    }
    // Digits in pairs, 'G' standing for FNC1 (the digit value 10).
    void numericPairs(const std::string &d) {
        auto value = [](char c) { return c == 'G' ? 10 : c - '0'; };
        for (size_t k = 0; k + 1 < d.size(); k += 2)
            put(11 * value(d[k]) + value(d[k + 1]) + 8, 7);
    }
    void toAlphanumeric() { put(0, 4); }
    void toIso646() { put(4, 5); }
    void fnc1() { put(15, 5); }
    void alnum(char c) {
        if (c >= '0' && c <= '9')
            put(c - '0' + 5, 5);
        else
            put(c - 'A' + 32, 6);
    }
    void iso(char c) {
        if (c >= '0' && c <= '9')
            put(c - '0' + 5, 5);
        else if (c >= 'A' && c <= 'Z')
            put(c - 'A' + 64, 7);
        else
            put(c - 'a' + 90, 7);
    }
};

// "(15)991231(3103)001750(10)12A(422)123(21)1" after the item number of
// "(01)98898765432106": 12A ends in the alphanumeric encodation, FNC1
// there, then "422123", FNC1 and "211" in numeric pairs. Read on in
// alphanumeric, the pairs after the FNC1 came out as letters
// ("12A<GS>W2U2Q50mRZ405s69&" from photographs). The same through the
// ISO/IEC 646 encodation with a lower-case letter.
TEST(DataBarFields, Fnc1InAlphanumericAndIso646ReturnsToNumeric) {
    const std::string gs = "\x1d";
    const std::string numericHead = "1599123131030017501012", tail = "422123G211";
    FieldWriter a;
    a.numericPairs(numericHead);
    a.toAlphanumeric();
    a.alnum('A');
    a.fnc1();
    a.numericPairs(tail);
    FieldWriter b;
    b.numericPairs(numericHead);
    b.toAlphanumeric();
    b.toIso646();
    b.iso('A');
    b.iso('b');
    b.fnc1();
    b.numericPairs(tail);
    const struct {
        const char *name;
        std::string bits, text;
    } cases[] = {
        {"alphanumeric", a.bits, numericHead + "A" + gs + "422123" + gs + "211"},
        {"ISO/IEC 646", b.bits, numericHead + "Ab" + gs + "422123" + gs + "211"},
    };
    for (const auto &c : cases) {
        int32_t ok = -1;
        EXPECT_EQ(field(c.bits, kFieldNumeric, &ok), c.text) << c.name;
        EXPECT_EQ(ok, 1) << c.name;
    }
}

TEST(DataBarFields, TrailingGsNeverLooksBeforeTheText) {
    // A field that writes nothing at position 0 removes nothing, and one
    // behind a GS removes that GS.
    uint8_t buf[8] = {0x55, kGs, 0, 0, 0, 0, 0, 0};
    Bits none("");
    FieldText atStart{buf + 2, 0, 6};
    EXPECT_EQ(dbdecd0B(none.words, 0, 0, &atStart, kFieldNumeric), 1);
    EXPECT_EQ(atStart.length, 0);
    EXPECT_EQ(buf[1], kGs);
    FieldText behindGs{buf, 2, 8};
    EXPECT_EQ(dbdecd0B(none.words, 0, 0, &behindGs, kFieldNumeric), 1);
    EXPECT_EQ(behindGs.length, 1);
}

TEST(DataBarFields, FullTextIsAnError) {
    Bits b("0001100 0001100 0001100");
    uint8_t text[4] = {};
    FieldText out{text, 0, sizeof text};
    EXPECT_EQ(dbdecd0B(b.words, 0, b.count, &out, kFieldNumeric), 0);
    EXPECT_EQ(out.length, 3); // what fitted, NUL-terminated
    EXPECT_EQ(text[3], 0);
}

struct CompositeCase {
    const char *name;
    const char *bits;
    const char *text;
    int32_t result;
};

TEST(CompositeField, Methods) {
    const CompositeCase cases[] = {
        {"method 0", "0 0001100", "04", 0},
        {"method 10 date 0, AI 11", "10 0000000000000000 0", "11000100", 0},
        {"method 10 date 0, AI 17", "10 0000000000000000 1", "17000100", 0},
        {"method 10 no date, batch", "10 11 0001100", "1004", 0},
        {"method 10 date 0, FNC1 then digit", "10 0000000000000000 0 1111011", "110001005", 0},
        {"method 10 alphanumeric batch", "10 11 0000 100000", "10A", 0},
        {"method 10 empty batch", "10 11 0000 01111 0001100", "04", 0},
        {"method 10 too short for its date", "10 000000000", "", -1},
        {"method 11, G = 31, number 5, letter 0", "11 0 0 11111 0000000101 00000", "905A", 0},
        {"method 11, G = 3 letter D, AI 21 after FNC1", "11 0 10 00011 0001 100000 01111 0001100",
         "903DA\x1d"
         "2104",
         0},
        {"method 11, number 0, upper case", "11 11 0 00000 0000 000001", "90BA", 0},
        {"method 11, upper case digit", "11 11 0 00000 0000 110101", "90B1", 0},
        {"ISO/IEC 646 254 fails the component", "0 0000 00100 11111110", "", -1},
    };
    for (const CompositeCase &c : cases) {
        Bits b(c.bits);
        uint8_t text[64] = {};
        int32_t length = -1;
        EXPECT_EQ(dbdecd09Field(b.words, b.count, text, sizeof text, &length), c.result) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(text)), c.text) << c.name;
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text))) << c.name;
    }
}

TEST(CompositeField, CodewordGroups) {
    std::vector<int32_t> cw(8, 0);
    uint16_t bits[400] = {};
    EXPECT_EQ(compositeCodewordBits(cw.data(), 7, bits), 69);
    EXPECT_EQ(compositeCodewordBits(cw.data(), 8, bits), 78);
    // 1 in the last codeword of a group is the field's last bit; a group
    // of two codewords is 19 bits of 500 * 928 + 1.
    cw = {0, 0, 0, 0, 0, 0, 1, 500, 1};
    std::fill(bits, bits + 400, 0);
    ASSERT_EQ(compositeCodewordBits(cw.data(), 9, bits), 69 + 19);
    EXPECT_EQ(dbdecd06(bits, 68, 1), 1);
    EXPECT_EQ(dbdecd06(bits, 69, 16) * 8 + dbdecd06(bits, 85, 3), 500 * 928 + 1);
    cw = {928};
    EXPECT_EQ(compositeCodewordBits(cw.data(), 1, bits), -1);
    cw = {927, 927, 927, 927, 927, 927, 927}; // above 2^69
    EXPECT_EQ(compositeCodewordBits(cw.data(), 7, bits), -1);
}

TEST(CompositeField, ThroughTheContext) {
    auto ctx = zeroedContext();
    ctx->linear.locatorId = 24; // CC-B: bytes in place
    uint8_t *at = ctx->result.data + 20;
    // "0 0001100 ..." : method 0, digits 04, then padding zeros end it.
    at[0] = 0x0c;
    at[1] = 0x00;
    int32_t count = 2;
    EXPECT_EQ(dbdecd09(ctx.get(), at, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(at)), "04");
    count = 801;
    EXPECT_EQ(dbdecd09(ctx.get(), at, &count), -1);
    count = 800;
    std::memset(at, 0, 800);
    EXPECT_EQ(dbdecd09(ctx.get(), at, &count), 0);
    // CC-A without codewords from the stacked reader fails.
    ctx->linear.locatorId = 25;
    count = 7;
    EXPECT_EQ(dbdecd09(ctx.get(), at, &count), -1);
    // Outside the result text: refused.
    uint8_t own[8] = {};
    count = 2;
    ctx->linear.locatorId = 24;
    EXPECT_EQ(dbdecd09(ctx.get(), own, &count), -1);
}

} // namespace
