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
