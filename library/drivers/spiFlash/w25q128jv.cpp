/*
 * Ties the shared NOR code to the W25Q128JV through one static chip record and a table of
 * forwarding functions. The slots take no chip argument, so each forwarder supplies the record.
 * w25q128jv_init passes record and table to spiNor_init, which registers them with the bus layer,
 * so spiFlash_init must have run before.
 */
#include "drivers/spiFlash/w25q128jv.h"

#include "drivers/spiFlash/spiNorChip.h"
#include "kxerrors.h"

namespace {

// Declared ahead because the record's initialiser names it and its body names the record.
void complete(SPI_Request *request);

SpiNorChip chip = {
    .file = "library/drivers/spiFlash/w25q128jv",
    .jedecId = w25q128jv_jedecId,
    .sectorTimeout_ms = 400,
    .block64Timeout_ms = 2000,
    .block32Timeout_ms = 1600,
    .chipTimeout_ms = 200000,
    .pageTimeout_ms = 3,
    .checkProtection = nullptr, // used unprotected: nothing to read
    .complete = complete,
};

// The callback receives only the request, so the record whose pool takes the actions back is named
// here.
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

// Filled by position, so the order must follow SpiFlashOps. The null slots are flush, setup and
// ioctl; without setup, spiFlash_setup returns 0.
const SpiFlashOps ops = {opOpen,       opClose,       nullptr,     opRead,          opWrite,
                         nullptr,      opProbe,       nullptr,     opGetSFDPTable,  opGetDeviceID,
                         opEraseBlock, opEraseSector, opEraseChip, opBlockEraseData};

} // namespace

void w25q128jv_init() {
    spiNor_init(&chip, ops);
}

int w25q128jv_enableWrite() {
    return spiNor_enableWrite(&chip);
}

int w25q128jv_disableWrite() {
    return spiNor_disableWrite(&chip);
}

// Reports no OTP area, in line with the two calls below, which refuse with ERR_NOTSUPP.
int w25q128jv_hasOTP() {
    return 0;
}

int w25q128jv_readOTP(uint32_t, uint8_t *, uint32_t) {
    return ERR_NOTSUPP;
}

int w25q128jv_writeOTP(uint32_t, const uint8_t *, uint32_t) {
    return ERR_NOTSUPP;
}

int w25q128jv_writeApplication(uint32_t, const uint8_t *, uint32_t) {
    return ERR_LOCKED;
}

void w25q128jv_testReset() {
    spiNor_testReset(&chip);
}
