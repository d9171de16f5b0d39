// Configuration lock: PIN entry, lock codes and their digests, the unlock
// window and the wait after wrong PINs.
#include "Norvane/configMgr/lock.h"

#include <cstring>

#include "Norvane/configMgr/lockDigest.h"
#include "Norvane/log/log.h"
#include "Norvane/notify/notify.h"
#include "Norvane/storage/flashMgr.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

namespace {

// Keeps the reader's configuration locked behind a PIN whose digest is stored in flash.
// lock_processCommand unscrambles the PIN from a lock code and then stores it, removes it, or
// opens a temporary window in which changes are taken. Removal and window both go through
// checkPin, which counts wrong PINs and imposes growing waits. lock_open must run first, since it
// sets pinStored from flash; the window, the wrong-PIN count and the wait live in RAM.
// configMgr_verifyLockOnDecode separately checks the digest carried in a barcode.
constexpr uint32_t storedDigestLength = lockDigest_size;
constexpr uint32_t jsUi_lockStatus = 7;
constexpr uint8_t ETX = 0x03, EOT = 0x04;

// RAM copy of whether flash holds a PIN entry, so lock_isLocked needs no flash read. Code that
// adds or removes an entry must update it.
bool pinStored = false;
// True while an unlock window is open; lock_isLocked is then false although the PIN is still
// stored.
bool pinResetting = false;
uint32_t resetCalls = 0;
Periodic periodFunc;
bool periodicReady = false;
// Wrong PINs in a row, and the wait they imposed.
uint32_t wrongPins = 0;
bool waiting = false;
uint32_t waitUntil_ms = 0;
uint32_t nextWait_ms = lock_firstWait_ms;

// The padded PIN: the digits right-aligned in 8 bytes, spaces before.
void padPin(const char *pin, uint32_t n, uint8_t out[lock_paddedPinLength]) {
    std::memset(out, ' ', lock_paddedPinLength);
    // A four-digit PIN "1234" becomes four spaces and "1234". n must not exceed
    // lock_paddedPinLength, or the offset would underflow.
    std::memcpy(out + (lock_paddedPinLength - n), pin, n);
}

uint8_t scrambleSeed() {
    uint8_t seed = 0;
    return flashMgr_read(flashType_lockSeed, &seed, 1) == 1 ? seed : uint8_t(lock_defaultSeed);
}

// The lock-code key (stored as text with its terminator); its length (0:
// none).
uint32_t lockKey(uint8_t key[lock_maxKeyLength + 2]) {
    int n = flashMgr_read(flashType_lockKey, key, lock_maxKeyLength + 2);
    uint32_t length = 0;
    // Stops at the first zero, because lock_setKey may store two of them after the text. A failed
    // read gives length 0, meaning no key.
    while (n > 0 && length < uint32_t(n) && key[length])
        ++length;
    return length;
}

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compares all n bytes whatever the first difference.
bool sameBytes(const uint8_t *a, const uint8_t *b, uint32_t n) {
    uint8_t diff = 0;
    for (uint32_t i = 0; i < n; ++i)
        diff = uint8_t(diff | (a[i] ^ b[i]));
    return diff == 0;
}

bool pinDigest(const uint8_t padded[lock_paddedPinLength], uint8_t out[lockDigest_size]) {
    // Storing and checking both digest the padded form without a key, so the two results can be
    // compared.
    return lockDigest_compute(nullptr, 0, padded, lock_paddedPinLength, out);
}

// Whether the padded PIN matches the stored entry (a digest, or an entry
// of 8 bytes holding the padded PIN itself).
bool pinMatches(const uint8_t padded[lock_paddedPinLength], const uint8_t *entry, int length) {
    // The entry's length tells its form; an entry of neither length matches no PIN.
    if (length == int(storedDigestLength)) {
        uint8_t digest[lockDigest_size];
        return pinDigest(padded, digest) && sameBytes(digest, entry, storedDigestLength);
    }
    if (length == lock_paddedPinLength)
        return sameBytes(padded, entry, lock_paddedPinLength);
    return false;
}

bool waitingAfterWrongPins() {
    // The signed difference keeps working when the clock wraps: with waitUntil_ms 0x10 and now
    // 0xFFFFFFF0 it is -32, so the wait goes on. This needs waits below 2^31 ms.
    if (waiting && int32_t(rtc_now_ms() - waitUntil_ms) < 0)
        return true;
    // wrongPins stays at its limit here, so the next wrong PIN after a wait starts another one at
    // once.
    waiting = false;
    return false;
}

void noteWrongPin() {
    if (wrongPins < lock_maxWrongPins)
        ++wrongPins;
    if (wrongPins < lock_maxWrongPins)
        return;
    waiting = true;
    waitUntil_ms = rtc_now_ms() + nextWait_ms;
    // Doubling stops before the wait could pass 0x7FFFFFFF, the range in which the signed
    // comparison in waitingAfterWrongPins holds.
    if (nextWait_ms <= 0x7FFFFFFFu / 2)
        nextWait_ms *= 2;
    log_writeMessage("Configuration lock: too many wrong PINs");
}

void noteRightPin() {
    wrongPins = 0;
    waiting = false;
    nextWait_ms = lock_firstWait_ms;
}

// Checks a PIN against the stored entry, counting wrong ones: 0 when it
// matches, ERR_LOCKED while wrong PINs keep the lock shut, ERR_INVAL.
int checkPin(const char *pin, uint32_t n) {
    // Tested before the PIN is looked at, so during a wait even the right PIN gets ERR_LOCKED.
    if (waitingAfterWrongPins())
        return ERR_LOCKED;
    // A PIN of a wrong length is refused without counting as a wrong PIN, and so is one given when
    // no entry is stored.
    if (!pin || n < minPINSize || n > maxPINSize)
        return ERR_INVAL;
    uint8_t padded[lock_paddedPinLength];
    padPin(pin, n, padded);
    uint8_t entry[storedDigestLength];
    int length = getConfigLockPIN(entry);
    if (length < 0)
        return ERR_INVAL;
    if (!pinMatches(padded, entry, length)) {
        noteWrongPin();
        return ERR_INVAL;
    }
    noteRightPin();
    return 0;
}

void closeWindow() {
    // Without an open window nothing is registered, so configMgr_handleUnlockPin can call this
    // after every successful removal.
    if (pinResetting && periodicReady)
        periodic_unregister(&periodFunc);
    pinResetting = false;
    resetCalls = 0;
}

// An unlock window: the PIN stays stored; the reader takes changes until
// the window closes (RAM only: a restart closes it).
int openWindow(const uint8_t *cmd, uint32_t len) {
    if (!pinStored)
        return ERR_INVAL;
    uint8_t pin[maxPINSize];
    uint32_t n = parseConfigLockPIN(cmd, len, pin, nullptr);
    if (n == 0)
        return ERR_INVAL;
    int r = checkPin(reinterpret_cast<const char *>(pin), n);
    if (r != 0)
        return r;
    // A window already open keeps its count; repeating the command does not prolong it.
    if (pinResetting)
        return 0;
    // The node is set up once and reused by later windows; closeWindow unregisters it but leaves
    // it initialised.
    if (!periodicReady) {
        list_init(&periodFunc.node);
        periodFunc.func = pinPeriodic;
        periodFunc.period_ms = 0;
        periodicReady = true;
    }
    pinResetting = true;
    resetCalls = 0;
    periodic_register(&periodFunc, false);
    return 0;
}

// Replaces every present entry of a type by one holding data (len 0:
// removes them). The store keeps lengths even: so must len be.
int replaceEntry(uint8_t type, const uint8_t *data, uint32_t len) {
    uint8_t old[lock_maxKeyLength + 2];
    int n = flashMgr_read(type, old, sizeof old);
    // When the data is already the sole entry, nothing is written, which spares a flash cycle.
    if (len && n == int(len) && std::memcmp(old, data, len) == 0 &&
        flashMgr_getNumEntires(type) == 1)
        return 0;
    // The new entry is written before old ones are deleted, so a power cut between the steps does
    // not leave the store empty.
    if (len) {
        int r = flashMgr_write(type, data, len);
        if (r < 0)
            return r;
    }
    // Deletes one entry per pass until data is the sole entry or the read fails; with len 0 a
    // failed read is the normal end. The limit of 64 passes ends the loop if deletions have no
    // effect.
    for (int guard = 0; guard < 64; ++guard) {
        n = flashMgr_read(type, old, sizeof old);
        if (n < 0 || (len && n == int(len) && std::memcmp(old, data, len) == 0 &&
                      flashMgr_getNumEntires(type) == 1))
            return 0;
        int r = flashMgr_delete(type, old, uint32_t(n));
        if (r < 0)
            return r;
    }
    return ERR_FLASHPROG;
}

} // namespace

