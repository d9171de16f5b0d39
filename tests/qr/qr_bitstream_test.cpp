// Data bit-stream decoding of the QR Code family from hand-built streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qr/qr_bitstream.h"
#include "qr_support.h"

using qrtest::BitWriter;

namespace {

// One hand-built stream and what qrDecodeStream must make of it. The stream is padded to the given
// number of codewords, and the result is the raw return code. For failing cases modifier is 0 and
// is not compared.
struct StreamCase {
    const char *name;
    int kind;
    int version;
    int codewords;
    std::function<void(BitWriter &)> build;
    int eciPrefix;
    int result;
    std::string text;
    char modifier;
};

struct Decoded {
    int result;
    std::string text;
    // Its data pointer refers to the buffer shared by all decode() calls, so after another call
    // only the copy in text is still valid.
    QrTextOut out;
};

// Runs one decode and copies the text out by length, since it may hold zero bytes, as in the byte
// case. The capacity can be lowered to provoke an overflow.
Decoded decode(const std::vector<uint8_t> &bytes, int kind, int version, int eciPrefix,
               int capacity = 7100) {
    // Shared between calls and never cleared: bytes beyond the reported length may stem from an
    // earlier decode.
    static uint8_t data[8192];
    // The zeroed output lets the tests see that a failed decode left the AIM letter unset.
    Decoded d{};
    d.out.data = data;
    d.out.capacity = capacity;
    d.result = qrDecodeStream(bytes.data(), static_cast<int>(bytes.size()), kind, version,
                              eciPrefix, &d.out);
    d.text.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(d.out.length));
    return d;
}

// Alphanumeric pair value.
uint32_t pair(char a, char b) {
    // The position in this string is the character's value, so its order matters. 'A' is 10 and
    // 'C' is 12, giving 10 * 45 + 12 = 462; the highest valid pair, "::", is 2024. Both characters
    // must be in the set.
    const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    return static_cast<uint32_t>(set.find(a) * 45 + set.find(b));
}

