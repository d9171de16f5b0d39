// Stand-in until the active settings and the result record carry
// activeTransmitOptions and auxWord1: option off, no corrections counted.
#include "frame/rs_context.h"

bool rsCorrectChecksEnabled(const DecoderContext *) {
    return false;
}

int32_t rsCorrectionsSoFar(const DecoderContext *) {
    return 0;
}