bool configMgr_isLockCommand(const uint8_t *data) {
    if (!data)
        log_assertionFailure("data", "configMgr", __LINE__, true);
    // The caller must supply at least lockCommandLength readable bytes, since no length is passed.
    return std::memcmp(data, "CFLKXLK", lockCommandLength) == 0;
}

bool configMgr_isUnlockCommand(const uint8_t *data) {
    if (!data)
        log_assertionFailure("data", "configMgr", __LINE__, true);
    return std::memcmp(data, "CFLKXUK", lockCommandLength) == 0;
}

uint32_t configMgr_convertLockToUnlock(uint8_t *unlockCmd, const uint8_t *lockCmd,
                                       uint32_t codeLen) {
    uint32_t n = codeLen < uint32_t(maxLockLength) ? codeLen : uint32_t(maxLockLength);
    std::memcpy(unlockCmd, lockCmd, n);
    // Index 5 is the L that tells "CFLKXLK" from "CFLKXUK"; a shorter piece is copied unchanged.
    if (n > 5)
        unlockCmd[5] = 'U';
    return n;
}

uint32_t parseConfigLockPIN(const uint8_t *cmd, uint32_t len, uint8_t *pin, uint8_t *hash) {
    if (!cmd || len < lockCommandLength + minPINSize + hashLength || len > maxLockLength)
        return 0;
    // The digest sits in the middle of the scrambled PIN. A code of 51 bytes has n = 51 - 7 - 40 =
    // 4: PIN bytes at 7 and 8, digest characters at 9 to 48, PIN bytes at 49 and 50. With an odd n
    // the second half is the longer one.
    uint32_t n = len - lockCommandLength - hashLength;
    uint32_t firstHalf = n / 2;
    const uint8_t *digits = cmd + lockCommandLength + firstHalf;
    uint8_t digest[lockDigest_size];
    for (uint32_t i = 0; i < lockDigest_size; ++i) {
        int hi = hexValue(digits[2 * i]), lo = hexValue(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        digest[i] = uint8_t(hi << 4 | lo);
    }
    if (hash)
        std::memcpy(hash, digest, lockDigest_size);
    if (pin) {
        uint8_t previous = scrambleSeed();
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t s = i < firstHalf ? cmd[lockCommandLength + i]
                                      : cmd[lockCommandLength + hashLength + i];
            // Each byte is XORed with the scrambled byte before it, the first with the seed. With
            // 0x5A before it, 0x6B gives 0x31 ('1'); a following 0x59 gives 0x59 ^ 0x6B = 0x32
            // ('2').
            pin[i] = uint8_t(s ^ previous);
            previous = s;
        }
    }
    return n;
}

