// Entry points of the linear paths that the search's analysers call: the
// point classifier, the bar-line end points, the line path, the region path
// and the post-decode step.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// The probe of the point classifier: start pixel, pass (0 start end, 1 far
// end), probe length in pixels.
struct PointProbe {
    int32_t x;
    int32_t y;
    int32_t pass;
    int32_t length;
};

// Classifies the point: a LocatorId kind (0-17, 18, 19, 23, 30), 255 or a
// negative value for nothing. out[0] is the classified point, out[1] and
// out[2] the start points of the parallel lines (the candidate segment).
int32_t cd1vld00(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                 const PointProbe *probe);
// The same classification with every line read whole from the start.
// cd1vld00 first reads only the first elements of its lines and must
// answer exactly as this does, with the same estimates and edge slots
// whenever it finds something.
int32_t linear_classifyWholeLines(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                                  const PointProbe *probe);
// Least squared length of a bar line the first sweep sends to the region
// path, unless its start lay across short stacked rows.
constexpr int32_t kFirstSweepBarLine2 = 900;
// 1 when the last classified start lay across the short rows of a stacked
// DataBar symbol (parallel lines meeting the same bars a few elements
// apart), else 0.
int32_t linear_startAcrossShortRows(const DecoderContext *ctx);
// End points of the bar line through a segment of two FixPoints. Squared
// length, 0 too short, -1 too long.
int32_t uil1gt01(DecoderContext *ctx, int32_t a[2], int32_t b[2], const FixPoint segment[2],
                 int32_t form);
// Line path from a bar line P0-P1 (pixels). 999 stop, 0 read, else nothing.
int32_t lct1gt00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Region path from a bar line with its squared length. 999, 0 or a failure.
int32_t lctbgt00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t lengthSquared, int32_t pass);
// 1 when the grey-level readers of small modules are on for a candidate
// whose module estimate is `moduleTenths` (tenths of a sample): property 602
// at 1, or at 2 with the estimate below 2.5; else 0.
int32_t region_lowResolutionWanted(const DecoderContext *ctx, int32_t moduleTenths);
// A postal symbol read from a sweep line's start (x, y) on bars met along
// (dx, dy): 999 stop, 0 read, else nothing.
int32_t region_readPostalScanStart(DecoderContext *ctx, int32_t x, int32_t y, int32_t dx,
                                   int32_t dy);
// Post-decode step after a linear read. 0 the result stands.
int32_t cd1pdp00(DecoderContext *ctx, int32_t pass);
