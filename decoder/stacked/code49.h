// Code 49: the word table, the word decode and the rows of one symbol kept
// while the reader walks across it.
#pragma once

#include <cstdint>

constexpr int32_t kCode49MaxRows = 8;

// Key of eight element widths (any unit, read in the given order): six
// decimal digits, the module classes of the adjacent pairs (w0 + w1) ..
// (w5 + w6) of a 16-module word. -1 when a pair is wider than 10 modules or
// the widths do not add up.
int32_t code49_wordKey(const int32_t *widths);
// Word value of a key (0..2400) and its parity (0 even, 1 odd) in *parity;
// -1 when the key is no word.
int32_t code49_lookupKey(int32_t key, int32_t *parity);
// Word read from eight element widths: forwards (direction 1) the widths run
// left to right, backwards (2) right to left. Value 0..2400, or -1.
int32_t decodeCode49Word(const int32_t *widths);
int32_t decodeCode49WordDir(const int32_t *widths, int32_t direction, int32_t *parity = nullptr);

// Row index within the symbol from the parity of the row's four words (bit
// k set when word k is odd): 0..6, 7 for the last row, -1 for none.
int32_t code49_rowOfParity(int32_t parityBits);

// Text of a symbol from the eight characters of each of its rows, top row
// first: 0 done (text and AIM modifier written), -1 a check or a character
// fails.
int32_t code49_decodeSymbol(const int32_t rows[][8], int32_t rowCount, uint8_t *text,
                            int32_t capacity, int32_t *length, int32_t *modifier);

// The rows of the symbol being read, in the order the walk met them (at
// most nine: a walk that reaches a ninth row has gone too far).
struct Code49Rows {
    int32_t chars[9][8];
};
