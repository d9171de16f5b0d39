// Stand-in for the QR-family locator until it lands: nothing found.
#include "qr/locator_api.h"

int32_t lctqts00(DecoderContext *, FixPoint *, int32_t, int32_t) {
    return -1;
}
