// Scratch of the Data Matrix readers.
#pragma once

#include <stdint.h>

#include "datamatrix/dm_types.h"

inline constexpr int DM_CODEWORD_BUFFER = 2178;
// Largest module count of one data region side of a multi-region symbol,
// border modules included, and the region work buffers it needs.
inline constexpr int DM_REGION_MAX_SIDE = 26;
inline constexpr int DM_REGION_BUFFER = DM_REGION_MAX_SIDE * DM_REGION_MAX_SIDE;

struct DataMatrixState {
    uint8_t codewords[DM_CODEWORD_BUFFER]; // codeword work buffer of the grid decoder
    uint8_t *codewordCopyArea;             // where the codeword copies went
    DataMatrixDecodeInfo info;             // record of the last decode attempt
    int32_t darkShortageFlag;              // light modules outnumber dark ones by 7 to 4
    int32_t gridThreshold;                 // threshold record of the last binarisation
    int32_t gridConfidence;                // binariser's confidence of the last sampling
    CrossingGrid crossings;                // multi-region crossings
    MultiRegionState multi;
    // Work buffers of the multi-region sampler, reused for every region:
    // grey values and sample points, row-major.
    uint8_t regionGrey[DM_REGION_BUFFER];
    FixPoint regionPoints[DM_REGION_BUFFER];
};
