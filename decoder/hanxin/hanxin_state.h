// Work area of the Han Xin grid resampler.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

// The working grid: up to 191 x 191 points (a 189-module grid with a
// border of one point, or a 91-module grid at half-module spacing with a
// border of two points: 185 x 185).
inline constexpr int32_t HANXIN_WORK_SIDE = 191;
// Blocks between the alignment structures: at most 11 x 11 (10 structures
// per direction).
inline constexpr int32_t HANXIN_MAX_BLOCKS = 121;

struct HanXinBlock {
    int32_t column; // first module
    int32_t row;
    int32_t columns; // modules
    int32_t rows;
    int32_t type;  // 0-20
    int32_t found; // bit k: corner k found or searched
    int32_t moved; // 1 when one of its corners moved
};

struct HanXinState {
    FixPoint work[HANXIN_WORK_SIDE * HANXIN_WORK_SIDE];
    HanXinBlock blocks[HANXIN_MAX_BLOCKS];
    // The version the function information named in the last sampling
    // when it disagreed with the grid's size (0 none).
    int32_t infoVersion;
    // 1 while the sampler reads the grey interpolated at each point instead
    // of the sharpened grey (modules under 3 pixels).
    int32_t plainGrey;
};
