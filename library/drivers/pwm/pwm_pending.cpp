// Stand-in until the PWM driver lands: init records its call; nothing to save or
// restore yet.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void pwm_suspend() {}
void pwm_resume() {}

void pwm_init() {
    pending_record("pwm_init");
}
