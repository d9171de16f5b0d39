// Stand-in for the host protocols until the host link lands: the calls are
// recorded, the connection and legacy types accepted.
#include "Norvane/protocol/protocol.h"

#include "common/pending_calls.h"
#include "kxerrors.h"

void protocol_init() {
    pending_record("protocol_init");
}
void protocol_commandInit() {
    pending_record("protocol_commandInit");
}
void protocol_messageInit() {
    pending_record("protocol_messageInit");
}

int protocol_open(int type, PacketModule *, ProtocolSender) {
    pending_recordNum("protocol_open", type);
    return type == protocolType_connection || type == protocolType_KX6x ? 0 : ERR_NOTSUPP;
}
