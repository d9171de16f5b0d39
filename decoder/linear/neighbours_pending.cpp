// Stand-ins for the line utilities, the DataBar front end and the UPC-E
// segment check until their code lands: no retake, nothing found, no veto.
#include "linear/neighbours.h"

int32_t dtbreo00(DecoderContext *, int32_t, uint32_t, void *) {
    return -1;
}
int32_t cduchcc00(DecoderContext *, const int32_t (*)[2], const int32_t (*)[2], int32_t, int32_t,
                  int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
