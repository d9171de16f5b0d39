// What the flash file-system kit expects of its host: one socket (the
// window through which the medium is seen), one memory technology driver
// (identify, read, write, erase, map), and a few operating-system
// services. The host supplies flRegisterComponents, which registers them
// with the calls below, and the services at the end.
#pragma once
#include <cstdint>

#include "Norvane/storage/kit/flkit.h"

struct FLFlash_;

typedef struct FLSocket_ {
    uint32_t baseAddress; // byte address of the region in the medium
    uint32_t windowBase;  // start of the window (the region's base)
    uint32_t size;        // bytes of the region
    uint32_t windowSize;
    uint32_t window; // offset in the region of the window now mapped
    int (*cardDetected)(struct FLSocket_ *socket);
    void (*VccOn)(struct FLSocket_ *socket);
    void (*VccOff)(struct FLSocket_ *socket);
    FLStatus (*initSocket)(struct FLSocket_ *socket);
    void (*setWindow)(struct FLSocket_ *socket);
    void (*setMappingContext)(struct FLSocket_ *socket, uint32_t page);
    int (*writeProtected)(struct FLSocket_ *socket);
    void (*freeSocket)(struct FLSocket_ *socket);
} FLSocket;

// The medium as the driver found it. Addresses of read, write and map are
// byte offsets in the region; erase takes erasable blocks of the region.
typedef struct FLFlash_ {
    uint32_t type; // the manufacturer's code
    uint32_t mediaType;
    uint32_t interleaving;
    uint32_t erasableBlockSize; // bytes of one erase unit
    uint32_t noOfBlocks;        // erase units in the region
    uint32_t chipSize;          // bytes of the region
    uint32_t noOfChips;
    FLSocket *socket;
    FLStatus (*read)(struct FLFlash_ *vol, uint32_t address, void *buffer, uint32_t length);
    // Even address and length; the driver reads the bytes back.
    FLStatus (*write)(struct FLFlash_ *vol, uint32_t address, const void *buffer, uint32_t length);
    FLStatus (*erase)(struct FLFlash_ *vol, uint32_t firstBlock, uint32_t count);
    // The bytes of a range inside one window, read into the driver's
    // window buffer; valid until the next map. Null on a read fault.
    const uint8_t *(*map)(struct FLFlash_ *vol, uint32_t address, uint32_t length);
} FLFlash;

typedef FLStatus (*FLIdentifyRoutine)(FLFlash *vol);

// Registration, from flRegisterComponents (called once, by the first
// flInit). A second socket or driver gives flTooManyComponents.
FLStatus flRegisterSocket(const FLSocket *socket);
FLStatus flRegisterMTD(FLIdentifyRoutine identify);
// The kit's own translation layer: the log-structured volume.
FLStatus flRegisterLogFTL();

// ---- supplied by the host ----
FLStatus flRegisterComponents();

typedef int FLMutex;
void flSysfunInit();
uint8_t flRandByte();
FLStatus flCreateMutex(FLMutex *mutex);
// 1 when taken; 0 when it was held already (the kit answers busy).
int flTakeMutex(FLMutex *mutex);
void flFreeMutex(FLMutex *mutex);
void flDeleteMutex(FLMutex *mutex);
void flsleep(uint32_t ms);
void flDelayMsecs(uint32_t ms);
uint16_t flCurrentTime();
uint16_t flCurrentDate();
