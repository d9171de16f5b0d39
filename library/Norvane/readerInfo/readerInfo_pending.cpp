// Stand-in for the reader information until storage lands: only the
// reader's ID, the low 32 bits of the chip's fused identification number.
#include "Norvane/readerInfo/readerInfo.h"

#include "drivers/eFuse/efuse_hv3310.h"

uint32_t readerInfo_getID() {
    return uint32_t(eFuse_getId());
}
