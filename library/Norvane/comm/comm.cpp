/*
 * Keeps a list of named drivers and passes each call to the matching entry of the driver's
 * operation table, after checking the driver's state and that the entry exists. comm_init has to
 * run before comm_registerDriver, and comm_open finds only registered names. The buffer writes
 * share blockingWrite, which starts only when isConnected is set; comm_checkConnection sets that
 * flag, at open and again from the periodic check. The same periodic check drives the beep and the
 * reconnect event through indicated, previousCheck and lastDisconnect_ms. connectionRetry_ms is
 * both the reconnect interval and the write give-up time, so a change moves both.
 */
#include "Norvane/comm/comm.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "Norvane/periodic/periodic.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/comm/comm";
const char commIndication[] = "comm";

enum : uint32_t {
    defaultTransferUnit = 4096,
    retryWait_ms = 10,
};

struct CommModule_ {
    list_head drivers;
};
// Linked to itself, which is the empty list, so a lookup made before comm_init ends at once.
CommModule_ commModule = {{&commModule.drivers, &commModule.drivers}};

bool init = false;
IndicateAction *commBeep = nullptr;
uint32_t connectionRetry_ms = 5000;
uint32_t lastDisconnect_ms = 0;
Periodic commPeriodic;
// True once the present link has had its beep; a lost link, comm_close and comm_init clear it.
bool indicated = false;
int previousCheck = 0;
bool ibmPosModeEnabled = false;
uint32_t commModuleNumber = 0;

// Beep settings until comm_init has made the action (and kept over it).
struct BeepSettings {
    uint32_t freq = 2730;
    uint32_t volume = 35;
    uint32_t onTime = 100;
    uint32_t offTime = 100;
    uint32_t count = 1;
} beep;

// Steps back from the embedded node to the driver around it; the list head is not inside a driver
// and must not be passed.
CommDriver *driverOf(list_head *node) {
    return list_entry(node, CommDriver, entry);
}

CommDriver *findDriver(const char *name) {
    for (list_head *n = commModule.drivers.next; n != &commModule.drivers; n = n->next) {
        if (std::strcmp(driverOf(n)->name, name) == 0)
            return driverOf(n);
    }
    return nullptr;
}

// The caller passes its own line, so the report points at the operation that got the null driver.
void checkDriver(const CommDriver *driver, int line) {
    if (!driver)
        log_assertionFailure("commDriver", kFile, line, true);
}

// Without an action there is nothing to fill, and the values wait in beep until comm_init calls
// this again.
void applyBeep() {
    if (!commBeep)
        return;
    commBeep->freq = beep.freq;
    commBeep->dutyCycle = beep.volume;
    commBeep->onTime_ms = beep.onTime;
    commBeep->offTime_ms = beep.offTime;
    commBeep->numIndications = beep.count;
}

typedef int (*WriteSlot)(CommDriver *, const void *, size_t);

// Sends `len` bytes in chunks of the driver's transfer unit. A full driver
// buffer (ERR_NOMEM) is retried every 10 ms with the watchdog petted, but
// only until the connection-retry time has passed without any chunk taken.
int blockingWrite(CommDriver *driver, const void *buf, size_t len, WriteSlot slot) {
    if (len == 0)
        return ERR_NODATA;
    if (!driver->isConnected)
        return ERR_NOTCONNECTED;
    if (!slot)
        return ERR_NOTSUPP;
    int32_t unit = 0;
    // A closed driver, a missing ioctl entry, a refusal or a unit of 0 or less all lead to the
    // default. With 4096, a write of 10000 bytes goes out as 4096, 4096 and 1808.
    if (comm_ioctl(driver, commIoctl_mtu, &unit) != 0 || unit <= 0)
        unit = int32_t(defaultTransferUnit);
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    size_t left = len;
    int r = 0;
    uint32_t stalledSince = rtc_now_ms();
    uint32_t stalledWaits = 0;
    while (left) {
        size_t chunk = left < size_t(unit) ? left : size_t(unit);
        r = slot(driver, bytes, chunk);
        if (r == 0) {
            bytes += chunk;
            left -= chunk;
            // Each accepted chunk restarts the give-up time, so a long transfer may take longer
            // than connectionRetry_ms in total.
            stalledSince = rtc_now_ms();
            stalledWaits = 0;
            continue;
        }
        // Any other error ends the write at once. Chunks already accepted are not reported; the
        // caller sees only the error code.
        if (r != ERR_NOMEM)
            break;
        // Waited time: the clock's, or the waits themselves when no tick
        // runs (both count from the last progress).
        uint32_t waited = rtc_now_ms() - stalledSince;
        // With a clock that stands still and a retry time of 5000 ms, 500 waits of 10 ms make
        // 5000, and the next refusal gives up.
        if (stalledWaits * retryWait_ms > waited)
            waited = stalledWaits * retryWait_ms;
        if (waited >= connectionRetry_ms) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "comm write to %s timed out (%d) after %lu ms, %lu bytes left",
                          driver->name, ERR_TIMEDOUT, static_cast<unsigned long>(waited),
                          static_cast<unsigned long>(left));
            hw_traceLine(line);
            r = ERR_TIMEDOUT;
            break;
        }
        wdt_log("blockingWrite", __LINE__, 1);
        wdt_pet();
        os_yield();
        os_sleep_ms(retryWait_ms);
        ++stalledWaits;
    }
    return r;
}

