/*
 * Presents the reader to a USB host as a CDC ACM serial port: a control interface with an
 * interrupt notification endpoint and a data interface with two bulk endpoints. Opening builds the
 * configuration, claims the endpoints and hands the result to the controller, which then drives
 * the bus callbacks; the host's SET_CONFIGURATION enables the endpoints and starts the serial
 * traffic. Byte transfer is left to the usbSerial layer through one shared device record, while
 * descriptors, class requests and line settings are handled here. The state is file-wide, so there
 * is one port, and initialisation must come before open.
 */
#include "Norvane/usb/usbCdc.h"

#include <cstring>
#include <initializer_list>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "Norvane/usb/usb.h"
#include "Norvane/usb/usbSerial.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usbCdc";

enum : uint8_t {
    cdcReq_setLineCoding = 0x20,
    cdcReq_getLineCoding = 0x21,
    cdcReq_setControlLineState = 0x22,
    cdcNotify_serialState = 0x20,
};
enum { notifyBufBytes = 1024 };

bool init = false;
UsbSerialClass cdcDev;
// 115200 baud, one stop bit, no parity, eight data bits until the host sets its own. The record
// goes to and from the wire as it stands, so its size must stay seven bytes. Close and reopen
// leave the host's last setting in place.
usb_cdc_line_coding lineCoding = {115200, 0, 0, 8};
// wValue of the last SET_CONTROL_LINE_STATE; in CDC bit 0 is DTR and bit 1 RTS, so 3 means both
// are raised.
uint16_t handshake = 0;
uint16_t serialState = 0;
// True from an accepted SET_LINE_CODING until the next endpoint 0 completion. That completion is
// shared by the other requests, and a GET_LINE_CODING reply is seven bytes long too, so length
// alone could not tell them apart.
bool lineCodingSet = false;
config_ep *command = nullptr;        // the notification endpoint
config_request *notifyReq = nullptr; // prepared, never started
uint8_t notifyBuf[notifyBufBytes];
uint32_t useSerialNum = 0;
uint32_t productId = 0x8211;
uint32_t moduleNumber = 0;

// Template for configDev: the product ID is replaced at open and the endpoint 0 packet size at
// each request.
const usb_device_descriptor deviceDesc = {18,           usbDesc_device, 0x0200,         2, 0, 0, 64,
                                          usb_vendorId, 0x8211,         usbCdc_Version, 1, 2, 3, 1};
const usb_qualifier_descriptor qualifierDesc = {10, usbDesc_qualifier, 0x0200, 0, 0, 0, 64, 0, 0};
usb_device_descriptor configDev;
// Two interfaces, configuration value 2 (the one nonzero value setConfiguration accepts), string
// 4. The total length is filled in when the host asks. Power counts in 2 mA units: 0xAF is 175, so
// 350 mA.
usb_config_descriptor configDesc = {9, usbDesc_config, 0, 2, 2, 4, usbConfigAtt_one, 0xAF};
usb_interface_descriptor controlInterface = {9, usbDesc_interface, 0, 0, 1, 2, 2, 1, 5};
const uint8_t headerDesc[5] = {5, usbDesc_csInterface, 0x00, 0x10, 0x01};
const uint8_t callManagementDesc[5] = {5, usbDesc_csInterface, 0x01, 0x00, 1};
// Capability bit 1 announces the line coding requests, the control line state request and the
// serial-state notification.
const uint8_t acmDesc[4] = {4, usbDesc_csInterface, 0x02, 0x02};
// Control interface 0 groups data interface 1; these must match the numbers in the two interface
// descriptors, as must the last byte of the call management descriptor.
const uint8_t unionDesc[5] = {5, usbDesc_csInterface, 0x06, 0, 1};
usb_endpoint_descriptor notifyDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_interrupt, 10, 10};
usb_interface_descriptor dataInterface = {9, usbDesc_interface, 1, 0, 2, 0x0A, 0, 0, 6};
usb_endpoint_descriptor inDesc = {7, usbDesc_endpoint, usbDir_in, usbXfer_bulk, 0, 0};
usb_endpoint_descriptor outDesc = {7, usbDesc_endpoint, usbDir_out, usbXfer_bulk, 0, 0};

