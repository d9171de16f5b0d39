/*
 * Connects the comm layer to the USB classes and refuses to open a class while another link is up.
 * usb_init lets the classes enter a shared list, and each also becomes a comm driver whose calls
 * come back through usbCommOps to the class's own slots. Opening takes several steps: usb_open may
 * only note the request, and repeated calls of usb_connected then carry it past the quiet time to
 * the connected state. String descriptors, endpoint 0 replies and the USB settings are handled
 * here for the classes as well.
 */
#include "Norvane/usb/usb.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "Norvane/usb/usbCdc.h"
#include "Norvane/usb/usbIbmPos.h"
#include "Norvane/usb/usbKb.h"
#include "Norvane/usb/usbPos.h"
#include "Norvane/usb/usbVcom.h"
#include "Norvane/usb/usbVendor.h"
#include "common/os/osCommon.h"
#include "drivers/scu/scu_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/usb/usb";
const char defaultManufacturer[] = "Norvane";
const char defaultProduct[] = "KX4270";
constexpr uint32_t quietTime_ms = 1000;
constexpr size_t nameCopyBytes = usb_nameMax + 1; // the kept copies: 128 bytes

// Linked to itself from the start, so a search made before usb_init finds an empty list instead of
// following null pointers.
list_head usbDrivers = {&usbDrivers, &usbDrivers};
bool init = false;
uint32_t timeLastClosed_ms = 0;
// Tells "never closed" from a close at time 0, so the first open after start does not have to
// wait.
bool closedOnce = false;
bool useFullSpeed = false;
bool resetAfterSuspend = false;
// Heap copies owned here; null means that the default name applies.
char *mfgName = nullptr;
char *pidName = nullptr;
uint32_t usbModuleNumber = 0;

// Shared by the classes: a changed name or serial number shows in every string table that refers
// to these.
hv3310_usbString languageString, mfgString, productString, serialString;
usb_config_strings configStrings[usbString_shared] = {
    {0x0409, &languageString},
    {0x0409, &mfgString},
    {0x0409, &productString},
    {0x0409, &serialString},
};

UsbDriver *driverOf(list_head *n) {
    return list_entry(n, UsbDriver, entry);
}

UsbDriver *fromComm(CommDriver *driver) {
    if (!driver)
        log_assertionFailure("driver", kFile, __LINE__, true);
    // usb_registerDriver stores this back pointer, so a comm driver must have passed through there
    // before its slots are called.
    return static_cast<UsbDriver *>(driver->context);
}

void muxToUsb(bool on) {
    output_setOutput(outputCommMuxCtrl, on ? 1 : 0, 2730, 35);
}

// A value that names no text: 0, or one that reads as a negative number
// (the factory value -1).
bool noText(uintptr_t value) {
    // On a 64-bit build 0xFFFFFFFF is a positive intptr_t, so the 32-bit form of -1 needs its own
    // test.
    return value == 0 || intptr_t(value) < 0 || value == 0xFFFFFFFFu;
}

// Manufacturer (which 0) or product (1): the kept copy and its descriptor.
int setName(int which, uintptr_t value) {
    char **kept = which == 0 ? &mfgName : &pidName;
    const char *def = which == 0 ? defaultManufacturer : defaultProduct;
    hv3310_usbString *desc = which == 0 ? &mfgString : &productString;
    uint32_t idx = which == 0 ? usbString_manufacturer : usbString_product;
    const char *text = noText(value) ? def : reinterpret_cast<const char *>(value);
    // A caller may pass back the pointer it got from usb_getParam; the kept copy is then current
    // and only the descriptor is rebuilt.
    if (text != *kept) {
        char *copy = static_cast<char *>(mallocWrap(nameCopyBytes));
        if (!copy) {
            utility_printStr(which == 0 ? "malloc failed in usb usb_setParam(mfgName) \r\n"
                                        : "malloc failed in usb usb_setParam(pidName) \r\n");
            usb_makeString(desc, idx, def);
            return 0;
        }
        size_t n = std::strlen(text);
        // Longer names are cut, which leaves the last of the nameCopyBytes for the terminator.
        if (n > usb_nameMax)
            n = usb_nameMax;
        std::memcpy(copy, text, n);
        copy[n] = '\0';
        // Released only after the new copy is filled, since text may point into the old one.
        freeWrap(*kept);
        *kept = copy;
    }
    usb_makeString(desc, idx, *kept);
    return 0;
}

