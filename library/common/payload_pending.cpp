// Stand-ins for the host payloads the main task calls (see the header).
#include "common/payload_pending.h"

#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/notify/notify.h"
#include "Norvane/protocol/protocol.h"
#include "kxerrors.h"

int protocolConn_sendData(const uint8_t *bytes, uint32_t length) {
    if (!commData)
        return ERR_NODEV;
    int r = comm_sendData(commData, bytes, length);
    return r < 0 ? r : 0;
}

int protocol_sendCommandBuffer(uint32_t, uint32_t) {
    return 0;
}

int protocol_sendImage(void *, void *, bool) {
    return 0;
}

// Each command up to an ETX or EOT goes to the configure notification as
// a configuration-code command; EOT ends the list.
int cmd_processConfig(const char *text, int length, int responseLevel) {
    int result = 0;
    int at = 0;
    while (text && at < length) {
        int end = at;
        while (end < length && text[end] != 0x03 && text[end] != 0x04)
            ++end;
        if (end > at) {
            NotificationParams p{};
            p.param1 = reinterpret_cast<uintptr_t>(text + at);
            p.param2 = uintptr_t(end - at);
            p.param3 = uintptr_t(intptr_t(responseLevel));
            p.param4 = reinterpret_cast<uintptr_t>(&protocol_commandEmitter);
            p.param7 = cmd_barcodeType;
            result |= notify_onConfigure(p);
        }
        if (end >= length || text[end] == 0x04)
            break;
        at = end + 1;
    }
    return result;
}

int cmd_processQCC(const char *, int, int) {
    return ERR_NOTSUPP;
}

int usbIbmPos_setIbmPosSymbologySuffix(char *out, uint32_t, int) {
    if (out)
        std::memset(out, 0, 3);
    return 3;
}

int usbIbmPos_format(char *, uint32_t, int, int length) {
    return length;
}
