// The second and third Data Matrix locating methods for large multi-region
// squares: from a corner and two sides that the first locator found, the
// grid of region-boundary crossings is built ring by ring outwards, each
// crossing placed by solid and dotted line searches near its prediction
// (and, when both given sides are solid, validated by the timing sides that
// lead to it), then every data region goes to the multi-region sampler.
#pragma once

#include <stdint.h>

#include "datamatrix/dm_types.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// A search that found no acceptable line.
constexpr int32_t DM_LINE_NOT_FOUND = -999;

// --- Corner side checks and line measurements -------------------------------

// Checks both sides of the start corner for what the state's mode says
// (solid or dotted), centres the corner on them, orders the sides and sets
// the corner's grey threshold. 0 or -1.
int32_t checkCornerSides(DecoderContext *ctx, MultiRegionState *st, FixPoint *corner,
                         FixLine *sideA, FixLine *sideB);
// Lowers *dark to the darkest and raises *light to the lightest sample of
// two slanted lines across the side; the second line's sample count.
int32_t sideDarkLevel(DecoderContext *ctx, int32_t *dark, int32_t *light, FixPoint corner,
                      const FixLine *side);
// Moves the corner onto the darkest line along a solid side. 0 or -1.
int32_t centreOnSolidSide(DecoderContext *ctx, FixPoint *corner, const FixLine *side, int32_t dark);
// Moves the corner onto the line with most elements along a dotted side.
int32_t centreOnDottedSide(DecoderContext *ctx, FixPoint *corner, const FixLine *side);
// Change of the element width from the first to the last quarter of the
// widths (tenths), Q10; 1024 with fewer than four widths.
int32_t moduleScaleRatio(int32_t reference, const int32_t *widths, int32_t count);
// Weakest absolute derivative at the edges of a probe from p to q. 0, or -1
// when the probe has no element.
int32_t minEdgeStrengthOnLine(DecoderContext *ctx, int32_t *strength, FixPoint p, FixPoint q);
// Of the offsets sharing the best value: the one, their mean when they lie
// together (steps of at most 2), else the one nearest 0.
int32_t dmChooseOffset(const int32_t *offsets, int32_t count);

// --- Solid and dotted line searches -----------------------------------------

// Sideways offset (whole pixels along v) of the darkest line of k modules
// along u near n, or DM_LINE_NOT_FOUND. Pitches in 1/1024 pixel.
int32_t searchSolidLine(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                        int32_t pitchAlong, int32_t pitchAcross, int32_t k, int32_t bothHalves,
                        int32_t darkRef, int32_t threshold);
// The same with the lines turned up to 6 degrees either way from u, in
// steps of 2: the line direction taken over from a neighbour crossing is
// off where that crossing was filled in or where the boundary lines
// converge or bend, and a straight probe in the wrong direction drifts off
// the line onto the light modules beside it. The turn whose darkest line
// is darkest is searched.
int32_t searchTurnedSolidLine(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                              int32_t pitchAlong, int32_t pitchAcross, int32_t k,
                              int32_t bothHalves, int32_t darkRef, int32_t threshold);
// Sideways offset (whole pixels along v) of the solid line through `anchor`,
// a crossing known to lie on it, that passes nearest the darkest point near
// n: on a bending side the chords from the anchor follow the bar where a
// straight line in a fixed direction cuts across it.
int32_t searchSolidLineFrom(DecoderContext *ctx, FixPoint anchor, FixPoint n, UnitVector v,
                            int32_t pitchAcross, int32_t darkRef, int32_t threshold);
// Moves *p across a straight solid line near it (along v) onto the line's
// centre: the dark trough of the means of lines along u (`length` long,
// both ways from the point with `bothHalves`) within 1.5 pitches, to an
// eighth of a pitch. 0, or -1 with *p kept (no contrast, or the trough
// reaches the end of the range).
int32_t centreOnStraightSolidLine(DecoderContext *ctx, FixPoint *p, UnitVector u, UnitVector v,
                                  int64_t length, int32_t bothHalves, int32_t pitchAcross);
