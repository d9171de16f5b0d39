// Stand-in declarations of the drivers' sleep hooks that the system layer
// calls around a power-down, until those drivers land (delete together with
// the *_pending.cpp files that define them).
#pragma once

void uart_suspend(bool enable);
void uart_resume();
int uart_enableWakeInterrupt();
void gpio_suspend();
void gpio_resume();
void i2c_suspend();
void i2c_resume();
void pwm_suspend();
void pwm_resume();
void wdt_suspend();
void wdt_resume();
void ssp_resume();
void camera_suspend();
void camera_wake();
void cimce_suspend();
void cimce_resume();
void illum_suspend();
void illum_resume();
