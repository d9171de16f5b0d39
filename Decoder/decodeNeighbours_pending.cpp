// Stand-ins until the keystroke escapes and the AGC land (see
// decodeNeighbours_pending.h).
#include "Decoder/decodeNeighbours_pending.h"

#include <cstring>

#include "Decoder/agcField_pending.h"
#include "kxerrors.h"

bool norvaneXML_containsOnlyNorvaneXML(const char *) {
    return false;
}

void agcMode_setLogMode(uint32_t) {}

int agc_getParam(int, intptr_t *) {
    return ERR_NOTSUPP;
}

void decodeNeighbours_testReset() {
    decodeMgr_testReset();
}
