// The board map: which GPIO pin, PWM channel or system-control line
// carries each named input and output of this reader, with pull, trigger,
// active and default levels and PWM frequency; the hardware revision read
// from the straps and GPIO 16; the SCU lines and the host UART's polarity
// at start. Each operation ends in a product hook (KX4270/App/io).
//
// Port codes: bits 8-11 the kind (0 GPIO pin, 1 PWM channel, 2 SCU line,
// 4 not fitted, 5 debug pseudo-output that only prints), bits 0-7 the
// number.
#pragma once
#include <cstdint>

#include "Norvane/input/input.h"
#include "Norvane/output/output.h"
#include "drivers/gpio/gpio_hv3310.h"

enum : uint32_t {
    ioPortGPIO = 0x000,
    ioPortPWM = 0x100,
    ioPortSCU = 0x200,
    ioPortNotFitted = 0x400,
    ioPortDebug = 0x500,
};
inline uint32_t io_portKind(uint32_t port) {
    return port & 0xF00;
}

typedef int32_t HWRevPin;
enum : int32_t { ioHwRevPin0 = 0, ioHwRevPin1, ioHwRevPin2, ioHwRevPin3, numHwRevPins };
typedef int32_t io_WakeType;
enum : int32_t { io_wakeSCU = 0, io_wakeGPIO = 1, io_wakeTrigger = 2, io_wakeAny = 3 };
typedef int32_t SCUACtiveState;
enum : int32_t { scuActiveHigh = 0, scuActiveDefault = 0, scuActiveLow = 1 };

extern uint32_t hwRevision;
extern GPIO_Pin *hwRevisionPinList[numHwRevPins];

void io_init();
void io_setupInput(InputID id);
void io_setupOutput(OutputID id);
uint32_t io_getHardwareRevision();
bool io_isCabled();
io_WakeType io_getWakeupType();
// Revision pins 0-3 (ERR_INVAL above 3, for a port that is no GPIO, or a
// pin that cannot be had).
int initHdwRevPin(uint32_t pinNum, uint32_t port, GPIO_PullType pull);
int io_resetHardwarePin(uint32_t pinNum, uint32_t port);

// Product hooks: each gets the common result and returns what the product
// wants.
void io_initComplete();
void io_setupInputComplete(InputID id);
void io_setupOutputComplete(OutputID id);
uint32_t io_getHardwareRevisionComplete(uint32_t v);
bool io_isCabledComplete(bool v);
io_WakeType io_getWakeupTypeComplete(io_WakeType v);

// The boot ROM's service tables: nothing fills them on this product, so
// every user falls back to the firmware's own drivers.
struct EMROM_FUNCS;
typedef struct EMROM_OTHER_FUNCS_ {
    void *slots[21];
} EMROM_OTHER_FUNCS;
extern const EMROM_FUNCS *emROM;
extern EMROM_OTHER_FUNCS emROM_Ex;
void emROM_init();

// Test hook: forget the initialisation and the revision pins.
void io_testReset();
