// The USB virtual COM class ("Vcom0", comm mode commMode_usbVcom): one
// vendor-specific interface with a bulk IN and a bulk OUT endpoint carrying
// the serial port's byte stream.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"

void usbVcom_init();
usb_config *usbVcom_open(RxHandler rx, void *pData);
int usbVcom_close();
// True while open and configured by the host.
int usbVcom_connected();
int usbVcom_sendData(const char *text, uint32_t length);
// One transfer of the whole buffer, after what the transmit ring holds.
int usbVcom_sendDirect(const uint8_t *bytes, uint32_t length);
int usbVcom_read(void *buf, size_t len);
int usbVcom_flush();
int usbVcom_ioctl(int request, void *data);
usb_config *usbVcom_getConfig();

uint32_t usbUV_moduleID();
int usbUV_getParam(int index, uintptr_t *out);
int usbUV_setParam(int index, uintptr_t value);

// Bytes of transfers that did not go out (lost to a reset, an abort, a
// close or a flush that gave up) since start.
uint32_t usbVcom_lostBytes();

// Test hook: forget the class (it registers again at usb_init).
void usbVcom_testReset();
