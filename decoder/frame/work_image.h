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

// True when the current pixels lie anywhere in the work buffer (the direct
// part mark schedules keep their half and quarter images past its start).
bool tbxInWorkBuffer(const DecoderContext *ctx);
// True while the search runs on a work image: the caller's image is saved
// aside, or the current pixels lie in the work buffer.
bool tbxOnWorkImage(const DecoderContext *ctx);

// True when pixel (x, y) lies inside the view.
inline bool imageContains(const ImageView &img, int32_t x, int32_t y) {
    return img.pixels != nullptr && x >= 0 && y >= 0 && x < img.width && y < img.height;
}
inline uint8_t imagePixel(const ImageView &img, int32_t x, int32_t y) {
    return img.pixels[static_cast<intptr_t>(y) * img.lineDelta + x];
}

// Setting words the toolbox reads (the frozen active settings of the decode).
int32_t tbxVerifyStandard(const DecoderContext *ctx);
uint32_t tbxGeneralOptions(const DecoderContext *ctx);
uint32_t tbxSearchOptions(const DecoderContext *ctx);
uint32_t tbxSymbologyMask(const DecoderContext *ctx);
// The SymbologyMask word of the current result.
uint32_t tbxResultSymbology(const DecoderContext *ctx);
