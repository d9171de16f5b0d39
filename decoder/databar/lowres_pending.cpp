// Stand-ins for the low-resolution Code 93 and UPC/EAN readers
// until they land: nothing is found on the line.
#include "databar/lowres.h"

int32_t lwrsc900(DecoderContext *, LowResScanParams *) {
    return -1;
}
int32_t lwreuc00(DecoderContext *, LowResScanParams *) {
    return -1;
}
