// Buffers and report of the print-quality grading: the buffers are the only
// memory the library allocates besides its context (KXD_InitVerifier).
#pragma once

#include <cstdint>

#include "frame/result.h"

struct VerifierBuffers {
    uint8_t *gridPlanes[3]; // one allocation, three equal planes
    uint8_t *sampleArea[2]; // its start, and 64 * (a + 8 + b) bytes after it
    uint8_t *codewordArea;  // 2 * k bytes
    uint8_t *pairArea[2];   // its start, and s bytes after it
    int32_t maxSize;        // the larger of a and b
    // Sizes of the allocations, for the grading code's bounds.
    uint32_t gridPlaneBytes; // one plane
    uint32_t sampleBytes;
    uint32_t codewordBytes;
    uint32_t pairBytes;
};

inline constexpr int VERIFY_GRADE_COUNT = 20;
inline constexpr int VERIFY_GRADE_SIZE = 40;
inline constexpr int VERIFY_ENTRY_SIZE = 120;

// Thresholding figures of the current 2-D grading stage. Rmin and Rmax are
// grey levels until the contrast grading turns them into percent.
struct GradeLevels {
    int32_t standard;
    int32_t rmin;
    int32_t rmax;
    int32_t threshold;
    int32_t lightMean;
    int32_t darkMean;
};

// The caller's image of the running decode, which the 2-D grading resamples
// (the decode itself may work on reduced copies).
struct GradeImage {
    const uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
};

// The print-quality report that grading fills and KXD_Get 450-486 reads.
struct VerifyReport {
    // Grade strings of 40 bytes in the order 462, 459, 460, 461, 463, 464,
    // 465, three further strings, 466, 467, 452, 455, 453, 454, 456, 457,
    // 458, 451; then the overall value.
    char grades[VERIFY_GRADE_COUNT][VERIFY_GRADE_SIZE];
    int32_t overall;
    // The per-parameter table: two entries of 120 bytes.
    uint8_t parameterTable[2][VERIFY_ENTRY_SIZE];
    int32_t currentIndex;
    int32_t word484;
    int32_t summary[2]; // summary words cleared with each result
    GradeLevels levels; // 2-D grading: levels the codeword hooks read
    GradeImage image;   // set by each decode
    // The delivered result, kept while the grading decodes run.
    DecodeResult savedResult;
};
