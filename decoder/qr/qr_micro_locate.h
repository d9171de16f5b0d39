// Micro QR locating from one fitted finder.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"

struct DecoderContext;

// Tries the four ways the finder can stand in a Micro QR symbol: 0 decoded
// (corners in the result), 999 stop, -10 no Micro QR at this finder.
int32_t qcretm00(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *finder);

// One side of the finder as one orientation uses it: the side point, the
// two ring lines of that axis (the one through the point first), the
// finder's width along the axis in pixels and the sign its line directions
// are taken with.
struct MicroQrSide {
    FixPoint point;
    const FixLine *lines[2];
    int32_t width;
    int32_t sign;
};

// Flags of a timing measurement (one word per axis).
enum : int32_t {
    MICROQR_TIMING_SPLIT = 1,      // one element pair of wrong size inside the run
    MICROQR_TIMING_FRONT = 2,      // the run starts late: a pair is missing at its start
    MICROQR_TIMING_LAST = 4,       // the last element does not fit
    MICROQR_TIMING_GOES_ON = 8,    // the symbol goes on beyond the last element
    MICROQR_TIMING_NO_PROBE = 0x10 // the probe beyond the end failed
};

// One orientation: the two border probes give the symbol's axes, the two
// timing patterns its module count, the far borders its fourth corner; then
// the grid is sampled and decoded. 0 decoded, 999 stop, -10 not a Micro QR
// in this orientation (a located symbol that failed is reported once).
int32_t locateMicroQrOutline(DecoderContext *ctx, EdgeProbe *probe, const MicroQrSide *first,
                             const MicroQrSide *second);

// Measures the timing run from `start` along `dir` (across: the band's
// direction) into edge slot `slot`: the number of timing elements (even), or
// -1. moduleWidth and totalLength in tenths of a sample; flags get the
// MICROQR_TIMING_ bits.
int32_t measureMicroQrTiming(DecoderContext *ctx, EdgeProbe *probe, const FixLine *line,
                             FixPoint start, UnitVector dir, UnitVector across,
                             int32_t *moduleWidth, int32_t *totalLength, int32_t *flags,
                             int32_t finderWidth, int32_t slot);

// Adds two elements to the first *count elements of the slot: mode 1 splits
// the widest element into three, a mode with bit 2 puts a pair in front, any
// other mode appends a pair. *count grows by 2; 0 done, -1 nothing changed.
int32_t adjustTimingRuns(ProbeEdgeSlot *slot, int32_t *count, int32_t mode);

// Samples the N x N Micro QR (N = ModuleMatrix rows) between the module
// centres of the quad's corners (0 the finder's corner module, 1 and 3 the
// ends of the timing patterns, 2 the far corner) and decodes it: 0 decoded
// (corners in the result), -1 not decoded, 999 stop. measure 0 spaces the
// grid evenly, 1 measures it on the timing patterns and the finder.
int32_t qsmldm00(DecoderContext *ctx, const SymbolQuad *quad, int32_t measure);

// Grid of n module positions (1/1024 pixel from `from`) along from -> to;
// unit gets the direction. sideSign says on which side of the line the
// finder lies (-1 for the top row, 1 for the left column). Returns the
// distance in 1/16 pixel.
int32_t placeMicroQrTimingGrid(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe,
                               int32_t *grid, FixPoint from, FixPoint to, int32_t n,
                               int32_t sideSign, int32_t measure);

// Grid decode of the sampled, binarised matrix with the mirrored retry:
// the result of qdcdgm00.
int32_t decodeSampledMicroQrGrid(DecoderContext *ctx);