void commPeriodicFunc(Periodic *, uint32_t now, uint32_t) {
    int r = comm_checkConnections();
    if (r == 0) {
        if (!indicated) {
            indicate_indicate(commIndication, false);
            indicated = true;
        }
    } else {
        // Only the first failing check after a good one notes the time. If later ones moved it
        // too, the interval below would not run out.
        if (previousCheck == 0) {
            indicated = false;
            lastDisconnect_ms = now;
        }
        CommMode mode = main_getCurrentCommMode();
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
        // With 5000 ms, a loss seen at 20000 posts the event at the first check after 25000, and
        // the interval starts again from there.
        if (mode != commMode_bt && now - lastDisconnect_ms > connectionRetry_ms) {
            event_post(event_commReconnect, mode, 0);
            lastDisconnect_ms = now;
        }
    }
    previousCheck = r;
}

} // namespace

// Empties the driver list, so drivers must be registered again after each call; the beep settings
// and connectionRetry_ms are kept.
void comm_init() {
    list_init(&commModule.drivers);
    lastDisconnect_ms = rtc_now_ms();
    indicated = false;
    previousCheck = 0;
    output_setOutput(outputCommMuxEn, 1, 2730, 35);
    const char *name = indicate_allocIndication(commIndication, false);
    commBeep = name ? indicate_attachIndicateAction(name, ioBeep) : nullptr;
    applyBeep();
    // Taken off the scheduler before the record is overwritten, because clearing a node that is
    // still linked would break the scheduler's list. comm_open registers it again.
    periodic_unregister(&commPeriodic);
    commPeriodic = Periodic{};
    list_init(&commPeriodic.node);
    commPeriodic.func = commPeriodicFunc;
    init = true;
}

int comm_registerDriver(CommDriver *driver) {
    if (!init || !driver)
        log_assertionFailure("init && driver", kFile, __LINE__, true);
    // This also keeps a driver that is already linked from being inserted a second time, which
    // would corrupt the list.
    if (findDriver(driver->name))
        return 0;
    list_addHead(&driver->entry, &commModule.drivers);
    return 0;
}

CommDriver *comm_open(const char *devName, RxHandler rx, void *pData) {
    CommDriver *driver = devName ? findDriver(devName) : nullptr;
    if (!driver)
        return nullptr;
    // In this case rx and pData are not passed on to the driver.
    if (driver->isOpen)
        return driver;
    if (!driver->ops || !driver->ops->open) {
        utility_printHex32(uint32_t(reinterpret_cast<uintptr_t>(driver)),
                           "comm_open() No drv->open, &drv: ");
        return nullptr;
    }
    if (driver->ops->open(driver, rx, pData) != 0)
        return nullptr;
    // Must be set before the check below, since comm_checkConnection counts a driver that is not
    // open as not connected.
    driver->isOpen = true;
    // Known connected at once, so that the opener can write before the
    // first periodic check (which plays the "comm" beep).
    comm_checkConnection(driver);
    periodic_register(&commPeriodic, false);
    return driver;
}

// Both flags are cleared whatever the driver's close returns; a driver without a close entry stays
// marked open. Clearing indicated lets the next good check beep again.
void comm_close(CommDriver *driver) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen || !driver->ops || !driver->ops->close)
        return;
    driver->ops->close(driver);
    driver->isConnected = false;
    driver->isOpen = false;
    indicated = false;
}

int comm_read(CommDriver *driver, void *buf, size_t len) {
    checkDriver(driver, __LINE__);
    // A closed driver reads as 0, not as an error; comm_connect does the same, while flush, ioctl,
    // setup and HID reports answer ERR_INVAL.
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

int comm_connect(CommDriver *driver) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen)
        return 0;
    return driver->ops && driver->ops->connect ? driver->ops->connect(driver) : ERR_NOTSUPP;
}

