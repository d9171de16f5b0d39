// Stand-ins for the init calls of board drivers that are not built yet
// (serial flash):
// each records its call.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void spiFlash_init() {
    pending_record("spiFlash_init");
}
void spiFlash_open() {
    pending_record("spiFlash_open");
}
void mx25l12855f_init() {
    pending_record("mx25l12855f_init");
}
void w25q128jv_init() {
    pending_record("w25q128jv_init");
}
