// Test control of the file system stand-in (delete together with
// fileSystem_pending.cpp when the file system lands): a volume of the
// test's own that the file operations the log files use are handed to.
#pragma once
#include <cstdint>

typedef struct FileSystemPendingVolume_ {
    int (*readFile)(const char *name, uint8_t *buffer, uint32_t *size, uint32_t startPosition);
    int (*writeFile)(const char *name, const uint8_t *data, uint32_t dataSize);
    int (*appendFile)(const char *name, const uint8_t *data, uint32_t dataSize);
    int (*eraseFile)(const char *name);
    int (*renameFile)(const char *oldName, const char *newName);
    int (*splitFile)(const char *name, const char *splitName, uint32_t dataSize);
} FileSystemPendingVolume;

// Null: no volume (every operation answers ERR_NODEV).
void fileSystemPending_mount(const FileSystemPendingVolume *volume);
// The mounted volume's directory in listing order: the first name and the
// next (null: no more); null functions list nothing. Mounting clears them.
void fileSystemPending_setListing(const char *(*findFirst)(), const char *(*findNext)());
