// State of the cell-grid readers (Grid Matrix and Trelmark) kept in the
// context: traced cell frames and the codeword buffers of the decoders.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

// The largest grid either symbology has: 27 x 27 Grid Matrix macromodules.
constexpr int32_t kCellGridMaxFrames = 729;
constexpr int32_t kCellLatticeSide = 53;
// Longest row of cells the sampler takes (a one-row Trelmark of 149 cells).
constexpr int32_t kCellGridMaxSide = 149;
// Two 7-bit codewords per Grid Matrix macromodule.
constexpr int32_t kGridMatrixMaxCodewords = 2 * kCellGridMaxFrames;
// Trelmark: four codewords per cell, at most 149 cells.
constexpr int32_t kTrelmarkMaxCells = 149;
constexpr int32_t kTrelmarkMaxCodewords = 4 * kTrelmarkMaxCells;

// A point of the cell tracer, in pixels.
struct CellPoint {
    double x, y;
};

// A fitted grid line of a Grid Matrix symbol: a point on it, its unit
// direction, the mean strength of its edge.
struct CellGridLine {
    CellPoint p, d;
    double strength;
};
constexpr int32_t kCellGridMaxLines = 28;

// One traced cell of a cell grid.
struct CellFrame {
    FixLine left, top, right, bottom;
    FixPoint topLeft, topRight, bottomRight, bottomLeft;
    int32_t aboveLeft;  // index of the traced frame diagonally above-left, -1 none
    int32_t aboveRight; // the same above-right
    int32_t kind;       // sides taken from neighbours (0..3), 4 predicted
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
    // The codewords of the whole sampled grid, kept for a partial cut, and
    // the located symbol's module (tenths of a pixel).
    int32_t tmGrid[kTrelmarkMaxCodewords];
    int32_t tmModuleTenths;
    // Traced frames of the grid being read.
    CellFrame frames[kCellGridMaxFrames];
    CellFrame firstFrame;
    // Whether the current Grid Matrix locate traced its first frame, and
    // the least edge strength its tracer accepted.
    int32_t firstFrameTraced;
    int32_t firstMinStrength;
    // The grid lines of both directions, each family with room to grow
    // both ways from the first frame.
    CellGridLine gridLines[2][2 * kCellGridMaxLines];
    int32_t frameCount;
    // Grids traced but not decoded in the current decode (its start time),
    // so that the other borders of the same symbol do not trace it again.
    uint32_t failedStamp;
    int32_t failedCount;
    FixPoint failed[8][4];
    // The lattice of cells around the first traced one (rows and columns
    // -26..26): corners in pixels, state (0 unknown, 1 traced, 2 failed)
    // and the queue of cells whose neighbours are still to be tried.
    CellPoint latticeCorners[kCellLatticeSide * kCellLatticeSide][4];
    uint8_t latticeState[kCellLatticeSide * kCellLatticeSide];
    int16_t latticeQueue[kCellLatticeSide * kCellLatticeSide];
    // Grid points of the sampler: (rows + 1) x (columns + 1) corners.
    FixPoint gridPoints[(kCellGridMaxSide + 1) * (kCellGridMaxSide + 1)];
    int32_t gridPointVotes[(kCellGridMaxSide + 1) * (kCellGridMaxSide + 1)];
};