int getConfigLockPIN(uint8_t *pin) {
    int n = flashMgr_read(flashType_pin, pin, storedDigestLength);
    // An empty read and a failed one both become ERR_NODATA, so callers see either a positive
    // length or an error. pin must hold storedDigestLength bytes.
    return n > 0 ? n : ERR_NODATA;
}

bool lock_isLocked() {
    return pinStored && !pinResetting;
}

int configMgr_handleLockPin(const char *pin, uint32_t pinLength) {
    if (configMgr_checkConfigLock())
        return ERR_LOCKED;
    if (!pin || pinLength < minPINSize || pinLength > maxPINSize)
        return ERR_INVAL;
    // Unscrambling can yield arbitrary bytes, so the digits are checked here before anything is
    // stored.
    for (uint32_t i = 0; i < pinLength; ++i) {
        if (pin[i] < '0' || pin[i] > '9')
            return ERR_INVAL;
    }
    uint8_t padded[lock_paddedPinLength];
    padPin(pin, pinLength, padded);
    // During a window the reader counts as unlocked, yet a PIN is still stored; this keeps a
    // second one from being added beside it.
    if (pinResetting)
        return ERR_LOCKED;
    uint8_t digest[lockDigest_size];
    if (!pinDigest(padded, digest))
        return ERR_NOTSUPP;
    int r = flashMgr_write(flashType_pin, digest, storedDigestLength);
    if (r == 0) {
        pinStored = true;
        notify_onUiEvent(jsUi_lockStatus, 1, 0);
    }
    return r;
}

