// Text forms of decoder results as kxdecode prints them.
#include <gtest/gtest.h>

#include "result_text.h"

namespace {

TEST(ResultText, SymbologyNames) {
    const struct {
        uint32_t symbology, symbologyEx;
        const char *name;
    } cases[] = {
        {1u << 13, 0, "Code128"},
        {1u << 1, 0, "DataMatrix"},
        {(1u << 17) | (1u << 7), 0, "EAN-13+CCA"},
        {1u << 8, 0, "CCB"},
        {0, 1u << 3, "MSI"},
        {0, 1u << 25, "BC412"},
        {0, 0, "unknown"},
        {(1u << 2) | (1u << 25), 0, "QRCode"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(result_symbology_name(c.symbology, c.symbologyEx), c.name);
    }
}

TEST(ResultText, EscapesForLinesAndJson) {
    std::vector<uint8_t> data = {'A', ' ', '\\', '"', 0x1D, 0x00, '\n', '~', 0x7F};
    const std::vector<TextChar> text = result_characters(data, 'C', '0');
    EXPECT_EQ(result_terminal_text(text), "A \\\\\"\\x1D\\x00\\x0A~\\x7F");
    EXPECT_EQ(result_json_text(text), "A \\\\\\\"\\u001D\\u0000\\u000A~\\u007F");
    EXPECT_EQ(result_hex(data), "41205C221D000A7E7F");
    EXPECT_EQ(result_hex({}), "");
    // Other text (file names): UTF-8 as it is, other high bytes as Latin-1.
    EXPECT_EQ(result_json_string("caf\xC3\xA9 \xE9\x01\"\\"), "caf\xC3\xA9 \\u00E9\\u0001\\\"\\\\");
}

std::vector<uint8_t> bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The characters a symbol's bytes stand for, as UTF-8 on a terminal line.
TEST(ResultText, CharactersByEciOrDefault) {
    struct Case {
        const char *name;
        std::string data;
        char aim, modifier;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "KX4270", 'Q', '1', "KX4270"},
        {"ISO-8859-1 by default",
         "\xF3\xF3"
         "12ab\xF3",
         'C', '0',
         "\xC3\xB3\xC3\xB3"
         "12ab\xC3\xB3"},
        {"UTF-8 recognised",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         'Q', '1',
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"UTF-8 recognised in Code 128", "\xC3\xA9t\xC3\xA9", 'C', '0', "\xC3\xA9t\xC3\xA9"},
        {"byte order mark dropped",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         'Q', '1', "caf\xC3\xA9"},
        {"Shift JIS in QR Code",
         "Google \x83\x82\x83o\x83"
         "C\x83\x8B",
         'Q', '1', "Google \xE3\x83\xA2\xE3\x83\x90\xE3\x82\xA4\xE3\x83\xAB"},
        {"Shift JIS kanji", "\x93\xFA\x96{", 'Q', '1', "\xE6\x97\xA5\xE6\x9C\xAC"},
        // Well-formed Shift JIS too, but without a byte of 0x80-0x9F: the
        // ISO-8859-1 text it is.
        {"ISO-8859-1 that is also Shift JIS", "\xE9lan", 'Q', '1', "\xC3\xA9lan"},
        {"Shift JIS only for QR Code", "\x83\x82", 'C', '0', "\\x83\\x82"},
        // Half-width katakana (single bytes 0xA1-0xDF) and kanji whose both
        // bytes lie above 0x9F: runs of bytes above 0x7F that ISO-8859-1
        // text does not make ("\xC3\x9E\xC2\xBB..." before).
        {"Shift JIS half-width katakana", "\xC3\xDE\xBB\xDE\xB2\xDD", 'Q', '1',
         "\xEF\xBE\x83\xEF\xBE\x9E\xEF\xBD\xBB\xEF\xBE\x9E\xEF\xBD\xB2\xEF\xBE\x9D"},
        {"Shift JIS kanji above 0x9F", "No. \xE0\xC5\xEA\xA3", 'Q', '1',
         "No. \xE5\x80\x8F\xE5\x87\x9C"},
        // Accented letters standing alone stay ISO-8859-1, also where one
        // with the next byte would make a kanji.
        {"ISO-8859-1 letters alone", "B\xE4r \xC4rger", 'Q', '1', "B\xC3\xA4r \xC3\x84rger"},
        {"ISO-8859-1 beside a run", "\xC4\xD6 B\xE4r", 'Q', '1', "\xC3\x84\xC3\x96 B\xC3\xA4r"},
        // PDF417 and MicroPDF417 write the designator and leave
        // backslashes single.
        {"ECI 26 in MicroPDF417",
         "\\000026Gr\xC3\xBC\xC3\x9F"
         "e",
         'L', '0',
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"ECI 7 then ECI 3 in PDF417", "\\000007\xB4\\000003\xE9", 'L', '0', "\xD0\x94\xC3\xA9"},
        {"PDF417 backslashes stay single", "a\\\\b\\c", 'L', '0', "a\\\\\\\\b\\\\c"},
        {"ECI 26 then ECI 3", "\\000026\xE2\x82\xAC\\000003\xE9\\\\", 'Q', '2',
         "\xE2\x82\xAC\xC3\xA9\\\\"},
        {"ECI 20 Shift JIS", "\\000020\x83\x82", 'Q', '4', "\xE3\x83\xA2"},
        {"ECI 7 Cyrillic in Data Matrix", "\\000007\xB4\xB0", 'd', '4', "\xD0\x94\xD0\x90"},
        {"bytes before the first ECI", "\xE9\\000026\xC3\xA9", 'Q', '2', "\xC3\xA9\xC3\xA9"},
        {"unreadable byte under ECI 26",
         "\\000026a\xFF"
         "b",
         'Q', '2', "a\\xFFb"},
        {"a doubled backslash without ECI protocol", "a\\\\b", 'Q', '1', "a\\\\\\\\b"},
        {"a backslash not before digits", "\\000026a\\x", 'Q', '2', "a\\\\x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = result_characters(bytes(c.data), c.aim, c.modifier);
        EXPECT_EQ(result_terminal_text(text), c.text);
    }
    // In JSON an unreadable byte is the replacement character.
    const auto text = result_characters(bytes("\\000026a\xFF"), 'Q', '2');
    EXPECT_EQ(result_json_text(text), "a\\uFFFD");
}

} // namespace
