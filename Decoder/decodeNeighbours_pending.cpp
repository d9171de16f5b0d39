// Stand-ins until the decode task, the keystroke escapes and the AGC land (see
// decodeNeighbours_pending.h).
#include "Decoder/decodeNeighbours_pending.h"

#include <cstring>

#include "Decoder/agcField_pending.h"
#include "kxerrors.h"

uint32_t decoder_configToMode(uint32_t value) {
    static const uint32_t modes[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return value < 10 ? modes[value] : 11;
}

uint32_t decoder_modeToConfig(uint32_t mode) {
    return mode >= 2 && mode <= 10 ? mode - 1 : 0;
}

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
