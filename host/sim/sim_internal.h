// Between the parts of the simulated chip.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The USB device controller (sim_udc.cpp) and the host at the other end
// of the cable (sim_usbhost.cpp).
void sim_udcPowerOn();
void sim_usbHostPowerOn();
struct SimUsbHostClass;
extern const SimUsbHostClass sim_usbSerialClass;
void simUsbSerial_powerOn();
extern const SimUsbHostClass sim_usbHidClass;
void simUsbHid_powerOn();
// An event for the host's observer ("serial", "line coding").
void simUsbHost_notify(const char *event);
// The controller tells the host that something it may act on changed.
void simUsbHost_kick();
// Bytes of a packet the host never took, dropped by a FIFO reset.
void simUsbHost_lost(int fifo, size_t bytes, const char *why);
// What the host sees of the controller. The host's changes do not move
// the interrupt line until it calls simUdc_updateIrq (its bookkeeping is
// done first: the firmware's handler may run at once).
void simUdc_updateIrq();
bool simUdc_pullup();
void simUdc_setVbus(bool on);
bool simUdc_vbus();
bool simUdc_fullSpeedForced();
void simUdc_busReset(bool start, bool highSpeed);
void simUdc_suspend(bool suspended);
// A setup packet; phase 1 data in, 2 data out, 3 no data stage.
void simUdc_setupStart(const uint8_t setup[8], int phase);
void simUdc_controlEnd(bool statusDone);
bool simUdc_controlDone();
bool simUdc_controlStalled();
bool simUdc_controlHasData();
size_t simUdc_controlTake(uint8_t *buffer);
void simUdc_controlPut(const uint8_t *bytes, size_t n);
int simUdc_fifoOf(uint8_t address);
bool simUdc_fifoEnabled(int fifo);
bool simUdc_endpointStalled(uint8_t address);
uint32_t simUdc_outMaxPacket(int fifo);
bool simUdc_zlpPending(int fifo);
bool simUdc_inReady(int fifo);
std::vector<uint8_t> simUdc_inTake(int fifo);
bool simUdc_outRoom(int fifo);
void simUdc_outPut(int fifo, const uint8_t *bytes, size_t n);
uint8_t simUdc_address();
bool simUdc_configuredFlag();
bool simUdc_remoteWakeupEnabled();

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
