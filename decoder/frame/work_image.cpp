// Access to the image the search currently runs on.
#include "frame/work_image.h"

#include "frame/context.h"

ImageView tbxCurrentImage(const DecoderContext *ctx) {
    return ctx->toolbox.current;
}

int32_t tbxVerifyStandard(const DecoderContext *) {
    return 0;
}
uint32_t tbxGeneralOptions(const DecoderContext *) {
    return 0;
}
uint32_t tbxSearchOptions(const DecoderContext *) {
    return 0;
}
uint32_t tbxSymbologyMask(const DecoderContext *) {
    return 0;
}
uint32_t tbxResultSymbology(const DecoderContext *) {
    return 0;
}
