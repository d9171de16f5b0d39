// The IBM hand-held point-of-sale class ("IbmPos"): a vendor usage page
// interface with 11-byte terminal commands and 64-byte input reports.
// Decoded data goes as 64-byte blocks (a 4-byte header, the data, the
// symbology's IBM label suffix); the terminal's commands enable and
// disable the reader and beeper, configure symbologies and beeper and
// query status, each answered at once by a status record; the settings
// they change are changed on the main task.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"

enum {
    usbIbmPos_reportDescBytes = 30,
    usbIbmPos_commandBytes = 11,
    usbIbmPos_blockBytes = 64,
    usbIbmPos_maxFormatted = 7100,
};

void usbIbmPos_init();
usb_config *usbIbmPos_open(RxHandler rx, void *pData);
int usbIbmPos_close();
int usbIbmPos_flush();
int usbIbmPos_read(void *buf, size_t len);
int usbIbmPos_sendData(const void *data, size_t len);
int usbIbmPos_connected();
int usbIbmPos_ioctl(int request, void *data);
uint32_t usbIbmPos_lostReports();

// Rewrites decoded data in place as data blocks: the new length, or 0
// when it would pass 7,100 bytes (logged) or no work buffer is free.
int usbIbmPos_format(char *buffer, uint32_t symbology, int modifier, int length);
// The label suffix of a symbology (its bit in the decoder's first
// symbology word) written at `out` (only measured when null): 1 or 3.
int usbIbmPos_setIbmPosSymbologySuffix(char *out, uint32_t symbology, int modifier);

// The terminal's stored settings (configure command, EAN/JAN two-label
// flags).
const uint8_t *usbIbmPos_configureData();
const uint8_t *usbIbmPos_twoLabelFlags();

uint32_t usbIP_moduleID();
int usbIP_getParam(int index, uintptr_t *out);
int usbIP_setParam(int index, uintptr_t value);

void usbIbmPos_testReset();
