/*
 * Presents the device as a USB interface with two bulk endpoints and registers it with the usb
 * layer. Opening builds the descriptors and the configuration record in getConfig, hands them to
 * the controller and then opens the byte stream. Setup requests arrive in vcomSetup, which answers
 * descriptor requests and, on SET_CONFIGURATION, enables the endpoints and starts the stream.
 * Reads, writes and flushes are passed to the usbSerial functions with the one record vcomDev.
 * usbVcom_init must run before usbVcom_open.
 */
#include "Norvane/usb/usbVcom.h"

#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbSerial.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usbVcom";

bool init = false;
UsbSerialClass vcomDev;
uint32_t useSerialNum = 0;
uint32_t productId = 0x8210;
uint32_t moduleNumber = 0;

const usb_device_descriptor deviceDesc = {18,           usbDesc_device, 0x0200, 0, 0, 0, 64,
                                          usb_vendorId, 0x8210,         0x0000, 1, 2, 3, 1};
const usb_qualifier_descriptor qualifierDesc = {10, usbDesc_qualifier, 0x0200, 0, 0, 0, 64, 0, 0};
usb_device_descriptor configDev;
usb_config_descriptor configDesc = {9, usbDesc_config, 0, 1, 1, 4, usbConfigAtt_one, 0xAF};
usb_interface_descriptor interfaceDesc = {9, usbDesc_interface, 0, 0, 2, 0xFF, 0, 0, 5};
// Address and packet size are not final here: getConfig resets both before each udc_autoConfigEp
// call, and setConfiguration passes the descriptor to enable.
usb_endpoint_descriptor inDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_bulk, 0, 10};
usb_endpoint_descriptor outDesc = {7, usbDesc_endpoint, usbDir_out, usbXfer_bulk, 0, 10};

UsbClassStrings classStrings;

usb_config vcomConfig;
// Kept across a bus reset, whereas in_ep and out_ep of the configuration are filled in at
// SET_CONFIGURATION and cleared by vcomReset.
config_ep *inEp = nullptr;
config_ep *outEp = nullptr;

// ---- bus callbacks --------------------------------------------------------------------

int vcomBind(usb_config *cfg, hv3310_udc *udc) {
    cfg->max_speed = usbSpeed_high;
    cfg->state = udcState_notBound;
    cfg->speed = usbSpeed_unknown;
    cfg->udc = udc;
    cfg->ep0 = &udc->ep[0].ep;
    cfg->setupEp = &udc->setupEp.ep;
    cfg->setupEp->driver_data = cfg;
    udc->driver = &cfg->config_driver;
    return 0;
}

void unbind_null(usb_config *) {
    utility_printStr("unbind_null");
}

void vcomDisconnect(usb_config *) {
    utility_printStr("VCOM Disconnect");
}

void vcomSuspend(usb_config *) {
    utility_printStr("VCOM Suspend");
}

void resume_null(usb_config *) {
    utility_printStr("resume_null");
}

// Leaves inEp and outEp set, so the SET_CONFIGURATION after the reset can enable them again. With
// the state back at notBound, writes only fill the ring.
void vcomReset(usb_config *cfg) {
    usbSerial_releaseEp(inEp);
    usbSerial_releaseEp(outEp);
    cfg->in_ep = nullptr;
    cfg->out_ep = nullptr;
    cfg->state = udcState_notBound;
}

// The descriptor type is the high byte of wValue: 0x0200 >> 8 = 2 asks for the configuration. A
// type without a case gives ERR_NOTSUPP.
int getDescriptor(usb_config *cfg, const usb_ctrlrequest *c) {
    hv3310_udc *udc = cfg->udc;
    switch (c->wValue >> 8) {
    case usbDesc_device: {
        usb_device_descriptor d = *cfg->dev;
        // A copy, so that the packet size reported for endpoint 0 is the one in use rather than
        // the template's.
        d.bMaxPacketSize0 = uint8_t(cfg->setupEp->maxpacket);
        return usb_ep0Reply(cfg, &d, sizeof d);
    }
    case usbDesc_config: {
        uint8_t *b = udc->setupBuffer;
        uint32_t at = 0;
        auto put = [&](const void *d, uint32_t n) {
            // A part that does not fit is not copied but still counted, so the test after the last
            // put sees the overflow.
            if (at + n <= udc_setupBufferSize)
                std::memcpy(b + at, d, n);
            at += n;
        };
        put(&configDesc, sizeof configDesc);
        put(&interfaceDesc, sizeof interfaceDesc);
        put(&inDesc, sizeof inDesc);
        put(&outDesc, sizeof outDesc);
        if (at > udc_setupBufferSize)
            return ERR_INVAL;
        configDesc.wTotalLength = uint16_t(at);
        // The configuration descriptor was copied before the total was known, so its length field
        // at offset 2 is filled in now. Descriptors of 9, 9, 7 and 7 bytes give 32, stored as
        // 0x20, 0x00.
        usb_putLe16(b + 2, uint16_t(at));
        return usb_ep0Reply(cfg, b, at);
    }
    case usbDesc_string: {
        int n = usb_getString(cfg, udc->setupBuffer);
        if (n < 0)
            return ERR_INVAL;
        return usb_ep0Reply(cfg, udc->setupBuffer, uint32_t(n));
    }
    case usbDesc_qualifier:
        return usb_ep0Reply(cfg, &qualifierDesc, sizeof qualifierDesc);
    default:
        return ERR_NOTSUPP;
    }
}

