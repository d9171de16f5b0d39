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
