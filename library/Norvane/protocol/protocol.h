// Host protocols bound to a packet manager (connection layer, legacy
// protocol). Until the host link lands only what the start-up code uses.
#pragma once
#include <cstdint>

#include "Norvane/packet/packet.h"

enum { protocolType_connection = 1, protocolType_KX6x = 8 };

typedef int (*ProtocolSender)(const uint8_t *bytes, uint32_t count);

void protocol_init();
void protocol_commandInit();
void protocol_messageInit();
// 0, or a negative error code (ERR_NOTSUPP for a type not served).
int protocol_open(int type, PacketModule *pm, ProtocolSender send);
