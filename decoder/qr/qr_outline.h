// The outline of a QR symbol from its three fitted finders, and the choice
// of sampling route.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"

struct DecoderContext;

// Builds the reference quadrilateral from the finders and samples the
// symbol. d01 and d02 are the distances F0-F1 and F0-F2 in whole pixels;
// upsampled is 0 when the caller switched to a 2x up-sampled work image,
// else -1. 999 stop, 0 decoded, -27 a border cannot be traced, else the
// last sampler result.
int32_t qcregt00(DecoderContext *ctx, QrFinderRecord finders[4], const QrFinderTriple *triple,
                 int32_t slot, int32_t d01, int32_t d02, int32_t version, int32_t upsampled);

// Runs the timing or the alignment sampling route on a reference
// quadrilateral: 999, -1 when no route ran, or the sampler's result.
// symbologyBit is the QR Code or the QR Model 1 bit of the symbology mask.
int32_t chooseQrSampling(DecoderContext *ctx, QrReferenceQuad *quad, EdgeProbe *probe,
                         QrFinderRecord finders[4], const QrFinderTriple *triple,
                         int32_t *alignmentCount, int32_t slot, int32_t version,
                         uint32_t symbologyBit);

// The line through point + pitch * u / 2 running along w (pitch in pixels,
// u and w Q10 unit vectors): a border drawn from a finder's own side. 0, or
// -1 when w is zero.
int32_t offsetAxisLine(FixLine *out, FixPoint point, UnitVector u, UnitVector w, int32_t pitch);

// Brackets the module element under the point between two edges along dir
// (the probe's band runs along perpendicular, halfWidth lines each side;
// pitch in pixels) and moves the point midway between them, width getting
// their distance in pixels: 0, or -2 to -6 when no element is bracketed
// (-2 / -3 nothing or too near backwards, -4 / -5 forwards, -6 neither).
int32_t centreBetweenEdges(DecoderContext *ctx, FixPoint *point, EdgeProbe *probe, int32_t *width,
                           UnitVector dir, UnitVector perpendicular, int32_t pitch,
                           int32_t halfWidth);

// Moves the point onto the centre module of the alignment pattern near it,
// trying it and eight start points around it: 0 moved, -1 not found (the
// point unchanged). d1, d2 the axes, q1, q2 the pitches in pixels; with
// skewed 1 the centre must also stand out from the ring around it.
int32_t centreAlignmentModule(DecoderContext *ctx, FixPoint *point, EdgeProbe *probe,
                              int32_t *width1, int32_t *width2, UnitVector d1, UnitVector d2,
                              int32_t q1, int32_t q2, int32_t skewed);

// A traced border that runs more than 3 degrees off the perpendicular of the
// finder axis `across` is replaced by offsetAxisLine(sidePoint, across,
// along, pitch): 1 replaced, 0 kept.
int32_t replaceOffAxisBorder(FixLine *border, FixPoint sidePoint, UnitVector across,
                             UnitVector along, int32_t pitch);
