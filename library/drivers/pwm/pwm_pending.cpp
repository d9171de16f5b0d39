// Stand-in until the PWM driver lands: nothing to save or restore yet.
#include "drivers/suspend_pending.h"

void pwm_suspend() {}
void pwm_resume() {}
