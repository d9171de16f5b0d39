// Multi-region sampler of large Data Matrix symbols: every data region is
// sampled from the timing sides nearest to it, with its own threshold, and
// the regions are assembled into one ModuleMatrix for the grid decoder.
// The timing-side measurements and the cases of regions next to a crossing
// the locator could not measure live here too.
#pragma once

#include <stdint.h>

#include "datamatrix/dm_state.h"
#include "datamatrix/dm_types.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// Largest number of regions along one side of a symbol.
constexpr int DM_MAX_REGIONS_PER_SIDE = 6;

// The candidate's polarity: -1 for light modules on a dark ground, else +1.
int32_t dmContextPolarity(const DecoderContext *ctx);

// Region (row, column) of the row-major region array.
inline DataRegionQuad &dmRegionAt(DataRegionQuad *regions, int32_t across, int32_t row,
                                  int32_t column) {
    return regions[row * across + column];
}

// The point moved `distance` (1/1024 pixel) along a Q10 direction.
FixPoint dmMovedAlong(FixPoint p, UnitVector dir, int64_t distance);

// Q10 fractions k x 1024 / (n - 1), k = 0 .. n - 1, for n of at least 2.
void dmEvenFractions(int32_t *out, int32_t n);

// --- Timing-side measurement ------------------------------------------------
// A side runs from end point A to end point B, the centres of its first and
// last module as far as they are known; pitch is the module pitch in 1/1024
// pixel, n the number of modules; polarity +1 or -1 is the probe's polarity
// multiplier (the first edge it takes is a fall). The ends are FixPoints that
// the measurements may move onto the measured first and last module centres.
// Fractions are Q10 positions along the side (0 the first module centre,
// 1024 the last), one per module.

// Repairs the edge list of `slot` (edges in tenths of a probe sample) to n
// modules: edges missed before the first one or inside wide runs are put
// back at the module step, extra runs are cut off. -1 when it cannot be
// repaired, 0 left as measured, 1 rebuilt; the run count becomes n. The probe
// line arguments are not used.
int32_t completeTimingEdges(ProbeEdgeSlot *slot, int32_t startX, int32_t startY, int32_t dirX,
                            int32_t dirY, int32_t pitch, int32_t n);

// Module centres of the side from A to B as image points (n of them); A and
// B move onto the first and last centre when each is within one pitch of
// it. 0, or -1 when the side could not be measured.
int32_t measureTimingCentres(DecoderContext *ctx, FixPoint *centresOut, FixPoint *A, FixPoint *B,
                             int32_t n, int32_t pitch, int32_t polarity);

// Fractions of the side from A to B, probed from `pre` before A; B is first
// moved `post` beyond itself (and pulled back inside the image when that
// takes it within 3 pixels of the border). A repair that fails gives even
// fractions. A and B end on the first and last measured centre. 0, or -1
// when no edge was found or n is below 2.
int32_t measureTimingFractions(DecoderContext *ctx, int32_t *fractionsOut, FixPoint *A, FixPoint *B,
                               int32_t pre, int32_t post, int32_t n, int32_t pitch,
                               int32_t polarity);

// Moves A and B onto the first and last measured module centre (each only
// when within one pitch); leaves them when the side cannot be measured.
// Always 0.
int32_t refineTimingEnds(DecoderContext *ctx, FixPoint *A, FixPoint *B, int32_t n, int32_t pitch,
                         int32_t polarity);

// One probe without lateral search, for a side whose usual probe left the
// image: fractions from the fixed A; B moves onto the last centre. 0 or -1.
int32_t measureTimingFractionsOnce(DecoderContext *ctx, int32_t *fractionsOut, int32_t ax,
                                   int32_t ay, FixPoint *B, int32_t pitch, int32_t n);

// Fractions from the edges the caller's last probe (started `pre` before A
// along the side) left in edge slot 0; even fractions when they cannot be
// repaired. -1 when the slot holds no run or n is below 16.
int32_t timingFractionsFromProbe(DecoderContext *ctx, int32_t *fractionsOut, FixPoint *A,
                                 FixPoint *B, int32_t pre, int32_t pitch, int32_t n);

// Samples a region from fractions: rows placed along the left and right
// sides (row sense +1 from the top, -1 from the bottom), columns along each
// row (column sense +1 from the left, -1 from the right). Grey values (the
// sharpened read) and points row-major from the top-left module. Returns
// rows x columns, or 999 when stopped.
int32_t sampleRegionByFractions(DecoderContext *ctx, uint8_t *greyOut, FixPoint *pointsOut,
                                const DataRegionQuad *region, const int32_t *columnFractions,
                                const int32_t *rowFractions, int32_t columnSense, int32_t rowSense);

// --- Regions next to an unmeasured crossing ---------------------------------
// Each samples region (regionRow, regionColumn) of the row-major region array
// into the grey and point buffers: 0, -1 when a measurement failed, 999 when
// stopped.
int32_t sampleTopRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                        DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                        int32_t regionsDown, int32_t regionsAcross, int32_t timingMode);
int32_t sampleBottomRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                                int32_t regionsDown, int32_t regionsAcross, int32_t timingMode);
int32_t sampleRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                          DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                          int32_t regionsDown, int32_t regionsAcross, int32_t timingMode);
// Any region with an unmeasured corner, by its place in the grid (the three
// above among them).
int32_t sampleRegionAroundUnmeasured(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                     DataRegionQuad *regions, int32_t regionRow,
                                     int32_t regionColumn, int32_t regionsDown,
                                     int32_t regionsAcross, int32_t timingMode);
// The inner region with an unmeasured corner: rows from the region's own top
// and right sides, placed row by row.
int32_t sampleInnerRegionByRows(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                DataRegionQuad *region, int32_t timingMode);

// --- The sampler ------------------------------------------------------------
// Samples one region into the context's region buffers, binarises it with a
// threshold of its own and copies it into the ModuleMatrix and the
// sample-point map. The binariser's confidence, -1 when a side measurement
// failed, 999 when stopped.
int32_t sampleDataRegion(DecoderContext *ctx, DataRegionQuad *regions, int32_t regionRow,
                         int32_t regionColumn, int32_t regionsAcross, int32_t regionsDown,
                         int32_t modulesPerRow, int32_t timingMode);

// Samples and decodes a symbol of regionsAcross x regionsDown regions (the
// row-major DataRegionQuad array, corners refined in place); modulesPerRow is
// the ModuleMatrix row stride. 0 decoded (result corners stored, *mirrored 1
// when only the mirror image decoded), 999 stopped, negative otherwise: -1
// for grids below 2 x 2 or above 6 x 6, regions above 26 modules a side or
// records that do not agree with the grid.
int dsml2ddd(DecoderContext *ctx, DataRegionQuad *regions, int *mirrored, int32_t regionsAcross,
             int32_t regionsDown, int32_t modulesPerRow, int32_t timingMode);
