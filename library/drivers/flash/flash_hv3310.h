// Parallel NOR flash (1 MB, 16-bit data, JEDEC/AMD commands and CFI,
// bottom-boot sectors) mapped from address 0 and read as memory. While a
// command runs the flash cannot be read, so every command runs with
// interrupts masked and the caches off. A write-protect bit in a system
// register guards it; writers lift it around their writes.
#pragma once
#include <cstdint>

// The flash's layout.
enum MemMapConstants : uint32_t {
    memmap_flashStart = 0x00000,
    memmap_bootVectorStart = 0x00000, // one 16 KB sector
    memmap_settings0 = 0x04000,       // 8 KB
    memmap_settings1 = 0x06000,       // 8 KB
    memmap_settingsEnd = 0x08000,
    memmap_settingsBlockSize = 0x02000,
    memmap_bootExtraStart = 0x08000, // one 32 KB sector
    memmap_firmwareStart = 0x10000,  // 64 KB sectors to the end
    memmap_flashEnd = 0x100000,
};

enum : uint32_t {
    flash_protectRegister = 0x21000000,
    flash_protectBit = 0x800, // set: protected
};

typedef enum FlashStatus_ {
    flash_ready = 0,
    flash_busy = 1,
    flash_eraseSuspend = 2,
    flash_timeout = 3,
    flash_error = 4,
} FlashStatus;

// The CFI query (JEDEC JESD68) as read: one byte per 16-bit word of the
// table, from word 0x10 on.
typedef struct CFIData_ {
    uint8_t query[4]; // "QRY"
    uint16_t priAlgID;
    uint16_t priAlgExtAddr;
    uint16_t AltAlgID;
    uint16_t altAlgExtAddr;
    uint8_t vccLogicMin, vccLogicMax, vppSupplyMin, vppSupplyMax;
    uint8_t timeoutSWTyp, timeoutMBTyp, timeoutBKTyp, timeoutFCTyp;
    uint8_t timeoutSWMax, timeoutMBMax, timeoutBKMax, timeoutFCMax;
    uint8_t deviceSize;   // 2^n bytes
    uint16_t description; // device interface
    uint16_t maxBytePerMB;
    uint8_t numEraseBlocks;
    uint32_t eraseBlkRgnInfo[4];
    uint8_t reserved[3];
    uint8_t extQuery[4]; // "PRI"
    uint8_t major, minor, unlock, suspend, protect, tmpUnlock;
    uint8_t protScheme, simultaneous, burst, pageMode;
} CFIData;

// Once: reads the device id (-1 until then, or when it cannot be read).
void flash_init();
int32_t flash_deviceID();
// ERR_FLASHDATA for no id; ERR_FLASHLOCKED (id 0) while protected.
int flash_getDeviceID(uint16_t *id);
// ERR_FLASHLOCKED while protected.
int flash_getCFI(CFIData *buffer);
void flash_read(uint32_t address, uint8_t *data, uint32_t size);
// Erases the sector holding the address: ERR_FLASHADDRESS outside the
// chip, ERR_FLASHLOCKED while protected, ERR_FLASHPROG when the chip does
// not finish within 5 s.
int flash_eraseSector(uint32_t eraseAddress);
// Programs bytes as 16-bit words and compares them: ERR_FLASHLOCKED while
// protected, ERR_FLASHADDRESS outside the chip, ERR_FLASHDATA for no
// source or one inside the flash, ERR_FLASHPROG when a word does not
// finish within 10 ms or the flash does not read back the data.
int flash_write(uint32_t address, const uint8_t *data, uint32_t size);
void flash_enableWrite();
void flash_disableWrite();
// The base of the sector holding an address.
uint32_t flashGetMemPtr(uint32_t address);

// Test hook: back to the start.
void flash_testReset();
