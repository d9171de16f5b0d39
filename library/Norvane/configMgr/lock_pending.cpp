// Stand-ins of the configuration lock's barcode checks and of the root's
// legacy command handler until they land: the lock and unlock commands are
// told by their prefix and no signature is valid unless a test says so.
#include "Norvane/configMgr/lock_pending.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configResponse.h"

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

// The root's legacy handler: the command's set function with its index and
// value, or its get function, whose value is answered as text (a number in
// eight decimal digits); nothing but that text is emitted, no XML. The
// set's or get's result is not passed on.
int processLegacyCmd(ConfigList *self, KX66xCommand command) {
    static char legacyStrBuf[12]; // "%08lu" of any 32-bit value
    uintptr_t value = command.value;
    const char *text = "";
    if (command.setParam)
        command.setParam(int(command.param), value);
    if (command.getParam) {
        value = 0;
        command.getParam(int(command.param), &value);
        if (command.format == legacyInt) {
            std::snprintf(legacyStrBuf, sizeof legacyStrBuf, "%08lu",
                          static_cast<unsigned long>(uint32_t(value)));
            text = legacyStrBuf;
        } else if (value) {
            text = reinterpret_cast<const char *>(value);
        }
    }
    if (self && self->responder && self->responder->emitter)
        self->responder->emitter(text, int(std::strlen(text)));
    return 0;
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
