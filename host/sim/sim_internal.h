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
// The SSP controller and the serial flash chip behind it (after the core
// models), the parallel NOR chip and its write-protect register.
void sim_sspPowerOn();
void sim_flashPowerOn();
// The device on the SSP controller's chip select: selected, one word each
// way (the word sent, the word it answers), deselected.
struct SimSpiDevice {
    void (*select)(void *ctx) = nullptr;
    uint8_t (*exchange)(void *ctx, uint8_t out, bool receiving) = nullptr;
    void (*deselect)(void *ctx) = nullptr;
    void *ctx = nullptr;
};
void sim_sspAttach(const SimSpiDevice &device);
