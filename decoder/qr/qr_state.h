// Scratch of the QR Code family readers.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_tables.h"

// What the QR grid decoders exchange with the print-quality verifier. The
// verifier sets the switches and the grey grid; the decoders fill the rest.
struct QrVerifyLink {
    int32_t redecode;        // re-decoding a graded symbol: record findings
    int32_t grading;         // read grading values per codeword, no correction
    const uint8_t *greyGrid; // grey level per module, same layout as the matrix
    // Records written while redecode is set.
    int32_t formatPositions[2][4]; // per format copy, reading positions of wrong bits
    int32_t level;                 // error-correction level (QR Code)
    int32_t symbolNumber;          // Micro QR symbol number
    int32_t protection;            // misdecode-protection count p
    int32_t codewordsProcessed;
    // Alignment-pattern centres marked while grading (row, column).
    int32_t alignmentCount;
    uint8_t alignmentCentres[49][2];
};

// Error-correction figures of the last extraction, published into the result.
struct QrEcFigures {
    int32_t totalCodewords;
    int32_t blocks;     // short blocks (all blocks for Model 1 and Micro QR)
    int32_t longBlocks; // Model 2 long blocks
    int32_t dataPerBlock;
    int32_t eccPerBlock;
    int32_t unusedEcc; // decode margin in percent
    int32_t errors;
    int32_t erasures;
};

// Words of the current QR finder candidate, set by the finder search and
// read by the finder fit.
struct QrFinderCandidate {
    int32_t moduleWidth;       // finder module width, tenths of a sample
    int32_t darkWidth;         // tenths of a sample
    int32_t bloomState;        // 0: no blooming seen
    int32_t polarity;          // candidate polarity, 1 or -1
    int32_t directionMarks[4]; // M0-M3, -1 when set
    int32_t moduleEstimate;    // filled once by the side trace
    int32_t scanSampleStep;    // sample step of the sweep
    int32_t lightWidth;        // light-module width estimate, tenths of a sample
    int32_t polarityInverted;  // set by the loose probe test and the one-finder road
    int32_t ringCandidate;     // 1: the candidate came from the truncated-finder test
    int32_t meanBorderStrength;
    int32_t hanXinModuleCounts[2];
};

// Working words of the one-finder QR locator: its edge threshold (the
// numerator of its probes) and the module centres of the last timing walk.
constexpr int QR_TIMING_POINTS = 63;
struct QrSecondLocatorState {
    int32_t edgeContrast;
    int32_t moduleCount;
    FixPoint modules[QR_TIMING_POINTS];
};

struct QrState {
    // Codewords in reading order, then the data codewords moved to the start.
    uint8_t codewords[QR_MAX_CODEWORDS + 16];
    QrEcFigures figures;
    // Raw and corrected codeword copies (when kept): where and how many each.
    uint8_t *copyArea;
    int32_t copyCount;
    QrVerifyLink verify;
    QrFinderCandidate finder;
    // Failed QR symbols reported to the status callback in this decode.
    int32_t failureReportCount;
    // Failed Micro QR symbols reported to the status callback in this decode.
    int32_t microFailureReportCount;
    // Set when a sampled Micro QR matrix showed a format word of its size.
    int32_t microFormatSeen;
    // Predicted outer corners of a ring candidate: top right, bottom left,
    // bottom right (read by the outline's ring fallback).
    FixPoint ringCorners[3];
    // Outer outline of the last located symbol (kept when asked for).
    FixPoint outline[4];
    QrSecondLocatorState second;
};
