// The serial flash bus layer: a list of chip drivers, probed in their
// order of registration at open; every operation goes to the one that
// answered. The reader carries one 16 MB SPI NOR flash on the SSP
// controller (MX25L12855F or W25Q128JV).
#pragma once
#include <cstdint>

#include "list.h"

enum : uint32_t {
    spiFlash_chipBytes = 0x1000000, // 16 MB; 3-byte addresses wrap past it
    spiFlash_pageBytes = 256,
    spiFlash_sfdpBytesRead = 257,
};

// Erase block types: 64 KB, anything else 32 KB.
enum : int { spiFlash_block32K = 0, spiFlash_block64K = 1 };

// The start of the chip's JEDEC JESD216 parameters: the SFDP header, the
// first parameter header and the first 9 double words of the basic flash
// parameter table (double words as the chip sends them, least significant
// byte first).
typedef struct JEDEC_JESD216_SFDP_Table_ {
    uint32_t sfdpHeader[2];
    uint32_t parameterHeader[2];
    uint32_t basicTable[9];
} JEDEC_JESD216_SFDP_Table;

// A chip driver's operations; every slot returns an error code.
typedef struct SpiFlashOps_ {
    int (*open)();
    int (*close)();
    int (*flush)(void *device);
    int (*read)(uint32_t address, uint8_t *data, uint32_t size);
    int (*write)(uint32_t address, const uint8_t *data, uint32_t size);
    int (*setup)();
    int (*probe)(uint32_t *id);
    int (*ioctl)(void *device, int request, void *data);
    int (*getSFDPTable)(JEDEC_JESD216_SFDP_Table *table);
    int (*getDeviceID)(uint32_t *id);
    int (*eraseBlock)(uint32_t address, int blockType);
    int (*eraseSector)(uint32_t address);
    int (*eraseChip)();
    int (*blockEraseData)(uint32_t address, uint32_t size, int blockType);
} SpiFlashOps;

typedef struct SpiFlashDevice_ {
    unsigned long id; // unique: the driver's record's address
    SpiFlashOps ops;
    bool inUse;
    bool isOpen;
    list_head entry;
    void *context;
} SpiFlashDevice;

typedef struct SpiFlashModule_ {
    list_head devices; // registered drivers not in use
} SpiFlashModule;

typedef struct SpiFlashBus_ {
    list_head devices; // the one active driver
} SpiFlashBus;

void spiFlash_init();
// Once per driver, in probing order; a device already listed is ignored.
void spiFlash_register(SpiFlashDevice *device);
// Probes the drivers; the first that answers becomes active. ERR_NODEV
// when none does, ERR_BUSY when a device is active already.
int spiFlash_open();
// Forwarded to the active driver (ERR_NODEV when there is none).
int spiFlash_read(uint32_t address, uint8_t *data, uint32_t size);
int spiFlash_write(uint32_t address, const uint8_t *data, uint32_t size);
int spiFlash_setup();
int spiFlash_getSFDPTable(JEDEC_JESD216_SFDP_Table *table);
int spiFlash_getDeviceID(uint32_t *id);
int spiFlash_eraseBlock(uint32_t address, int blockType);
int spiFlash_eraseSector(uint32_t address);
int spiFlash_eraseChip();
int spiFlash_blockEraseData(uint32_t address, uint32_t size, int blockType);
// The one-time-programmable area is not reachable through the bus layer.
int spiFlash_hasOTP();
int spiFlash_readOTP(uint32_t address, uint8_t *data, uint32_t size);
int spiFlash_writeOTP(uint32_t address, const uint8_t *data, uint32_t size);
int spiFlash_getParam(int index, intptr_t *out);
int spiFlash_setParam(int index, intptr_t value);

// Test hooks: the active driver (or none), and back to the start.
const SpiFlashDevice *spiFlash_activeDevice();
void spiFlash_testReset();
