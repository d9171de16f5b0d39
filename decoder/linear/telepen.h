// Telepen (LinearSymbologyIndex 13): the 128 ASCII values, sixteen modules
// a character, with a modulo-127 check character; in numeric mode a data
// character carries two digits.
#pragma once

#include <cstdint>

struct DecoderContext;

// Element pattern of a value 0-127 (one bit per element, the first element
// in the most significant used bit, 1 = wide) and its number of elements.
int32_t telepen_pattern(int32_t value);
int32_t telepen_elements(int32_t value);

// Reads one character from a window of sixteen widths, bars at the even
// places. Mode 4 takes any value, modes 1-3 only '_' and 'z'. With
// `reversed` the window holds a character read from its end, its pairs put
// back bar first, so that its bits come last to first. Returns the value or
// -1; *used gets the number of elements the bits took, -1 when more than
// eight bits came out.
int32_t telepen_readChar(const int32_t *window, int32_t mode, bool reversed, int32_t *used);

int32_t tlpsat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t teldcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t tepgta00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
