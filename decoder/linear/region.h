// The region path: a linear, stacked or height-modulated symbol of which the
// search has seen only an area of parallel bars (no start or stop pattern in
// the clear) is measured across its bars, read along scan lines laid across
// them, and given its quadrilateral from the edges the lines saw. Also the
// GS1 DataBar front end, which the scan lines hand their elements to.
//
// Positions are whole pixels of the current image unless marked FixPoint;
// directions are Q10 unit vectors; W is `moduleEstimate` (tenths of a
// sample) and s `samplingStep`.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// LocatorId of a linear or stacked symbol read over a region.
constexpr int32_t kLocatorRegionId = 18;

// --- Region path --------------------------------------------------------

// Distance in pixels from (x, y) along (dx, dy) to the last light-going
// edge before a run longer than `runLimit` pixels; 0 when no light-going
// edge comes within the run limit, -1 when the start lies outside the
// image. An edge is a step of more than `threshold` grey levels.
int32_t measureBarExtent(DecoderContext *ctx, int32_t x, int32_t y, int32_t dx, int32_t dy,
                         int32_t runLimit, int32_t threshold);
// The extent of the bars on one side of the bar line P0-P1: walks from its
// middle and its quarter points, taken by the three-point rule.
int32_t region_sideExtent(DecoderContext *ctx, const int32_t P0[2], const int32_t P1[2],
                          const UnitVector &dir, int32_t runLimit, int32_t threshold);
// The direction across the bars around `centre` from the grey gradients
// within `halfSide` pixels of it (at most 64), turned to lie on the side
// of `across`, into `across`; false (unchanged) where the gradients share
// no clear direction. `pixelPitch` takes the gradients between neighbouring
// pixels: bars and gaps a pixel wide cancel in the wider kernels.
bool region_barsDirection(DecoderContext *ctx, const int32_t centre[2], int32_t halfSide,
                          UnitVector *across, bool pixelPitch = false);
// The sums {gx * gx, gy * gy, gx * gy} that region_barsDirection weighs,
// over columns x0..x1 and rows y0..y1 of the image at `pixels` (row step
// `lineDelta`, `imageWidth` pixels a row): `stride` 1 or 2 takes the 3-10-3 kernels at every or
// every other pixel (the window and its one-pixel border inside the image), 0 the 2 x 2 differences
// between neighbouring pixels (columns x0..x1 - 1, rows y0..y1 - 1, each with its right and lower
// neighbour).
void region_gradientSums(const uint8_t *pixels, int32_t lineDelta, int32_t imageWidth, int32_t x0,
                         int32_t y0, int32_t x1, int32_t y1, int32_t stride, int64_t sums[3]);
// The enhanced re-decode of a region that the scan lines did not read: the
// region again on a sharpened copy at a resolution that suits its module.
// 0 (or the post-decode step's result) read, 999 stop, -1 nothing; the
// image, its search window and the work-image flags are restored on every
// exit.
// Interleaved, Straight and IATA 2 of 5, Codabar, MSI and Code 39 read
// without its check character: two reads of these agree only when their
// lines lie apart (a scratch crossing both lines can make one character
// read as another valid one the same way on both).
bool region_isWeakCode(const DecoderContext *ctx, int32_t id);

int32_t region_redecodeEnhanced(DecoderContext *ctx, const int32_t R0[2], const int32_t R1[2],
                                const int32_t S0[2], const int32_t S1[2], const UnitVector &across);
// The re-decode's work image of the image window (x, y, w, h) (w and h
// even) for a module of `module` tenths, into the work buffer: whole, or
// only the part `part` (x0, y0, x1, y1 in work pixels, inclusive) as the
// re-decode makes it along its lines, the other pixels left as they were.
// 0 made (its size in the toolbox's work width and height), -1 not (for a
// part also where the re-decode would make the image whole).
int32_t region_makeEnhancedImage(DecoderContext *ctx, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t module, const int32_t *part);
// Test-only: the re-decode makes its work image whole (true) or, where
// its lines cover at most a third of it, only along them (false, the
// default).
void region_setEnhanceWholeForTests(bool whole);
// Region entry of the composite linkage: the region around the bar line
// P0-P1 in the given across direction, read by the region decoder. Its
// result (-1 when the region is too narrow or nothing was read), 999 stop.
int32_t lctbdf00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t acrossX, int32_t acrossY, int32_t barX, int32_t barY, int32_t threshold);

