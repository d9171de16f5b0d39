/*
 * Points the context's image settings at a test's own pixel buffer without copying it. The vector
 * and GreyImage forms pass their width on as the row step.
 */
#include "support/image_description.h"

#include "frame/context.h"

void describeImage(DecoderContext *ctx, const uint8_t *pixels, int32_t width, int32_t height,
                   int32_t lineDelta) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = const_cast<uint8_t *>(pixels);
    im.width = width;
    im.height = height;
    im.lineDelta = lineDelta;
}

void describeImage(DecoderContext *ctx, const std::vector<uint8_t> &pixels, int32_t width,
                   int32_t height) {
    describeImage(ctx, pixels.data(), width, height, width);
}

void describeImage(DecoderContext *ctx, const GreyImage &img) {
    describeImage(ctx, img.pixels.data(), img.width, img.height, img.width);
}

std::vector<uint8_t> randomPixels(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint8_t &v : pixels) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is taken because the low bits of a power-of-two generator repeat after
        // short periods.
        v = static_cast<uint8_t>(seed >> 24);
    }
    return pixels;
}
