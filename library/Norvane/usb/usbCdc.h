// The USB CDC ACM class ("Cdc0", comm mode commMode_usbCdc): a USB serial
// port of the communications device class (abstract control model) with
// the line coding and control line state of a serial port, carrying the
// same byte stream as the virtual COM class.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"

// Line coding (7 bytes on the bus): rate, stop bits (0: 1, 1: 1.5, 2: 2),
// parity (0 none, 1 odd, 2 even, 3 mark, 4 space), data bits.
typedef struct __attribute__((packed)) usb_cdc_line_coding_ {
    uint32_t dwDTERate;
    uint8_t bCharFormat;
    uint8_t bParityType;
    uint8_t bDataBits;
} usb_cdc_line_coding;
static_assert(sizeof(usb_cdc_line_coding) == 7, "line coding");

enum : uint16_t { usbCdc_Version = 0x1023 };

void usbCdc_init();
usb_config *usbCdc_open(RxHandler rx, void *pData);
int usbCdc_close();
int usbCdc_connected();
int usbCdc_sendData(const char *text, uint32_t length);
int usbCdc_sendDirect(const uint8_t *bytes, uint32_t length);
int usbCdc_read(void *buf, size_t len);
int usbCdc_flush();
int usbCdc_ioctl(int request, void *data);
usb_config *usbCdc_getConfig();
usb_cdc_line_coding usbCdc_lineCoding();
uint16_t usbCdc_handshake();

uint32_t usbUC_moduleID();
int usbUC_getParam(int index, uintptr_t *out);
int usbUC_setParam(int index, uintptr_t value);

uint32_t usbCdc_lostBytes();

// Test hook: forget the class; the line coding starts again at 115200 8N1.
void usbCdc_testReset();
