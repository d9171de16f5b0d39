// Macronix MX25L12855F serial NOR flash (16 MB, JEDEC id 0xC22618): the
// chip driver behind the bus layer, with block protection by the status
// register's BP bits and the configuration register's top/bottom bit,
// and the 512-byte secured OTP area.
#pragma once
#include <cstdint>

enum : uint32_t { mx25l12855f_jedecId = 0xC22618 };

// Registers the driver with the bus layer (once).
void mx25l12855f_init();
int mx25l12855f_enableWrite();
int mx25l12855f_disableWrite();
int mx25l12855f_hasOTP();
int mx25l12855f_readOTP(uint32_t address, uint8_t *data, uint32_t size);
int mx25l12855f_writeOTP(uint32_t address, const uint8_t *data, uint32_t size);
// The firmware image is not written through this driver: ERR_LOCKED.
int mx25l12855f_writeApplication(uint32_t address, const uint8_t *data, uint32_t size);
// 0 when `address` may be changed, ERR_FLASHLOCKED when the BP bits
// protect it (the data sheet's ranges), or a register read's error.
int mx25l12855f_checkProtection(uint32_t address);

// Test hook: forget the registration and the action pool.
void mx25l12855f_testReset();
