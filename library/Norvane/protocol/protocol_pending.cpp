// Stand-ins for the legacy layer until it lands: it can be bound but takes
// no frame and says it is not built, so the legacy protocol mode is
// refused.
#include "Norvane/protocol/protocol.h"

#include "common/pending_calls.h"
#include "kxerrors.h"

namespace {
PacketModule *legacyLink = nullptr;
bool legacyPacketMode = false;
} // namespace

void protocol_legacyInit() {
    legacyLink = nullptr;
    legacyPacketMode = false;
}
int protocol_legacyOpen(PacketModule *link, ProtocolSender) {
    pending_record("protocol_legacyOpen");
    if (legacyLink)
        return ERR_BUSY;
    legacyLink = link;
    return 0;
}
int protocol_handleLegacyPacket(PacketInfo *) {
    return ERR_NOTSUPP;
}
int packet_sendLegacyPacket(PacketModule *, PacketInfo *) {
    return 0;
}
int packet_parseLegacy(PacketModule *, uint8_t) {
    return ERR_INVAL;
}
bool protocol_legacyAvailable() {
    return false;
}
bool packet_getLegacyPacketMode() {
    return legacyPacketMode;
}
void packet_setLegacyPacketMode(bool on) {
    legacyPacketMode = on;
}
int packet_legacyVerify(uint32_t) {
    return 0;
}
