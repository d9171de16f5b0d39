// The USB class registry and the USB comm drivers: the reader's USB device
// classes, each a comm driver of the comm switch under its name ("Vcom0",
// "Cdc0", ...), opened one at a time with a quiet second after every
// close; the descriptor strings and settings the classes share
// (manufacturer, product and serial-number strings, full-speed forcing,
// the controller's presence delay, reset after suspend).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"
#include "list.h"

typedef uint8_t UsbDevType;
enum : UsbDevType {
    usbDevType_hidKb = 0,
    usbDevType_hidVendor = 1,
    usbDevType_hidPos = 2,
    usbDevType_ibmPos = 3,
    usbDevType_vcom = 4,
    usbDevType_cdc = 5,
};

// The registry's view of a class.
typedef uint8_t UsbDevState;
enum : UsbDevState {
    usbDevState_default = 0,     // closed
    usbDevState_waiting = 1,     // asked to open within a second of a close
    usbDevState_clearToOpen = 2, // the quiet time is over: opens at the next check
    usbDevState_opening = 3,     // the class's open was called
    usbDevState_connecting = 4,  // open, not configured by the host
    usbDevState_connected = 5,   // configured
};

struct InputReport_; // one HID report (the keyboard class)

// A class's operations (none takes the driver).
typedef struct UsbOps_ {
    usb_config *(*open)(RxHandler rx, void *pData);
    int (*close)();
    int (*flush)();
    int (*read)(void *buf, size_t len);
    int (*write)(const void *bytes, size_t len);
    int (*sendData)(const void *bytes, size_t len);
    int (*send)(const void *bytes, size_t len);
    int (*connected)();
    int (*ioctl)(int request, void *data);
    int (*sendHidReport)(struct InputReport_ *report);
} UsbOps;

typedef struct UsbDriver_ {
    const char *name;
    UsbDevType devType;
    bool inUse; // set at the first open
    UsbDevState devState;
    CommDriver commDriver; // the class as the comm switch sees it
    RxHandler rxHandler;
    void *rxContext;
    const UsbOps *ops;
    void *context; // the class's device record
    list_head entry;
} UsbDriver;

// Settings of the USB layer and its classes, one numbering for all.
enum UsbParam_ {
    usbParam_manufacturerName = 0,
    usbParam_productName = 1,
    usbParam_defaultUsbSerial = 2,
    usbParam_useSerialNum = 3,
    usbParam_forceFullSpeed = 4,
    usbParam_presenceDelay = 5,
    usbParam_resetAfterSuspend = 6,
    usbUKParam_useSerialNum = 7,
    usbUKParam_numKbEndpoints = 8,
    usbUKParam_enableMode = 9,
    usbUKParam_interval_us = 10,
    usbUKParam_productId = 11,
    usbUNParam_useSerialNum = 12,
    usbUNParam_interval_us = 13,
    usbUNParam_productId = 14,
    usbUPParam_useSerialNum = 15,
    usbUPParam_productId = 16,
    usbIPParam_useSerialNum = 17,
    usbIPParam_productId = 18,
    usbUVParam_useSerialNum = 19,
    usbUVParam_productId = 20,
    usbUCParam_useSerialNum = 21,
    usbUCParam_productId = 22,
};

// The vendor ID of every class's device descriptor.
enum : uint16_t { usb_vendorId = 0x4B58 };

// Shared string indexes: 0 languages, 1 manufacturer, 2 product, 3 serial
// number; a class's own strings follow from 4.
enum {
    usbString_language = 0,
    usbString_manufacturer = 1,
    usbString_product = 2,
    usbString_serialNumber = 3,
    usbString_shared = 4
};
// Manufacturer and product names are kept up to this many characters.
enum { usb_nameMax = 127 };

extern const commOps usbCommOps;

void usb_init();
int usb_registerDriver(UsbDriver *driver);
UsbDriver *usb_open(const char *name, RxHandler rx, void *pData);
void usb_close(UsbDriver *driver);
int usb_connected(UsbDriver *driver);
bool usb_isOpen();
int usb_read(UsbDriver *driver, void *buf, size_t len);
int usb_write(UsbDriver *driver, const void *bytes, size_t len);
int usb_send(UsbDriver *driver, const void *bytes, size_t len);
int usb_sendData(UsbDriver *driver, const void *bytes, size_t len);
int usb_sendHidReport(UsbDriver *driver, struct InputReport_ *report);
int usb_flush(UsbDriver *driver);
int usb_ioctl(UsbDriver *driver, int request, void *data);
UsbDriver *usb_findDriver(const char *name);

// A class's own strings (indexes 4 to 6, US English) and the table of all
// seven it gives the host.
typedef struct UsbClassStrings_ {
    hv3310_usbString text[3];
    usb_config_strings own[3];
    usb_config_strings *table[usbString_shared + 3];
} UsbClassStrings;
// At a class's open: the serial-number string (see usb_setSerialNumber),
// the class's strings 4 to 6 from the texts, and the whole table handed to
// the configuration.
void usb_setClassStrings(usb_config *cfg, UsbClassStrings *s, bool useSerial, const char *text4,
                         const char *text5, const char *text6);
// A class's driver record filled afresh (name, type, comm mode, operations,
// device record) and registered.
int usb_registerClass(UsbDriver *driver, const char *name, UsbDevType devType, CommMode mode,
                      const UsbOps *ops, void *context);

// udc_open of a class's configuration; a failure is told on the console
// ("Open failed " and the reason) and returned.
int usb_openController(usb_config *cfg);

// GET_DESCRIPTOR of a string: the string whose index is wValue's low byte
// (the language is not looked at), cut to wLength; ERR_INVAL when the
// configuration has no such string.
int usb_getString(usb_config *cfg, uint8_t *buffer);
// The shared string records 0 to 3 (none for other indexes).
usb_config_strings *usb_getConfigString(int index);
// A string descriptor from text: each byte widened to 16 bits, at most 65.
void usb_makeString(hv3310_usbString *s, uint32_t idx, const char *text);
// The serial-number string (index 3), written by each class at open: the
// reader's serial number when `useSerial`, else "0000000000".
void usb_setSerialNumber(bool useSerial);

// Endpoint 0 for a class's setup callback: the controller's request set
// up afresh (no zero-length packet, length 0, the configuration as
// context, the given completion), and a reply of `len` bytes from `data`
// (copied into the controller's buffer unless they are there), cut to
// wLength, flagged for a zero-length packet when shorter; the queue's
// result.
void usb_ep0Reset(usb_config *cfg, void (*complete)(config_ep *ep, config_request *req));
int usb_ep0Reply(usb_config *cfg, const void *data, uint32_t len);
// The text lines of a class request to the device ("00 ", "wV ", "def ").
void usb_printDeviceRequest(uint16_t wValue);

// bInterval of an interrupt endpoint polled every `microseconds`: frames
// at full speed, the exponent of 2^(bInterval-1) x 125 us at high speed.
// usb_getIntervalValue takes the bus's speed (the forced one, else high,
// before a host set it).
uint8_t usb_intervalForSpeed(uint32_t microseconds, uint8_t speed);
uint8_t usb_getIntervalValue(uint32_t microseconds);
bool usb_useFullSpeed();
bool usb_resetAfterSuspend();

uint32_t usb_moduleID();
int usb_getParam(int index, uintptr_t *out);
int usb_setParam(int index, uintptr_t value);

// Test hook: forget the registry (the classes register again at usb_init).
void usb_testReset();
