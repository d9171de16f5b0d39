// Stand-in for the serial comm driver until the serial-port and console
// issue lands. The two ports "Uart0" (host) and "Uart1" (console) exist as
// comm drivers and open and close, but no UART is behind them: nothing is
// received, what is written is dropped, and the ioctls that read the line
// (transfer unit, byte time) are not supported; only the settings-changed
// flag (ioctl 2) answers, and only tests change it.
#include "Norvane/serial/serial_pending.h"

#include <cstring>

#include "common/pending_calls.h"
#include "kxerrors.h"

namespace {

int serialOpen(CommDriver *d, RxHandler, void *) {
    SerialDriver *s = static_cast<SerialDriver *>(d->context);
    s->inUse = true;
    s->settingsChanged = false;
    return 0;
}
int serialClose(CommDriver *d) {
    static_cast<SerialDriver *>(d->context)->inUse = false;
    return 0;
}
int serialFlush(CommDriver *) {
    return 0;
}
int serialRead(CommDriver *, void *, size_t) {
    return ERR_NODATA;
}
int serialWrite(CommDriver *d, const void *, size_t) {
    return static_cast<SerialDriver *>(d->context)->inUse ? 0 : ERR_INVAL;
}
int serialConnected(CommDriver *d) {
    return static_cast<SerialDriver *>(d->context)->inUse ? 1 : ERR_INVAL;
}
int serialIoctl(CommDriver *d, int request, void *pData) {
    return serial_ioctl(static_cast<SerialDriver *>(d->context), request, pData);
}
int serialSetup(CommDriver *, const char *, const char *) {
    return ERR_NOTSUPP;
}

const commOps serialCommOps = {serialOpen,  serialClose, serialFlush, serialRead,
                               serialWrite, serialWrite, serialWrite, serialConnected,
                               nullptr,     serialIoctl, nullptr,     serialSetup};

SerialDriver ports[2] = {
    {{"Uart0", commMode_uart, &serialCommOps, false, false, {nullptr, nullptr}, &ports[0]},
     false,
     false},
    {{"Uart1", commMode_uart, &serialCommOps, false, false, {nullptr, nullptr}, &ports[1]},
     false,
     false},
};

SerialDriver *findPort(const char *name) {
    for (SerialDriver &p : ports) {
        if (name && std::strcmp(p.comm.name, name) == 0)
            return &p;
    }
    return nullptr;
}

} // namespace

void serial_earlyInit() {
    pending_record("serial_earlyInit");
}

void serial_init() {
    pending_record("serial_init");
    for (SerialDriver &p : ports)
        comm_registerDriver(&p.comm);
}

SerialDriver *serial_open(const char *name, RxHandler rx, void *pData) {
    pending_recordArg("serial_open", name);
    SerialDriver *p = findPort(name);
    if (!p || serialOpen(&p->comm, rx, pData) != 0)
        return nullptr;
    return p;
}

int serial_ioctl(SerialDriver *driver, int request, void *pData) {
    if (!driver || !driver->inUse)
        return ERR_INVAL;
    if (request == commIoctl_settingsChanged) {
        *static_cast<uint8_t *>(pData) = driver->settingsChanged ? 1 : 0;
        return 0;
    }
    return ERR_NOTSUPP;
}

void serialPending_setSettingsChanged(const char *name, bool changed) {
    if (SerialDriver *p = findPort(name))
        p->settingsChanged = changed;
}
