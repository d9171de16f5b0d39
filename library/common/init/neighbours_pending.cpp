// Stand-ins for the modules that the start-up sequences call and that are
// not built yet: each init and open records its call.
#include "common/init/neighbours_pending.h"

#include "common/pending_calls.h"
#include "kxerrors.h"

void storageMgr_init() {
    pending_record("storageMgr_init");
}

void flashMgr_init() {
    pending_record("flashMgr_init");
}

void flashMgr_open() {
    pending_record("flashMgr_open");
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

void crypt_init() {
    pending_record("crypt_init");
}

void flashMgr_setPartialCopy(uint32_t sector) {
    pending_recordNum("flashMgr_setPartialCopy", intptr_t(sector));
}

void flashMgr_getBlockStatus() {
    pending_record("flashMgr_getBlockStatus");
}