int configMgr_handleUnlockPin(const char *pin, uint32_t pinLength) {
    if (waitingAfterWrongPins())
        return ERR_LOCKED;
    if (!pin || pinLength < minPINSize || pinLength > maxPINSize)
        return ERR_INVAL;
    int r = checkPin(pin, pinLength);
    if (r != 0)
        return r;
    r = resetConfigLockPIN();
    if (r == 0) {
        closeWindow();
        // Counted again rather than set to false: resetConfigLockPIN deletes one entry, and a cut
        // during the conversion in lock_open can leave two.
        pinStored = flashMgr_getNumEntires(flashType_pin) > 0;
        notify_onUiEvent(jsUi_lockStatus, 0, 0);
    }
    return r;
}

int resetConfigLockPIN() {
    uint8_t entry[storedDigestLength];
    int n = getConfigLockPIN(entry);
    if (n < 0)
        return n;
    // The delete call takes the entry's content, which is why it is read first.
    return flashMgr_delete(flashType_pin, entry, uint32_t(n));
}

int configMgr_verifyLockOnDecode(const uint8_t *code, uint32_t cmdLen, uint32_t cdLen) {
    uint8_t expected[lockDigest_size];
    uint32_t n = parseConfigLockPIN(code, cmdLen, nullptr, expected);
    // The digest's place is worked out from cmdLen while the loop reads cdLen bytes, so the
    // barcode must be at least as long as the command.
    if (n == 0 || cdLen < cmdLen)
        return ERR_INVAL;
    uint8_t *copy = static_cast<uint8_t *>(mallocWrap(cdLen));
    if (!copy)
        return ERR_INVAL;
    // The barcode without its 40 digest characters, EOT and ETX removed.
    uint32_t digestAt = lockCommandLength + n / 2;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cdLen; ++i) {
        // For a 51-byte command digestAt is 7 + 4 / 2 = 9, so bytes 9 to 48 are left out. The
        // scrambled PIN and the command letters stay in the digested text.
        if (i >= digestAt && i < digestAt + hashLength)
            continue;
        if (code[i] == EOT || code[i] == ETX)
            continue;
        copy[kept++] = code[i];
    }
    uint8_t key[lock_maxKeyLength + 2];
    uint32_t keyLen = lockKey(key);
    uint8_t digest[lockDigest_size];
    bool valid = lockDigest_compute(key, keyLen, copy, kept, digest) &&
                 sameBytes(digest, expected, lockDigest_size);
    std::memset(key, 0, sizeof key);
    freeWrap(copy);
    return valid ? 0 : ERR_INVAL;
}

void pinPeriodic(Periodic *, uint32_t, uint32_t) {
    // The first lock_resetCalls calls leave the window open and the next one closes it.
    if (++resetCalls <= lock_resetCalls)
        return;
    closeWindow();
}

int lock_processCommand(const uint8_t *cmd, int len) {
    if (!cmd || len < lockCommandLength)
        return ERR_NOTSUPP;
    // The three letters are added up to form the case value: X, U, K give 88 + 85 + 75 = 248, X,
    // L, K give 239 and X, R, K give 245.
    int form = cmd[4] + cmd[5] + cmd[6];
    uint8_t pin[maxPINSize];
    switch (form) {
    case 'X' + 'U' + 'K': {
        uint32_t n = parseConfigLockPIN(cmd, uint32_t(len), pin, nullptr);
        if (n == 0)
            return ERR_LOCKED;
        return configMgr_handleUnlockPin(reinterpret_cast<const char *>(pin), n);
    }
    case 'X' + 'L' + 'K': {
        if (configMgr_checkConfigLock())
            return ERR_LOCKED;
        uint32_t n = parseConfigLockPIN(cmd, uint32_t(len), pin, nullptr);
        // A code that does not parse gives n = 0, which the length check turns into ERR_INVAL
        // before pin is read.
        return configMgr_handleLockPin(reinterpret_cast<const char *>(pin), n);
    }
    case 'X' + 'R' + 'K':
        return openWindow(cmd, uint32_t(len));
    default:
        return ERR_NOTSUPP;
    }
}

