// Stand-in until the illumination layer lands: init records its call; no
// line-match memory to rewrite.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void illum_suspend() {}
void illum_resume() {}

void illum_platformInit() {
    pending_record("illum_platformInit");
}
