/*
 * Fills a table of file operations and hands its address to the storage manager. Each operation
 * rebuilds the file name from the class id, so no file handle or directory copy is kept between
 * calls; whether a class exists is read from the directory listing each time. fileMgr_init has to
 * run before fileMgr_open, or the registered table has no operations in it.
 */
#include "Norvane/storage/filesystemMgr.h"

#include <cstdio>
#include <cstring>

#include "Norvane/log/log.h"
#include "Norvane/storage/fileSystem.h"
#include "kxerrors.h"

StorageModule fileModule;

namespace {

const char kFile[] = "filesystemMgr";
const char filePrefix[] = "settings_";

// Callers test the condition again afterwards, so a log_assertionFailure that returns still ends
// in ERR_INVAL.
#define FILE_ASSERT(cond, text)                                                                    \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

bool initialised = false;
uint32_t served = 0;

// First character in the high byte: "CF" gives 0x4346. The uint8_t casts keep characters from 0x80
// up from sign-extending.
uint32_t idOf(const char *text) {
    return uint32_t(uint8_t(text[0])) << 8 | uint8_t(text[1]);
}

// Whether the class's file is in the root directory (names compared whole).
bool fileExists(uint32_t id) {
    char name[32];
    fileMgr_fileName(id, name);
    for (const char *n = fileSystem_findFirst(); n; n = fileSystem_findNext()) {
        if (std::strcmp(n, name) == 0)
            return true;
    }
    return false;
}

int fileRead(StorageClass *c) {
    FILE_ASSERT(c, "c");
    if (!c)
        return ERR_INVAL;
    if (!fileExists(c->id))
        return ERR_NODATA;
    char name[32];
    fileMgr_fileName(c->id, name);
    return fileSystem_readFile(name, c->data, &c->len, 0);
}

int fileWrite(StorageClass *c) {
    FILE_ASSERT(c, "c");
    if (!c)
        return ERR_INVAL;
    char name[32];
    fileMgr_fileName(c->id, name);
    // Null data writes zero bytes, whatever len says.
    return fileSystem_writeFile(name, c->data, c->data ? c->len : 0);
}

int emptyAgain(StorageClass *c) {
    char name[32];
    fileMgr_fileName(c->id, name);
    // Both calls run whatever the other returns; the result is 0 only when both gave 0.
    return fileSystem_eraseFile(name) | fileSystem_writeFile(name, nullptr, 0);
}

// The match mode and the class's data play no part: the whole content goes, as in fileRemoveAll.
int fileRemove(StorageClass *c, int) {
    FILE_ASSERT(c, "c");
    if (!c)
        return ERR_INVAL;
    return emptyAgain(c);
}

int fileRemoveAll(StorageClass *c, int) {
    FILE_ASSERT(c, "c");
    if (!c)
        return ERR_INVAL;
    return emptyAgain(c);
}

int fileRestore(StorageClass *c) {
    FILE_ASSERT(c, "c");
    if (!c)
        return ERR_INVAL;
    // The class's own callback, not the module slot of the same name.
    FILE_ASSERT(c->ops.restore, "c->ops.restore");
    if (!c->ops.restore)
        return ERR_INVAL;
    char name[32];
    fileMgr_fileName(c->id, name);
    fileSystem_readFile(name, c->data, &c->len, 0);
    c->ops.restore(c);
    return 0;
}

uint16_t id2Type(uint32_t id) {
    // Both ids share a type but not a file, since the name comes from the id.
    if (id == idOf("CF") || id == idOf("CM"))
        return 0xFF01;
    if (id == idOf("PL"))
        return 0xFF03;
    return 0;
}

int addNewElement(const char *id) {
    // Tested left to right, so a one-character id is not read past its terminator.
    if (!id || !id[0] || !id[1])
        return ERR_INVAL;
    char name[32];
    fileMgr_fileName(idOf(id), name);
    int r = fileSystem_writeFile(name, nullptr, 0);
    if (r == 0)
        ++served;
    return r;
}

// Asks the directory, not the served count, so a file already there is found without
// addNewElement.
int searchElement(uint32_t id) {
    return fileExists(id) ? 0 : ERR_NODATA;
}

} // namespace

void fileMgr_fileName(uint32_t id, char *name) {
    // At most 9 + 8 + 4 characters and the terminator, 22 of the 32 bytes.
    std::snprintf(name, 32, "%s%08lx.txt", filePrefix, static_cast<unsigned long>(id));
}

void fileMgr_init() {
    if (initialised)
        return;
    initialised = true;
    fileModule = StorageModule{};
    fileModule.name = "FILE";
    fileModule.ops.read = fileRead;
    fileModule.ops.write = fileWrite;
    fileModule.ops.remove = fileRemove;
    fileModule.ops.removeAll = fileRemoveAll;
    fileModule.ops.restore = fileRestore;
    fileModule.ops.match = nullptr;
    fileModule.getType = id2Type;
    fileModule.add_module = addNewElement;
    fileModule.search_module = searchElement;
}

void fileMgr_open() {
    storageMgr_registerModule(&fileModule);
}

uint32_t fileMgr_servedCount() {
    return served;
}

void fileMgr_testReset() {
    // Only RAM state is cleared; the files stay.
    initialised = false;
    served = 0;
    fileModule = StorageModule{};
}
