/*
 * Presents the device as a HID interface and exchanges its reports through the stream record vDev.
 * usbVendor_open has getConfig build the configuration, opens the controller with it and then
 * opens the stream. Setup requests reach vendorSetup, which passes them to usbHid_setup along with
 * hidClass, the table of descriptors and callbacks such as setConfiguration and classRequest. The
 * parameters are plain variables that getConfig reads, so a change shows at the next open.
 * usbVendor_init must come first.
 */
#include "Norvane/usb/usbVendor.h"

#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbHid.h"
#include "Norvane/usb/usbHidStream.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usbVendor";

bool init = false;
UsbHidStream vDev;
uint32_t useSerialNum = 1;
uint32_t interval_us = 1000;
uint32_t productId = 0x8202;
uint32_t moduleNumber = 0;

const usb_device_descriptor deviceDesc = {18,           usbDesc_device, 0x0200, 0, 0, 0, 64,
                                          usb_vendorId, 0x8202,         0x0000, 1, 2, 3, 1};
const usb_qualifier_descriptor qualifierDesc = {10, usbDesc_qualifier, 0x0200, 0xFF, 0, 0, 64, 0,
                                                0};
usb_device_descriptor configDev;
usb_config_descriptor configDesc = {9, usbDesc_config, 0, 1, 1, 4, usbConfigAtt_one, 0xAF};
usb_interface_descriptor interfaceDesc = {9, usbDesc_interface, 0, 0, 2, 3, 0, 0, 5};
// The report descriptor's length is given by the constant that also sizes reportDesc, so the two
// agree.
const uint8_t hidDesc[usbHid_hidDescBytes] = {
    9, usbHid_descHid, 0x11, 0x01, 0, 1, usbHid_descReport, usbVendor_reportDescBytes, 0};
usb_endpoint_descriptor inDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_interrupt, 64, 1};
usb_endpoint_descriptor outDesc = {7, usbDesc_endpoint, usbDir_out, usbXfer_interrupt, 64, 1};
const uint8_t reportDesc[usbVendor_reportDescBytes] = {
    0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4B, 0xA1, 0x01, 0x0A, 0x01, 0x4A, 0x75, 0x08, 0x95, 0x40,
    0x15, 0x00, 0x25, 0x7F, 0x91, 0x02, 0x0A, 0x02, 0x4A, 0x95, 0x40, 0x81, 0x02, 0xC0};

UsbClassStrings classStrings;

usb_config vendorConfig;
config_ep *inEp = nullptr;
config_ep *outEp = nullptr;

// Value 0 disables both endpoints; any other value is taken as a request to enable them. It sends
// no reply of its own. hidStream_configure comes last, when the record already has both endpoints
// and the configured state.
int setConfiguration(usb_config *cfg, uint16_t value) {
    if (value == 0) {
        if (inEp)
            inEp->ops->disable(inEp);
        if (outEp)
            outEp->ops->disable(outEp);
        cfg->state = udcState_addressed;
        return 0;
    }
    if (!inEp || inEp->ops->enable(inEp, &inDesc) != 0)
        return ERR_INVAL;
    cfg->in_ep = inEp;
    if (!outEp || outEp->ops->enable(outEp, &outDesc) != 0) {
        utility_printStr("!outEndpointFound");
        return ERR_INVAL;
    }
    cfg->out_ep = outEp;
    cfg->state = udcState_configured;
    hidStream_configure(&vDev);
    return 0;
}

// Reports, protocol: accepted, nothing done; idle and the rest refused.
int classRequest(usb_config *cfg, const usb_ctrlrequest *c) {
    switch (c->bRequest) {
    case usbHidReq_getReport:
    case usbHidReq_getProtocol:
        return usb_ep0Reply(cfg, nullptr, 0);
    case usbHidReq_setReport:
    case usbHidReq_setProtocol:
        // A data stage is taken and ignored (it must fit endpoint 0's buffer).
        if (c->wLength > udc_setupBufferSize)
            return ERR_INVAL;
        // Nothing is sent back here: the request is given the length of the host's data stage, for
        // example 8 for a wLength of 8, and completeRequest ignores what arrived.
        cfg->udc->udcReq.configReq.length = c->wLength;
        return 0;
    case usbHidReq_getIdle:
    case usbHidReq_setIdle:
        return ERR_INVAL;
    default:
        utility_printHexByte(c->bRequest, "default - ");
        return ERR_INVAL;
    }
}

// Endpoint 0's data stages end here: nothing to do.
void completeRequest(config_ep *, config_request *) {}

// The initializer goes by position, so its order must follow the members of UsbHidClass. The table
// is not const because getConfig updates interval_us in it.
UsbHidClass hidClass = {&configDesc,
                        &qualifierDesc,
                        &interfaceDesc,
                        hidDesc,
                        &inDesc,
                        &outDesc,
                        reportDesc,
                        setConfiguration,
                        nullptr,
                        nullptr,
                        completeRequest,
                        1000,
                        0,
                        0,
                        0,
                        classRequest,
                        false,
                        true,
                        true,
                        false};

