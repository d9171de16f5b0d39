/*
 * Computes a CRC byte by byte from a table built at compile time; a result passed back as the
 * initial value continues the sum over split data.
 */
#include "Norvane/crc/crc.h"

namespace {

struct Crc16Table {
    uint16_t v[256];
    constexpr Crc16Table() : v{} {
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t c = uint16_t(b << 8);
            for (int i = 0; i < 8; ++i)
                c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            v[b] = c;
        }
    }
};
constexpr Crc16Table crcTable;

} // namespace

uint16_t crc_crc16(uint16_t initial, const uint8_t *data, uint32_t length) {
    uint16_t crc = initial;
    for (uint32_t i = 0; i < length; ++i)
        crc = uint16_t(crcTable.v[uint8_t(data[i] ^ (crc >> 8))] ^ (crc << 8));
    return crc;
}
