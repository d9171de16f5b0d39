// Register access: every driver reads and writes chip registers through
// these accessors and nothing else. On the chip they are volatile loads and
// stores; on this host they go to the simulated bus, where each register
// block is a model of its own.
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

// Read-modify-write helpers used by the drivers.
inline void hw_set32(uint32_t addr, uint32_t bits) {
    hw_write32(addr, hw_read32(addr) | bits);
}
inline void hw_clear32(uint32_t addr, uint32_t bits) {
    hw_write32(addr, hw_read32(addr) & ~bits);
}
