// Steps shared by the QR timing-pattern samplers.
#pragma once

#include <stdint.h>

#include "qr/qr_sample.h"

// Grey of the rounded pixel under a sample point: 0 off the image, the
// reverse polarity inverted, 1 in place of 0.
uint8_t qrSampleModule(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height);

// The timing grid of one axis; `snap` allows the median-pitch snapping.
int32_t qrPlaceTimingGrid(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe, TimingGrid *grid,
                          FixPoint a, FixPoint b, int32_t pitchBefore, int32_t pitchAfter,
                          int32_t n, int32_t measure, bool snap);

// Row-wise, then column-wise edge-transition sampling on the two grids,
// each followed by the finishing step: 0, -1 or 999.
int32_t qrEdgeTransitionFallbacks(DecoderContext *ctx, const QrReferenceQuad *quad, int32_t version,
                                  const TimingGrid *cols, const TimingGrid *rows,
                                  const SymbolQuad *result);

// Probes from `from` along dir and against it (mode-2 edges, the context's
// polarity, `length` samples) for the edge nearest `target` (1/1024 pixel)
// on each side; writes the distance between the two edge points in 1/1024
// pixel. -1 when a probe fails or finds no edge.
int32_t qrMeasureAcross(DecoderContext *ctx, EdgeProbe *probe, FixPoint from, UnitVector dir,
                        int32_t length, int64_t target, int64_t *distance);
