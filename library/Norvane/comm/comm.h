// Comm drivers and the comm switch: every byte to or from a host goes
// through a named driver with a table of operations (the serial ports, the
// USB classes). The switch keeps the registered drivers, opens and closes
// them by name, checks every operation the same way, cuts large writes
// into the driver's transfer unit and waits out a full driver buffer, and
// watches on the periodic scheduler whether a link is up: the "comm" beep
// when one comes up, event_commReconnect every connectionRetry ms while
// none is. The main task chooses the host driver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "list.h"

typedef uint32_t CommMode;
enum CommMode_ : CommMode {
    commMode_uart = 0x20000000,
    commMode_bt = 0x20000001,
    commMode_btKb = 0x20000002,
    commMode_bluetoothApp = 0x20000003,
    commMode_usbHidKb = 0x40000000,
    commMode_usbCdc = 0x40000001,
    commMode_usbVcom = 0x40000002,
    commMode_usbHidVendor = 0x40000003,
    commMode_usbHidPos = 0x40000004,
    commMode_usbIbmPos = 0x40000005,
    commMode_notSet = 0x80000000,
    commMode_typeUartMask = 0x20000000,
    commMode_typeUsbMask = 0x40000000,
    commMode_typemask = 0x60000000,
};

// Receive handler of a driver: (data, length) -> int.
typedef int (*RxHandler)(void *data, size_t length);

struct CommDriver_;
typedef struct commOps_ {
    int (*open)(struct CommDriver_ *driver, RxHandler rx, void *pData);
    int (*close)(struct CommDriver_ *driver);
    int (*flush)(struct CommDriver_ *driver);
    int (*read)(struct CommDriver_ *driver, void *buf, size_t len);
    int (*write)(struct CommDriver_ *driver, const void *buf, size_t len);
    int (*sendData)(struct CommDriver_ *driver, const void *data, size_t len);
    int (*send)(struct CommDriver_ *driver, const void *data, size_t len);
    int (*connected)(struct CommDriver_ *driver);
    int (*connect)(struct CommDriver_ *driver);
    int (*ioctl)(struct CommDriver_ *driver, int request, void *pData);
    int (*sendHidReport)(struct CommDriver_ *driver, void *report);
    int (*setup)(struct CommDriver_ *driver, const char *settingName, const char *settingValue);
} commOps;

typedef struct CommDriver_ {
    const char *name;
    CommMode mode;
    const commOps *ops;
    bool isOpen;
    bool isConnected;
    list_head entry;
    void *context; // the driver's own record
} CommDriver;

// Requests of comm_ioctl that the system uses.
enum {
    commIoctl_mtu = 1,
    commIoctl_settingsChanged = 2,
    commIoctl_byteTime_us = 3,
    commIoctl_busy = 4,
    commIoctl_keyboardReport = 5,
    commIoctl_setMtu = 7,
    commIoctl_connectionStatus = 9,
    commIoctl_dataBegin = 10,
    commIoctl_dataEnd = 11,
    commIoctl_cts = 13,
    commIoctl_crlf = 14,
};

// The comm driver of the host packets and the one decoded data goes to
// (set by the main task; null until then).
extern CommDriver *commHost;
extern CommDriver *commData;

// Settings of the switch (comm_getParam / comm_setParam).
enum CommParam_ {
    commParam_connectionRetry = 0, // CMGECR, ms (also the write give-up time)
    commParam_btCommClose = 1,
    commParam_commBeepFreq = 2,    // FBCMFQ
    commParam_commBeepVolume = 3,  // FBCMVO, percent (at most 100)
    commParam_commBeepOnTime = 4,  // FBCMNT
    commParam_commBeepOffTime = 5, // FBCMFT
    commParam_commBeepNum = 6,     // FBCMNB
};

void comm_init();
// Test hook: forget what comm_init took from the heap (the heap starts
// again with the next test).
void comm_testReset();
// Adds a driver at the head of the list; a name already listed is ignored.
int comm_registerDriver(CommDriver *driver);
// Opens a driver by name (null when unknown or its open fails); an open
// driver is returned as it is. The first open starts the connection check.
CommDriver *comm_open(const char *devName, RxHandler rx, void *pData);
void comm_close(CommDriver *driver);
int comm_read(CommDriver *driver, void *buf, size_t len);
int comm_flush(CommDriver *driver);
int comm_ioctl(CommDriver *driver, int request, void *pData);
int comm_connect(CommDriver *driver);
int comm_sendHidReport(CommDriver *driver, void *report);
int comm_setup(CommDriver *driver, const char *settingName, const char *settingValue);
// 1 when busy (or when the driver cannot tell), else the driver's busy word.
int comm_isBusy(CommDriver *driver);
// Blocking writes: chunks of the driver's transfer unit (4096 when it has
// none); a full driver buffer is waited out (watchdog petted) until the
// connection-retry time has passed without progress (ERR_TIMEDOUT).
// ERR_NODATA for nothing, ERR_NOTCONNECTED while the link is down.
int comm_write(CommDriver *driver, const void *buf, size_t len);
int comm_writeString(CommDriver *driver, const char *text);
int comm_send(CommDriver *driver, const void *buf, size_t len);
int comm_sendData(CommDriver *driver, const void *data, size_t len);
// Connection checks: one driver, or the list up to the first connected
// one (0, or ERR_NOTCONNECTED).
int comm_checkConnection(CommDriver *driver);
int comm_checkConnections();
// Runs the connection check at once.
void comm_periodic();
uint32_t comm_getConnectionRetry();
void comm_setIbmPosMode(bool enabled);
bool comm_ibmPosModeEnabled();
uint32_t comm_moduleID();
int comm_getParam(int index, uintptr_t *out);
int comm_setParam(int index, uintptr_t value);
