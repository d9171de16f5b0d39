/*
 * Reads the chip's version byte and builds its identifier of up to 54 bits from the eFuse
 * registers.
 */
#include "drivers/eFuse/efuse_hv3310.h"

#include "hw_access.h"

namespace {
constexpr uint32_t EFUSE_BASE = 0x31100000;
}

uint8_t eFuse_getVersion() {
    return hw_read8(EFUSE_BASE);
}

uint64_t eFuse_getId() {
    uint64_t id = uint64_t(hw_read8(EFUSE_BASE + 1)) | uint64_t(hw_read8(EFUSE_BASE + 2)) << 8 |
                  uint64_t(hw_read8(EFUSE_BASE + 3)) << 16;
    // The word's low 30 bits land at bits 24 to 53, above the three bytes.
    id |= uint64_t(hw_read32(EFUSE_BASE + 4) & 0x3FFFFFFFu) << 24;
    return id;
}
