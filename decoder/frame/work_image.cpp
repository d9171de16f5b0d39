// Access to the image the search currently runs on and to the setting words
// the toolbox reads.
#include "frame/work_image.h"

#include "frame/context.h"

// Describes settings.image as it stands at the call, so a view taken before that description is
// swapped keeps the earlier size and line step.
ImageView tbxCurrentImage(const DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    return ImageView{im.pixels, im.width, im.height, im.lineDelta};
}

bool tbxInWorkBuffer(const DecoderContext *ctx) {
    // Compared as integers because C++ leaves the order of pointers into unrelated arrays
    // unspecified.
    const auto p = reinterpret_cast<uintptr_t>(ctx->settings.image.pixels);
    const auto lo = reinterpret_cast<uintptr_t>(ctx->toolbox.workPixels);
    // Half-open range: a pointer anywhere inside the buffer counts, one exactly kWorkImageBytes
    // past its start does not.
    return p >= lo && p < lo + kWorkImageBytes;
}

// A saved description is enough by itself, wherever the current pixels lie; the address test
// decides when nothing is saved.
bool tbxOnWorkImage(const DecoderContext *ctx) {
    return ctx->toolbox.workSave.pixels != nullptr || tbxInWorkBuffer(ctx);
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
