// The register accessors of this host: every access goes to the simulated
// bus, which hands it to the model of the register block addressed.
#pragma once
#include <cstdint>

uint32_t hwbus_read(uint32_t addr, int width);
void hwbus_write(uint32_t addr, uint32_t value, int width);

inline uint32_t hw_read32(uint32_t addr) {
    return hwbus_read(addr, 4);
}
inline uint16_t hw_read16(uint32_t addr) {
    return (uint16_t)hwbus_read(addr, 2);
}
inline uint8_t hw_read8(uint32_t addr) {
    return (uint8_t)hwbus_read(addr, 1);
}
inline void hw_write32(uint32_t addr, uint32_t value) {
    hwbus_write(addr, value, 4);
}
inline void hw_write16(uint32_t addr, uint16_t value) {
    hwbus_write(addr, value, 2);
}
inline void hw_write8(uint32_t addr, uint8_t value) {
    hwbus_write(addr, value, 1);
}
