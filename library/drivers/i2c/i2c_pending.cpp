// Stand-in until the I2C driver lands: nothing to save or restore yet.
#include "drivers/suspend_pending.h"

void i2c_suspend() {}
void i2c_resume() {}
