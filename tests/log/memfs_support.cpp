#include "memfs_support.h"

#include <cstring>

#include "Norvane/storage/fileSystem_pending.h"
#include "kxerrors.h"

namespace memfs {

std::map<std::string, std::string> files;
bool failAppend = false;

namespace {

int readFile(const char *name, uint8_t *buffer, uint32_t *size, uint32_t start) {
    auto f = files.find(name);
    if (f == files.end())
        return ERR_DEVIO;
    uint32_t length = uint32_t(f->second.size());
    // Without a buffer only the size is asked for, and start is ignored.
    if (!buffer) {
        *size = length;
        return 0;
    }
    if (start > length) {
        *size = 0;
        return ERR_INVAL;
    }
    // start is at most length here, so the subtraction cannot wrap: length 10, start 8 and room
    // for 5 give 2 bytes.
    uint32_t n = length - start < *size ? length - start : *size;
    std::memcpy(buffer, f->second.data() + start, n);
    *size = n;
    return 0;
}

int writeFile(const char *name, const uint8_t *data, uint32_t size) {
    files[name] = std::string(reinterpret_cast<const char *>(data), size);
    return 0;
}

int appendFile(const char *name, const uint8_t *data, uint32_t size) {
    auto f = files.find(name);
    if (f == files.end() || failAppend)
        return ERR_DEVIO;
    f->second.append(reinterpret_cast<const char *>(data), size);
    return 0;
}

int eraseFile(const char *name) {
    return files.erase(name) ? 0 : ERR_NODATA;
}

int renameFile(const char *oldName, const char *newName) {
    auto f = files.find(oldName);
    if (f == files.end())
        return ERR_DEVIO;
    // Copied before the erase destroys the entry, so renaming a file to its own name keeps its
    // data.
    std::string data = f->second;
    files.erase(f);
    files[newName] = data;
    return 0;
}

int splitFile(const char *name, const char *splitName, uint32_t dataSize) {
    if (dataSize == 0)
        return renameFile(name, splitName);
    auto f = files.find(name);
    if (f == files.end() || dataSize > f->second.size())
        return ERR_DEVIO;
    // The tail is copied before resize drops it: 10 bytes split at 4 leave 4 here and 6 in the new
    // file.
    std::string rest = f->second.substr(dataSize);
    f->second.resize(dataSize);
    files[splitName] = rest;
    return 0;
}

const FileSystemPendingVolume volume = {readFile,  writeFile,  appendFile,
                                        eraseFile, renameFile, splitFile};

} // namespace

void mount() {
    files.clear();
    failAppend = false;
    fileSystemPending_mount(&volume);
}

void unmount() {
    fileSystemPending_mount(nullptr);
}

} // namespace memfs
