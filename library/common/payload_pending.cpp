// Stand-ins for the host payloads the main task calls (see the header).
#include "common/payload_pending.h"

#include <cstring>

int usbIbmPos_setIbmPosSymbologySuffix(char *out, uint32_t, int) {
    if (out)
        std::memset(out, 0, 3);
    return 3;
}

int usbIbmPos_format(char *, uint32_t, int, int length) {
    return length;
}
