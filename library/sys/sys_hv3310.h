// System layer of the HV3310: clock rates, UART 0 polarity, wake input,
// scratch registers, power settings, and the semihosting service behind the
// software-interrupt vector.
#pragma once
#include <cstdint>

struct timeval;

// Set while the software-interrupt (semihosting) service runs.
extern volatile int inSWI;
extern bool maintainConnection;
extern bool sysSuspendEnableUart;
extern bool sysSuspendEnableUsb;
extern bool suspended;
extern char savedCommName[32];

enum { sysParam_maintainConnection = 0, sysPMMC = 1, sysPMSE = 2, sysPMUE = 3 };

int sys_getParam(int index, intptr_t *out);
int sys_setParam(int index, intptr_t value);
void sys_configureSuspend(bool enableUart, bool enableUsb);
uint32_t sys_getApbClk();
uint32_t sys_getAhbClk();
uint32_t sys_getSysClk();
uint32_t sys_getCpuCyclesPerUsec();
void sys_setPolaritySelect(int select);
int sys_uart0GetPolarityState();
void sys_matchStrapPolarity();
void sys_uart0SetPolarity(int i);
uint32_t sys_getWake0Input();
bool sys_updateWakeInput();
void sys_powerUart(int enable);
int sys_getUartPower();
// The processor mode bits (status & 0x1F; 0x13 supervisor, 0x12 IRQ).
uint32_t sys_getMode();
void sys_clearBootStatus();
void sys_writeScratchReg(uint32_t num, uint32_t val);
uint32_t sys_readScratchReg(uint32_t num);
int sys_openFile();
int sys_closeFile();
int gettimeofday__(struct timeval *tp, void *tz);

// Sleep: drivers suspended in a fixed order, the power-down (wake after
// `ms`, 0 for no wake timer), drivers resumed; restart at an address.
void sys_suspend();
void sys_resume();
int sys_sleep(uint32_t ms);
[[noreturn]] void sys_restart(uint32_t addr);

// Semihosting: the vector target and the service it calls with the
// calling instruction, a Thumb flag and the caller's saved r0 to r12.
void sys_handlerSWI();
void sysSWIHandler(uint32_t instruction, int thumb, uint32_t *regs);

// Test hook: the power settings back to their start values.
void sys_testReset();
