// Stand-in until the GPIO driver lands: nothing to save or restore yet.
#include "drivers/suspend_pending.h"

void gpio_suspend() {}
void gpio_resume() {}
