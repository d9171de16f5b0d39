// Stand-in until the road from one finder lands: no symbol.
#include "qr/qr_locate.h"

int32_t locateQrFromFinder(DecoderContext *, EdgeProbe *, QrFinderRecord *, int32_t *version,
                           QrPreconditionWindow *) {
    *version = -1;
    return -24;
}
