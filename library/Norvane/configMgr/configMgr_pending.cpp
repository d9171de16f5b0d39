// Stand-in for the configuration manager until the configuration commands
// land. Opening the database pushes every setting's factory default into
// its owner; of those, only the comm mode's matters before the real
// database exists: its set posts event_commChange with the factory mode
// (USB keyboard), which makes the main task open the host link.
#include "Norvane/configMgr/configMgr_pending.h"

#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "common/pending_calls.h"

void configMgr_init() {
    pending_record("configMgr_init");
}

void configMgr_open(int recovery) {
    pending_recordNum("configMgr_open", recovery);
    event_post(event_commChange, commMode_usbHidKb, 0);
}

void readerEmitter_init() {
    pending_record("readerEmitter_init");
}
