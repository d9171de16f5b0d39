// The character conversions: the input converters on well-formed,
// malformed and cut-short bytes, the JIS X 0208 and Shift-JIS tables'
// telling rows, the Thai code page and the script buffer converters.
#include <gtest/gtest.h>

#include <vector>

#include "Norvane/keyboard/convert.h"
#include "kxerrors.h"

namespace {

// One table row: the bytes fed to a converter and what must come back. The result is not a byte
// count: the UTF-8 rows give 1 even for a four-byte sequence, while a two-byte Shift-JIS code
// gives 2, so consumption is stated separately in used.
struct Case {
    ConvertFunc f;
    std::vector<uint8_t> in;
    int result;
    // Failing and cut-short rows hold a 0 here that is never compared.
    uint32_t value; // when result > 0
    uint32_t used;
};

TEST(Convert, InputConverters) {
    // The UTF-8 rows sit on the edges: F4 8F BF BF is 0x10FFFF and passes, F4 90 80 80 would be
    // 0x110000 and fails, and the overlong C0 80 fails, yet the surrogate 0xD800 is let through.
    // Cut-short input differs by converter: UTF-8 and two-byte Unicode return 0, the Shift-JIS
    // ones ERR_SIZE.
    const Case cases[] = {
        {convert_utf8ToUnicode, {0x41}, 1, 0x41, 1},
        {convert_utf8ToUnicode, {0xC3, 0xA9}, 1, 0xE9, 2},
        {convert_utf8ToUnicode, {0xC0, 0x80}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0xE0, 0x80, 0x80}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0xF4, 0x8F, 0xBF, 0xBF}, 1, 0x10FFFF, 4},
        {convert_utf8ToUnicode, {0xF4, 0x90, 0x80, 0x80}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0xED, 0xA0, 0x80}, 1, 0xD800, 3},
        {convert_utf8ToUnicode, {0xF0, 0x8F, 0x80, 0x80}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0xE2, 0x82, 0xAC}, 1, 0x20AC, 3},
        {convert_utf8ToUnicode, {0xE2, 0x41, 0xAC}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0x80}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0xF5, 0x80, 0x80, 0x80}, ERR_INVAL, 0, 0},
        {convert_utf8ToUnicode, {0xE2, 0x82}, 0, 0, 0}, // cut short
        {convert_shiftJisToUnicode, {0x82, 0xA0}, 2, 0x3042, 2},
        {convert_shiftJisToUnicode, {0x88, 0x9F}, 2, 0x4E9C, 2},
        {convert_shiftJisToUnicode, {0xB1}, 1, 0xFF71, 1},
        {convert_shiftJisToUnicode, {0x87, 0x40}, 2, 0x2460, 2},
        {convert_shiftJisToUnicode, {0x87, 0x30}, 2, 0x30, 2},
        {convert_shiftJisToUnicode, {0x81, 0x60}, 2, 0xFF5E, 2},
        {convert_shiftJisToUnicode, {0x81, 0x5F}, 2, 0x5C, 2},
        {convert_shiftJisToUnicode, {0x83, 0x9F}, 2, 0x0391, 2}, // Α
        {convert_shiftJisToUnicode, {0x84, 0x46}, 2, 0x0401, 2}, // Ё
        {convert_shiftJisToUnicode, {0x84, 0x76}, 2, 0x0451, 2}, // ё
        {convert_shiftJisToUnicode, {0x84, 0x91}, 2, 0x044F, 2}, // я
        {convert_shiftJisToUnicode, {0x85, 0x40}, 2, 0, 2},      // row 9: none
        {convert_shiftJisToUnicode, {0x82}, ERR_SIZE, 0, 0},
        {convert_shiftJisToUnicode, {0x41}, 1, 0x41, 1},
        {convert_unicodeToUnicode, {0x30, 0x42}, 2, 0x3042, 2},
        {convert_unicodeToUnicode, {0x30}, 0, 0, 0},
        {convert_shiftJisToShiftJis, {0xA0}, 1, 0x20, 1},
        {convert_shiftJisToShiftJis, {0x82, 0xA0}, 2, 0x82A0, 2},
        {convert_shiftJisToShiftJis, {0xE0}, ERR_SIZE, 0, 0},
        {convert_asciiToUnicode, {0xE9}, 1, 0xE9, 1},
    };
    for (const Case &c : cases) {
        const uint8_t *p = c.in.data();
        // The marker matches no expected value, so a converter that reports success without
        // writing fails, even on the row that expects 0.
        uint32_t v = 0xDEAD;
        int r = c.f(&p, uint32_t(c.in.size()), &v);
        EXPECT_EQ(r, c.result) << int(c.in[0]) << " " << c.in.size();
        // The converter moves p itself; on an error or short input it must leave p where it was.
        EXPECT_EQ(uint32_t(p - c.in.data()), c.used) << int(c.in[0]);
        if (r > 0) {
            EXPECT_EQ(v, c.value) << std::hex << int(c.in[0]) << " " << int(c.in.back());
        }
    }
}

