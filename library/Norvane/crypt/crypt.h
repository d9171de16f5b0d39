// Signature checks of scripts and upgrade images, and hashing.
//
// A signed text carries a 128-byte RSA block (each byte written as itself
// or as "%" and two hexadecimal digits) and one separator character in
// front of what it signs. The block, opened with the reader's public key
// (the RSA operation of the public key, then OAEP decoding with SHA-1 and
// an empty label), holds the 32-bit
// little-endian length L of the signed text and the SHA-1 digest of it.
// Signed scripts begin with "//jsSignatureStart"; signed upgrade images
// begin with the block. A signature counts only when L is exactly the
// length of what follows the separator.
//
// The public key is the settings store's record of type 13 when there is
// one (nothing the host sends writes it), otherwise the key the firmware
// was built with.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t Crypt_Result;
enum Crypt_Result_ : Crypt_Result {
    crypt_ok = 0,
    crypt_invalidSignature = 1,
    crypt_invalidData = 3,
};

typedef uint8_t Crypt_hash_result;
enum Crypt_hash_result_ : Crypt_hash_result {
    crypt_hash_ok = 0,
    crypt_hash_failedToRegister = 1,
    crypt_hash_fileNotFound = 2,
    crypt_hash_failedToHashFile = 3,
};

enum : uint32_t {
    crypt_blockBytes = 128,
    crypt_digestBytes = 20,
    crypt_maxKeyBytes = 300,
    md5_maxOutputStrLength = 32,
};

extern const char norvaneScriptHeader[]; // "//jsSignatureStart"

// Once: registers the hash and the generator the checks use.
void crypt_init();
bool crypt_isInit();

// Prepares a script for running. A signed script is verified and moved in
// place so that the buffer begins with its text (*outputLen its length):
// crypt_ok, crypt_invalidSignature, or crypt_invalidData for a text too
// short or without its separator. An unsigned script is left as it is
// (*outputLen = inputLen): crypt_ok while unsigned scripts are allowed,
// crypt_invalidSignature otherwise.
Crypt_Result crypt_decryptJavaScript(char *input, size_t inputLen, size_t *outputLen);
bool crypt_validJavaScriptFile(const char *input, size_t inputLen);
bool hasNorvaneScript(const char *script, size_t inputLen);
bool verifyNorvaneScript(const char *script, size_t inputLen);

// 0 when the block at the start of input verifies and signs exactly the
// payload that begins after the first line feed at or after byte 128
// (*outputLen: the payload's offset); 1 otherwise.
int crypt_verifyUpgrade(const uint8_t *input, size_t inputLen, size_t *outputLen);

// True when the SHA-1 digest of size bytes of input equals the 20 bytes
// of stored_hash (hashLen: the digest's length in hexadecimal digits).
bool crypt_validateBarcodeData(const uint8_t *input, const uint8_t *stored_hash, size_t size,
                               size_t hashLen);
// SHA-1 of memory; *outLen in: room (at least 20), out: 20.
bool crypt_hashMemory(const uint8_t *in, size_t inLen, uint8_t *out, size_t *outLen);
// The MD5 digest of a stored file as 32 lowercase hexadecimal digits and a
// NUL (len above 32).
Crypt_hash_result crypt_md5_hashFileByName(const char *fileName, char *hashedOutput, size_t len);

// Unsigned scripts (on at start).
void crypt_setUnsignedScriptsAllowed(bool allowed);
bool crypt_unsignedScriptsAllowed();

// Test hook: as at power-on.
void crypt_testReset();
