// Trelmark: the reader's own matrix symbology of square cells.
#pragma once

#include <stdint.h>

#include "cellgrid/grid_state.h"

struct DecoderContext;
struct SymbolQuad;

// Binarises and decodes the sampled Trelmark module image of the grid
// (whole grid, then a grid cut before its predicted cells, then mirrored);
// on success the symbol's corners (start pattern included) go to *quad.
// 0 decoded, 999 stop, else negative.
int32_t decodeTrelmarkGrid(DecoderContext *ctx, const CellFrame *frames, int32_t cellRows,
                           int32_t cellsPerRow, int32_t frameCount, int32_t parity,
                           const FixPoint sampled[4], SymbolQuad *quad);
