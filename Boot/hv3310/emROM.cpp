// Pointers to the boot ROM's service tables, reset at start. Nothing fills
// them on this product: every service comes from the firmware's drivers.
#include <cstring>

#include "common/io/ioCommon.h"

const EMROM_FUNCS *emROM = nullptr;
EMROM_OTHER_FUNCS emROM_Ex;

void emROM_init() {
    emROM = nullptr;
    std::memset(&emROM_Ex, 0, sizeof emROM_Ex);
}
