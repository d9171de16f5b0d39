// Stand-in until the outline fit lands: no finder fitted.
#include "qr/qr_finder_fit.h"

int32_t lctrgqfr(DecoderContext *, QrFinderRecord *, EdgeProbe *, int32_t, int32_t, int32_t) {
    return -1;
}
