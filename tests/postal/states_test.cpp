// The postal symbology decoders on state strings of zint symbols (and of
// the test encoder for UPU and Canada Post), read both ways round.
#include <gtest/gtest.h>

#include "postal_support.h"

namespace {

// One symbol with the result it must give in both reading directions. The flag fourState picks the
// decoder group in dispatch() and also tells postalTurned() how to turn the string.
struct ZintCase {
    const char *type;
    const char *data;
    int bars;
    // Null where the default options add check output to the text; the Australia Post and Japan
    // Post tests further down compare those texts.
    const char *text; // expected text
    uint32_t bit;     // SymbologyMaskEx bit
    char modifier;
    bool fourState;
};

// Appends the digit that brings the digit sum to a multiple of 10. "12345" sums to 15, so 10 - 5 =
// 5 gives "123455". The outer % 10 turns a 10 into 0 when the sum is a multiple already; without
// it the character after '9' would be appended.
std::string postnetCheck(const std::string &digits) {
    int sum = 0;
    for (char c : digits)
        sum += c - '0';
    return digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The second argument of postal_dispatchStates is 0 for four-state strings and 1 for two-state
// ones, the reverse of the flag's sense.
int32_t dispatch(DecoderContext *ctx, bool fourState) {
    return postal_dispatchStates(ctx, fourState ? 0 : 1);
}

TEST(PostalStates, ZintSymbolsReadBothWays) {
    const std::string p5 = postnetCheck("12345"), p9 = postnetCheck("123456789"),
                      p11 = postnetCheck("12345678901");
    const ZintCase cases[] = {
        {"POSTNET", "12345", 32, p5.c_str(), 1u << 12, 't', false},
        {"POSTNET", "123456789", 52, p9.c_str(), 1u << 12, 't', false},
        {"POSTNET", "12345678901", 62, p11.c_str(), 1u << 12, 't', false},
        {"USPS_IMAIL", "01234567094987654321", 65, "01234567094987654321", 1u << 14, 'i', true},
        {"USPS_IMAIL", "01234567094987654321-01234", 65, "0123456709498765432101234", 1u << 14, 'i',
         true},
        {"USPS_IMAIL", "01234567094987654321-012345678", 65, "01234567094987654321012345678",
         1u << 14, 'i', true},
        {"USPS_IMAIL", "01234567094987654321-01234567891", 65, "0123456709498765432101234567891",
         1u << 14, 'i', true},
        {"USPS_IMAIL", "41234567094987654321-00000", 65, "4123456709498765432100000", 1u << 14, 'i',
         true},
        {"RM4SCC", "ABC123", 30, "ABC123", 1u << 18, 'r', true},
        {"RM4SCC", "SN34RD1A", 38, "SN34RD1A", 1u << 18, 'r', true},
        {"KIX", "1231FZ13XHS", 44, "1231FZ13XHS", 1u << 16, 'd', true},
        {"KIX", "2500GG30", 32, "2500GG30", 1u << 16, 'd', true},
        {"JAPANPOST", "15400233-16-4-205", 67, nullptr, 1u << 17, 'j', true},
        {"JAPANPOST", "6540123789-A-K-Z", 67, nullptr, 1u << 17, 'j', true},
        {"AUSPOST", "12345678", 37, nullptr, 1u << 15, 'a', true},
    };
    for (const ZintCase &c : cases) {
        const PostalStates up = zintPostalStates(c.type, c.data);
        // Bar counts follow from the symbology: POSTNET has five bars per digit and two frame
        // bars, so five digits and a check digit give 6 * 5 + 2 = 32. A wrong count means the
        // encoder made another symbol, and decoding it would prove nothing.
        ASSERT_EQ(static_cast<int>(up.size()), c.bars) << c.type << " " << c.data;
        for (int turned = 0; turned < 2; ++turned) {
            // A new context per direction, so that a result left by the upright read cannot pass
            // for one of the turned read.
            auto ctx = postalContext();
            putStates(ctx.get(), turned ? postalTurned(up, c.fourState) : up);
            ASSERT_EQ(dispatch(ctx.get(), c.fourState), 0)
                << c.type << " " << c.data << " " << turned;
            const std::string text = resultText(ctx.get());
            if (c.text != nullptr) {
                EXPECT_EQ(text, c.text) << c.type << " " << turned;
            }
            // Exactly one bit may be set here, and the older mask must stay 0: postal reads are
            // reported in symbologyEx alone.
            EXPECT_EQ(ctx->result.symbologyEx, c.bit);
            EXPECT_EQ(ctx->result.symbology, 0u);
            EXPECT_EQ(ctx->result.aimSymbology, 'X');
            EXPECT_EQ(ctx->result.aimModifier, c.modifier);
        }
    }
}

TEST(PostalStates, PlanetNeedsItsOwnEnable) {
    // With the check digit these are 12 and 14 digits, that is 62 and 72 bars. The 62-bar form has
    // the same length as an 11-digit POSTNET symbol, so length alone cannot tell the two apart.
    for (const char *data : {"12345678901", "1234567890123"}) {
        const PostalStates s = zintPostalStates("PLANET", data);
        auto ctx = postalContext();
        putStates(ctx.get(), postalTurned(s, false));
        ASSERT_EQ(dispatch(ctx.get(), false), 0) << data;
        EXPECT_EQ(resultText(ctx.get()).substr(0, strlen(data)), data);
        // The check digit is part of the text, hence one character more than the data.
        EXPECT_EQ(ctx->result.dataLength, static_cast<int>(strlen(data)) + 1);
        EXPECT_EQ(ctx->result.symbologyEx, 1u << 13);
        EXPECT_EQ(ctx->result.aimModifier, 'e');
        // With just the POSTNET bit enabled, the PLANET string must be refused and not reported as
        // POSTNET.
        auto only = postalContext(1u << 12);
        putStates(only.get(), s);
        EXPECT_EQ(dispatch(only.get(), false), -1) << data;
    }
    // 42 bars: not a Postnet length.
    PostalStates s = zintPostalStates("POSTNET", "12345");
    // Two more five-bar groups go in before the closing frame bar, so both frame bars keep their
    // places and 32 + 10 = 42 bars result.
    s.insert(s.end() - 1, {0, 0, 1, 0, 1, 0, 0, 1, 0, 1});
    auto ctx = postalContext();
    putStates(ctx.get(), s);
    EXPECT_EQ(dispatch(ctx.get(), false), -1);
}

// The expected texts begin with the two-digit format control code and a comma, followed by the
// sorting code and any customer information. Option 0x800000 suppresses the check values; the last
// part of the loop repeats the read without it.
TEST(PostalStates, AustraliaPostTextsAndOptions) {
    struct Case {
        const char *type;
        const char *data;
        const char *text;
    } cases[] = {
        {"AUSPOST", "12345678", "11,12345678"},
        {"AUSPOST", "12345678ABCDE", "59,12345678ABCDE"},
        {"AUSPOST", "98765432aB #z9xYq1", "62,98765432aB #z9xYq1"},
        {"AUSREPLY", "12345678", "45,12345678"},
        {"AUSROUTE", "34567890", "87,34567890"},
        {"AUSREDIRECT", "98765432", "92,98765432"},
    };
    for (const Case &c : cases) {
        const PostalStates s = zintPostalStates(c.type, c.data);
        for (int turned = 0; turned < 2; ++turned) {
            auto ctx = postalContext(kAllPostalEx, 0x800000u);
            putStates(ctx.get(), turned ? postalTurned(s, true) : s);
            ASSERT_EQ(dispatch(ctx.get(), true), 0) << c.type << " " << c.data;
            EXPECT_EQ(resultText(ctx.get()), c.text);
            EXPECT_EQ(ctx->result.symbologyEx, 1u << 15);
        }
        // Without property 273 the four check values follow, each as two
        // digits and a space; they are the check symbols of the data.
        auto ctx = postalContext();
        putStates(ctx.get(), s);
        ASSERT_EQ(dispatch(ctx.get(), true), 0);
        std::vector<int> data;
        // Symbols are groups of three bars after the two start bars. The last 14 bars are four
        // check symbols (12 bars) and two stop bars. A 37-bar string thus gives i = 2, 5, ... 20,
        // seven data symbols.
        for (size_t i = 2; i + 3 <= s.size() - 14; i += 3) {
            // The state strings number the bars differently from the values used in the check
            // calculation: 0 and 3 change places, 1 and 2 stay.
            auto pub = [&](size_t k) { return s[k] == 0 ? 3 : s[k] == 3 ? 0 : s[k]; };
            // Three base-4 digits make a value from 0 to 63. States 0, 1, 3 become 3, 1, 0 and so
            // 48 + 4 + 0 = 52.
            data.push_back(16 * pub(i) + 4 * pub(i + 1) + pub(i + 2));
        }
        std::string expected = std::string(c.text) + ",";
        // The order of the values returned by gf64Parity is the order expected in the text; a
        // value of 5 is written as "05 ", and the last value also keeps its space.
        for (int p : gf64Parity(data, 4)) {
            char buf[8];
            snprintf(buf, sizeof buf, "%02d ", p);
            expected += buf;
        }
        EXPECT_EQ(resultText(ctx.get()), expected) << c.type;
    }
}

TEST(PostalStates, AustraliaPostCorrectsOneSymbol) {
    PostalStates s = zintPostalStates("AUSPOST", "12345678ABCDE");
    const PostalStates clean = s;
    // Adding 1 or 2 modulo 4 is sure to change a bar and keeps it within 0 to 3. With groups
    // starting at index 2, bar 10 ends the third symbol and bar 11 begins the fourth.
    s[10] = static_cast<uint8_t>((s[10] + 1) % 4);
    s[11] = static_cast<uint8_t>((s[11] + 2) % 4);
    auto ctx = postalContext(kAllPostalEx, 0x800000u);
    putStates(ctx.get(), s);
    ASSERT_EQ(dispatch(ctx.get(), true), 0);
    EXPECT_EQ(resultText(ctx.get()), "59,12345678ABCDE");
    // The repair leaves no trace in these three fields, so a caller cannot use them to tell a
    // corrected read from an undamaged one.
    EXPECT_EQ(ctx->result.quality, 100);
    EXPECT_EQ(ctx->result.auxWord1, 0);
    EXPECT_EQ(ctx->result.auxWord2, 0);
    // Three damaged symbols are too many.
    s[30] = static_cast<uint8_t>((s[30] + 1) % 4);
    s[40] = static_cast<uint8_t>((s[40] + 1) % 4);
    // Only Australia Post is enabled, so no other four-state decoder can accept the damaged
    // string.
    auto bad = postalContext(1u << 15);
    putStates(bad.get(), s);
    EXPECT_NE(dispatch(bad.get(), true), 0);
}

TEST(PostalStates, RoyalMailCheckCharacterAndTurnedStrings) {
    const PostalStates s = zintPostalStates("RM4SCC", "ABC123");
    // This option adds the check character, while the Australia Post and Japan Post options remove
    // theirs. Without it the first test expects plain "ABC123".
    auto keep = postalContext(kAllPostalEx, 0x400000u);
    putStates(keep.get(), s);
    ASSERT_EQ(dispatch(keep.get(), true), 0);
    EXPECT_EQ(resultText(keep.get()).size(), 7u);
    EXPECT_EQ(resultText(keep.get()).substr(0, 6), "ABC123");
    // First bar full, last bar ascender: neither reading fits.
    PostalStates t = postalTurned(s, true);
    // Turning moved the start bar to the end. Overwriting it takes away the reversed reading that
    // makes turned strings readable in the first test.
    t.back() = 1;
    auto ctx = postalContext(1u << 18);
    putStates(ctx.get(), t);
    EXPECT_EQ(dispatch(ctx.get(), true), -1);
}

// The cases fix the accepted form: four digits and two letters, then at most five digits, then
// optionally an X with at most six characters.
TEST(PostalStates, KixPostcodeRules) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {{"1234AB", true},          {"1234AB12X34", true},     {"1234ABX123456", true},
                 {"1234AB12345X1", true},   {"1234ABX1234567", false}, {"1234AB123456", false},
                 {"1234AB123456X1", false}, {"12A4AB", false},         {"1234A1", false}};
    for (const Case &c : cases) {
        const PostalStates rm = zintPostalStates("RM4SCC", c.text);
        // Needed before the iterator arithmetic below, which would leave the range of an empty
        // vector.
        ASSERT_FALSE(rm.empty()) << c.text;
        // KIX is Royal Mail's characters without start, stop and check.
        const PostalStates kix(rm.begin() + 1, rm.end() - 5);
        auto ctx = postalContext(1u << 16);
        putStates(ctx.get(), kix);
        EXPECT_EQ(dispatch(ctx.get(), true), c.ok ? 0 : -1) << c.text;
        if (c.ok) {
            EXPECT_EQ(resultText(ctx.get()), c.text);
        }
    }
}

TEST(PostalStates, JapanPostCheckAndFillers) {
    // The symbol has a fixed 67 bars: two start bars, 20 data codes, a check code and two stop
    // bars. These 17 characters take one code each, so three filler codes follow, which must not
    // show up in the text.
    const PostalStates s = zintPostalStates("JAPANPOST", "15400233-16-4-205");
    auto drop = postalContext(kAllPostalEx, 0x4000000u);
    putStates(drop.get(), s);
    ASSERT_EQ(dispatch(drop.get(), true), 0);
    EXPECT_EQ(resultText(drop.get()), "15400233-16-4-205");
    auto keep = postalContext();
    putStates(keep.get(), s);
    ASSERT_EQ(dispatch(keep.get(), true), 0);
    EXPECT_EQ(resultText(keep.get()).substr(0, 17), "15400233-16-4-205");
    // The 17 characters and the check character, which is transmitted unless option 0x4000000 is
    // set.
    EXPECT_EQ(keep->result.dataLength, 18);
    // A letter takes two codes, so 13 digits and hyphens plus three letters fill 19 of the 20
    // places.
    const PostalStates letters = zintPostalStates("JAPANPOST", "6540123789-A-K-Z");
    auto l = postalContext(kAllPostalEx, 0x4000000u);
    putStates(l.get(), letters);
    ASSERT_EQ(dispatch(l.get(), true), 0);
    EXPECT_EQ(resultText(l.get()), "6540123789-A-K-Z");
}

} // namespace