// Value 0 disables the endpoints and returns to the addressed state; otherwise only the value in
// configDesc is accepted. The order matters: usbSerial_configure reads cfg->out_ep, and
// usbSerial_startTransmit sends nothing until the state is configured.
int setConfiguration(usb_config *cfg, uint16_t value) {
    if (value == 0) {
        if (inEp)
            inEp->ops->disable(inEp);
        if (outEp)
            outEp->ops->disable(outEp);
        cfg->state = udcState_addressed;
        return usb_ep0Reply(cfg, nullptr, 0);
    }
    if (value != configDesc.bConfigurationValue)
        return ERR_NOTSUPP;
    if (!inEp || !outEp || inEp->ops->enable(inEp, &inDesc) != 0 ||
        outEp->ops->enable(outEp, &outDesc) != 0)
        return ERR_INVAL;
    cfg->in_ep = inEp;
    cfg->out_ep = outEp;
    usbSerial_configure(&vcomDev);
    cfg->state = udcState_configured;
    usbSerial_startTransmit(&vcomDev);
    return usb_ep0Reply(cfg, nullptr, 0);
}

// Class requests are printed and refused, and standard requests to the interface are refused too.
// The descriptor and configuration requests must match in direction and recipient as well as in
// number.
int vcomSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    if (!cfg || !c)
        log_assertionFailure("cfg && ctrl", kFile, __LINE__, true);
    usb_ep0Reset(cfg, nullptr);
    uint8_t type = c->bmRequestType & usbType_mask;
    uint8_t recip = c->bmRequestType & usbRecip_mask;
    if (type == usbType_class) {
        switch (recip) {
        case usbRecip_device:
            utility_printStr("USB_RECIP_DEVICE");
            usb_printDeviceRequest(c->wValue);
            break;
        case usbRecip_interface:
            utility_printStr("USB_RECIP_INTERFACE");
            utility_printHexByte(c->bmRequestType, "hidEp0Hndlr: ");
            break;
        case usbRecip_endpoint:
            utility_printStr("USB_RECIP_ENDPOINT");
            break;
        default:
            utility_printStr("Recipient Other");
            break;
        }
        return ERR_INVAL;
    }
    if (type != usbType_standard)
        return ERR_NOTSUPP;
    if (recip == usbRecip_interface) {
        if (c->bRequest != 34)
            utility_printHexShort(c->wValue, "interface - ");
        return ERR_NOTSUPP;
    }
    switch (c->bRequest) {
    case usbReq_getDescriptor:
        if (c->bmRequestType != (usbDir_in | usbRecip_device))
            return ERR_NOTSUPP;
        return getDescriptor(cfg, c);
    case usbReq_getConfiguration: {
        if (c->bmRequestType != (usbDir_in | usbRecip_device))
            return ERR_NOTSUPP;
        // Reports 0 until the host has chosen a configuration, and again after it chose 0.
        uint8_t v = cfg->state == udcState_configured ? configDesc.bConfigurationValue : 0;
        return usb_ep0Reply(cfg, &v, 1);
    }
    case usbReq_setConfiguration:
        if (c->bmRequestType != (usbDir_out | usbRecip_device))
            return ERR_NOTSUPP;
        return setConfiguration(cfg, c->wValue);
    case usbReq_setAddress:
        return ERR_INVAL;
    default:
        return ERR_NOTSUPP;
    }
}

// ---- the class --------------------------------------------------------------------------

void fail(const char *why) {
    utility_printStr(why);
}

// Builds the record afresh on each call, so changed parameters take effect here. productId is cut
// to 16 bits: 0x18210 is announced as 0x8210. Returns null unless both endpoints are found.
usb_config *getConfig() {
    configDev = deviceDesc;
    configDev.idProduct = uint16_t(productId);
    vcomConfig = usb_config{};
    vcomConfig.dev = &configDev;
    vcomConfig.config = &configDesc;
    vcomConfig.config_driver = usb_config_driver{
        vcomBind, unbind_null, vcomSetup, vcomDisconnect, vcomSuspend, resume_null, vcomReset};
    vcomConfig.need_vbus = 0;
    vcomConfig.state = udcState_notBound;
    vcomConfig.forceFS = usb_useFullSpeed();
    inDesc.wMaxPacketSize = 0;
    inDesc.bEndpointAddress = usbDir_in;
    outDesc.wMaxPacketSize = 0;
    outDesc.bEndpointAddress = usbDir_out;
    inEp = udc_autoConfigEp(&vcomConfig, &inDesc);
    outEp = inEp ? udc_autoConfigEp(&vcomConfig, &outDesc) : nullptr;
    if (!inEp || !outEp) {
        // Only the IN endpoint can be held at this point, as OUT is looked for after IN was found;
        // usbSerial_releaseEp accepts null.
        usbSerial_releaseEp(inEp);
        inEp = outEp = nullptr;
        return nullptr;
    }
    inEp->driver_data = &vcomConfig;
    outEp->driver_data = &vcomConfig;
    usb_setClassStrings(&vcomConfig, &classStrings, useSerialNum != 0, "vcom", "Control Interface",
                        "vcom");
    return &vcomConfig;
}