// Sideways offset of the dotted line of k modules along u near n, or
// DM_LINE_NOT_FOUND. Any other value, -99 included, is an offset.
int32_t searchDottedLine(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                         int32_t pitchAlong, int32_t pitchAcross, int32_t k, int32_t bothHalves,
                         int32_t numerator);
// Places *target on module `index` of the dotted line from `start` (one
// pitch back along dir); the weakest edge measured goes to *numerator.
// 0, negative, or 999.
int32_t snapToEndModule(DecoderContext *ctx, FixPoint *target, int32_t *numerator, FixPoint start,
                        UnitVector dir, int32_t pitch, int32_t index);
// Places *target on module `index` of the dotted line from start toward
// it. 0 or negative.
int32_t placeOnModuleOfLine(DecoderContext *ctx, FixPoint *target, FixPoint start, int32_t index,
                            int32_t pitch, int32_t numerator);
// Rewrites the slot's edges to n module-wide elements: 0 cut, 1 rebuilt or
// extended, -1 refused (more than 64 elements, no element, bad widths).
int32_t regulariseDottedEdges(ProbeEdgeSlot *slot, int32_t n);

// --- Crossing location ------------------------------------------------------

// Kinds of crossing searches.
enum DmCrossingKind : int32_t {
    DM_CROSS_NEW_COLUMN = 0,
    DM_CROSS_LAST_COLUMN = 1,
    DM_CROSS_NEW_ROW = 2,
    DM_CROSS_LAST_ROW = 3,
    DM_CROSS_DIAGONAL = 4,
    DM_CROSS_OUTER_CORNER = 5,
    // Flag on DM_CROSS_NEW_ROW / DM_CROSS_NEW_COLUMN: a crossing on the
    // symbol's outer side is placed by the inner line's first modules next
    // to the side (see locateCrossing); with it the last ring's crossings on
    // the far solid side are centred on that side (see buildCrossingRing).
    DM_CROSS_NEAR_FINDER = 0x10,
    // Flag on a whole grid: the pitches and scale ratios count the first
    // step from a start corner on a dotted side as the module less it spans
    // (see modulesBetween in dm_crossing.cpp).
    DM_GRID_DOTTED_START_STEP = 0x20,
    // Flag on DM_CROSS_NEW_ROW / DM_CROSS_NEW_COLUMN / DM_CROSS_DIAGONAL: a
    // solid boundary line that a search along the neighbour's direction
    // misses is searched again with the line turned (see
    // searchTurnedSolidLine).
    DM_CROSS_TURNED_LINES = 0x40,
};
inline CrossingRecord &dmCrossing(CrossingGrid *grid, int32_t row, int32_t column) {
    return grid->cell[row * DM_CROSSING_SIDE + column];
}
// Locates crossing (row, column): 0 or 1 located, a negative status, 999.
int32_t locateCrossing(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st, int32_t row,
                       int32_t column, int32_t kind);
int32_t locateOuterCorner(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st, int32_t d);
// Moves the start corner of a dotted-side start (modes 0 and 2) along its
// solid side onto the line through the first two crossings located on the
// dotted side, by at most two pitches; unchanged when either of them was
// not located.
void placeStartCornerOnDottedSide(CrossingGrid *grid, int32_t mode);
// Places the outer corner (d, d) of the last ring where the line through
// the crossings (d, d - 2) and (d, d - 1) meets the line through (d - 2, d)
// and (d - 1, d); unchanged when any of the four was not located (status 0
// or 1) or d is below 3.
void placeOuterCornerOnSides(CrossingGrid *grid, int32_t d);

// --- Crossing grid rings ----------------------------------------------------

// `kindFlags`: DM_CROSS_NEAR_FINDER goes with every new row and column
// search of the ring, DM_CROSS_TURNED_LINES with those and the diagonal's;
// DM_GRID_DOTTED_START_STEP sets the module spans of the pitches.
int32_t buildCrossingRing(DecoderContext *ctx, MultiRegionState *st, CrossingGrid *grid,
                          int32_t ring, int32_t kindFlags = 0);
