/*
 * Answers the endpoint 0 requests of a HID class from the descriptors, flags and callbacks in its
 * UsbHidClass record. usbHid_setup sorts a request by type and recipient, and the helpers either
 * reply through usb_ep0Reply or return an error. A SET_REPORT takes two steps: classRequest
 * accepts it by setting the length of its data stage, and usbHid_completeSetup later handles the
 * bytes, finding the request again in cfg->control. The udc's setupBuffer is shared by
 * configuration, string and report replies, so it holds one of them at a time.
 */
#include "Norvane/usb/usbHid.h"

#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "Norvane/usb/usb.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Indexed by the second byte of the comm-mode report, so the order is part of what the host relies
// on: 'C', 2 selects commMode_usbVcom. The size must agree with the bound tested in
// usbHid_completeSetup.
const CommMode commMode_arr[6] = {commMode_usbHidKb,     commMode_usbCdc,    commMode_usbVcom,
                                  commMode_usbHidVendor, commMode_usbHidPos, commMode_usbIbmPos};

// Low byte first: bytes 0x2C, 0x01 give 300.
uint16_t reportDescLength(const UsbHidClass *h) {
    return uint16_t(h->hidDesc[7] | h->hidDesc[8] << 8);
}

int getDescriptor(UsbHidClass *h, usb_config *cfg, const usb_ctrlrequest *c) {
    hv3310_udc *udc = cfg->udc;
    switch (c->wValue >> 8) {
    case usbDesc_device: {
        // The packet size is patched into a copy, so the class's own descriptor stays as it was.
        usb_device_descriptor d = *cfg->dev;
        d.bMaxPacketSize0 = uint8_t(cfg->setupEp->maxpacket);
        return usb_ep0Reply(cfg, &d, sizeof d);
    }
    case usbDesc_config: {
        int n = usbHid_assembleConfig(h, udc->setupBuffer);
        if (n < 0) {
            utility_printDecimal(n, "GetConfiguration - failed sz=");
            return ERR_INVAL;
        }
        return usb_ep0Reply(cfg, udc->setupBuffer, uint32_t(n));
    }
    case usbDesc_string: {
        int n = usb_getString(cfg, udc->setupBuffer);
        if (n < 0)
            return ERR_INVAL;
        return usb_ep0Reply(cfg, udc->setupBuffer, uint32_t(n));
    }
    case usbDesc_qualifier:
        return usb_ep0Reply(cfg, h->qualifierDesc, sizeof *h->qualifierDesc);
    default:
        return ERR_NOTSUPP;
    }
}

int interfaceRequest(UsbHidClass *h, usb_config *cfg, const usb_ctrlrequest *c) {
    if (c->bRequest == usbReq_getDescriptor) {
        switch (c->wValue >> 8) {
        case usbHid_descHid:
            if (h->noHidDescriptor)
                break;
            return usb_ep0Reply(cfg, h->hidDesc, usbHid_hidDescBytes);
        case usbHid_descReport: {
            int r = usb_ep0Reply(cfg, h->reportDesc, reportDescLength(h));
            // Runs whatever r is: it tells the class that the host asked for the descriptor, not
            // that the transfer succeeded.
            if (h->reportDescRead)
                h->reportDescRead();
            return r;
        }
        default:
            break;
        }
    }
    utility_printHexShort(c->wValue, "interface - ");
    return ERR_NOTSUPP;
}

int classRequest(UsbHidClass *h, usb_config *cfg, const usb_ctrlrequest *c) {
    uint8_t recip = c->bmRequestType & usbRecip_mask;
    if (recip == usbRecip_device) {
        usb_printDeviceRequest(c->wValue);
        return ERR_INVAL;
    }
    if (recip != usbRecip_interface)
        return ERR_INVAL;
    // A class with its own handler takes over completely: the report, idle and protocol cases
    // below are then not reached.
    if (h->interfaceClassRequest)
        return h->interfaceClassRequest(cfg, c);
    config_request &r = cfg->udc->udcReq.configReq;
    switch (c->bRequest) {
    case usbHidReq_getReport:
    case usbHidReq_setReport:
        // The data stage runs in the 512-byte endpoint 0 buffer: what does
        // not fit is stalled. A GET_REPORT reads zeros.
        if (c->wLength > udc_setupBufferSize)
            return ERR_INVAL;
        if (c->bRequest == usbHidReq_getReport)
            std::memset(cfg->udc->setupBuffer, 0, c->wLength);
        // No reply is queued here; the length left in configReq describes the data stage. A
        // wLength equal to the buffer size is still accepted.
        r.length = c->wLength;
        return 0;
    case usbHidReq_getIdle:
        return ERR_INVAL;
    case usbHidReq_getProtocol:
        return usb_ep0Reply(cfg, &h->protocol, 1);
    case usbHidReq_setIdle:
        h->idleDuration = c->wValue;
        h->idleReport = c->wValue;
        return 0;
    case usbHidReq_setProtocol:
        h->protocol = uint8_t(c->wValue);
        return 0;
    default:
        utility_printHexByte(c->bRequest, "default - ");
        return ERR_INVAL;
    }
}

} // namespace