bool hasOpenSlot(UsbDriver *d) {
    return d->ops && d->ops->open;
}

// ---- the comm driver of every class --------------------------------------------------

int usbCommOpen(CommDriver *driver, RxHandler rx, void *pData) {
    UsbDriver *d = fromComm(driver);
    // Success means that the request was accepted. The driver may still be waiting or opening,
    // which usbCommConnected reports.
    return usb_open(d->name, rx, pData) ? 0 : ERR_NODEV;
}
int usbCommClose(CommDriver *driver) {
    usb_close(fromComm(driver));
    return 0;
}
int usbCommFlush(CommDriver *driver) {
    UsbDriver *d = fromComm(driver);
    // Without a link the flush counts as done and the class is not asked.
    if (d->devState != usbDevState_connected)
        return 0;
    return usb_flush(d);
}
int usbCommRead(CommDriver *driver, void *buf, size_t len) {
    return usb_read(fromComm(driver), buf, len);
}
int usbCommWrite(CommDriver *driver, const void *buf, size_t len) {
    UsbDriver *d = fromComm(driver);
    // An empty write succeeds before usb_write can check whether the driver is open or has a write
    // slot.
    if (len == 0)
        return 0;
    return usb_write(d, buf, len);
}
int usbCommSendData(CommDriver *driver, const void *data, size_t len) {
    return usb_sendData(fromComm(driver), data, len);
}
int usbCommSend(CommDriver *driver, const void *data, size_t len) {
    return usb_send(fromComm(driver), data, len);
}
int usbCommConnected(CommDriver *driver) {
    return usb_connected(fromComm(driver));
}
int usbCommIoctl(CommDriver *driver, int request, void *pData) {
    return usb_ioctl(fromComm(driver), request, pData);
}
int usbCommSendHidReport(CommDriver *driver, void *report) {
    return usb_sendHidReport(fromComm(driver), static_cast<InputReport_ *>(report));
}
int usbCommSetup(CommDriver *driver, const char *, const char *) {
    // Called only for its assertion on a null driver.
    fromComm(driver);
    return ERR_NOTSUPP;
}

} // namespace

// Filled by position, so the order must follow the members of commOps; the ninth slot stays empty.
const commOps usbCommOps = {
    usbCommOpen,  usbCommClose,    usbCommFlush,         usbCommRead,
    usbCommWrite, usbCommSendData, usbCommSend,          usbCommConnected,
    nullptr,      usbCommIoctl,    usbCommSendHidReport, usbCommSetup,
};

// ---- strings ---------------------------------------------------------------------------------

void usb_makeString(hv3310_usbString *s, uint32_t idx, const char *text) {
    // A null text gives a descriptor of just the two header bytes.
    size_t n = text ? std::strlen(text) : 0;
    if (n > usbString_maxChars)
        n = usbString_maxChars;
    s->idx = idx;
    s->bDescriptorType = usbDesc_string;
    // Two header bytes and two bytes per character: "KX4270" has 6 characters and gives 14. The
    // length field is one byte, so usbString_maxChars must not exceed 126.
    s->bLength = uint8_t(2 + 2 * n);
    for (size_t i = 0; i < n; ++i)
        s->wData[i] = uint8_t(text[i]);
}

usb_config_strings *usb_getConfigString(int index) {
    if (index < 0 || index >= usbString_shared)
        return nullptr;
    return &configStrings[index];
}

void usb_setSerialNumber(bool useSerial) {
    char text[16] = "0000000000";
    // Padded with zeros to ten digits, so an id of 1234 becomes "0000001234"; without useSerial
    // the ten zeros above stay.
    if (useSerial)
        std::snprintf(text, sizeof text, "%010lu", static_cast<unsigned long>(readerInfo_getID()));
    usb_makeString(&serialString, usbString_serialNumber, text);
}

