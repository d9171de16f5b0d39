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
    // 1/1024 pixel per module.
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
