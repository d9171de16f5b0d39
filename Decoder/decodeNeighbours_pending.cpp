// Stand-ins until the keystroke escapes land (see
// decodeNeighbours_pending.h).
#include "Decoder/decodeNeighbours_pending.h"

void decodeNeighbours_testReset() {
    decodeMgr_testReset();
}
