// Stand-in until the GPIO driver lands: init records its call; nothing to save or
// restore yet.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void gpio_suspend() {}
void gpio_resume() {}

void gpio_init() {
    pending_record("gpio_init");
}
