// Stand-ins of the configuration lock's barcode checks and of the root's
// legacy command handler until they land (delete together with
// lock_pending.cpp).
#pragma once
#include <cstdint>

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"

// True when the text begins with the lock command "CFLKXLK", respectively
// the unlock command "CFLKXUK".
bool configMgr_isLockCommand(const uint8_t *data);
bool configMgr_isUnlockCommand(const uint8_t *data);
// 0 when the lock or unlock command of cmdLen bytes at the start of a
// configuration barcode of cdLen bytes carries a valid signature,
// ERR_INVAL otherwise (the stand-in answers ERR_INVAL unless a test says).
int configMgr_verifyLockOnDecode(const uint8_t *code, uint32_t cmdLen, uint32_t cdLen);
// Copies at most 55 bytes of the lock command into `unlockCmd` with its
// sixth character made 'U'; the number of bytes copied.
uint32_t configMgr_convertLockToUnlock(uint8_t *unlockCmd, const uint8_t *lockCmd,
                                       uint32_t codeLen);
// The configuration lock's PIN from a script: ERR_NOTSUPP until it lands.
int configMgr_handleLockPin(const char *pin, uint32_t length);
int configMgr_handleUnlockPin(const char *pin, uint32_t length);
// The root's legacy command handler: 0.
int processLegacyCmd(ConfigList *self, KX66xCommand command);

// Test hook: the answer of configMgr_verifyLockOnDecode.
void lockPending_setVerifyResult(int result);
