// Code 11 (LinearSymbologyIndex 11): the digits and the dash, five
// elements per character, with one or two check characters.
#pragma once

#include <cstdint>

struct DecoderContext;

// Five-element patterns of the values 0-10 (bit 4 the first element,
// 1 = wide) and their text characters.
extern const int32_t code11Patterns[11];
extern const char code11Chars[12];

// The character of five widths (bars 0, 2, 4): 0-10, or -1.
int32_t code11_readChar(const int32_t *widths);

int32_t cd1sat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cd1dcd10(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cd1gta00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
