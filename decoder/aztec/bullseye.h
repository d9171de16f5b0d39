// The bull's-eye test: whether a point found in the middle of a run pattern
// is the centre of concentric square rings (a QR finder, an Aztec or a
// MaxiCode bull's-eye), and how many consistent rings surround it.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

enum RingRunForm : int32_t {
    RING_FIVE_RUNS = 5, // outer back, inner back, centre, inner forward, outer forward
    RING_FOUR_RUNS = 4, // outer, inner, centre, inner
};

// The width ratios of a run record: 1 pass, 0 fail.
int32_t testRingRunRatios(const int32_t *runs, int32_t form);

// A hypothesis about the runs around the centre (cx, cy, 1/1024 pixel) on a
// line along (ux, uy): on a pass its boundary points lie backDistance and
// forwardDistance (tenths of a pixel) from the centre, with the mean of its
// outer runs and the sum of its three middle runs. 1 pass, 0 fail.
int32_t testRingHypothesis(FixPoint *backPoint, FixPoint *forwardPoint, int32_t *outerMean,
                           int32_t *centreSum, const int32_t *runs, int32_t cx, int32_t cy,
                           int32_t ux, int32_t uy, int32_t backDistance, int32_t forwardDistance,
                           int32_t form);

// One pair of rays through the probe's start along its direction and back,
// each starting `skip` pixels out. Fills the first and second edge points
// on each side, the diameter at the second edges and the ring width
// (tenths of a pixel). mode 0 strict, 1 tolerant; with markSides a side
// that ends early sets its QR side mark. Returns the ring count, 0 failed.
int32_t probeRingPair(DecoderContext *ctx, EdgeProbe *probe, FixPoint backPoints[2],
                      FixPoint forwardPoints[2], int32_t *diameter, int32_t *ringWidth,
                      int32_t skip, int32_t mode, int32_t markSides);

// A ray along the line for the test (and for the MaxiCode route's
// cross-check across the line): the probe's edges into the slot as
// poeeEg01 reads them in its mode 2 (the same answer, slot, probe records,
// profile and slopes), read directly for a ray one line wide along a row or
// a column from a pixel centre, by poeeEg01 for any other.
int32_t bullseye_lineRay(DecoderContext *ctx, EdgeProbe *probe, int32_t slot);

// The edges of bullseye_lineRay that the test reads from its rays along
// the line: five edges (four widths).
constexpr int32_t kBullseyeRayEdges = 5;

// bullseye_lineRay ended at kBullseyeRayEdges edges, for a caller that reads
// no more: the slot holds the whole ray's first kBullseyeRayEdges edges and
// their widths, and the answer (and the slot's count) is the lesser of the
// whole ray's and kBullseyeRayEdges - 1. Profile, slopes and the probe's
// records are the whole ray's.
int32_t bullseye_lineRayFirstEdges(DecoderContext *ctx, EdgeProbe *probe, int32_t slot);