void usb_setClassStrings(usb_config *cfg, UsbClassStrings *s, bool useSerial, const char *text4,
                         const char *text5, const char *text6) {
    // The serial string is shared, so the latest call decides it for the other classes too.
    usb_setSerialNumber(useSerial);
    const char *texts[3] = {text4, text5, text6};
    for (int i = 0; i < 3; ++i) {
        // The class's own strings take the three indices right after the shared ones, in the same
        // order as their table places.
        usb_makeString(&s->text[i], uint32_t(usbString_shared + i), texts[i]);
        s->own[i] = usb_config_strings{0x0409, &s->text[i]};
    }
    for (int i = 0; i < usbString_shared; ++i)
        s->table[i] = usb_getConfigString(i);
    for (int i = 0; i < 3; ++i)
        s->table[usbString_shared + i] = &s->own[i];
    // The configuration now points into s, which must live as long as cfg is in use.
    cfg->strings = s->table;
    cfg->numStrings = usbString_shared + 3;
}

// Wipes the whole driver first, list links included, so a driver that is still in the registry
// must not be passed in again. Clearing also leaves the comm slots to be filled with usbCommOps by
// usb_registerDriver.
int usb_registerClass(UsbDriver *driver, const char *name, UsbDevType devType, CommMode mode,
                      const UsbOps *ops, void *context) {
    *driver = UsbDriver{};
    driver->name = name;
    driver->devType = devType;
    driver->commDriver.mode = mode;
    driver->ops = ops;
    driver->context = context;
    list_init(&driver->entry);
    return usb_registerDriver(driver);
}

int usb_openController(usb_config *cfg) {
    // The code from udc_open goes back to the caller unchanged; the texts below are only
    // diagnostics.
    int r = udc_open(cfg);
    if (r == 0)
        return 0;
    utility_printStrNoCR("Open failed ");
    if (r == ERR_SHUTDOWN)
        utility_printStr("*** Need init ***");
    else if (r == ERR_BUSY)
        utility_printStr("*** BUSY ***");
    else if (r == ERR_NOTCONNECTED)
        utility_printStr("*** USB cable not plugged in! ***");
    else
        utility_printStr("");
    return r;
}

int usb_getString(usb_config *cfg, uint8_t *buffer) {
    if (!cfg || !buffer || !cfg->strings)
        return ERR_INVAL;
    // The low byte of wValue is the string index. The language the host names is not looked at, so
    // each language gets the same text.
    uint8_t index = uint8_t(cfg->control.wValue & 0xFF);
    for (int i = 0; i < cfg->numStrings; ++i) {
        const usb_config_strings *cs = cfg->strings[i];
        // Descriptors shorter than their two-byte header have not been filled in yet and are
        // passed over.
        if (!cs || !cs->string || cs->string->bLength < 2 || cs->string->idx != index)
            continue;
        uint32_t n = cs->string->bLength;
        // The host may ask for less than the whole: with wLength 4 a 14-byte descriptor yields 4
        // bytes, and its first byte still says 14, so the host knows how much to ask for next.
        if (n > cfg->control.wLength)
            n = cfg->control.wLength;
        // Copies from bLength onwards, which relies on the length, type and characters lying
        // together in that order in the struct, with idx outside them.
        std::memcpy(buffer, &cs->string->bLength, n);
        return int(n);
    }
    return ERR_INVAL;
}

// ---- endpoint 0 helpers for the classes ---------------------------------------------------

namespace {
void noCompletion(config_ep *, config_request *) {}
} // namespace

void usb_ep0Reset(usb_config *cfg, void (*complete)(config_ep *ep, config_request *req)) {
    config_request &r = cfg->udc->udcReq.configReq;
    r.zero = 0;
    r.length = 0;
    r.context = cfg;
    // Substitutes an empty function, so that the request carries a callable completion even when
    // the class needs none.
    r.complete = complete ? complete : noCompletion;
    r.buf = cfg->udc->setupBuffer;
}

int usb_ep0Reply(usb_config *cfg, const void *data, uint32_t len) {
    hv3310_udc *udc = cfg->udc;
    config_request &r = udc->udcReq.configReq;
    if (len > udc_setupBufferSize)
        len = udc_setupBufferSize;
    // With null data, or data that is the setup buffer itself, the bytes already in the buffer are
    // sent. The move copes with a source that overlaps the buffer.
    if (data && data != udc->setupBuffer)
        std::memmove(udc->setupBuffer, data, len);
    uint16_t wLength = cfg->control.wLength;
    r.buf = udc->setupBuffer;
    r.length = len < wLength ? len : wLength;
    // Marks a reply shorter than the host asked for: 18 bytes for a wLength of 255 set it, 18
    // bytes for a wLength of 18 do not.
    r.zero = r.length < wLength;
    return udc->setupEp.ep.ops->queue(&udc->setupEp.ep, &r);
}

