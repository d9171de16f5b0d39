// Records of fitted QR finder patterns and the roles of the three finders
// of one symbol.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

// One fitted QR (or Han Xin) finder pattern; points in 1/1024 pixel.
struct QrFinderRecord {
    // Midpoints of the four sides on the centre lines of the outer ring.
    FixPoint side[4];
    FixPoint centre;
    // First axis: near ring line, centre line, far ring line; then the same
    // three of the second axis.
    FixLine lines[6];
    // Five-run width along each axis in pixels; once the three finders are
    // paired, the module pitch along the rows (A) and the columns (B) in
    // 1/1024 pixel per module. A Han Xin record holds its spans here in
    // 1/1024 pixel (qr_hanxin.h).
    int32_t width[2];
    int32_t synthesised;
    int32_t timingModules; // module count measured along the timing pattern
    int32_t skewed;
    // Axis A (along the rows) and axis B (along the columns), Q10, each
    // pointing from the finder's corner into the symbol.
    UnitVector axis[2];
    FixPoint corner[4];
    FixPoint further[4];
};

// The finders of one symbol in the record array: at corner 0, along the
// first axis (corner 1) and along the second axis (corner 3); the corner slot.
struct QrFinderTriple {
    int32_t f0;
    int32_t f1;
    int32_t f2;
    int32_t slot;
};

struct DecoderContext;

// Runs the probe into the slot and judges its runs as a finder crossing
// (1:1:3:1:1; Han Xin 1:1:1:1:3): 1 accepted, 0 not. The loose form (loose 1)
// accepts a finder cut short on one side (runs 1:3:1:1 or 1:1:3:1) and may
// set the direction mark of the missing side.
int32_t testFinderProbe(DecoderContext *ctx, EdgeProbe *probe, int32_t slot, int32_t loose);

// Steps the probe sideways along the finder while the crossing holds;
// points get the near ring, centre and far ring points of the last accepted
// step, meanWidth the mean five-run span in samples. Returns the steps. When
// the first strict step fails and a direction mark is set, the loose form
// traces instead.
int32_t traceFinderSide(DecoderContext *ctx, FixPoint points[3], int32_t *meanWidth,
                        EdgeProbe *probe, int32_t slot);

// Fits the whole finder at the probe into the record (two traces per axis,
// six lines, centre, side and corner points, widths). mode 0 normal (clears
// the module estimate), 2 partial, others as 0 without the reset; hint 1,
// -1 or other picks which axis is stored first. 0 fitted, -1 to -10 failed;
// in partial mode 5 to 10 in place of the failures from -5 on.
int32_t lctrgqfr(DecoderContext *ctx, QrFinderRecord *record, EdgeProbe *probe, int32_t mode,
                 int32_t slot, int32_t hint);