void lock_open() {
    uint8_t entry[storedDigestLength];
    int n = getConfigLockPIN(entry);
    if (n == lock_paddedPinLength) {
        // An entry holding the PIN itself: its digest takes its place (the
        // digest first, so that a cut between leaves the reader locked).
        uint8_t digest[lockDigest_size];
        // If the digest or the write fails, the old entry stays, and pinMatches still accepts it
        // by its length.
        if (pinDigest(entry, digest) &&
            flashMgr_write(flashType_pin, digest, storedDigestLength) == 0)
            flashMgr_delete(flashType_pin, entry, lock_paddedPinLength);
        std::memset(entry, 0, sizeof entry);
    }
    pinStored = flashMgr_getNumEntires(flashType_pin) > 0;
}

int lock_setSeed(uintptr_t value) {
    // Values set while the tree is being opened are accepted without touching flash, so the stored
    // seed outlives a restart. lock_setKey does the same.
    if (configMgr_isOpening())
        return 0;
    // Removing the entry makes scrambleSeed fall back to lock_defaultSeed.
    if (value == configMgr_noValue || uint32_t(value) == 0xFFFFFFFFu)
        return replaceEntry(flashType_lockSeed, nullptr, 0);
    if (uint32_t(value) > 0xFF)
        return ERR_INVAL;
    // The second byte only makes the length even, as replaceEntry requires; scrambleSeed asks for
    // one byte.
    uint8_t seed[2] = {uint8_t(value), 0};
    return replaceEntry(flashType_lockSeed, seed, 2);
}

int lock_setKey(uintptr_t value) {
    if (configMgr_isOpening())
        return 0;
    if (value == 0 || value == configMgr_noValue)
        return replaceEntry(flashType_lockKey, nullptr, 0);
    const char *text = reinterpret_cast<const char *>(value);
    size_t n = std::strlen(text);
    if (n > lock_maxKeyLength)
        return ERR_INVAL;
    if (n == 0)
        return replaceEntry(flashType_lockKey, nullptr, 0);
    // The text, its terminator and one more zero for an even length.
    uint8_t stored[lock_maxKeyLength + 2] = {};
    std::memcpy(stored, text, n);
    // Rounds to an even length with at least one zero: 5 characters take 6 bytes, 4 characters
    // also take 6.
    return replaceEntry(flashType_lockKey, stored, uint32_t((n + 2) & ~size_t(1)));
}

uint32_t lock_echoLength(const char *command, uint32_t length) {
    if (!command)
        return 0;
    // The echo is cut to the command letters, so the scrambled PIN, the digest or a lock setting
    // does not appear in it.
    uint32_t shown = length < uint32_t(lockCommandLength) ? length : uint32_t(lockCommandLength);
    if (length >= 4 && std::memcmp(command, "CFLK", 4) == 0)
        return shown;
    // RD CM with an item LS or LK anywhere after the action letter.
    if (length >= 7 && std::memcmp(command, "RDCM", 4) == 0) {
        for (uint32_t i = 5; i + 1 < length; ++i) {
            // Items start at index 5 or after a comma: in "RDCMxAB,LK1" the item at index 8
            // matches and 7 characters are shown. An "LK" in the middle of an item does not count.
            bool itemStart = i == 5 || command[i - 1] == ',';
            if (itemStart && command[i] == 'L' && (command[i + 1] == 'S' || command[i + 1] == 'K'))
                return shown;
        }
    }
    return length;
}

bool lock_testResetPending() {
    return pinResetting;
}

void lock_testReset() {
    // The node must leave the periodic list before periodFunc is cleared, or the list would keep
    // pointing at a wiped node. Flash entries are left alone.
    if (pinResetting && periodicReady)
        periodic_unregister(&periodFunc);
    pinStored = false;
    pinResetting = false;
    resetCalls = 0;
    periodFunc = Periodic{};
    periodicReady = false;
    wrongPins = 0;
    waiting = false;
    waitUntil_ms = 0;
    nextWait_ms = lock_firstWait_ms;
}
