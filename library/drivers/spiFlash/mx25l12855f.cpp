/*
 * Ties the shared SPI NOR routines to one flash chip. A single descriptor holds the chip's
 * identity, its time limits and two callbacks, and the small op functions do nothing but pass that
 * descriptor to the matching spiNor function. mx25l12855f_init hands the descriptor and the
 * operation table to spiNor_init. What is particular to this chip is the protection check, which
 * works out from the status and configuration registers whether an address is locked.
 */
#include "drivers/spiFlash/mx25l12855f.h"

#include "drivers/spiFlash/spiNorChip.h"
#include "kxerrors.h"

namespace {

// Declared ahead because the descriptor needs their addresses, while complete in turn needs the
// descriptor.
int checkProtection(SpiNorChip *chip, uint32_t address);
void complete(SPI_Request *request);

SpiNorChip chip = {
    .file = "library/drivers/spiFlash/mx25l12855f",
    .jedecId = mx25l12855f_jedecId,
    .sectorTimeout_ms = 120,
    .block64Timeout_ms = 650,
    .block32Timeout_ms = 650,
    .chipTimeout_ms = 80000,
    .pageTimeout_ms = 2,
    .checkProtection = checkProtection,
    .complete = complete,
};

// The data sheet's ranges: BP n (1 to 8) protects 64 KB x 2^(n-1) at the
// top of the chip, or at the bottom with the top/bottom bit; BP 9 to 15
// the whole chip.
int checkProtection(SpiNorChip *c, uint32_t address) {
    uint8_t status = 0;
    int r = spiNor_readRegister(c, spiNor_cmdReadStatus, &status);
    // A failed register read is passed on as its own code, so a non-zero result does not always
    // mean that the address is locked.
    if (r)
        return r;
    uint32_t bp = (status >> 2) & 0xF;
    if (bp == 0)
        return 0;
    // The whole chip is covered, so the top/bottom bit makes no difference and the configuration
    // register need not be read.
    if (bp > 8)
        return ERR_FLASHLOCKED;
    uint8_t config = 0;
    if ((r = spiNor_readRegister(c, spiNor_cmdReadConfig, &config)) != 0)
        return r;
    bool bottom = (config & 0x08) != 0;
    // A status of 0x0C gives BP 3 and 0x10000 << 2, or 256 KB; BP 8 gives 8 MB. Only the one
    // address is tested, not a range starting there.
    uint32_t size = 0x10000u << (bp - 1);
    bool locked = bottom ? address < size : address >= spiFlash_chipBytes - size;
    return locked ? ERR_FLASHLOCKED : 0;
}

// The callback receives nothing but the request, so the chip it belongs to is supplied here.
void complete(SPI_Request *request) {
    spiNor_complete(&chip, request);
}

int opOpen() {
    return spiNor_open(&chip);
}
int opClose() {
    return spiNor_close(&chip);
}
int opRead(uint32_t address, uint8_t *data, uint32_t size) {
    return spiNor_read(&chip, address, data, size);
}
int opWrite(uint32_t address, const uint8_t *data, uint32_t size) {
    return spiNor_write(&chip, address, data, size);
}
int opProbe(uint32_t *id) {
    return spiNor_probe(&chip, id);
}
int opGetSFDPTable(JEDEC_JESD216_SFDP_Table *table) {
    return spiNor_getSFDPTable(&chip, table);
}
int opGetDeviceID(uint32_t *id) {
    return spiNor_getDeviceID(&chip, id);
}
int opEraseBlock(uint32_t address, int blockType) {
    return spiNor_eraseBlock(&chip, address, blockType);
}
int opEraseSector(uint32_t address) {
    return spiNor_eraseSector(&chip, address);
}
int opEraseChip() {
    return spiNor_eraseChip(&chip);
}
int opBlockEraseData(uint32_t address, uint32_t size, int blockType) {
    return spiNor_blockEraseData(&chip, address, size, blockType);
}

// Filled by position, so the entries must follow the member order of SpiFlashOps; the null ones
// are operations this driver does not provide.
const SpiFlashOps ops = {opOpen,       opClose,       nullptr,     opRead,          opWrite,
                         nullptr,      opProbe,       nullptr,     opGetSFDPTable,  opGetDeviceID,
                         opEraseBlock, opEraseSector, opEraseChip, opBlockEraseData};

} // namespace

void mx25l12855f_init() {
    spiNor_init(&chip, ops);
}

int mx25l12855f_enableWrite() {
    return spiNor_enableWrite(&chip);
}

int mx25l12855f_disableWrite() {
    return spiNor_disableWrite(&chip);
}

int mx25l12855f_hasOTP() {
    return 1;
}

int mx25l12855f_readOTP(uint32_t address, uint8_t *data, uint32_t size) {
    return spiNor_readOTP(&chip, address, data, size);
}

int mx25l12855f_writeOTP(uint32_t address, const uint8_t *data, uint32_t size) {
    return spiNor_writeOTP(&chip, address, data, size);
}

// Refuses every call without touching the chip.
int mx25l12855f_writeApplication(uint32_t, const uint8_t *, uint32_t) {
    return ERR_LOCKED;
}

int mx25l12855f_checkProtection(uint32_t address) {
    return checkProtection(&chip, address);
}

void mx25l12855f_testReset() {
    spiNor_testReset(&chip);
}
