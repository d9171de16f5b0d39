// The flash file-system kit: named files and directories in a region of a
// NOR flash seen through a socket and a memory technology driver (the
// host's glue, flglue.h). Callers reach it through two entry points:
// flInit (identify the medium and look for a volume) and bdCall (one
// operation, chosen by a function number, with a request record).
//
// The volume survives a power cut at any program or erase: the directory
// is a log of commits (sequence number, CRC-32) in one erase unit at a
// time; file data go to free space first and count only once a commit
// names them; each operation that changes files is one commit. See
// flvolume.h for the layout on the flash.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint16_t FLWchar;  // path characters: 16 bits, only 1 to 255 used
typedef uint32_t FLHandle; // 0: the one volume; files and searches from 1

// Statuses. The numbers the firmware relies on are fixed; the others are
// this kit's own.
typedef enum FLStatus_ {
    flOK = 0,
    flFileNotFound = 2,
    flUnknownMedia = 26,
    flWriteFault = 29,
    flReadFault = 30,
    flBadParameter = 51,
    flFileAlreadyExists = 80,
    flTooManyComponents = 102,
    flDriveNotAvailable = 200, // busy: another task is inside the kit
    flBadFunction = 201,
    flPathNotFound = 202,
    flTooManyOpenFiles = 203,
    flBadFileHandle = 204,
    flNoWriteAccess = 205, // the file is open for reading only
    flNotMounted = 206,
    flBadFormat = 207, // no volume of this kit in the region (blank or foreign)
    flDataError = 208, // a volume of this kit, but no valid directory
    flNoSpaceInVolume = 209,
    flNotEnoughMemory = 210,
    flBadName = 211,
    flIsDirectory = 212,
    flDirectoryNotEmpty = 213,
    flFileIsBusy = 214, // open elsewhere for writing, or open while deleted
    flGeneralFailure = 215,
} FLStatus;

typedef enum FLFunctionNo_ {
    FL_OPEN_FILE = 1,
    FL_CLOSE_FILE,
    FL_READ_FILE,
    FL_WRITE_FILE,
    FL_SEEK_FILE,
    FL_FIND_FILE,
    FL_FIND_FIRST_FILE,
    FL_FIND_NEXT_FILE,
    FL_DELETE_FILE,
    FL_RENAME_FILE,
    FL_MAKE_DIR,
    FL_REMOVE_DIR,
    FL_SPLIT_FILE,
    FL_JOIN_FILE,
    FL_GET_DISK_INFO,
    FL_MOUNT_VOLUME,
    FL_DISMOUNT_VOLUME,
    FL_DEFRAGMENT_VOLUME,
    BD_FORMAT_PHYSICAL_DRIVE,
    FL_CHECK_VOLUME,
} FLFunctionNo;

// A request. Which fields an operation reads and writes:
//   FL_OPEN_FILE    irPath, irFlags (ACCESS_*) -> irHandle
//   FL_CLOSE_FILE   irHandle (a file or a search); a file's changes are
//                   committed here, as one commit
//   FL_READ_FILE    irHandle, irData, irLength -> irLength bytes read
//   FL_WRITE_FILE   irHandle, irData, irLength -> irLength bytes written
//   FL_SEEK_FILE    irHandle, irFlags (FL_SEEK_*), irLength -> irLength position
//   FL_FIND_FILE    irPath, irData (FLFileInfo)
//   FL_FIND_FIRST_FILE irPath (a directory), irData (FLFileInfo) -> irHandle;
//                   the search closes itself when FL_FIND_NEXT_FILE finds no more
//   FL_FIND_NEXT_FILE  irHandle, irData (FLFileInfo)
//   FL_DELETE_FILE, FL_MAKE_DIR, FL_REMOVE_DIR  irPath
//   FL_RENAME_FILE  irPath (old), irData (new path, FLWchar)
//   FL_SPLIT_FILE   irHandle (open for update, at the split position),
//                   irPath (the new file) -> irHandle of the new file, open
//   FL_JOIN_FILE    irHandle (open for update), irPath (the file appended
//                   and then deleted)
//   FL_GET_DISK_INFO irData (DiskInfo)
//   FL_DEFRAGMENT_VOLUME irLength (units to reclaim at most) -> irLength reclaimed
//   BD_FORMAT_PHYSICAL_DRIVE irFlags (TL_*), irData (FormatParams2 or null)
//   FL_CHECK_VOLUME irData (FLCheckReport), irFlags (FL_CHECK_DATA: read
//                   every byte of every file too)
typedef struct IOreq_ {
    FLHandle irHandle;
    uint32_t irFlags;
    const FLWchar *irPath;
    void *irData;
    int32_t irLength;
    int32_t irCount;
} IOreq;

