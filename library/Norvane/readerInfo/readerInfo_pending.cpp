// Stand-in for the reader information until storage lands: the reader's
// ID, the low 32 bits of the chip's fused identification number, and the
// legacy identification text as a reader without a stored serial number
// (ten zeros) and of hardware revision 0 shows it.
#include "Norvane/readerInfo/readerInfo.h"

#include "drivers/eFuse/efuse_hv3310.h"
#include "kxerrors.h"

namespace {
const char legacyIStr[] = "KX4270 DPM  "
                          "0000000000"
                          " HW REV: "
                          "0"
                          " FW KX4270 DPM  "
                          "\t"
                          "KXD";
} // namespace

uint32_t readerInfo_getID() {
    return uint32_t(eFuse_getId());
}

int readerInfo_getParam(int index, uintptr_t *out) {
    if (index != readerInfoParam_legacyIStr || !out)
        return ERR_NOTSUPP;
    *out = reinterpret_cast<uintptr_t>(legacyIStr);
    return 0;
}
