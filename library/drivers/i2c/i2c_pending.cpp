// Stand-in until the I2C driver lands: init records its call; nothing to save or
// restore yet.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void i2c_suspend() {}
void i2c_resume() {}

void i2c_init() {
    pending_record("i2c_init");
}
