// Steps of the one-finder QR locator that its tests reach directly: the
// alignment-pattern template match and the searches built on it, the timing
// walks and the far finders, and the start of the grid from one finder.
#pragma once

#include <stdint.h>

#include "frame/fixmath.h"
#include "frame/toolbox_types.h"
#include "qr/qr_align.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_second_helpers.h"

struct DecoderContext;

// Distance between two points in 1/1024 pixel.
inline int64_t qrPointDistance(FixPoint a, FixPoint b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    return static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

// The Q10 unit vector from a to b into *u and their distance (1/1024
// pixel); 0 with *u untouched when they coincide.
inline int64_t qrUnitBetween(UnitVector *u, FixPoint a, FixPoint b) {
    const int64_t d = qrPointDistance(a, b);
    if (d <= 0)
        return 0;
    u->x = static_cast<int32_t>((int64_t{b.x} - a.x) * 1024 / d);
    u->y = static_cast<int32_t>((int64_t{b.y} - a.y) * 1024 / d);
    return d;
}

// A search along one grid axis: u the axis searched along, v the other one
// (Q10), W the alignment interval in modules, cu and cv the module widths
// along u and v (1/1024 pixel).
struct QrAxisSearch {
    UnitVector u;
    UnitVector v;
    int32_t W;
    int32_t cu;
    int32_t cv;
};

// Where the finder of a one-finder grid sits: 0 the top-left one (both
// timing lines strong), 1 the top-right and 2 the bottom-left one of a
// symbol that is not mirrored.
enum QrFinderPosition : int32_t {
    QR_FINDER_TOP_LEFT = 0,
    QR_FINDER_TOP_RIGHT = 1,
    QR_FINDER_BOTTOM_LEFT = 2
};

// What the start from one finder gives besides the first grid entries.
struct QrGridAxes {
    UnitVector axis[2];     // axis 0 carries the stronger timing line
    int32_t width[2];       // module widths along each axis, 1/1024 pixel
    QrIntervalPair pair;    // first and regular alignment intervals
    int32_t position;       // QrFinderPosition
    int32_t version;        // from the version information, 0 when not read
    int32_t distance;       // Hamming distance of that read
    int32_t timingCount[2]; // module-wide elements seen on each timing line
};

// Found flags of one ring of the grid: the new column's rows, the new
// row's columns and the diagonal entry.
struct QrRingFlags {
    uint8_t column[QR_ALIGN_STRIDE];
    uint8_t row[QR_ALIGN_STRIDE];
    uint8_t diagonal;
};

// Alignment template mismatches (0 to 25) at the best of four scales around
// the centre; 0 is a perfect match.
int32_t lctr2fme(DecoderContext *ctx, FixPoint centre, UnitVector u, UnitVector v, int32_t cu,
                 int32_t cv);
// A perfect match within half a module of the point: 0 with the point moved
// there, -1 none.
int32_t matchAlignmentLattice(DecoderContext *ctx, FixPoint *point, UnitVector u, UnitVector v,
                              int32_t cu, int32_t cv);
// The centre of the dark modules around a perfect match: the distance the
// centre moved (1/1024 pixel), 0 when the point is no perfect match.
int32_t centreAlignmentMatches(DecoderContext *ctx, FixPoint *centre, UnitVector u, UnitVector v,
                               int32_t cu, int32_t cv);
// The next alignment pattern one interval along u from the start: 1 found
// (out = its refined centre), 0 not found, 999 stop.
int32_t findAlignmentAlongAxis(DecoderContext *ctx, FixPoint *out, FixPoint start,
                               const QrAxisSearch &s);
// Axes and module widths at grid entry (row, column) from its neighbours,
// along the column (columnWise) or along the row: 0, or -1 when an entry
// that gives u is missing. intervalU and intervalV are the intervals
// between the neighbours used.
int32_t gridAxesAtEntry(UnitVector axes[2], int32_t widths[2], const AlignmentGrid *grid,
                        int32_t row, int32_t column, int32_t intervalU, int32_t intervalV,
                        int32_t columnWise);
// Moves the point onto the dark module that a probe across it along the
// direction meets (half length in 1/1024 pixel): 1 moved, 0 left.
int32_t snapToEdgeAcross(DecoderContext *ctx, FixPoint *point, UnitVector direction,
                         int32_t halfLength);
// The interval in modules between grid coordinates index and index + 1 of a
// grid axis: along the columns of a grid seen from the top-right or
// bottom-left finder the first interval is the last one (`last` the index of
// the last coordinate).
int32_t qrGridColumnInterval(QrIntervalPair pair, int32_t position, int32_t last, int32_t index);
int32_t qrGridRowInterval(QrIntervalPair pair, int32_t index);
// Estimates the entries of ring k + 1 (column k + 1, row k + 1, diagonal)
// that the flags name as not found, each snapped to the module it falls on.
void fillMissingGridEntries(DecoderContext *ctx, AlignmentGrid *grid, const QrRingFlags &flags,
                            int32_t k, int32_t position, QrIntervalPair pair, int32_t last);

// A timing walk from start along u (W interval, c module width): the module
// centres into the shared list (1 with the count, 0 when the line gives no
// usable edges, 999 stop).
int32_t collectTimingModules(DecoderContext *ctx, int32_t *count, FixPoint start, UnitVector u,
                             int32_t W, int32_t c);
// Drops, keeps or fills in centres so that successive ones lie one module
// width apart (1/1024 pixel); returns the new count (at most 63).
int32_t regulariseModuleCentres(FixPoint *points, int32_t count, int32_t width);
// A timing walk that looks for the alignment pattern at its far end: 1
// found (out = its centre, index = its module index), 0 not found (index =
// the number of module centres), 999 stop.
int32_t walkTimingToAlignment(DecoderContext *ctx, FixPoint *out, int32_t *index,
                              const QrAxisSearch &s, FixPoint start);
// The finder beyond the end of a timing line from `from` (side 0: its
// centre line lies along v, else against it; e the module width across):
// 1 when one was fitted into the record, 0 otherwise.
int32_t findFinderBeyondTiming(DecoderContext *ctx, QrFinderRecord *record, FixPoint from,
                               UnitVector u, UnitVector v, int32_t side, int32_t W, int32_t c,
                               int32_t e);

// Sum of the absolute derivatives at the edges of a probe between the two
// points; 0 with fewer than two edges.
int32_t sumEdgeStrengthAlong(DecoderContext *ctx, FixPoint from, FixPoint to);
// Mean sharpened grey of the parallelogram origin, origin + a, origin + b
// (given by a's and b's end points); -1 when a side is under 5 pixels.
int32_t meanSharpenedGreyInQuad(DecoderContext *ctx, FixPoint origin, FixPoint endA, FixPoint endB);
// The corner of a fitted finder that faces its symbol (corners written in
// order around the finder): 0 to 3, or -1.
int32_t findInnerCornerIndex(DecoderContext *ctx, FixPoint corners[4],
                             const QrFinderRecord *record);
// The same for a record with only side points and centre: 0 to 3 with the
// corner written, or -1.
int32_t innerCornerFromSidePoints(DecoderContext *ctx, FixPoint *out, const QrFinderRecord *record);
// Grid entries (0, 0), (0, 1), (1, 0), (1, 1), the axes, intervals and
// finder position from finders[0]: 1; 0 when the 3 x 3 grid and the version
// are complete (versions 7 to 13); -1 failure; 999 stop.
int32_t startQrGridFromFinder(DecoderContext *ctx, AlignmentGrid *grid, QrGridAxes *axes,
                              QrFinderRecord finders[4]);
