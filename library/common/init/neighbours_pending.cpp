// Stand-ins for the modules that the start-up sequences call and that are
// not built yet: each init and open records its call.
#include "common/init/neighbours_pending.h"

#include "common/pending_calls.h"
#include "kxerrors.h"

void cycle_inputPressed(InputID id) {
    pending_recordNum("cycle_inputPressed", id);
}

int usbVcom_connected() {
    return 0;
}
int usbVcom_sendData(const char *, uint32_t) {
    return ERR_NOTCONNECTED;
}

void power_skipState() {
    pending_record("power_skipState");
}
void power_unlockAction() {
    pending_record("power_unlockAction");
}

void agc_init() {
    pending_record("agc_init");
}

void agcMode_init() {
    pending_record("agcMode_init");
}

void sceneMgr_init() {
    pending_record("sceneMgr_init");
}

void fileMgr_init() {
    pending_record("fileMgr_init");
}

void fileMgr_open() {
    pending_record("fileMgr_open");
}

void appPartition_init() {
    pending_record("appPartition_init");
}

void appPartition_open() {
    pending_record("appPartition_open");
}

void readerInfo_init() {
    pending_record("readerInfo_init");
}

void fileCommands_init() {
    pending_record("fileCommands_init");
}

void userEvent_init() {
    pending_record("userEvent_init");
}

void indicate_init() {
    pending_record("indicate_init");
}

void indicate_open() {
    pending_record("indicate_open");
}

void feedback_init() {
    pending_record("feedback_init");
}

void feedback_open() {
    pending_record("feedback_open");
}

void power_init() {
    pending_record("power_init");
}

void usb_init() {
    pending_record("usb_init");
}

void crypt_init() {
    pending_record("crypt_init");
}

void language_init() {
    pending_record("language_init");
}

void cycle_open() {
    pending_record("cycle_open");
}
