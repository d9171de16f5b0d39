// Stand-in until the SSP driver lands: nothing to restore yet.
#include "drivers/suspend_pending.h"

void ssp_resume() {}