// Predicts the next crossing from x (kind 1 along A, 0 along B, 2 diagonal)
// and takes the grey statistics of the diamond around it; *predicted gets
// the point. 0, or -1 without grey samples.
int32_t predictNextCrossing(DecoderContext *ctx, MultiRegionState *st, CrossingRecord x,
                            int32_t kind, FixPoint *predicted);
int32_t greyStatsAroundPolygon(DecoderContext *ctx, int32_t stats[3], const FixPoint points[4]);
int32_t measureBoundaryModules(DecoderContext *ctx, int32_t *medianWidth, CrossingGrid *grid,
                               int32_t numerator, int32_t row, int32_t column, int32_t which);
int32_t fillCrossingFromNeighbours(CrossingGrid *grid, MultiRegionState *st, int32_t row,
                                   int32_t column, int32_t mode);
// The outer corner (d, d) from the last crossing of its row (which 1) or
// column (which 0), placed on the region's end module as the outer corner
// search places it. 0, or 999 on a stop.
int32_t placeLastRingCrossing(DecoderContext *ctx, CrossingGrid *grid, MultiRegionState *st,
                              int32_t d, int32_t which);
// 0, or -1 when a spacing is 0 or the spacings of the rows or of the
// columns spread by more than 2.5 times.
int32_t checkCrossingSpacing(DecoderContext *ctx, const CrossingGrid *grid, int32_t n);

// --- The second method ------------------------------------------------------

// The gate on the first region's module count: -1 for more than 26
// modules (checked first), 999 on a stop request, -1 for 9 or fewer, else 0.
int32_t checkFirstRegionCount(DecoderContext *ctx, int32_t modules);
int32_t locateMultiRegionDataMatrix(DecoderContext *ctx, FixPoint *corner, int32_t mode,
                                    FixLine *sideA, FixLine *sideB, int32_t numerator);
// Kind codes and corner slots of every crossing of an n x n region grid in
// the method's frame, then the grid turned into the reading orientation.
void dmAssignCornersAndOrient(CrossingGrid *grid, int32_t mode, int32_t n);

// --- The third method: timing-side checks -----------------------------------

struct TimingSideDiagnosis {
    int32_t flags; // 1 modules missing first, 2 wide runs, 4 short; 7 no edge
    int32_t count; // missing modules (or n when nothing was found)
    int32_t width; // median run width, 1/1024 pixel
};

int32_t scoreTimingSide(DecoderContext *ctx, TimingSideDiagnosis *diag, FixPoint *end,
                        FixPoint start, int32_t pitch, int32_t n, int32_t refine);
int32_t sweepTimingEnd(DecoderContext *ctx, TimingSideDiagnosis *diag, FixPoint *end,
                       int32_t *score, FixPoint start, int32_t pitch, int32_t n);
int32_t slideTimingEnd(DecoderContext *ctx, TimingSideDiagnosis *diag, FixPoint *end,
                       FixPoint start, int32_t *score, UnitVector cross, int32_t pitch, int32_t n,
                       int32_t slideMode);
int32_t isCrossLineClear(DecoderContext *ctx, int32_t *clear, FixPoint point, UnitVector cross,
                         int32_t pitch, int32_t n);
int32_t checkTimingSide(DecoderContext *ctx, FixPoint *end, int32_t *score, int32_t *pitchOut,
                        FixPoint start, UnitVector cross, int32_t pitch, int32_t n,
                        int32_t slideMode);

// --- The third method: recount and validation -------------------------------

void placeColumnCornerSlots(CrossingRecord *rec, int32_t mode, int32_t index);
void placeRowCornerSlots(CrossingRecord *rec, int32_t mode, int32_t index);
void placeRingCornerSlots(CrossingGrid *grid, int32_t mode, int32_t ring);
int32_t setCrossingFromCorner(CrossingRecord *rec, FixPoint p, int32_t step, int32_t first,
                              int32_t mode);
int32_t lctd3rcr(DecoderContext *ctx, int32_t *countB, int32_t *countA, int32_t mode,
                 CrossingGrid *grid);
int32_t lctd3va0(DecoderContext *ctx, CrossingGrid *grid, int32_t mode, int32_t n, int32_t ring,
                 int32_t lastRing);