void usb_printDeviceRequest(uint16_t wValue) {
    utility_printHexShort(wValue, wValue == 0 ? "00 " : wValue == 0x2200 ? "wV " : "def ");
}

// ---- the registry ------------------------------------------------------------------------------

void usb_init() {
    // A second run would empty the registry while the drivers are still linked to each other.
    if (init)
        return;
    list_init(&usbDrivers);
    // Must be set before the class initialisers run, because usb_registerDriver answers ERR_NOINIT
    // until then.
    init = true;
    muxToUsb(false);
    languageString.idx = usbString_language;
    // Two header bytes and a single language code, 0x0409 for US English.
    languageString.bLength = 4;
    languageString.bDescriptorType = usbDesc_string;
    languageString.wData[0] = 0x0409;
    // Names set through usb_setParam before this call are kept and used here.
    usb_makeString(&mfgString, usbString_manufacturer, mfgName ? mfgName : defaultManufacturer);
    usb_makeString(&productString, usbString_product, pidName ? pidName : defaultProduct);
    usb_setSerialNumber(false);
    // The keyboard class first, the vendor, point-of-sale and IBM
    // point-of-sale classes, then the virtual COM and CDC classes.
    usbKb_init();
    usbVendor_init();
    usbPos_init();
    usbIbmPos_init();
    usbVcom_init();
    usbCdc_init();
}

int usb_registerDriver(UsbDriver *driver) {
    if (!init)
        return ERR_NOINIT;
    if (!driver)
        return ERR_NODEV;
    // Linked only when the name is new, so registering the same driver again cannot insert its
    // node twice. New drivers go to the head, so walks meet the latest one first.
    if (!usb_findDriver(driver->name))
        list_addHead(&driver->entry, &usbDrivers);
    CommDriver &c = driver->commDriver;
    c.name = driver->name;
    // A driver that brings its own comm slots keeps them.
    if (!c.ops)
        c.ops = &usbCommOps;
    c.context = driver;
    c.isConnected = false;
    return comm_registerDriver(&c);
}

UsbDriver *usb_findDriver(const char *name) {
    if (!name)
        return nullptr;
    for (list_head *n = usbDrivers.next; n != &usbDrivers; n = n->next)
        if (std::strcmp(driverOf(n)->name, name) == 0)
            return driverOf(n);
    return nullptr;
}

bool usb_isOpen() {
    bool anySlot = false;
    for (list_head *n = usbDrivers.next; n != &usbDrivers; n = n->next) {
        UsbDriver *d = driverOf(n);
        if (!d->ops || !d->ops->connected)
            continue;
        anySlot = true;
        // Only a positive answer counts as connected; error codes are negative.
        if (d->ops->connected() > 0)
            return true;
    }
    // The controller itself is asked only when no class has a connected slot to answer for it.
    return anySlot ? false : udc_isConnected();
}

UsbDriver *usb_open(const char *name, RxHandler rx, void *pData) {
    UsbDriver *d = usb_findDriver(name);
    // A connected driver is returned as it is, and the new handler and context are not taken over.
    if (d && d->devState == usbDevState_connected)
        return d;
    // A controller that is missing, or whose driver could not start,
    // opens nothing.
    if (!scu_usbControllerAvailable() || !udc_isInitialised() || usb_isOpen() || !d)
        return nullptr;
    muxToUsb(true);
    // Set even if the open has to wait, since usb_connected refuses a driver that is not in use.
    // The handler and context are kept for that later attempt.
    d->inUse = true;
    d->rxHandler = rx;
    d->rxContext = pData;
    // The quiet time runs from the last close of any class. After a close at 5000 ms, an open at
    // 5400 only enters the waiting state, and the class is not touched before 6000.
    if (closedOnce && rtc_now_ms() - timeLastClosed_ms < quietTime_ms) {
        d->devState = usbDevState_waiting;
        return d;
    }
    // From this state on usb_connected looks at the link. A driver without an open slot gets here
    // too and is returned to the caller.
    d->devState = usbDevState_opening;
    if (!hasOpenSlot(d)) {
        char line[96];
        std::snprintf(line, sizeof line, "%s(): open not supported for %s\r\n", "usb_open",
                      d->name);
        utility_printStrNoCR(line);
        return d;
    }
    d->ops->open(rx, pData);
    return d;
}

