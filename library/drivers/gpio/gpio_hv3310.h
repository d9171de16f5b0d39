// GPIO driver (0x30700000): the chip's 32 general-purpose pins, handed out
// once each, configured from a small pin description (direction, pull,
// default level, debounce, interrupt trigger, active level), read and
// driven, and the one GPIO interrupt (source 12) demultiplexed to a
// handler per pin.
#pragma once
#include <cstdint>

enum : uint32_t {
    GPIO_BASE = 0x30700000,
    GPIO_DATA = 0x00,
    GPIO_INPUT = 0x04,
    GPIO_DIR = 0x08,
    GPIO_BYPASS = 0x0C,
    GPIO_SET = 0x10,
    GPIO_CLEAR = 0x14,
    GPIO_PULLEN = 0x18,
    GPIO_PULLDIR = 0x1C,
    GPIO_INTEN = 0x20,
    GPIO_PENDING = 0x28,
    GPIO_INTMASK = 0x2C,
    GPIO_ACK = 0x30,
    GPIO_TRIGTYPE = 0x34,
    GPIO_TRIGBOTH = 0x38,
    GPIO_TRIGDIR = 0x3C,
    GPIO_BOUNCEEN = 0x40,
    GPIO_BOUNCEPS = 0x44,
};

typedef int32_t GPIO_Direction;
enum : int32_t { gpio_dirInput = 0, gpio_dirOutput = 1 };
typedef int32_t GPIO_PullType;
enum : int32_t { gpio_pullNone = 0, gpio_pullDown = 1, gpio_pullUp = 2 };
typedef int32_t GPIO_DefValue;
enum : int32_t { gpio_defLow = 0, gpio_defHigh = 1 };
typedef int32_t GPIO_IntrMode;
enum : int32_t {
    gpio_intrNone = 0,
    gpio_intrRising = 1,
    gpio_intrFalling = 2,
    gpio_intrBoth = 3,
    gpio_intrLevelHigh = 4,
    gpio_intrLevelLow = 5,
};
enum : int32_t { gpio_activeLow = 0, gpio_activeHigh = 1 };

// The description a user fills before opening a pin.
typedef struct GPIO_Pin_ {
    GPIO_Direction dir;
    GPIO_PullType pull;
    GPIO_DefValue defValue;
    GPIO_IntrMode interrupt;
    int filterTime_ms;
    int activeState;
} GPIO_Pin;

// Pin handler: pin number, handler data, the pin's bit mask.
typedef void (*HGpio)(uint32_t pin, void *data, uint32_t mask);

// One entry per pin; a pin handle is the address of its entry, whose
// first member is the description.
typedef struct GPIO_Data_ {
    GPIO_Pin pin;
    uint32_t port;
    bool busy;
    bool isOpen;
    int irq; // 12 once a handler is set, -1 otherwise
    HGpio handler;
    void *data;
} GPIO_Data;

typedef struct GpioSuspend_ {
    uint32_t pinData, pinDir, bypass, pullEn, pullDir, intEn, intMask, intTrigType, intTrigBoth,
        intTrigDir, bounceEn, bouncePS;
} GpioSuspend;

extern GPIO_Data gpios[32];

void gpio_init();
// The pin's handle, or null for a port above 31 or a pin already taken.
GPIO_Pin *gpio_request(uint32_t port);
// 0; -6 (ERR_INVAL) while the pin is open.
int gpio_release(GPIO_Pin *pin);
// 0, or ERR_NOISR when the interrupt handler cannot be installed.
int gpio_open(GPIO_Pin *pin, HGpio handler, void *pData);
int gpio_close(GPIO_Pin *pin);
void gpio_setDir(GPIO_Pin *pin);
void gpio_setPullMode(GPIO_Pin *pin);
void gpio_setPullEnable(GPIO_Pin *pin, bool enable);
void gpio_setValue(GPIO_Pin *pin, int val);
void gpio_setHigh(GPIO_Pin *pin);
void gpio_setLow(GPIO_Pin *pin);
// The input register masked to the pin's bit (nonzero when high).
uint32_t gpio_getValue(GPIO_Pin *pin);
int gpio_getLevel(GPIO_Pin *pin);
uint32_t gpio_getPort(GPIO_Pin *pin);
void gpio_setInterruptMode(GPIO_Pin *pin);
void gpio_disableInterrupt(GPIO_Pin *pin);
// Debounce on; the prescale (shared by all pins) = filter time in APB cycles.
void gpio_enableFilter(GPIO_Pin *pin);
void gpio_disableFilter(GPIO_Pin *pin);
// Mask the GPIO interrupt source around work shared with a pin handler;
// the exit re-enables it only from supervisor mode.
void gpio_enterCriticalSection();
void gpio_exitCriticalSection();
void gpio_suspend();
void gpio_resume();

// Test hook: forget the initialisation and every pin record.
void gpio_testReset();
