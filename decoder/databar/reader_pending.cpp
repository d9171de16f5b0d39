// Stand-ins for the two-line character-stepping reader until it lands.
#include "databar/reader_api.h"

int32_t rbs1dpb0(DecoderContext *, const int32_t *, const int32_t *, int32_t, int32_t, int32_t) {
    return -1;
}
int32_t rbs1dc00(DecoderContext *, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -1;
}