// The list is built on the first call, which happens while the parameterised suite is being
// registered. A local static is ready by then, whereas a namespace-level object in another file
// might not be.
const std::vector<StreamCase> &cases() {
    static const std::vector<StreamCase> list = {
        {"numeric", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(1, 4).put(8, 10).put(12, 10).put(345, 10).put(67, 7).put(0, 4); },
         0, 1, "01234567", '1'},
        {"numeric one trailing digit, large version count", QR_KIND_MODEL2, 30, 40,
         [](BitWriter &w) { w.put(1, 4).put(4, 14).put(999, 10).put(7, 4).put(0, 4); }, 0, 1,
         "9997", '1'},
        {"alphanumeric", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) {
             // An odd count ends in a single character of 6 bits: five characters are two 11-bit
             // pairs and the value 2 for '2'.
             w.put(2, 4).put(5, 9).put(pair('A', 'C'), 11).put(pair('-', '4'), 11).put(2, 6);
             w.put(0, 4);
         },
         0, 1, "AC-42", '1'},
        {"byte", QR_KIND_MODEL2, 10, 40,
         [](BitWriter &w) { w.put(4, 4).put(3, 16).put('a', 8).put(0xFF, 8).put(0, 8).put(0, 4); },
         0, 1, std::string("a\xFF\0", 3), '1'},
        {"kanji both ranges", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(8, 4).put(2, 8).put(3487, 13).put(6826, 13).put(0, 4); }, 0, 1,
         "\x93\x5F\xE4\xAA", '1'},
        {"hanzi subset 1", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(13, 4).put(1, 4).put(2, 8).put(960, 13).put(1, 13).put(0, 4); },
         0, 1, "\xB0\xA1\xA1\xA2", '1'},
        {"hanzi other subset skipped", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(13, 4).put(2, 4).put(1, 4).put(1, 10).put(5, 4).put(0, 4); }, 0,
         1, "5", '1'},
        {"fnc1 second position, digits", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(9, 4).put(7, 8).put(1, 4).put(1, 10).put(5, 4).put(0, 4); }, 0, 1,
         "075", '5'},
        {"fnc1 second position, letter", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(9, 4).put(165, 8).put(0, 4); }, 0, 1, "A", '5'},
        {"fnc1 first rewrites alphanumeric percent", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) {
             // Mode 5 marks FNC1 in first position, after which '%' in alphanumeric data stands
             // for the separator 0x1D and "%%" for a literal percent sign.
             w.put(5, 4).put(2, 4).put(6, 9);
             // The doubled percent sign is split between the second and third pair, so the pairs
             // cannot be rewritten one at a time. "A%B%%D" becomes A, 0x1D, B, %, D.
             w.put(pair('A', '%'), 11).put(pair('B', '%'), 11).put(pair('%', 'D'), 11);
             w.put(0, 4);
         },
         0, 1,
         "A\x1D"
         "B%D",
         '3'},
        {"fnc1 leaves byte percent alone", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) {
             // The byte segment ends in '%' and the alphanumeric one below starts with it. They
             // must not be joined into a doubled sign: the byte stays and the alphanumeric one
             // (value 38) becomes 0x1D.
             w.put(5, 4).put(4, 4).put(3, 8).put('%', 8).put('x', 8).put('%', 8);
             w.put(2, 4).put(1, 9).put(38, 6).put(0, 4);
         },
         0, 1, "%x%\x1D", '3'},
        {"eci with prefix doubles backslash", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) {
             // A designator below 128 takes one byte. With the prefix on, 26 is written as a
             // backslash and six digits, and a backslash in the data is doubled so that it cannot
             // be taken for such a prefix.
             w.put(7, 4).put(26, 8).put(4, 4).put(3, 8).put('a', 8).put('\\', 8).put('b', 8);
             w.put(0, 4);
         },
         1, 1, "\\000026a\\\\b", '2'},
        {"eci without prefix", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) {
             // The same stream as above with the prefix off: the designator disappears from the
             // text, but the data backslash is still doubled.
             w.put(7, 4).put(26, 8).put(4, 4).put(3, 8).put('a', 8).put('\\', 8).put('b', 8);
             w.put(0, 4);
         },
         0, 1, "a\\\\b", '2'},
        {"eci two- and three-byte designators", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) {
             // Leading bits 10 announce two bytes with 14 value bits, 0x03E8 = 1000. Leading bits
             // 110 announce three bytes with 21 value bits, 0x0F423F = 999999, the largest number
             // six digits can hold.
             w.put(7, 4).put(0x80 | 0x03, 8).put(0xE8, 8);    // 1000
             w.put(7, 4).put(0xC0 | 0x0F, 8).put(0x423F, 16); // 999999
             w.put(0, 4);
         },
         1, 1, "\\001000\\999999", '2'},
        {"fnc1 first and second with eci", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(7, 4).put(3, 8).put(5, 4).put(9, 4).put(12, 8).put(0, 4); }, 0, 1,
         "12", '4'},
        {"fnc1 first and second without eci", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(5, 4).put(9, 4).put(12, 8).put(0, 4); }, 0, 1, "12", '3'},
        {"structured append late stops", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(1, 4).put(1, 10).put(5, 4).put(3, 4).put(0x24, 8).put(0x5A, 8); },
         0, 4, "5", '1'},
        {"unassigned indicator stops", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(1, 4).put(1, 10).put(5, 4).put(6, 4).put(0xFF, 8); }, 0, 5, "5",
         '1'},
        {"exact end without terminator", QR_KIND_MODEL2, 1, 3,
         [](BitWriter &w) { w.put(2, 4).put(2, 9).put(pair('Q', 'R'), 11); }, 0, 3, "QR", '1'},
        {"truncated terminator", QR_KIND_MODEL2, 1, 3,
         [](BitWriter &w) { w.put(1, 4).put(2, 10).put(42, 7).put(0, 3); }, 0, 2, "42", '1'},
        {"ends inside a count", QR_KIND_MODEL2, 1, 3,
         [](BitWriter &w) { w.put(1, 4).put(1, 10).put(7, 4).put(1, 4).put(0, 2); }, 0, 0, "7",
         '1'},
        {"ends inside characters", QR_KIND_MODEL2, 1, 2,
         [](BitWriter &w) { w.put(4, 4).put(5, 8).put(0xA, 4); }, 0, -2, "", 0},
        {"ends inside an eci designator", QR_KIND_MODEL2, 1, 2,
         [](BitWriter &w) { w.put(7, 4).put(0x80, 8); }, 0, -2, "", 0},
        {"numeric group 1000 rejected", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(1, 4).put(3, 10).put(1000, 10).put(0, 4); }, 0, -3, "", 0},
        {"numeric pair 100 rejected", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(1, 4).put(2, 10).put(100, 7).put(0, 4); }, 0, -3, "", 0},
        {"numeric digit 10 rejected", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(1, 4).put(1, 10).put(10, 4).put(0, 4); }, 0, -3, "", 0},
        {"alphanumeric pair 2025 rejected", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(2, 4).put(2, 9).put(2025, 11).put(0, 4); }, 0, -3, "", 0},
        {"alphanumeric single 45 rejected", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(2, 4).put(1, 9).put(45, 6).put(0, 4); }, 0, -3, "", 0},
        {"eci beyond six digits rejected", QR_KIND_MODEL2, 1, 19,
         [](BitWriter &w) { w.put(7, 4).put(0xDE, 8).put(0x8480, 16).put(0, 4); }, 1, -3, "", 0},
        {"model 1 starts at bit 4", QR_KIND_MODEL1, 1, 19,
         [](BitWriter &w) { w.put(0, 4).put(1, 4).put(2, 10).put(42, 7).put(0, 4); }, 0, 1, "42",
         '0'},
        {"model 1 fnc1 keeps modifier", QR_KIND_MODEL1, 1, 19,
         [](BitWriter &w) { w.put(0, 4).put(5, 4).put(2, 4).put(1, 9).put(38, 6).put(0, 4); }, 0, 1,
         "\x1D", '0'},
        {"micro M1 numeric, terminator in the padding", QR_KIND_MICRO, 0, 3,
         [](BitWriter &w) { w.put(5, 3).put(123, 10).put(45, 7); }, 0, 1, "12345", '1'},
        {"micro M2 alphanumeric", QR_KIND_MICRO, 1, 5,
         [](BitWriter &w) { w.put(1, 1).put(2, 3).put(pair('A', 'B'), 11).put(0, 5); }, 0, 1, "AB",
         '1'},
        {"micro M4 byte then kanji", QR_KIND_MICRO, 5, 16,
         [](BitWriter &w) {
             // Micro QR numbers its modes differently: byte is 2 and kanji 3, where the larger
             // symbols use 4 and 8. At this size the indicator has 3 bits, the byte count 5, the
             // kanji count 4 and the terminator 9.
             w.put(2, 3).put(1, 5).put('z', 8).put(3, 3).put(1, 4).put(3487, 13).put(0, 9);
         },
         0, 1, "z\x93\x5F", '1'},
        {"micro M4 mode above 3", QR_KIND_MICRO, 5, 16,
         [](BitWriter &w) { w.put(0, 3).put(1, 6).put(7, 4).put(5, 3).put(0xFF, 8); }, 0, -1, "7",
         '1'},
    };
    return list;
}

