// Access to the image the search currently runs on and to the setting words
// the toolbox reads.
#include "frame/work_image.h"

#include "frame/context.h"

ImageView tbxCurrentImage(const DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    return ImageView{im.pixels, im.width, im.height, im.lineDelta};
}

int32_t tbxVerifyStandard(const DecoderContext *ctx) {
    return ctx->settings.activeVerifyStandard;
}
uint32_t tbxGeneralOptions(const DecoderContext *ctx) {
    return ctx->active.activeGeneralOptions;
}
uint32_t tbxSearchOptions(const DecoderContext *ctx) {
    return ctx->active.activeSearchOptions;
}
uint32_t tbxSymbologyMask(const DecoderContext *ctx) {
    return ctx->active.activeSymbologyMask;
}
uint32_t tbxResultSymbology(const DecoderContext *ctx) {
    return ctx->result.symbology;
}
