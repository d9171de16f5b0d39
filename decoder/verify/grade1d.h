// Print-quality grading of linear symbols (vrf1dx00 in verify_api.h) and
// its profile services.
#pragma once

#include <cstdint>

struct DecoderContext;

// Samples the current image along (x0, y0)-(x1, y1) (1/1024 pixel) into the
// linear profile buffer, one grey sample per pixel, each a weighted mean
// across the line over 0.8 of `aperture` (tenths of a pixel). Returns the
// sample count; 0 when an end lies within 5 pixels of the image border, -3
// when the line is longer than the buffer.
int32_t sampleScanProfile(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          int32_t aperture);
// Largest element non-uniformity over the profile samples first..last:
// polarity 1 weighs the local maxima (inside bars), 0 the minima (inside
// spaces); `reference` is the grey span of 100 % reflectance.
int32_t maxElementNonUniformity(DecoderContext *ctx, int32_t polarity, int32_t first, int32_t last,
                                int32_t reference);
