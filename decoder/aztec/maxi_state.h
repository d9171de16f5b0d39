// Words of the MaxiCode locator, grid builder and decoder kept in the
// context.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

constexpr int32_t kMaxiWorkSide = 128;
constexpr int32_t kMaxiGridPoints = 974;
constexpr int32_t kMaxiCodewords = 144;
constexpr int32_t kMaxiListEntries = 16;

// Module centres found along one probe line.
struct MaxiCentreList {
    int32_t count;
    FixPoint point[kMaxiListEntries];
    int32_t distance[kMaxiListEntries]; // from the line's start, Q10 pixels
    FixPoint start;
    UnitVector direction;
};

struct MaxiState {
    // The square around the bull's-eye, resampled for the spectrum.
    uint8_t work[kMaxiWorkSide * kMaxiWorkSide];
    // Module centres of the 33 rows, row-major (rows of 30 and 29).
    FixPoint grid[kMaxiGridPoints];
    // Three lists per direction, stored by the pitch measurement.
    MaxiCentreList lists[18];
    uint8_t codewords[kMaxiCodewords];
    uint8_t codewordFlags[kMaxiCodewords];
};
