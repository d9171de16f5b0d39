// Module-grid helpers of the matrix-code decoders: grey-level histograms and
// the threshold chosen from them, binarisation of module buffers, reordering
// of the ModuleMatrix, snapping module centres to measured elements, the
// fourth corner of a parallelogram, the focus measure of a decoded symbol and
// a small value classifier.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Clear `bins` counters, then count each of the `length` bytes (bytes at or
// above `bins` are not counted). Returns 0.
int32_t uildbi00(int32_t *histogram, int32_t bins, const uint8_t *bytes, int32_t length);

// Threshold T (grey levels at or below T are dark) and valley count V from a
// 256-level histogram of `total` values. Returns 0.
int32_t histogramThreshold(int32_t *threshold, int32_t *valley, const int32_t *histogram,
                           int32_t total);

// Binarise `length` bytes in place (1 dark, 0 light) with one threshold, or
// one per quarter when the whole buffer's valley count is 100 or more and
// the length is a multiple of 4. Writes the threshold last used; returns the
// valley count (the largest of the quarters').
int32_t uildbn00(uint8_t *bytes, int32_t *threshold, int32_t length);

// Binarise a row-major grid of blocksAcross x blocksDown blocks, each
// blockWidth x blockHeight bytes, block by block with its own threshold.
// 0 done; -1 when the block does not fit the local buffer.
int32_t uilbbh00(uint8_t *bytes, int32_t blockSize, int32_t blockWidth, int32_t blockHeight,
                 int32_t blocksAcross, int32_t blocksDown);

// Copy the ModuleMatrix, reordered, to the start of its second buffer:
// order 0 reflected about the anti-diagonal, 1 transposed, 2 rows reversed.
// 0 done; -1 for another order or a matrix size outside the buffer.
int32_t uilsmb00(DecoderContext *ctx, int32_t order);

// Snap module-centre positions (1/1024 sample) to the centres of
// one-module elements of an edge slot. Returns the position index reached.
int32_t uildaj00(const ProbeEdgeSlot *slot, int32_t *positions, int32_t count, int32_t first,
                 int32_t tail, int32_t offset);

// Sample every ModuleMatrix row from the edges an edge probe finds along it.
// Row r runs from the start origin moved across[r] along startDir to the end
// origin moved across[r] * scaleFactor / scaleDivisor along endDir (scale
// factor: low 24 bits); module i of the row lies along[i] from the row's start
// on a row of gridLength, scaled by the row's own length. Points, positions
// and gridLength are in 1/1024 pixel, directions in Q10. Mode 2 probes each
// row backwards. 0 done, 999 the time check fired, -1 bad arguments.
int32_t uildbp00(DecoderContext *ctx, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                 const int32_t *along, const int32_t *across, UnitVector startDir,
                 UnitVector endDir, int32_t gridLength, int32_t scaleDivisor, int32_t scaleFactor,
                 int32_t mode);

// Fourth corner, opposite the corner P, of the parallelogram with P's
// neighbours A and B. 0 written; otherwise the intersection's failure and
// nothing written.
int32_t uildmp00(FixPoint *out, int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx,
                 int32_t by);

// Brightness and sharpness of the decoded symbol's area into the result's
// focusQuality (0 when it cannot be measured).
void uildcm00(DecoderContext *ctx);

// Value class: below 16 -> 1, 16-30 -> 2, 31-50 -> 3, 51-70 -> 4, 71-80 -> 5,
// 81 and above -> 6.
int32_t uildge00(int32_t value);

// A Data Matrix square by the centres of its corner modules (1/1024 pixel):
// Z where the two solid sides meet, A and B at their far ends, and D, the
// corner between the two clock tracks.
struct FinderSquare {
    FixPoint a, b, z, d;
};

// Finder and clock-track score of the square whose module counts are the
// ModuleMatrix's (columns along Z->B, rows along Z->A), on the grey levels
// of the Data Matrix sampler with threshold t: the solid sides darker than
// t - 10, the clock tracks alternating from dark at A and at B, and the
// ring one module outside the square lighter than t + 10. D = A + B - Z is
// written to the square first. The score, the lowest of the eight lines'
// percentages and of the result's quality word, is stored in that word and
// returned; 0 when the module counts are not 2 to 189.
int32_t uildep00(DecoderContext *ctx, FinderSquare *square, int32_t threshold);
