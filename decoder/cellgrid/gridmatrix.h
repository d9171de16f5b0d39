// Grid Matrix decoding: the level vote over the central macromodules, the
// codewords read in a spiral from the centre, their error correction and the
// data modes.
#pragma once

#include <stdint.h>

struct DecoderContext;

// Decodes the binarised macromodule image in the context's module matrix
// (6 x columns modules per row, 1 dark) of a x b macromodules. 0 with the
// symbol's orientation (quarter turns clockwise) in *orientation and the
// text in the result; -1 when no level and orientation decodes; 999 stop.
int32_t dcdgec00(DecoderContext *ctx, int32_t *orientation, int32_t a, int32_t b);

// Ascending order of vote candidates {mismatches, orientation, level}.
int compareCandidate(const void *left, const void *right);

// Decodes `count` corrected 7-bit data codewords into the result: 0 when the
// end code was reached, -1 otherwise.
int32_t dcdgct00(DecoderContext *ctx, const uint8_t *codewords, int32_t count);
