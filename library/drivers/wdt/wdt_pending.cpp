// Stand-in until the watchdog driver lands: nothing to save or restore yet.
#include "drivers/suspend_pending.h"

void wdt_suspend() {}
void wdt_resume() {}
