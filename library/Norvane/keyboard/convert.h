// Character conversions for the keyboard wedge: input converters that
// turn the bytes of the data into code points (plain bytes, UTF-8,
// Shift-JIS, big-endian UTF-16, Shift-JIS values), the look-ups of the
// output methods (Unicode to Shift-JIS, Unicode to the Thai code page)
// and the script reader's Shift-JIS / UTF-16 buffer converters.
#pragma once
#include <cstddef>
#include <cstdint>

// An input converter: reads at *data (`left` bytes remain), writes one
// value to *out, moves *data past the bytes it used and answers a
// positive number; or answers 0 (it needs more bytes than remain) or a
// negative error, using nothing.
typedef int (*ConvertFunc)(const uint8_t **data, uint32_t left, uint32_t *out);

typedef struct Unicode2ShiftJisPair_ {
    uint16_t unicode;
    uint16_t shiftJis;
} Unicode2ShiftJisPair;

// Input conversions (the wedge's CMHDIE setting).
enum {
    convert_none = 0,
    convert_ascii = 1,
    convert_utf8 = 2,
    convert_shiftJis = 3,
    convert_unicode = 4,
    convert_shiftJisValues = 5,
};

extern const uint16_t convert_miscUnicode[188];
extern const uint16_t convert_kanjiUnicode[6398];
extern const uint16_t convert_extendedUnicode[93];
extern const Unicode2ShiftJisPair convert_unicode2ShiftJisTable[];
extern const uint32_t convert_unicode2ShiftJisCount;
extern const uint32_t convert_thaiTable[97];

// The converter of an input conversion value, none for 0 or above 5.
ConvertFunc convert_getInputConversionFunction(uint32_t value);
int convert_asciiToUnicode(const uint8_t **data, uint32_t left, uint32_t *out);
int convert_utf8ToUnicode(const uint8_t **data, uint32_t left, uint32_t *out);
int convert_shiftJisToUnicode(const uint8_t **data, uint32_t left, uint32_t *out);
int convert_unicodeToUnicode(const uint8_t **data, uint32_t left, uint32_t *out);
int convert_shiftJisToShiftJis(const uint8_t **data, uint32_t left, uint32_t *out);
// A JIS X 0208 code as Unicode (0 when the code has none).
uint32_t convert_jisToUnicode(uint32_t jis);
// The Shift-JIS value of a code point, 0 when the table has none.
uint32_t convert_unicodeToShiftJis(uint32_t codePoint);
// The Thai code page byte of a code point, or the code point unchanged.
int convert_unicodeToThai(uint32_t codePoint, uint32_t *out);
// Shift-JIS bytes to big-endian UTF-16 units in `units` (two bytes each);
// the number of units.
uint32_t convert_js_shiftJisToUnicode(const uint8_t *bytes, uint32_t length, uint8_t *units);
// Big-endian UTF-16 units to Shift-JIS bytes (the unit itself where the
// table has none); *count bytes written (0 without `out`).
bool convert_js_unicodeToShiftJis(const uint8_t *bytes, uint32_t length, uint8_t *out,
                                  uint32_t *count);
