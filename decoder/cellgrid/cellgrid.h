// The cell-grid locator and sampler shared by Grid Matrix and Trelmark:
// cell frames traced on the image, followed across the checkerboard of the
// grid, sampled into a module image and handed to the symbology's decoder.
#pragma once

#include <stdint.h>

#include "cellgrid/grid_state.h"

struct DecoderContext;

// Selectors of the two symbologies.
constexpr int32_t kCellGridTrelmark = 0;
constexpr int32_t kCellGridGridMatrix = 3;

// Modes of the frame tracer and the grid search.
constexpr int32_t kCellTraceUpward = -1;
constexpr int32_t kCellTracePlain = 0;
constexpr int32_t kCellTraceDownward = 1;

// Results of the frame tracer besides 0 and -1.
constexpr int32_t kCellFrameOutsideLimits = -2;
constexpr int32_t kCellFrameNoFirstSide = -3;

// One traced side of a cell: its ends (top end first in the frame's own
// orientation), its line, the direction from the top end to the bottom end
// and the probe direction across it into the cell.
struct CellSide {
    FixPoint ends[2];
    FixLine line;
    UnitVector along;
    UnitVector into;
    int32_t strength;
};

// --- Cell-frame tracing ---

// Traces the frame of the cell whose first side the seed segment runs
// along (the cell lies to the side the mode turns the segment to), checks
// its sides against the frames already found (frames[index] holds the new
// frame's neighbour links), takes failing sides from the neighbours and
// stores it at frames[index]. 0 stored (count incremented, corners out),
// -1 no acceptable frame, -2 a side or diagonal outside the size limits,
// -3 the first frame of a grid without a side to start from.
int32_t lctgfc00(DecoderContext *ctx, FixPoint cornersOut[4], const FixPoint predicted[4],
                 const FixPoint seed[2], EdgeProbe *probe, CellFrame *frames, int32_t row,
                 int32_t column, int32_t *frameCount, int32_t index, int32_t mode,
                 int32_t selector);

// The first side from two seed points, probed along the probe's direction;
// `known` (null for a grid's first frame) is the side's predicted segment.
// 0, -2 a probe found nothing on a second try, -5 too short, -6 too long.
int32_t findFirstSide(DecoderContext *ctx, CellSide *side, FixLine *line, const FixPoint seed[2],
                      EdgeProbe *probe, int32_t mode, int32_t selector, const FixPoint *known);

// The ends of a side through two of its edge points, walked both ways
// with probes along the probe's direction. 0, 2 (a corner passed and found
// again), -3 no walk, -5 too short, -6 too long without a corner.
int32_t traceFrameSideEnds(DecoderContext *ctx, FixPoint ends[2], FixPoint first, FixPoint second,
                           EdgeProbe *probe, int32_t selector);

// Walks an edge from `start` in steps along `step`, each probed across it
// along the probe's direction; the walked points go to the context's edge
// buffer. The number of points walked (256 when the buffer filled), the end
// into *end and the mean edge strength into *strength.
int32_t walkFrameEdge(DecoderContext *ctx, FixPoint *end, FixPoint start, UnitVector step,
                      EdgeProbe *probe, int32_t *strength);

// The edge the probe finds across `base` moved by `offset` (1/1024 pixel)
// along the probe's normal, the probe centred on it. 0 or the probe's
// negative result.
int32_t probeEdgeNear(DecoderContext *ctx, FixPoint *out, EdgeProbe *probe, FixPoint base,
                      int32_t offset);

// A side line from two edges found near `start`, at `offset` and twice
// it along the probe's normal. 0, -1 the second probe failed, -2 or -3 the
// first one failed.
int32_t traceSideLine(DecoderContext *ctx, FixLine *side, EdgeProbe *probe, FixPoint start,
                      int32_t offset, int32_t strengths[2]);

// The side opposite the first side, searched from beyond the cell's far
// side back toward it. 0 or -1.
int32_t findOppositeSide(DecoderContext *ctx, FixLine *side, EdgeProbe *probe,
                         const CellSide &first, int32_t fromBottom, int32_t secondTry,
                         int32_t selector);

// --- Cell-grid search ---

// Follows the checkerboard row by row from the frames already found. 0 or
// 1 (a Trelmark grid found upward keeps an even row count), -1 abandoned,
// 999 stop.
int32_t lctgsb00(DecoderContext *ctx, int32_t *cellsPerRow, int32_t *rows, EdgeProbe *probe,
                 CellFrame *frames, int32_t firstIndex, int32_t *frameCount, int32_t startRow,
                 int32_t startColumn, int32_t singleRow, int32_t mode, int32_t selector);

// Turns the frames of a grid found upward into top-down order.
void lctgra00(CellFrame *frames, int32_t rows, int32_t cellsPerRow, int32_t frameCount);

// --- Sampling and dispatch ---

// Samples the grid of `cellRows` x `cellsPerRow` cells whose traced cells
// ((row + column + parity) even) are `frames` in row-major order, binarises
// it and decodes it with the selector's decoder. 0 decoded (corners stored
// in the result), 999 stop, else the last decoder's negative code.
int32_t lctgsa00(DecoderContext *ctx, const CellFrame *frames, int32_t cellRows,
                 int32_t cellsPerRow, int32_t frameCount, int32_t selector, int32_t parity);

// --- Locating ---

// The single-row Trelmark search along the candidate line. 0 decoded, 999
// stop, -1 otherwise.
int32_t searchTrelmarkRow(DecoderContext *ctx, FixPoint *candidate, EdgeProbe *probe,
                          CellFrame *frames, int32_t mirrored);

// The Grid Matrix grid lines of one direction, followed from the first
// frame's side `side` (0 left, 1 top) across the symbol; the lines in
// order across it into `lines`. The number of lines found.
int32_t traceGridLines(DecoderContext *ctx, EdgeProbe *probe, int32_t side, CellGridLine *lines,
                       int32_t capacity, int32_t *count);

// The first Grid Matrix macromodule frame from the finder segment (two
// points along a dark macromodule's side), stored as frame 0 and kept as
// the grid lines' first frame. 0 or -1.
int32_t traceGridMatrixFirstFrame(DecoderContext *ctx, EdgeProbe *probe, const FixPoint *segment);

// The Grid Matrix grid followed from the first frame with the grid
// search: upward, turned top-down, downward, and turned a quarter turn
// when not square. 0 with a square grid of *size macromodules, -1 when
// there is none, 999 stop.
int32_t followGridMatrixGrid(DecoderContext *ctx, EdgeProbe *probe, int32_t *size);

// The Grid Matrix frames from the grid lines through the first frame. 0
// with *size macromodules a side, -1 when the two directions' line counts
// differ, 999 stop.
int32_t gridMatrixFromLines(DecoderContext *ctx, EdgeProbe *probe, int32_t *size);
