// Scratch of the matrix toolbox: Reed-Solomon work area, module matrix,
// frequency-transform work area.
#pragma once

#include <cstdint>

#include "frame/module_matrix.h"
#include "frame/reedsolomon.h"

// Working storage of one Reed-Solomon decode; nothing survives the call.
struct RsWorkArea {
    int32_t fieldSize;      // q
    const int32_t *antilog; // 2(q-1)+1 entries
    const int32_t *log;     // q entries (null for GF(1789))
    const int32_t *inverse; // q entries (prime fields)
    int32_t firstRoot;      // b
    int32_t syndromes[RS_MAX_BLOCK + 1];
    int32_t lambda[RS_MAX_BLOCK + 2];
    int32_t correction[RS_MAX_BLOCK + 2]; // B
    int32_t temp[RS_MAX_BLOCK + 2];       // T
    int32_t omega[RS_MAX_BLOCK + 2];
    int32_t roots[RS_MAX_BLOCK + 1];       // locator powers of the roots found
    int32_t values[RS_MAX_BLOCK + 1];      // error values, applied only on success
    uint8_t erasureMark[RS_MAX_BLOCK + 1]; // by locator power: listed as erasure
    // Set by the last clean decode: 1 when the block's own data cells are all
    // zero (a blank block is a valid codeword; callers may treat it as weak).
    int32_t cleanDataAllZero;
};

// The verifier's correction record. While active, each correction writes its
// absolute codeword position (baseIndex + array offset) to
// positions[correctionsSoFar + root index], within capacity.
struct RsCorrectionRecord {
    int32_t active;
    int32_t baseIndex;
    int32_t *positions;
    int32_t capacity;
};

// Frequency transform: fixed 128 x 128.
inline constexpr int32_t FREQ_SIZE = 128;

struct FreqWorkArea {
    int32_t gradient[FREQ_SIZE * FREQ_SIZE];
    int32_t spectrum[FREQ_SIZE * FREQ_SIZE];
    float complexBuf[2 * FREQ_SIZE * FREQ_SIZE]; // re, im interleaved, row-major
    int32_t quadScratch[2 * (FREQ_SIZE / 2) * (FREQ_SIZE / 2)];
    // The last window transformed and its spectrum: the locators ask for
    // the same window again from neighbouring scan lines, and the spectrum
    // buffer above is borrowed as scratch by other readers.
    uint8_t lastWindow[FREQ_SIZE * FREQ_SIZE];
    int32_t lastSpectrum[FREQ_SIZE * FREQ_SIZE];
    int32_t lastValid;
};

struct MatrixState {
    RsWorkArea rs;
    RsCorrectionRecord rsCorrections;
    ModuleMatrix moduleMatrix;
    FreqWorkArea freq;
};
