// Comm drivers and the comm switch: every byte to or from a host goes
// through a named driver with a table of operations (the serial ports, the
// USB classes). The switch keeps the registered drivers and opens and
// closes them by name; the main task chooses the host driver.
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
    commIoctl_setMtu = 7,
    commIoctl_cts = 13,
    commIoctl_crlf = 14,
};

// The comm driver of the host packets and the one decoded data goes to
// (set by the main task; null until then).
extern CommDriver *commHost;
extern CommDriver *commData;

void comm_init();
int comm_registerDriver(CommDriver *driver);
CommDriver *comm_open(const char *devName, RxHandler rx, void *pData);
void comm_close(CommDriver *driver);
int comm_read(CommDriver *driver, void *buf, size_t len);
int comm_flush(CommDriver *driver);
int comm_ioctl(CommDriver *driver, int request, void *pData);
int comm_write(CommDriver *driver, const void *buf, size_t len);
int comm_send(CommDriver *driver, const void *buf, size_t len);
int comm_sendData(CommDriver *driver, const void *data, size_t len);