enum : uint32_t {
    ACCESS_READ_WRITE = 1, // open for update: the file must exist
    ACCESS_CREATE = 2,     // with ACCESS_READ_WRITE: create or replace
    FL_SEEK_START = 0,
    FL_SEEK_CURR = 1,
    FL_SEEK_END = 2,
    TL_FORMAT = 1,            // lay out the volume anew (every file goes)
    TL_LEAVE_BINARY_AREA = 8, // accepted; the kit keeps no binary area
    FL_CHECK_DATA = 1,
    FL_ATTR_DIRECTORY = 0x10,
    FL_ATTR_ARCHIVE = 0x20,
    flMaxNameLength = 255,       // characters of one name
    flMaxPathLength = 511,       // characters of a path
    flLongNameBufferBytes = 512, // the room behind FLFileInfo::longName
};

// What FL_FIND_FILE and the searches fill in. longName points at the
// caller's buffer of flLongNameBufferBytes bytes; it receives the name
// (at most 255 characters) and a 0.
typedef struct FLFileInfo_ {
    uint32_t size;
    uint16_t attributes; // FL_ATTR_*
    uint16_t time;       // hour * 2048 + minute * 32 + seconds / 2
    uint16_t date;       // day + month * 32 + (year - 1980) * 512
    uint16_t nameLength;
    FLWchar *longName;
} FLFileInfo;

// Sizes in sectors and clusters, as a FAT volume reports them: a cluster
// is the kit's accounting unit of 4 KB.
typedef struct DiskInfo_ {
    uint32_t bytesPerSector;
    uint32_t sectorsPerCluster;
    uint32_t totalClusters;
    uint32_t freeClusters;
} DiskInfo;

// Format parameters. The kit uses percentUse and noOfSpareUnits (the
// units kept back so that compaction can always run) and the volume
// label; the rest describe layouts it does not have and are ignored.
typedef struct BDTLPartitionFormatParams_ {
    uint32_t length; // bytes of the partition
    uint32_t noOfSpareUnits;
    uint32_t flags;
    uint32_t volumeId;
    const char *volumeLabel;
    uint32_t noOfFATcopies;
    uint32_t vmAddressingLimit;
    uint32_t embeddedCISlength;
    const uint8_t *embeddedCIS;
} BDTLPartitionFormatParams;

typedef struct BinaryPartitionFormatParams_ {
    uint32_t length;
    uint32_t flags;
    uint32_t sign;
} BinaryPartitionFormatParams;

typedef struct FormatParams2_ {
    uint32_t percentUse;
    uint32_t noOfBDTLPartitions;
    uint32_t noOfBinaryPartitions;
    BDTLPartitionFormatParams *BDTLPartitionInfo;
    BinaryPartitionFormatParams *binaryPartitionInfo;
    uint32_t cascadedDeviceNo;
    uint32_t noOfCascadedDevices;
    void (*progressCallback)(int totalUnits, int unitsFormatted);
} FormatParams2;

// FL_CHECK_VOLUME: what a walk over the mounted volume found.
typedef struct FLCheckReport_ {
    uint32_t files;
    uint32_t directories;
    uint32_t fileBytes; // the files' sizes together
    uint32_t units;     // erase units of the volume
    uint32_t dataUnits; // units holding file data
    uint32_t freeBytes; // as DiskInfo counts them
    uint32_t commitSeq; // the sequence number of the newest commit
    uint32_t eraseCountMin, eraseCountMax;
    uint32_t problems; // 0: consistent
    char firstProblem[120];
} FLCheckReport;

// Identify the medium and look for a volume: flOK (a volume of this kit is
// there), flBadFormat (none: blank or foreign), flUnknownMedia, a fault of
// the driver, or flDriveNotAvailable.
FLStatus flInit();
FLStatus bdCall(FLFunctionNo function, IOreq *request);

// Memory of the kit: its fixed records and the peak of what it allocated
// for the directory (bytes).
typedef struct FLMemoryUse_ {
    uint32_t fixedBytes;
    uint32_t heapBytes;
    uint32_t heapPeakBytes;
    uint32_t heapLimitBytes;
} FLMemoryUse;
FLMemoryUse flMemoryUse();

// Test hooks: forget the registered components, the mounted volume and
// open handles, as at power-on; the erase count the kit keeps for a unit;
// the unit of a file's first extent (0xFFFF: none) and its extents.
void flKitTestReset();
void flKitTestSetEraseCount(uint32_t unit, uint32_t count);
uint32_t flKitTestUnitOf(const char *path);
uint32_t flKitTestExtentsOf(const char *path);
