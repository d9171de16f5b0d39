// Settings store: small typed records in the two 8 KB settings sectors of
// the parallel NOR flash (0x4000 and 0x6000), which is read as memory.
// Records are only appended; one is deleted by clearing a bit of its
// header in place. When the live sector is full its present records are
// copied into the other sector and the full one is erased (a switchover).
// Every step of a switchover leaves its own status word, so that a power
// cut anywhere is repaired at the next start.
//
// It serves the storage manager as the module "FLASH" (the configuration's
// "Saved" and "Platform" classes) and, through the typed calls, the lock
// PIN, the serial number and the qualification words. It also writes a
// whole firmware image into the boot and firmware regions of the chip.
//
// An entry: a 16-bit type word (0xFF00 | record type; 0xFFFF is erased
// flash and ends the entries), a 16-bit length word (bits 0-13 the data
// length, always even; bits 14-15 the status, 3 as written and 1 once
// deleted), then the data, odd data padded with one 0x00 byte. Entries
// written by this firmware have bit 15 of their type word cleared and a
// CRC-16 word between the header and the data, over type, length and data;
// their length word is programmed last, so that an entry counts only once
// all of it is in the flash. Entries without the CRC word stay readable.
#pragma once
#include <cstdint>

#include "Norvane/storage/storageMgr.h"
#include "list.h"

// Record types: the low byte of an entry's type word.
typedef enum FlashType_ : uint8_t {
    flashType_none = 0, // never stored
    flashType_settings = 1,
    flashType_platform = 3,
    flashType_pin = 4,
    flashType_btAddr = 9, // 9-14 and 20: kept across switchovers, not written here
    flashType_fips = 10,
    flashType_fipsUser = 11,
    flashType_fipsOfficer = 12,
    flashType_rsaPubKey = 13,
    flashType_rsaKeyPair = 14,
    flashType_qualBits0 = 17,
    flashType_qualBits1 = 18,
    flashType_qualBits2 = 19,
    flashType_deviceInfo = 20,
    flashType_lockSeed = 21, // the configuration lock's scramble seed
    flashType_lockKey = 22,  // the configuration lock's lock-code key
    flashType_serialNumber = 119,
    flashType_erased = 255, // never stored
} FlashType;

// Type words as the classes carry them.
enum : uint16_t {
    flash_type_none = 0xFF00,
    flash_type_settings = 0xFF01,
    flash_type_platform = 0xFF03,
    flash_type_erased = 0xFFFF,
};

// Sector status words (little-endian at the sector's first address).
typedef enum SettingsBlockStatus_ : uint16_t {
    validSettingsBlockStatus = 0x0000,
    erasedSettingsBlockStatus = 0xFFFF,
    ispProgrammedBlockStatus = 0xAAAA,
    partialCopyTransfer = 0xFFF0, // a switchover copy into the sector has begun
    partialCopyErase = 0xFF00,    // the copy is complete; the old sector is being erased
} SettingsBlockStatus;

enum : uint32_t {
    settingsBlockHeaderSize = 2,
    flashEntryHeaderSize = 4,
    flashEntryCrcSize = 2,
    flashEntryMaxLength = 0x3FFF,
    // The buffer a match needs: a record of up to this many bytes is
    // copied whole; longer ones never match.
    flashMatchMaxLength = 2048,
};

typedef enum FlashEntryStatus_ { entryDeleted = 1, entryValid = 3 } FlashEntryStatus;

typedef struct FlashSettingsHeader_ {
    uint16_t type;
    uint16_t lengthStatus; // bits 0-13 length, bits 14-15 status
} FlashSettingsHeader;

// One class id the module serves (nodes from the heap, never freed).
typedef struct FlashNode_ {
    char name[3];
    uint16_t id; // first letter * 256 + second
    list_head node;
} FlashNode;

typedef struct FlashManager_ {
    list_head nodes;
    int (*add)(const char *id);
} FlashManager;

// Once: establishes the live sector (repairing what a cut left) and fills
// the module "FLASH".
void flashMgr_init();
// Registers "FLASH" with the storage manager.
void flashMgr_open();

// Typed records. Read: the first present entry of the type, at most len
// bytes: the count copied; ERR_NODATA (-10) when there is none;
// ERR_NOTSUPP (-19) for the types 0, 1, 3 and 255 (those of the classes).
int flashMgr_read(uint8_t type, uint8_t *data, uint32_t len);
// Appends an entry: 0, ERR_FLASHDATA (-37) while the store is unusable,
// ERR_FLASHPROG (-33) when the flash fails. Types 0 and 255 are not
// written (0).
int flashMgr_write(uint8_t type, const uint8_t *data, uint32_t len);
// Deletes every present entry of the type equal to data/len: 0, or
// ERR_FLASHPROG. The types 0, 1, 8, 119 and 255 are left alone (0).
int flashMgr_delete(uint8_t type, const uint8_t *data, uint32_t len);
// The number of present entries of the type.
int flashMgr_getNumEntires(uint8_t type);

// Writes a firmware image over the boot vectors, the boot-extra region and
// the firmware region (the settings sectors are left as they are); the
// boot vectors last. 0; ERR_SIZE (-2) above 1 MB; the product check's
// refusal; ERR_INVAL (-6) without the image signature; ERR_FLASHPROG (-33)
// at the first erase or program that fails. The digest is not used here.
int flashMgr_upgradeFirmware(const uint8_t *image, uint32_t length, const uint8_t *digest);

// Diagnostics: clear the first byte of a sector's status word (block 0 or
// 1); print both status words.
void flashMgr_setPartialCopy(int block);
void flashMgr_getBlockStatus();

// State for tests and diagnostics.
typedef struct FlashMgrState_ {
    bool usable;      // a live sector and a write address are set
    uint32_t live;    // 0x4000, 0x6000, or 0 while unknown
    uint32_t writeAt; // where the next entry goes
    uint32_t switchovers;
    bool switchPending; // bytes after the last entry are not erased
} FlashMgrState;
FlashMgrState flashMgr_state();
StorageModule *flashMgr_module();

// Test hook: forget everything, as at the start of a process.
void flashMgr_testReset();
