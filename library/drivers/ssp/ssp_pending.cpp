// Stand-in until the SSP driver lands: init records its call; nothing to
// restore yet.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void ssp_resume() {}

void ssp_init() {
    pending_record("ssp_init");
}
