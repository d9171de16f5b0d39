// Image descriptions: a test's pixels as the context's current image.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

struct DecoderContext;

// Makes the pixels (row-major, `lineDelta` bytes from one row to the next)
// the context's current image. The pixels must outlive their use.
void describeImage(DecoderContext *ctx, const uint8_t *pixels, int32_t width, int32_t height,
                   int32_t lineDelta);
// The same for a buffer or an image whose rows are exactly `width` long.
void describeImage(DecoderContext *ctx, const std::vector<uint8_t> &pixels, int32_t width,
                   int32_t height);
void describeImage(DecoderContext *ctx, const GreyImage &img);

// Pixels of random grey, width x height, the same for the same seed.
std::vector<uint8_t> randomPixels(int32_t width, int32_t height, uint32_t seed);
