// Stand-in until Micro QR locating lands: no Micro QR here.
#include "qr/qr_micro_locate.h"

int32_t qcretm00(DecoderContext *, EdgeProbe *, QrFinderRecord *) {
    return -10;
}
