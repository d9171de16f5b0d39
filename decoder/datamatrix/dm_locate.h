// The first Data Matrix locator's steps: side probes and traces, module
// counting and size fitting, quad finishing and sampling, and the quad
// completion from the L corner. The locator itself (lctddf00, lctddf01) is
// declared in datamatrix/locator_api.h.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

// The record of one traced side: the directed line through two border
// points, the points, their edge strengths and grey levels.
using SideTrace = BorderRecord;

// ---- Side probes and traces ----

// Lays the probe (direction set by the caller) along a side from `point`:
// starts half a module back and a quarter module off the side (sign s), and
// runs it in the given mode into the given edge slot.
int32_t probeAlongSide(DecoderContext *ctx, EdgeProbe *probe, FixPoint point, int32_t s,
                       int32_t mode, int32_t slot);
// Counts the element widths along a dashed side from its corner; -1 when
// the edges are too bright for the symbol (grey limit g > 0), else the
// width count or the probe's negative code. The module size measured on
// the side goes to *moduleOut.
int32_t probeDashedSide(DecoderContext *ctx, EdgeProbe *probe, FixPoint corner, int32_t *moduleOut,
                        int32_t g, int32_t s);
// Medians of the widths at even and at odd positions; reorders the widths.
void medianOfAlternateWidths(int32_t *evenOut, int32_t *oddOut, int32_t *widths, int32_t k);

// What a side trace measured.
struct SideTraceResult {
    int32_t count;        // widths along the side (dashes)
    int32_t outsideCount; // widths beyond the corner (-1 rejected as too bright)
    int32_t moduleSize;   // whole pixels
    int32_t variance;     // grey variance along the side (-1 when not measured)
    int32_t wideBorder;   // border code of the second (wide-band) attempt
    SideTrace trace;
};

// Traces the side leaving end point *end (the border probe runs along the
// segment, its normal across it): 0, or the first border probe's negative
// code. With `cornerOut` the end becomes the side's corner on the reference
// line. `basic` runs both attempts always and measures no variance.
int32_t traceSideAtEnd(DecoderContext *ctx, SideTraceResult *out, FixPoint *end, EdgeProbe *border,
                       EdgeProbe *timing, const FixLine *reference, const int32_t bands[2],
                       int32_t s, bool cornerOut, bool basic);
// Looks for the true end of a solid segment beyond *end along s * (dx, dy);
// 1 when it moved the end (and grew *length), 0 when nothing was found.
int32_t extendSegmentEnd(DecoderContext *ctx, EdgeProbe *probe, FixPoint *end, int32_t *length,
                         int32_t dx, int32_t dy, int32_t s);
// Walks along a side to the end of its dashes and returns the line that
// closes them, perpendicular to the side.
void advanceSideLine(DecoderContext *ctx, FixLine *out, FixPoint *point, const FixLine *side,
                     EdgeProbe *probe, int32_t s, int32_t length, int32_t count);
// The largest companion value among the entries near the reference, with
// the first longest run of such entries; -1 when none is near.
int32_t longestRunNearValue(int32_t *runStart, int32_t *runEnd, const int32_t *companions,
                            const int32_t *values, int32_t count, int32_t reference);

// ---- Module counting and size fitting ----

// Modules along one timing side from `start` over `length` pixels (probe
// direction and threshold denominator set by the caller); -1 with 4 widths
// or fewer. Leaves the even and odd median widths in the context.
int32_t countModulesAlongSide(DecoderContext *ctx, EdgeProbe *probe, FixPoint start, int32_t length,
                              int32_t s);
// The median two-module period (tenths) of a timing side's k widths, a
// period split by a spurious edge merged back; *irregular when the middle
// periods spread by more than 20 %.
int32_t dmTimingPeriod(const int32_t *widths, int32_t k, int32_t *irregular);
// The module count of a timing side from its k widths and its length in
// pixels; -1 with 4 widths or fewer. The even and odd median widths go out.
int32_t dmTimingCount(const int32_t *widths, int32_t k, int32_t length, int32_t *evenOut,
                      int32_t *oddOut);
// What the two timing sides measured: counts (side 0 columns, side 1 rows),
// two-module periods and half-module insets (tenths of a pixel), side
// lengths (pixels).
struct DmCountFit {
    int32_t count[2];
    int32_t period[2];
    int32_t inset[4];
    int32_t length[4];
};
// Fits the measured counts to a Data Matrix size (0, or -2 .. -7); when a
// module row or column is missing it pushes the quad's corners out (when a
// quad is given) and corrects the insets and lengths.
int32_t dmFitCounts(DmCountFit *f, bool mirror, bool extension, SymbolQuad *quad,
                    const FixLine *lines);
// Counts both timing sides of the quad and fits the counts to a Data Matrix
// size: 0 with the counts in the module matrix, else -2 .. -7. Fills the
// half-module insets (tenths of a pixel) and the side lengths (pixels); may
// move corners 0, 1 and 2 when a module row is missing.
int32_t fitModuleCounts(DecoderContext *ctx, int32_t insets[4], int32_t lengths[4],
                        SymbolQuad *quad, const FixLine lines[4], EdgeProbe *probe);

