// The board seam on the chip: no I2C device is reached through it (the I2C
// driver will talk to the controller), output levels and trace lines go
// nowhere.
#include "hw_board.h"

int hw_i2cTransfer(uint8_t, const uint8_t *, size_t, uint8_t *, size_t) {
    return -1;
}
void hw_boardOutput(uint32_t, bool) {}
void hw_boardTrace(const char *) {}
