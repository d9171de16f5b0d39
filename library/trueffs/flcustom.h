// The glue between the flash file-system kit and the serial flash: the
// file-system region of the SPI NOR flash as the kit's one socket with one
// memory technology driver, and the kit's operating-system services on
// the platform (flglue.h lists what the kit expects).
#pragma once
#include <cstdint>

#include "Norvane/storage/kit/flglue.h"

// The region the kit sees; flBaseAddress 0xFFFFFFFF: not set yet.
extern uint32_t flBaseAddress;
extern uint32_t flFlashSize;

void flSetBaseAddress(uint32_t baseAddress, uint32_t flashSize);

// The socket over the region: base, window and size.
FLStatus flRegisterMXSOC(uint32_t baseAddress, uint32_t size);
// Puts mxMTDIdentify into the kit's driver table (a second: 102).
FLStatus flRegisterMXMTD();

// What the driver learnt from the chip.
typedef struct MtdVars_ {
    uint32_t manufacturer;       // the JEDEC id's first byte
    uint32_t parameterTableId;   // of the first SFDP parameter header
    uint32_t densityExponent;    // position of the density word's highest bit
    uint32_t deviceInterface;    // 1: serial NOR on the SSP controller
    uint32_t erasableBlockSize;  // bytes
    uint32_t erasableBlockCount; // in the region
} MtdVars;
extern MtdVars mtdVars;

enum : uint32_t {
    mtdWindowBytes = 65536, // the map buffer: one window
    mtdVerifyBytes = 4096,  // read-back verification in pieces of this
};

FLStatus mxMTDIdentify(FLFlash *vol);
FLStatus mxMTDRead32bit(FLFlash *vol, uint32_t address, void *buffer, uint32_t length);
FLStatus mxMTDWrite32bit(FLFlash *vol, uint32_t address, const void *buffer, uint32_t length);
FLStatus mxMTDErase32bit(FLFlash *vol, uint32_t firstBlock, uint32_t count);
const uint8_t *mxMTDMap32bit(FLFlash *vol, uint32_t address, uint32_t length);
int reallocateIdentify32bitRoutines();
int reallocate32bitRoutines();

// The rest of the kit's services.
int flInstallTimer(void (*routine)(), uint32_t intervalMsec);
void flRemoveTimer();
void flSwapBytes(uint8_t *buf, uint32_t len);
void *flAddLongToFarPointer(void *pointer, uint32_t offset);
int flRWWInit();
void flRWWEnableInt();
void flRWWDisableInt();
int flRWWPending();

// Test hooks: the glue as at power-on; the mutex flag as it stands.
void flGlue_testReset();
bool flGlue_mutexHeld();