// The parameter is an index into cases(), so a failure is easiest to find by the case name printed
// with it.
class QrStream : public ::testing::TestWithParam<size_t> {};

TEST_P(QrStream, DecodesToTheExpectedText) {
    const StreamCase &c = cases()[GetParam()];
    BitWriter w;
    c.build(w);
    // A stream longer than its symbol would make the case meaningless, so this is checked before
    // padding.
    ASSERT_LE(static_cast<int>(w.bytes.size()), c.codewords) << c.name;
    const Decoded d = decode(w.padded(c.codewords), c.kind, c.version, c.eciPrefix);
    EXPECT_EQ(d.result, c.result) << c.name;
    EXPECT_EQ(d.text, c.text) << c.name;
    // Truncated streams and bad values leave the AIM letter 0. Other stops still identify the
    // symbol, even the negative result -1 of the last Micro case, which also keeps the text read
    // so far.
    if (c.result != QR_STREAM_TRUNCATED && c.result > QR_STREAM_BAD_VALUE) {
        EXPECT_EQ(d.out.aimLetter, 'Q') << c.name;
        EXPECT_EQ(d.out.aimModifier, c.modifier) << c.name;
    } else {
        EXPECT_EQ(d.out.aimLetter, 0) << c.name;
    }
    // The symbology bit is expected after failures too, as it depends on the kind alone.
    const int bit = c.kind == QR_KIND_MODEL2 ? 2 : (c.kind == QR_KIND_MODEL1 ? 26 : 25);
    EXPECT_EQ(d.out.symbologyBit, bit) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, QrStream, ::testing::Range<size_t>(0, cases().size()));

