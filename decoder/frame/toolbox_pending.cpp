// Stand-ins for the found-symbol bookkeeping, work image and probes of the
// toolbox until it lands: nothing recorded, the work image is always the
// caller's image, probes find nothing.
#include "frame/context.h"
#include "frame/frame_hooks.h"

void uiiyeQ00(DecoderContext *, int32_t) {}
int32_t uiiycd00(const int32_t *, const int32_t *, int32_t) {
    return 0;
}

int32_t uiiyts00(DecoderContext *ctx, int32_t x, int32_t y, int32_t margin) {
    const ImageDesc &im = ctx->settings.image;
    return (x < margin || x >= im.width - margin || y < margin || y >= im.height - margin) ? 1 : 0;
}

void mapPointToWorkImage(DecoderContext *, int32_t *) {}
int32_t toolbox_foundCount(const DecoderContext *, int32_t) {
    return 0;
}
int32_t toolbox_foundEntry(const DecoderContext *, int32_t, int32_t, int32_t *, uint32_t *,
                           uint32_t *) {
    return -1;
}
void toolbox_beginDecode(DecoderContext *) {}
void toolbox_endDecode(DecoderContext *) {}
void toolbox_clearSymbolCounters(DecoderContext *) {}
void toolbox_setOriginalImagePointer(DecoderContext *, uint8_t *) {}
int32_t toolbox_resultGrid(const DecoderContext *) {
    return 0;
}
uint32_t toolbox_workImageFlags(const DecoderContext *) {
    return 0;
}
int32_t toolbox_quietZoneProbe(DecoderContext *, const int32_t *, const int32_t *) {
    return 0;
}
