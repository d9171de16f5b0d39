// Stand-in for the host packet manager until the host link lands: managers
// with their link figures, a raw-data ring that only tests fill, and a
// switch that makes the next packet_open fail (as when memory is short).
#include "Norvane/packet/packet.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "Norvane/packet/packet_pending.h"
#include "common/pending_calls.h"
#include "utils/mallocWrap.h"

namespace {
bool init = false;
bool failOpen = false;
uint8_t rawData[2048];
uint32_t rawCount = 0;
} // namespace

void packet_init() {
    pending_record("packet_init");
    init = true;
}

PacketModule *packet_open() {
    pending_record("packet_open");
    if (!init)
        log_assertionFailure("init", "library/Norvane/packet/packet", __LINE__, true);
    if (failOpen)
        return nullptr;
    PacketModule *pm = static_cast<PacketModule *>(callocWrap(1, sizeof(PacketModule)));
    if (!pm)
        return nullptr;
    pm->minBufferSize = 512;
    pm->mtu = 512;
    pm->byteRate_us = 1000;
    pm->isOpen = true;
    return pm;
}

int32_t packet_getRawData(PacketModule *, uint8_t *buffer, uint32_t length) {
    uint32_t n = rawCount < length ? rawCount : length;
    std::memcpy(buffer, rawData, n);
    std::memmove(rawData, rawData + n, rawCount - n);
    rawCount -= n;
    return int32_t(n);
}

void packetPending_failOpen(bool fail) {
    failOpen = fail;
}

void packetPending_putRawData(const uint8_t *bytes, uint32_t length) {
    uint32_t room = sizeof rawData - rawCount;
    uint32_t n = length < room ? length : room;
    std::memcpy(rawData + rawCount, bytes, n);
    rawCount += n;
}
