/*
 * Puts the board to sleep and back, wraps clock, polarity and scratch-register access, and answers
 * ARM semihosting calls through the UART. Sleep takes three steps in order: sys_suspend stops the
 * drivers and sets suspended, sys_sleep refuses to run without it, and sys_resume brings the
 * drivers back and clears it. The UART and USB flags set beforehand are passed on to those steps.
 * sysSWIHandler works apart from this, on the caller's saved registers.
 */
#include "sys/sys_hv3310.h"

#include <cstdio>
#include <sys/time.h>

#include "Norvane/comm/comm.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "common/start.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/ahb/ahb_hv3310.h"
#include "drivers/ddr/ddr_hv3310.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "hal/camera.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "drivers/illum/illum_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "interrupt/interrupt.h"
#include "drivers/uart/uart_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "kxerrors.h"

volatile int inSWI = 0;
bool maintainConnection = true;
bool sysSuspendEnableUart = false;
bool sysSuspendEnableUsb = false;
bool suspended = false;
char savedCommName[32];

int sys_getParam(int index, intptr_t *out) {
    // sysPMSE selects the UART flag and sysPMUE the USB flag. An unknown index leaves *out
    // untouched.
    switch (index) {
    case sysParam_maintainConnection:
        *out = maintainConnection;
        return 0;
    case sysPMSE:
        *out = sysSuspendEnableUart;
        return 0;
    case sysPMUE:
        *out = sysSuspendEnableUsb;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Values are reduced to true or false, so setting 5 reads back as 1.
int sys_setParam(int index, intptr_t value) {
    switch (index) {
    case sysParam_maintainConnection:
        maintainConnection = value != 0;
        return 0;
    case sysPMSE:
        sysSuspendEnableUart = value != 0;
        return 0;
    case sysPMUE:
        sysSuspendEnableUsb = value != 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void sys_configureSuspend(bool enableUart, bool enableUsb) {
    sysSuspendEnableUart = enableUart;
    sysSuspendEnableUsb = enableUsb;
}

uint32_t sys_getApbClk() {
    return scu_getAPBClockFrequency();
}
uint32_t sys_getAhbClk() {
    return scu_getAHBClockFrequency();
}
uint32_t sys_getSysClk() {
    return scu_getSysClockFrequency();
}
uint32_t sys_getCpuCyclesPerUsec() {
    // Whole megahertz only: 532500000 Hz gives 532, and a clock below 1 MHz gives 0.
    return scu_getCpuClockFrequency() / 1000000;
}
void sys_setPolaritySelect(int select) {
    scu_setPolaritySelect(select);
}
int sys_uart0GetPolarityState() {
    return scu_uart0GetPolarityState();
}
void sys_matchStrapPolarity() {
    scu_matchStrapPolarity();
}
void sys_uart0SetPolarity(int i) {
    // Only 1 selects polarity 1; 2 or -1 is passed on as 0.
    scu_uart0SetPolarity(i == 1 ? 1 : 0);
}
uint32_t sys_getWake0Input() {
    return scu_extWake0Input();
}
bool sys_updateWakeInput() {
    return scu_updateWakeInput();
}
void sys_powerUart(int enable) {
    scu_uartPowerUart(enable != 0);
}
int sys_getUartPower() {
    return 0;
}
uint32_t sys_getMode() {
    return hw_getCpsr() & HW_MODE_MASK;
}
void sys_clearBootStatus() {
    scu_clearBootupStatus();
}
void sys_writeScratchReg(uint32_t num, uint32_t val) {
    scu_writeScratchReg(num, val);
}
uint32_t sys_readScratchReg(uint32_t num) {
    return scu_readScratchReg(num);
}
int sys_openFile() {
    return 1;
}
int sys_closeFile() {
    return 0;
}

int gettimeofday__(struct timeval *tp, void *) {
    if (!tp)
        log_assertionFailure("tp", "library/sys/sys_hv3310", __LINE__, true);
    tp->tv_sec = time_t(rtc_now_sec());
    // The milliseconds within the second are scaled to microseconds: 12345 ms gives 345, then
    // 345000.
    tp->tv_usec = suseconds_t((rtc_now_ms() % 1000) * 1000);
    return 0;
}

// ---- sleep ------------------------------------------------------------------

// A USB host comm driver is closed for the sleep (whatever the
// maintain-connection setting) and reopened by name afterwards.
void sys_suspend() {
    if (commHost && (commHost->mode & commMode_typeUsbMask)) {
        // The name is copied before the close because sys_resume reopens by it; a name beyond 31
        // characters is cut.
        std::snprintf(savedCommName, sizeof savedCommName, "%s", commHost->name);
        comm_close(commHost);
    }
    camera_suspend();
    uart_suspend(sysSuspendEnableUart);
    ahb_suspend();
    interrupt_suspend();
    timer_suspend();
    gpio_suspend();
    i2c_suspend();
    cimce_suspend();
    pwm_suspend();
    illum_suspend();
    wdt_suspend();
    suspended = true;
}

// Brings drivers back largely in the reverse of the sys_suspend order. CPU interrupts are enabled
// only after interrupt_resume has run, and the camera is woken after that.
void sys_resume() {
    wdt_resume();
    illum_resume();
    pwm_resume();
    cimce_resume();
    i2c_resume();
    gpio_resume();
    timer_resume();
    uart_resume();
    interrupt_resume();
    ahb_resume();
    ssp_resume();
    scu_pinMuxSelectSPI();
    cpu_enableInterrupts();
    camera_wake();
    if (commHost && (commHost->mode & commMode_typeUsbMask))
        commHost = comm_open(savedCommName, nullptr, nullptr);
    suspended = false;
}

// Returns ERR_INVAL unless sys_suspend has run, ERR_BUSY when the UART is receiving, otherwise the
// scu_suspend result. suspended stays set after a sleep or ERR_BUSY, so sys_resume still has to be
// called.
int sys_sleep(uint32_t ms) {
    if (!suspended)
        return ERR_INVAL;
    ddr_exitSelfRefresh();
    uint32_t result;
    if (maintainConnection) {
        if (sysSuspendEnableUart && uart_enableWakeInterrupt() != 0) {
            // A character is arriving: no sleep now.
            uart_WriteC_SWI('P');
            uart_flushTx_SWI();
            return ERR_BUSY;
        }
        result = scu_suspend(cpu_resume, sysSuspendEnableUart, sysSuspendEnableUsb, ms);
    } else {
        // Without a connection to maintain, neither UART nor USB is enabled for the sleep,
        // whatever their flags say.
        result = scu_suspend(cpu_resume, false, false, ms);
    }
    // cpu_suspend runs only when scu_suspend reports 0; scu_resume follows in both cases.
    if (result == 0)
        cpu_suspend();
    scu_resume();
    return int(result);
}

void sys_restart(uint32_t addr) {
    // Suspending the drivers before the jump also closes a USB host comm driver.
    sys_suspend();
    hw_restartAt(addr);
}

// ---- semihosting ------------------------------------------------------------

void sys_handlerSWI() {
    // The core has entered supervisor mode; the frame holds the caller's
    // registers and the calling instruction.
    HwSwiFrame *f = hw_swiFrame();
    sysSWIHandler(f->instruction, f->thumb ? 1 : 0, f->regs);
}

void sysSWIHandler(uint32_t instruction, int thumb, uint32_t *regs) {
    // The call number sits in the low 8 bits of a Thumb SWI and the low 24 of an ARM one: 0xDFAB
    // gives 0xAB and 0xEF123456 gives 0x123456. Other numbers return with the registers untouched.
    uint32_t number = thumb ? (instruction & 0xFF) : (instruction & 0xFFFFFF);
    if (thumb ? number != 0xAB : number != 0x123456)
        return;
    inSWI = 1;
    // r0 carries the operation, r1 its argument or the address of an argument block; results go
    // back through regs[0].
    uint32_t op = regs[0];
    uint32_t arg = regs[1];
    switch (op) {
    case 0x01:
        regs[0] = 1;
        break; // open: every file is handle 1
    case 0x02:
        regs[0] = 0;
        break; // close
    case 0x03:
        uart_WriteC_SWI(char(hw_read8(arg)));
        break;
    case 0x04:
        for (uint32_t a = arg;; ++a) {
            char c = char(hw_read8(a));
            if (!c)
                break;
            uart_WriteC_SWI(c);
        }
        break;
    case 0x05: { // {handle, buffer, length}: to the console whatever the handle
        uint32_t buf = hw_read32(arg + 4);
        uint32_t len = hw_read32(arg + 8);
        for (uint32_t i = 0; i < len; ++i)
            uart_WriteC_SWI(char(hw_read8(buf + i)));
        // Semihosting write returns the number of bytes not written, so 0 reports full success.
        regs[0] = 0;
        break;
    }
    case 0x07:
        uart_Write0_SWI("0x07\r\n");
        regs[0] = uint32_t(uart_getChar_SWI());
        break;
    case 0x11:
        regs[0] = rtc_now_sec();
        break;
    case 0x15: { // {buffer, length}: an empty command line
        uint32_t buf = hw_read32(arg);
        hw_write32(buf, 0);
        hw_write32(buf + 4, 0);
        regs[0] = 0;
        break;
    }
    case 0x16: { // a word holding the address of four words
        uint32_t block = hw_read32(arg);
        // The order is heap base, heap limit, stack base, stack limit. An ARM stack grows down, so
        // its base is the highest address and TopOfStack comes before BaseOfStack.
        hw_write32(block, BaseOfHeap);
        hw_write32(block + 4, TopOfHeap);
        hw_write32(block + 8, TopOfStack);
        hw_write32(block + 12, BaseOfStack);
        break;
    }
    case 0x06:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x12:
    case 0x13:
    case 0x17:
    case 0x18: {
        char text[12];
        // These operations are only reported on the UART; regs[0] still holds the operation number
        // on return.
        std::snprintf(text, sizeof text, "0x%02X\r\n", unsigned(op));
        uart_Write0_SWI(text);
        break;
    }
    case 0x20022:
        uart_Write0_SWI("0x20022");
        break;
    case 0x20026:
        uart_Write0_SWI("0x20026");
        break;
    default:
        uart_Write0_SWI("Default");
        break;
    }
    inSWI = 0;
}

// Puts the flags back to their starting values; savedCommName keeps its text.
void sys_testReset() {
    suspended = false;
    maintainConnection = true;
    sysSuspendEnableUart = false;
    sysSuspendEnableUsb = false;
    inSWI = 0;
}