void usb_close(UsbDriver *driver) {
    if (!driver)
        return;
    // Also drops an open that is still waiting, because usb_connected retries only from the
    // waiting and clearToOpen states.
    driver->devState = usbDevState_default;
    if (driver->ops && driver->ops->close) {
        // Only a class with a close slot starts the quiet time.
        timeLastClosed_ms = rtc_now_ms();
        closedOnce = true;
        driver->ops->close();
    }
}

// More than a query: the caller must keep polling it, since a delayed open moves forward only
// here. The result is 1 or a negative code, never 0.
int usb_connected(UsbDriver *d) {
    if (!d)
        return ERR_NODEV;
    if (!d->inUse)
        return ERR_INVAL;
    if (d->devState == usbDevState_waiting) {
        if (rtc_now_ms() - timeLastClosed_ms < quietTime_ms)
            return ERR_NOTCONNECTED;
        // The end of the quiet time is noted in one poll and the open is made in the next.
        d->devState = usbDevState_clearToOpen;
        return ERR_NOTCONNECTED;
    }
    // If usb_open refuses, for example because another class is connected, the state stays
    // clearToOpen and the next poll tries again.
    if (d->devState == usbDevState_clearToOpen && !usb_open(d->name, d->rxHandler, d->rxContext))
        return ERR_NOTCONNECTED;
    // Compares by order, so the states that follow opening in the enum must be the later stages of
    // a link.
    if (d->devState >= usbDevState_opening) {
        bool up = d->ops && d->ops->connected ? d->ops->connected() > 0 : udc_isConnected();
        if (up)
            d->devState = usbDevState_connected;
        else if (d->devState == usbDevState_connected)
            d->devState = usbDevState_connecting;
    }
    return d->devState == usbDevState_connected ? 1 : ERR_NOTCONNECTED;
}

namespace {
int checked(UsbDriver *d, bool hasSlot) {
    // The order decides the error: no driver, then never opened, then no such slot. Callers guard
    // their slot test with d, so a null driver gets as far as this check.
    if (!d)
        return ERR_NODEV;
    if (!d->inUse)
        return ERR_INVAL;
    return hasSlot ? 0 : ERR_NOTSUPP;
}
} // namespace

int usb_read(UsbDriver *d, void *buf, size_t len) {
    int r = checked(d, d && d->ops && d->ops->read);
    // A nonzero code from checked is returned first, so the slot is called only after it is known
    // to exist.
    return r ? r : d->ops->read(buf, len);
}
int usb_write(UsbDriver *d, const void *bytes, size_t len) {
    int r = checked(d, d && d->ops && d->ops->write);
    return r ? r : d->ops->write(bytes, len);
}
int usb_send(UsbDriver *d, const void *bytes, size_t len) {
    int r = checked(d, d && d->ops && d->ops->send);
    return r ? r : d->ops->send(bytes, len);
}
int usb_sendData(UsbDriver *d, const void *bytes, size_t len) {
    int r = checked(d, d && d->ops && d->ops->sendData);
    return r ? r : d->ops->sendData(bytes, len);
}
int usb_sendHidReport(UsbDriver *d, InputReport_ *report) {
    int r = checked(d, d && d->ops && d->ops->sendHidReport);
    return r ? r : d->ops->sendHidReport(report);
}

int usb_flush(UsbDriver *d) {
    if (!d)
        log_assertionFailure("driver", kFile, __LINE__, true);
    // Unlike reading and writing, flushing does not require the driver to be in use.
    return d->ops && d->ops->flush ? d->ops->flush() : ERR_NOTSUPP;
}

int usb_ioctl(UsbDriver *d, int request, void *data) {
    if (!d)
        log_assertionFailure("driver", kFile, __LINE__, true);
    if (!d->inUse)
        return ERR_INVAL;
    // Only these four requests reach a class; others are refused here even if the class has an
    // ioctl slot.
    bool passed = request == commIoctl_mtu || request == commIoctl_byteTime_us ||
                  request == commIoctl_keyboardReport || request == commIoctl_crlf;
    if (!passed || !d->ops || !d->ops->ioctl)
        return ERR_NOTSUPP;
    return d->ops->ioctl(request, data);
}

// ---- timing and settings
// ---------------------------------------------------------------------------

