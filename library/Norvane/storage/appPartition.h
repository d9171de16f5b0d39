// Application partitions: two 2 MB partitions at the start of the serial
// flash hold one downloaded application image at a time (A/B). An image
// goes into the partition that is not the current one, is checked by a
// CRC-16 at the partition's end, and only then is the old partition
// erased and the new one marked complete. Each step leaves a 16-bit state
// word at the partition's start (each later state only clears bits), so
// that an interrupted store is cleaned up by the next store. The module
// also mounts the flash file system at start.
#pragma once
#include <cstdint>

typedef uint16_t AppPartitionState;
enum AppPartitionState_ : AppPartitionState {
    partitionState_default = 0xFFFF,  // never initialised (blank flash)
    partitionState_erased = 0xFFFE,   // erased by this module
    partitionState_started = 0xFFFC,  // header written, image being written
    partitionState_data = 0xFFF8,     // image written
    partitionState_valid = 0xFFF0,    // CRC written
    partitionState_complete = 0xFF00, // the current image
};

typedef struct PartitionInfo_ {
    int id;
    uint32_t baseAddress; // byte address in the serial flash
    uint32_t size;        // bytes
    uint16_t state;       // the state word last read or written
} PartitionInfo;

enum : uint32_t {
    appPartition_count = 2,
    appPartition_bytes = 0x200000,
    appPartition_maxNameLength = 264,
    appPartition_serialLength = 10,
};

// Partitions 0 and 1, then the file-system region (never handled here).
extern PartitionInfo partitions[3];

void appPartition_init();
// The delta-download indication, the state words, then the file system.
void appPartition_open();
// Stores an image: 0, or the error of the step that failed (ERR_SIZE when
// the image with its header and CRC does not fit a partition).
int appPartition_storeFirmwareApp(const char *name, const uint8_t *buffer, uint32_t len);
// Partition 0 or 1 (ERR_NODEV for another).
int appPartition_erasePartition(int partitionNum);
// The 10-character serial slot in the flash's one-time-programmable area.
void appPartition_getSerial(char *serial);
void appPartition_setSerial(const char *serial);
int appPartition_loadApplication(const uint8_t *compressedApp, uint8_t *deCompressedApp);

// Test hook: the module as at power-on.
void appPartition_testReset();
