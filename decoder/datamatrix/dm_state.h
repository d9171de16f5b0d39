// Scratch of the Data Matrix readers.
#pragma once

#include <stdint.h>

#include "datamatrix/dm_types.h"

inline constexpr int DM_CODEWORD_BUFFER = 2178;
// The filtered window of the dot-peen and etched-mark retry: a buffer of its
// own, so a retry never writes into a work image that a pass is searching.
inline constexpr int DM_WINDOW_BYTES = 90000;
// Row buffer of the window retry's minimum filter (three rows of its widest
// window, which is narrower than 300 pixels).
inline constexpr int DM_WINDOW_ROW_BYTES = 3 * 300;

// A clean square found on a quarter-size pass of the dot-peen schedule, kept
// for a second sampling on the half-size image (the sighting flag).
struct DmHalfSizeQuadStore {
    int32_t flag;      // 0 empty, 1 stored
    SymbolQuad quad;   // inset corners in the quarter-size image
    int32_t counts[2]; // columns, then rows
};

// Largest module count of one data region side of a multi-region symbol,
// border modules included, and the region work buffers it needs.
inline constexpr int DM_REGION_MAX_SIDE = 26;
inline constexpr int DM_REGION_BUFFER = DM_REGION_MAX_SIDE * DM_REGION_MAX_SIDE;
// Regions of the largest multi-region grid (6 x 6).
inline constexpr int DM_MAX_REGION_GRID = 36;

// Work lists of the second locating method's line searches and counts.
struct DmSecondMethodWork {
    int32_t values[512];   // per sideways offset or per probe
    int32_t bestTurn[512]; // the line means of the best turn so far
    int32_t runs[256];     // run lengths per offset
    int32_t medians[256];  // median widths per offset
    int32_t offsets[256];  // offsets sharing the best value
    int32_t widths[kSlotMaxEdges];
    DataRegionQuad regions[DM_MAX_REGION_GRID];
};

// The region grid a pass of the second locating method sampled without a
// read, with what else the sampler reads from the context; a call marks it
// empty before its first pass.
struct DmSampledGrid {
    int32_t regionCount; // 0 until a grid was sampled
    int32_t moduleEstimate;
    int32_t refEdgeStrength;
    DataRegionQuad regions[DM_MAX_REGION_GRID];
};

// What a call of the second locating method depends on: the image (and a
// checksum of the pixels around the corner, should a pass change them in
// place), the module estimate and polarity, and the start it was handed.
struct DmSecondStart {
    uintptr_t pixels;
    int32_t width, height, moduleTenths, polarity, refEdgeStrength, checksum;
    FixLine firstSide, secondSide;
    int32_t strength[2];
    FixPoint corner;
    int32_t sign, mode;
};

// A start that failed, with the module estimate its call left for the
// locator that goes on.
struct DmSecondFailure {
    DmSecondStart start;
    int32_t moduleEstimate;
};

constexpr int DM_SECOND_FAILED_STARTS = 32;

struct DataMatrixState {
    uint8_t codewords[DM_CODEWORD_BUFFER]; // codeword work buffer of the grid decoder
    uint8_t *codewordCopyArea;             // where the codeword copies went
    DataMatrixDecodeInfo info;             // record of the last decode attempt
    int32_t darkShortageFlag;              // light modules outnumber dark ones by 7 to 4
    int32_t gridThreshold;                 // threshold record of the last binarisation
    int32_t gridConfidence;                // binariser's confidence of the last sampling
    CrossingGrid crossings;                // multi-region crossings
    MultiRegionState multi;
    DmSecondMethodWork secondWork;
    DmSampledGrid secondSampled; // the last grid the second method's passes sampled
    // Work buffers of the multi-region sampler, reused for every region:
    // grey values and sample points, row-major.
    uint8_t regionGrey[DM_REGION_BUFFER];
    FixPoint regionPoints[DM_REGION_BUFFER];

    // The first locator's words.
    DmHalfSizeQuadStore halfSizeStore;
    int32_t quadFailureCount;   // failed closings since the last quad marked as seen
    int32_t failureReportCount; // located-but-unread reports of this decode
    int32_t medianEven;         // median widths left by the last module count
    int32_t medianOdd;          // (tenths of a pixel)
    uint8_t window[DM_WINDOW_BYTES];
    uint8_t windowRows[DM_WINDOW_ROW_BYTES];
    // Starts of the second locating method that failed in this decode (the
    // first locator hands the same start over again from neighbouring scan
    // lines); cleared at the start of each decode.
    DmSecondFailure secondFailed[DM_SECOND_FAILED_STARTS];
    int32_t secondFailedCount;
    int32_t secondFailedNext;
};
