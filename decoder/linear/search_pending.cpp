// Stand-in for the region path that the search calls until it lands: no
// path reads.
#include "linear/search_api.h"

int32_t lctbgt00(DecoderContext *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -14;
}
