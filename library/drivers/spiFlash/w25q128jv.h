// Winbond W25Q128JV serial NOR flash (16 MB, JEDEC id 0xEF4018): the chip
// driver behind the bus layer. The reader uses it unprotected: no
// protection registers are read, and its OTP area is not served.
#pragma once
#include <cstdint>

enum : uint32_t { w25q128jv_jedecId = 0xEF4018 };

// Registers the driver with the bus layer (once).
void w25q128jv_init();
int w25q128jv_enableWrite();
int w25q128jv_disableWrite();
int w25q128jv_hasOTP();
// Not served: ERR_NOTSUPP.
int w25q128jv_readOTP(uint32_t address, uint8_t *data, uint32_t size);
int w25q128jv_writeOTP(uint32_t address, const uint8_t *data, uint32_t size);
// The firmware image is not written through this driver: ERR_LOCKED.
int w25q128jv_writeApplication(uint32_t address, const uint8_t *data, uint32_t size);

// Test hook: forget the registration and the action pool.
void w25q128jv_testReset();
