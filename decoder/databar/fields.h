// Shared helpers of the GS1 DataBar readers and the composite data field:
// the widths-to-value rule, a big-endian bit buffer, the GS1 check digit,
// the compressed item number and the general-purpose data field.
#pragma once

#include <cstdint>

constexpr uint8_t kGs = 29; // FNC1 in element-string text

// Modes of the general-purpose field.
enum DataBarFieldMode : int32_t {
    kFieldError = 0,
    kFieldNumeric = 1,
    kFieldAlphanumeric = 2,
    kFieldIso646 = 3,
    kFieldEnd = 5,
};

// Output text with its capacity (bytes, the NUL included).
struct FieldText {
    uint8_t *text;
    int32_t length;
    int32_t capacity;
};

// Value of a set of n element widths (modules) whose widest element may be
// maxWidth; narrowFlag 0 counts only sets with a one-module element.
int32_t dbdecd05(const int32_t *widths, int32_t n, int32_t maxWidth, int32_t narrowFlag);
// count bits (at most 16) from pos, first bit most significant.
int32_t dbdecd06(const uint16_t *bits, int32_t pos, int32_t count);
// Writes the count low bits of value at pos (nothing from bit 1601 on or
// for counts above 16).
void dbdecd07(uint16_t *bits, int32_t pos, int32_t count, int32_t value);
// Writes the check digit of 13 digits as character 14 and a NUL.
void dbdecd08(uint8_t *digits);
// After the one digit at text[0]: four 10-bit groups as 12 digits, the
// check digit and a NUL. -1 (nothing trusted) for a group above 999.
int32_t dbdecd0A(const uint16_t *bits, int32_t pos, uint8_t *text);
// General-purpose field from start to end, appended to out, beginning in
// mode: 1 done, 0 error (out then ends after what was written).
int32_t dbdecd0B(const uint16_t *bits, int32_t start, int32_t end, FieldText *out, int32_t mode);
// One step of a mode; return the next mode.
int32_t decodeNumericField(const uint16_t *bits, int32_t end, int32_t *pos, FieldText *out);
int32_t decodeAlphanumericField(const uint16_t *bits, int32_t end, int32_t *pos, FieldText *out);
int32_t decodeIso646Field(const uint16_t *bits, int32_t end, int32_t *pos, FieldText *out);
// Appends one character; false when the text is full.
bool fieldPut(FieldText *out, uint8_t c);
// Appends a NUL-terminated string; false when the text is full.
bool fieldPutText(FieldText *out, const char *s);
// Ends the text after its last character (the NUL).
void fieldTerminate(FieldText *out);
