// Entry points of the Data Matrix locators that the search calls.
#pragma once

#include <cstdint>

#include "frame/bar_pair.h"

struct DecoderContext;

// Data Matrix locating from a border found on a scan line (LocatorId 20,
// moduleEstimate in whole pixels). 999 stop, the delivery's result after a
// read, -1 or -6 when nothing was read.
int32_t lctddf00(DecoderContext *ctx, BarPairBorder *border);
// Samples and decodes again, on the current (half-size) image, the square
// that a quarter-size dot-peen pass stored, with its corners doubled. 999,
// the sampler's negative result, or the delivery's result.
int32_t lctddf01(DecoderContext *ctx);

// The argument block of the second locating method (17 words): the first
// side (solid), the second side's trace, the other end's trace (or null),
// the start corner and the other end, the first locator's probes and
// values passed through, the direction sign and the mode (0 or 2: the
// second side is dotted; 3: it is solid too).
struct SecondMethodArgs {
    FixLine firstSide;
    BorderRecord *secondSide;
    BorderRecord *otherSide;
    FixPoint corner;
    FixPoint other;
    EdgeProbe *borderProbe;
    EdgeProbe *timingProbe;
    int32_t countThreshold;
    int32_t segmentLength;
    int32_t sign;
    int32_t mode;
};
// The second locating method for large multi-region squares: 0 decoded, -1
// not located or not decoded, 999 stop.
int32_t lctd2dfc(DecoderContext *ctx, SecondMethodArgs args);
