// Stand-in for the second Data Matrix locating method until it lands:
// nothing found.
#include "datamatrix/locator_api.h"

int32_t lctd2dfc(DecoderContext *, SecondMethodArgs) {
    return -1;
}