UsbClassStrings classStrings;

usb_config cdcConfig;
config_ep *notifyEp = nullptr;
config_ep *inEp = nullptr;
config_ep *outEp = nullptr;

// ---- bus callbacks --------------------------------------------------------------------

int cdcBind(usb_config *cfg, hv3310_udc *udc) {
    // Links configuration and controller in both directions; the setup code later reaches the
    // controller's buffer and request through cfg->udc.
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

void nothing(usb_config *) {}

void cdcSuspend(usb_config *) {
    utility_printStr("CDC Suspend");
}

// Undoes setConfiguration and gives the endpoints back. The request is freed first because freeing
// goes through its endpoint's own operations. Bits 0 and 1 of the serial state, the carrier bits,
// are cleared and the others kept.
void cdcReset(usb_config *cfg) {
    serialState = uint16_t(serialState & ~3u);
    if (notifyReq && notifyEp)
        notifyEp->ops->free_request(notifyEp, notifyReq);
    notifyReq = nullptr;
    usbSerial_releaseEp(notifyEp);
    usbSerial_releaseEp(inEp);
    usbSerial_releaseEp(outEp);
    cfg->in_ep = nullptr;
    cfg->out_ep = nullptr;
    command = nullptr;
    cfg->state = udcState_notBound;
}

// The data stage of SET_LINE_CODING: seven bytes into the line coding.
void cdcCompleteRequest(config_ep *, config_request *req) {
    // A failed or short transfer leaves the old coding in force; the flag drops either way, so a
    // later completion can't be taken for line coding.
    if (lineCodingSet && req->status == 0 && req->actual == sizeof lineCoding)
        std::memcpy(&lineCoding, req->buf, sizeof lineCoding);
    lineCodingSet = false;
}

void notifyComplete(config_ep *, config_request *) {}

int getDescriptor(usb_config *cfg, const usb_ctrlrequest *c) {
    hv3310_udc *udc = cfg->udc;
    switch (c->wValue >> 8) {
    case usbDesc_device: {
        // A local copy is enough, since usb_ep0Reply copies data lying outside the controller's
        // buffer.
        usb_device_descriptor d = *cfg->dev;
        d.bMaxPacketSize0 = uint8_t(cfg->setupEp->maxpacket);
        return usb_ep0Reply(cfg, &d, sizeof d);
    }
    case usbDesc_config: {
        uint8_t *b = udc->setupBuffer;
        uint32_t at = 0;
        // A piece that would overrun the buffer is not copied but still counted, so `at` shows the
        // overflow afterwards.
        auto put = [&](const void *d, uint32_t n) {
            if (at + n <= udc_setupBufferSize)
                std::memcpy(b + at, d, n);
            at += n;
        };
        put(&configDesc, sizeof configDesc);
        if (at > udc_setupBufferSize) {
            utility_printStrNoCR("GetConfiguration - failed\r\n");
            return ERR_INVAL;
        }
        // The order matters to the host: the class descriptors and the notification endpoint
        // belong to the interface before them, the bulk endpoints to the data interface.
        put(&controlInterface, sizeof controlInterface);
        put(headerDesc, sizeof headerDesc);
        put(callManagementDesc, sizeof callManagementDesc);
        put(acmDesc, sizeof acmDesc);
        put(unionDesc, sizeof unionDesc);
        put(&notifyDesc, sizeof notifyDesc);
        put(&dataInterface, sizeof dataInterface);
        put(&inDesc, sizeof inDesc);
        put(&outDesc, sizeof outDesc);
        if (at > udc_setupBufferSize)
            at = udc_setupBufferSize;
        configDesc.wTotalLength = uint16_t(at);
        // The header was copied before the total was known, so bytes 2 and 3 are patched in the
        // buffer. The bLength values add up to 9+9+5+5+4+5+7+9+7+7 = 67, sent as 43 00. A host
        // that asks for just 9 bytes first still learns the full length.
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

int setConfiguration(usb_config *cfg, uint16_t value) {
    // Value 0 takes the device back to the addressed state: endpoints are disabled but stay
    // claimed, so a later SET_CONFIGURATION can enable them again.
    if (value == 0) {
        for (config_ep *ep : {notifyEp, inEp, outEp})
            if (ep)
                ep->ops->disable(ep);
        cfg->state = udcState_addressed;
        return usb_ep0Reply(cfg, nullptr, 0);
    }
    if (value != configDesc.bConfigurationValue)
        return ERR_NOTSUPP;
    // Checked left to right, stopping at the first missing or failing endpoint; the request is
    // then refused before the state becomes configured.
    if (!notifyEp || !inEp || !outEp || notifyEp->ops->enable(notifyEp, &notifyDesc) != 0 ||
        inEp->ops->enable(inEp, &inDesc) != 0 || outEp->ops->enable(outEp, &outDesc) != 0)
        return ERR_INVAL;
    cfg->in_ep = inEp;
    command = notifyEp;
    // Kept when the host configures again; cdcReset frees it.
    if (!notifyReq)
        notifyReq = notifyEp->ops->alloc_request(notifyEp);
    if (notifyReq) {
        // The serial-state notification, prepared but never started.
        notifyBuf[0] = 0xA1;
        notifyBuf[1] = cdcNotify_serialState;
        usb_putLe16(notifyBuf + 2, 0);
        usb_putLe16(notifyBuf + 4, 0);
        // Two data bytes follow the eight-byte header, which makes the length of 10 below and fits
        // the notification endpoint's packet size of 10.
        usb_putLe16(notifyBuf + 6, 2);
        usb_putLe16(notifyBuf + 8, serialState);
        notifyReq->buf = notifyBuf;
        notifyReq->length = 10;
        notifyReq->complete = notifyComplete;
        notifyReq->context = cfg;
    }
    cfg->out_ep = outEp;
    // Line coding comes only from endpoint 0's data stage: no receive
    // transfers wait on endpoint 0.
    usbSerial_configure(&cdcDev);
    cfg->state = udcState_configured;
    usbSerial_startTransmit(&cdcDev);
    return usb_ep0Reply(cfg, nullptr, 0);
}

int classRequest(usb_config *cfg, const usb_ctrlrequest *c) {
    uint8_t recip = c->bmRequestType & usbRecip_mask;
    if (recip == usbRecip_device) {
        usb_printDeviceRequest(c->wValue);
        return ERR_INVAL;
    }
    if (recip != usbRecip_interface)
        return ERR_INVAL;
    switch (c->bRequest) {
    case cdcReq_getLineCoding:
        if (!(c->bmRequestType & usbDir_in))
            return ERR_INVAL;
        return usb_ep0Reply(cfg, &lineCoding, sizeof lineCoding);
    case cdcReq_setControlLineState:
        handshake = c->wValue;
        return 0;
    case cdcReq_setLineCoding:
        // Seven bytes exactly, into endpoint 0's buffer.
        if (c->wLength != sizeof lineCoding || (c->bmRequestType & usbDir_in))
            return ERR_INVAL;
        // Nothing is queued here: usb_ep0Reset left the length at 0, so the seven bytes expected
        // are set now, and cdcCompleteRequest stores them once they have arrived.
        lineCodingSet = true;
        cfg->udc->udcReq.configReq.length = sizeof lineCoding;
        cfg->udc->udcReq.configReq.complete = cdcCompleteRequest;
        return 0;
    default:
        utility_printHexByte(c->bRequest, "default - ");
        return ERR_INVAL;
    }
}

int cdcSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    if (!cfg || !c)
        log_assertionFailure("cfg && ctrl", kFile, __LINE__, true);
    // Must precede the dispatch: each request starts from a clean endpoint 0 request, and
    // classRequest then adjusts that one for line coding.
    usb_ep0Reset(cfg, cdcCompleteRequest);
    uint8_t type = c->bmRequestType & usbType_mask;
    if (type == usbType_class)
        return classRequest(cfg, c);
    if (type != usbType_standard)
        return ERR_NOTSUPP;
    if ((c->bmRequestType & usbRecip_mask) == usbRecip_interface)
        return ERR_NOTSUPP;
    switch (c->bRequest) {
    case usbReq_getDescriptor:
        if (c->bmRequestType != (usbDir_in | usbRecip_device))
            return ERR_NOTSUPP;
        return getDescriptor(cfg, c);
    case usbReq_getConfiguration: {
        if (c->bmRequestType != (usbDir_in | usbRecip_device))
            return ERR_NOTSUPP;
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

usb_config *getConfig() {
    configDev = deviceDesc;
    configDev.idProduct = uint16_t(productId);
    cdcConfig = usb_config{};
    cdcConfig.dev = &configDev;
    cdcConfig.config = &configDesc;
    cdcConfig.config_driver =
        usb_config_driver{cdcBind, nothing, cdcSetup, nothing, cdcSuspend, nothing, cdcReset};
    cdcConfig.need_vbus = 0;
    cdcConfig.state = udcState_notBound;
    cdcConfig.forceFS = usb_useFullSpeed();
    // Addresses go back to the bare direction and bulk packet sizes to 0, so the search does not
    // start from values left by an earlier open.
    notifyDesc.bEndpointAddress = usbDir_in;
    notifyDesc.wMaxPacketSize = 10;
    inDesc.wMaxPacketSize = 0;
    inDesc.bEndpointAddress = usbDir_in;
    outDesc.wMaxPacketSize = 0;
    outDesc.bEndpointAddress = usbDir_out;
    notifyEp = udc_autoConfigEp(&cdcConfig, &notifyDesc);
    // Each search runs only if the one before succeeded, so on failure outEp is null and at most
    // the first two need releasing.
    inEp = notifyEp ? udc_autoConfigEp(&cdcConfig, &inDesc) : nullptr;
    outEp = inEp ? udc_autoConfigEp(&cdcConfig, &outDesc) : nullptr;
    if (!notifyEp || !inEp || !outEp) {
        usbSerial_releaseEp(notifyEp);
        usbSerial_releaseEp(inEp);
        notifyEp = inEp = outEp = nullptr;
        return nullptr;
    }
    for (config_ep *ep : {notifyEp, inEp, outEp})
        ep->driver_data = &cdcConfig;
    usb_setClassStrings(&cdcConfig, &classStrings, useSerialNum != 0, "HV3310 cdc",
                        "cdc control interface", "cdc data interface");
    return &cdcConfig;
}

usb_config *opsOpen(RxHandler rx, void *pData) {
    return usbCdc_open(rx, pData);
}
int opsRead(void *buf, size_t len) {
    return usbCdc_read(buf, len);
}
int opsWrite(const void *bytes, size_t len) {
    return usbSerial_write(&cdcDev, bytes, len);
}

// Write, sendData and send share one path; there is no HID report operation, so that entry is
// null.
const UsbOps usbCdcOps = {opsOpen,  usbCdc_close, usbCdc_flush,     opsRead,      opsWrite,
                          opsWrite, opsWrite,     usbCdc_connected, usbCdc_ioctl, nullptr};

UsbDriver cdcDriver;

} // namespace

void usbCdc_init() {
    if (init)
        return;
    // The device record is prepared before registering, which hands it out as the driver's
    // context.
    usbSerial_init(&cdcDev);
    cdcDev.name = "Cdc0";
    cdcDev.sendDataMsg = "usbCdc_sendData() returned: ";
    cdcDev.handlerMsg = "usbCdcHandler(): usb_cdcSend() returned error: ";
    cdcDev.outRequestsName = "handleCdcOutRequests";
    init = true;
    usb_registerClass(&cdcDriver, "Cdc0", usbDevType_cdc, commMode_usbCdc, &usbCdcOps, &cdcDev);
}

usb_config *usbCdc_open(RxHandler rx, void *pData) {
    if (!init)
        log_assertionFailure("init", kFile, __LINE__, true);
    usb_config *cfg = getConfig();
    if (!cfg) {
        utility_printStr("*** Invalid CDC Configuration ***");
        return nullptr;
    }
    // The three endpoints were claimed by getConfig, so a controller that fails to open must have
    // them released here. The receive handler is attached only after success.
    if (udc_open(cfg) != 0) {
        utility_printStrNoCR("Open failed ");
        usbSerial_releaseEp(notifyEp);
        usbSerial_releaseEp(inEp);
        usbSerial_releaseEp(outEp);
        return nullptr;
    }
    usbSerial_opened(&cdcDev, cfg, rx, pData);
    return cfg;
}

// Closing a port not in use does nothing and returns 0. The serial layer is shut down while the
// controller is still open, and inUse is dropped last.
int usbCdc_close() {
    if (!cdcDev.inUse)
        return 0;
    usbSerial_closing(&cdcDev);
    udc_close();
    cdcDev.inUse = false;
    return 0;
}

int usbCdc_connected() {
    return usbSerial_connected(&cdcDev);
}

int usbCdc_sendData(const char *text, uint32_t length) {
    return usbSerial_write(&cdcDev, text, length);
}

int usbCdc_sendDirect(const uint8_t *bytes, uint32_t length) {
    return usbSerial_sendDirect(&cdcDev, bytes, length);
}

int usbCdc_read(void *buf, size_t len) {
    return usbSerial_read(&cdcDev, buf, len);
}

int usbCdc_flush() {
    return usbSerial_flush(&cdcDev);
}

int usbCdc_ioctl(int request, void *data) {
    return usbSerial_ioctl(&cdcDev, request, data);
}

// More than a getter: it clears and refills the shared configuration, including its controller
// pointer, and claims endpoints, so it must not be called while the port is open.
usb_config *usbCdc_getConfig() {
    return getConfig();
}

usb_cdc_line_coding usbCdc_lineCoding() {
    return lineCoding;
}

uint16_t usbCdc_handshake() {
    return handshake;
}

uint32_t usbCdc_lostBytes() {
    return cdcDev.lostBytes;
}

uint32_t usbUC_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// Values are stored unchecked and read at the next getConfig. The descriptor takes the low 16 bits
// of the product ID: 0x18211 would read back whole here but reach the host as 0x8211.
int usbUC_setParam(int index, uintptr_t value) {
    switch (index) {
    case usbUCParam_useSerialNum:
        useSerialNum = uint32_t(value);
        return 0;
    case usbUCParam_productId:
        productId = uint32_t(value);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int usbUC_getParam(int index, uintptr_t *out) {
    switch (index) {
    case usbUCParam_useSerialNum:
        *out = useSerialNum;
        return 0;
    case usbUCParam_productId:
        *out = productId;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Restores the starting values and forgets the pointers without freeing the request or releasing
// endpoints. With `init` false, usbCdc_init prepares the device record and registers the class
// again.
void usbCdc_testReset() {
    init = false;
    lineCoding = usb_cdc_line_coding{115200, 0, 0, 8};
    handshake = 0;
    serialState = 0;
    lineCodingSet = false;
    command = nullptr;
    notifyReq = nullptr;
    useSerialNum = 0;
    productId = 0x8211;
    notifyEp = inEp = outEp = nullptr;
}
