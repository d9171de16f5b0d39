// Stand-ins for the verifier operations used by the QR grid decoders, until
// the verifier lands: no grading value, and the plain minimum.
#include "qr/qr_verify.h"

uint8_t vrfdtm00(DecoderContext *, int) {
    return 0;
}

uint8_t vrfmna00(int *index, const uint8_t *bytes, int n) {
    uint8_t best = 255;
    int at = 0;
    for (int i = 0; i < n; i++)
        if (bytes[i] < best) {
            best = bytes[i];
            at = i;
        }
    if (index != nullptr)
        *index = at;
    return best;
}
