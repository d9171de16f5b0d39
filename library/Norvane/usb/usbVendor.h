// The HID vendor class ("HidVendor"): the host byte stream (host packets,
// raw text, decoded data) in 64-byte reports of a vendor usage page, each
// a count byte and up to 63 bytes both ways (in the legacy protocol mode
// the input reports carry 64 bytes and no count).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"

enum { usbVendor_reportDescBytes = 29 };

void usbVendor_init();
usb_config *usbVendor_open(RxHandler rx, void *pData);
int usbVendor_close();
int usbVendor_flush();
int usbVendor_read(void *buf, size_t len);
int usbVendor_sendData(const void *data, size_t len);
int usbVendor_connected();
int usbVendor_ioctl(int request, void *data);
// Reports that did not reach the host since power-on.
uint32_t usbVendor_lostReports();

uint32_t usbUN_moduleID();
int usbUN_getParam(int index, uintptr_t *out);
int usbUN_setParam(int index, uintptr_t value);

// Test hook: forget the class (it registers again at usb_init).
void usbVendor_testReset();
