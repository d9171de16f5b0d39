// The byte stream of the USB serial classes (virtual COM and CDC ACM): a
// transmit ring sent one packet per transfer, receive transfers queued on
// the OUT endpoint and parked until the comm control reads them, and the
// transfer blocks and requests behind them. Each class keeps one record;
// its own file has the descriptors and the control requests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"
#include "rt/rtCircBuf.h"

enum {
    usbSerial_txBytes = 4864,   // the transmit ring, and the comm switch's unit
    usbSerial_rxTransfers = 16, // receive transfers of 512 bytes
    usbSerial_rxBufferBytes = 2048,
    usbSerial_rxLength = 512,
    usbSerial_maxInFlight = 500, // IN transfers at once
    usbSerial_byteTime_us = 10,
};

// Transmit blocks: a size, a list node, then the bytes; kept for reuse.
typedef struct UsbSerialMemory_ {
    list_head available;
    list_head inUse;
} UsbSerialMemory;

typedef struct UsbSerialClass_ {
    // The class's name in messages ("Vcom0", "Cdc0") and its own texts.
    const char *name;
    const char *sendDataMsg;     // a write could not start a transfer
    const char *handlerMsg;      // a completion could not start the next
    const char *outRequestsName; // the receive completion, in "%s: epQueue FAILED!"

    bool inUse;
    int rxOverflow;
    uint8_t txData[usbSerial_txBytes];
    RTCircBuf cTxBuf;
    list_head pendingOutReports; // completed receive transfers not read yet
    RxHandler rxHandler;
    void *pData;
    usb_config *currentConfig;
    UsbSerialMemory mem;
    volatile int listCount; // IN transfers in flight
    uint8_t rxBuffers[usbSerial_rxTransfers][usbSerial_rxBufferBytes];
    uint16_t rxBufferUsed; // a bit per receive buffer held by a transfer
    uint32_t lostBytes;    // bytes of transfers that were not sent
} UsbSerialClass;

void usbSerial_init(UsbSerialClass *c);
// After the controller opened: the handler, an empty ring.
void usbSerial_opened(UsbSerialClass *c, usb_config *cfg, RxHandler rx, void *pData);
// Gives parked receive transfers back and empties the ring (the class then
// closes the controller).
void usbSerial_closing(UsbSerialClass *c);
bool usbSerial_configured(const UsbSerialClass *c);
int usbSerial_connected(UsbSerialClass *c);
// Into the ring, whole or not at all: 0 or ERR_NOMEM.
int usbSerial_write(UsbSerialClass *c, const void *bytes, size_t len);
// One transfer of the whole buffer after what the ring holds: the length,
// ERR_NOMEM, or ERR_NOTCONNECTED while the host has not configured the
// device.
int usbSerial_sendDirect(UsbSerialClass *c, const uint8_t *bytes, uint32_t len);
int usbSerial_read(UsbSerialClass *c, void *buf, size_t len);
int usbSerial_flush(UsbSerialClass *c);
int usbSerial_ioctl(UsbSerialClass *c, int request, void *data);
// Status 0: start a transfer from the ring; 1: tell the main task that
// received data waits.
int usbSerial_handler(UsbSerialClass *c, int status);
// At SET_CONFIGURATION: the receive transfers on the OUT endpoint, and
// what waits in the ring goes on.
void usbSerial_configure(UsbSerialClass *c);
// Sends on from the ring when nothing is in flight (after the host
// configured the device).
void usbSerial_startTransmit(UsbSerialClass *c);
// The endpoints of the configuration leave the class (bus callbacks).
void usbSerial_releaseEp(config_ep *ep);
