// Text forms of decoder results for host tools: the library's symbology
// names, escaped data for a terminal line, JSON strings and hex.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The decoder library's symbology names, indexed by the bit of the result's
// symbology word (first table) or of its extended symbology word (second).
extern const char *const kResultSymbologyNames[32];
extern const char *const kResultSymbologyNamesEx[32];

// Name of a result's symbology: the lowest bit of `symbology` outside the
// composite bits 7-9 names it, a composite component is appended as "+CCA";
// with `symbology` 0 the lowest bit of `symbologyEx`; "unknown" when both are 0.
std::string result_symbology_name(uint32_t symbology, uint32_t symbologyEx);

// One character of a decoded symbol's text, or a byte that the character
// set in force could not read (`unreadable`, the byte in `code`).
struct TextChar {
    uint32_t code;
    bool unreadable;
};

// The characters that a symbol's data bytes stand for. Where the data
// follows the ECI protocol (AIM identifier ]Q2, ]Q4, ]Q6 of QR Code or ]d4
// to ]d6 of Data Matrix: "\nnnnnn" designates ECI nnnnnn for the bytes that
// follow and "\\" is one backslash) each part is read in its ECI's
// character set. Other bytes are read in the symbology's default, ISO-8859-1,
// unless they are plainly something else: well-formed UTF-8 with characters
// beyond ASCII, or for QR Code (whose Kanji mode gives Shift JIS) well-formed
// Shift JIS with double-byte characters and a byte in 0x80-0x9F, which
// ISO-8859-1 text does not use, or with every byte above 0x7F in a run of
// two or more (half-width katakana, kanji above 0x9F). PDF417 and
// MicroPDF417 data ("]L") carry "\nnnnnn" designators without doubled
// backslashes: each part is read in its ECI's character set.
std::vector<TextChar> result_characters(const std::vector<uint8_t> &data, int aimSymbology,
                                        int aimModifier);

// The characters for a terminal line, in UTF-8: the backslash as "\\",
// control characters and unreadable bytes as "\xNN".
std::string result_terminal_text(const std::vector<TextChar> &text);

// The characters as the contents of a JSON string (without the quotes), in
// UTF-8: quote and backslash escaped, control characters as \u00NN,
// unreadable bytes as \uFFFD.
std::string result_json_text(const std::vector<TextChar> &text);

// Contents of a JSON string for other text (file names, names): well-formed
// UTF-8 as it is, quote and backslash escaped, control bytes and other bytes
// above 0x7E as \u00NN (read as Latin-1).
std::string result_json_string(const std::string &text);

// Upper-case hexadecimal digits of the bytes, no separators.
std::string result_hex(const std::vector<uint8_t> &data);
