// The JPEG wrapper where the JPEG library is not linked (the chip's build
// and a host build without image codecs): nothing compresses.
#include "IJP/ijp.h"

#include "kxerrors.h"

bool ijp_available() {
    return false;
}
int initJpegCompression(int, int, uint8_t *, uint32_t, int, int, int) {
    return ERR_NOTSUPP;
}
int startCompress() {
    return ERR_NOTSUPP;
}
int writeMarkerComment(const char *) {
    return ERR_NOTSUPP;
}
int compressJpeg(const uint8_t *, uint32_t, int, int, uint32_t *written, int) {
    if (written)
        *written = 0;
    return ERR_NOTSUPP;
}
void finishJpegCompression() {}
