// Matrix 2 of 5 family: Matrix (LinearSymbologyIndex 12), Hong Kong (14)
// and NEC (15) 2 of 5 share one digit shape, five elements with two of them
// wide, and differ in their start and stop patterns and, for NEC, in the
// digit each pattern stands for.
#pragma once

#include <cstdint>

struct DecoderContext;

// Five-bit patterns of the digits (bit 4 the first element, 1 = wide).
extern const int32_t matrix2of5Patterns[10]; // Matrix and Hong Kong
extern const int32_t nec2of5Patterns[10];

// The digit of five widths for the symbology `index` (12, 14 or 15), or -1.
// With the Matrix check bit (0x400) in `options` the median test is off.
int32_t matrix2of5_readDigit(const int32_t *widths, int32_t index, uint32_t options);
// The start test common to the three (result 1, 2 or 0).
int32_t matrix2of5_startTest(int32_t index, int32_t *barOut, int32_t *spaceOut,
                             const int32_t *edges, int32_t count);

int32_t mx2sat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdekst00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdesp200(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t mx2dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t mx5gta00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
