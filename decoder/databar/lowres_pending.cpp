// Stand-in for the low-resolution UPC/EAN reader until it lands: nothing
// is found on the line.
#include "databar/lowres.h"

int32_t lwreuc00(DecoderContext *, LowResScanParams *) {
    return -1;
}