TEST(Convert, JisRowsAndReverseTable) {
    // Codes are row and cell, each offset by 0x20: 0x2421 is row 4, cell 1. 0x2921 (row 9) and
    // 0x7427, one past the last kanji listed, give 0, and the single byte 0x41 passes through.
    const std::pair<uint32_t, uint32_t> jis[] = {
        {0x2140, 0x5C},   {0x2141, 0xFF5E}, {0x2142, 0x2016}, {0x215D, 0x2212}, {0x2171, 0xA2},
        {0x2172, 0xA3},   {0x224C, 0xAC},   {0x3021, 0x4E9C}, {0x2330, 0xFF10}, {0x2421, 0x3041},
        {0x2573, 0x30F3}, {0x2638, 0x03A9}, {0x2658, 0x03C9}, {0x2741, 0x042F}, {0x2771, 0x044F},
        {0x7426, 0x7199}, {0x2921, 0},      {0x7427, 0},      {0x41, 0x41}};
    for (auto [code, u] : jis)
        EXPECT_EQ(convert_jisToUnicode(code), u) << std::hex << code;
    // The reverse direction is not an exact inverse. Shift-JIS 0x8160 decodes to 0xFF5E, but
    // 0xFF5E encodes to 0 (no mapping) and 0x301C takes 0x8160 instead.
    const std::pair<uint32_t, uint32_t> rev[] = {
        {0xA5, 0x5C},     {0x203E, 0x7E},   {0x5C, 0x815F},   {0x301C, 0x8160}, {0x2016, 0x8161},
        {0x2212, 0x817C}, {0xA2, 0x8191},   {0xAC, 0x81CA},   {0xFF61, 0xA1},   {0xFF9F, 0xDF},
        {0x41, 0x41},     {0x7D, 0x7D},     {0x7E, 0},        {0xFF5E, 0},      {0xFF3C, 0},
        {0x2460, 0},      {0x3042, 0x82A0}, {0x4E9C, 0x889F}, {0xFFE5, 0x818F}, {0x20, 0x20}};
    for (auto [u, sj] : rev)
        EXPECT_EQ(convert_unicodeToShiftJis(u), sj) << std::hex << u;
    EXPECT_EQ(convert_unicode2ShiftJisCount, 7037u);
    // Strictly less also rules out duplicate keys; the assert stops at the first break in the
    // order.
    for (uint32_t i = 1; i < convert_unicode2ShiftJisCount; ++i)
        ASSERT_LT(convert_unicode2ShiftJisTable[i - 1].unicode,
                  convert_unicode2ShiftJisTable[i].unicode);
}

TEST(Convert, Thai) {
    // Shared by all the calls below; each expected value differs from the one before, so a call
    // that writes nothing is caught.
    uint32_t v = 0;
    EXPECT_EQ(convert_unicodeToThai(0x0E01, &v), 0);
    EXPECT_EQ(v, 0xA1u);
    convert_unicodeToThai(0x20AC, &v);
    EXPECT_EQ(v, 0x80u);
    convert_unicodeToThai(0x41, &v);
    EXPECT_EQ(v, 0x41u);
    convert_unicodeToThai(0x10E01, &v); // matched on the low 16 bits
    EXPECT_EQ(v, 0xA1u);
}

TEST(Convert, ScriptBuffers) {
    uint8_t units[16] = {};
    const uint8_t a[] = {0x82, 0xA0, 0x41, 0x87, 0x30};
    // The return value counts 16-bit units, written high byte first, so 3 units fill 6 bytes. The
    // unmapped pair 87 30 is kept whole as 0x8730, whereas convert_shiftJisToUnicode yields 0x30
    // for it.
    ASSERT_EQ(convert_js_shiftJisToUnicode(a, sizeof a, units), 3u);
    EXPECT_EQ(std::vector<uint8_t>(units, units + 6),
              (std::vector<uint8_t>{0x30, 0x42, 0x00, 0x41, 0x87, 0x30}));
    // A lead byte that ends the input stands for itself (it used to read
    // the byte after the input).
    const std::vector<uint8_t> cut = {0x41, 0x82};
    // An allocation of exactly the input's size lets a memory checker notice a read past its end.
    uint8_t *heap = new uint8_t[cut.size()];
    std::copy(cut.begin(), cut.end(), heap);
    ASSERT_EQ(convert_js_shiftJisToUnicode(heap, uint32_t(cut.size()), units), 2u);
    delete[] heap;
    EXPECT_EQ(std::vector<uint8_t>(units, units + 4),
              (std::vector<uint8_t>{0x00, 0x41, 0x00, 0x82}));

    const uint8_t b[] = {0x30, 0x42, 0x00, 0x41, 0x24, 0x60};
    uint8_t out[16];
    uint32_t n = 99;
    // 0x2460 has no Shift-JIS code in the reverse table, so its two bytes are copied as they
    // stand: 2 + 1 + 2 gives 5.
    EXPECT_TRUE(convert_js_unicodeToShiftJis(b, sizeof b, out, &n));
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
              (std::vector<uint8_t>{0x82, 0xA0, 0x41, 0x24, 0x60}));
    // With no output buffer the call still succeeds but sets the count to 0, so it cannot be used
    // to ask for the needed size.
    EXPECT_TRUE(convert_js_unicodeToShiftJis(b, sizeof b, nullptr, &n));
    EXPECT_EQ(n, 0u);
}

// Indexes 0 and 6 give null, so a caller must test the pointer before calling through it.
TEST(Convert, ConverterTable) {
    EXPECT_EQ(convert_getInputConversionFunction(0), nullptr);
    EXPECT_EQ(convert_getInputConversionFunction(2), convert_utf8ToUnicode);
    EXPECT_EQ(convert_getInputConversionFunction(5), convert_shiftJisToShiftJis);
    EXPECT_EQ(convert_getInputConversionFunction(6), nullptr);
}

} // namespace
