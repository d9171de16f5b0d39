// Han Xin finder patterns (cross-section 1:1:1:1:3), fitted and searched with
// the QR finder records.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"

struct DecoderContext;

// Steps the probe along a Han Xin finder while its crossing holds; points
// get the middles of the five runs of the last step, meanWidth the mean span
// in samples. Returns the steps taken.
int32_t traceHanXinFinderSide(DecoderContext *ctx, FixPoint points[5], int32_t *meanWidth,
                              EdgeProbe *probe, int32_t slot);

// Fits the Han Xin finder at the probe into the record: 0 fitted, -1 to -5
// failed. The record gets the block's middle as its centre, two side
// points on each outer arm (sides 0 and 1 on one, 2 and 3 on the other,
// each pair directed from the arm's outer end towards the block's side) and
// the lines through them (lines[3] through sides 0 and 1, lines[0] through
// 2 and 3); width[0] and width[1] hold the finder's span along the line of
// sides 2 and 3 and along that of sides 0 and 1, in 1/1024 pixel.
int32_t fitHanXinFinder(DecoderContext *ctx, QrFinderRecord *record, EdgeProbe *probe, int32_t slot,
                        int32_t flag);

// Looks for another Han Xin finder along a side line of the source record
// (selector 4: words 25-29, 5: words 10-14) and fits it into dest. expected
// is the expected distance in pixels (0 none). Returns the distance in
// pixels to the finder found, or 0.
int32_t searchHanXinFinder(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *dest,
                           const QrFinderRecord *source, int32_t searchNumber, int32_t selector,
                           int32_t expected);
