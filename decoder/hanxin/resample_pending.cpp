// Stand-in for the Han Xin grid resampler until it lands: the straight grid
// is all there is.
#include "hanxin/hanxin_internal.h"

int32_t lcthrs00(DecoderContext *, FixPoint *, SymbolQuad *, const uint8_t *, int32_t, int32_t,
                 int32_t, int32_t) {
    return -1;
}
