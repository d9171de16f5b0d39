// System control unit (0x30000000): clocks, pins, power switches, UART 0
// polarity, scratch registers, wake timer and the power-down sequence.
#pragma once
#include <cstdint>

// SCU_BASE is an absolute address; the other values are byte offsets that the driver adds to it.
enum : uint32_t {
    SCU_BASE = 0x30000000,
    SCU_STATUS = 0x000,
    // Bits 0-3 are line levels and bits 4-7 directions, with 1 for output. Bit 20 is pulsed low
    // before the wake input is sampled.
    SCU_PINS = 0x004,
    SCU_POWER = 0x008,
    SCU_CHIPID = 0x010,
    SCU_VERSION = 0x014,
    SCU_STRAP = 0x018,
    SCU_CLKCTRL = 0x020,
    SCU_INTSTATUS = 0x024,
    SCU_INTENABLE = 0x028,
    SCU_PLL = 0x030,
    SCU_EXTCLK = 0x050,
    SCU_SCRATCH = 0x100,
    SCU_WAKETIMER = 0x2F0,
    // Tenths of a millisecond.
    SCU_WAKEPERIOD = 0x2F4,
    SCU_AON = 0x2F8,
    SCU_SOFTRESET = 0x300,
    // Shared by the pin multiplexer (bits 0-3), the external clock divider (bits 8-11) and the USB
    // status (bits 29-31), so a writer must keep the bits it does not own.
    SCU_PINSTATUS = 0x304,
    SCU_MISC1 = 0x310,
    SCU_MISC2 = 0x314,
    SCU_TIMERSTART = 0x320,
    SCU_TIMERLOAD = 0x324,
    SCU_TIMERCOUNT = 0x328,
};

// The masks last passed to scu_setup, one bit per line.
extern uint8_t scu_gpioInitInput, scu_gpioInitLowVals, scu_gpioInitHiVals, scu_gpioInitOutput,
    scu_gpioInitPullDown;

void scu_init();
void scu_setup(uint8_t inputMask, uint8_t lowValues, uint8_t highValues, uint8_t outputMask,
               uint8_t pullDownMask);
void scu_gpioSetInput(uint32_t n);
void scu_gpioSetOutput(uint32_t n);
void scu_gpioSetHigh(uint32_t n);
void scu_gpioSetLow(uint32_t n);
void scu_extWakeSetDir(uint32_t mask, uint32_t dir);
void scu_extWakeSetHigh(uint32_t mask);
void scu_extWakeSetLow(uint32_t mask);
uint32_t scu_readWakeReg();
uint32_t scu_extWake0Input();
uint32_t scu_getCpuClockFrequency();
uint32_t scu_getSysClockFrequency();
uint32_t scu_getAHBClockFrequency();
uint32_t scu_getAPBClockFrequency();
void scu_setExtClk(uint32_t val);
uint32_t scu_getExtClk();
// Takes Hz, unlike scu_setExtClk, which takes the divider field.
void scu_setExtClk_freq(uint32_t freq);
uint32_t scu_getExtClkFreq();
uint32_t scu_clkGenDiv(uint32_t val);
void scu_enableExtClk();
void scu_disableExtClk();
void scu_pinMuxSelectGPIO();
void scu_pinMuxSelectSPI();
uint32_t scu_readChipID();
uint32_t scu_readVersion();
uint32_t scu_readInterruptStatus();
uint32_t scu_readInterruptEnable();
uint32_t scu_readMisc1();
uint32_t scu_readMisc2();
uint32_t scu_readStrap();
uint32_t scu_readScratchReg(uint32_t n);
void scu_writeScratchReg(uint32_t n, uint32_t val);
void scu_clearBootupStatus();
void scu_enable1V8FailEn();
void scu_enablePower(uint32_t val);
bool scu_usbControllerAvailable();
bool scu_usbPhyAvailable();
bool scu_usbIsolation();
void scu_enableUsbIso();
void scu_disableUsbIso();
void scu_resetUsb(int mode);
void scu_softReset(uint32_t mask);
bool scu_isSoftReset();
uint32_t scu_getTimer();
uint32_t scu_startTimer(uint32_t val);
int32_t scu_readTimer();
uint32_t scu_calibrateOscillator(uint32_t x, uint32_t y);
void scu_enterISP();

void scu_uartPowerUart(int enable);
// Returns 0 when done or switched off, and -7 when the hardware is not ready; call it again to
// continue.
int scu_powerUsb(int enable);
void scu_setPolaritySelect(int select);
void scu_uart0SetPolarity(int state);
void scu_matchStrapPolarity();
int scu_uart0GetPolarityState();
void scu_setPolarityInternal(int select);
uint32_t scu_extWakeGetValues();
// Call it repeatedly, as each call does one step; read the sample with scu_extWake0Input.
bool scu_updateWakeInput();
void scu_performFrequencyChange(bool cpu, bool bus, bool fcs);
// A wakeTimeMs of 0 turns the wake timer off. The UART and USB flags keep those blocks powered.
uint32_t scu_suspend(void (*wakeFunction)(), bool enableUart, bool enableUsb, uint32_t wakeTimeMs);
void scu_resume();

// Test hook: forget the module state (USB power step, masks, polarity).
void scu_testReset();

// Fixed frequencies of the sensor clock output: the divider field for
// AHB clock (132 MHz) / (divider + 1).
typedef enum extClock_ {
    SCU_EXTCLK_FREQ_132 = 0,
    SCU_EXTCLK_FREQ_66 = 1,
    SCU_EXTCLK_FREQ_44 = 2,
    SCU_EXTCLK_FREQ_33 = 3,
    // 132 / (5 + 1) = 22 MHz. The values are not consecutive: field 4 would give 26.4 MHz and has
    // no name here.
    SCU_EXTCLK_FREQ_22 = 5,
    SCU_EXTCLK_FREQ_16_5 = 7,
    SCU_EXTCLK_FREQ_13_2 = 9,
    SCU_EXTCLK_FREQ_11 = 11,
    // The largest value the four-bit field can hold, hence the slowest output: 132 / 16 = 8.25
    // MHz.
    SCU_EXTCLK_FREQ_8_25 = 15,
} extClock_t;
