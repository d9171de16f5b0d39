// File system wrapper: named files in the flash file system, all in the
// root directory "/fs/". Every operation answers ERR_NODEV (-7) while the
// volume is not mounted; a failing kit call is ERR_DEVIO (-12). A name
// that is empty, longer than 255 characters, holds '/', '\\' or a control
// character, or is "." or "..", is refused with ERR_INVAL (-6) and nothing
// is done.
#pragma once
#include <cstdint>

enum { fileSystem_maxNameSize = 255, fileSystem_minNameSize = 1 };

extern const char rootDir[];                // "/fs/"
extern const char fileSystem_volumeLabel[]; // "kx4270"

// Mounts the volume in the serial flash's file-system region; a region
// holding no volume of the kit (blank or another layout) is formatted
// first. A volume of the kit that does not mount stays as it is.
void fileSystem_open();
// Lays out an empty volume (every file goes) and mounts it: 0 or ERR_DEVIO.
int fileSystem_format();
bool fileSystem_isMounted();
bool fileSystem_createDirectory(const char *directoryName);
const char *fileSystem_getDirectory();
uint8_t fileSystem_fullness_percent();
int fileSystem_defragment();

const char *fileSystem_findFirstEx(const char *directoryName);
const char *fileSystem_findFirst();
const char *fileSystem_findNext();
int fileSystem_listFiles(const char *data);

int fileSystem_getFileSizeEx(const char *directoryName, const char *name, uint32_t *pSize);
int fileSystem_getFileSize(const char *name, uint32_t *pSize);
bool fileSystem_doesFileExistEx(const char *directoryName, const char *name);
bool fileSystem_doesFileExist(const char *name);

// size: the buffer's capacity in, the bytes read out; a null buffer asks
// for the file's size.
int fileSystem_readFileEx(const char *directoryName, const char *name, uint8_t *buffer,
                          uint32_t *size, uint32_t startPosition);
int fileSystem_readFile(const char *name, uint8_t *buffer, uint32_t *size, uint32_t startPosition);
int fileSystem_getFileCrc(const char *filename, uint16_t *crc);

// Creates or replaces the file with the data. A failed write leaves the
// file as it was (no file when it was new).
int fileSystem_writeFileEx(const char *directoryName, const char *name, const uint8_t *data,
                           uint32_t dataSize);
int fileSystem_writeFile(const char *name, const uint8_t *data, uint32_t dataSize);
// Appends to an existing file (ERR_DEVIO when there is none).
int fileSystem_appendFile(const char *name, const uint8_t *data, uint32_t dataSize);
int fileSystem_updateFile(const char *name, const uint8_t *data, uint32_t dataSize,
                          uint32_t startPosition);

int fileSystem_renameFile(const char *oldName, const char *newName);
// name keeps its first dataSize bytes, splitName receives the rest.
int fileSystem_splitFile(const char *name, const char *splitName, uint32_t dataSize);
int fileSystem_joinFile(const char *firstFile, const char *secondFile);

int fileSystem_eraseFileEx(const char *directoryName, const char *name);
int fileSystem_eraseFile(const char *name);
int fileSystem_eraseAllFilesEx(const char *directoryName);
int fileSystem_eraseAllFiles();
int fileSystem_eraseBasename(const char *bName, const char *extName);
int fileSystem_eraseRules();
int fileSystem_eraseParts();

int fileSystem_getLastLogFileNumber();
int fileSystem_uploadFile(const char *name);
// A part file: the text after the last '.' is "part" N "of" M (N, M > 0).
bool fileSystem_isPartFile(const char *name);

// Test hook: unmounted, no search open.
void fileSystem_testReset();
