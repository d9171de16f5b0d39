// Stand-in for the file system wrapper until storage lands: the volume is
// never mounted, so every operation answers ERR_NODEV (-7), a search finds
// nothing and no file exists. Tests may mount a volume of their own for
// the operations the log files use (fileSystem_pending.h).
#include "Norvane/storage/fileSystem.h"

#include "Norvane/storage/fileSystem_pending.h"
#include "common/pending_calls.h"
#include "kxerrors.h"

// Sends the basic file operations to one volume object held in a file-scope pointer, and answers
// with fixed results where no volume is set or the operation has no counterpart there. The Ex
// variants drop their directory argument and end in the same volume calls as the plain ones. Size
// and existence queries are both built on fileSystem_readFile, so a volume needs no separate entry
// for them. Searches go through two callbacks kept apart from the volume, which have to be
// installed after mounting.
const char rootDir[] = "/fs/";

namespace {
// Null means unmounted. The pointer is borrowed, so the object behind it must outlive its use
// here.
const FileSystemPendingVolume *volume = nullptr;
const char *(*listFirst)() = nullptr;
const char *(*listNext)() = nullptr;
} // namespace

// Mounting drops the search callbacks, so a listing never carries over from one volume to the
// next. Passing null unmounts.
void fileSystemPending_mount(const FileSystemPendingVolume *v) {
    volume = v;
    listFirst = nullptr;
    listNext = nullptr;
}

// Call this after fileSystemPending_mount, which would clear callbacks set earlier. Either one may
// be null, and that search step then finds nothing.
void fileSystemPending_setListing(const char *(*findFirst)(), const char *(*findNext)()) {
    listFirst = findFirst;
    listNext = findNext;
}

// Only records the call; the mount state does not change.
void fileSystem_open() {
    pending_record("fileSystem_open");
}
bool fileSystem_isMounted() {
    return volume != nullptr;
}
bool fileSystem_createDirectory(const char *) {
    return false;
}
const char *fileSystem_getDirectory() {
    return "/";
}
uint8_t fileSystem_fullness_percent() {
    return 0;
}
int fileSystem_defragment() {
    return ERR_NODEV;
}

const char *fileSystem_findFirstEx(const char *) {
    return nullptr;
}
// Callbacks alone are not enough: without a volume the search ends at once with null.
const char *fileSystem_findFirst() {
    return volume && listFirst ? listFirst() : nullptr;
}
const char *fileSystem_findNext() {
    return volume && listNext ? listNext() : nullptr;
}
int fileSystem_listFiles(const char *) {
    return 0;
}

// The null buffer turns the read into a size query, with the result delivered through pSize.
int fileSystem_getFileSizeEx(const char *, const char *name, uint32_t *pSize) {
    return fileSystem_readFile(name, nullptr, pSize, 0);
}
int fileSystem_getFileSize(const char *name, uint32_t *pSize) {
    return fileSystem_readFile(name, nullptr, pSize, 0);
}
// Any nonzero result counts as absent, so an unmounted volume (-7) gives false, while an empty
// file whose query returns 0 exists.
bool fileSystem_doesFileExistEx(const char *directoryName, const char *name) {
    uint32_t size = 0;
    return fileSystem_getFileSizeEx(directoryName, name, &size) == 0;
}
bool fileSystem_doesFileExist(const char *name) {
    return fileSystem_doesFileExistEx(rootDir, name);
}

int fileSystem_readFileEx(const char *, const char *name, uint8_t *buffer, uint32_t *size,
                          uint32_t startPosition) {
    return fileSystem_readFile(name, buffer, size, startPosition);
}
int fileSystem_readFile(const char *name, uint8_t *buffer, uint32_t *size, uint32_t startPosition) {
    return volume ? volume->readFile(name, buffer, size, startPosition) : ERR_NODEV;
}
// The name is checked before anything else, so null gives ERR_NODATA even when unmounted. The crc
// output is never written.
int fileSystem_getFileCrc(const char *filename, uint16_t *) {
    return filename ? ERR_NODEV : ERR_NODATA;
}

int fileSystem_writeFileEx(const char *, const char *name, const uint8_t *data, uint32_t dataSize) {
    return fileSystem_writeFile(name, data, dataSize);
}
int fileSystem_writeFile(const char *name, const uint8_t *data, uint32_t dataSize) {
    return volume ? volume->writeFile(name, data, dataSize) : ERR_NODEV;
}
int fileSystem_appendFile(const char *name, const uint8_t *data, uint32_t dataSize) {
    return volume ? volume->appendFile(name, data, dataSize) : ERR_NODEV;
}
// Not forwarded: the answer is ERR_NODEV even with a volume mounted.
int fileSystem_updateFile(const char *, const uint8_t *, uint32_t, uint32_t) {
    return ERR_NODEV;
}

int fileSystem_renameFile(const char *oldName, const char *newName) {
    return volume ? volume->renameFile(oldName, newName) : ERR_NODEV;
}
int fileSystem_splitFile(const char *name, const char *splitName, uint32_t dataSize) {
    return volume ? volume->splitFile(name, splitName, dataSize) : ERR_NODEV;
}
int fileSystem_joinFile(const char *, const char *) {
    return ERR_NODEV;
}

int fileSystem_eraseFileEx(const char *, const char *name) {
    return fileSystem_eraseFile(name);
}
int fileSystem_eraseFile(const char *name) {
    return volume ? volume->eraseFile(name) : ERR_NODEV;
}
int fileSystem_eraseAllFilesEx(const char *) {
    return ERR_NODEV;
}
int fileSystem_eraseAllFiles() {
    return ERR_NODEV;
}
int fileSystem_eraseBasename(const char *, const char *) {
    return ERR_NODEV;
}
int fileSystem_eraseRules() {
    return ERR_NODEV;
}
int fileSystem_eraseParts() {
    return ERR_NODEV;
}

// The result is fixed and does not consult the search callbacks.
int fileSystem_getLastLogFileNumber() {
    return -1;
}
int fileSystem_uploadFile(const char *) {
    return ERR_NODEV;
}
