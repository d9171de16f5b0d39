// Endpoint 0 of the HID classes: the standard requests every HID class
// answers the same way (descriptors, configuration, the HID and report
// descriptors), the HID class requests (reports, idle, protocol) and the
// comm-mode switch by feature report. A class describes itself in a
// UsbHidClass and calls usbHid_setup from its setup callback.
#pragma once
#include <cstdint>

#include "drivers/udc/udc_hv3310.h"

enum {
    usbHid_descHid = 0x21,
    usbHid_descReport = 0x22,
    usbHid_hidDescBytes = 9,
    usbHid_configBound = 64, // the configuration descriptor stays below this
    usbHidReq_getReport = 1,
    usbHidReq_getIdle = 2,
    usbHidReq_getProtocol = 3,
    usbHidReq_setReport = 9,
    usbHidReq_setIdle = 10,
    usbHidReq_setProtocol = 11,
    usbHid_reportTypeOutput = 2,
};

typedef struct UsbHidClass_ {
    usb_config_descriptor *configDesc;
    const usb_qualifier_descriptor *qualifierDesc;
    usb_interface_descriptor *interfaceDesc;
    const uint8_t *hidDesc; // 9 bytes; its last two the report descriptor's length
    usb_endpoint_descriptor *inDesc;
    usb_endpoint_descriptor *outDesc; // sent when bNumEndpoints is 2 or more
    const uint8_t *reportDesc;
    // SET_CONFIGURATION with the class's value (0: unconfigure): 0 or an error.
    int (*setConfiguration)(usb_config *cfg, uint16_t value);
    // The host read the report descriptor (may be null).
    void (*reportDescRead)();
    // A SET_REPORT's data arrived (may be null): the report type (wValue's
    // high byte), its bytes.
    void (*reportReceived)(uint8_t type, const uint8_t *data, uint32_t len);
    // Completion of the endpoint 0 data stages.
    void (*completeSetup)(config_ep *ep, config_request *req);
    // The IN endpoint's polling interval in microseconds (0: keep its
    // bInterval): set for the speed the host runs the bus at.
    uint32_t interval_us;
    uint8_t protocol;
    uint16_t idleDuration;
    uint16_t idleReport;
    // Where a class answers differently from the keyboard (zero: as the
    // keyboard). Class requests to the interface (may be null).
    int (*interfaceClassRequest)(usb_config *cfg, const usb_ctrlrequest *c);
    bool noHidDescriptor;            // GET_DESCRIPTOR of the HID descriptor is refused
    bool setConfigurationCheckState; // SET_CONFIGURATION refused in the default state
    bool getConfigurationAnyState;   // GET_CONFIGURATION answered in every state
    bool quietConfigMismatch;        // an unknown configuration value prints nothing
} UsbHidClass;

// Answers one setup request for a class; 0, or an error that stalls.
int usbHid_setup(UsbHidClass *h, usb_config *cfg, const usb_ctrlrequest *c);
// Completion of a SET_REPORT data stage: hands the data to the class and
// acts on a comm-mode feature report ('C' and a mode number 0 to 5; a
// larger number is ignored).
void usbHid_completeSetup(UsbHidClass *h, config_request *req);
// Assembles the configuration descriptor in `buf` (below 64 bytes);
// its length, or ERR_INVAL when not even the configuration descriptor fits.
int usbHid_assembleConfig(UsbHidClass *h, uint8_t *buf);
