// What the two serial NOR chip drivers share: operations turned into
// lists of SPI actions (command bytes, address, data, status polls) on
// the SSP controller. Each chip driver (mx25l12855f, w25q128jv) holds one
// record with its id, time limits and protection check, and passes it to
// these functions from the slots of its operation table.
#pragma once
#include <cstdint>

#include "drivers/spiFlash/spiFlash.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "list.h"

enum : uint8_t {
    spiNor_cmdRead = 0x03,
    spiNor_cmdPageProgram = 0x02,
    spiNor_cmdWriteEnable = 0x06,
    spiNor_cmdWriteDisable = 0x04,
    spiNor_cmdReadStatus = 0x05,
    spiNor_cmdReadConfig = 0x15,
    spiNor_cmdSectorErase = 0x20,
    spiNor_cmdBlockErase32K = 0x52,
    spiNor_cmdBlockErase64K = 0xD8,
    spiNor_cmdChipErase = 0x60,
    spiNor_cmdReadId = 0x9F,
    spiNor_cmdReadSfdp = 0x5A,
    spiNor_cmdEnterOtp = 0xB1,
    spiNor_cmdExitOtp = 0xC1,
};

enum : uint32_t {
    spiNor_otpBytes = 512,
    spiNor_latchTimeout_ms = 10,    // the write-enable latch to set or clear
    spiNor_latchDoneTimeout_ms = 5, // the latch to clear after a program or erase
};

typedef struct SpiNorChip_ SpiNorChip;
struct SpiNorChip_ {
    const char *file; // for assertions
    uint32_t jedecId; // the id the probe expects
    int sectorTimeout_ms;
    int block64Timeout_ms;
    int block32Timeout_ms;
    int chipTimeout_ms;
    int pageTimeout_ms;
    // 0 when `address` may be changed, ERR_FLASHLOCKED when the chip
    // protects it, or the error of a register read.
    int (*checkProtection)(SpiNorChip *chip, uint32_t address);
    void (*complete)(SPI_Request *request); // returns the actions to this pool
    // State.
    bool init = false;
    bool requestDone = false; // the last request's completion ran
    SpiFlashDevice device = {};
    list_head actionPool = {};
    uint8_t pageBuffer[spiFlash_pageBytes] = {};
    uint8_t command[8] = {}; // command, address and dummy bytes of a request
    uint8_t status = 0;      // what the status polls read
};

// Registration and the slots of the operation table.
void spiNor_init(SpiNorChip *chip, const SpiFlashOps &ops);
int spiNor_open(SpiNorChip *chip);
int spiNor_close(SpiNorChip *chip);
int spiNor_read(SpiNorChip *chip, uint32_t address, uint8_t *data, uint32_t size);
int spiNor_write(SpiNorChip *chip, uint32_t address, const uint8_t *data, uint32_t size);
int spiNor_probe(SpiNorChip *chip, uint32_t *id);
int spiNor_getSFDPTable(SpiNorChip *chip, JEDEC_JESD216_SFDP_Table *table);
int spiNor_getDeviceID(SpiNorChip *chip, uint32_t *id);
int spiNor_eraseBlock(SpiNorChip *chip, uint32_t address, int blockType);
int spiNor_eraseSector(SpiNorChip *chip, uint32_t address);
int spiNor_eraseChip(SpiNorChip *chip);
int spiNor_blockEraseData(SpiNorChip *chip, uint32_t address, uint32_t size, int blockType);
int spiNor_enableWrite(SpiNorChip *chip);
int spiNor_disableWrite(SpiNorChip *chip);
// The secured OTP area (512 bytes): enter, an ordinary read or write,
// exit. ERR_FLASHADDRESS past its end.
int spiNor_readOTP(SpiNorChip *chip, uint32_t address, uint8_t *data, uint32_t size);
int spiNor_writeOTP(SpiNorChip *chip, uint32_t address, const uint8_t *data, uint32_t size);
// READ STATUS and READ CONFIGURATION.
int spiNor_readRegister(SpiNorChip *chip, uint8_t command, uint8_t *value);
// The completion of the chip's requests: its actions back to its pool.
void spiNor_complete(SpiNorChip *chip, SPI_Request *request);
// Forget the record (test hook).
void spiNor_testReset(SpiNorChip *chip);
