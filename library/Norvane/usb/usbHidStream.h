// The report stream of the HID vendor and IBM point-of-sale classes: a
// transmit ring cut into 64-byte input reports (one in flight, the next
// built in its completion), output-report requests on the OUT endpoint
// parked until the comm control reads them, and the transfer buffers
// behind them. Each class keeps one record; its own file has the
// descriptors and the control requests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/udc/udc_hv3310.h"
#include "rt/rtCircBuf.h"

enum {
    usbHid_InReportSize_bytes = 64,
    usbHid_InReportPayloadSize_bytes = 63,
    usbHid_OutReportSize_bytes = 64,
    hidStream_txBytes = 4864,
    hidStream_maxInFlight = 500,
    hidStream_outRequests = 20,
    hidStream_byteTime_us = 10,
};

typedef struct HidStreamMemory_ {
    list_head available;
    list_head inUse;
} HidStreamMemory;

typedef struct UsbHidStream_ {
    // The class's name in messages ("HidVendor", "IbmPos").
    const char *name;
    // Reports carry a count byte and up to 63 bytes (else 64 bytes of the
    // ring as they are, zero-padded).
    bool countByte;
    // A report that reached the host counts as a sent result.
    bool cycleOnSent;
    // Bytes asked of each output-report transfer (64 or 11).
    uint32_t outLength;
    // An output report arrived (in the USB interrupt): the class may turn
    // it into the record that is passed on; it answers the record's size
    // in the 64-byte buffer.
    uint32_t (*outReport)(uint8_t *buf, uint32_t actual);

    bool inUse;
    int rxOverflow;
    uint8_t txData[hidStream_txBytes];
    RTCircBuf cTxBuf;
    list_head pendingOutReports; // completed output reports not read yet
    RxHandler rxHandler;
    void *pData;
    usb_config *currentConfig;
    HidStreamMemory mem;
    volatile int listCount; // input reports in flight
    uint8_t outReports[hidStream_outRequests][usbHid_OutReportSize_bytes];
    uint32_t outUsed;     // a bit per output-report buffer held by a request
    uint32_t lostReports; // reports that did not reach the host
} UsbHidStream;

void hidStream_init(UsbHidStream *s);
void hidStream_opened(UsbHidStream *s, usb_config *cfg, RxHandler rx, void *pData);
// Gives parked output reports back and empties the ring (the class then
// closes the controller).
void hidStream_closing(UsbHidStream *s);
bool hidStream_configured(const UsbHidStream *s);
int hidStream_connected(const UsbHidStream *s);
// Into the ring, whole or not at all: 0 or ERR_NOMEM.
int hidStream_write(UsbHidStream *s, const void *bytes, size_t len);
int hidStream_read(UsbHidStream *s, void *buf, size_t len);
// Waits for the ring to drain, at most the connection-retry time (CMGECR).
int hidStream_flush(UsbHidStream *s);
int hidStream_ioctl(int request, void *data);
// At SET_CONFIGURATION: the output-report requests, and what waits in the
// ring goes on.
void hidStream_configure(UsbHidStream *s);
// The data bytes of a received record: min(count, bytes after the count
// byte, 63).
uint32_t hidStream_recordBytes(const uint8_t *record, uint32_t received);

// Bus callbacks the vendor and point-of-sale classes share: bind takes
// the controller's endpoint 0; the others print their names.
int hidStream_bind(usb_config *cfg, hv3310_udc *udc);
void hidStream_unbindNull(usb_config *cfg);
void hidStream_disconnectNull(usb_config *cfg);
void hidStream_suspendNull(usb_config *cfg);
void hidStream_resumeNull(usb_config *cfg);
// An endpoint leaves the class (reset, failed open).
void hidStream_releaseEp(config_ep *ep);
// Both endpoints leave the class and the configuration is unbound (a
// class's bus reset).
void hidStream_resetEps(usb_config *cfg, config_ep **inEp, config_ep **outEp);
// A HID stream class's configuration: the device descriptor `tmpl` with
// `productId` into `dev`, the bus callbacks above around the class's own
// setup and reset, the speed the settings ask for, and an interrupt IN and
// OUT endpoint of the given packet sizes. False, with no endpoint kept,
// when the controller has none left.
bool hidStream_buildConfig(usb_config *cfg, usb_device_descriptor *dev,
                           const usb_device_descriptor *tmpl, uint16_t productId,
                           usb_config_descriptor *configDesc,
                           int (*setup)(usb_config *, const usb_ctrlrequest *),
                           void (*reset)(usb_config *), usb_endpoint_descriptor *inDesc,
                           uint16_t inSize, usb_endpoint_descriptor *outDesc, uint16_t outSize,
                           config_ep **inEp, config_ep **outEp);
