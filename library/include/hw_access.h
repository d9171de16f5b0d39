// Register access: every driver reads and writes chip registers through
// these accessors and nothing else. The accessors themselves come from the
// platform's "hw_bus.h", chosen by the build: on the chip they are volatile
// loads and stores (target/hv3310), on this host they go to the simulated
// bus, where each register block is a model of its own (host/sim).
#pragma once
#include <cstdint>

#include "hw_bus.h"

// Read-modify-write helpers used by the drivers.
inline void hw_set32(uint32_t addr, uint32_t bits) {
    hw_write32(addr, hw_read32(addr) | bits);
}
inline void hw_clear32(uint32_t addr, uint32_t bits) {
    hw_write32(addr, hw_read32(addr) & ~bits);
}
