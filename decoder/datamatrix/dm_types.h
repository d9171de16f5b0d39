// Records of the Data Matrix readers shared between the grid decoder, the
// samplers and the multi-region methods.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame/toolbox_types.h"

// Caller's record of one grid decode (all zero for an ordinary decode).
struct DataMatrixDecodeInfo {
    int32_t flags;      // bit 0 FNC1 first, 1 FNC1 second, 2 structured append,
                        // 3 reader programming, 4 ECI designator
    int32_t saPosition; // structured append: 1 .. 16
    int32_t saTotal;    // structured append: 1 .. 16
    int32_t saFileId;   // first identification codeword in bits 15..8
    int32_t greyMode;   // 0 decode; 1, 2 grading modes
    int32_t threshold;  // grey modes: global threshold
    int32_t contrast;   // grey mode 1: symbol contrast in percent
    int32_t darkest;    // grey mode 2
    int32_t lightest;   // grey mode 2
    int32_t sizeIndex;  // written in the grey modes
};

// One crossing of the region boundary lines of a multi-region symbol
// (19 words, the layout of the toolbox's GridCrossing).
struct CrossingRecord {
    int32_t status;      // 0 found; 1, 2, 4 placed; negative not found
    int32_t kind;        // position code of the crossing
    int32_t cornerCount; // 1, 2 or 4
    FixPoint point;      // the crossing
    FixPoint corner[4];  // slots 1 to 4: the region corners it serves
    UnitVector dirA;     // along the rows, Q10
    UnitVector dirB;     // along the columns, Q10
    int32_t pitchA;      // module pitch along A, 1/1024 pixel
    int32_t pitchB;      // module pitch along B, 1/1024 pixel
};

constexpr int DM_CROSSING_SIDE = 7;

// 7 x 7 crossings, row-major; crossing (0, 0) is the start corner.
struct CrossingGrid {
    CrossingRecord cell[DM_CROSSING_SIDE * DM_CROSSING_SIDE];
};

// One data region of a multi-region symbol: the toolbox's region record.
using DataRegionQuad = GridRegion;

static_assert(sizeof(CrossingRecord) == 19 * sizeof(int32_t), "crossing record is 19 words");
static_assert(sizeof(CrossingRecord) == sizeof(GridCrossing), "crossing layout");
static_assert(sizeof(DataRegionQuad) == 20 * sizeof(int32_t), "region record is 20 words");
static_assert(offsetof(CrossingRecord, corner) == 5 * sizeof(int32_t), "crossing slots at word 5");
static_assert(offsetof(CrossingRecord, pitchA) == 17 * sizeof(int32_t), "pitches at words 17, 18");

// Working record of the second locating method and the multi-region
// sampler, cleared at the start of each call.
struct MultiRegionState {
    int32_t mode;          // 0, 2 or 3
    int32_t greyAlongA[3]; // maximum, minimum, mean at the next crossing along A
    int32_t greyAlongB[3]; // the same along B
    int32_t greyDiagonal[3];
    int32_t dottedWork[6];  // first dotted line, second dotted line, their intersection
    int32_t modulesAlongB;  // [20]
    int32_t modulesAlongA;  // [20]
    int32_t lastRing;       // 1 once the outer ring is being built
    int32_t dottedFailed;   // 0 or -1
    int32_t solidFailed;    // 0 or -1
    int32_t startThreshold; // grey threshold of the start corner
    int32_t diagonalThreshold;
    int32_t edgeNumerator; // threshold numerator of the crossing searches
    int32_t weakestDottedA;
    int32_t weakestDottedB;
    int32_t pitchA; // 1/1024 pixel
    int32_t pitchB;
    int32_t scaleA; // Q10 [1024]
    int32_t scaleB;
};