TEST(QrStream, StructuredAppendHeaderAtTheStart) {
    BitWriter w;
    // The header is mode 3, a sequence byte and a parity byte, 20 bits in all. It is accepted here
    // because nothing precedes it; the table has the same header after data, where decoding stops.
    w.put(3, 4).put(0x24, 8).put(0x5A, 8).put(4, 4).put(1, 8).put('x', 8).put(0, 4);
    const Decoded d = decode(w.padded(19), QR_KIND_MODEL2, 1, 0);
    EXPECT_EQ(d.result, QR_STREAM_TERMINATOR);
    EXPECT_EQ(d.text, "x");
    EXPECT_TRUE(d.out.structuredAppendSet);
    EXPECT_EQ(d.out.structuredAppend, 0x245A);
}

// The limit of 16 is in bits. The second read crosses a byte boundary and joins 5 and 3 to 0x53; a
// read of zero bits returns 0 and does not move the position.
TEST(QrStream, ReadBitsReportsTheShortfall) {
    const uint8_t bytes[2] = {0xA5, 0x3C};
    int32_t pos = 0;
    EXPECT_EQ(readQrBits(bytes, &pos, 16, 4), 0xA);
    EXPECT_EQ(readQrBits(bytes, &pos, 16, 8), 0x53);
    EXPECT_EQ(readQrBits(bytes, &pos, 16, 0), 0);
    EXPECT_EQ(pos, 12);
    // Four bits are left and seven are wanted, so the result is 4 - 7 = -3. The position still
    // advances, to 19, so a caller has to test the result before it reads on.
    EXPECT_EQ(readQrBits(bytes, &pos, 16, 7), -3);
    EXPECT_EQ(pos, 19);
}

// Repeated ECI headers with the designator written would grow the text past
// the data field: the decode fails instead of writing beyond it.
TEST(QrStream, OverlongTextFailsInsteadOfOverflowing) {
    BitWriter w;
    // Each 12-bit header becomes seven characters of text: 1500 of them fit in 2250 bytes of input
    // but would need 10500 characters, more than the 7100 allowed.
    for (int i = 0; i < 1500; i++)
        w.put(7, 4).put(3, 8);
    const std::vector<uint8_t> bytes = w.padded(2956);
    const Decoded d = decode(bytes, QR_KIND_MODEL2, 40, 1);
    EXPECT_EQ(d.result, QR_STREAM_OVERFLOW);
    // An overflow reports no text at all instead of the part that fitted.
    EXPECT_EQ(d.out.length, 0);
    // A small field overflows on plain bytes as well.
    BitWriter b;
    b.put(4, 4).put(10, 8);
    for (int i = 0; i < 10; i++)
        b.put('0' + i, 8);
    // Ten bytes fail with room for five and succeed with room for exactly ten, so no space is
    // needed for a terminating zero.
    EXPECT_EQ(decode(b.padded(19), QR_KIND_MODEL2, 1, 0, 5).result, QR_STREAM_OVERFLOW);
    EXPECT_EQ(decode(b.padded(19), QR_KIND_MODEL2, 1, 0, 10).result, QR_STREAM_TERMINATOR);
}

TEST(QrStream, LongestNumericTextFits) {
    BitWriter w;
    // 2363 groups of three digits are 7089 digits, taking 4 + 14 + 23630 = 23648 bits, exactly
    // 2956 bytes. No room is left for a terminator, so the check below accepts any non-negative
    // result.
    w.put(1, 4).put(7089, 14);
    for (int i = 0; i < 2363; i++)
        w.put(123, 10);
    const Decoded d = decode(w.padded(2956), QR_KIND_MODEL2, 40, 0);
    EXPECT_GE(d.result, 0);
    EXPECT_EQ(d.out.length, 7089);
}

} // namespace
