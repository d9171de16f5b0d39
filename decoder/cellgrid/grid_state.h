// State of the cell-grid readers (Grid Matrix and Trelmark) kept in the
// context: traced cell frames, the grid search's row table, the grid lines
// of the Grid Matrix fallback and the codeword buffers of the decoders.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

// The largest grid either symbology has: 27 x 27 Grid Matrix macromodules.
constexpr int32_t kCellGridMaxFrames = 729;
// Trelmark locating keeps at most this many frames.
constexpr int32_t kTrelmarkMaxFrames = 150;
// Longest row of cells the sampler takes (a one-row Trelmark of 149 cells).
constexpr int32_t kCellGridMaxSide = 149;
// Rows the grid search keeps track of (a one-column Trelmark of 149 rows).
constexpr int32_t kCellGridMaxRows = 150;
// Grid lines of one direction in the Grid Matrix fallback.
constexpr int32_t kCellGridMaxLines = 27;
// Two 7-bit codewords per Grid Matrix macromodule.
constexpr int32_t kGridMatrixMaxCodewords = 2 * kCellGridMaxFrames;
// Trelmark: four codewords per cell, at most 149 cells.
constexpr int32_t kTrelmarkMaxCells = 149;
constexpr int32_t kTrelmarkMaxCodewords = 4 * kTrelmarkMaxCells;

// One traced cell of a cell grid, in its own orientation: the left and
// right sides run from top to bottom, the top and bottom sides from left to
// right (their last two fields are the unit direction).
struct CellFrame {
    FixLine left, top, right, bottom;
    FixPoint topLeft, topRight, bottomRight, bottomLeft;
    int32_t aboveLeft;  // index of the traced frame diagonally above-left, -1 none
    int32_t aboveRight; // the same above-right
    int32_t kind;       // sides taken from neighbours (0..3), 4 predicted
};

// One row of the grid search: where its frames start in the frame array,
// the column of its first frame and how many it holds.
struct CellGridRow {
    int32_t firstIndex;
    int32_t firstColumn;
    int32_t frames;
};

// A grid line of the Grid Matrix fallback with the means of its edge
// points' strength and second measure (the grey level at the edge).
struct CellGridLine {
    FixLine line;
    int32_t strength;
    int32_t level;
};

struct CellGridState {
    // Grid Matrix: the codewords in reading order, then the blocks.
    uint8_t gmCodewords[kGridMatrixMaxCodewords];
    uint8_t gmBlocks[kGridMatrixMaxCodewords];
    uint8_t gmData[kGridMatrixMaxCodewords];
    // Level-vote candidates: mismatches, orientation, level.
    int32_t gmCandidates[20][3];
    // Trelmark codewords: the working buffer and the saved copies.
    int32_t tmCodewords[kTrelmarkMaxCodewords];
    int32_t tmCopy[kTrelmarkMaxCodewords];
    int32_t tmSaved[kTrelmarkMaxCodewords];
    int32_t tmPlain[kTrelmarkMaxCodewords];
    int32_t tmPermuted[kTrelmarkMaxCodewords];
    int32_t tmErasures[kTrelmarkMaxCodewords];
    int32_t tmErasureCount;
    // The codewords of the whole sampled grid, kept for a partial cut.
    int32_t tmGrid[kTrelmarkMaxCodewords];
    // Start-pattern measures of the Trelmark locate (tenths of a pixel) and
    // the mean first-edge strength of its start probes.
    int32_t tmStartStrength;
    int32_t tmBarModule;
    int32_t tmSpaceModule;
    int32_t tmModuleTenths;
    // The reference edge strength of the frame tracer's probes.
    int32_t edgeStrength;
    // Traced frames of the grid being read, and a copy of the first one.
    CellFrame frames[kCellGridMaxFrames];
    CellFrame firstFrame;
    int32_t frameCount;
    // The frames of a Grid Matrix grid while it is turned a quarter turn.
    CellFrame turned[kCellGridMaxFrames];
    // The grid search's rows (the rows of a search continuing a grid are
    // rebuilt from the cells per row).
    CellGridRow rows[kCellGridMaxRows];
    // The grid lines of the Grid Matrix fallback, one family per axis.
    CellGridLine gridLines[2][kCellGridMaxLines];
    // The corners of every sampled cell (top-left, top-right, bottom-right,
    // bottom-left), row-major, for the corners of the symbol or of the part
    // of its grid that decoded.
    FixPoint cellCorners[kCellGridMaxFrames][4];
};