// ---- Quad finishing ----

// Counts, fits, optionally crops and up-samples, insets and samples the quad:
// 0 decoded (corners stored, delivery is the caller's), 999 stop, -8 counts
// or size rejected, or the sampler's negative result.
int32_t finishDataMatrixQuad(DecoderContext *ctx, SymbolQuad *quad, FixLine lines[4],
                             EdgeProbe *countProbe, EdgeProbe *refitProbe, int32_t refitThreshold);
void insetSymbolQuad(SymbolQuad *out, const SymbolQuad *quad, const FixLine lines[4],
                     const int32_t insets[4]);
int32_t sampleQuadWithRetry(DecoderContext *ctx, SymbolQuad *quad);
void refitQuadSides(DecoderContext *ctx, SymbolQuad *quad, FixLine lines[4], EdgeProbe *probe,
                    const int32_t halfLengths[4], int32_t threshold);
// The side lines of a quad in the finishing layout, through its corners.
void quadSideLines(FixLine lines[4], const SymbolQuad *quad);

// ---- Quad completion from the L corner ----

// The L corner's end and the dashed end of the segment with their traces.
struct SolidSideCandidate {
    FixLine segment;       // AB, the refitted solid line
    SideTrace solidTrace;  // T_L, the solid side at the L corner
    SideTrace dashTrace;   // T_D, the dashed side at the other end
    FixPoint solidEnd;     // E_L
    FixPoint dashEnd;      // E_D
    int32_t c;             // decision parameter
    int32_t segmentLength; // P
    int32_t orientation;   // +1 L corner at A, -1 at B
};

// Counts a failed closing; at the 20th (the 4th with an edge-threshold
// level) the quad's corners go into the found-corner words and its area is
// recorded as seen, and the count starts again.
void dmCountFailedClosing(DecoderContext *ctx, const SymbolQuad *quad);
// The candidate far-end positions of an end search (tenths of a sample):
// the edges of the search's slot, and with `append` one more position
// after them (room for kSlotMaxEdges + 1 entries). 0 when the probe failed.
int32_t dmEndPositions(int32_t *out, const ProbeEdgeSlot &slot, int32_t result, bool append,
                       int32_t appended);
// A 10 x 10 read with exactly two corrections from an outline whose
// opposite sides differ by 20 % or more is not taken: true, with the
// result cleared.
bool dmRejectDoubtfulTen(DecoderContext *ctx);
// The fallback square's side (tenths of a pixel) from a timing probe's
// widths: whole two-module periods over `length` pixels; the symbol's own
// module size (half the median period) goes to *moduleTenths. 0 when the
// widths give no period.
int32_t dmFallbackSide(const int32_t *widths, int32_t count, int32_t length, int32_t *moduleTenths);

int32_t completeQuadFromSolidSide(DecoderContext *ctx, SolidSideCandidate *cand, EdgeProbe *border,
                                  const EdgeProbe *timing);
int32_t closeQuadFromFarSides(DecoderContext *ctx, FixPoint k1, FixPoint dashEnd, FixPoint far,
                              const FixLine *segment, const FixLine *solidSide,
                              const FixLine *farSide, const FixLine *dashSide,
                              EdgeProbe *countProbe, int32_t sideLength, int32_t remaining,
                              int32_t threshold, int32_t denominator, int32_t orientation);

// The rectangle path of the locator: -6 (no edge at either end), 999, 0
// decoded, or 1 to go on with the main path.
struct RectangleCandidate {
    FixPoint a, b;
    FixLine segment;
    int32_t segmentLength; // P
};
int32_t locateRectangleFromSegment(DecoderContext *ctx, RectangleCandidate *cand, EdgeProbe *border,
                                   const EdgeProbe *timing);

// ---- Shared small helpers ----

// |dot| of two Q10 directions (Q20).
int64_t dmAbsDot(int32_t ax, int32_t ay, int32_t bx, int32_t by);
// The point moved by `pixels` (may be fractional through `den`) along a
// Q10 direction: p + dir * pixels / den.
FixPoint dmMove(FixPoint p, int32_t dx, int32_t dy, int64_t pixels, int64_t den = 1);
// Border probe start record.
int32_t dmBorder(DecoderContext *ctx, SideTrace *out, EdgeProbe *probe, FixPoint at, int32_t reaim);
// Whether a DPM mark-type search option is set (the dot-peen options too).
bool dmAnyMarkOption(const DecoderContext *ctx);
bool dmDotPeenOption(const DecoderContext *ctx);
// The decoded symbol's module counts and outline as the result geometry.
void dmStoreResultGeometry(DecoderContext *ctx, const SymbolQuad *quad);
// The symbol quad's corners into the context's found-corner words and the
// status report of a located symbol that was not read (once per decode).
void dmReportUnread(DecoderContext *ctx, const SymbolQuad *quad);
