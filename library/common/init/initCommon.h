// Start-up sequences: the low-level driver initialisation that the boot
// code runs before main, and the main task's two phases, every module's
// init (init_init) and every module's open (init_openModules), with the
// host packet manager on the host serial port (init_pmHost).
#pragma once
#include <cstdint>

#include "Norvane/packet/packet.h"
#include "Norvane/serial/serial.h"

extern SerialDriver *uart_console; // the debug port "Uart1"
extern SerialDriver *uart_comm;    // the host port "Uart0"
extern PacketModule *pmHost;       // the host packet manager; null when none

void init_lowlevel();
// The SSP controller and the serial flash drivers (part of init_lowlevel).
void init_serialFlash();
void init_init();
void init_openModules();
void init_pmHost();
// The send routine of the host protocols: through the host comm driver,
// ERR_NODEV while there is none.
int hostSender(const uint8_t *bytes, uint32_t count);
