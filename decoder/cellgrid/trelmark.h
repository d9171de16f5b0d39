// Trelmark: the reader's own matrix symbology of square cells.
#pragma once

#include <stdint.h>

#include "cellgrid/grid_state.h"

struct DecoderContext;
struct SymbolQuad;

// The payload text of Standard-mode and CSI-mode data codewords into the
// result (bytes, a terminating zero, symbology, "]XG").
void getTrelmarkDataStandard(DecoderContext *ctx, const int32_t *codewords, int32_t count);
void getTrelmarkDataCsi(DecoderContext *ctx, const int32_t *codewords, int32_t count);

// The four codewords of each cell of a binarised module image (10 x 10
// modules a cell, 1 dark), cells row by row; -1 for a block that does not
// split 4 to 12.
void dcdggc00(DecoderContext *ctx, int32_t *codewords, const uint8_t *modules, int32_t cellRows,
              int32_t cellsAcross);
// Decodes n codewords at the high level, then from a saved copy at the low
// level: 0 decoded (payload in the result), -1 not, 999 stop.
int32_t dcdgdc00(DecoderContext *ctx, int32_t *codewords, int32_t n);
// One attempt at a level (0 high, 1 low), in place.
int32_t decodeTrelmarkCodewords(DecoderContext *ctx, int32_t *codewords, int32_t n, int32_t level);
// Binarises each 4 x 4 data block of each cell on its own.
void trelmarkBinarise(uint8_t *modules, int32_t cellRows, int32_t cellsAcross);
