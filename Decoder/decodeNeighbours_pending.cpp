// Stand-ins until the keystroke escapes land (see
// decodeNeighbours_pending.h).
#include "Decoder/decodeNeighbours_pending.h"

bool norvaneXML_containsOnlyNorvaneXML(const char *) {
    return false;
}

void decodeNeighbours_testReset() {
    decodeMgr_testReset();
}
