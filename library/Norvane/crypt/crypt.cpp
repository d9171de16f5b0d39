// Signature checks of scripts and upgrade images, and hashing.
#include "Norvane/crypt/crypt.h"

#include <cstdio>
#include <cstring>

#include "Norvane/crypt/cryptLib.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/storage/flashMgr.h"
#include "Norvane/url/url.h"

// The public key the firmware was built with (generated from the build's
// key file).
extern const uint8_t crypt_buildKey[];
extern const size_t crypt_buildKeyBytes;

const char norvaneScriptHeader[] = "//jsSignatureStart";

namespace {

#define CRYPT_ASSERT(cond, text)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            log_assertionFailure(text, "crypt", __LINE__, true);                                   \
    } while (0)

bool initDone = false;
bool unsignedAllowed = true;

constexpr size_t headerLen = sizeof norvaneScriptHeader - 1;

// The length of the two DER INTEGERs at key (0 when they do not fit n).
size_t derIntegersLength(const uint8_t *key, size_t n) {
    size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        if (at + 2 > n || key[at] != 0x02)
            return 0;
        size_t len = key[at + 1], head = 2;
        // 0x81 and 0x82 mean that one or two length bytes follow, the high byte first: 02 81 81
        // has a head of 3 bytes and 129 bytes of content.
        if (len == 0x81 || len == 0x82) {
            size_t bytes = len - 0x80;
            if (at + 2 + bytes > n)
                return 0;
            len = bytes == 1 ? key[at + 2] : size_t(key[at + 2]) << 8 | key[at + 3];
            head += bytes;
        } else if (len > 0x7F) {
            return 0;
        }
        if (at + head + len > n)
            return 0;
        at += head + len;
    }
    // Bytes after the second INTEGER are not counted, which is how a stored record loses its
    // padding byte.
    return at;
}

// The key: the settings store's record when it holds one (the store keeps
// an odd record with a padding byte).
size_t publicKey(uint8_t *key, size_t room) {
    if (flashMgr_state().usable) {
        int n = flashMgr_read(flashType_rsaPubKey, key, uint32_t(room));
        // A record that cannot be read or does not begin with two whole INTEGERs leaves the
        // built-in key in force.
        size_t len = n > 0 ? derIntegersLength(key, size_t(n)) : 0;
        if (len)
            return len;
    }
    size_t n = crypt_buildKeyBytes < room ? crypt_buildKeyBytes : room;
    std::memcpy(key, crypt_buildKey, n);
    return n;
}

// The 129 items at text: 128 block bytes and the separator. *signedAt: the
// offset of the first byte after the separator. False when the text ends
// first.
bool decodeBlock(const char *text, size_t len, uint8_t *block, size_t *signedAt) {
    size_t at = 0;
    // The loop runs 129 times: the last item is the separator, which is consumed but not stored in
    // the block.
    for (uint32_t item = 0; item <= crypt_blockBytes; ++item) {
        if (at >= len)
            return false;
        uint8_t byte;
        // A percent sign without two hexadecimal digits after it stands for itself, so a block
        // byte 0x25 that happens to be followed by two such digits has to be written as %25.
        if (text[at] == '%' && at + 2 < len && url_hexVal(text[at + 1]) >= 0 &&
            url_hexVal(text[at + 2]) >= 0) {
            url_decode(text + at, &byte, 3);
            at += 3;
        } else {
            byte = uint8_t(text[at]);
            at += 1;
        }
        if (item < crypt_blockBytes)
            block[item] = byte;
    }
    *signedAt = at;
    return true;
}

