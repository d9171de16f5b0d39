/*
 * Builds zeroed decoder contexts under a stopped fake clock, and points a context's current image
 * at pixels the caller still owns.
 */
#include "toolbox_support.h"

#include <cstring>

#include "fakeclock.h"

std::unique_ptr<DecoderContext> makeContext() {
    // The decoder's time checks read the fake clock, held still here.
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    auto ctx = std::make_unique<DecoderContext>();
    // Zeroes everything the constructor set, so tests start from zero bytes, not member defaults.
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    return ctx;
}

void setCurrentImage(DecoderContext *ctx, const uint8_t *pixels, int32_t width, int32_t height,
                     int32_t lineDelta) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = const_cast<uint8_t *>(pixels);
    im.width = width;
    im.height = height;
    im.lineDelta = lineDelta;
}
