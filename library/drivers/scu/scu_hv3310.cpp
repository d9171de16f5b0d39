/*
 * Reads and changes the system control registers through small helpers that can alter some bits
 * and keep the others. Clock queries are derived from the PLL register, and the pin functions
 * share one word of levels and directions. Two sequences keep their position in file-level state
 * between calls: scu_powerUsb resumes at the step that was not ready, and scu_updateWakeInput does
 * one step per call. Call scu_setup before scu_updateWakeInput, which uses the masks it saves.
 * scu_suspend leaves the wake function's address in the first scratch register and scu_resume
 * clears it.
 */
#include "drivers/scu/scu_hv3310.h"

#include "Norvane/output/output.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/ahb/ahb_hv3310.h"
#include "drivers/ddr/ddr_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "interrupt/interrupt.h"

uint8_t scu_gpioInitInput, scu_gpioInitLowVals, scu_gpioInitHiVals, scu_gpioInitOutput,
    scu_gpioInitPullDown;

namespace {

// Last level sampled by scu_updateWakeInput; 0 until its first full pass.
uint32_t wakeInput;
uint32_t delayCnt;
uint32_t wakeStep;
int polarityState;
// Next step of scu_powerUsb, 0-6, where 6 means the sequence is complete.
uint32_t powerState;

// Bus cycles spent by one status poll.
constexpr uint32_t pollCycles = 8;

uint32_t rd(uint32_t off) {
    return hw_read32(SCU_BASE + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(SCU_BASE + off, v);
}
void set(uint32_t off, uint32_t bits) {
    wr(off, rd(off) | bits);
}
void clr(uint32_t off, uint32_t bits) {
    wr(off, rd(off) & ~bits);
}

// Poll until (reg & bit) == want, at most `limit` times; true when it came.
bool pollFor(uint32_t off, uint32_t bit, bool want, uint32_t limit) {
    // The register is read before any cycles are spent, so a condition that already holds costs no
    // wait. With limit 0 the result is false without a read.
    for (uint32_t i = 0; i < limit; ++i) {
        if (((rd(off) & bit) != 0) == want)
            return true;
        hw_burn(pollCycles);
    }
    return false;
}

// The multiplier is in bits 24-31 and the divisor in bits 16-23 of the PLL word: 44 and 1 give 12
// MHz * 44 = 528 MHz. A zero divisor gives 0, and the clock queries built on this then return 0 as
// well.
uint32_t pllFrequency() {
    uint32_t pll = rd(SCU_PLL);
    uint32_t m = pll >> 24, n = (pll >> 16) & 0xFF;
    if (n == 0)
        return 0;
    return uint32_t(uint64_t(12000000) * m / n);
}

// Changes only the three-bit field; the other bits of the word are written back as read.
void aonCommand() {
    wr(SCU_AON, (rd(SCU_AON) & ~0xEu) | 0x8u);
} // bits 1-3 = 0x4

} // namespace

void scu_init() {
    clr(SCU_PINS, 0xFF); // lines 0-3 inputs, levels cleared
    set(SCU_PINS, 1u << 20);
    set(SCU_STATUS, 1u << 20);
    wr(0x308, 0x8888E888);
    wr(0x30C, 0x80);
    wr(SCU_AON, (rd(SCU_AON) & ~0x60u) | 0x80u);
}

void scu_setup(uint8_t inputMask, uint8_t lowValues, uint8_t highValues, uint8_t outputMask,
               uint8_t pullDownMask) {
    // Kept for scu_updateWakeInput, which has to restore the line directions after driving them.
    scu_gpioInitInput = inputMask;
    scu_gpioInitLowVals = lowValues;
    scu_gpioInitHiVals = highValues;
    scu_gpioInitOutput = outputMask;
    scu_gpioInitPullDown = pullDownMask;
    // Levels are bits 0-3 and directions bits 4-7, with 1 for output. The order settles overlaps:
    // a line in both value masks ends low, and a line in both direction masks ends as output. The
    // word is built first and written once, so the lines change together.
    uint32_t v = rd(SCU_PINS);
    v &= ~(uint32_t(inputMask & 0xF) << 4);
    v |= highValues & 0xF;
    v &= ~uint32_t(lowValues & 0xF);
    v |= uint32_t(outputMask & 0xF) << 4;
    wr(SCU_PINS, v);
    aonCommand();
    // The pull-down field is replaced, not added to, so lines absent from the mask lose their
    // pull-down bit.
    wr(SCU_AON, (rd(SCU_AON) & ~0xF00u) | (uint32_t(pullDownMask & 0xF) << 8));
}

void scu_gpioSetInput(uint32_t n) {
    clr(SCU_PINS, 0x10u << (n & 3));
}
void scu_gpioSetOutput(uint32_t n) {
    set(SCU_PINS, 0x10u << (n & 3));
}
void scu_gpioSetHigh(uint32_t n) {
    set(SCU_PINS, 1u << (n & 3));
}
void scu_gpioSetLow(uint32_t n) {
    clr(SCU_PINS, 1u << (n & 3));
}
void scu_extWakeSetDir(uint32_t mask, uint32_t dir) {
    if (dir)
        set(SCU_PINS, (mask & 0xF) << 4);
    else
        clr(SCU_PINS, (mask & 0xF) << 4);
}
void scu_extWakeSetHigh(uint32_t mask) {
    set(SCU_PINS, mask & 0xF);
}
void scu_extWakeSetLow(uint32_t mask) {
    clr(SCU_PINS, mask & 0xF);
}
uint32_t scu_readWakeReg() {
    return rd(SCU_PINS);
}
uint32_t scu_extWake0Input() {
    return wakeInput;
}

uint32_t scu_getCpuClockFrequency() {
    uint32_t f = pllFrequency();
    return (rd(SCU_CLKCTRL) & (1u << 16)) ? f / 2 : f;
}
// Base of the AHB and APB clocks: at 528 MHz with bit 20 clear they are 132 MHz and 66 MHz.
uint32_t scu_getSysClockFrequency() {
    uint32_t f = pllFrequency();
    return (rd(SCU_CLKCTRL) & (1u << 20)) ? f / 2 : f;
}
uint32_t scu_getAHBClockFrequency() {
    return scu_getSysClockFrequency() / 4;
}
uint32_t scu_getAPBClockFrequency() {
    return scu_getSysClockFrequency() / 8;
}

void scu_setExtClk(uint32_t val) {
    wr(SCU_PINSTATUS, (rd(SCU_PINSTATUS) & ~0xF00u) | ((val & 0xF) << 8));
}
uint32_t scu_getExtClk() {
    return (rd(SCU_PINSTATUS) >> 8) & 0xF;
}
void scu_setExtClk_freq(uint32_t freq) {
    if (freq == 0)
        return;
    // The quotient is truncated, so the result is at or above the request: 50 MHz from 132 MHz
    // gives field 1, which is 66 MHz. The field has four bits, so freq must lie between AHB / 16
    // and AHB.
    scu_setExtClk((scu_getAHBClockFrequency() / freq - 1) & 0xF);
}
uint32_t scu_getExtClkFreq() {
    return scu_getAHBClockFrequency() / (scu_getExtClk() + 1);
}
uint32_t scu_clkGenDiv(uint32_t val) {
    wr(SCU_PINSTATUS, (rd(SCU_PINSTATUS) & ~0xF00u) | (val << 8));
    return scu_getExtClk();
}
void scu_enableExtClk() {
    set(SCU_EXTCLK, 1u << 9);
}
void scu_disableExtClk() {
    clr(SCU_EXTCLK, 1u << 9);
}
void scu_pinMuxSelectGPIO() {
    clr(SCU_PINSTATUS, 0xF);
}
void scu_pinMuxSelectSPI() {
    set(SCU_PINSTATUS, 0xF);
}
uint32_t scu_readChipID() {
    return rd(SCU_CHIPID);
}
uint32_t scu_readVersion() {
    return rd(SCU_VERSION);
}
uint32_t scu_readInterruptStatus() {
    return rd(SCU_INTSTATUS);
}
uint32_t scu_readInterruptEnable() {
    return rd(SCU_INTENABLE);
}
uint32_t scu_readMisc1() {
    return rd(SCU_MISC1);
}
uint32_t scu_readMisc2() {
    return rd(SCU_MISC2);
}
// Bit 3 of the result is the strap bit that scu_matchStrapPolarity uses.
uint32_t scu_readStrap() {
    return (rd(SCU_STRAP) >> 16) & 0xF;
}
// n counts 32-bit words, not bytes. Register 0 is overwritten by scu_suspend and scu_resume.
uint32_t scu_readScratchReg(uint32_t n) {
    return rd(SCU_SCRATCH + 4 * n);
}
void scu_writeScratchReg(uint32_t n, uint32_t val) {
    wr(SCU_SCRATCH + 4 * n, val);
}
void scu_clearBootupStatus() {
    wr(SCU_STATUS, 0xFFFFFFFF);
}
void scu_enable1V8FailEn() {
    clr(SCU_MISC1, 1);
}
void scu_enablePower(uint32_t val) {
    wr(SCU_POWER, val);
}
bool scu_usbControllerAvailable() {
    return (rd(SCU_PINSTATUS) >> 30) & 1;
}
bool scu_usbPhyAvailable() {
    return (rd(SCU_PINSTATUS) >> 29) & 1;
}
bool scu_usbIsolation() {
    return (rd(SCU_PINSTATUS) >> 31) & 1;
}
void scu_enableUsbIso() {
    set(SCU_AON, 1);
}
void scu_disableUsbIso() {
    clr(SCU_AON, 1);
}
void scu_resetUsb(int) {}

void scu_softReset(uint32_t mask) {
    // The register takes the inverse of the mask: for mask 4 it gets 0xFFFFFFFB, with a 0 for the
    // block to reset.
    wr(SCU_SOFTRESET, ~mask);
    set(SCU_CLKCTRL, 1u << 10);
    // Waits without a limit until the hardware clears the start bit, so the call returns only once
    // the reset is done.
    while (rd(SCU_CLKCTRL) & (1u << 10))
        hw_burn(pollCycles);
}

bool scu_isSoftReset() {
    return (rd(SCU_CLKCTRL) >> 10) & 1;
}
uint32_t scu_getTimer() {
    return rd(SCU_TIMERCOUNT);
}

uint32_t scu_startTimer(uint32_t val) {
    wr(SCU_TIMERSTART, 1);
    wr(SCU_TIMERLOAD, val);
    return rd(SCU_TIMERCOUNT);
}

int32_t scu_readTimer() {
    int32_t count = int32_t(rd(SCU_TIMERCOUNT));
    // While the start bit is set the count is returned negated. The negation is done on unsigned
    // values because negating the lowest int32_t would overflow.
    return (rd(SCU_TIMERSTART) & 1) ? int32_t(0u - uint32_t(count)) : count;
}

uint32_t scu_calibrateOscillator(uint32_t x, uint32_t y) {
    wr(SCU_TIMERLOAD, x | y << 16);
    wr(SCU_TIMERSTART, 1);
    // The load value must be in place before the start bit, which is then polled until it clears.
    // The wait grows with y: for y = 10 it is at most 5756 polls. The count is returned whether or
    // not the bit cleared in time.
    pollFor(SCU_TIMERSTART, 1, false, y * 550 + 256);
    return rd(SCU_TIMERCOUNT);
}

void scu_enterISP() {
    uint32_t v = rd(SCU_CLKCTRL);
    v |= 1u << 25;
    v &= ~(1u << 24);
    v |= 1u << 7;
    wr(SCU_CLKCTRL, v);
}

void scu_uartPowerUart(int enable) {
    if (enable) {
        // Already on, so the switch command and its wait are skipped.
        if (rd(SCU_POWER) & (1u << 9))
            return;
        set(SCU_POWER, (1u << 9) | (1u << 24));
    } else {
        wr(SCU_POWER, (rd(SCU_POWER) & ~(1u << 9)) | (1u << 24));
    }
    // Bit 24 goes out with each change of the switch and is polled here until it clears, for at
    // most 200 polls.
    pollFor(SCU_POWER, 1u << 24, false, 200);
}

// Runs as many steps as it can in one call. A step that is not ready returns -7 and leaves
// powerState alone, so the next call retries that step and does not repeat the earlier ones. Once
// complete, further calls with enable set return 0 at once.
int scu_powerUsb(int enable) {
    constexpr uint32_t limit = 176000;
    if (!enable) {
        // The next power-up has to start again from the isolation step.
        powerState = 0;
        wr(SCU_POWER, 0x01000004);
        return 0;
    }
    if (powerState > 6)
        powerState = 0;
    for (;;) {
        switch (powerState) {
        case 0:
            // Isolation goes on before the power switch is touched and comes off only after the
            // controller is reported available and the first reset is done.
            scu_enableUsbIso();
            powerState = 1;
            break;
        case 1:
            if (!scu_usbPhyAvailable())
                return -7;
            set(SCU_POWER, (1u << 10) | (1u << 24));
            powerState = 2;
            break;
        case 2:
            if (!pollFor(SCU_PINSTATUS, 1u << 30, true, limit))
                return -7;
            scu_softReset(4);
            powerState = 3;
            break;
        case 3:
            if (!pollFor(SCU_CLKCTRL, 1u << 10, false, limit))
                return -7;
            scu_disableUsbIso();
            powerState = 4;
            break;
        case 4:
            if (!pollFor(SCU_PINSTATUS, 1u << 31, true, limit))
                return -7;
            // A second reset, now with the isolation control bit cleared.
            scu_softReset(4);
            powerState = 5;
            break;
        case 5:
            if (!pollFor(SCU_CLKCTRL, 1u << 10, false, limit))
                return -7;
            powerState = 6;
            break;
        default:
            return 0;
        }
    }
}

void scu_setPolaritySelect(int select) {
    aonCommand();
    if (select)
        set(SCU_AON, 1u << 16);
    else
        clr(SCU_AON, 1u << 16);
}

void scu_uart0SetPolarity(int state) {
    // Remembered for scu_uart0GetPolarityState, which does not read the hardware.
    // scu_setPolaritySelect and scu_setPolarityInternal do not update it.
    polarityState = state;
    aonCommand();
    // Bit 16 is set in both cases; bit 17 alone carries the polarity.
    if (state)
        set(SCU_AON, (1u << 16) | (1u << 17));
    else
        wr(SCU_AON, (rd(SCU_AON) & ~(1u << 17)) | (1u << 16));
    wr(SCU_AON, (rd(SCU_AON) & ~0xEu) | (1u << 15));
}

void scu_matchStrapPolarity() {
    scu_uart0SetPolarity((rd(SCU_STRAP) >> 19) & 1);
}
int scu_uart0GetPolarityState() {
    return polarityState;
}

void scu_setPolarityInternal(int select) {
    aonCommand();
    // Only the exact value 1 sets bit 17; any other value, even a non-zero one, clears it.
    if (select == 1) {
        set(SCU_AON, (1u << 15) | (1u << 16) | (1u << 17));
    } else {
        set(SCU_AON, (1u << 15) | (1u << 16));
        clr(SCU_AON, 1u << 17);
    }
}

// Blocking counterpart of scu_updateWakeInput: it pulses bit 20 low, waits, then samples the
// status bit after a second wait, so the caller is held for both spins.
uint32_t scu_extWakeGetValues() {
    clr(SCU_PINS, 1u << 20);
    hw_spin(176000);
    set(SCU_PINS, 1u << 20);
    set(SCU_STATUS, 1u << 20);
    hw_spin(176000);
    return (rd(SCU_STATUS) >> 20) & 1;
}

// One pass takes twelve calls: six for steps 0-5, with the sample on the sixth, then six that
// count delayCnt down from 6. The result is false from the sixth to the eleventh call and true on
// the others, so true does not mean that a new sample was just taken.
bool scu_updateWakeInput() {
    switch (wakeStep) {
    case 0:
        scu_extWakeSetDir(1u | scu_gpioInitOutput, 1);
        scu_extWakeSetLow(1u | scu_gpioInitLowVals);
        clr(SCU_PINS, 1u << 20);
        wakeStep = 1;
        break;
    case 1:
    // These steps do nothing but let one call interval pass between the pin changes.
    case 3:
        ++wakeStep;
        break;
    case 2:
        set(SCU_PINS, 1u << 20);
        set(SCU_STATUS, 1u << 20);
        wakeStep = 3;
        break;
    case 4:
        // Input lines stop being driven one call before the sample is taken.
        scu_extWakeSetDir(scu_gpioInitInput, 0);
        wakeStep = 5;
        break;
    case 5:
        wakeInput = (rd(SCU_STATUS) >> 20) & 1;
        delayCnt = 6;
        wakeStep = 6;
        break;
    default:
        if (delayCnt > 0)
            --delayCnt;
        if (delayCnt == 0)
            wakeStep = 0;
        break;
    }
    return delayCnt == 0;
}

void scu_performFrequencyChange(bool cpu, bool bus, bool fcs) {
    // The bus is suspended before the interrupts and resumed after them, so the two pairs stay
    // nested around the clock change.
    ahb_suspend();
    interrupt_suspend();
    uint32_t bits = (cpu ? 1u << 4 : 0) | (bus ? 1u << 5 : 0) | (fcs ? 1u << 6 : 0);
    set(SCU_CLKCTRL, bits);
    ddr_exitSelfRefresh();
    cpu_idle();
    interrupt_resume();
    ahb_resume();
}

uint32_t scu_suspend(void (*wakeFunction)(), bool enableUart, bool enableUsb, uint32_t wakeTimeMs) {
    if (wakeTimeMs) {
        set(SCU_WAKETIMER, 1u << 31);
        // The period is in tenths of a millisecond with a minimum of 3 ms: 1 ms becomes 30 and
        // 1000 ms becomes 10000. It is written before bit 0 is set.
        wr(SCU_WAKEPERIOD, (wakeTimeMs < 3 ? 3 : wakeTimeMs) * 10);
        set(SCU_WAKETIMER, 1);
    } else {
        clr(SCU_WAKETIMER, 1u << 31);
    }
    output_setOutput(outputPowerDown, 0, 0, 0);
    wr(SCU_STATUS, 0xFFFFFFFF);
    clr(SCU_AON, 0xE);
    set(SCU_AON, 0x7F00);
    hw_spin(35200);
    // All three low power bits are dropped first; the branches below put back bit 1 for the UART
    // and bit 2 for USB if they are to stay powered.
    clr(SCU_POWER, 0x7);
    if (enableUart) {
        set(SCU_POWER, 1u << 1);
        wr(SCU_AON, (rd(SCU_AON) & ~0xEu) | 0x2u);
        wr(SCU_AON, (rd(SCU_AON) & 0xFBFFFFF1u) | 0x04000002u);
    }
    if (enableUsb) {
        set(SCU_POWER, 1u << 2);
        wr(SCU_AON, (rd(SCU_AON) & ~0xEu) | 0x2u);
        wr(SCU_AON, (rd(SCU_AON) & 0xF7FFFFF1u) | 0x08000002u);
    }
    clr(SCU_AON, 0xE);
    // With the USB PHY available the mask leaves out bit 8, so that bit keeps the 1 set earlier.
    clr(SCU_AON, scu_usbPhyAvailable() ? 0x7E00u : 0x7F00u);
    set(SCU_CLKCTRL, 1u << 1);
    // The wake function's address: on this host a token (the core restarts
    // through cpu_resume whatever is written here).
    wr(SCU_SCRATCH, uint32_t(reinterpret_cast<uintptr_t>(wakeFunction)));
    // The same status bit that the wake-input functions sample.
    return (rd(SCU_STATUS) >> 20) & 1;
}

void scu_resume() {
    output_setOutput(outputPowerDown, 0, 0, 0);
    // Removes the address left by scu_suspend.
    wr(SCU_SCRATCH, 0);
}

void scu_testReset() {
    // Only the variables are reset; the hardware registers keep their contents.
    wakeInput = delayCnt = wakeStep = 0;
    polarityState = 0;
    powerState = 0;
    scu_gpioInitInput = scu_gpioInitLowVals = scu_gpioInitHiVals = scu_gpioInitOutput =
        scu_gpioInitPullDown = 0;
}
