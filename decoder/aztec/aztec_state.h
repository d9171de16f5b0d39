// Words of the bull's-eye test and the Aztec locator, sampler and decoder
// kept in the context.
#pragma once

#include <stdint.h>

constexpr int32_t kAztecMaxCodewords = 1664;
constexpr int32_t kAztecMaxErasures = 512;

struct AztecState {
    // The candidate point of the last bull's-eye test, whole pixels.
    int32_t candidatePoint[2];
    // Module estimates of the last bull's-eye in whole pixels: from the
    // hypothesis runs (or a ring width), from the crossing probe (or the
    // diameter), their mean, and the mean kept from the first axis search.
    int32_t moduleEstimate[4];
    // The most rings the routes waiting on the next bull's-eye test take (a
    // QR Code finder shows three); 0 when any class is taken. Set by the
    // caller around one test.
    int32_t ringLimit;
    // Set by a caller around one test when it reads the test's answers
    // (class, centre, points, direction, size, side marks, module estimates,
    // reference edge strength) and not the ray slots the test leaves behind:
    // the rays along the line then keep only the edges the test reads.
    uint8_t answersOnly;
    // Failed Aztec decodes reported in this decode.
    int32_t failureCount;
    // Bit 3 while the up-sampled retry runs, bit 4 while a square fitted to
    // the bull's-eye's rings is read.
    uint8_t retryState;
    // Top-left of the up-sampled window in the image (whole pixels).
    int32_t upsampleOffset[2];
    // The first axis' directions turned both ways (Q10), kept for the last
    // direction turned: the bull's-eye test hands the locator a few
    // directions only. turnKept is 0 before the first turn; turnOk is 0
    // when a turn failed.
    int32_t turnFrom[2];
    int32_t turned[2][2];
    uint8_t turnKept;
    uint8_t turnOk;
    // Measured side sizes of the last four rings (tenths of a pixel).
    int32_t widthHistory[4][4];
    // Codewords of the symbol being decoded and the erasures among them.
    uint16_t codewords[kAztecMaxCodewords];
    int32_t erasures[kAztecMaxErasures];
};
