// Hexadecimal digits and %XX unescaping of texts that carry bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any
// other character.
int url_hexVal(char c);
// Turns len characters of input into bytes: "%" with two hexadecimal digits
// (high digit first) becomes one byte, every other character is copied.
// The number of bytes written (output holds at least len bytes).
size_t url_decode(const char *input, uint8_t *output, size_t len);
// Encoding is not offered: 0, nothing written.
int url_encode(const char *input);
