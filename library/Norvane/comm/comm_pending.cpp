// Stand-in for the comm switch until the host link lands: a list of
// registered drivers opened and closed by name, and the checked wrappers
// the start-up code, the main task and the system layer call. Writes go
// to the driver in one piece (no chunking, no retry); an open driver counts
// as connected (no connection check, no "comm" beep).
#include "Norvane/comm/comm.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "common/pending_calls.h"
#include "kxerrors.h"

namespace {

const char kFile[] = "library/Norvane/comm/comm";
// Linked to itself from the start, so the list is empty, not unset, before comm_init.
list_head drivers = {&drivers, &drivers};
bool init = false;

// Subtracts the offset of entry from the node's address to reach the driver around it; valid only
// for nodes embedded in a CommDriver, not for the list head.
CommDriver *driverOf(list_head *node) {
    return reinterpret_cast<CommDriver *>(reinterpret_cast<char *>(node) -
                                          offsetof(CommDriver, entry));
}

CommDriver *findDriver(const char *name) {
    for (list_head *n = drivers.next; n != &drivers; n = n->next) {
        if (std::strcmp(driverOf(n)->name, name) == 0)
            return driverOf(n);
    }
    return nullptr;
}

void checkDriver(const CommDriver *driver, int line) {
    if (!driver)
        log_assertionFailure("commDriver", kFile, line, true);
}

// The order of the checks decides the answer: an empty write gives ERR_NODATA even when the link
// is down, and a link that is down gives ERR_NOTCONNECTED even when the entry is missing. The
// driver's own result goes back unchanged, ERR_NOMEM included.
int blockingWrite(CommDriver *driver, const void *buf, size_t len,
                  int (*slot)(CommDriver *, const void *, size_t)) {
    if (len == 0)
        return ERR_NODATA;
    if (!driver->isConnected)
        return ERR_NOTCONNECTED;
    if (!slot)
        return ERR_NOTSUPP;
    return slot(driver, buf, len);
}

} // namespace

void comm_init() {
    pending_record("comm_init");
    // Forgets the registered drivers but does not touch their records, so a driver left open keeps
    // its flags.
    drivers.next = drivers.prev = &drivers;
    init = true;
}

int comm_registerDriver(CommDriver *driver) {
    if (!init || !driver)
        log_assertionFailure("init && driver", kFile, __LINE__, true);
    if (findDriver(driver->name))
        return 0;
    // The old head is reached through drivers.next before that pointer is overwritten. In an empty
    // list the old head is drivers itself, so its prev ends up on the new driver.
    driver->entry.next = drivers.next;
    driver->entry.prev = &drivers;
    drivers.next->prev = &driver->entry;
    drivers.next = &driver->entry;
    return 0;
}

CommDriver *comm_open(const char *devName, RxHandler rx, void *pData) {
    // Recorded before the lookup, so failed and repeated opens show up too.
    pending_recordArg("comm_open", devName);
    CommDriver *driver = devName ? findDriver(devName) : nullptr;
    if (!driver)
        return nullptr;
    if (driver->isOpen)
        return driver;
    if (!driver->ops || !driver->ops->open || driver->ops->open(driver, rx, pData) != 0)
        return nullptr;
    driver->isOpen = true;
    // blockingWrite tests this flag and nothing here asks the driver's connected entry, so the
    // open has to set it.
    driver->isConnected = true;
    return driver;
}

void comm_close(CommDriver *driver) {
    checkDriver(driver, __LINE__);
    // Comes after the null check because it reads the name, and before the open test, so closing a
    // closed driver is recorded too.
    pending_recordArg("comm_close", driver->name);
    if (!driver->isOpen || !driver->ops || !driver->ops->close)
        return;
    driver->ops->close(driver);
    driver->isConnected = false;
    driver->isOpen = false;
}

int comm_read(CommDriver *driver, void *buf, size_t len) {
    checkDriver(driver, __LINE__);
    // A closed driver reads as 0, while flush and ioctl answer ERR_INVAL.
    if (!driver->isOpen)
        return 0;
    return driver->ops && driver->ops->read ? driver->ops->read(driver, buf, len) : ERR_NOTSUPP;
}

int comm_flush(CommDriver *driver) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen)
        return ERR_INVAL;
    return driver->ops && driver->ops->flush ? driver->ops->flush(driver) : ERR_NOTSUPP;
}

int comm_ioctl(CommDriver *driver, int request, void *pData) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen)
        return ERR_INVAL;
    return driver->ops && driver->ops->ioctl ? driver->ops->ioctl(driver, request, pData)
                                             : ERR_NOTSUPP;
}

int comm_write(CommDriver *driver, const void *buf, size_t len) {
    checkDriver(driver, __LINE__);
    return blockingWrite(driver, buf, len, driver->ops ? driver->ops->write : nullptr);
}

int comm_send(CommDriver *driver, const void *buf, size_t len) {
    checkDriver(driver, __LINE__);
    return blockingWrite(driver, buf, len, driver->ops ? driver->ops->send : nullptr);
}

int comm_sendData(CommDriver *driver, const void *data, size_t len) {
    checkDriver(driver, __LINE__);
    return blockingWrite(driver, data, len, driver->ops ? driver->ops->sendData : nullptr);
}
