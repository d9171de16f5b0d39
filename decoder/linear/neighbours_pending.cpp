// Stand-in for the DataBar front end until its code lands: nothing found.
#include "linear/neighbours.h"

int32_t dtbreo00(DecoderContext *, int32_t, uint32_t, void *) {
    return -1;
}
