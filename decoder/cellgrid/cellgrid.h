// The cell-grid locator and sampler shared by Grid Matrix and Trelmark:
// cell frames traced on the image, sampled into a module image and handed
// to the symbology's decoder.
#pragma once

#include <stdint.h>

#include "cellgrid/grid_state.h"

struct DecoderContext;

// Selectors of the two symbologies.
constexpr int32_t kCellGridTrelmark = 0;
constexpr int32_t kCellGridGridMatrix = 3;

// Samples the grid of `cellRows` x `cellsPerRow` cells whose traced cells
// ((row + column + parity) even) are `frames` in row-major order, binarises
// it and decodes it with the selector's decoder. 0 decoded (corners stored
// in the result), 999 stop, else the last decoder's negative code.
int32_t lctgsa00(DecoderContext *ctx, const CellFrame *frames, int32_t cellRows,
                 int32_t cellsPerRow, int32_t frameCount, int32_t selector, int32_t parity);

// Traces a Grid Matrix symbol from the macromodule frame whose side runs
// from `a` to `b` (1/1024 pixel; `module` whole pixels): the traced frames
// in row-major order of their cells into the context, the macromodules per
// side into *size. 0 found, -1 not, 999 stop.
int32_t traceMacromoduleGrid(DecoderContext *ctx, FixPoint a, FixPoint b, int32_t module,
                             int32_t *size);

// The fallback when the frames traced from the first one do not make a
// square grid (or it does not decode): the grid lines of both directions
// are followed across the symbol from the first frame that
// traceMacromoduleGrid traced, and the frames of the checkerboard are their
// intersections (into the context, row-major; the macromodules per side
// into *size). 0 found, -1 not (no first frame, line counts that differ or
// make no odd square), 999 stop.
int32_t traceMacromoduleLines(DecoderContext *ctx, int32_t *size);

// Traces a Trelmark symbol from the classifier's candidate (the start
// pattern's leading edge at candidate[0] and candidate[1]): the traced cell
// frames in row-major order of their cells into the context, with the
// grid's rows, cells per row and module (tenths of a pixel). 0 found, -1
// not, 999 stop.
int32_t traceTrelmarkGrid(DecoderContext *ctx, const FixPoint *candidate, int32_t *rows,
                          int32_t *columns, int32_t *moduleTenths);
