// The register accessors on the chip: volatile loads and stores of the
// register's own width at its address.
#pragma once
#include <cstdint>

inline uint32_t hw_read32(uint32_t addr) {
    return *reinterpret_cast<volatile const uint32_t *>(addr);
}
inline uint16_t hw_read16(uint32_t addr) {
    return *reinterpret_cast<volatile const uint16_t *>(addr);
}
inline uint8_t hw_read8(uint32_t addr) {
    return *reinterpret_cast<volatile const uint8_t *>(addr);
}
inline void hw_write32(uint32_t addr, uint32_t value) {
    *reinterpret_cast<volatile uint32_t *>(addr) = value;
}
inline void hw_write16(uint32_t addr, uint16_t value) {
    *reinterpret_cast<volatile uint16_t *>(addr) = value;
}
inline void hw_write8(uint32_t addr, uint8_t value) {
    *reinterpret_cast<volatile uint8_t *>(addr) = value;
}
