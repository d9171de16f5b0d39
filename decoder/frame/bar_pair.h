// The bar-pair analyser: a single edge of a scan line examined as the
// border of a matrix symbol (Data Matrix, QR family, Aztec, Grid Matrix) or
// the edge of a bar read by the two-line reader.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// The border handed to the Data Matrix line-scan locator: its two far ends
// first, then what the analyser measured of it.
struct BarPairBorder {
    FixPoint a;          // far end along -u
    FixPoint b;          // far end along +u
    FixPoint e1;         // last-but-one tracked point towards a
    FixPoint e2;         // last-but-one tracked point towards b
    FixPoint middle;     // middle point K of the tracked border
    UnitVector along;    // u, the border direction (e1 to e2)
    UnitVector across;   // n, into the dark side
    int32_t length;      // D, whole pixels
    int32_t moduleWidth; // whole pixels
};

// Examines the candidate edge at probe's start (probe direction = scan
// direction). source 8 or 6. 999 stop, 0 handled, else a negative code or
// the result of the Data Matrix or QR-family locator.
int32_t analyseLineBarPair(DecoderContext *ctx, EdgeProbe *probe, int32_t source);
