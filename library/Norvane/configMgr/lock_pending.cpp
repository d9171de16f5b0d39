// Stand-ins of the configuration lock's barcode checks and of the root's
// legacy command handler until they land: the lock and unlock commands are
// told by their prefix, no signature is valid unless a test says so, and
// legacy commands are not supported.
#include "Norvane/configMgr/lock_pending.h"

#include <cstring>

#include "kxerrors.h"

namespace {
int verifyResult = ERR_INVAL;
constexpr uint32_t maxLockCommand = 55;
} // namespace

bool configMgr_isLockCommand(const uint8_t *data) {
    return data && std::memcmp(data, "CFLKXLK", 7) == 0;
}

bool configMgr_isUnlockCommand(const uint8_t *data) {
    return data && std::memcmp(data, "CFLKXUK", 7) == 0;
}

int configMgr_verifyLockOnDecode(const uint8_t *, uint32_t, uint32_t) {
    return verifyResult;
}

uint32_t configMgr_convertLockToUnlock(uint8_t *unlockCmd, const uint8_t *lockCmd,
                                       uint32_t codeLen) {
    uint32_t n = codeLen < maxLockCommand ? codeLen : maxLockCommand;
    std::memcpy(unlockCmd, lockCmd, n);
    if (n > 5)
        unlockCmd[5] = 'U';
    return n;
}

int processLegacyCmd(ConfigList *, KX66xCommand) {
    return ERR_NOTSUPP;
}

void lockPending_setVerifyResult(int result) {
    verifyResult = result;
}

int configMgr_handleLockPin(const char *, uint32_t) {
    return ERR_NOTSUPP;
}

int configMgr_handleUnlockPin(const char *, uint32_t) {
    return ERR_NOTSUPP;
}
