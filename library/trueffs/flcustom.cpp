// The region and the registration of the socket, the driver and the kit's
// translation layer.
#include "trueffs/flcustom.h"

#include "Norvane/log/log.h"

uint32_t flBaseAddress = 0xFFFFFFFFu;
uint32_t flFlashSize = 0;

void flSetBaseAddress(uint32_t baseAddress, uint32_t flashSize) {
    flBaseAddress = baseAddress;
    flFlashSize = flashSize;
}

FLStatus flRegisterComponents() {
    if (flBaseAddress == 0xFFFFFFFFu) {
        log_assertionFailure("flBaseAddress != 0xFFFFFFFF", "flcustom", __LINE__, true);
        return flBadParameter;
    }
    FLStatus s = flRegisterMXSOC(flBaseAddress, flFlashSize);
    if (s == flOK)
        s = flRegisterMXMTD();
    if (s == flOK)
        s = flRegisterLogFTL();
    return s;
}