// The check shared by scripts and images, on the text at the block's
// position: *signedAt and *signedLen give what the block signs. Valid
// only when the digest matches and L covers exactly the rest of the text.
bool checkSignature(const char *text, size_t len, size_t *signedAt) {
    uint8_t block[crypt_blockBytes];
    size_t at = 0;
    if (!decodeBlock(text, len, block, &at))
        return false;
    // Asked at each check, because crypt_init marks itself done even when the registration failed.
    if (!cryptLib_sha1Registered() || !cryptLib_fortunaRegistered()) {
        log_writeMessage("requires SHA1 and fortuna");
        return false;
    }
    uint8_t key[crypt_maxKeyBytes];
    size_t keyLen = publicKey(key, sizeof key);
    uint8_t message[1024];
    size_t messageLen = sizeof message;
    if (!cryptLib_oaepOpen(key, keyLen, block, sizeof block, message, &messageLen))
        return false;
    // At least 24 bytes: four of length and 20 of digest; anything after them is ignored.
    if (messageLen < 4 + crypt_digestBytes)
        return false;
    uint32_t signedLen = uint32_t(message[0]) | uint32_t(message[1]) << 8 |
                         uint32_t(message[2]) << 16 | uint32_t(message[3]) << 24;
    // Equality, not an upper bound: text appended to a signed text or cut from its end fails here,
    // before anything is hashed.
    if (signedLen != len - at)
        return false;
    uint8_t digest[crypt_digestBytes];
    if (!cryptLib_sha1(reinterpret_cast<const uint8_t *>(text) + at, signedLen, digest))
        return false;
    // The differences of all 20 bytes are gathered before the answer, so the time taken does not
    // tell where the first one lies.
    uint8_t diff = 0;
    for (uint32_t i = 0; i < crypt_digestBytes; ++i)
        diff |= uint8_t(digest[i] ^ message[4 + i]);
    *signedAt = at;
    // *signedAt is already set when the digests differ, so callers must go by the result.
    return diff == 0;
}

} // namespace

void crypt_init() {
    if (initDone)
        return;
    if (!cryptLib_register())
        log_writeMessage("Error registering SHA1\n");
    initDone = true;
}

bool crypt_isInit() {
    return initDone;
}

bool hasNorvaneScript(const char *script, size_t inputLen) {
    CRYPT_ASSERT(script, "script");
    return inputLen >= headerLen && std::memcmp(script, norvaneScriptHeader, headerLen) == 0;
}

bool verifyNorvaneScript(const char *script, size_t inputLen) {
    CRYPT_ASSERT(initDone, "invariants()");
    CRYPT_ASSERT(script, "script");
    // Each of the 128 block bytes takes at least one character, so a shorter text cannot hold a
    // block. The header is skipped without being compared; crypt_validJavaScriptFile calls
    // hasNorvaneScript first for that.
    if (inputLen < headerLen + crypt_blockBytes)
        return false;
    size_t at = 0;
    return checkSignature(script + headerLen, inputLen - headerLen, &at);
}

bool crypt_validJavaScriptFile(const char *input, size_t inputLen) {
    CRYPT_ASSERT(input, "input");
    return hasNorvaneScript(input, inputLen) && verifyNorvaneScript(input, inputLen);
}

Crypt_Result crypt_decryptJavaScript(char *input, size_t inputLen, size_t *outputLen) {
    CRYPT_ASSERT(initDone, "invariants()");
    CRYPT_ASSERT(input && outputLen, "input && outputLen");
    if (!hasNorvaneScript(input, inputLen)) {
        *outputLen = inputLen;
        return unsignedAllowed ? crypt_ok : crypt_invalidSignature;
    }
    // The shortest signed script is 147 bytes: 18 of header, 128 of block and the separator.
    if (inputLen < headerLen + crypt_blockBytes + 1)
        return crypt_invalidData;
    uint8_t block[crypt_blockBytes];
    size_t at = 0;
    // Decoded here only to find the separator, so that a malformed text is told from a bad
    // signature; checkSignature decodes the block again and sets at to the same offset.
    if (!decodeBlock(input + headerLen, inputLen - headerLen, block, &at))
        return crypt_invalidData;
    // at counts from the end of the header to the first signed byte, so the separator is one
    // before it. Only a line feed is accepted here, while verifyNorvaneScript takes any character.
    if (input[headerLen + at - 1] != '\n')
        return crypt_invalidData;
    if (!checkSignature(input + headerLen, inputLen - headerLen, &at))
        return crypt_invalidSignature;
    size_t textAt = headerLen + at;
    // The ranges may overlap, hence memmove. No terminator is written and old bytes stay behind
    // the text, so *outputLen alone marks its end: with an unescaped block the text starts at 147,
    // and a 200-byte input leaves 53.
    std::memmove(input, input + textAt, inputLen - textAt);
    *outputLen = inputLen - textAt;
    return crypt_ok;
}

