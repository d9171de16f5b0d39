// Helpers shared by the toolbox tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/context.h"

// A zeroed decoder context on the heap (it is several megabytes).
std::unique_ptr<DecoderContext> makeContext();

// Make `pixels` (row-major, line delta = width) the current image of ctx.
void setCurrentImage(DecoderContext *ctx, const uint8_t *pixels, int32_t width, int32_t height,
                     int32_t lineDelta);
inline void setCurrentImage(DecoderContext *ctx, const std::vector<uint8_t> &pixels, int32_t width,
                            int32_t height) {
    setCurrentImage(ctx, pixels.data(), width, height, width);
}
