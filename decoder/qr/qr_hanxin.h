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
// failed.
int32_t fitHanXinFinder(DecoderContext *ctx, QrFinderRecord *record, EdgeProbe *probe, int32_t slot,
                        int32_t flag);

// Looks for another Han Xin finder along a side line of the source record
// (selector 4: words 25-29, 5: words 10-14) and fits it into dest. expected
// is the expected distance in pixels (0 none). Returns the distance in
// pixels to the finder found, or 0.
int32_t searchHanXinFinder(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *dest,
                           const QrFinderRecord *source, int32_t searchNumber, int32_t selector,
                           int32_t expected);