int crypt_verifyUpgrade(const uint8_t *input, size_t inputLen, size_t *outputLen) {
    CRYPT_ASSERT(initDone, "invariants()");
    CRYPT_ASSERT(input && outputLen, "input && outputLen");
    if (inputLen <= crypt_blockBytes)
        return 1;
    // The search starts at byte 128 because an unescaped block byte may itself be a line feed.
    // With such a block and the line feed at 128, the payload begins at 129.
    const void *lf = std::memchr(input + crypt_blockBytes, '\n', inputLen - crypt_blockBytes);
    if (!lf)
        return 1;
    size_t payloadAt = size_t(static_cast<const uint8_t *>(lf) - input) + 1;
    size_t signedAt = 0;
    if (!checkSignature(reinterpret_cast<const char *>(input), inputLen, &signedAt))
        return 1;
    // The digest must cover the bytes that are written, no more, no less.
    if (signedAt != payloadAt)
        return 1;
    *outputLen = payloadAt;
    return 0;
}

bool crypt_validateBarcodeData(const uint8_t *input, const uint8_t *stored_hash, size_t size,
                               size_t hashLen) {
    CRYPT_ASSERT(initDone, "invariants()");
    CRYPT_ASSERT(input && stored_hash, "input && stored_hash");
    if (!cryptLib_sha1Registered()) {
        log_writeMessage("Error registering SHA1\n");
        return false;
    }
    uint8_t digest[crypt_digestBytes];
    // hashLen counts hexadecimal digits, so 40 is the least that stands for 20 bytes.
    if (hashLen / 2 < crypt_digestBytes || !cryptLib_sha1(input, size, digest))
        return false;
    uint8_t diff = 0;
    for (uint32_t i = 0; i < crypt_digestBytes; ++i)
        diff |= uint8_t(digest[i] ^ stored_hash[i]);
    return diff == 0;
}

bool crypt_hashMemory(const uint8_t *in, size_t inLen, uint8_t *out, size_t *outLen) {
    CRYPT_ASSERT(initDone, "invariants()");
    CRYPT_ASSERT(in && out && outLen && inLen != 0, "in && out && outLen && inLen");
    if (*outLen < crypt_digestBytes || !cryptLib_sha1(in, inLen, out))
        return false;
    *outLen = crypt_digestBytes;
    return true;
}

Crypt_hash_result crypt_md5_hashFileByName(const char *fileName, char *hashedOutput, size_t len) {
    CRYPT_ASSERT(initDone, "invariants()");
    CRYPT_ASSERT(fileName && hashedOutput, "fileName && hashedOutput");
    CRYPT_ASSERT(len > md5_maxOutputStrLength, "len >= md5_maxOutputStrLength");
    // Aligned because the library's own hash state is laid over these bytes.
    alignas(16) uint8_t state[cryptLib_md5StateBytes];
    if (!cryptLib_md5Begin(state))
        return crypt_hash_failedToRegister;
    uint32_t size = 0;
    if (fileSystem_getFileSize(fileName, &size) != 0)
        return crypt_hash_fileNotFound;
    uint8_t piece[1024];
    // Read in pieces to keep the buffer small: 2500 bytes go as 1024, 1024 and 452. An empty file
    // skips the loop and gets the digest of no data.
    for (uint32_t at = 0; at < size;) {
        uint32_t n = size - at < sizeof piece ? size - at : uint32_t(sizeof piece);
        uint32_t got = n;
        if (fileSystem_readFile(fileName, piece, &got, at) != 0 || got != n)
            return crypt_hash_failedToHashFile;
        if (!cryptLib_md5Add(state, piece, n))
            return crypt_hash_failedToHashFile;
        at += n;
    }
    uint8_t digest[16];
    if (!cryptLib_md5End(state, digest))
        return crypt_hash_failedToHashFile;
    // Each call writes two digits and a NUL, which the next call overwrites; the last NUL lands at
    // index 32, so len must be at least 33.
    for (int i = 0; i < 16; ++i)
        std::snprintf(hashedOutput + 2 * i, 3, "%02x", digest[i]);
    return crypt_hash_ok;
}

void crypt_setUnsignedScriptsAllowed(bool allowed) {
    unsignedAllowed = allowed;
}

bool crypt_unsignedScriptsAllowed() {
    return unsignedAllowed;
}

void crypt_testReset() {
    initDone = false;
    unsignedAllowed = true;
}
