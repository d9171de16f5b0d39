// File commands: files from the host and what is done with them. Firmware
// packages (.kxvfw) are validated and unpacked, application images
// (.kxcaz) go to an application partition, configuration scripts (.kxccs)
// run as command lists, other files are stored in the flash file system.
// A transfer is set up through the RD FS parameters and the file then
// arrives as the data of the command list RD FD. The module also lists,
// erases and uploads files and runs the post-upgrade script at start.
//
// Firmware images (raw transfers, the image payload of a package and
// application images) are written only when their signature verifies
// (Norvane/crypt/crypt.h), before anything is erased. Names from the host
// are checked (fileCommands_isSafeName) before any file is touched.
#pragma once
#include <cstdint>

#include "Norvane/storage/fileType.h"
#include "list.h"

typedef enum FileCommandsParam_ {
    fileCommandsParam_fSysClear = 0,
    fileCommandsParam_filesList = 1,
    fileCommandsParam_fileFormat = 2,
    fileCommandsParam_fileSize = 3,
    fileCommandsParam_fileBaseAddress = 4,
    fileCommandsParam_fileCrc = 5,
    fileCommandsParam_fileReboot = 6,
    fileCommandsParam_fileName = 7,
    fileCommandsParam_battUpgradeThreshold = 8,
    fileCommandsParam_fileErase = 9,
    fileCommandsParam_listDir = 10,
    fileCommandsParam_fileGet = 11,
    fileCommandsParam_rulesErase = 12,
    fileCommandsParam_partsErase = 13,
    fileCommandsParam_allErase = 14,
    fileCommandsParam_imageErase = 15,
    fileCommandsParam_getCrc = 16,
    fileCommandsParam_setCrcFilename = 17,
    fileCommandsParam_dumpLogs = 18,
    fileCommandsParam_clearLogs = 19,
    fileCommandsParam_rawLogs = 20,
    fileCommandsParam_loadRadioFirmware = 21,
    fileCommandsParam_eraseLog = 22,
    // Whether unsigned scripts run (1, the default) or are refused (0).
    fileCommandsParam_unsignedScripts = 23,
} FileCommandsParam;

// The 18-byte entry of a package's payload table (big-endian fields).
enum : uint32_t {
    kxvfwPte_id_offset = 0,
    kxvfwPte_flags_offset = 2,
    kxvfwPte_loadAddress_offset = 4,
    kxvfwPte_length_offset = 8,
    kxvfwPte_checksum_offset = 12,
    kxvfwPte_fileOffset_offset = 14,
    kxvfwPte_headerLen_B = 18,
};

typedef struct PayLoadEntry_ {
    uint16_t id;
    uint16_t flags;
    uint32_t loadAddress;
    uint32_t length_16BPadded;
    uint16_t checksum;
    uint32_t offset;
    const uint8_t *payload; // into the received buffer
    list_head node;
} PayLoadEntry;

extern const char postUpgradeFileName[]; // ".postUpgrade.kxccs"

void fileCommands_init();
uint32_t fileCommands_moduleID();
int fileCommands_getParam(int index, uintptr_t *out);
int fileCommands_setParam(int index, uintptr_t value);

// The file of a transfer (the bytes after RD FD).
int fileCommands_saveFile(uint8_t *data, int len);
int saveFileByType(const char *name, uint8_t *data, uint32_t len);
int fileCommands_storeKXVFW(const uint8_t *buffer, uint32_t size);
bool fileCommands_isValidKXVFW(const uint8_t *buffer, uint32_t size);
// Runs a script, one command per line: the OR of the commands' results.
// Every command passes the configuration lock; a signed script is verified
// first, an unsigned one runs only while unsigned scripts are allowed
// (ERR_INVAL otherwise, nothing run).
int processKxccsFile(char *data, uint32_t len);
// Runs ".postUpgrade.kxccs" when there is one; the file is erased before
// it runs, so that a script that restarts the reader runs once.
int fileCommands_processPostUpgrade();
int fileCommands_directoryList(const char *listFilter);
int fileCommands_getCrc(const char *filename, uint16_t *crc);
FileType getFileType(const char *filename);

// A file name the host may use: 1 to 255 printable characters without
// '/', '\\' or "..", and none of the reader's own files (the logs, the
// settings text, the trash file, "settings_*", ".log<N>", and the
// post-upgrade script unless allowPostUpgrade).
bool fileCommands_isSafeName(const char *name, bool allowPostUpgrade);

// Test hook: as at power-on.
void fileCommands_testReset();
