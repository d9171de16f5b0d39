// Board devices that the firmware reaches directly until their drivers are
// built: transfers on the I2C bus (image sensor, MIPI bridge), the levels of
// the named outputs as the board sees them, and a line in the simulator's
// trace. On this host the simulated board supplies them; on the chip there
// is nothing behind them yet (no device answers, levels and lines are lost).
#pragma once
#include <cstddef>
#include <cstdint>

// One transfer to the device at the 8-bit write address: the tx bytes are
// written (when txLen > 0), then, after a repeated start, rxLen bytes are
// read into rx. 0 when the device acknowledged, -1 when it did not
// acknowledge its address (nothing was transferred).
int hw_i2cTransfer(uint8_t writeAddress, const uint8_t *tx, size_t txLen, uint8_t *rx,
                   size_t rxLen);
// A named output (OutputID) is now on or off.
void hw_boardOutput(uint32_t id, bool active);
// A line of text for the simulator's trace.
void hw_boardTrace(const char *text);