int comm_sendHidReport(CommDriver *driver, void *report) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen)
        return ERR_INVAL;
    return driver->ops && driver->ops->sendHidReport ? driver->ops->sendHidReport(driver, report)
                                                     : ERR_NOTSUPP;
}

int comm_setup(CommDriver *driver, const char *settingName, const char *settingValue) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen)
        return ERR_INVAL;
    return driver->ops && driver->ops->setup ? driver->ops->setup(driver, settingName, settingValue)
                                             : ERR_NOTSUPP;
}

int comm_isBusy(CommDriver *driver) {
    checkDriver(driver, __LINE__);
    if (!driver->isOpen || !driver->ops || !driver->ops->ioctl)
        return 1;
    // Starts at 0, so a driver that reports success without writing the word counts as idle.
    int32_t busy = 0;
    if (driver->ops->ioctl(driver, commIoctl_busy, &busy) != 0)
        return 1;
    return busy;
}

int comm_write(CommDriver *driver, const void *buf, size_t len) {
    checkDriver(driver, __LINE__);
    return blockingWrite(driver, buf, len, driver->ops ? driver->ops->write : nullptr);
}

int comm_writeString(CommDriver *driver, const char *text) {
    checkDriver(driver, __LINE__);
    // A null text gets length 0 and so ends as ERR_NODATA without being read.
    return comm_write(driver, text, text ? std::strlen(text) : 0);
}

int comm_send(CommDriver *driver, const void *buf, size_t len) {
    checkDriver(driver, __LINE__);
    return blockingWrite(driver, buf, len, driver->ops ? driver->ops->send : nullptr);
}

int comm_sendData(CommDriver *driver, const void *data, size_t len) {
    checkDriver(driver, __LINE__);
    return blockingWrite(driver, data, len, driver->ops ? driver->ops->sendData : nullptr);
}

int comm_checkConnection(CommDriver *driver) {
    checkDriver(driver, __LINE__);
    // Only an answer above 0 means connected, so a negative error code from the driver counts as a
    // link that is down.
    bool connected = driver->isOpen && driver->ops && driver->ops->connected &&
                     driver->ops->connected(driver) > 0;
    driver->isConnected = connected;
    return connected ? 0 : ERR_NOTCONNECTED;
}

// Visits the latest registered driver first. Drivers behind the first connected one are not asked
// and keep the flag of their last check.
int comm_checkConnections() {
    for (list_head *n = commModule.drivers.next; n != &commModule.drivers; n = n->next) {
        if (comm_checkConnection(driverOf(n)) == 0)
            return 0;
    }
    return ERR_NOTCONNECTED;
}

void comm_periodic() {
    commPeriodicFunc(&commPeriodic, rtc_now_ms(), 0);
}

uint32_t comm_getConnectionRetry() {
    return connectionRetry_ms;
}

void comm_testReset() {
    commBeep = nullptr;
    ibmPosModeEnabled = false;
}

void comm_setIbmPosMode(bool enabled) {
    ibmPosModeEnabled = enabled;
}

bool comm_ibmPosModeEnabled() {
    return ibmPosModeEnabled;
}

uint32_t comm_moduleID() {
    return configMgr_handleModuleID(&commModuleNumber);
}

// The beep cases leave the switch for applyBeep, so a change reaches an existing action at once;
// the other cases return directly.
int comm_setParam(int index, uintptr_t value) {
    uint32_t v = uint32_t(value);
    switch (index) {
    case commParam_connectionRetry:
        connectionRetry_ms = v;
        return 0;
    case commParam_btCommClose:
        return 0;
    case commParam_commBeepFreq:
        beep.freq = v;
        break;
    case commParam_commBeepVolume:
        beep.volume = v > 100 ? 100 : v;
        break;
    case commParam_commBeepOnTime:
        beep.onTime = v;
        break;
    case commParam_commBeepOffTime:
        beep.offTime = v;
        break;
    case commParam_commBeepNum:
        beep.count = v;
        break;
    default:
        return ERR_NOTSUPP;
    }
    applyBeep();
    return 0;
}

// The output word is written only when the answer is 0.
int comm_getParam(int index, uintptr_t *out) {
    switch (index) {
    case commParam_connectionRetry:
        *out = connectionRetry_ms;
        return 0;
    case commParam_commBeepFreq:
        *out = beep.freq;
        return 0;
    case commParam_commBeepVolume:
        *out = beep.volume;
        return 0;
    case commParam_commBeepOnTime:
        *out = beep.onTime;
        return 0;
    case commParam_commBeepOffTime:
        *out = beep.offTime;
        return 0;
    case commParam_commBeepNum:
        *out = beep.count;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}
