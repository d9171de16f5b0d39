// Stand-in until the second QR locator lands: no grid.
#include "qr/qr_second_locator.h"

int32_t lctq2gff(DecoderContext *, QrFinderRecord *) {
    return -1;
}
