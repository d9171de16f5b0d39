// Stand-in for the composite reader's bookkeeping until it lands: without
// a composite reader the whole data is the linear component.
#include "frame/context.h"
#include "frame/frame_hooks.h"

int32_t stacked_linearComponentLength(const DecoderContext *ctx) {
    return ctx->result.dataLength;
}
