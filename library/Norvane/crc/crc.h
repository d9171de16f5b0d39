// CRC-16 of the host frames, legacy frames and stored files: polynomial
// 0x1021, most significant bit first, no reflection, no final inversion
// (CRC-16/XMODEM from the start value 0).
#pragma once
#include <cstdint>

uint16_t crc_crc16(uint16_t initial, const uint8_t *data, uint32_t length);
