// Stand-ins for the reference-grid sampler of large Aztec symbols until it
// lands: it cannot sample, so the ring sampler serves every size.
#include "aztec/aztec_decode.h"

int32_t aaindr00(DecoderContext *, FixPoint *, int32_t, const int32_t *, EdgeProbe *) {
    return -1;
}

int32_t asmlgm00(DecoderContext *, FixPoint *, int32_t) {
    return -1;
}