int usbHid_assembleConfig(UsbHidClass *h, uint8_t *buf) {
    uint32_t at = 0;
    bool full = false;
    auto put = [&](const void *d, uint32_t n) {
        // The bound is exclusive, so at most 63 bytes are written. Once a piece does not fit, full
        // also keeps out later, smaller ones, and the result is an unbroken run of leading
        // descriptors.
        if (full || at + n >= usbHid_configBound) {
            full = true;
            return;
        }
        std::memcpy(buf + at, d, n);
        at += n;
    };
    if (h->interval_us)
        h->inDesc->bInterval = usb_getIntervalValue(h->interval_us);
    put(h->configDesc, sizeof *h->configDesc);
    if (at == 0)
        return ERR_INVAL;
    put(h->interfaceDesc, sizeof *h->interfaceDesc);
    put(h->hidDesc, usbHid_hidDescBytes);
    if (h->interfaceDesc->bNumEndpoints >= 1)
        put(h->inDesc, sizeof *h->inDesc);
    if (h->interfaceDesc->bNumEndpoints >= 2 && h->outDesc)
        put(h->outDesc, sizeof *h->outDesc);
    // The total is known only now, after the descriptor was copied, so it goes both into the
    // class's record and into bytes 2 and 3 of the copy.
    h->configDesc->wTotalLength = uint16_t(at);
    usb_putLe16(buf + 2, uint16_t(at));
    return int(at);
}

int usbHid_setup(UsbHidClass *h, usb_config *cfg, const usb_ctrlrequest *c) {
    // Comes before the dispatch, so the class's completion is passed on for every request,
    // whichever branch answers it.
    usb_ep0Reset(cfg, h->completeSetup);
    uint8_t type = c->bmRequestType & usbType_mask;
    uint8_t recip = c->bmRequestType & usbRecip_mask;
    if (type == usbType_class)
        return classRequest(h, cfg, c);
    if (type != usbType_standard)
        return ERR_NOTSUPP;
    if (recip == usbRecip_interface)
        return interfaceRequest(h, cfg, c);
    if (recip != usbRecip_device)
        return ERR_NOTSUPP;
    switch (c->bRequest) {
    case usbReq_getDescriptor:
        if (c->bmRequestType != (usbDir_in | usbRecip_device))
            return ERR_NOTSUPP;
        return getDescriptor(h, cfg, c);
    case usbReq_getConfiguration: {
        if (c->bmRequestType != (usbDir_in | usbRecip_device)) {
            utility_printStr("getConfiguration failed direction");
            return ERR_INVAL;
        }
        // Relies on the order of the state values: the default state and those below it are
        // refused unless the class opts out. Past them, a device that is not configured reports 0.
        if (cfg->state <= udcState_default && !h->getConfigurationAnyState)
            return ERR_INVAL;
        uint8_t v = cfg->state == udcState_configured ? h->configDesc->bConfigurationValue : 0;
        return usb_ep0Reply(cfg, &v, 1);
    }
    case usbReq_setConfiguration: {
        if (h->setConfigurationCheckState && cfg->state == udcState_default)
            return ERR_INVAL;
        if (c->wValue != 0 && c->wValue != h->configDesc->bConfigurationValue) {
            if (!h->quietConfigMismatch)
                utility_printStr("invalid set configuration");
            return ERR_NOTSUPP;
        }
        // The class switches first and the empty reply follows only on success, so a failure
        // reaches the host as an error. Value 0 also gets here and unconfigures.
        int r = h->setConfiguration(cfg, c->wValue);
        if (r != 0)
            return r;
        return usb_ep0Reply(cfg, nullptr, 0);
    }
    case usbReq_setAddress:
        utility_printStr("SET_ADDRESS");
        return ERR_INVAL;
    default:
        // GET_DESCRIPTOR has its own case above, so what arrives here is printed by
        // interfaceRequest and refused with ERR_NOTSUPP.
        if (c->bRequest == 2 || c->bRequest == 4 || c->bRequest >= 13)
            return interfaceRequest(h, cfg, c);
        return ERR_NOTSUPP;
    }
}

void usbHid_completeSetup(UsbHidClass *h, config_request *req) {
    usb_config *cfg = static_cast<usb_config *>(req->context);
    if (!cfg || req->status != 0)
        return;
    const usb_ctrlrequest &c = cfg->control;
    // An empty report ends here too, which is what allows data[0] to be read below.
    if ((c.bmRequestType & usbType_mask) != usbType_class || c.bRequest != usbHidReq_setReport ||
        (c.bmRequestType & usbRecip_mask) == usbRecip_device || req->actual == 0)
        return;
    const uint8_t *data = static_cast<const uint8_t *>(req->buf);
    // The class sees the bytes before the comm-mode test, and sees them for a mode report as well.
    if (h->reportReceived)
        h->reportReceived(uint8_t(c.wValue >> 8), data, req->actual);
    // A feature report naming a comm mode: 'C' and its number (a number
    // that names no mode is ignored).
    if (data[0] == 'C' && req->actual >= 2 && data[1] < 6)
        event_post(event_commChange, uintptr_t(commMode_arr[data[1]]), 0);
}
