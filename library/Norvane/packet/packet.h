// Host packet manager: the framing layer over the host port. Until the
// host link lands only what the start-up code and the notifier chain use.
#pragma once
#include <cstdint>

typedef struct PacketModule_ {
    int32_t mtu;           // largest unit the manager sends
    int32_t byteRate_us;   // microseconds per byte on the link
    int32_t minBufferSize; // set to mtu
    bool isOpen;
} PacketModule;

void packet_init();
// A new manager (minBufferSize 512, mtu 512, byteRate_us 1000), or null
// when memory is short.
PacketModule *packet_open();
// Raw host bytes taken from the manager's raw-data ring (0 when empty).
int32_t packet_getRawData(PacketModule *pm, uint8_t *buffer, uint32_t length);
