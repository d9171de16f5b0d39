// Stand-ins for the composite readers until they land: nothing is found,
// and a linear result stands alone.
#include "frame/context.h"
#include "stacked/pdf417.h"
#include "stacked/stacked_api.h"

// Linear first (mode 2): the linear result stands alone. 2D first (mode 1):
// the linear component is not found, so the 2D component is not delivered.
int32_t ui11dc00(DecoderContext *, int32_t, int32_t, int32_t mode) {
    return mode == 1 ? -1 : 0;
}
int32_t stacked_tlc39Pending(const DecoderContext *) {
    return 0;
}