usb_config *opsOpen(RxHandler rx, void *pData) {
    return usbVcom_open(rx, pData);
}
int opsRead(void *buf, size_t len) {
    return usbVcom_read(buf, len);
}
int opsWrite(const void *bytes, size_t len) {
    return usbSerial_write(&vcomDev, bytes, len);
}

const UsbOps usbVcomOps = {opsOpen,  usbVcom_close, usbVcom_flush,     opsRead,       opsWrite,
                           opsWrite, opsWrite,      usbVcom_connected, usbVcom_ioctl, nullptr};

UsbDriver vcomDriver;

} // namespace

// Repeated calls do nothing, so the class is registered once. The texts are set before
// usb_registerClass receives vcomDev.
void usbVcom_init() {
    if (init)
        return;
    usbSerial_init(&vcomDev);
    vcomDev.name = "Vcom0";
    vcomDev.sendDataMsg = "usbVcom_sendData() returned: ";
    vcomDev.handlerMsg = "usbVcomHandler(): usb_vcomSend() returned error: ";
    vcomDev.outRequestsName = "handleVcomOutRequests";
    init = true;
    usb_registerClass(&vcomDriver, "Vcom0", usbDevType_vcom, commMode_usbVcom, &usbVcomOps,
                      &vcomDev);
}

// usbSerial_opened runs only after the controller opened, so a refusal leaves the stream record as
// it was. It also empties the ring: bytes written before the open are not sent.
usb_config *usbVcom_open(RxHandler rx, void *pData) {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    usb_config *cfg = getConfig();
    if (!cfg) {
        fail("*** Invalid VCOM Configuration ***");
        return nullptr;
    }
    if (usb_openController(cfg) != 0) {
        usbSerial_releaseEp(inEp);
        usbSerial_releaseEp(outEp);
        return nullptr;
    }
    usbSerial_opened(&vcomDev, cfg, rx, pData);
    return cfg;
}

// The order matters: usbSerial_closing needs inUse and an open controller to give parked transfers
// back, so inUse is cleared last. A second call returns 0 at once.
int usbVcom_close() {
    if (!vcomDev.inUse)
        return 0;
    usbSerial_closing(&vcomDev);
    udc_close();
    vcomDev.inUse = false;
    return 0;
}

int usbVcom_connected() {
    return usbSerial_connected(&vcomDev);
}

int usbVcom_sendData(const char *text, uint32_t length) {
    return usbSerial_write(&vcomDev, text, length);
}

// Can sleep while the ring drains, unlike usbVcom_sendData, which stores the bytes and at most
// starts a packet.
int usbVcom_sendDirect(const uint8_t *bytes, uint32_t length) {
    return usbSerial_sendDirect(&vcomDev, bytes, length);
}

int usbVcom_read(void *buf, size_t len) {
    return usbSerial_read(&vcomDev, buf, len);
}

int usbVcom_flush() {
    return usbSerial_flush(&vcomDev);
}

int usbVcom_ioctl(int request, void *data) {
    return usbSerial_ioctl(&vcomDev, request, data);
}

// Not a plain getter: it rebuilds the shared record and sets its state to notBound, so do not call
// it while the class is open.
usb_config *usbVcom_getConfig() {
    return getConfig();
}

// Keeps counting across close and open; usbSerial_init sets it back to 0.
uint32_t usbVcom_lostBytes() {
    return vcomDev.lostBytes;
}

uint32_t usbUV_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// Only stores the value: the descriptors change when getConfig next runs, normally at the next
// open.
int usbUV_setParam(int index, uintptr_t value) {
    switch (index) {
    case usbUVParam_useSerialNum:
        useSerialNum = uint32_t(value);
        return 0;
    case usbUVParam_productId:
        productId = uint32_t(value);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int usbUV_getParam(int index, uintptr_t *out) {
    switch (index) {
    case usbUVParam_useSerialNum:
        *out = useSerialNum;
        return 0;
    case usbUVParam_productId:
        *out = productId;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// vcomDev is not cleared here; with init false, the next usbVcom_init does that.
void usbVcom_testReset() {
    init = false;
    useSerialNum = 0;
    productId = 0x8210;
    inEp = outEp = nullptr;
}
