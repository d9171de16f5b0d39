// Stand-in declarations of the serial comm driver until the serial-port and
// console issue lands (delete together with serial_pending.cpp).
#pragma once
#include <cstdint>

#include "Norvane/comm/comm.h"

typedef struct SerialDriver_ {
    CommDriver comm; // "Uart0" (host port) or "Uart1" (console port)
    bool inUse;
    bool settingsChanged;
} SerialDriver;

void serial_earlyInit();
void serial_init();
SerialDriver *serial_open(const char *name, RxHandler rx, void *pData);
int serial_ioctl(SerialDriver *driver, int request, void *pData);

// Test control: make ioctl 2 of a port report changed settings.
void serialPending_setSettingsChanged(const char *name, bool changed);
