// Configuration lock: while a PIN is stored (settings-store entry
// flashType_pin, the SHA-1 digest of the padded PIN) the command processor
// refuses every change but the lock commands, reads and lock exceptions.
//
// Lock codes, as host commands or at the start of a configuration barcode:
// "CFLK" and three characters choosing the form (the sum of their codes:
// 239 "XLK" lock, 248 "XUK" unlock, 245 "XRK" a 30-second unlock window),
// the first half of the scrambled PIN, 40 hexadecimal digits of a digest,
// the second half. The scramble is a chained XOR from a one-byte seed. In
// a barcode the digest is the HMAC-SHA-1, under the lock-code key, of the
// barcode with the digest cut out and every EOT and ETX removed; with no
// key (the default) the plain SHA-1 digest. Seed and key are settings-store
// entries of their own, absent meaning the built-in ones; they are written
// only through hidden write-only settings (RD CM LS and LK), so only while
// unlocked, and never read back.
//
// Wrong PINs: after five, every unlock attempt is refused (ERR_LOCKED) for
// 60 s; each wrong PIN after that doubles the wait. A right PIN clears it.
#pragma once
#include <cstdint>

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/periodic/periodic.h"

enum {
    lockCommandLength = 7,
    hashLength = 40,
    minPINSize = 4,
    maxPINSize = 8,
    maxLockLength = 55,
    lock_paddedPinLength = 8,
    lock_defaultSeed = 0x41,
    lock_maxKeyLength = 64,
    lock_maxWrongPins = 5,
    lock_firstWait_ms = 60000,
    lock_resetCalls = 3000,
};

// True when data begins with "CFLKXLK", respectively "CFLKXUK".
bool configMgr_isLockCommand(const uint8_t *data);
bool configMgr_isUnlockCommand(const uint8_t *data);
// Copies at most 55 bytes of the lock code with its sixth character made
// 'U'; the number of bytes copied.
uint32_t configMgr_convertLockToUnlock(uint8_t *unlockCmd, const uint8_t *lockCmd,
                                       uint32_t codeLen);
// The PIN length of a lock code of len characters (0 when len is outside
// 51-55 or the digest is not 40 hexadecimal digits); with hash, the 20
// digest bytes; with pin, the unscrambled PIN (not terminated).
uint32_t parseConfigLockPIN(const uint8_t *cmd, uint32_t len, uint8_t *pin, uint8_t *hash);
// The stored entry into pin (room for 20 bytes): its length, or
// ERR_NODATA when none is stored.
int getConfigLockPIN(uint8_t *pin);
// Sets the lock: ERR_LOCKED when locked or while an unlock window is
// open, ERR_INVAL for a PIN of other than 4-8 decimal digits, else the
// store's answer.
int configMgr_handleLockPin(const char *pin, uint32_t pinLength);
// Removes the lock: ERR_INVAL for a wrong PIN or none stored, ERR_LOCKED
// while wrong PINs keep it shut, else the store's answer.
int configMgr_handleUnlockPin(const char *pin, uint32_t pinLength);
// Deletes the stored entry: the store's answer.
int resetConfigLockPIN();
// 0 when the lock code of cmdLen characters at the start of a barcode of
// cdLen bytes carries the digest of the barcode, ERR_INVAL otherwise.
int configMgr_verifyLockOnDecode(const uint8_t *code, uint32_t cmdLen, uint32_t cdLen);
// The callback of an open unlock window.
void pinPeriodic(Periodic *self, uint32_t now_ms, uint32_t elapsed);

// True while a PIN is stored and no unlock window is open.
bool lock_isLocked();
// A root command beginning "CFLK": its result.
int lock_processCommand(const uint8_t *cmd, int len);
// At start: an entry holding the padded PIN itself is replaced by its
// digest, and the lock state is read from the store.
void lock_open();
// The hidden settings: the scramble seed (0-255; -1 or no value: the
// built-in one) and the lock-code key (text of at most 64 characters;
// empty or none: no key). 0, ERR_INVAL, or the store's answer.
int lock_setSeed(uintptr_t value);
int lock_setKey(uintptr_t value);
// How many characters of a failed command the host may see again: a lock
// code or a secret setting shows only its first 7.
uint32_t lock_echoLength(const char *command, uint32_t length);

// Test hooks: the unlock window's state; forget everything, as at the
// start of a process.
bool lock_testResetPending();
void lock_testReset();