uint8_t usb_intervalForSpeed(uint32_t microseconds, uint8_t speed) {
    // Whole milliseconds, rounded down: 2999 microseconds count as 2. The sub-millisecond steps at
    // the end go back to the microseconds.
    uint32_t ms = microseconds / 1000;
    // At other speeds the interval is a plain count of milliseconds that must fit 1 to 255, so
    // 10000 microseconds give 10.
    if (speed != usbSpeed_high) {
        if (ms < 1)
            return 1;
        return uint8_t(ms > 255 ? 255 : ms);
    }
    // At high speed a value n means 2^(n-1) microframes of 125 microseconds. The steps pick the
    // first period that covers ms: 10 ms is above 8 and gives 8, which is 128 microframes or 16
    // ms.
    if (ms > 2048)
        return 16;
    if (ms > 1024)
        return 15;
    if (ms > 512)
        return 14;
    if (ms > 256)
        return 13;
    if (ms > 128)
        return 12;
    if (ms > 64)
        return 11;
    if (ms > 32)
        return 10;
    if (ms > 16)
        return 9;
    if (ms > 8)
        return 8;
    if (ms > 4)
        return 7;
    if (ms > 2)
        return 6;
    if (ms == 2)
        return 5;
    // Below 2 ms the periods are 1 ms for 4, 500 microseconds for 3, 250 for 2 and 125 for 1.
    if (microseconds > 500)
        return 4;
    if (microseconds > 250)
        return 3;
    if (microseconds < 126)
        return 1;
    return 2;
}

uint8_t usb_getIntervalValue(uint32_t microseconds) {
    uint8_t speed = useFullSpeed ? usbSpeed_full : usbSpeed_high;
    hv3310_udc *udc = udc_controller();
    // Until the bus speed is known the full-speed setting decides; after that the actual speed
    // does, as the same number means different times at the two speeds.
    if (udc && udc->cfg && udc->cfg->speed != usbSpeed_unknown)
        speed = udc->cfg->speed;
    return usb_intervalForSpeed(microseconds, speed);
}

bool usb_useFullSpeed() {
    return useFullSpeed;
}

bool usb_resetAfterSuspend() {
    return resetAfterSuspend;
}

uint32_t usb_moduleID() {
    return configMgr_handleModuleID(&usbModuleNumber);
}

int usb_setParam(int index, uintptr_t value) {
    switch (index) {
    case usbParam_manufacturerName:
        // For the two names the value is the address of a terminated text, which is copied, so the
        // caller may reuse its buffer.
        return setName(0, value);
    case usbParam_productName:
        return setName(1, value);
    case usbParam_forceFullSpeed:
        // Only stored here; usb_useFullSpeed and usb_getIntervalValue pick it up when they are
        // next called.
        useFullSpeed = uint32_t(value) != 0;
        return 0;
    case usbParam_presenceDelay:
        // The controller driver holds this setting, so reading it back goes there as well.
        return udc_setParam(udcParam_presenceDelay, uintptr_t(uint32_t(value)));
    case usbParam_resetAfterSuspend:
        resetAfterSuspend = uint32_t(value) != 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int usb_getParam(int index, uintptr_t *out) {
    // The names come back as addresses of the kept copy or the default. A kept copy is freed when
    // that name is replaced, so callers must not hold on to the address.
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case usbParam_manufacturerName:
        *out = reinterpret_cast<uintptr_t>(mfgName ? mfgName : defaultManufacturer);
        return 0;
    case usbParam_productName:
        *out = reinterpret_cast<uintptr_t>(pidName ? pidName : defaultProduct);
        return 0;
    case usbParam_forceFullSpeed:
        *out = useFullSpeed ? 1 : 0;
        return 0;
    case usbParam_presenceDelay:
        return udc_getParam(udcParam_presenceDelay, out);
    case usbParam_resetAfterSuspend:
        *out = resetAfterSuspend ? 1 : 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void usb_testReset() {
    list_init(&usbDrivers);
    // Lets usb_init run in full again, which also rebuilds the shared string descriptors; that is
    // why they are not cleared here.
    init = false;
    timeLastClosed_ms = 0;
    closedOnce = false;
    useFullSpeed = false;
    resetAfterSuspend = false;
    mfgName = nullptr; // the heap starts again with the test
    pidName = nullptr;
    usbKb_testReset();
    usbVendor_testReset();
    usbPos_testReset();
    usbIbmPos_testReset();
    usbVcom_testReset();
    usbCdc_testReset();
}
