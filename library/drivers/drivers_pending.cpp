// Stand-ins for the init calls of board drivers that are not built yet
// (USB device controller): each records its call.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void udc_init() {
    pending_record("udc_init");
}
