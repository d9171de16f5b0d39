// Stand-in declarations of the modules that the start-up sequences call and
// that are not built yet (delete each line together with its definition in
// neighbours_pending.cpp when the module lands). Each init and open call
// only records itself (common/pending_calls.h).
#pragma once
#include <cstdint>

#include "Norvane/input/input.h"
#include "common/controls/controls.h"


// Storage and reader information.
void storageMgr_init();
void flashMgr_init();
void flashMgr_open();
// The settings sectors' tests of the debug menu.
void flashMgr_setPartialCopy(uint32_t sector);
void flashMgr_getBlockStatus();
void fileMgr_init();
void fileMgr_open();
void appPartition_init();
void appPartition_open();
void readerInfo_init();
void fileCommands_init();

// Crypt, cycle test.
void crypt_init();
