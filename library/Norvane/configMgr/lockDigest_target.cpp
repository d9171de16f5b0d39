// The chip's build has no hash library: no lock digest can be made, so
// the lock refuses to set a PIN and every lock barcode is refused.
#include "Norvane/configMgr/lockDigest.h"

bool lockDigest_compute(const uint8_t *, uint32_t, const uint8_t *, uint32_t,
                        uint8_t[lockDigest_size]) {
    return false;
}
