// Stand-ins for the linear paths that the search calls until they land:
// the classifier finds nothing, no line is traced, no path reads.
#include "linear/search_api.h"

int32_t cd1vld00(DecoderContext *, FixPoint *, int32_t, int32_t, const PointProbe *) {
    return -1;
}
int32_t uil1gt01(DecoderContext *, int32_t *, int32_t *, const FixPoint *, int32_t) {
    return 0;
}
int32_t lct1gt00(DecoderContext *, int32_t, int32_t, int32_t, int32_t) {
    return -1;
}
int32_t lctbgt00(DecoderContext *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -14;
}
