// Local measurements around a candidate: module widths across a border,
// border tracking, a texture test, sharpened grey values, window histograms
// and travel along a line.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

int32_t uiiygt00(DecoderContext *ctx, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 EdgeProbe *probe, int32_t baseLength);
int32_t uiiygt01(DecoderContext *ctx, const FixPoint ends[2], int32_t dx, int32_t dy,
                 EdgeProbe *probe, int32_t borderLength);
// `limit` (when positive) stops the tracking after that many points, as a
// full tracker does: the caller learns the border ran on at least so far.
int32_t uiiyta00(DecoderContext *ctx, FixPoint *out, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 int32_t *strength, EdgeProbe *probe, int32_t polarity, int32_t limit = 0);
int32_t uiiycc00(DecoderContext *ctx, int32_t dx, int32_t dy, int32_t *mean, int32_t *range);
int32_t patternContinuesAlongProbe(DecoderContext *ctx, int32_t dx, int32_t dy, int32_t x0,
                                   int32_t y0);
int32_t uiiygH00(DecoderContext *ctx, int32_t x, int32_t y);
void uiiygw00(const uint8_t *pixels, int32_t *histogram, int32_t *low, int32_t *high,
              int32_t *darkPercent, int32_t lineDelta, int32_t x, int32_t y, int32_t width,
              int32_t rows, int32_t rowStep);
int32_t uiiygs00(FixLine *line, int32_t a, int32_t b, int32_t c, int32_t majorLow,
                 int32_t majorHigh, int32_t minorLow, int32_t minorHigh);