// Both pointers must be set; a null one is reported through log_assertionFailure.
int vendorSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    if (!cfg || !c)
        log_assertionFailure("cfg && ctrl", kFile, __LINE__, true);
    return usbHid_setup(&hidClass, cfg, c);
}

// The endpoint pointers go by address, so the helper can change them as well as the configuration.
void vendorReset(usb_config *cfg) {
    hidStream_resetEps(cfg, &inEp, &outEp);
}

// Returns null when hidStream_buildConfig fails, before inEp and outEp are dereferenced. productId
// is cut to 16 bits: 0x18202 is passed on as 0x8202.
usb_config *getConfig() {
    if (!hidStream_buildConfig(&vendorConfig, &configDev, &deviceDesc, uint16_t(productId),
                               &configDesc, vendorSetup, vendorReset, &inDesc,
                               usbHid_InReportSize_bytes, &outDesc, usbHid_OutReportSize_bytes,
                               &inEp, &outEp))
        return nullptr;
    // The descriptor needs the interval in its own encoding, while hidClass takes the
    // microseconds. Both are set from the same parameter on each build, so they cannot drift
    // apart.
    inDesc.bInterval = usb_getIntervalValue(interval_us);
    hidClass.interval_us = interval_us;
    inEp->driver_data = &vendorConfig;
    outEp->driver_data = &vendorConfig;
    usb_setClassStrings(&vendorConfig, &classStrings, useSerialNum != 0, "native",
                        "Control Interface", "native");
    return &vendorConfig;
}

int opsWrite(const void *bytes, size_t len) {
    return usbVendor_sendData(bytes, len);
}

const UsbOps usbVendorOps = {usbVendor_open,  usbVendor_close, usbVendor_flush, usbVendor_read,
                             opsWrite,        opsWrite,        opsWrite,        usbVendor_connected,
                             usbVendor_ioctl, nullptr};

UsbDriver vendorDriver;

} // namespace

// A second call returns at once, so the class is registered once. The stream's options are set
// after hidStream_init and before usb_registerClass receives vDev.
void usbVendor_init() {
    if (init)
        return;
    hidStream_init(&vDev);
    vDev.name = "HidVendor";
    vDev.countByte = true;
    vDev.cycleOnSent = true;
    vDev.outLength = usbHid_OutReportSize_bytes;
    vDev.outReport = nullptr;
    init = true;
    usb_registerClass(&vendorDriver, "HidVendor", usbDevType_hidVendor, commMode_usbHidVendor,
                      &usbVendorOps, &vDev);
}

// A failure returns null before hidStream_opened is reached. If the controller refused, both
// endpoints are released first, as getConfig had already claimed them.
usb_config *usbVendor_open(RxHandler rx, void *pData) {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    usb_config *cfg = getConfig();
    if (!cfg) {
        utility_printStr("*** Invalid HID(vendor) Configuration ***");
        return nullptr;
    }
    if (usb_openController(cfg) != 0) {
        hidStream_releaseEp(inEp);
        hidStream_releaseEp(outEp);
        return nullptr;
    }
    hidStream_opened(&vDev, cfg, rx, pData);
    return cfg;
}

// The stream is closed while the controller is still open. inUse is cleared last and makes a
// second close return 0 at once.
int usbVendor_close() {
    if (!vDev.inUse)
        return 0;
    hidStream_closing(&vDev);
    udc_close();
    vDev.inUse = false;
    return 0;
}

int usbVendor_flush() {
    return hidStream_flush(&vDev);
}

int usbVendor_read(void *buf, size_t len) {
    return hidStream_read(&vDev, buf, len);
}

int usbVendor_sendData(const void *data, size_t len) {
    return hidStream_write(&vDev, data, len);
}

int usbVendor_connected() {
    return hidStream_connected(&vDev);
}

int usbVendor_ioctl(int request, void *data) {
    return hidStream_ioctl(request, data);
}

uint32_t usbVendor_lostReports() {
    return vDev.lostReports;
}

uint32_t usbUN_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// Values are cut to 32 bits and stored; getConfig turns them into descriptor fields later. An
// unknown index changes nothing.
int usbUN_setParam(int index, uintptr_t value) {
    switch (index) {
    case usbUNParam_useSerialNum:
        useSerialNum = uint32_t(value);
        return 0;
    case usbUNParam_interval_us:
        interval_us = uint32_t(value);
        return 0;
    case usbUNParam_productId:
        productId = uint32_t(value);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// The null test comes before the index, so a null `out` gives ERR_INVAL even for an unknown index.
int usbUN_getParam(int index, uintptr_t *out) {
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case usbUNParam_useSerialNum:
        *out = useSerialNum;
        return 0;
    case usbUNParam_interval_us:
        *out = interval_us;
        return 0;
    case usbUNParam_productId:
        *out = productId;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Repeats the defaults of the initializers above, so change both together. vDev is left alone; the
// next usbVendor_init sets it up again.
void usbVendor_testReset() {
    init = false;
    useSerialNum = 1;
    interval_us = 1000;
    productId = 0x8202;
    inEp = outEp = nullptr;
}
