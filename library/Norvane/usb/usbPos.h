// The HID point-of-sale class ("HidPos"): a bar code scanner of the HID
// point-of-sale usage page. Each result goes out as scanned-data reports
// (report ID 2: count, AIM identifier, up to 58 bytes, a more-follows
// flag); the host's control report (ID 4) starts and stops scanning,
// plays feedback, saves or resets the settings and restarts the reader,
// carried out on the main task. AIM identifiers are on while it is open.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"

enum {
    usbPos_reportDescBytes = 91,
    usbPos_InReportSize_bytes = 64,
    usbPos_InReportPayloadSize_bytes = 63,
    usbPos_OutReportSize_bytes = 2,
    usbPos_OutReportPayloadSize_bytes = 1,
    usbPos_OutReportMaxRequests = 4,
    usbPos_dataPerReport = 58,
    usbPos_maxInFlight = 500,
};

void usbPos_init();
usb_config *usbPos_open(RxHandler rx, void *pData);
int usbPos_close();
int usbPos_flush();
int usbPos_read(void *buf, size_t len);
int usbPos_sendData(const void *data, size_t len);
int usbPos_connected();
// Reports that did not reach the host since power-on.
uint32_t usbPos_lostReports();

uint32_t usbUP_moduleID();
int usbUP_getParam(int index, uintptr_t *out);
int usbUP_setParam(int index, uintptr_t value);

void usbPos_testReset();
