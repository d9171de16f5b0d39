/*
 * Mounts a file system on the simulated serial flash with a proxy device between the bus layer and
 * the chip driver. The proxy counts writes, calls the test's hook and refuses chosen writes; its
 * other operations are the chip driver's own. mountFresh erases and then shares mountAgain's path,
 * and the file helpers need one of these mounts first.
 */
#include "support/flash_volume.h"

#include <gtest/gtest.h>

#include <vector>

#include "Norvane/storage/fileSystem.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "kxerrors.h"
#include "sim.h"
#include "sim/simtest.h"
#include "common/init/initCommon.h"

namespace flashvolume {

namespace {

// The chip driver that answered, and a device of our own in front of it
// that passes everything on but the writes a test wants refused.
SpiFlashOps inner;
SpiFlashDevice proxy;
uint32_t passBeforeFailing = 0, failing = 0, writes = 0;
void (*writeHook)() = nullptr;

// The write is counted and the hook called before the refusal is decided, so refused writes are
// seen too. After failWrites(2, 1) two writes pass, the third returns ERR_FLASHPROG without
// reaching the chip, and the fourth passes.
int proxyWrite(uint32_t address, const uint8_t *data, uint32_t size) {
    ++writes;
    if (writeHook)
        writeHook();
    if (failing) {
        if (passBeforeFailing) {
            --passBeforeFailing;
        } else {
            --failing;
            return ERR_FLASHPROG;
        }
    }
    return inner.write(address, data, size);
}

void openDrivers() {
    init_serialFlash();
    ASSERT_EQ(spiFlash_open(), 0);
    // The operations are copied out before the reset below drops the registered driver; the proxy
    // forwards to this copy.
    inner = spiFlash_activeDevice()->ops;
    // The bus layer again, with the proxy as its only device.
    spiFlash_testReset();
    spiFlash_init();
    proxy = SpiFlashDevice{};
    proxy.id = reinterpret_cast<unsigned long>(&proxy);
    proxy.ops = inner;
    proxy.ops.write = proxyWrite;
    list_init(&proxy.entry);
    spiFlash_register(&proxy);
    ASSERT_EQ(spiFlash_open(), 0);
    // Counters, faults and hook are reset before the file system opens, so writes made by the
    // mount itself are counted, and faults must be set after mounting.
    passBeforeFailing = failing = writes = 0;
    writeHook = nullptr;
}

} // namespace

void mountFresh() {
    sim_flashEraseAll();
    mountAgain();
}

void mountAgain() {
    openDrivers();
    fileSystem_testReset();
    fileSystem_open();
    ASSERT_TRUE(fileSystem_isMounted());
    sim_clearDebugOutput();
}

void formatModel() {
    simtest::bootWithConsole();
    sim_flashSetMemory(SimFlashMemory{});
    mountFresh();
    // A file, so that the volume has a data unit under way: the reader's
    // next small writes need no erase.
    write(".formatted", "ok");
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const char *n = fileSystem_findFirst(); n; n = fileSystem_findNext())
        out.push_back(n);
    return out;
}

std::map<std::string, std::string> files() {
    std::map<std::string, std::string> out;
    // The names are gathered in full first, so that no read falls between the findFirst and
    // findNext calls.
    for (const std::string &n : names())
        out[n] = read(n);
    return out;
}

bool exists(const std::string &name) {
    return fileSystem_doesFileExist(name.c_str());
}

std::string read(const std::string &name) {
    // The first call has no buffer and just asks for the size; the second fills the string, which
    // is then cut to the length reported.
    uint32_t size = 0;
    if (fileSystem_readFile(name.c_str(), nullptr, &size, 0) != 0)
        return "";
    std::string content(size, '\0');
    uint32_t got = size;
    EXPECT_EQ(
        fileSystem_readFile(name.c_str(), reinterpret_cast<uint8_t *>(content.data()), &got, 0), 0)
        << name;
    content.resize(got);
    return content;
}

void write(const std::string &name, const std::string &content) {
    ASSERT_EQ(fileSystem_writeFile(name.c_str(), reinterpret_cast<const uint8_t *>(content.data()),
                                   uint32_t(content.size())),
              0)
        << name;
}

void failWrites(uint32_t after, uint32_t count) {
    passBeforeFailing = after;
    failing = count;
}

void onWrite(void (*hook)()) {
    writeHook = hook;
}

uint32_t writesSeen() {
    return writes;
}

} // namespace flashvolume