// --- Region decoder -----------------------------------------------------

// Reads the region with near corners R0, R1 and far corners S0, S1 along
// scan lines across the bars: 0 (or the post-decode step's result) read,
// 999 stop, -1 nothing.
int32_t decodeRegionScanLines(DecoderContext *ctx, const int32_t R0[2], const int32_t R1[2],
                              const int32_t S0[2], const int32_t S1[2], const UnitVector &bar,
                              const UnitVector &across, int32_t attempt, int32_t pass);

// One scan line of a region from `start` to `end`: 0 read, 999 stop, -42 a
// PDF417 start or stop, 11-41 and 50-52 partial DataBar reads, another
// negative value nothing. `slotUsed` and `startResult` receive the slot
// decoded and its reading direction (1 forwards, 2 backwards).
int32_t decodeRegionLine(DecoderContext *ctx, const int32_t start[2], const int32_t end[2],
                         int32_t *slotUsed, int32_t *startResult, uint32_t maskA, uint32_t maskB,
                         void *databarState);
// The same line read from the sharpened mean of 2 * half + 1 lines a pixel
// apart along `bar` (see linear_sampleAlongBars): for elements of about
// 1.5 pixels under blur and noise.
int32_t decodeRegionLineAlongBars(DecoderContext *ctx, const int32_t start[2], const int32_t end[2],
                                  const UnitVector &bar, int32_t half, int32_t *slotUsed,
                                  int32_t *startResult, uint32_t maskA, uint32_t maskB,
                                  void *databarState);
// The DataBar front end on the slot's line raised by 5/4 up to six times:
// its result (0 read, 999, codes passed on) or -1.
int32_t retryDataBarBoosted(DecoderContext *ctx, int32_t slot, uint32_t mask, void *databarState);

// --- Region result quadrilateral ----------------------------------------

// Writes the result quadrilateral from the extent of the line read (or the
// DataBar element indexes), across from the near bar line R0-R1: 1 done, 0
// when neither is set. `offset` is how far the lines began before R0-R1.
int32_t buildRegionQuad(DecoderContext *ctx, const int32_t R0[2], const int32_t R1[2],
                        const UnitVector &across, int32_t slot, int32_t offset);
// Moves A and B (FixPoints) to the ends of the border between them, found
// by border tracking from their midpoint towards B and then from B towards
// A. `dir` points from B towards A; `strength` holds the tracker's two
// strength words.
int32_t trackEndPoints(DecoderContext *ctx, EdgeProbe *probe, FixPoint *A, FixPoint *B,
                       const UnitVector &dir, int32_t strength[2]);
// 0 when the tracked points A, B (FixPoints) lie within 10 degrees of the
// directions to the untracked points A0, B0 (pixels), seen from the midpoint
// of A0 and B0 moved by `offset` (pixels); 1 otherwise.
int32_t checkCornerAlignment(const FixPoint &A, const FixPoint &B, const int32_t A0[2],
                             const int32_t B0[2], const int32_t offset[2]);

// --- GS1 DataBar front end ----------------------------------------------

// The DataBar readers the front end calls; tests put readers of their own.
struct DataBarReaders {
    int32_t (*omni)(int32_t *state, int32_t *deviations, int32_t *widths, int32_t count,
                    uint8_t *text, int32_t *firstIndex, int32_t *lastIndex, int32_t *scratch,
                    int32_t *rowHint, int32_t *extent);
    int32_t (*limited)(const int32_t *edges, int32_t count, uint8_t *text, int32_t *startIndex,
                       int32_t *endIndex);
    int32_t (*expanded)(int32_t *state, int32_t *deviations, int32_t *widths, int32_t count,
                        uint8_t *text, int32_t *firstIndex, int32_t *lastIndex, int32_t *rowHint,
                        int32_t *extent);
};
// Test-only: use other readers (null goes back to the library's own).
void linear_setDataBarReadersForTests(const DataBarReaders *readers);
