// Sampling a located QR Code symbol into the ModuleMatrix: timing-pattern
// grids between the reference centres, the finishing step shared by every
// QR sampler, and the records and pixel read of the alignment-pattern grid.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_tables.h"

struct DecoderContext;

// Centres of the modules (6, 6), (6, N - 7), (N - 7, N - 7) and (N - 7, 6)
// of an N x N symbol, 1/1024 pixel. Rows run from corner 0 towards corner 1,
// columns from corner 0 towards corner 3.
using QrReferenceQuad = SymbolQuad;

// Module-centre positions along one sampling axis, 1/1024 pixel from the
// reference centre at module 6.
struct TimingGrid {
    int32_t pos[QR_MAX_SIDE];
};

// Samples the symbol along its two timing patterns and decodes it: 0
// decoded, -1 not decoded, 999 stop. Pitches in 1/1024 pixel per module.
int32_t qsmlue00(DecoderContext *ctx, const QrReferenceQuad *quad, int32_t version, int32_t pitchA0,
                 int32_t pitchB0, int32_t pitchA1, int32_t pitchB3, int32_t measure);

// Places the module centres of one axis from point a (module 6) to point b
// (module N - 7); returns |ab| in 1/16 pixel and writes the Q10 unit vector.
int32_t placeTimingGridLines(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe,
                             TimingGrid *grid, FixPoint a, FixPoint b, int32_t pitchBefore,
                             int32_t pitchAfter, int32_t n, int32_t measure);

// Grid decode of the sampled, binarised matrix with the mirrored retry, and
// the result corners: 0, -1 or 999.
int32_t decodeSampledQrGrid(DecoderContext *ctx, const SymbolQuad *resultQuad, int32_t version,
                            int32_t centreHint);

// Grey at a FixPoint of the current image with a border check: 0 off the
// image (within one pixel of the left or top edge, past width - 2 or
// height - 2), else the bilinear value with 1 in place of 0.
int32_t qaingc00(DecoderContext *ctx, int32_t x, int32_t y);

// Alignment-pattern centre coordinates of a version and their offsets from
// the first; returns the count (0 for version 1 or an unknown version).
int32_t qainfa01(int32_t coordinates[7], int32_t offsets[7], int32_t version);

struct QrFinderRecord;
struct QrFinderTriple;

// The timing grid in either sense: direction 1 positive, anything else
// negative (every entry negated, no median-pitch snapping).
int32_t placeTimingGridLinesDirected(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe,
                                     TimingGrid *grid, FixPoint a, FixPoint b, int32_t pitchBefore,
                                     int32_t pitchAfter, int32_t n, int32_t measure,
                                     int32_t direction);

// Samples the matrix with every point displaced towards the axes of the
// finder nearest along its line (row-wise: lines along the rows). 0 or 999.
int32_t sampleQrGridSkewed(DecoderContext *ctx, const QrReferenceQuad *quad,
                           const QrFinderRecord *finders, const QrFinderTriple *triple,
                           const TimingGrid *along, const TimingGrid *across, int32_t l01,
                           int32_t l03, int32_t farLength, UnitVector u01, UnitVector u03,
                           UnitVector u12, UnitVector u32, SymbolQuad *resultQuad,
                           int32_t useFinderAxis, int32_t rowWise);

// Timing-pattern sampling for a symbol whose corner-1 or corner-3 finder is
// skewed against the quadrilateral: 0 decoded, -1 not decoded, 999 stop.
int32_t qsmltp00(DecoderContext *ctx, const QrReferenceQuad *quad, int32_t version,
                 const QrFinderRecord *finders, const QrFinderTriple *triple, int32_t measure);
