// The image the search currently runs on, as the toolbox reads it.
#pragma once

#include <cstdint>

struct DecoderContext;

struct ImageView {
    const uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
};

// The current work image (the caller's image or a work image made from it).
ImageView tbxCurrentImage(const DecoderContext *ctx);

// True when pixel (x, y) lies inside the view.
inline bool imageContains(const ImageView &img, int32_t x, int32_t y) {
    return img.pixels != nullptr && x >= 0 && y >= 0 && x < img.width && y < img.height;
}
inline uint8_t imagePixel(const ImageView &img, int32_t x, int32_t y) {
    return img.pixels[static_cast<intptr_t>(y) * img.lineDelta + x];
}
