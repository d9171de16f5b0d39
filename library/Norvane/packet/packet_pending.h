// Test controls of the packet manager stand-in (delete with packet_pending.cpp).
#pragma once
#include <cstdint>

// Make every following packet_open fail (true) or succeed (false).
void packetPending_failOpen(bool fail);
// Bytes that the next packet_getRawData calls hand out.
void packetPending_putRawData(const uint8_t *bytes, uint32_t length);
