/*
 * Hands each flash operation to whichever registered chip driver answered the probe. Drivers wait
 * on the module list; spiFlash_open walks it, moves the first one that answers to the bus list and
 * records it in activeDevice, which the forwarding calls then use. The order is spiFlash_init,
 * then registration, then spiFlash_open; until an open succeeds, the forwarded operations return
 * ERR_NODEV.
 */
#include "drivers/spiFlash/spiFlash.h"

#include <cstdio>

#include "Norvane/log/log.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"

// A device has a single list entry, so it sits on one of these two lists at a time.
SpiFlashModule spiFlashModule;
SpiFlashBus spiFlashBus;
SpiFlashDevice *activeDevice = nullptr;

namespace {

const char kFile[] = "library/drivers/spiFlash/spiFlash";
bool initialised = false;

void checkInit(int line) {
    if (!initialised)
        log_assertionFailure("invariants()", kFile, line, true);
}

// Needs a circular list that list_init has set up, as the walk ends on coming back to the head.
bool listed(list_head *head, unsigned long id) {
    for (list_head *n = head->next; n != head; n = n->next)
        if (list_entry(n, SpiFlashDevice, entry)->id == id)
            return true;
    return false;
}

} // namespace

void spiFlash_init() {
    // A repeated call changes nothing, so registered drivers and the active one survive it.
    if (initialised)
        return;
    list_init(&spiFlashModule.devices);
    list_init(&spiFlashBus.devices);
    activeDevice = nullptr;
    ssp_setup(ssp_frameFormat_SPI, ssp_opMode_master, 0, 8, true, 0, true);
    initialised = true;
}

void spiFlash_register(SpiFlashDevice *device) {
    if (!initialised || !device) {
        log_assertionFailure("invariants() && device", kFile, __LINE__, true);
        return;
    }
    // Both lists are searched because open moves the active driver to the bus list. Without the
    // second search, registering it again would pull it off that list while activeDevice still
    // points to it.
    if (listed(&spiFlashModule.devices, device->id) || listed(&spiFlashBus.devices, device->id))
        return;
    // list_moveTail unlinks the entry first, so the entry must already be initialised, as
    // spiNor_init does. Adding at the tail keeps the probing order.
    list_moveTail(&device->entry, &spiFlashModule.devices);
}

int spiFlash_open() {
    checkInit(__LINE__);
    if (activeDevice)
        return ERR_BUSY;
    for (list_head *n = spiFlashModule.devices.next; n != &spiFlashModule.devices; n = n->next) {
        SpiFlashDevice *dev = list_entry(n, SpiFlashDevice, entry);
        if (!dev->ops.probe)
            continue;
        if (!dev->isOpen && dev->ops.open)
            dev->ops.open();
        uint32_t id = 0;
        if (dev->ops.probe(&id) == 0) {
            activeDevice = dev;
            dev->inUse = true;
            // Moving the entry changes the list being walked, which does no harm because the
            // function returns before the loop steps on.
            list_moveTail(&dev->entry, &spiFlashBus.devices);
            char line[48];
            // The mask keeps three id bytes, so 0xC22618 prints as "spiFlash active c22618".
            std::snprintf(line, sizeof line, "spiFlash active %06x", unsigned(id & 0xFFFFFF));
            hw_traceLine(line);
            return 0;
        }
        // A driver that did not answer is closed before the next one opens the controller for its
        // own probe.
        if (dev->ops.close)
            dev->ops.close();
    }
    hw_traceLine("spiFlash no device");
    return ERR_NODEV;
}

int spiFlash_read(uint32_t address, uint8_t *data, uint32_t size) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    wdt_log("spiFlash_read", __LINE__, 0);
    wdt_pet();
    // An empty slot gives 0 and leaves the buffer as it was.
    return activeDevice->ops.read ? activeDevice->ops.read(address, data, size) : 0;
}

int spiFlash_write(uint32_t address, const uint8_t *data, uint32_t size) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    wdt_log("spiFlash_write", __LINE__, 0);
    wdt_pet();
    return activeDevice->ops.write ? activeDevice->ops.write(address, data, size) : 0;
}

int spiFlash_setup() {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    return activeDevice->ops.setup ? activeDevice->ops.setup() : 0;
}

int spiFlash_getSFDPTable(JEDEC_JESD216_SFDP_Table *table) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    return activeDevice->ops.getSFDPTable ? activeDevice->ops.getSFDPTable(table) : 0;
}

int spiFlash_getDeviceID(uint32_t *id) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    return activeDevice->ops.getDeviceID ? activeDevice->ops.getDeviceID(id) : 0;
}

int spiFlash_eraseBlock(uint32_t address, int blockType) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    return activeDevice->ops.eraseBlock ? activeDevice->ops.eraseBlock(address, blockType) : 0;
}

int spiFlash_eraseSector(uint32_t address) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    // Here, as in eraseChip, an empty slot is an error, so a caller cannot take a missing erase
    // for a finished one.
    return activeDevice->ops.eraseSector ? activeDevice->ops.eraseSector(address) : ERR_NOTSUPP;
}

int spiFlash_eraseChip() {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    return activeDevice->ops.eraseChip ? activeDevice->ops.eraseChip() : ERR_NOTSUPP;
}

int spiFlash_blockEraseData(uint32_t address, uint32_t size, int blockType) {
    checkInit(__LINE__);
    if (!activeDevice)
        return ERR_NODEV;
    return activeDevice->ops.blockEraseData
               ? activeDevice->ops.blockEraseData(address, size, blockType)
               : 0;
}

int spiFlash_hasOTP() {
    return ERR_NOTSUPP;
}

int spiFlash_readOTP(uint32_t, uint8_t *, uint32_t) {
    checkInit(__LINE__);
    return ERR_NOTSUPP;
}

int spiFlash_writeOTP(uint32_t, const uint8_t *, uint32_t) {
    checkInit(__LINE__);
    return ERR_NOTSUPP;
}

int spiFlash_getParam(int, intptr_t *) {
    return ERR_NOTSUPP;
}

int spiFlash_setParam(int, intptr_t) {
    return ERR_NOTSUPP;
}

const SpiFlashDevice *spiFlash_activeDevice() {
    return activeDevice;
}

// The list heads become null rather than empty, so spiFlash_init must run before the next
// registration.
void spiFlash_testReset() {
    initialised = false;
    activeDevice = nullptr;
    spiFlashModule = SpiFlashModule{};
    spiFlashBus = SpiFlashBus{};
}
