// Rows of a stacked linear symbol (Codablock F, Code 49) found one after
// the other with edge probes: a row's two ends probed along the row from
// outside, its upper and lower boundaries probed across the rows from the
// middles of its bars, lines fitted through the boundary points, and the
// row's quadrilateral from the lines and the ends.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// How a row's boundaries are measured (the two readers differ).
struct RowBorderRule {
    int32_t maxSamples;    // pairs of boundary points kept at most
    int32_t firstElement;  // first element of the centre line taken
    int32_t elementStep;   // then every this many
    int32_t lastElement;   // elements from this one on are not taken
    int32_t minWidthShare; // an element must be wider than mean / share
                           // (0: wider than the narrowest element)
    int32_t pairModules;   // the two distances sum to more than this many
                           // mean modules
    int32_t maxResidual;   // of each boundary line fit (quarter pixels squared)
    int32_t minPoints;     // boundary points needed on each side
};

// One row found: its ends on the probed centre line, the boundary lines
// and the quadrilateral they make with the lines through the ends (Q10
// points; 0-1 the boundary on the `across` side opposite, 3-2 the one on
// the `across` side, 0 and 3 at the first end), and its height.
struct RowGeometry {
    FixPoint first, last; // ends of the centre line
    UnitVector along;     // from the first end to the last
    FixPoint quad[4];
    int32_t pitch;  // row height in pixels (sum of the median distances)
    int32_t points; // boundary points kept on each side (the fewer)
};

// Where a row is looked for: a point on its centre line at each end
// (expected ends), the unit vectors along the row and across the rows at
// each end (across points from corners 0-1 towards 3-2), the module width
// X in pixels and the current row pitch in pixels.
struct RowSearch {
    FixPoint first, last;
    UnitVector along;
    UnitVector acrossFirst, acrossLast;
    int32_t module;
    int32_t pitch;
};

// Finds the row around the search's centre line. 0 found, -1 not (ends or
// boundaries not found, a fit off, a corner outside the image), 999 stop.
int32_t rowWalk_findRow(DecoderContext *ctx, const RowSearch &s, const RowBorderRule &rule,
                        RowGeometry *row);

// The search for the next row beyond `row` on its side `side` (+1 the
// `across` side, -1 the other): its centre line `gap` pixels plus half the
// row pitch beyond that boundary (square to the row as measured), at the
// row's own ends.
RowSearch rowWalk_next(const RowSearch &s, const RowGeometry &row, int32_t side, int32_t gap);

// Puts the row's quadrilateral, widened by `widen` pixels at both ends,
// into the result's corners (whole pixels). False when a corner lies
// outside the image.
bool rowWalk_setCorners(DecoderContext *ctx, const RowGeometry &row, const RowSearch &s,
                        int32_t widen);

// An edge probe of `length` pixels along `u` from `start`, with a band of
// 2 * half + 1 lines and the derivative over `span` samples, the edge that
// `sign` makes a fall taken first. A start outside the image runs the probe
// the other way from three quarters of its length (taking the edge nearest
// that end); a probe that leaves the image is tried again at three quarters
// of its length. The distance of the edge met first from `start` along `u`
// in tenths of a pixel, -1 when there is none.
int32_t rowWalk_probeEdge(DecoderContext *ctx, const FixPoint &start, const UnitVector &u,
                          int32_t length, int32_t sign, int32_t half, int32_t span);

// The unit vector from a to b (Q10 points) and their distance in whole
// pixels (0 when they coincide).
int32_t rowWalk_unit(UnitVector *u, const FixPoint &a, const FixPoint &b);

// A point `d` pixels (Q10 distance, 1024 a pixel) from p along u.
FixPoint rowWalk_move(const FixPoint &p, const UnitVector &u, int64_t d);

// Clears the result's text and returns -1: a symbol that failed.
int32_t rowWalk_fail(DecoderContext *ctx);
