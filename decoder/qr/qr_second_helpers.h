// Small probe and version helpers of the one-finder QR locator, shared with
// the matrix locators: an edge-probe preset, the pull of a point back into
// the image, the weakest edge and the count of module-wide elements on a
// probe, and the version that a pair of alignment intervals names.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Alignment intervals of a version in modules: from coordinate 6 to the
// second alignment coordinate (first) and between the following ones
// (regular); (0, 0) for version 1 and outside 1 to 40, regular 0 for
// versions 2 to 6.
struct QrIntervalPair {
    int32_t first;
    int32_t regular;
};
QrIntervalPair qrAlignmentIntervals(int32_t version);
// Number of alignment intervals per axis of a version (0 for version 1 and
// outside 1 to 40).
int32_t qrAlignmentIntervalCount(int32_t version);

// Fills the probe for one line: direction and perpendicular step (dy, -dx),
// start, length in samples, band half-width 0, derivative span 1, one pixel
// per sample, the polarity and the threshold numerator; the denominator is 1
// for numerators 1 to 25, 2 for 26 to 50 and 3 otherwise.
void locateqr2_presetProbe(EdgeProbe *probe, UnitVector direction, FixPoint start, int32_t length,
                           int32_t polarity, int32_t numerator);

// Moves p back by `step` (Q10: one pixel a step) while it lies within
// `margin` pixels of the image border, for at most |p - q| pixels. Returns
// the steps taken.
int32_t lctq2mpi(DecoderContext *ctx, FixPoint *p, FixPoint q, UnitVector step, int32_t margin);

// The version whose alignment intervals are the pair, among the versions
// with `intervals` intervals per axis (0 to 6): 0 with *version written,
// -1 when none matches.
int32_t versionFromAlignmentSpacing(int32_t *version, int32_t intervals, QrIntervalPair pair);

// The weakest edge (absolute derivative at the edge, at most 1000) on a
// probe from `from` towards `to` over `percent` of their distance, with the
// threshold following the profile's own extremes; 0 when fewer than two
// edges are found. The context's probe is used.
int32_t locateqr2_estMinEdgeStrength(DecoderContext *ctx, FixPoint from, FixPoint to,
                                     int32_t percent);

// Element widths of edge slot 0 within half the reference of it (both ends
// included), in order; with a stop count other than 0 the count ends when
// it reaches it.
int32_t lctq2ccc(DecoderContext *ctx, int32_t stopCount, int32_t reference);
