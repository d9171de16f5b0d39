// Access to the image the search currently runs on.
#include "frame/work_image.h"

#include "frame/context.h"

ImageView tbxCurrentImage(const DecoderContext *ctx) {
    return ctx->toolbox.current;
}
