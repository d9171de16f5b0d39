// The USB HID keyboard class ("HidKb", comm mode commMode_usbHidKb): the
// reader as a boot keyboard. Text is typed by the keyboard wedge into
// reports that this class queues, paces and sends on its interrupt IN
// endpoint; Caps Lock and Num Lock are set for the text and restored
// after it, watching the host's LED output reports.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "Norvane/keyboard/hidKb.h"
#include "drivers/udc/udc_hv3310.h"

enum {
    maxKbInputReports = 70990,
    usbKb_maxInFlight = 500,
    usbKb_outReportRequests = 16,
    usbKb_reportDescBytes = 76,
};

// What makes the keyboard count as connected (CMUKEM).
enum UsbKbEnableMode_ {
    enableMode_addressed = 0,
    enableMode_outReport = 1,
    enableMode_reportDesc = 2,
    enableMode_reportDescAndOut = 3,
};

enum : uint8_t {
    kbEnabled_addressed = 1,
    kbEnabled_outReport = 2,
    kbEnabled_reportDesc = 4,
    kbEnabled_suspended = 8,
    kbEnabled_reportDescAndOut = 6,
};

void usbKb_init();
usb_config *usbKb_open(RxHandler rx, void *pData);
int usbKb_close();
int usbKb_flush();
int usbKb_read(void *buf, size_t len);
int usbKb_sendData(const void *data, size_t len);
int usbKb_connected();
int usbKb_ioctl(int request, void *pData);
int usbKb_sendHidReport(InputReport *report);
usb_config *usbKb_getConfig();
// The host's last LED byte (bit 0 Num Lock, bit 1 Caps Lock).
uint8_t usbKb_getKeyboardStatus();

uint32_t usbUK_moduleID();
int usbUK_getParam(int index, uintptr_t *out);
int usbUK_setParam(int index, uintptr_t value);

// Reports queued and not yet sent; keystrokes lost (not sent) since start.
uint32_t usbKb_queuedReports();
uint32_t usbKb_lostReports();
// Test hook: forget the class (it registers again at usb_init).
void usbKb_testReset();
