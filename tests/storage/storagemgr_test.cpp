// The storage manager: modules handed their class ids, classes bound to
// the first module that serves their id; and the FILE module keeping a
// class as one file of the file system.
#include "storage_support.h"

#include "Norvane/storage/filesystemMgr.h"
#include "Norvane/storage/storageMgr.h"
#include "kxerrors.h"

namespace {

using namespace storagetest;

// A stand-in for the settings store's "FLASH" module: it remembers the ids
// it was handed and serves them.
std::vector<std::string> handed;
int flashAdd(const char *id) {
    handed.push_back(id);
    return 0;
}
int flashSearch(uint32_t id) {
    for (const std::string &h : handed) {
        if ((uint32_t(uint8_t(h[0])) << 8 | uint8_t(h[1])) == id)
            return 0;
    }
    return ERR_NODEV;
}
uint16_t flashType(uint32_t id) {
    return id == 0x434D || id == 0x4346 ? 0xFF01 : id == 0x504C ? 0xFF03 : 0xFF00;
}
int flashRead(StorageClass *) {
    return 11;
}
int flashWrite(StorageClass *) {
    return 12;
}
int flashRemove(StorageClass *, int) {
    return 13;
}
int flashMatch(StorageClass *, int) {
    return 1;
}
int ownerRestore(StorageClass *) {
    return 0;
}

StorageModule flashModule() {
    StorageModule m{};
    m.name = "FLASH";
    m.ops.read = flashRead;
    m.ops.write = flashWrite;
    m.ops.remove = flashRemove;
    m.ops.removeAll = flashRemove;
    m.ops.match = flashMatch;
    m.getType = flashType;
    m.add_module = flashAdd;
    m.search_module = flashSearch;
    return m;
}

StorageClass classOf(const char *name, const char *id) {
    StorageClass c{};
    c.name = name;
    c.id = uint32_t(uint8_t(id[0])) << 8 | uint8_t(id[1]);
    c.ops.restore = ownerRestore;
    return c;
}

class StorageManager : public KitBoard {
  protected:
    void SetUp() override {
        KitBoard::SetUp();
        handed.clear();
        storageMgr_init();
    }
};

TEST_F(StorageManager, AModuleRegisteredTwiceIsListedAndHandedItsIdsOnce) {
    StorageModule flash = flashModule();
    EXPECT_EQ(storageMgr_registerModule(&flash), 0);
    EXPECT_EQ(storageMgr_registerModule(&flash), 0);
    StorageModule again = flashModule(); // another record, the same name
    EXPECT_EQ(storageMgr_registerModule(&again), 0);
    EXPECT_EQ(handed, (std::vector<std::string>{"CF", "CM", "PL"}));
    EXPECT_EQ(storageMgr_findModule("FLASH"), &flash);
}

TEST_F(StorageManager, AClassIsBoundToTheModuleThatServesItsId) {
    StorageModule flash = flashModule();
    storageMgr_registerModule(&flash);
    StorageClass saved = classOf("Saved", "CM"), platform = classOf("Platform", "PL");
    EXPECT_EQ(storageMgr_registerClass(&saved), 0);
    EXPECT_EQ(storageMgr_registerClass(&platform), 0);
    EXPECT_EQ(saved.storage, &flash);
    EXPECT_EQ(saved.type, 0xFF01);
    EXPECT_EQ(platform.type, 0xFF03);
    EXPECT_EQ(saved.ops.restore, ownerRestore); // the owner's callback stays
    EXPECT_EQ(saved.ops.read(&saved), 11);
    EXPECT_EQ(saved.ops.write(&saved), 12);
    EXPECT_EQ(saved.ops.remove(&saved, fullMatch), 13);
    EXPECT_EQ(saved.ops.match(&saved, partialMatch), 1);
    EXPECT_EQ(storageMgr_findClass("Saved"), &saved);
    // Twice by name, or an id nobody serves: refused and left unbound.
    StorageClass twice = classOf("Saved", "CM");
    EXPECT_EQ(storageMgr_registerClass(&twice), ERR_NODEV);
    StorageClass stranger = classOf("Stranger", "ZZ");
    EXPECT_EQ(storageMgr_registerClass(&stranger), ERR_NODEV);
    EXPECT_EQ(stranger.storage, nullptr);
}

TEST_F(StorageManager, TheFileModuleNamesItsFilesByTheClassId) {
    char name[32];
    fileMgr_fileName(0x504C, name);
    EXPECT_STREQ(name, "settings_0000504c.txt");
    fileMgr_fileName(0x434D, name);
    EXPECT_STREQ(name, "settings_0000434d.txt");
}

// With its class's file in the file system, "FILE" serves the class: the
// file holds what the class writes, and a removal leaves it empty.
TEST_F(StorageManager, TheFileModuleKeepsAClassInItsFile) {
    mountWrapper();
    fileMgr_init();
    fileMgr_open();
    ASSERT_NE(storageMgr_findModule("FILE"), nullptr);
    EXPECT_EQ(fileMgr_servedCount(), 0u); // the table gives FILE no ids
    StorageClass noFile = classOf("Saved", "CM");
    EXPECT_EQ(storageMgr_registerClass(&noFile), ERR_NODEV);
    ASSERT_EQ(fileSystem_writeFile("settings_0000434d.txt", nullptr, 0), 0);
    StorageClass saved = classOf("Saved", "CM");
    ASSERT_EQ(storageMgr_registerClass(&saved), 0);
    EXPECT_EQ(saved.storage, storageMgr_findModule("FILE"));
    EXPECT_EQ(saved.type, 0xFF01);
    EXPECT_EQ(saved.ops.match, nullptr);
    std::string text = "CMSEPBR9600";
    saved.data = reinterpret_cast<uint8_t *>(text.data());
    saved.len = uint32_t(text.size());
    EXPECT_EQ(saved.ops.write(&saved), 0);
    EXPECT_EQ(wrapperRead("settings_0000434d.txt"), text);
    char buf[64] = {};
    saved.data = reinterpret_cast<uint8_t *>(buf);
    saved.len = sizeof buf;
    EXPECT_EQ(saved.ops.read(&saved), 0);
    EXPECT_EQ(std::string(buf, saved.len), text);
    // restore: the owner's callback once with the whole content
    static std::vector<std::string> restored;
    restored.clear();
    saved.ops.restore = [](StorageClass *c) {
        restored.emplace_back(reinterpret_cast<char *>(c->data), c->len);
        return 0;
    };
    saved.len = sizeof buf;
    EXPECT_EQ(saved.storage->ops.restore(&saved), 0);
    EXPECT_EQ(restored, (std::vector<std::string>{text}));
    EXPECT_EQ(saved.ops.remove(&saved, partialMatch), 0);
    EXPECT_TRUE(fileSystem_doesFileExist("settings_0000434d.txt"));
    EXPECT_EQ(wrapperRead("settings_0000434d.txt"), "");
    // The file gone: nothing to read.
    ASSERT_EQ(fileSystem_eraseFile("settings_0000434d.txt"), 0);
    saved.len = sizeof buf;
    EXPECT_EQ(saved.ops.read(&saved), ERR_NODATA);
}

} // namespace
