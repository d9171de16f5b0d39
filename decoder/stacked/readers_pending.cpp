// Stand-ins for the Code 49 reader until it lands: no row is read and no
// symbol is found.
#include "frame/context.h"
#include "stacked/pdf417.h"
#include "stacked/stacked_api.h"

int32_t cd4str00(DecoderContext *, int32_t *, int32_t *, const int32_t *, const int32_t *,
                 int32_t) {
    return 0;
}
int32_t cd4dcd00(DecoderContext *ctx, int32_t slot, int32_t *, int32_t *, int32_t, int32_t) {
    if (slot >= 0 && slot < kLineSlots)
        ctx->linear.lineCharCount[slot] = 0;
    return -30;
}
int32_t cd4gtD00(DecoderContext *, int32_t *, int32_t *, int32_t) {
    return 0;
}
int32_t cd4lad00(DecoderContext *, const int32_t *) {
    return -1;
}
