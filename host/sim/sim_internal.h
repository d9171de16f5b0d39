// Between the parts of the simulated chip.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t sim_ramTop();
void sim_fiberReset();
void sim_modelsPowerOn();
void sim_intcPowerOn();
void sim_timerPowerOn();
bool sim_scuWakeTimerFired();
void sim_scuPoweredDown();
void sim_recordHalt(const char *path, const char *cause, const char *detail, double ms);
void sim_serialPowerOn();
// Console output as the firmware wrote it (debug output and every byte
// the console UART's transmit FIFO took): kept, and echoed when configured.
void sim_debugCapture(const char *text, size_t len);
void sim_uartPowerOn();
void sim_gpioPowerOn();
void sim_i2cPowerOn();
void sim_pwmPowerOn();
// The image sensor and the MIPI bridge start afresh (after the I2C bus).
void sim_sensorPowerOn();
// A GPIO pin's board level changed (the sensor's supplies and reset).
void sim_sensorPinChanged(int pin, bool level);
// The system control unit's sensor clock output is on.
bool sim_scuSensorClockOn();
// The camera interface and the DMA controller (after the PWM model, whose
// block hook it takes).
void sim_cimcePowerOn();
// The beeper on PWM channel 8 (sim_beeper.cpp): starts afresh; told of
// every change of a channel's output.
struct SimPwmOutput;
void sim_beeperPowerOn();
void sim_beeperPwmChanged(int channel, const SimPwmOutput &out);
// Power-down wake sources: received bytes waiting in a UART; GPIO
// interrupts pending (enabled and unmasked); the UART wake armed by the
// system control unit's power control (0x008 bit 1).
bool sim_uartRxWaiting(int port);
uint32_t sim_gpioPendingInterrupts();
bool sim_scuUartWakeArmed();
